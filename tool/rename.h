#pragma once

// Renaming and filing recordings by their values, each with every file of
// its set, and giving them back. The whole plan is made and checked before
// the first move; every move is journalled and on the disk before it is
// made, never replaces anything, and a set moves whole or goes back.

#include "tool/options.h"

namespace mw::tool {

// --rename: the exit status.
int RenameRecordings(const Options& options);

// --undo JOURNAL: the exit status.
int UndoRenames(const Options& options);

}  // namespace mw::tool
