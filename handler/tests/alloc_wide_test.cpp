/*
 * Checks that AllocWideFromAnsi gives one block per text, which the caller frees, and null with
 * nothing allocated when there is no text or no memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "handler/property_value.h"
#include "handler/tests/com_test.h"

namespace mw {
namespace {

class AllocWideFromAnsiTest : public test::ComTest {};

TEST_F(AllocWideFromAnsiTest, ConvertsThroughTheAnsiCodePage) {
  struct Case {
    const char* ansi;
    std::wstring wide;
  };
  // From 0x80 up the expected characters hold only where the system's ANSI code page is 1252; on
  // another one these rows fail although the converter works.
  const Case cases[] = {
      {"", L""},
      {"BBC TWO", L"BBC TWO"},
      {"f\xFCr", L"f\u00FCr"},
      {"\x80 \x8A \x9F \xA0 \xE9 \xFF", L"\u20AC \u0160 \u0178 \u00A0 \u00E9 \u00FF"},  // code page 1252
      {"\x01\x1F", L"\x01\x1F"},
  };
  for (const auto& c : cases) {
    LPWSTR wide = AllocWideFromAnsi(c.ansi);
    ASSERT_NE(wide, nullptr) << c.ansi;
    EXPECT_EQ(std::wstring(wide), c.wide);
    // Counted while the string is still held, so a leftover scratch buffer would make it 2.
    EXPECT_EQ(taskMemory.live(), 1) << "one block per string";
    CoTaskMemFree(wide);
  }
  EXPECT_EQ(taskMemory.live(), 0);
}

TEST_F(AllocWideFromAnsiTest, GivesNullForNullAndOnFailureWithNothingLeft) {
  EXPECT_EQ(AllocWideFromAnsi(nullptr), nullptr);
  taskMemory.FailAllocations(true);
  EXPECT_EQ(AllocWideFromAnsi("text"), nullptr);
  taskMemory.FailAllocations(false);
  EXPECT_EQ(taskMemory.live(), 0);
}

TEST_F(AllocWideFromAnsiTest, ConvertsLongTexts) {
  const std::string text(1024, 'x');
  LPWSTR wide = AllocWideFromAnsi(text.c_str());
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::wstring(wide), std::wstring(1024, L'x'));
  CoTaskMemFree(wide);
}

}  // namespace
}  // namespace mw
