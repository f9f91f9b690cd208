#pragma once

#include <windows.h>
#include <propidl.h>

#include <cstring>

#include "property/set_table.h"
#include "property/store_table.h"

namespace mw {

// The wide string of a VT_LPWSTR value, converted from the system ANSI code
// page into task memory that the caller frees with CoTaskMemFree. Null for
// a null text and on any failure, with nothing left allocated.
LPWSTR AllocWideFromAnsi(const char* text);

// Fills `variant` with a value a kind made. A text whose conversion fails is
// still a VT_LPWSTR, with a null string.
void SetPropVariant(SetType type, const SetValue& value, PROPVARIANT& variant);

// Fills `variant`, which is VT_EMPTY, with a value of a kind's store table.
// A text is a copy in task memory; a failed allocation is E_OUTOFMEMORY and
// leaves `variant` empty.
HRESULT SetStoreVariant(StoreType type, const StoreValue& value, PROPVARIANT& variant);

// The VT_ type of a value, as a property list gives it.
VARTYPE VariantTypeOf(SetType type);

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

// A kind's GUID as Windows writes one, at compile time.
constexpr GUID ToGuid(const Guid& id) {
  return {id.data1, id.data2, id.data3,
          {id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]}};
}

}  // namespace mw
