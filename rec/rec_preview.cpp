#include "rec/rec_preview.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "property/read_result.h"

namespace mw {

namespace {

constexpr std::uint64_t kSatelliteBlock = 0x2850;
constexpr std::uint64_t kCableBlock = 0x284C;
constexpr std::uint64_t kPictureStride = 8 + kPreviewBytes;  // 122 312
// The block's count and unknown bytes, and the first picture, are the
// stride and these 4 bytes more.
constexpr std::uint64_t kBlockExtra = 4;

// `length` bytes at `offset`, as the picture's reader words it.
PreviewRead Read(ByteSource& source, std::uint64_t offset, void* buffer, std::uint32_t length) {
  switch (ReadExactly(source, offset, buffer, length)) {
    case ReadResult::Read:
      return PreviewRead::Found;
    case ReadResult::TooShort:
      return PreviewRead::None;
    default:
      return PreviewRead::CannotRead;
  }
}

}  // namespace

PreviewLayout PreviewLayoutOf(std::int64_t size) {
  if (size <= 0) return {};
  const auto bytes = static_cast<std::uint64_t>(size);
  const std::uint64_t rest = bytes % kPictureStride % 1024;
  PreviewLayout layout;
  if (rest == 84 || rest == 248) {
    layout.block = kSatelliteBlock;
  } else if (rest == 80 || rest == 244) {
    layout.block = kCableBlock;
  } else {
    return {};
  }
  const std::uint64_t pictures = bytes / kPictureStride;
  // Every picture the size counts must lie inside the file.
  if (pictures == 0 || pictures > 0xFFFF || layout.block + kBlockExtra + pictures * kPictureStride > bytes) return {};
  layout.pictures = static_cast<std::uint32_t>(pictures);
  return layout;
}

std::uint32_t CountPreviews(ByteSource& source) {
  std::int64_t size = 0;
  if (!source.Size(size)) return 0;
  const PreviewLayout layout = PreviewLayoutOf(size);
  if (layout.pictures == 0) return 0;
  std::uint8_t count[2];
  if (ReadExactly(source, layout.block, count, sizeof count) != ReadResult::Read) return 0;
  return ReadLe16(count) == layout.pictures ? layout.pictures : 0;
}

PreviewRead ReadPreview(ByteSource& source, PreviewPicture& picture) {
  std::int64_t size = 0;
  if (!source.Size(size)) return PreviewRead::CannotRead;
  const PreviewLayout layout = PreviewLayoutOf(size);
  if (layout.pictures == 0) return PreviewRead::None;
  // The later receiver's header: "TFrc" and the version 0x8000.
  std::uint8_t magic[6];
  PreviewRead read = Read(source, 0, magic, sizeof magic);
  if (read != PreviewRead::Found) return read;
  if (std::memcmp(magic, "TFrc", 4) != 0 || ReadLe16(magic + 4) != 0x8000) return PreviewRead::None;
  read = Read(source, layout.block, picture.bytes, sizeof picture.bytes);
  if (read != PreviewRead::Found) return read;
  return ReadLe16(picture.bytes) == layout.pictures ? PreviewRead::Found : PreviewRead::None;
}

void FitPreview(int most, int& width, int& height) {
  most = std::max(most, 1);
  if (most >= kPreviewWidth) {
    width = kPreviewWidth, height = kPreviewHeight;
    return;
  }
  width = most;
  height = std::max(1, (kPreviewHeight * most + kPreviewWidth / 2) / kPreviewWidth);
}

// Each output pixel covers a rectangle of the source, in units of an output
// pixel's share: a source pixel counts with the part of it inside.
void ScalePreview(const std::uint8_t* picture, int width, int height, std::uint8_t* out) {
  // Fixed point: a source pixel is `width` units wide and `height` high, an
  // output pixel kPreviewWidth by kPreviewHeight, so every edge falls on a
  // whole unit.
  const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
  const std::uint64_t sourceWidth = kPreviewWidth, sourceHeight = kPreviewHeight;
  const std::uint64_t area = sourceWidth * sourceHeight;
  for (std::uint64_t oy = 0; oy < h; ++oy) {
    const std::uint64_t top = oy * sourceHeight, bottom = top + sourceHeight;
    for (std::uint64_t ox = 0; ox < w; ++ox) {
      const std::uint64_t left = ox * sourceWidth, right = left + sourceWidth;
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint64_t sy = top / h; sy * h < bottom; ++sy) {
        const std::uint64_t wy = std::min(bottom, (sy + 1) * h) - std::max(top, sy * h);
        for (std::uint64_t sx = left / w; sx * w < right; ++sx) {
          const std::uint64_t wx = std::min(right, (sx + 1) * w) - std::max(left, sx * w);
          const std::uint8_t* p = picture + (sy * sourceWidth + sx) * 4;
          for (std::size_t c = 0; c < 4; ++c) sum[c] += p[c] * wx * wy;
        }
      }
      std::uint8_t* q = out + (oy * w + ox) * 4;
      for (std::size_t c = 0; c < 4; ++c) q[c] = static_cast<std::uint8_t>((sum[c] + area / 2) / area);
    }
  }
}

}  // namespace mw
