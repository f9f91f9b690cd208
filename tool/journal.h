#pragma once

// The journal of a rename: what is about to move, written and on the disk
// before it moves, so that --undo can give every file back whatever ended
// the run, and only those files. One line each, fields apart by tabs, paths
// absolute and escaped so that any name comes back byte for byte:
//   # marrowick rename journal 2
//   root    PATH        a folder the run was given (a path, --into): no
//                       line leads outside them
//   folder  PATH        a folder about to be made
//   move    FROM  TO  DEVICE  INODE  SIZE  MODIFIED
//                       a file about to move, and which file it is (on
//                       Windows the volume's serial and the file's id)
//   back    FROM  TO    that move given back, or never made (its set
//                       failed)
// A journal of an earlier version (1) has no roots and no identities.

#include <cstdint>
#include <string>
#include <vector>

namespace mw::tool {

inline constexpr const char* kJournalStart = "# marrowick rename journal 2\n";

struct JournalEntry {
  enum Kind { Root, Folder, Move, Back } kind;
  std::string from;  // the folder's path for Root and Folder
  std::string to;
  // Of a Move, where the journal says (version 2).
  bool identified = false;
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modified = 0;
};

// A journal's line for `entry`.
std::string JournalLine(const JournalEntry& entry);

// What a journal holds.
struct Journal {
  std::vector<JournalEntry> entries;
  // Its last line was cut short (a run killed, or a disk full, as it
  // wrote it): that line's set had not begun to move.
  bool cut = false;
};

// Reads a journal's text; false, with `why`, where it is none or is broken
// before its last line.
bool ReadJournal(const std::string& text, Journal& journal, std::string& why);

// The version a journal's first line names (1 or 2), or 0 where it names
// none; a byte-order mark before it is passed over.
int JournalVersion(const std::string& firstLine);
// One line of a journal of `version`, without its line end (a CR before
// it is dropped); false where it is no entry.
bool ReadJournalLine(std::string line, int version, JournalEntry& entry);

}  // namespace mw::tool
