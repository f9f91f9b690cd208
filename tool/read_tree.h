#pragma once

// A folder walked and its files read on a read-ahead: the one wiring of the
// two, which the listing and the sidecars share.

#include <string>

#include "tool/file_values.h"
#include "tool/output.h"
#include "tool/read_ahead.h"
#include "tool/walk.h"

namespace mw::tool {

// Reads every file of `folder` that a listing takes on `reads`, while
// `goOn()`. The walk's own messages go to `out` in the walk's order, after
// the results of the files before them; what could not be read or handed
// back is thrown here.
template <class Result, class GoOn>
void ReadTree(const std::string& folder, const WalkOptions& options, ReadAhead<Result>& reads, Output& out,
              GoOn goOn) {
  Walk(
      folder, options, ShowsInListing,
      [&](const std::string& path, Folder in, std::uint64_t folderNumber, const char* name) {
        reads.Add(path, in, folderNumber, name);
        return goOn();
      },
      [&](const std::string& path, const std::string& reason) { reads.InOrder([&] { out.Error(path, reason); }); },
      [&] { reads.Release(); });
  reads.Finish();
}

}  // namespace mw::tool
