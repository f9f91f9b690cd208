#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "property/store_table.h"
#include "tool/system.h"

namespace mw::tool {

// One value of a file, as the property-store face gives it.
struct KeyedValue {
  const PropertyKey* key;
  StoreType type;
  std::unique_ptr<StoreValue> value;
};

struct FileValues {
  const char* kind = nullptr;  // "recording", "application", "firmware patch"
  // Where the header was: "header" at the file's start, "inf" in the
  // NAME.rec.inf of a later receiver's recording.
  const char* format = "header";
  std::int64_t size = 0;  // -1 for a .inf whose recording is missing
  // A recording's, in words, where its header says: "free", "scrambled",
  // "descrambled" or "partly scrambled"; "tv" or "radio". Null otherwise.
  const char* scrambling = nullptr;
  const char* service = nullptr;
  // A later receiver's recording: how many preview pictures it carries.
  // -1 otherwise.
  int pictures = -1;
  std::vector<KeyedValue> values;

  // The value of `key`, or null when the file has none.
  const KeyedValue* Find(const PropertyKey& key) const;
};

// Why an entry of type `type` that is no regular file is not read, as one
// short phrase.
const char* NotAFile(EntryType type);

// Why `path` in `folder` could not be opened, the open having failed with
// `error` (errno).
std::string WhyNotOpened(Folder folder, const std::string& path, int error);

// The folder of `path` and its last component.
std::pair<std::string, std::string> Split(const std::string& path);

// Whether `text` ends in `suffix`, a lower-case ASCII text, in any case.
bool EndsWithIgnoringCase(const std::string& text, const char* suffix);

// Whether `name` is a recording's own file, NAME.rec in any case (not a
// later receiver's NAME.rec.inf).
bool IsRecordingsOwnFile(const std::string& name);

// The kind's name for files ending in `path`'s extension (in any case), or
// null for a file of no kind. A later receiver's NAME.rec.inf is a
// recording.
const char* KindOf(const std::string& path);

// Whether a listing shows the entry `name` of the open folder `folder`: a
// file of a kind, but a NAME.rec.inf only when no NAME.rec is beside it
// (the recording's line shows it).
bool ShowsInListing(Folder folder, const std::string& name);

// Reads the header of the file at `path` (relative to the open folder
// `folder`, or to the working directory) read-only and makes every value
// the DLL's property store would give, or only those of `keys` when it is
// not empty. Empty on success; otherwise the reason, as one short phrase.
std::string ReadFileValues(const std::string& path, FileValues& file, std::span<const PropertyKey* const> keys = {},
                           Folder folder = kWorkingFolder);

}  // namespace mw::tool
