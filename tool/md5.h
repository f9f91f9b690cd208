#pragma once

// MD5 (RFC 1321), for the one thing that names files by it: the freedesktop
// thumbnail cache. Not for anything that needs a secure hash.

#include <string>

namespace mw::tool {

// The digest of `bytes` as 32 lower-case hex digits.
std::string Md5Hex(const std::string& bytes);

}  // namespace mw::tool
