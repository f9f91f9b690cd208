// marrowick: the metadata of PVR recordings, applications and firmware
// patches, as the Windows property handler gives it, for Linux and NAS boxes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/listing.h"
#include "tool/options.h"
#include "tool/output.h"
#include "tool/page.h"
#include "tool/sidecars.h"
#include "tool/whole_file.h"

namespace {

using namespace mw;
using namespace mw::tool;

// The absolute path of `path` as the kernel resolves it, or empty.
std::string Absolute(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string absolute(resolved);
  std::free(resolved);
  return absolute;
}

// Each PATH in turn: a folder listed, a file shown. On a page, the links
// lead from `pageFolder`.
void ShowPaths(const Options& options, Output& out, const std::string& pageFolder = {}) {
  for (const auto& path : options.paths) {
    if (!out.ok()) break;
    struct stat status;
    const bool folder = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (options.html) {
      const std::string root = folder ? path : Split(path).first;
      out.LinkFrom(pageFolder, root, Absolute(root));
    }
    if (folder) {
      List(path, options, out);
      continue;
    }
    FileValues file;
    const std::string error = ReadFileValues(path, file);
    if (!error.empty()) {
      out.Error(path, error);
    } else {
      out.Shown(path, file);
    }
  }
}

// The archive page, to standard output or, with -o, to a file written whole
// in place of one that this command wrote before (never of another's).
int WritePage(const Options& options) {
  std::FILE* target = stdout;
  std::optional<WholeFile> page;
  int folder = -1;
  bool replace = false;
  std::string pageFolder = Absolute(".");
  if (!options.output.empty()) {
    const auto [where, name] = Split(options.output);
    folder = open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto refuse = [&](const std::string& why) {
      std::fprintf(stderr, "marrowick: %s: %s\n", Printable(options.output).c_str(), why.c_str());
      if (folder >= 0) close(folder);
      return 1;
    };
    if (folder < 0) return refuse(std::strerror(errno));
    struct stat status;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(status.st_mode)) return refuse("not a regular file: left as it is");
      const int existing = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      std::string start(4096, '\0');
      const ssize_t got = existing < 0 ? -1 : read(existing, start.data(), start.size());
      if (existing >= 0) close(existing);
      start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      if (!IsOurPage(start)) return refuse("not written by marrowick: left as it is");
      replace = true;
    } else if (errno != ENOENT) {
      return refuse(std::strerror(errno));
    }
    page.emplace(folder, name);
    const int fd = page->Open();
    const int copy = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
    target = copy < 0 ? nullptr : fdopen(copy, "w");
    if (target == nullptr) return refuse(std::string("cannot be written: ") + std::strerror(errno));
    pageFolder = Absolute(where);
  }
  Output out(options, target);
  ShowPaths(options, out, pageFolder);
  out.Finish();
  if (page && out.ok() && !page->Commit(replace)) {
    std::fprintf(stderr, "marrowick: %s: cannot be written: %s\n", Printable(options.output).c_str(),
                 std::strerror(errno));
    close(folder);
    return 1;
  }
  if (folder >= 0) close(folder);
  return out.failed() ? 1 : 0;
}

int Run(int argc, char** argv) {
  Options options;
  if (const int status = ReadOptions(argc, argv, options); status >= 0) return status;
  if (options.html) return WritePage(options);

  Output out(options);
  if (options.writeNfo) {
    struct sigaction action{};
    action.sa_handler = Interrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    Sidecars sidecars(options, out);
    for (const auto& path : options.paths) {
      if (!out.ok() || interrupted) break;
      struct stat status;
      if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        WriteSidecars(path, options, out, sidecars);
      } else {
        sidecars.One(path);
      }
    }
    sidecars.Summary();
    if (interrupted) {
      out.Error("--write-nfo", "interrupted: every sidecar written is whole, and none was begun after it");
      out.Finish();
      return 130;
    }
    out.Finish();
    return out.failed() ? 1 : 0;
  }
  ShowPaths(options, out);
  out.Finish();
  return out.failed() ? 1 : 0;
}

}  // namespace

// Running out of memory, or of threads, is said and fails the command; it
// never aborts it.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("marrowick: out of memory\n", stderr);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "marrowick: %s\n", Printable(failure.what()).c_str());
  }
  return 1;
}
