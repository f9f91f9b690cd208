/*
 * Turns a PROPVARIANT into a type word and a text, choosing by its vt tag which union member to
 * read. The value is only read, and the text returned is a copy of its own.
 */
#include "handler/value_text.h"

#include "platform/file_time.h"
#include "platform/local_time.h"

namespace mw {
namespace {

std::wstring Text(LPCWSTR text) { return text != nullptr ? text : L"<null>"; }

}  // namespace

ValueText WriteValue(const PROPVARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY:
      return {L"empty", L""};
    case VT_LPWSTR:
      return {L"text", Text(value.pwszVal)};
    case VT_VECTOR | VT_LPWSTR: {
      std::wstring texts;
      // The separator goes before each text but the first, so one text has none and an empty
      // vector gives an empty string.
      for (ULONG i = 0; i < value.calpwstr.cElems; ++i) texts += (i ? L"; " : L"") + Text(value.calpwstr.pElems[i]);
      return {L"texts", texts};
    }
    case VT_FILETIME: {
      // The high half is widened before the shift, since shifting a 32-bit value by 32 is
      // undefined.
      const std::uint64_t ticks = (std::uint64_t{value.filetime.dwHighDateTime} << 32) | value.filetime.dwLowDateTime;
      const std::string utc = UtcText(UnixSecondsOf(ticks));
      return {L"time", std::wstring(utc.begin(), utc.end())};
    }
    case VT_UI4:
      return {L"UI4", std::to_wstring(value.ulVal)};
    case VT_UI8:
      return {L"UI8", std::to_wstring(value.uhVal.QuadPart)};
    case VT_I2:
      return {L"I2", std::to_wstring(value.iVal)};
    case VT_BOOL:
      // VARIANT_TRUE is -1, so a value of 1 is neither constant and comes out as "1".
      return {L"bool", value.boolVal == VARIANT_TRUE    ? L"true"
                       : value.boolVal == VARIANT_FALSE ? L"false"
                                                        : std::to_wstring(value.boolVal)};
    default:
      return {L"vt", std::to_wstring(value.vt)};
  }
}

}  // namespace mw
