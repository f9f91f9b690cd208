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

#include "fuzz/texts_end.h"
#include "kinds/all_kinds.h"
#include "property/named_file.h"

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
void ReadAsKind(std::size_t size) {
  using Header = typename Kind::Header;
  auto header = std::make_unique<Header>();
  std::memset(header.get(), kEarlier, sizeof(Header));
  std::int64_t fileSize = -1;
  const bool read = ReadNamedFile<Kind>(FilePath().c_str(), *header, fileSize) == ReadResult::Read;
  // No kind takes a file shorter than its header (an ELF application's is
  // shorter), and what a refused short file leaves of a raw header is what
  // was there before.
  std::size_t shortest = Kind::kHeaderSize;
  if constexpr (requires { Kind::kShortestFile; }) shortest = Kind::kShortestFile;
  if (read && size < shortest) std::abort();
  if constexpr (requires { header->bytes; }) {
    if (size < Kind::kHeaderSize) {
      for (const std::uint8_t byte : header->bytes) {
        if (byte != kEarlier) std::abort();
      }
    }
  } else {
    if (read && fileSize != static_cast<std::int64_t>(size)) std::abort();
  }
  if (!read) return;
  for (const auto& row : Kind::kSetRows) {
    auto value = std::make_unique<SetValue>();
    row.make(*header, fileSize, *value);
    if (row.type != SetType::Text) continue;
    if (!EndsInBuffer(*value)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteFile(data, size);
  AllKinds::ForEach([&]<class Kind>() { ReadAsKind<Kind>(size); });
  return 0;
}
