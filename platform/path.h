#pragma once

namespace mw {

// A file name in the platform's own form: UTF-16 on Windows, handed to
// CreateFileW exactly as given, so that the file opened is the one named
// whatever characters its name holds; UTF-8 bytes elsewhere.
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

}  // namespace mw
