#include "rec/dvb_to_8bit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace mw {
namespace {

// Cleans exactly the bytes of `src` (no terminator unless it holds one) and
// checks that nothing past maxLength + 1 bytes of the output was written.
std::string Clean(const std::string& src, std::int32_t maxLength) {
  // Exactly the bytes given, so a sanitizer sees a read past them; an empty
  // source still gets one byte that must not be read.
  std::vector<std::uint8_t> in(std::max<std::size_t>(src.size(), 1), 0xEE);
  std::memcpy(in.data(), src.data(), src.size());
  std::vector<char> out(static_cast<std::size_t>(std::max(maxLength, 0)) + 8, '\x7E');
  CleanDvbText(out.data(), in.data(), maxLength);
  const std::string text(out.data());
  for (std::size_t i = static_cast<std::size_t>(std::max(maxLength, 0)) + 1; i < out.size(); ++i) {
    EXPECT_EQ(out[i], '\x7E') << "byte " << i << " written";
  }
  return text;
}

struct Case {
  const char* what;
  std::string src;
  std::int32_t maxLength;
  std::string expected;
};

const Case kCases[] = {
    {"plain text", "Help TV", 7, "Help TV"},
    {"one-byte selector 0x05", "\x05Help TV", 8, "Help TV"},
    {"one-byte selector 0x01", "\x01" "abc", 4, "abc"},
    {"one-byte selector 0x1F", "\x1F" "abc", 4, "abc"},
    {"three-byte selector 0x10", std::string("\x10\x00\x02Hello", 8), 8, "Hello"},
    {"a leading high byte is text", "\xC9t\xE9", 3, "\xC9t\xE9"},
    {"emphasis codes vanish", "a\x86" "b\x87" "c", 5, "abc"},
    {"line break joins words", "two\x8Awords", 9, "twowords"},
    {"control codes inside", "a\x01\x0D\x1F" "b", 5, "ab"},
    {"0x80 to 0x9F dropped", "a\x80\x9F" "b", 4, "ab"},
    {"neighbours kept", "\x20\x7F\xA0\xFF", 4, "\x20\x7F\xA0\xFF"},
    {"a second selector byte is a control code", "\x05\x05x", 3, "x"},
    {"ends at the first NUL", std::string("ab\0cd", 5), 5, "ab"},
    {"ends at maxLength without a NUL", "abcdef", 3, "abc"},
    {"selector counts towards maxLength", "\x05" "abcdef", 3, "ab"},
    {"three-byte selector past maxLength", "\x10\x00", 2, ""},
    {"maxLength 0 looks at nothing", "", 0, ""},
    {"negative maxLength looks at nothing", "", -5, ""},
    {"empty text", std::string("\0", 1), 1, ""},
};

TEST(CleanDvbText, SkipsSelectorsDropsControlCodesAndStaysInBounds) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Clean(c.src, c.maxLength), c.expected);
  }
}

}  // namespace
}  // namespace mw
