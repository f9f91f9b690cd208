// Any bytes as a later receiver's NAME.rec.inf holding preview pictures:
// the first four choose the file's size (up to 4 GiB, sparse), the rest are
// its bytes, repeated to its end. The reader may read the magic and one
// picture, never more; a picture found is made smaller at a size the bytes
// choose too.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "rec/rec_preview.h"

using namespace mw;

namespace {

class Sparse final : public ByteSource {
 public:
  Sparse(const std::uint8_t* bytes, std::size_t length, std::int64_t size) : bytes_(bytes), length_(length), size_(size) {}
  SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) override {
    asked += length;
    if (asked > 6 + PreviewPicture::kHead + kPreviewBytes) std::abort();
    const auto end = static_cast<std::uint64_t>(size_);
    const std::uint64_t n = offset >= end ? 0 : std::min<std::uint64_t>(length, end - offset);
    for (std::uint64_t i = 0; i < n; ++i) {
      static_cast<std::uint8_t*>(buffer)[i] = length_ == 0 ? 0 : bytes_[(offset + i) % length_];
    }
    got = static_cast<std::uint32_t>(n);
    return got == length ? SourceRead::Whole : SourceRead::Short;
  }
  bool Size(std::int64_t& size) override {
    size = size_;
    return true;
  }
  std::uint64_t asked = 0;

 private:
  const std::uint8_t* bytes_;
  std::size_t length_;
  std::int64_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::uint32_t choice;
  std::memcpy(&choice, data, 4);
  // Mostly sizes near the layouts' own, sometimes any.
  const std::int64_t fileSize = choice & 0x80000000u ? choice : 0x284C + (choice % (4 * (8 + kPreviewBytes) + 2048));
  Sparse source(data + 4, size - 4, fileSize);
  static auto* const picture = new PreviewPicture;
  CountPreviews(source);
  source.asked = 0;
  if (ReadPreview(source, *picture) != PreviewRead::Found) return 0;
  int width = 0, height = 0;
  FitPreview(data[4], width, height);
  std::vector<std::uint8_t> small(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  ScalePreview(picture->bgra(), width, height, small.data());
  return 0;
}
