#include "rec/rec_preview.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

namespace {

// What the output pixels along an axis of `source` pixels made `out` cover,
// in units where a source pixel is `out` wide and an output pixel `source`
// wide, so that every edge falls on a whole unit: for each, the first
// source pixel, how many, and where their weights start in `weights`.
struct Covers {
  struct Cover {
    std::uint32_t first, count, weightsAt;
  };
  std::vector<Cover> pixels;
  std::vector<std::uint32_t> weights;
};

Covers CoversOf(std::uint32_t source, std::uint32_t out) {
  Covers covers;
  covers.pixels.resize(out);
  for (std::uint32_t o = 0; o < out; ++o) {
    const std::uint32_t from = o * source, to = from + source;
    Covers::Cover& cover = covers.pixels[o];
    cover = {from / out, 0, static_cast<std::uint32_t>(covers.weights.size())};
    for (std::uint32_t s = cover.first; s * out < to; ++s, ++cover.count) {
      covers.weights.push_back(std::min(to, (s + 1) * out) - std::max(from, s * out));
    }
  }
  return covers;
}

}  // namespace

// Each output pixel is the average of the source pixels it covers, each
// weighted by the part of it inside: across each row first, then down the
// columns. The sums fit 32 bits: 255 times the whole area, 196 x 156.
void ScalePreview(const std::uint8_t* picture, int width, int height, std::uint8_t* out) {
  if (width == kPreviewWidth && height == kPreviewHeight) {
    std::memcpy(out, picture, kPreviewBytes);
    return;
  }
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  const Covers columns = CoversOf(kPreviewWidth, w), rows = CoversOf(kPreviewHeight, h);
  const std::size_t stride = std::size_t{w} * 4;
  std::vector<std::uint32_t> across(kPreviewHeight * stride);
  for (std::size_t y = 0; y < kPreviewHeight; ++y) {
    const std::uint8_t* line = picture + y * kPreviewWidth * 4;
    std::uint32_t* sums = across.data() + y * stride;
    for (std::uint32_t ox = 0; ox < w; ++ox) {
      const Covers::Cover& column = columns.pixels[ox];
      const std::uint8_t* p = line + std::size_t{column.first} * 4;
      const std::uint32_t* weight = columns.weights.data() + column.weightsAt;
      std::uint32_t b = 0, g = 0, r = 0, a = 0;
      for (std::uint32_t x = 0; x < column.count; ++x, p += 4) {
        b += p[0] * weight[x], g += p[1] * weight[x], r += p[2] * weight[x], a += p[3] * weight[x];
      }
      sums[ox * 4] = b, sums[ox * 4 + 1] = g, sums[ox * 4 + 2] = r, sums[ox * 4 + 3] = a;
    }
  }
  constexpr std::uint32_t kArea = std::uint32_t{kPreviewWidth} * kPreviewHeight;
  std::vector<std::uint32_t> sum(stride);
  for (std::uint32_t oy = 0; oy < h; ++oy) {
    const Covers::Cover& row = rows.pixels[oy];
    std::fill(sum.begin(), sum.end(), 0u);
    for (std::uint32_t y = 0; y < row.count; ++y) {
      const std::uint32_t* sums = across.data() + (row.first + y) * stride;
      const std::uint32_t weight = rows.weights[row.weightsAt + y];
      for (std::size_t i = 0; i < stride; ++i) sum[i] += sums[i] * weight;
    }
    std::uint8_t* q = out + oy * stride;
    for (std::size_t i = 0; i < stride; ++i) q[i] = static_cast<std::uint8_t>((sum[i] + kArea / 2) / kArea);
  }
}

}  // namespace mw
