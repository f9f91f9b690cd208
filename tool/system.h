#pragma once

// The command's platform parts: what an open folder is, how it is listed,
// how a name in it is looked at and opened, how text reaches the user. One
// side for POSIX (system_posix.cpp), one for Windows (system_win32.cpp);
// the walk, the read-ahead, the renderers and the writers above are written
// once. Errors are errno values on both sides, so that every reason is
// worded from one table; the Windows side maps its own codes to them.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/path.h"

namespace mw::tool {

#ifdef _WIN32
// A folder by its full path in the \\?\ form, shared by its copies and
// freed with the last.
struct WindowsFolder;
using Folder = WindowsFolder*;
inline constexpr char kSeparator = '\\';
#else
// A descriptor opened O_DIRECTORY.
using Folder = int;
inline constexpr char kSeparator = '/';
#endif

// No folder: a failed open.
extern const Folder kNoFolder;
// The working folder, relative to which the names a user gives are
// opened; never closed.
extern const Folder kWorkingFolder;

inline bool IsSeparator(char c) { return c == '/' || (kSeparator == '\\' && c == '\\'); }

// What an entry is.
enum class EntryType : unsigned char { Unknown, File, Directory, Link, Fifo, Device, Socket, Other };

struct EntryStatus {
  EntryType type = EntryType::Unknown;
  // Which file it is: two names of one file give the same pair.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970, UTC
};

// `name` in `parent` (a path of any form where `parent` is the working
// folder), opened as a folder; kNoFolder and errno where it cannot be.
Folder OpenFolder(Folder parent, const std::string& name);
// Another hold of `folder`, closed on its own; kNoFolder and errno.
Folder CopyFolder(Folder folder);
void CloseFolder(Folder folder);

// What `name` in `folder` is: the link itself, or where it leads with
// `follow`; "." is the folder, looked up as a walk enters it (which needs
// the right to enter it). False and errno.
bool StatusAt(Folder folder, const std::string& name, bool follow, EntryStatus& status);

// The path the system knows for where `name` in `folder` leads (the folder
// itself for an empty name), with every link resolved; empty where it
// cannot say.
std::string RealPath(Folder folder, const std::string& name);

// The entries of an open folder, streaming, in the order the system gives
// them; hidden ones as the system's own file manager lists them, or with
// `everyEntry` every one (a recording's set is all of its files, hidden
// or not).
class FolderStream {
 public:
  // Takes a copy of `folder`; `ok()` false (and errno) where it cannot be
  // read.
  explicit FolderStream(Folder folder, bool everyEntry = false);
  ~FolderStream();
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;

  bool ok() const { return state_ != nullptr; }
  // The next entry; false at the end, with errno 0, or on a failure, with
  // its errno. "." and ".." are never given.
  bool Next(std::string& name, EntryType& type);

 private:
  void* state_ = nullptr;
};

// Why a file that is no regular file was refused, from ReadOnlyFile's
// RefusedMode (st_mode; GetFileType's answer on Windows).
EntryType TypeOfRefused(unsigned mode);

// How many folders the read-ahead's workers may hold open at once, with
// `threads` of them, beside what the walk and the readers hold; 0 for none.
std::size_t FolderHoldBudget(unsigned threads);

// The processors this process may run on.
unsigned UsableCores();

// The threads a read-ahead over the tree at `path` starts with and may grow
// to, from the defaults: on a local volume under Windows, whose file
// system calls are served one after another, more threads than a few only
// cost memory, and reads that wait there wait on that, not on a network.
// Unchanged where the reads may wait on a network (a share; on POSIX the
// pace tells a waiting medium from a busy one).
void FitReadThreads(const std::string& path, unsigned& threads, unsigned& most);

// `name` in `parent` opened as a folder, never through a link: ELOOP
// where a link (on Windows, any reparse point) stands there; kNoFolder and
// errno.
Folder OpenOwnFolder(Folder parent, const std::string& name);
// The folder at `path` (of any length; relative to the working folder
// unless absolute), opened a name at a time: through links within its
// first `followed` bytes (the part a user gave), never through one below
// them. kNoFolder and errno.
Folder OpenFolderAlong(const std::string& path, std::size_t followed);

// Moves `fromName` in `from` to `toName` in `to` unless anything stands
// there: atomically where the file system can refuse so, else by a hard
// link and an unlink. 0, or the errno: EEXIST where something stands
// there, EXDEV across file systems, EOPNOTSUPP where the file system can
// neither refuse nor link.
int MoveWithoutReplacing(Folder from, const std::string& fromName, Folder to, const std::string& toName);
// The name `name` of a file in `folder` taken away (the file stays where
// another name has it); 0 or the errno.
int RemoveFileName(Folder folder, const std::string& name);
// A folder made as `name` in `parent`; 0 or the errno (EEXIST where
// anything stands).
int MakeFolderAt(Folder parent, const std::string& name);
// The folder `name` in `parent` removed if it is empty; 0 or the errno.
int RemoveEmptyFolder(Folder parent, const std::string& name);
// Whether the user may add and remove names in `folder`, as far as the
// system says before it is tried.
bool MayChangeNamesIn(Folder folder);
// A folder made at `path`, with `userOnly` one that no one but the user may
// enter (on POSIX); 0 or the errno (EEXIST where anything stands).
int MakeFolder(const std::string& path, bool userOnly = false);

// A file made new at `path` (never over anything), to which lines are
// added, each on the disk before the next step.
class AppendedFile {
 public:
  AppendedFile() = default;
  ~AppendedFile();
  AppendedFile(const AppendedFile&) = delete;
  AppendedFile& operator=(const AppendedFile&) = delete;

  // False and errno where it cannot be made.
  bool Create(const std::string& path);
  // Written and flushed to the disk; false and errno, and the file as it
  // was before (a write cut short, a full disk, is taken back), unless it
  // could not be: then `whole()` is false.
  bool Append(const std::string& text);
  bool whole() const { return whole_; }

 private:
  std::uint64_t size_ = 0;  // what is on the disk
  bool whole_ = true;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// `path` (relative to the working folder) as an absolute path, not
// resolved further; empty where the working folder is unknown.
std::string AbsoluteOf(const std::string& path);

// The working folder's path as the system gives it; empty where unknown.
std::string WorkingFolderPath();

// `path` as the platform's own name for it (UTF-16 on Windows, in the long
// form where it is a path of its own), and `name` in `folder` as one.
std::basic_string<PathChar> NativePath(const std::string& path);
std::basic_string<PathChar> NativePath(Folder folder, const std::string& name);
std::string FromNative(const std::basic_string<PathChar>& path);
#ifdef _WIN32
// The arguments as UTF-8, each unquoted one with * or ? in its last name
// (and not an option) expanded, as Windows programs expand them themselves:
// the names that match, hidden ones aside, sorted by name, after the
// folder as typed. A pattern that matches nothing is left out and put in
// `unmatched`.
std::vector<std::string> ExpandedArguments(int argc, wchar_t** argv, std::vector<std::string>& unmatched);
#endif

// Writes to standard output or error, or a file: on a console, in its own
// characters. False and errno on a failure.
bool PutText(std::FILE* target, const char* bytes, std::size_t length);
inline bool PutText(std::FILE* target, const std::string& text) { return PutText(target, text.data(), text.size()); }
// What PutText wrote so far, on its way; false and errno.
bool FlushText(std::FILE* target);
// A message on standard error.
void Say(const std::string& text);
// Whether `target` is a terminal or a console, where bytes that are no
// text would be taken for commands.
bool IsTerminal(std::FILE* target);

// The error a platform call reported in its own code (ReadOnlyFile's
// OpenError: GetLastError's on Windows), as errno.
int AsErrno(int systemError);
// The error of the last failed read of a ReadOnlyFile, as errno.
int LastReadError();

// Stops asked for by the user, numbered as POSIX signals on both sides.
inline constexpr int kHangUp = 1, kInterrupt = 2, kBrokenPipe = 13, kTerminate = 15;
// From now on the stops (Ctrl-C, SIGTERM, SIGHUP, a closed pipe; on
// Windows Ctrl-C, Ctrl-Break, the console closed) set `stop` to their
// number and let the process go on, for it to end at a point of its
// choosing.
void CatchStops(std::atomic<int>& stop);

}  // namespace mw::tool
