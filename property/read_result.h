#pragma once

// What a kind's reader answers, for every face and the command alike: each
// face turns it into its own result codes, the command into its reasons.

#include <cstdint>
#include <string>

#include "platform/byte_source.h"
#include "platform/path.h"

namespace mw {

enum class ReadResult : std::uint8_t {
  Read,        // the header is read and taken
  CannotOpen,  // the open failed; the system's error says why
  NotAFile,    // a folder, a pipe, a device: nothing that is read
  CannotRead,  // a read or the size query failed; the system's error says why
  TooShort,    // the file ends before its header does
  Refused,     // the bytes are no header of the kind
};

// Where a read by name stopped, for a caller that words it: in the file
// named, or in the file beside it that holds its header (a later
// receiver's NAME.rec.inf), which one, the system's error of the call that
// failed, and the type of an entry that is no regular file.
struct ReadNotes {
  bool companion = false;
  std::basic_string<PathChar> file;
  int error = 0;
  unsigned mode = 0;
};

// `length` bytes at `offset`, all of them, as a reader's result.
inline ReadResult ReadExactly(ByteSource& source, std::uint64_t offset, void* buffer, std::uint32_t length) {
  std::uint32_t got = 0;
  switch (source.ReadAt(offset, buffer, length, got)) {
    case SourceRead::Whole:
      return ReadResult::Read;
    case SourceRead::Short:
      return ReadResult::TooShort;
    case SourceRead::Failed:
      break;
  }
  return ReadResult::CannotRead;
}

}  // namespace mw
