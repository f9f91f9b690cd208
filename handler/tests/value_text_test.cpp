// The one reading of a PROPVARIANT that the tests and the client share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handler/value_text.h"

namespace mw {
namespace {

// The braces zero the whole value, so a case that sets no payload below still holds a defined one:
// the first tick is simply a FILETIME of 0.
PROPVARIANT Of(VARTYPE type) {
  PROPVARIANT value{};
  value.vt = type;
  return value;
}

TEST(ValueText, WritesEachType) {
  // The empty last text shows that separators go between texts whatever they hold: the joined form
  // ends in "; " with nothing after it.
  LPWSTR texts[] = {const_cast<LPWSTR>(L"ORF 2"), nullptr, const_cast<LPWSTR>(L"")};
  struct Case {
    const char* what;
    PROPVARIANT value;
    const wchar_t* type;
    const wchar_t* text;
  };
  std::vector<Case> cases = {
      {"nothing", Of(VT_EMPTY), L"empty", L""},
      {"a text", Of(VT_LPWSTR), L"text", L"Zeit im Bild"},
      {"a null text, told from an empty one", Of(VT_LPWSTR), L"text", L"<null>"},
      {"texts, a null one among them", Of(VT_VECTOR | VT_LPWSTR), L"texts", L"ORF 2; <null>; "},
      {"a time in UTC", Of(VT_FILETIME), L"time", L"2006-06-28T16:15:00Z"},
      {"the first tick", Of(VT_FILETIME), L"time", L"1601-01-01T00:00:00Z"},
      {"a 32-bit number", Of(VT_UI4), L"UI4", L"4294967295"},
      {"a 64-bit number", Of(VT_UI8), L"UI8", L"18446744073709551615"},
      {"a code page", Of(VT_I2), L"I2", L"-1"},
      {"true", Of(VT_BOOL), L"bool", L"true"},
      {"false", Of(VT_BOOL), L"bool", L"false"},
      {"a VARIANT_BOOL of neither kind", Of(VT_BOOL), L"bool", L"1"},
      {"another type", Of(VT_R8), L"vt", L"5"},
  };
  // Payloads are filled in by position in the table above, so a row inserted there shifts the
  // indexes of the rows after it.
  cases[1].value.pwszVal = const_cast<LPWSTR>(L"Zeit im Bild");
  cases[2].value.pwszVal = nullptr;
  cases[3].value.calpwstr = {3, texts};
  // 2006-06-28 16:15 UTC: 1151511300 s after 1970, 11644473600 s from 1601.
  const ULONGLONG ticks = (1151511300ull + 11644473600ull) * 10000000ull;
  // FILETIME holds its low half first. The sum is 12795984900 s, or 127959849000000000 ticks of
  // 100 ns; the first cast keeps the lower 32 bits, the shift brings down the upper ones.
  cases[4].value.filetime = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // All bits set, here and in the 64-bit case, so that a signed reading would show up as -1.
  cases[6].value.ulVal = 0xFFFFFFFFu;
  cases[7].value.uhVal.QuadPart = ~0ull;
  cases[8].value.iVal = -1;
  cases[9].value.boolVal = VARIANT_TRUE;
  cases[10].value.boolVal = VARIANT_FALSE;
  cases[11].value.boolVal = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ValueText written = WriteValue(c.value);
    EXPECT_EQ(written.type, c.type);
    EXPECT_EQ(written.text, c.text);
  }
}

}  // namespace
}  // namespace mw
