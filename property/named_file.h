#pragma once

// A file of a kind read by its name, as the property-set face, the store
// that Windows hands a path, and the command reach one: opened read-only,
// then read by the kind's one reader. A kind whose header may lie in a
// file beside the first (a later receiver's NAME.rec.inf) declares that by
// reading by name itself (`ReadNamed`), through the same opening.

#include <cerrno>
#include <cstdint>

#include "platform/path.h"
#include "platform/read_only_file.h"
#include "property/read_result.h"

namespace mw {

// What an opened (or refused) file answers, with the notes of where it
// stopped.
inline ReadResult NoteOpen(const ReadOnlyFile& file, const PathChar* path, bool companion, ReadNotes* notes) {
  if (file.IsOpen()) return ReadResult::Read;
  if (notes != nullptr) {
    *notes = {companion, path != nullptr ? std::basic_string<PathChar>(path) : std::basic_string<PathChar>(),
              file.OpenError(), file.RefusedMode()};
  }
  return file.NotAFile() ? ReadResult::NotAFile : ReadResult::CannotOpen;
}

// The result of a read of an open file, noted where it is no success, with
// the error its failed call left (errno; on Windows the caller asks
// GetLastError).
inline ReadResult NoteRead(ReadResult result, const PathChar* path, bool companion, ReadNotes* notes) {
  const int error = errno;
  if (result != ReadResult::Read && notes != nullptr) *notes = {companion, path, error, 0};
  return result;
}

template <class Kind>
ReadResult ReadNamedFile(const PathChar* path, typename Kind::Header& header, std::int64_t& fileSize,
                         ReadNotes* notes = nullptr) {
  if constexpr (requires { Kind::ReadNamed(path, header, fileSize, notes); }) {
    return Kind::ReadNamed(path, header, fileSize, notes);
  } else {
    ReadOnlyFile file(path);
    const ReadResult open = NoteOpen(file, path, false, notes);
    if (open != ReadResult::Read) return open;
    file.Size(fileSize);
    return NoteRead(Kind::Read(file, header, fileSize), path, false, notes);
  }
}

#ifndef _WIN32
// The same for `path` relative to the open folder `folder`.
template <class Kind>
ReadResult ReadNamedFile(int folder, const char* path, typename Kind::Header& header, std::int64_t& fileSize,
                         ReadNotes* notes = nullptr) {
  if constexpr (requires { Kind::ReadNamed(folder, path, header, fileSize, notes); }) {
    return Kind::ReadNamed(folder, path, header, fileSize, notes);
  } else {
    ReadOnlyFile file(folder, path);
    const ReadResult open = NoteOpen(file, path, false, notes);
    if (open != ReadResult::Read) return open;
    file.Size(fileSize);
    return NoteRead(Kind::Read(file, header, fileSize), path, false, notes);
  }
}
#endif

}  // namespace mw
