// What the command writes whole, alike on every system; the rest is
// whole_file_posix.cpp and whole_file_win32.cpp.

#include "tool/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tool/file_values.h"  // Split

namespace mw::tool {

namespace {

// The longest name in bytes that Linux takes, and in UTF-16 units that
// Windows, SMB and FAT take: a name of 255 bytes has no more units.
constexpr std::size_t kLongestName = 255;

// `name` made hidden with `suffix`, cut on a character's boundary where
// the whole would pass the longest name; a hash of the whole name keeps two long
// names that share their start apart.
std::string Hidden(const std::string& name, const char* suffix) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char tail[32];
  std::snprintf(tail, sizeof tail, ".marrowick-%08x%s", static_cast<unsigned>(hash), suffix);
  std::size_t keep = std::min(name.size(), kLongestName - 1 - std::strlen(tail));
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return "." + name.substr(0, keep) + tail;
}


}  // namespace

std::string TemporaryName(const std::string& name) { return Hidden(name, ".tmp"); }
std::string AsideName(const std::string& name) { return Hidden(name, ".old"); }
std::string MovingName(const std::string& name) { return Hidden(name, ".move"); }

std::unique_ptr<WholeFile> OpenWholeFile(const std::string& path, const Mark& mark, Standing& standing,
                                         std::string& why) {
  const auto [where, name] = Split(path);
  const Folder folder = OpenFolder(kWorkingFolder, where);
  if (folder == kNoFolder) {
    why = std::strerror(errno);
    return nullptr;
  }
  standing = Look(folder, name, mark);
  auto file = std::make_unique<WholeFile>(folder, name, mark);
  CloseFolder(folder);
  if (standing.kind == Standing::Other) {
    why = standing.reason + ": left as it is";
    return nullptr;
  }
  RemoveTemporaryFilesOnSignals();
  if (!file->Open()) {
    why = file->why();
    return nullptr;
  }
  return file;
}

}  // namespace mw::tool
