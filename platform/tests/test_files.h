#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace mw::test {

// A folder of one test's own under the temporary folder, removed with
// everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to a new file `name` in this folder and returns its path;
  // given a larger `size`, the file has that size, the rest a hole.
  std::filesystem::path Write(const std::filesystem::path& name, std::span<const std::uint8_t> bytes,
                              std::uint64_t size = 0) const;

 private:
  std::filesystem::path path_;
};

// Holds a file open for writing, as a program still recording it would.
class WriterHold {
 public:
  explicit WriterHold(const std::filesystem::path& file);
  ~WriterHold();
  WriterHold(const WriterHold&) = delete;
  WriterHold& operator=(const WriterHold&) = delete;
  bool ok() const;

 private:
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
};

// A real sample file of the project's test data; under Wine the Unix folder
// is reached through drive Z:.
std::filesystem::path SamplePath(const std::string& name);

}  // namespace mw::test
