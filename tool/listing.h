#pragma once

#include <string>

#include "tool/options.h"
#include "tool/output.h"

namespace mw::tool {

// Lists the folder `folder` (and, with -r, its subfolders): each file of a
// known kind read on the read-ahead's threads, shown in the folder's order,
// or, with --sort, all of them sorted at the end.
void List(const std::string& folder, const Options& options, Output& out);

// Each of the paths of `options` in turn: a folder listed, a file shown.
void ShowPaths(const Options& options, Output& out);

}  // namespace mw::tool
