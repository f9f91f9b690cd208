// The command's platform parts on Windows: the wide API throughout, names in
// the \\?\ form inside (no 260-character limit, no ANSI code page), the
// user's own form in what is shown.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "tool/system.h"
#include "tool/windows_names.h"

namespace mw::tool {

// The opener's hold is the initial 1; CopyFolder adds one and CloseFolder takes one off. No system
// handle is kept, so each later lookup goes by the path afresh and the folder can be renamed or
// removed while it is held.
struct WindowsFolder {
  std::wstring path;  // the long form; empty for the working folder
  std::atomic<long> holds{1};
};

namespace {

// A static object that must never be deleted: CopyFolder and CloseFolder step around its address.
// NativePath does not use its empty path but resolves names through LongPath, against the
// process's working folder at the time of the call.
WindowsFolder working;

// The first call only measures, the second converts. With an explicit size no null is counted in.
// Empty text returns early because the system call treats a length of 0 as an error. Bytes that
// are no valid UTF-8 become replacement characters rather than a failure.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const wchar_t* text, std::size_t size) {
  if (size == 0) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// `rest`'s names after `root` (a long path's root: \\?\C:, \\?\UNC\server\share,
// or a folder's long path), "." and ".." taken as the system takes them,
// every other name as it is: Windows' own path rules would drop a
// trailing dot or space, and then name another file than the user's.
std::wstring Resolved(std::wstring root, std::size_t floor, const std::wstring& rest) {
  // With root \\?\C:, floor 6 and rest a\..\b. the root grows to \\?\C:\a, is cut back to \\?\C:
  // and ends as \\?\C:\b. with its trailing dot kept. Doubled separators give empty names, which
  // are skipped.
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = rest.size();
    const std::wstring name = rest.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == L".") continue;
    if (name == L"..") {
      const std::size_t last = root.find_last_of(L'\\');
      // `floor` is the length of the part that ".." may not remove, so extra ".." at the root have
      // no effect, as in the system's own rules.
      if (root.size() > floor && last != std::wstring::npos && last >= floor) root.resize(last);
      continue;
    }
    root += L'\\' + name;
  }
  // A root is a folder with its backslash (\\?\C: alone is the volume).
  if (root.size() <= floor) root += L'\\';
  return root;
}

// The root of a long path: \\?\C: or \\?\UNC\server\share, its length.
std::size_t RootLength(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    const std::size_t server = path.find(L'\\', 8);
    const std::size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share;
  }
  return std::min<std::size_t>(path.size(), 6);  // \\?\C:
}

std::wstring WorkingLongPath() {
  // Called with no buffer, it gives the size including the final null; the second call gives the
  // length without it. A result that is not smaller than the buffer means the folder changed to a
  // longer one in between, and is not used.
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring path(length, L'\0');
  const DWORD got = length == 0 ? 0 : GetCurrentDirectoryW(length, path.data());
  path.resize(got < length ? got : 0);
  while (path.size() > 3 && path.ends_with(L'\\')) path.pop_back();
  if (path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  if (path.ends_with(L'\\')) path.pop_back();
  return L"\\\\?\\" + path;
}

// A path of the user's made whole and long: \\?\C:\..., \\?\UNC\server\...;
// a device's name (\\.\COM1) and a long path stay as they are.
std::wstring LongPath(const std::string& path) {
  // Four forms are told apart in turn: already long or a device, a network path, a drive letter,
  // and a path that depends on the working folder. The order matters, since the first form also
  // starts with two separators. The result is built from text alone, so the path need not exist.
  const std::wstring wide = Wide(path);
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  const auto separator = [&wide](std::size_t i) { return i < wide.size() && (wide[i] == L'\\' || wide[i] == L'/'); };
  if (separator(0) && separator(1)) {
    // \\server\share\rest
    const std::size_t server = wide.find_first_of(L"\\/", 2);
    // For \\srv\pub/a the server ends at 5 and the share at 9, which gives the root
    // \\?\UNC\srv\pub and the rest a. Either separator is accepted, but the root is put together
    // with backslashes, as the long form demands.
    const std::size_t share = server == std::wstring::npos ? server : wide.find_first_of(L"\\/", server + 1);
    const std::wstring root = L"\\\\?\\UNC\\" + wide.substr(2, server == std::wstring::npos ? server : server - 2) +
                              (server == std::wstring::npos ? L"" : L"\\" + wide.substr(server + 1, share == std::wstring::npos ? share : share - server - 1));
    // The whole root is the floor, so ".." cannot climb from one share to another.
    return Resolved(root, root.size(), share == std::wstring::npos ? L"" : wide.substr(share + 1));
  }
  if (wide.size() >= 2 && wide[1] == L':') {
    // C:\rest; C:rest, relative to that drive's own working folder, is the
    // system's to resolve.
    if (!separator(2)) {
      std::wstring full(MAX_PATH, L'\0');
      // On success the length excludes the null; where the buffer is too small it is the size
      // needed. A length at or above the buffer's size is therefore no result, and the path goes
      // on as the user typed it.
      const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (length == 0 || length >= full.size()) return wide;
      full.resize(length);
      return L"\\\\?\\" + full;
    }
    const std::wstring root = L"\\\\?\\" + wide.substr(0, 2);
    return Resolved(root, root.size(), wide.substr(3));
  }
  // From \\?\C:\work, the path \a starts at the drive's root and gives \\?\C:\a, while ..\a climbs
  // out of work and arrives at the same place. The root's length is the floor in both cases.
  const std::wstring here = WorkingLongPath();
  const std::size_t root = RootLength(here);
  if (separator(0)) return Resolved(here.substr(0, root), root, wide.substr(1));
  return Resolved(here, root, wide);
}

// The folder above a long path, never above its root (\\?\C:\,
// \\?\UNC\server\share).
std::wstring Above(const std::wstring& path) {
  const std::size_t last = path.find_last_of(L'\\');
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    const std::size_t server = path.find(L'\\', 8);
    const std::size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
    if (share == std::wstring::npos) return path;
    // Cutting no earlier than the end of the share keeps the root: above \\?\UNC\srv\pub\x comes
    // \\?\UNC\srv\pub, and above that the same again.
    return path.substr(0, std::max(last, share));
  }
  constexpr std::size_t kDriveRoot = 7;  // \\?\C:\ with its backslash
  if (path.size() <= kDriveRoot) return path;
  return path.substr(0, std::max(last, kDriveRoot - 1) + (last < kDriveRoot ? 1 : 0));
}

// Backup semantics are what lets CreateFileW open a folder. Asking for the attributes alone and
// sharing everything keeps the look from clashing with programs that have the file open. Without
// `follow`, a reparse point is opened itself instead of its target.
HANDLE OpenToLook(const std::wstring& path, bool follow) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                     nullptr);
}

// Only symbolic links and junctions count as links. Other reparse points also mark ordinary files
// and folders that a file system filter handles, and those are listed as what they are.
bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// FindFirstFileExW hands over the first entry together with the handle, so `pending` keeps it for
// the first Next. Next also sets `empty` when the listing ends or fails, which makes later calls
// return false at once.
struct Stream {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data;
  bool pending = false;  // `data` holds an entry not yet given
  bool empty = false;    // a folder without even . and ..
  bool everyEntry = false;
};

std::atomic<int>* stopped = nullptr;

// The system calls this on a thread of its own, beside the running work, so the stop is passed
// through an atomic. Returning TRUE marks the event as handled and keeps the default handler from
// ending the process.
BOOL WINAPI Stop(DWORD event) {
  *stopped = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kInterrupt : kHangUp;
  // The console's closing ends the process as soon as this returns: it
  // waits for the run to end at its next stop (or for the system's own
  // limit of a few seconds).
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
  return TRUE;
}

bool IsConsole(std::FILE* target, HANDLE& console) {
  if (target != stdout && target != stderr) return false;
  console = GetStdHandle(target == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode;
  // GetConsoleMode succeeds only for a real console, so output redirected to a file or a pipe
  // answers false. `console` is of use to the caller only when the result is true.
  return console != INVALID_HANDLE_VALUE && console != nullptr && GetConsoleMode(console, &mode);
}

}  // namespace

const Folder kNoFolder = nullptr;
const Folder kWorkingFolder = &working;

std::wstring NativePath(const std::string& path) { return LongPath(path); }

std::wstring NativePath(Folder folder, const std::string& name) {
  // No folder and the working folder are treated alike: the name may be a path of any form. For
  // other folders the long form is taken literally by the system, so ".", ".." and / have to be
  // dealt with here.
  if (folder == kWorkingFolder || folder == nullptr) return LongPath(name);
  if (name.empty() || name == ".") return folder->path;
  if (name == "..") return Above(folder->path);
  std::wstring relative = Wide(name);
  std::replace(relative.begin(), relative.end(), L'/', L'\\');
  return folder->path + (folder->path.ends_with(L'\\') ? L"" : L"\\") + relative;
}

std::string FromNative(const std::wstring& path) {
  // \\?\UNC\srv\pub is shown as \\srv\pub, and \\?\C:\a as C:\a. The network form has to be tested
  // first, since it starts with the shorter prefix too.
  if (path.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + Narrow(path.c_str() + 8, path.size() - 8);
  if (path.starts_with(L"\\\\?\\")) return Narrow(path.c_str() + 4, path.size() - 4);
  return Narrow(path.c_str(), path.size());
}


namespace {

// For each argument of the command line as the C runtime splits it
// (backslashes before a quote halve, a quote toggles quoting, "" within
// quotes is a quote), whether a * or ? of it stood outside quotes.
std::vector<bool> UnquotedWildcards(const wchar_t* line) {
  std::vector<bool> wild;
  const wchar_t* p = line;
  // The program's own name: up to the next space, or within its quotes.
  if (*p == L'"') {
    for (++p; *p != L'\0' && *p != L'"'; ++p) {
    }
    if (*p == L'"') ++p;
  } else {
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
  }
  // Holds the program's place, so that the positions here match those of argv.
  wild.push_back(false);
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (*p == L'\0') return wild;
    bool quoted = false, found = false;
    for (; *p != L'\0' && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
      // A run of backslashes is taken at once and `p` left on its last one. If a quote follows an
      // odd run, the quote is literal and is stepped over; after an even run the loop meets the
      // quote next and lets it toggle.
      if (*p == L'\\') {
        std::size_t slashes = 0;
        while (p[slashes] == L'\\') ++slashes;
        p += slashes - 1;
        if (p[1] == L'"' && slashes % 2 == 1) ++p;  // an escaped quote
        continue;
      }
      if (*p == L'"') {
        // Two quotes within quotes stand for one literal quote: both are passed and quoting stays
        // on.
        if (quoted && p[1] == L'"') {
          ++p;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      // In a"*"b? the star is quoted and does not count, while the question mark does.
      if (!quoted && (*p == L'*' || *p == L'?')) found = true;
    }
    wild.push_back(found);
  }
}

// The names in the folder of `pattern` that match its last name, sorted by
// name as Explorer sorts them (case aside), after the folder as typed.
std::vector<std::string> Matches(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  // The pattern goes through LongPath like other names, so a long folder or one relative to the
  // working folder works. A failed search leaves no names, and the caller then reports the pattern
  // as unmatched.
  const HANDLE find = FindFirstFileExW(LongPath(Narrow(pattern.data(), pattern.size())).c_str(), FindExInfoBasic,
                                       &data, FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const wchar_t* name = data.cFileName;
      if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
      if ((data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) continue;
      names.emplace_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    // Names equal but for case, possible in a case-sensitive folder, fall back to an exact
    // comparison, so the order is the same on every run.
    const int folded = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                            static_cast<int>(b.size()), TRUE);
    return folded != CSTR_EQUAL ? folded == CSTR_LESS_THAN : a < b;
  });
  const std::size_t folder = pattern.find_last_of(L"\\/:");
  const std::wstring before = folder == std::wstring::npos ? L"" : pattern.substr(0, folder + 1);
  std::vector<std::string> matches;
  for (const std::wstring& name : names) {
    const std::wstring path = before + name;
    matches.push_back(Narrow(path.data(), path.size()));
  }
  return matches;
}

}  // namespace

std::vector<std::string> ExpandedArguments(int argc, wchar_t** argv, std::vector<std::string>& unmatched) {
  const std::vector<bool> wild = UnquotedWildcards(GetCommandLineW());
  // Where the command line and the runtime's split disagree, nothing is
  // taken for a pattern.
  const bool known = wild.size() == static_cast<std::size_t>(argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const std::wstring argument = argv[i];
    const std::size_t last = argument.find_last_of(L"\\/:");
    // A wildcard counts only in the last name: in a*\b it stands in the folder part, and the
    // argument is passed on as it is. Position 0 is the program and a leading dash marks an
    // option, so neither is expanded.
    const bool pattern = known && i > 0 && wild[static_cast<std::size_t>(i)] && argument[0] != L'-' &&
                         argument.find_first_of(L"*?", last == std::wstring::npos ? 0 : last + 1) != std::wstring::npos;
    if (!pattern) {
      arguments.push_back(Narrow(argument.data(), argument.size()));
      continue;
    }
    std::vector<std::string> matches = Matches(argument);
    if (matches.empty()) unmatched.push_back(Narrow(argument.data(), argument.size()));
    for (std::string& match : matches) arguments.push_back(std::move(match));
  }
  return arguments;
}

Folder OpenFolder(Folder parent, const std::string& name) {
  const std::wstring path = NativePath(parent, name);
  // Nothing is held open here: the attributes show that the name exists and is a folder, and the
  // path is kept. A link to a folder passes too, since it carries the folder attribute;
  // OpenOwnFolder is the one that refuses links.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = AsErrno(static_cast<int>(GetLastError()));
    return kNoFolder;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return kNoFolder;
  }
  auto* folder = new (std::nothrow) WindowsFolder;
  if (folder == nullptr) {
    errno = ENOMEM;
    return kNoFolder;
  }
  folder->path = path;
  while (folder->path.size() > 7 && folder->path.ends_with(L'\\')) folder->path.pop_back();
  return folder;
}

Folder CopyFolder(Folder folder) {
  // The copy is the same pointer with one more hold. The count is atomic, so holds may be taken
  // and given up on different threads; the last CloseFolder deletes the object.
  if (folder != kWorkingFolder && folder != nullptr) ++folder->holds;
  return folder;
}

void CloseFolder(Folder folder) {
  if (folder != kWorkingFolder && folder != nullptr && --folder->holds == 0) delete folder;
}

bool StatusAt(Folder folder, const std::string& name, bool follow, EntryStatus& status) {
  const HANDLE file = OpenToLook(NativePath(folder, name), follow);
  if (file == INVALID_HANDLE_VALUE) {
    errno = AsErrno(static_cast<int>(GetLastError()));
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(file, &information);
  // Read before CloseHandle, which may replace the thread's last error.
  const int error = known ? 0 : AsErrno(static_cast<int>(GetLastError()));
  EntryType type = EntryType::Other;
  if (known) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // The attribute says only that there is a reparse point; the tag tells whether it is a link.
    // The test comes before that for a folder because a link to a folder has both attributes.
    if (!follow && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) && IsLinkTag(tag.ReparseTag)) {
      type = EntryType::Link;
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      type = EntryType::Directory;
    } else {
      const DWORD kind = GetFileType(file);
      type = kind == FILE_TYPE_DISK ? EntryType::File : kind == FILE_TYPE_PIPE ? EntryType::Fifo
           : kind == FILE_TYPE_CHAR                  ? EntryType::Device
                                                     : EntryType::Other;
    }
  }
  CloseHandle(file);
  if (!known) {
    errno = error;
    return false;
  }
  // FILETIME counts 100 ns from 1601.
  const std::uint64_t written =
      (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) | information.ftLastWriteTime.dwLowDateTime;
  // 10000000 ticks make a second, and 11644473600 seconds lie between 1601 and 1970:
  // 116444736000000000 ticks give 0. The subtraction is done on signed values, so earlier times
  // come out negative. Volume number and file index together tell whether two names are one file.
  status = {type, information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
            static_cast<std::int64_t>((std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow),
            static_cast<std::int64_t>(written / 10000000) - 11644473600};
  return true;
}

std::string RealPath(Folder folder, const std::string& name) {
  const HANDLE file = OpenToLook(NativePath(folder, name), true);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // Success gives the length without the null, a short buffer the size needed, which the next
    // turn provides. A failure gives 0, which ends the loop with an empty path.
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length + 1);
  }
  CloseHandle(file);
  return FromNative(path);
}

FolderStream::FolderStream(Folder folder, bool everyEntry) {
  auto* stream = new (std::nothrow) Stream;
  if (stream == nullptr) {
    errno = ENOMEM;
    return;
  }
  // A drive's root already ends with a backslash, and a second one would not be ignored in the
  // long form.
  const std::wstring pattern = NativePath(folder, ".") + (NativePath(folder, ".").ends_with(L'\\') ? L"*" : L"\\*");
  stream->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &stream->data, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
  if (stream->find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Even an empty folder usually lists "." and "..", but a drive's root has neither, and an
    // empty one is reported as file not found. That is a valid stream without entries; other
    // errors leave `state_` null, so ok() is false.
    if (error != ERROR_FILE_NOT_FOUND) {
      delete stream;
      errno = AsErrno(static_cast<int>(error));
      return;
    }
    stream->empty = true;
  }
  stream->pending = !stream->empty;
  stream->everyEntry = everyEntry;
  state_ = stream;
}

FolderStream::~FolderStream() {
  auto* stream = static_cast<Stream*>(state_);
  if (stream == nullptr) return;
  if (stream->find != INVALID_HANDLE_VALUE) FindClose(stream->find);
  delete stream;
}

bool FolderStream::Next(std::string& name, EntryType& type) {
  auto* stream = static_cast<Stream*>(state_);
  for (;;) {
    // Cleared on each turn so that false with errno 0 means the end. A failure is reported once:
    // `empty` is set as well, and a further call looks like a normal end, so errno has to be
    // checked at the first false.
    errno = 0;
    if (stream->empty) return false;
    if (!stream->pending) {
      if (!FindNextFileW(stream->find, &stream->data)) {
        const DWORD error = GetLastError();
        if (error != ERROR_NO_MORE_FILES) errno = AsErrno(static_cast<int>(error));
        stream->empty = true;
        return false;
      }
    }
    stream->pending = false;
    const WIN32_FIND_DATAW& data = stream->data;
    const wchar_t* found = data.cFileName;
    if (found[0] == L'.' && (found[1] == L'\0' || (found[1] == L'.' && found[2] == L'\0'))) continue;
    // Explorer does not list them.
    if (!stream->everyEntry && (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) continue;
    name = Narrow(found, wcslen(found));
    // dwReserved0 holds the reparse tag only where the reparse attribute is set, so the attribute
    // is tested first.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(data.dwReserved0)) {
      type = EntryType::Link;
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      type = EntryType::Directory;
    } else {
      // A name the system maps to a device is asked.
      type = (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryType::Unknown : EntryType::File;
    }
    return true;
  }
}

EntryType TypeOfRefused(unsigned mode) {
  switch (mode) {
    case FILE_TYPE_PIPE:
      return EntryType::Fifo;
    case FILE_TYPE_CHAR:
      return EntryType::Device;
    default:
      return EntryType::Other;
  }
}

// No folder of the walk's holds a handle: its path is enough.
std::size_t FolderHoldBudget(unsigned) { return std::size_t{1} << 20; }

unsigned UsableCores() {
  DWORD_PTR process = 0, system = 0;
  unsigned cores = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    // Each turn clears the lowest set bit: 1011 becomes 1010, 1000 and 0, which counts three. A
    // mask of 0, which the system gives for a process spread over processor groups, leads to the
    // fallback below.
    for (; process != 0; process &= process - 1) ++cores;
  }
  return cores > 0 ? cores : std::max(1u, std::thread::hardware_concurrency());
}

void FitReadThreads(const std::string& path, unsigned& threads, unsigned& most) {
  const std::wstring full = LongPath(path);
  // A network path shows itself by its form; a mapped drive letter is found out by the drive type
  // below. In both cases the numbers stay as given.
  if (full.starts_with(L"\\\\?\\UNC\\")) return;
  std::wstring volume(full.size() + 2, L'\0');
  if (GetVolumePathNameW(full.c_str(), volume.data(), static_cast<DWORD>(volume.size())) &&
      GetDriveTypeW(volume.c_str()) == DRIVE_REMOTE) {
    return;
  }
  // Measured under Wine on 20 000 files (bench/tool-run-wine): 4 threads
  // list fastest, more only wait on each other, each costs about a
  // megabyte, and 64 of them cost 70.
  constexpr unsigned kLocalThreads = 4;
  // 16 threads that might grow to 64 become 4 and 4, while 2 stay 2. Setting `most` to the same
  // number rules out growth.
  threads = std::min(threads, kLocalThreads);
  most = threads;
}

Folder OpenOwnFolder(Folder parent, const std::string& name) {
  // Refuses every reparse point, not just the tags of IsLinkTag. A name that does not exist falls
  // through, and OpenFolder then sets the errno for it.
  const DWORD attributes = GetFileAttributesW(NativePath(parent, name).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    errno = ELOOP;
    return kNoFolder;
  }
  return OpenFolder(parent, name);
}

// Long paths need no walk; a name below the part given is looked at for a
// reparse point, as a walk would.
Folder OpenFolderAlong(const std::string& path, std::size_t followed) {
  // For C:\rec\a\b with `followed` 6, the separator at 6 ends the user's own part and is passed
  // over, C:\rec\a is tested, and the last name is left to OpenOwnFolder. A missing folder on the
  // way is reported by that final open.
  for (std::size_t end = path.find_first_of("\\/", followed); end != std::string::npos;
       end = path.find_first_of("\\/", end + 1)) {
    const DWORD attributes = GetFileAttributesW(LongPath(path.substr(0, end)).c_str());
    if (end > followed && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      errno = ELOOP;
      return kNoFolder;
    }
  }
  return path.size() > followed ? OpenOwnFolder(kWorkingFolder, path) : OpenFolder(kWorkingFolder, path);
}

int MoveWithoutReplacing(Folder from, const std::string& fromName, Folder to, const std::string& toName) {
  // Without the flag to replace, an existing target makes the move fail, and without the flag to
  // copy, so does a file's move to another volume; AsErrno turns these into EEXIST and EXDEV.
  // Write-through holds the return until the move is on the disk.
  if (MoveFileExW(NativePath(from, fromName).c_str(), NativePath(to, toName).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  return AsErrno(static_cast<int>(GetLastError()));
}

int RemoveFileName(Folder folder, const std::string& name) {
  return DeleteFileW(NativePath(folder, name).c_str()) ? 0 : AsErrno(static_cast<int>(GetLastError()));
}

int MakeFolderAt(Folder parent, const std::string& name) {
  return CreateDirectoryW(NativePath(parent, name).c_str(), nullptr) ? 0 : AsErrno(static_cast<int>(GetLastError()));
}

// The second parameter has no effect here: the new folder takes its rights from the one above it.
int MakeFolder(const std::string& path, bool) { return MakeFolderAt(kWorkingFolder, path); }

int RemoveEmptyFolder(Folder parent, const std::string& name) {
  return RemoveDirectoryW(NativePath(parent, name).c_str()) ? 0 : AsErrno(static_cast<int>(GetLastError()));
}

// Windows says only by trying.
bool MayChangeNamesIn(Folder) { return true; }

AppendedFile::~AppendedFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

bool AppendedFile::Create(const std::string& path) {
  const std::size_t last = path.find_last_of("\\/:");
  const std::string name = last == std::string::npos ? path : path.substr(last + 1);
  // The long form passes a name on literally, so the system would not apply its usual rules for
  // device names and dropped endings. Such names are refused beforehand, with ENODEV or EINVAL.
  if (IsDeviceName(name) || EndsAsWindowsDrops(name)) {
    errno = IsDeviceName(name) ? ENODEV : EINVAL;
    return false;
  }
  // Written at its end, and cut back there where a write falls short.
  const HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = AsErrno(static_cast<int>(GetLastError()));
    return false;
  }
  // Stored only when valid, so the destructor's test for null is enough. Others may read the file
  // while it is open, but not write to it.
  handle_ = file;
  return true;
}

bool AppendedFile::Append(const std::string& text) {
  // Back to its last whole line, so that what follows is read.
  const auto takeBack = [this] {
    // Taken first, because the calls that cut the file back set an error of their own.
    const int error = AsErrno(static_cast<int>(GetLastError()));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size_);
    // SetEndOfFile cuts at the file pointer, which also leaves the pointer where the next text
    // belongs. Once any of these steps fails, `whole_` stays false.
    whole_ = whole_ && SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle_) &&
             FlushFileBuffers(handle_);
    errno = error;
    return false;
  };
  for (std::size_t done = 0; done < text.size();) {
    DWORD wrote = 0;
    // WriteFile takes a 32-bit count, so the text goes out in parts of at most 1 MiB: 2.5 MiB take
    // three writes. `size_` moves only after all parts are written and flushed.
    const auto part = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    if (!WriteFile(handle_, text.data() + done, part, &wrote, nullptr) || wrote == 0) return takeBack();
    done += wrote;
  }
  if (!FlushFileBuffers(handle_)) return takeBack();
  size_ += text.size();
  return true;
}

std::string AbsoluteOf(const std::string& path) { return FromNative(LongPath(path)); }

std::string WorkingFolderPath() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring path(length, L'\0');
  const DWORD got = GetCurrentDirectoryW(length, path.data());
  if (got == 0 || got >= length) return {};
  path.resize(got);
  return FromNative(path);
}

// The C runtime words a closed pipe as an invalid argument: the system's
// own error says what happened, where it has one.
bool Failed() {
  const DWORD error = GetLastError();
  // The callers clear the last error beforehand, so a code found here comes from their own call;
  // with none, the runtime's errno stands. The result is always false, which lets them write it
  // after ||.
  if (error != ERROR_SUCCESS) errno = AsErrno(static_cast<int>(error));
  return false;
}

bool FlushText(std::FILE* target) {
  SetLastError(ERROR_SUCCESS);
  return std::fflush(target) == 0 || Failed();
}

bool PutText(std::FILE* target, const char* bytes, std::size_t length) {
  HANDLE console;
  if (!IsConsole(target, console)) {
    SetLastError(ERROR_SUCCESS);
    return std::fwrite(bytes, 1, length, target) == length || Failed();
  }
  // WriteConsoleW goes past the stream's buffer, so text still waiting there has to go out first
  // to keep the order. Each call is converted on its own, and `bytes` must therefore not end in
  // the middle of a UTF-8 character.
  std::fflush(target);
  const std::wstring text = Wide(std::string(bytes, length));
  for (std::size_t done = 0; done < text.size();) {
    DWORD wrote = 0;
    const auto part = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
    if (!WriteConsoleW(console, text.data() + done, part, &wrote, nullptr) || wrote == 0) {
      errno = EIO;
      return false;
    }
    done += wrote;
  }
  return true;
}

void Say(const std::string& text) { PutText(stderr, text); }

bool IsTerminal(std::FILE* target) {
  HANDLE console;
  return IsConsole(target, console);
}

int AsErrno(int systemError) {
  // Several system codes fall together on one errno, so the way back is not unique, and a code
  // without a case becomes EIO. GetLastError has to be read right after the failed call, before
  // another one replaces it.
  switch (static_cast<DWORD>(systemError)) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    default:
      return EIO;
  }
}

int LastReadError() { return AsErrno(static_cast<int>(GetLastError())); }

void CatchStops(std::atomic<int>& stop) {
  // Set before the handler is registered, since an event may arrive at once and Stop writes
  // through the pointer without a test. `stop` has to outlive the registration, which is not
  // undone here.
  stopped = &stop;
  SetConsoleCtrlHandler(Stop, TRUE);
}

}  // namespace mw::tool
