#pragma once

// What a kind's reader answers, for every face and the command alike: each
// face turns it into its own result codes, the command into its reasons.

#include <cstdint>

#include "platform/byte_source.h"

namespace mw {

enum class ReadResult : std::uint8_t {
  Read,        // the header is read and taken
  CannotOpen,  // the open failed; the system's error says why
  CannotRead,  // a read or the size query failed; the system's error says why
  TooShort,    // the file ends before its header does
  Refused,     // the bytes are no header of the kind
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
