/*
 * Gives the tests their files on disk: a folder for each TempDir, files written and perhaps
 * extended in it, a handle that keeps a file open for writing, and paths to the samples. Write
 * throws on failure, while a WriterHold that could not open says so through ok().
 */
#include "platform/tests/test_files.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mw::test {

namespace {

unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> next{0};
  // The process id keeps apart test programs running at once, the counter the folders of one
  // process: the first two in process 812 end in 812-0 and 812-1.
  const std::string leaf = "marrowick-" + std::to_string(ProcessId()) + "-" + std::to_string(next++);
  path_ = std::filesystem::temp_directory_path() / leaf;
  // Process ids are reused, so a run that was killed may have left a folder of this name with
  // files in it.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::filesystem::path& name, std::span<const std::uint8_t> bytes,
                                     std::uint64_t size) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that a failed flush is seen too, and before the file is opened
  // again below without any sharing.
  out.close();
  if (!out) throw std::runtime_error("cannot write test file " + file.string());
  if (size > bytes.size()) {
#ifdef _WIN32
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool extended = handle != INVALID_HANDLE_VALUE && SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) &&
                          SetEndOfFile(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
#else
    const bool extended = truncate(file.c_str(), static_cast<off_t>(size)) == 0;
#endif
    if (!extended) throw std::runtime_error("cannot extend test file " + file.string());
  }
  return file;
}

#ifdef _WIN32
WriterHold::WriterHold(const std::filesystem::path& file)
    : handle_(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
WriterHold::~WriterHold() {
  if (ok()) CloseHandle(handle_);
}
bool WriterHold::ok() const { return handle_ != INVALID_HANDLE_VALUE; }
#else
WriterHold::WriterHold(const std::filesystem::path& file) : fd_(open(file.c_str(), O_WRONLY | O_CLOEXEC)) {}
WriterHold::~WriterHold() {
  if (ok()) close(fd_);
}
bool WriterHold::ok() const { return fd_ >= 0; }
#endif

std::filesystem::path SamplePath(const std::string& name) {
  std::string folder = MARROWICK_SAMPLES_DIR;
#ifdef _WIN32
  folder = "Z:" + folder;
#endif
  return std::filesystem::path(folder) / name;
}

}  // namespace mw::test
