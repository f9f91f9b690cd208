#include "tool/file_values.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <span>

#include "property/named_file.h"
#include "property/read_result.h"

#include "kinds/all_kinds.h"
#include "platform/read_only_file.h"

namespace mw::tool {

std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool EndsWithIgnoringCase(const std::string& text, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  if (text.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[text.size() - length + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

namespace {

// "a recording", "an application".
std::string WithArticle(const std::string& noun) {
  return (std::strchr("aeiou", noun.front()) != nullptr ? "an " : "a ") + noun;
}

bool Wanted(std::span<const PropertyKey* const> keys, const PropertyKey* key) {
  if (keys.empty()) return true;
  for (const PropertyKey* wanted : keys) {
    if (wanted == key) return true;
  }
  return false;
}

// NAME.rec.inf: asked of every entry of a listing.
bool IsRecInf(const std::string& path) { return IsRecInfName(path.c_str()); }

// Why a file was not read, in words, from where its reader stopped: the
// file named itself, or the file beside it that holds its header.
std::string Reason(ReadResult result, const ReadNotes& notes, int folder, const std::string& path, const char* kind) {
  const char* error = std::strerror(notes.error != 0 ? notes.error : EIO);
  if (!notes.companion) {
    switch (result) {
      case ReadResult::Read:
        break;
      case ReadResult::CannotOpen:
      case ReadResult::CannotRead:
        return error;
      case ReadResult::NotAFile:
        return NotAFile(notes.mode);
      case ReadResult::TooShort:
        return "shorter than its header";
      case ReadResult::Refused:
        return IsRecInf(path) ? std::string("not ") + WithArticle(kind) + "'s header (it is refused)"
                              : std::string("not ") + WithArticle(kind) + " (its header is refused)";
    }
    return {};
  }
  std::string why = "a stream whose header file " + notes.file + " ";
  switch (result) {
    case ReadResult::Read:
      return {};
    case ReadResult::CannotOpen: {
      struct stat status;
      if (notes.error == ENOENT) {
        const bool link = fstatat(folder, notes.file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        return why + (link ? "is a symbolic link that leads nowhere" : "is missing");
      }
      if (notes.error == ELOOP) return why + "is a symbolic-link loop";
      return why + "cannot be read: " + error;
    }
    case ReadResult::CannotRead:
      return why + "cannot be read: " + error;
    case ReadResult::NotAFile:
      return why + "is " + NotAFile(notes.mode);
    case ReadResult::TooShort:
      return why + "is shorter than its header";
    case ReadResult::Refused:
      return why + "is refused";
  }
  return {};
}

template <class Kind>
std::string Read(int folder, const std::string& path, FileValues& file, std::span<const PropertyKey* const> keys) {
  file.kind = Kind::kName;
  auto header = std::make_unique<typename Kind::Header>();
  ReadNotes notes;
  const ReadResult result = ReadNamedFile<Kind>(folder, path.c_str(), *header, file.size, &notes);
  if (result != ReadResult::Read) return Reason(result, notes, folder, path, Kind::kName);
  // What a kind says of a file beyond its values.
  if constexpr (requires { Kind::FormatName(*header); }) file.format = Kind::FormatName(*header);
  if constexpr (requires { Kind::ScramblingName(*header); }) file.scrambling = Kind::ScramblingName(*header);
  if constexpr (requires { Kind::ServiceName(*header); }) file.service = Kind::ServiceName(*header);
  if constexpr (requires { Kind::PictureCount(*header); }) file.pictures = Kind::PictureCount(*header);
  file.values.reserve(keys.empty() ? std::size(Kind::kStoreRows) : keys.size());
  for (const auto& row : Kind::kStoreRows) {
    if (!Wanted(keys, row.key)) continue;
    auto value = std::make_unique<StoreValue>();
    if (row.make(*header, file.size, *value)) file.values.push_back({row.key, row.type, std::move(value)});
  }
  return {};
}

}  // namespace

const char* NotAFile(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
  return "not a regular file";
}

const KeyedValue* FileValues::Find(const PropertyKey& key) const {
  for (const auto& value : values) {
    if (value.key == &key) return &value;
  }
  return nullptr;
}

bool IsRecordingsOwnFile(const std::string& name) {
  return EndsWithIgnoringCase(name, RecKind::kExtension);
}

const char* KindOf(const std::string& path) {
  if (IsRecInf(path)) return RecKind::kName;
  const char* kind = nullptr;
  AllKinds::ForEach([&]<class Kind>() {
    if (EndsWithIgnoringCase(path, Kind::kExtension)) kind = Kind::kName;
  });
  return kind;
}

bool ShowsInListing(int folder, const std::string& name) {
  if (KindOf(name) == nullptr) return false;
  if (!IsRecInf(name)) return true;
  const std::string recording = name.substr(0, name.size() - std::strlen(kRecInfSuffix));
  struct stat status;
  return fstatat(folder, recording.c_str(), &status, 0) != 0 && errno == ENOENT;
}

std::string ReadFileValues(const std::string& path, FileValues& file, std::span<const PropertyKey* const> keys,
                           int folder) {
  if (IsRecInf(path)) return Read<RecKind>(folder, path, file, keys);
  bool known = false;
  std::string error;
  AllKinds::ForEach([&]<class Kind>() {
    if (known || !EndsWithIgnoringCase(path, Kind::kExtension)) return;
    known = true;
    error = Read<Kind>(folder, path, file, keys);
  });
  if (known) return error;
  error = "not a file of a known kind (";
  AllKinds::ForEach([&]<class Kind>() { error += std::string(error.back() == '(' ? "" : ", ") + Kind::kExtension; });
  return error + ")";
}

}  // namespace mw::tool
