/*
 * Chooses a file's kind by the ending of its name, reads its header and turns the wanted rows of
 * that kind's store table into values. ReadFileValues picks the kind and calls the Read template,
 * which returns an empty string on success and otherwise the reason in words, put together by
 * Reason. FileValues::Find then searches what such a read left. KindOf judges by the name alone,
 * while ShowsInListing may also look in the folder, for the recording that a separate header file
 * belongs to.
 */
#include "tool/file_values.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <span>

#include "property/named_file.h"
#include "property/read_result.h"

#include "kinds/all_kinds.h"
#include "platform/read_only_file.h"

namespace mw::tool {

// Splits after the last separator into folder and name: a/b gives a and b, /x gives / and x, a
// bare x gives . and x, and a/ gives a and an empty name. The separator itself is dropped except
// for the root.
std::pair<std::string, std::string> Split(const std::string& path) {
  std::size_t slash = path.size();
  while (slash > 0 && !IsSeparator(path[slash - 1])) --slash;
  // A drive's own folder, C: in C:x.
  if (kSeparator == '\\' && slash == 0 && path.size() >= 2 && path[1] == ':') return {path.substr(0, 2), path.substr(2)};
  if (slash == 0) return {".", path};
  return {slash == 1 ? path.substr(0, 1) : path.substr(0, slash - 1), path.substr(slash)};
}

// Only the text is lowered, and only its ASCII letters, so `suffix` must be given in lower case.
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

// An empty list asks for every key. Keys are compared by address, so a copy of a key would not
// match.
bool Wanted(std::span<const PropertyKey* const> keys, const PropertyKey* key) {
  if (keys.empty()) return true;
  for (const PropertyKey* wanted : keys) {
    if (wanted == key) return true;
  }
  return false;
}

// NAME.rec.inf: asked of every entry of a listing.
bool IsRecInf(const std::string& path) { return EndsWithIgnoringCase(path, ".rec.inf"); }

// Why a file was not read, in words, from where its reader stopped: the
// file named itself, or the file beside it that holds its header.
std::string Reason(ReadResult result, const ReadNotes& notes, Folder folder, const std::string& path,
                   const char* kind) {
  // With no error code recorded, EIO is reported, since the text for 0 would speak of success.
  const int code = AsErrno(notes.error);
  const char* error = std::strerror(code != 0 ? code : EIO);
  if (!notes.companion) {
    switch (result) {
      case ReadResult::Read:
        break;
      case ReadResult::CannotOpen:
        return WhyNotOpened(folder, path, code);
      case ReadResult::CannotRead:
        return error;
      case ReadResult::NotAFile:
        return NotAFile(TypeOfRefused(notes.mode));
      case ReadResult::TooShort:
        return "shorter than its header";
      case ReadResult::Refused:
        return IsRecInf(path) ? std::string("not ") + WithArticle(kind) + "'s header (it is refused)"
                              : std::string("not ") + WithArticle(kind) + " (its header is refused)";
    }
    return {};
  }
  // Named beside the file as it was given, whatever path the reader used.
  const std::string companion =
      path.substr(0, path.size() - Split(path).second.size()) + Split(FromNative(notes.file)).second;
  std::string why = "a stream whose header file " + companion + " ";
  switch (result) {
    case ReadResult::Read:
      return {};
    case ReadResult::CannotOpen: {
      if (code == ENOENT) {
        EntryStatus status;
        // The link itself is asked about, not its target: an entry that exists although opening it
        // said ENOENT is a link without a target.
        const bool link = StatusAt(folder, companion, false, status);
        return why + (link ? "is a symbolic link that leads nowhere" : "is missing");
      }
      if (code == ELOOP) return why + "is a symbolic-link loop";
      // WhyNotOpened is used here only to recognise a folder; its other answers give way to the
      // plain error text below.
      if (const std::string reason = WhyNotOpened(folder, companion, code); reason == NotAFile(EntryType::Directory)) {
        return why + "is " + reason;
      }
      return why + "cannot be read: " + error;
    }
    case ReadResult::CannotRead:
      return why + "cannot be read: " + error;
    case ReadResult::NotAFile:
      return why + "is " + NotAFile(TypeOfRefused(notes.mode));
    case ReadResult::TooShort:
      return why + "is shorter than its header";
    case ReadResult::Refused:
      return why + "is refused";
  }
  return {};
}

template <class Kind>
std::string Read(Folder folder, const std::string& path, FileValues& file, std::span<const PropertyKey* const> keys) {
  // Set before reading, so the caller knows the kind even when the read fails.
  file.kind = Kind::kName;
  auto header = std::make_unique<typename Kind::Header>();
  ReadNotes notes;
#ifdef _WIN32
  const ReadResult result = ReadNamedFile<Kind>(NativePath(folder, path).c_str(), *header, file.size, &notes);
#else
  const ReadResult result = ReadNamedFile<Kind>(folder, path.c_str(), *header, file.size, &notes);
#endif
  // The header is used only after a full read; nothing below may run on one that was refused or
  // cut short.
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
    // A row whose `make` returns false leaves no entry, so Find gives null both for a value the
    // file lacks and for one not asked for. Entries keep the table's order, not that of `keys`.
    if (row.make(*header, file.size, *value)) file.values.push_back({row.key, row.type, std::move(value)});
  }
  return {};
}

}  // namespace

const char* NotAFile(EntryType type) {
  switch (type) {
    case EntryType::Directory:
      return "a folder";
    case EntryType::Fifo:
      return "a FIFO, not a file";
    case EntryType::Device:
      return "a device, not a file";
    default:
      return "not a regular file";
  }
}

std::string WhyNotOpened(Folder folder, const std::string& path, int error) {
  // Windows refuses to open a folder as a file, where POSIX opens it and
  // says what it is.
  EntryStatus status;
  if (error == EACCES && StatusAt(folder, path, true, status) && status.type == EntryType::Directory) {
    return NotAFile(EntryType::Directory);
  }
  return std::strerror(error != 0 ? error : EIO);
}

// Matches by the key's address, and the pointer returned goes into `values`, so it lasts only
// until that vector changes.
const KeyedValue* FileValues::Find(const PropertyKey& key) const {
  for (const auto& value : values) {
    if (value.key == &key) return &value;
  }
  return nullptr;
}

bool IsRecordingsOwnFile(const std::string& name) {
  return EndsWithIgnoringCase(name, RecKind::kExtension);
}

// Null means no known kind. This keeps the last match where ReadFileValues takes the first, so the
// two agree only while no name fits two kinds' extensions.
const char* KindOf(const std::string& path) {
  if (IsRecInf(path)) return RecKind::kName;
  const char* kind = nullptr;
  AllKinds::ForEach([&]<class Kind>() {
    if (EndsWithIgnoringCase(path, Kind::kExtension)) kind = Kind::kName;
  });
  return kind;
}

// A recording's header file is listed only when its recording is absent, so that the pair does not
// show twice.
bool ShowsInListing(Folder folder, const std::string& name) {
  if (KindOf(name) == nullptr) return false;
  if (!IsRecInf(name)) return true;
  const std::string recording = name.substr(0, name.size() - std::strlen(kRecInfSuffix));
  EntryStatus status;
  // Only ENOENT proves the recording absent; after any other failure the header file stays hidden.
  // errno must be read straight after StatusAt, before another call can change it.
  return !StatusAt(folder, recording, true, status) && errno == ENOENT;
}

std::string ReadFileValues(const std::string& path, FileValues& file, std::span<const PropertyKey* const> keys,
                           Folder folder) {
  // Taken before the extensions are tried, as in KindOf: the header file beside a recording is
  // read as the recording kind.
  if (IsRecInf(path)) return Read<RecKind>(folder, path, file, keys);
  bool known = false;
  std::string error;
  AllKinds::ForEach([&]<class Kind>() {
    // ForEach offers every kind, so `known` makes the later ones pass once a match has been read,
    // whether or not that read succeeded.
    if (known || !EndsWithIgnoringCase(path, Kind::kExtension)) return;
    known = true;
    error = Read<Kind>(folder, path, file, keys);
  });
  if (known) return error;
  error = "not a file of a known kind (";
  // The open bracket at the end marks the first extension, which gets no comma before it.
  AllKinds::ForEach([&]<class Kind>() { error += std::string(error.back() == '(' ? "" : ", ") + Kind::kExtension; });
  return error + ")";
}

}  // namespace mw::tool
