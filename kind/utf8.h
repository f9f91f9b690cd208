#pragma once

#include <string>

#include "kind/store_table.h"

namespace mw {

// UTF-8 forms of the texts a kind makes, for tools that print them outside
// Windows: UTF-16 as it stands (a lone surrogate becomes U+FFFD), and 8-bit
// texts read as Windows code page 1252, the ANSI code page of the receivers'
// users and of the tests.
std::string Utf8FromUtf16(const char16_t* text);
std::string Utf8FromCp1252(const char* text);
std::string Utf8Text(const StoreValue& value);

}  // namespace mw
