// The least a listing of a folder of PVR files must cost: read the folder,
// and for each entry open it, read one header's worth of bytes, close it;
// a subfolder is read so in turn, where it is found.
//
//   read_floor FOLDER

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The files of `folder` and of its subfolders, depth first.
long ReadFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  unsigned char header[1956];
  long files = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = folder + "/" + entry->d_name;
    if (entry->d_type == DT_DIR) {
      files += ReadFolder(path);
      continue;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (read(fd, header, sizeof header) > 0) ++files;
    close(fd);
  }
  closedir(dir);
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_floor FOLDER\n");
    return 2;
  }
  std::printf("%ld\n", ReadFolder(argv[1]));
  return 0;
}
