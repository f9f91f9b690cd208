#pragma once

// The journal of a rename: what is about to move, written and on the disk
// before it moves, so that --undo can give every file back whatever ended
// the run. One line each, fields apart by tabs, paths absolute and escaped
// so that any name comes back byte for byte:
//   # marrowick rename journal 1
//   folder  PATH        a folder about to be made
//   move    FROM  TO    a file about to move
//   back    FROM  TO    that move given back (its set failed)

#include <string>
#include <vector>

namespace mw::tool {

inline constexpr const char* kJournalStart = "# marrowick rename journal 1\n";

struct JournalEntry {
  enum Kind { Folder, Move, Back } kind;
  std::string from;  // the folder's path for Folder
  std::string to;
};

// A journal's line for `entry`.
std::string JournalLine(const JournalEntry& entry);

// Reads a journal's text; false, with `why`, where it is none or is broken
// before its last line (a last line cut short, as a killed run may leave
// it, is dropped: its move had not begun).
bool ReadJournal(const std::string& text, std::vector<JournalEntry>& entries, std::string& why);

}  // namespace mw::tool
