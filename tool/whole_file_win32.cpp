// Files written whole on Windows. The temporary file is held open without
// sharing its deletion, so no other run takes it for a leftover while it is
// written, and marked for deletion by its handle on every way out: a
// failure, Ctrl-C or Ctrl-Break, the console closed. Windows cannot
// exchange two names, so what stands at the name is moved aside, looked
// at, and moved back unless it is the file that was checked.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "tool/file_values.h"  // NotAFile
#include "tool/temporary_slots.h"
#include "tool/whole_file.h"
#include "tool/windows_names.h"

namespace mw::tool {

namespace {

std::string Why(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }
std::string WhyLast(const char* what) { return Why(what, AsErrno(static_cast<int>(GetLastError()))); }

// The first `count` bytes of the open file (fewer where it is shorter).
bool ReadStart(HANDLE file, std::size_t count, std::string& start) {
  start.resize(count);
  std::size_t got = 0;
  while (got < count) {
    DWORD n = 0;
    const auto part = static_cast<DWORD>(std::min<std::size_t>(count - got, 1u << 20));
    if (!ReadFile(file, start.data() + got, part, &n, nullptr)) return false;
    if (n == 0) break;
    got += n;
  }
  start.resize(got);
  return true;
}

HANDLE OpenToLook(const std::wstring& path, DWORD access, DWORD share) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool Identity(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
  return GetFileInformationByHandle(file, &information) && GetFileType(file) == FILE_TYPE_DISK &&
         (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

std::uint64_t IndexOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
}

bool MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// The attributes a new file has (no times changed): the temporary file is
// hidden only while it is one, and a read-only leftover of ours can go.
bool GiveNewFilesAttributes(HANDLE file) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

// A read-only mark is the user's word that the file stays as it is.
constexpr const char* kMarkedReadOnly = "marked read-only";

// Whether the file at `path` is still the one `checked` found, and ours.
bool IsTheOneChecked(const std::wstring& path, const Standing& checked, const Mark& mark) {
  const HANDLE file = OpenToLook(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  std::string start;
  const bool same = Identity(file, information) && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0 &&
                    information.dwVolumeSerialNumber == checked.device &&
                    IndexOf(information) == checked.inode && ReadStart(file, mark.length, start) && mark.ours(start);
  CloseHandle(file);
  return same;
}

// Moves `from` to `to` unless something stands at `to`.
bool MoveNew(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
}

// A temporary file by the handle that holds it.
TemporarySlots<HANDLE> slots;

int Register(HANDLE file) { return slots.Register(file); }
void Unregister(int& slot) { slots.Unregister(slot); }

std::atomic<bool> handledStops{false};

BOOL WINAPI RemoveOnStop(DWORD) {
  RemoveTemporaryFiles();
  // The stop then ends the process as it would have.
  return FALSE;
}

}  // namespace

Standing Look(Folder folder, const std::string& name, const Mark& mark) {
  Standing standing;
  auto other = [&standing](std::string reason) {
    standing.kind = Standing::Other;
    standing.reason = std::move(reason);
    return standing;
  };
  const std::wstring path = NativePath(folder, name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = AsErrno(static_cast<int>(GetLastError()));
    return error == ENOENT ? standing : other(Why("cannot be looked at", error));
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return other("a symbolic link, not followed");
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return other(NotAFile(EntryType::Directory));
  const HANDLE file = OpenToLook(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (file == INVALID_HANDLE_VALUE) return other(WhyLast("cannot be read"));
  BY_HANDLE_FILE_INFORMATION information;
  if (!Identity(file, information)) {
    CloseHandle(file);
    return other(NotAFile(EntryType::Other));
  }
  const std::uint64_t size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (mark.largest > 0 && size > mark.largest) {
    CloseHandle(file);
    return other("not written by marrowick");
  }
  const std::size_t wanted = mark.largest > 0 ? mark.largest + 1 : mark.length;
  const bool read = ReadStart(file, wanted, standing.content);
  const std::string why = read ? std::string() : WhyLast("cannot be read");
  CloseHandle(file);
  if (!read) return other(why);
  if (!mark.ours(std::string_view(standing.content).substr(0, mark.length)) ||
      (mark.largest > 0 && standing.content.size() > mark.largest)) {
    standing.content.clear();
    return other("not written by marrowick");
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    standing.content.clear();
    return other(kMarkedReadOnly);
  }
  standing.kind = Standing::Ours;
  standing.device = information.dwVolumeSerialNumber;
  standing.inode = IndexOf(information);
  if (mark.largest == 0) standing.content.clear();
  return standing;
}

WholeFile::WholeFile(Folder folder, std::string name, Mark mark, bool userOnly)
    : folder_(CopyFolder(folder)), name_(std::move(name)), mark_(mark), userOnly_(userOnly) {}

WholeFile::~WholeFile() {
  if (fd_ != nullptr) {
    if (!temporary_.empty()) MarkForDeletion(fd_);
    Unregister(slot_);
    CloseHandle(fd_);
  }
  CloseFolder(folder_);
}

bool WholeFile::Fail(const char* what, int error) {
  why_ = Why(what, error);
  return false;
}

// What a killed run left at `hidden` (a temporary file, or the file it had
// moved out of the way) goes, if it is ours and no run holds it.
static bool RemoveLeftover(Folder folder, const std::string& hidden, const Mark& mark, std::string& why) {
  const HANDLE file =
      OpenToLook(NativePath(folder, hidden), GENERIC_READ | FILE_WRITE_ATTRIBUTES | DELETE, FILE_SHARE_READ);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;
    why = error == ERROR_SHARING_VIOLATION ? "being written by another marrowick"
                                           : WhyLast(("cannot remove the leftover " + hidden).c_str());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  std::string start;
  // A file of ours is written a buffer at a time: it is empty, or it
  // begins as ours does.
  const bool ours = Identity(file, information) && ReadStart(file, mark.length, start) &&
                    (start.empty() || mark.ours(start));
  const bool removed = ours && (MarkForDeletion(file) || (GiveNewFilesAttributes(file) && MarkForDeletion(file)));
  CloseHandle(file);
  if (!removed) why = "a file not written by marrowick stands at " + hidden + ": left as it is";
  return removed;
}

bool WholeFile::Open() {
  if (folder_ == kNoFolder) return Fail("cannot be written", ENOENT);
  // The \\?\ form would make such a name a file that Windows' own tools
  // cannot open or remove.
  if (IsDeviceName(name_)) {
    why_ = std::string(NotAFile(EntryType::Device)) + ": left as it is";
    return false;
  }
  if (EndsAsWindowsDrops(name_)) {
    why_ = "a name that Windows would change (it ends in a dot or a space): not written";
    return false;
  }
  const std::string temporary = TemporaryName(name_);
  if (!RemoveLeftover(folder_, AsideName(name_), mark_, why_)) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Read and deleted through this handle alone while it is written.
    const HANDLE file = CreateFileW(NativePath(folder_, temporary).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      fd_ = file;
      temporary_ = temporary;
      slot_ = Register(fd_);
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return Fail("cannot be written", AsErrno(static_cast<int>(error)));
    }
    if (!RemoveLeftover(folder_, temporary, mark_, why_)) return false;
  }
  why_ = "being written by another marrowick";
  return false;
}

bool WholeFile::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(fd_, bytes.data() + done, part, &wrote, nullptr) || wrote == 0) {
      why_ = WhyLast("cannot be written");
      return false;
    }
    done += wrote;
  }
  return true;
}

std::FILE* WholeFile::Stream() {
  HANDLE copy;
  if (!DuplicateHandle(GetCurrentProcess(), fd_, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    errno = AsErrno(static_cast<int>(GetLastError()));
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(copy);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) _close(fd);
  return stream;
}

WholeFile::Placed WholeFile::Commit(const Standing& checked) {
  if (checked.kind == Standing::Other) {
    why_ = checked.reason;
    return Placed::Left;
  }
  if (fd_ == nullptr) return Placed::Failed;
  if (!FlushFileBuffers(fd_) || !GiveNewFilesAttributes(fd_)) {
    why_ = WhyLast("cannot be written");
    return Placed::Failed;
  }
  // Moved by its name, which the handle held alone until now.
  Unregister(slot_);
  CloseHandle(fd_);
  fd_ = nullptr;
  const Placed placed = checked.kind == Standing::Ours ? PlaceAside(checked) : PlaceNew();
  if (placed != Placed::New && placed != Placed::Replaced && !temporary_.empty()) {
    DeleteFileW(NativePath(folder_, temporary_).c_str());
  }
  temporary_.clear();
  return placed;
}

WholeFile::Placed WholeFile::PlaceNew() {
  if (MoveNew(NativePath(folder_, temporary_), NativePath(folder_, name_))) return Placed::New;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    why_ = "appeared while it was written: left as it is";
    return Placed::Left;
  }
  if (error == ERROR_FILE_NOT_FOUND) {
    why_ = "written by another marrowick meanwhile: left as it is";
    return Placed::Failed;
  }
  why_ = Why("cannot be written", AsErrno(static_cast<int>(error)));
  return Placed::Failed;
}

// Windows exchanges no names: this is the only way in place of a file.
WholeFile::Placed WholeFile::PlaceInstead(const Standing& checked) { return PlaceAside(checked); }

WholeFile::Placed WholeFile::PlaceAside(const Standing& checked) {
  const std::string aside = AsideName(name_);
  const std::wstring target = NativePath(folder_, name_), asidePath = NativePath(folder_, aside);
  if (!MoveFileExW(target.c_str(), asidePath.c_str(), 0)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return PlaceNew();
    // Open in a program that shares no renaming of it (an editor, a
    // viewer): Windows will not move it, and it stays as that program has it.
    if (error == ERROR_SHARING_VIOLATION) {
      why_ = "in use by another program: left as it is";
      return Placed::Left;
    }
    why_ = Why("cannot be written", AsErrno(static_cast<int>(error)));
    return Placed::Failed;
  }
  if (IsTheOneChecked(asidePath, checked, mark_)) {
    const Placed placed = PlaceNew();
    if (placed == Placed::Failed) {
      MoveNew(asidePath, target);
    } else {
      DeleteFileW(asidePath.c_str());
    }
    return placed == Placed::New ? Placed::Replaced : placed;
  }
  if (!MoveNew(asidePath, target)) {
    why_ = "changed while it was written; what stood there is now " + aside;
    return Placed::Left;
  }
  why_ = "changed while it was written: left as it is";
  return Placed::Left;
}

void RemoveTemporaryFiles() {
  slots.ForEach([](HANDLE file) { MarkForDeletion(file); });
}

// The console's stops (Ctrl-C, Ctrl-Break, its window closed) are the only
// ones a Windows process gets; those the caller handles itself are left to
// its own handler, which runs first.
void RemoveTemporaryFilesOnSignals(std::initializer_list<int>) {
  if (!handledStops.exchange(true)) SetConsoleCtrlHandler(RemoveOnStop, TRUE);
}

}  // namespace mw::tool
