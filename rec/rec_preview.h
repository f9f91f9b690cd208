#pragma once

// The preview picture that a later receiver keeps in NAME.rec.inf, after
// its header and 8 192 reserved bytes. All numbers little-endian.
//
//   offset from the block  size     field
//   0                      2        number of pictures n
//   2                      10       unknown
//   12                     122 304  the first picture: 196 x 156 pixels, B G R A
//                                   each, rows from the top, no padding
//   then, per picture      8 + 122 304
//
// The block is at 0x2850 (satellite and terrestrial receivers) or 0x284C
// (cable receivers, whose tuning block before it is 4 bytes shorter); the
// file's size tells which: 0x2850 + 4 + n x 122 312 bytes, or 0x284C + 4 +
// n x 122 312, and the sizes a transfer tool also takes (a remainder after
// 122 312 of 84 or 248, or 80 or 244, modulo 1 024). The count must agree
// with the size; a count of 0, one that disagrees, or a block cut short is
// no picture, never a guess.

#include <cstddef>
#include <cstdint>

#include "platform/byte_source.h"
#include "platform/path.h"

namespace mw {

inline constexpr int kPreviewWidth = 196;
inline constexpr int kPreviewHeight = 156;
inline constexpr std::size_t kPreviewBytes = std::size_t{kPreviewWidth} * kPreviewHeight * 4;

// Where the pictures of a .inf of `size` bytes are by its size, and how
// many it holds: none (0) where the size fits neither layout.
struct PreviewLayout {
  std::uint64_t block = 0;
  std::uint32_t pictures = 0;
};
PreviewLayout PreviewLayoutOf(std::int64_t size);

// The first picture, as the block's start holds it: the count and the
// unknown bytes, then the pixels.
struct PreviewPicture {
  static constexpr std::size_t kHead = 12;
  std::uint8_t bytes[kHead + kPreviewBytes];
  const std::uint8_t* bgra() const { return bytes + kHead; }
};

enum class PreviewRead : std::uint8_t {
  Found,       // the first picture is read
  None,        // the file holds no picture
  CannotRead,  // the size or a read failed
};

// How many pictures the later receiver's .inf `source` holds: its layout's
// count, checked against the count word (one read of two bytes), or 0.
std::uint32_t CountPreviews(ByteSource& source);

// Reads the first picture of the .inf `source`, a later receiver's header
// (its magic checked): one read of the picture's bytes, never more.
PreviewRead ReadPreview(ByteSource& source, PreviewPicture& picture);

// The first picture of the later receiver's recording at `path`: its
// NAME.rec.inf, or the one beside NAME.rec (as the face that reads its
// values finds it). Where the file cannot be opened, the system's error
// says why.
PreviewRead ReadPreviewNamed(const PathChar* path, PreviewPicture& picture);

// The size that a picture of kPreviewWidth x kPreviewHeight takes within
// `most` x `most`, its aspect kept, never enlarged; at least 1 x 1.
void FitPreview(int most, int& width, int& height);

// `picture` (B G R A, rows from the top) made `width` x `height`, no larger,
// each pixel the average of the area it covers: `out` holds width x height
// x 4 bytes, B G R A.
void ScalePreview(const std::uint8_t* picture, int width, int height, std::uint8_t* out);

}  // namespace mw
