#pragma once

// Texts from a file made names the same way on every system: an archive
// travels, so Linux and Windows must name one tree alike.

#include <cstddef>
#include <string>

namespace mw::tool {

// `text` as a file system that tells no case apart (NTFS, SMB shares, FAT
// and exFAT, ext4 with casefold) compares it: Unicode's full case folding.
// Bytes that are no UTF-8 stay as they are.
std::string CaseFolded(const std::string& text);

// `text` in Unicode's normalization form C, so that a title typed with
// composed letters and one with combining marks give one name. Bytes that
// are no UTF-8 stay as they are.
std::string Nfc(const std::string& text);

// The longest start of `text` of at most `bytes` bytes that ends between
// two graphemes: never a mark apart from its letter, a character apart
// from the joiner before it, or a flag's two letters apart.
std::string CutOnGrapheme(const std::string& text, std::size_t bytes);

}  // namespace mw::tool
