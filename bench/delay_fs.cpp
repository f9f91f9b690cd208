// A file system that passes a folder through and waits a set time before
// every operation, as a NAS on the far side of a network does, with the
// kernel's caches turned off for it so that each operation reaches it. For
// measuring and testing listings over a slow link.
//
//   delay_fs FOLDER MICROSECONDS MOUNTPOINT [FUSE OPTIONS, such as -f]

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int folder = -1;
long delay = 1000;  // microseconds

void RoundTrip() { std::this_thread::sleep_for(std::chrono::microseconds(delay)); }

const char* Relative(const char* path) { return path[1] != '\0' ? path + 1 : "."; }

void* Init(fuse_conn_info*, fuse_config* config) {
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->direct_io = 1;
  config->use_ino = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
  RoundTrip();
  return fstatat(folder, Relative(path), status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  RoundTrip();
  const int fd = openat(folder, Relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  RoundTrip();
  const int fd = openat(folder, Relative(path), (file->flags & ~O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  file->direct_io = 1;
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  RoundTrip();
  const ssize_t read = pread(static_cast<int>(file->fh), buffer, size, offset);
  return read < 0 ? -errno : static_cast<int>(read);
}

int Release(const char*, fuse_file_info* file) {
  close(static_cast<int>(file->fh));
  return 0;
}

int ReadLink(const char* path, char* buffer, size_t size) {
  RoundTrip();
  const ssize_t length = readlinkat(folder, Relative(path), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: delay_fs FOLDER MICROSECONDS MOUNTPOINT [FUSE OPTIONS]\n");
    return 2;
  }
  folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    std::perror(argv[1]);
    return 1;
  }
  delay = std::atol(argv[2]);
  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.readlink = ReadLink;
  operations.open = Open;
  operations.read = Read;
  operations.release = Release;
  operations.readdir = ReadDir;
  operations.init = Init;
  argv[2] = argv[0];
  return fuse_main(argc - 2, argv + 2, &operations, nullptr);
}
