// Any bytes as a later receiver's NAME.rec.inf beside a transport stream,
// read through the platform layer as the set face and the stores read it:
// from the recording's path and from the .inf's own.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kinds/all_kinds.h"

using namespace mw;

namespace {

// One folder for the whole run: the stream written once, its .inf for each
// input. The name outlives the statics, for the clean-up at exit.
const std::string& Folder() {
  static const std::string* const folder = new std::string([] {
    const char* temp = std::getenv("TMPDIR");
    std::string name = std::string(temp != nullptr ? temp : "/tmp") + "/marrowick-inf-fuzzer-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) std::abort();
    const std::uint8_t packet[188] = {0x47, 0x1F, 0xFF, 0x10};
    const int fd = open((name + "/r.rec").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, packet, sizeof packet) != static_cast<ssize_t>(sizeof packet)) std::abort();
    close(fd);
    std::atexit([] {
      unlink((Folder() + "/r.rec").c_str());
      unlink((Folder() + "/r.rec.inf").c_str());
      rmdir(Folder().c_str());
    });
    return name;
  }());
  return *folder;
}

void WriteInf(const std::uint8_t* data, std::size_t size) {
  const int fd = open((Folder() + "/r.rec.inf").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
}

void CheckValues(const RecHeader& header, std::int64_t size) {
  for (const auto& row : RecKind::kSetRows) {
    SetValue value;
    row.make(header, size, value);
    if (row.type == SetType::Text && std::strlen(value.text) > kMaxTextLength) std::abort();
  }
  for (const auto& row : RecKind::kStoreRows) {
    auto value = std::make_unique<StoreValue>();
    if (!row.make(header, size, *value)) continue;
    if (value->form == TextForm::Utf16) {
      std::size_t length = 0;
      while (length <= kMaxTextLength && value->utf16[length] != 0) ++length;
      if (length > kMaxTextLength) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteInf(data, size);
  auto header = std::make_unique<RecHeader>();
  std::int64_t fileSize = -1;
  const bool read = RecKind::ReadNamed((Folder() + "/r.rec").c_str(), *header, fileSize, nullptr) == ReadResult::Read;
  // A .inf shorter than its fields is never taken; the size is the stream's.
  if (read && (size < kRecInfSize || fileSize != 188 || header->format != RecFormat::Inf)) std::abort();
  if (read) CheckValues(*header, fileSize);
  auto alone = std::make_unique<RecHeader>();
  std::int64_t recordingSize = 0;
  const bool readAlone =
      ReadRecInf(AT_FDCWD, (Folder() + "/r.rec.inf").c_str(), *alone, recordingSize) == ReadResult::Read;
  if (readAlone != read || (readAlone && recordingSize != 188)) std::abort();
  if (readAlone) CheckValues(*alone, recordingSize);
  return 0;
}
