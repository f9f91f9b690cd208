// Any bytes as a file on disk, read by every kind's reader through the
// platform layer: sizes, short files, refused magics, and what a refused read
// keeps of the header that was there before.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "rec/rec_properties.h"
#include "tap/tap_header.h"
#include "tfp/tfp_header.h"

using namespace mw;

namespace {

// One file for the whole run, rewritten for each input.
const std::string& FilePath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr ? folder : "/tmp") + "/marrowick-readers-fuzzer-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(FilePath().c_str()); });
    return name;
  }();
  return path;
}

void WriteFile(const std::uint8_t* data, std::size_t size) {
  const int fd = open(FilePath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
}

constexpr std::uint8_t kEarlier = 0xA5;

template <class Kind>
void ReadAsKind() {
  using Header = typename Kind::Header;
  auto header = std::make_unique<Header>();
  std::memset(header.get(), kEarlier, sizeof(Header));
  std::int64_t fileSize = -1;
  const bool read = Kind::Read(FilePath().c_str(), *header, fileSize);
  if (read) {
    for (const auto& row : Kind::Properties()) {
      PropertyValue value;
      row.make(*header, fileSize, value);
      if (row.type == ValueType::Text && std::strlen(value.text) > kMaxTextLength) std::abort();
    }
  }
}

// A file shorter than a raw header leaves the header as it was.
template <class Kind>
void ShortFileKeepsTheHeader(std::size_t size) {
  using Header = typename Kind::Header;
  if (size >= sizeof(Header::bytes)) return;
  auto header = std::make_unique<Header>();
  std::memset(header.get(), kEarlier, sizeof(Header));
  std::int64_t fileSize = -1;
  if (Kind::Read(FilePath().c_str(), *header, fileSize)) std::abort();
  for (const std::uint8_t byte : header->bytes) {
    if (byte != kEarlier) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteFile(data, size);
  ReadAsKind<RecKind>();
  ReadAsKind<TapKind>();
  ReadAsKind<TfpKind>();
  ShortFileKeepsTheHeader<TapKind>(size);
  ShortFileKeepsTheHeader<TfpKind>(size);
  // A recording is read only whole, and its size is the file's.
  RecHeader header;
  std::int64_t fileSize = -1;
  if (ReadRecHeader(FilePath().c_str(), header, fileSize) &&
      (size < kRecHeaderSize || fileSize != static_cast<std::int64_t>(size))) {
    std::abort();
  }
  return 0;
}
