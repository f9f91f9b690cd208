// Any bytes as a later receiver's application: the ELF reader reads only
// inside the file, never more than its bound in all, and every text it
// gives ends within its buffer.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/texts_end.h"
#include "kinds/all_kinds.h"

using namespace mw;

namespace {

// The input as a file, with every read checked against it.
class CheckedSource final : public ByteSource {
 public:
  explicit CheckedSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), inner_(bytes_) {}
  SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) override {
    asked_ += length;
    const bool first = reads_++ == 0;
    // Only the first read, of the start, may go past the end.
    if (!first && (offset > bytes_.size() || length > bytes_.size() - offset)) std::abort();
    return inner_.ReadAt(offset, buffer, length, got);
  }
  bool Size(std::int64_t& size) override { return inner_.Size(size); }
  std::uint64_t asked() const { return asked_; }

 private:
  std::vector<std::uint8_t> bytes_;
  MemorySource inner_;
  std::uint64_t asked_ = 0;
  int reads_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Most inputs should get past the magic: an input that lacks it is given it.
  std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.size() >= 4 && !HasElfMagic(bytes.data(), bytes.size())) {
    bytes[0] = 0x7F, bytes[1] = 'E', bytes[2] = 'L', bytes[3] = 'F';
  }
  CheckedSource source(std::move(bytes));
  auto header = std::make_unique<TapHeader>();
  std::int64_t unused = -1;
  const ReadResult read = TapKind::Read(source, *header, unused);
  if (source.asked() > 64 * 1024) std::abort();
  if (read != ReadResult::Read) return 0;
  for (const auto& row : TapKind::kStoreRows) {
    auto value = std::make_unique<StoreValue>();
    if (!row.make(*header, -1, *value)) continue;
    if (!EndsInBuffer(*value)) std::abort();
  }
  return 0;
}
