#pragma once

// The one way the command writes a file (the page, a sidecar): whole or not
// at all, and only in place of a file of its own. Its bytes go to a
// temporary file beside the target, flushed to disk, then put in place.
// Whether the target may go is decided at that moment, not before the run:
// what stands there is taken out by an atomic exchange and looked at, and
// swapped back unless it is the very file that was checked, still ours.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "tool/system.h"

namespace mw::tool {

// What makes a file the command's own: a regular file whose first `length`
// bytes (all of it, where it is shorter) pass `ours`, no larger than
// `largest` bytes (0: of any size).
struct Mark {
  std::size_t length;
  bool (*ours)(std::string_view start);
  std::size_t largest = 0;
};

// What stands at a name that the command may write.
struct Standing {
  enum Kind { Nothing, Ours, Other } kind = Nothing;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Of a file of ours: all of it where the mark bounds its size.
  std::string content;
  // Of another's ("not written by marrowick", "a symbolic link, not
  // followed", or why it cannot be looked at): it is left as it is.
  std::string reason;
};

// Looks at `name` in the open folder `folder`, never through a link and
// never waiting on a FIFO.
Standing Look(Folder folder, const std::string& name, const Mark& mark);

// The temporary file's name for `name`: hidden, within 255 bytes (and so
// 255 UTF-16 units) wherever `name` is, and the same on every run, so that a run killed outright
// leaves at most one such file for a target, which the next run that
// writes it removes.
std::string TemporaryName(const std::string& name);

// Where what stands at `name` is moved while it is looked at, where the
// file system cannot exchange two names: hidden as the temporary name is.
std::string AsideName(const std::string& name);

// The name a file of a recording's set passes through where its new name
// differs from its own in case alone: hidden as the temporary name is.
std::string MovingName(const std::string& name);

class WholeFile {
 public:
  // `folder` is duplicated: the caller may close its own at once. With
  // `userOnly`, no one but the user may read the file (on POSIX; Windows
  // gives it its folder's rights).
  WholeFile(Folder folder, std::string name, Mark mark, bool userOnly = false);
  // Unless committed, the temporary file is removed.
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Creates the temporary file, first removing one that a killed run left
  // (never another's file, never one that a running one writes); false
  // and why() where it cannot.
  bool Open();
  bool Write(const std::string& bytes);

  enum class Placed {
    New,       // nothing stood at the name, and the file is there now
    Replaced,  // it took the place of the file of ours that was checked
    Left,      // what stands there now is not what was checked: left as it is, why() says so
    Failed,    // not written, why() says why; what stood there stands
  };
  // Flushes the file and puts it at the name, in place of what `checked`
  // found there, and only of that.
  Placed Commit(const Standing& checked);

  // A stream of its own onto the open temporary file, for the caller to
  // close; null (and errno) where none can be made.
  std::FILE* Stream();
  const std::string& why() const { return why_; }

 private:
  bool Fail(const char* what, int error);
  Placed PlaceNew();
  Placed PlaceInstead(const Standing& checked);
  Placed PlaceAside(const Standing& checked);

  Folder folder_;
  std::string name_;
  Mark mark_;
  bool userOnly_;
  std::string temporary_;
#ifdef _WIN32
  void* fd_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
  int slot_ = -1;  // where a signal finds the temporary file to remove
  std::string why_;
};

// Prepares to write the file at `path` whole, for a command that writes one
// file: its folder opened, what stands there looked at, the temporary file
// made, and every signal that would end the process made to remove it
// first. Null, and `why`, where it may not or cannot be written.
std::unique_ptr<WholeFile> OpenWholeFile(const std::string& path, const Mark& mark, Standing& standing,
                                         std::string& why);

// Removes every temporary file being written now; for a signal handler
// (async-signal-safe).
void RemoveTemporaryFiles();

// Every signal that would end the process, but those in `handled` (which
// the caller handles itself), removes the temporary files first.
void RemoveTemporaryFilesOnSignals(std::initializer_list<int> handled = {});

}  // namespace mw::tool
