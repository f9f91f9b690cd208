#pragma once

#include <windows.h>
#include <propidl.h>

#include <cstring>

#include "platform/property_table.h"

namespace mw {

// The wide string of a VT_LPWSTR value, converted from the system ANSI code
// page into task memory that the caller frees with CoTaskMemFree. Null for
// a null text and on any failure, with nothing left allocated.
LPWSTR AllocWideFromAnsi(const char* text);

// Fills `variant` with a value a kind made. A text whose conversion fails is
// still a VT_LPWSTR, with a null string.
void SetPropVariant(ValueType type, const PropertyValue& value, PROPVARIANT& variant);

// The VT_ type of a value, as a property list gives it.
VARTYPE VariantTypeOf(ValueType type);

static_assert(sizeof(FormatId) == sizeof(FMTID));

inline FormatId ToFormatId(REFFMTID fmtid) {
  FormatId id;
  std::memcpy(&id, &fmtid, sizeof id);
  return id;
}

inline FMTID ToFmtid(const FormatId& id) {
  FMTID fmtid;
  std::memcpy(&fmtid, &id, sizeof fmtid);
  return fmtid;
}

}  // namespace mw
