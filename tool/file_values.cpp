#include "tool/file_values.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <type_traits>

#include "property/read_result.h"

#include "kinds/all_kinds.h"
#include "platform/read_only_file.h"

namespace mw::tool {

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

// Why a file that could not be read was not: what it is, or the system's
// word for the failed open.
std::string Diagnose(int folder, const std::string& path, std::int64_t headerSize, int openError) {
  struct stat status;
  if (fstatat(folder, path.c_str(), &status, 0) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return NotAFile(status.st_mode);
  if (status.st_size < headerSize) return "shorter than its header";
  return openError != 0 ? std::strerror(openError) : "cannot be read";
}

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
bool IsRecInf(const std::string& path) {
  static const std::string suffix = std::string(RecKind::kExtension) + kRecInfSuffix;
  return EndsWithIgnoringCase(path, suffix.c_str());
}

// What is wrong with the .inf beside a stream, which the reader refused.
std::string WhyNoInf(int folder, const std::string& inf) {
  struct stat status;
  if (fstatat(folder, inf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? "is missing" : std::string("cannot be read: ") + std::strerror(errno);
  }
  if (S_ISLNK(status.st_mode) && fstatat(folder, inf.c_str(), &status, 0) != 0) {
    if (errno == ELOOP) return "is a symbolic-link loop";
    if (errno == ENOENT) return "is a symbolic link that leads nowhere";
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  if (!S_ISREG(status.st_mode)) return std::string("is ") + NotAFile(status.st_mode);
  std::uint8_t byte;
  errno = 0;
  if (!ReadFileStart(folder, inf.c_str(), &byte, 1, nullptr)) {
    return std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO);
  }
  if (status.st_size < static_cast<off_t>(kRecInfSize)) return "is shorter than its header";
  return "is refused";
}

// A recording of either generation: its own header, the .inf beside its
// stream, or a .inf named alone.
std::string ReadRecording(int folder, const std::string& path, RecHeader& header, FileValues& file) {
  errno = 0;
  if (IsRecInf(path)) {
    if (ReadRecInf(folder, path.c_str(), header, file.size)) {
      file.format = "inf";
      return {};
    }
    const std::string why = Diagnose(folder, path, static_cast<std::int64_t>(kRecInfSize), errno);
    return why == "cannot be read" ? "not a recording's header (it is refused)" : why;
  }
  if (ReadRecHeader(folder, path.c_str(), header, file.size) == ReadResult::Read) {
    if (header.format == RecFormat::Inf) file.format = "inf";
    return {};
  }
  const int openError = errno;
  std::uint8_t first = 0;
  if (ReadFileStart(folder, path.c_str(), &first, 1, nullptr) && first == 0x47) {
    const std::string inf = RecInfName(folder, path.c_str());
    return "a stream whose header file " + inf + " " + WhyNoInf(folder, inf);
  }
  const std::string why = Diagnose(folder, path, static_cast<std::int64_t>(kRecHeaderSize), openError);
  return why == "cannot be read" ? "not a recording (its header is refused)" : why;
}

template <class Kind>
std::string Read(int folder, const std::string& path, FileValues& file, std::span<const PropertyKey* const> keys) {
  file.kind = Kind::kName;
  auto header = std::make_unique<typename Kind::Header>();
  if constexpr (std::is_same_v<Kind, RecKind>) {
    const std::string why = ReadRecording(folder, path, *header, file);
    if (!why.empty()) return why;
    file.scrambling = RecScramblingName(*header);
    file.service = RecServiceName(*header);
  } else {
    errno = 0;
    ReadOnlyFile source(folder, path.c_str());
    if (!source.IsOpen()) return Diagnose(folder, path, static_cast<std::int64_t>(Kind::kHeaderSize), errno);
    source.Size(file.size);
    switch (Kind::Read(source, *header, file.size)) {
      case ReadResult::Read:
        break;
      case ReadResult::TooShort:
        return "shorter than its header";
      case ReadResult::CannotOpen:
      case ReadResult::CannotRead:
        return std::strerror(errno != 0 ? errno : EIO);
      case ReadResult::Refused:
        return std::string("not ") + WithArticle(file.kind) + " (its header is refused)";
    }
    if constexpr (requires { Kind::FormatName(*header); }) file.format = Kind::FormatName(*header);
  }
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

bool Listed(int folder, const std::string& name) {
  if (KindOf(name) == nullptr) return false;
  if (!IsRecInf(name)) return true;
  const std::string recording = name.substr(0, name.size() - std::strlen(kRecInfSuffix));
  struct stat status;
  return fstatat(folder, recording.c_str(), &status, 0) != 0 && errno == ENOENT;
}

std::string ReadFileValues(const std::string& path, FileValues& file, std::span<const PropertyKey* const> keys,
                           int folder) {
  std::string error = "not a file of a known kind (";
  AllKinds::ForEach([&]<class Kind>() { error += std::string(error.back() == '(' ? "" : ", ") + Kind::kExtension; });
  error += ")";
  bool known = false;
  if (IsRecInf(path)) return Read<RecKind>(folder, path, file, keys);
  AllKinds::ForEach([&]<class Kind>() {
    if (known || !EndsWithIgnoringCase(path, Kind::kExtension)) return;
    known = true;
    error = Read<Kind>(folder, path, file, keys);
  });
  return error;
}

}  // namespace mw::tool
