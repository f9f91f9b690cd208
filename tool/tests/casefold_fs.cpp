// A file system that passes a folder through and tells no case apart, as
// NTFS, SMB shares, FAT and ext4 with casefold do: a name finds the entry
// that differs from it in case alone, a new name is refused where such an
// entry stands, and each entry keeps the case it was made with. For the
// renaming's tests, where the kernel has no casefold. (ASCII letters are
// folded, which is all the tests name.)
//
//   casefold_fs FOLDER MOUNTPOINT [FUSE OPTIONS, such as -f]

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int folder = -1;

// The name in the folder `parent` (relative to the root) that `name`
// finds: itself, else the one entry that differs from it in case alone;
// empty where none stands.
std::string Found(const std::string& parent, const std::string& name) {
  struct stat status;
  const std::string exact = parent + name;
  if (fstatat(folder, exact.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const int fd = openat(folder, parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// `path` as the folder below knows it: each name as found, the last one as
// given where none is found (a name about to be made). `exists` says
// whether the last was found.
std::string Real(const char* path, bool* exists = nullptr) {
  std::string real;
  std::string rest = path + 1;
  bool found = true;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    const std::string entry = Found(real, name);
    found = !entry.empty();
    real += (found ? entry : name) + (rest.empty() ? "" : "/");
  }
  if (exists != nullptr) *exists = found;
  return real.empty() ? "." : real;
}

void* Init(fuse_conn_info*, fuse_config* config) {
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->use_ino = 1;
  return nullptr;
}

int Result(int done) { return done < 0 ? -errno : 0; }

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
  return Result(fstatat(folder, Real(path).c_str(), status, AT_SYMLINK_NOFOLLOW));
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  const int fd = openat(folder, Real(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) return -errno;
  while (const dirent* entry = readdir(dir)) {
    struct stat status {};
    status.st_ino = entry->d_ino;
    status.st_mode = DTTOIF(entry->d_type);
    if (fill(buffer, entry->d_name, &status, 0, fuse_fill_dir_flags{}) != 0) break;
  }
  closedir(dir);
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  const int fd = openat(folder, Real(path).c_str(), (file->flags & ~O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* file) {
  bool exists = false;
  const std::string real = Real(path, &exists);
  if (exists && (file->flags & O_EXCL) != 0) return -EEXIST;
  const int fd = openat(folder, real.c_str(), file->flags | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  const ssize_t read = pread(static_cast<int>(file->fh), buffer, size, offset);
  return read < 0 ? -errno : static_cast<int>(read);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  const ssize_t wrote = pwrite(static_cast<int>(file->fh), buffer, size, offset);
  return wrote < 0 ? -errno : static_cast<int>(wrote);
}

int Release(const char*, fuse_file_info* file) {
  close(static_cast<int>(file->fh));
  return 0;
}

int Sync(const char*, int, fuse_file_info* file) { return Result(fsync(static_cast<int>(file->fh))); }

int Truncate(const char* path, off_t size, fuse_file_info* file) {
  if (file != nullptr) return Result(ftruncate(static_cast<int>(file->fh), size));
  const int fd = openat(folder, Real(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  const int done = ftruncate(fd, size);
  close(fd);
  return Result(done);
}

int MakeFolder(const char* path, mode_t mode) {
  bool exists = false;
  const std::string real = Real(path, &exists);
  if (exists) return -EEXIST;
  return Result(mkdirat(folder, real.c_str(), mode));
}

int Unlink(const char* path) { return Result(unlinkat(folder, Real(path).c_str(), 0)); }
int RemoveFolder(const char* path) { return Result(unlinkat(folder, Real(path).c_str(), AT_REMOVEDIR)); }

// A new name where one that differs in case alone stands is that one: a
// move to it replaces it, or is refused with RENAME_NOREPLACE, unless it is
// the file's own name in another case, which the move changes.
int Rename(const char* from, const char* to, unsigned int flags) {
  const std::string source = Real(from);
  bool exists = false;
  std::string target = Real(to, &exists);
  if (exists && strcasecmp(source.c_str(), target.c_str()) == 0) {
    target = std::string(to + 1);
    if (renameat(folder, source.c_str(), folder, target.c_str()) != 0) return -errno;
    return 0;
  }
  if (exists && (flags & RENAME_NOREPLACE) != 0) return -EEXIST;
  return Result(renameat2(folder, source.c_str(), folder, target.c_str(), flags));
}

int Link(const char* from, const char* to) {
  bool exists = false;
  const std::string target = Real(to, &exists);
  if (exists) return -EEXIST;
  return Result(linkat(folder, Real(from).c_str(), folder, target.c_str(), 0));
}

int Change(const char* path, mode_t mode, fuse_file_info*) { return Result(fchmodat(folder, Real(path).c_str(), mode, 0)); }

int Times(const char* path, const timespec times[2], fuse_file_info*) {
  return Result(utimensat(folder, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Access(const char* path, int mask) { return Result(faccessat(folder, Real(path).c_str(), mask, 0)); }

int StatFs(const char*, struct statvfs* status) { return Result(fstatvfs(folder, status)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: casefold_fs FOLDER MOUNTPOINT [FUSE OPTIONS]\n");
    return 2;
  }
  folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    std::perror(argv[1]);
    return 1;
  }
  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.create = Create;
  operations.read = Read;
  operations.write = Write;
  operations.release = Release;
  operations.fsync = Sync;
  operations.truncate = Truncate;
  operations.mkdir = MakeFolder;
  operations.unlink = Unlink;
  operations.rmdir = RemoveFolder;
  operations.rename = Rename;
  operations.link = Link;
  operations.chmod = Change;
  operations.utimens = Times;
  operations.access = Access;
  operations.statfs = StatFs;
  argv[1] = argv[0];
  return fuse_main(argc - 1, argv + 1, &operations, nullptr);
}
