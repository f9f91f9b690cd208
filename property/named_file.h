#pragma once

// A file of a kind read by its name, as the property-set face, the store
// that Windows hands a path, and the command reach one: opened read-only,
// then read by the kind's one reader. A kind whose header may lie in a
// file beside the first (a later receiver's NAME.rec.inf) opens both itself.

#include <cstdint>

#include "platform/path.h"
#include "platform/read_only_file.h"
#include "property/read_result.h"

namespace mw {

template <class Kind>
ReadResult ReadNamedFile(const PathChar* path, typename Kind::Header& header, std::int64_t& fileSize) {
  if constexpr (requires { Kind::ReadNamed(path, header, fileSize); }) {
    return Kind::ReadNamed(path, header, fileSize);
  } else {
    ReadOnlyFile file(path);
    if (!file.IsOpen()) return ReadResult::CannotOpen;
    return Kind::Read(file, header, fileSize);
  }
}

}  // namespace mw
