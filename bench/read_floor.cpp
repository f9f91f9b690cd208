// The least a listing of a folder of PVR files must cost: read the folder,
// and for each entry open it, read one header's worth of bytes, close it.
//
//   read_floor FOLDER

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_floor FOLDER\n");
    return 2;
  }
  DIR* dir = opendir(argv[1]);
  if (dir == nullptr) return 1;
  const std::string folder = argv[1];
  unsigned char header[1956];
  long files = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = open((folder + "/" + entry->d_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (read(fd, header, sizeof header) > 0) ++files;
    close(fd);
  }
  closedir(dir);
  std::printf("%ld\n", files);
  return 0;
}
