#pragma once

// Names as a file system that tells no case apart sees them: NTFS, SMB
// shares, FAT and exFAT, ext4 with casefold. Unicode's full case folding,
// the same on every system, so that Linux and Windows find the same names
// taken in one tree.

#include <string>

namespace mw::tool {

// `text` case-folded; bytes that are no UTF-8 stay as they are.
std::string CaseFolded(const std::string& text);

}  // namespace mw::tool
