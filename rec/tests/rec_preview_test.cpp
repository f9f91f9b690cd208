// A later receiver's preview picture: both layouts, every way a block can
// be wrong, the reads it makes, and the picture made smaller.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rec/rec_preview.h"

namespace mw {
namespace {

// One picture with the 8 bytes before its pixels, 122 312 bytes. The first picture's 8 are part of
// the 12 bytes that open the block, so n pictures end exactly at block + 4 + n x kStride.
constexpr std::size_t kStride = 8 + kPreviewBytes;

// A .inf of a layout: the header, zeros to the block, `count`, ten unknown
// bytes, and `pictures` pictures, each pixel telling its place.
std::vector<std::uint8_t> Inf(std::size_t block, unsigned pictures, unsigned count, std::size_t extra = 0) {
  std::vector<std::uint8_t> bytes(block + 4 + pictures * kStride + extra, 0);
  // The length is given because the magic has a NUL inside, where a string copy would stop.
  std::memcpy(bytes.data(), "TFrc\x00\x80", 6);
  bytes[block] = static_cast<std::uint8_t>(count);
  bytes[block + 1] = static_cast<std::uint8_t>(count >> 8);
  for (std::size_t i = 2; i < 12; ++i) bytes[block + i] = 0x5A;
  for (unsigned p = 0; p < pictures; ++p) {
    // Picture p's pixels end at block + 4 + (p + 1) x kStride, so the last picture fills the
    // vector up to `extra`.
    std::uint8_t* pixels = bytes.data() + block + 12 + p * kStride;
    for (std::size_t i = 0; i < kPreviewBytes; i += 4) {
      const std::size_t pixel = i / 4;
      // Columns run to 195 and rows to 155, so both fit a byte without wrapping, and a picture
      // read from a wrong offset shows in its pixel values.
      pixels[i] = static_cast<std::uint8_t>(pixel % kPreviewWidth);   // blue: the column
      pixels[i + 1] = static_cast<std::uint8_t>(pixel / kPreviewWidth);  // green: the row
      pixels[i + 2] = static_cast<std::uint8_t>(p);                    // red: the picture
      pixels[i + 3] = 0xFF;
    }
  }
  return bytes;
}

// A source that counts what is asked of it; a sparse file of any size
// reads as zeros beyond its bytes.
class Source final : public ByteSource {
 public:
  // A negative `size` means the size of the bytes given. It is taken from `bytes_`, not from the
  // parameter, which has been moved from by then; this relies on `bytes_` being declared before
  // `size_`.
  explicit Source(std::vector<std::uint8_t> bytes, std::int64_t size = -1, bool fails = false)
      : bytes_(std::move(bytes)), size_(size < 0 ? static_cast<std::int64_t>(bytes_.size()) : size), fails_(fails) {}
  SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) override {
    // Counted before anything can fail, so failed and short reads count too.
    ++reads;
    asked += length;
    got = 0;
    if (fails_) return SourceRead::Failed;
    const auto end = static_cast<std::uint64_t>(size_);
    // The test against `end` comes first, as `end - offset` would wrap for an offset beyond it.
    const std::uint64_t n = offset >= end ? 0 : std::min<std::uint64_t>(length, end - offset);
    for (std::uint64_t i = 0; i < n; ++i) {
      static_cast<std::uint8_t*>(buffer)[i] = offset + i < bytes_.size() ? bytes_[static_cast<std::size_t>(offset + i)] : 0;
    }
    got = static_cast<std::uint32_t>(n);
    return got == length ? SourceRead::Whole : SourceRead::Short;
  }
  // Succeeds even for a source that fails, so such a source gets as far as its first read. It is
  // not counted in `reads`.
  bool Size(std::int64_t& size) override {
    size = size_;
    return true;
  }
  int reads = 0;
  std::uint64_t asked = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t size_;
  bool fails_;
};

// The two blocks start 4 bytes apart, so for the same number of pictures the file sizes differ by
// 4: 132 636 bytes against 132 632 for one picture.
constexpr std::size_t kSatellite = 0x2850, kCable = 0x284C;

TEST(Preview, TheFirstPictureOfEitherLayoutInOneRead) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"satellite or terrestrial, one picture", Inf(kSatellite, 1, 1)},
      {"cable, one picture", Inf(kCable, 1, 1)},
      {"three pictures", Inf(kSatellite, 3, 3)},
      {"a transfer tool's 164 bytes more", Inf(kSatellite, 1, 1, 164)},
      {"cable, a transfer tool's 164 bytes more", Inf(kCable, 2, 2, 164)},
  };
  // On the heap, as a picture is over 122 000 bytes; one buffer serves all cases.
  auto picture = std::make_unique<PreviewPicture>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Source source(c.bytes);
    ASSERT_EQ(ReadPreview(source, *picture), PreviewRead::Found);
    const std::uint8_t* last = picture->bgra() + kPreviewBytes - 4;
    // Column 195, row 155, picture 0, alpha 255: a read that began at another picture or stopped
    // early would not give these four.
    EXPECT_EQ((std::vector<int>{last[0], last[1], last[2], last[3]}), (std::vector<int>{195, 155, 0, 255}))
        << "the first picture, to its last pixel";
    EXPECT_EQ(source.reads, 2) << "the magic, then the picture";
    EXPECT_EQ(source.asked, 6u + PreviewPicture::kHead + kPreviewBytes) << "never more than one picture";
    Source counted(c.bytes);
    // The first letter of `what` chooses the layout, so only cable cases may have a description
    // that starts with "c". The count's low byte is enough for counts up to 3.
    EXPECT_EQ(CountPreviews(counted), c.bytes[c.what[0] == 'c' ? kCable : kSatellite]);
  }
}

TEST(Preview, NoPictureRatherThanAGuess) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::int64_t size = -1;
  };
  // 4 GiB leaves 103 728 after whole strides of 122 312, and that is 304 modulo 1 024, which fits
  // neither layout. The sparse sizes cost no memory, since the source makes up the zeros.
  std::vector<Case> cases = {
      {"the header alone", std::vector<std::uint8_t>(0x850)},
      {"the header and a transfer tool's 2048 bytes", std::vector<std::uint8_t>(0x850 + 2048)},
      {"a count of 0", Inf(kSatellite, 1, 0)},
      {"a count that disagrees", Inf(kSatellite, 1, 2)},
      {"a count of 65 535", Inf(kSatellite, 1, 65535)},
      {"a sparse file of 4 GiB", Inf(kSatellite, 1, 1), std::int64_t{1} << 32},
      {"a sparse file of 4 GiB of one layout, its count 0", Inf(kSatellite, 1, 1),
       static_cast<std::int64_t>(kSatellite + 4 + 35000 * kStride)},
  };
  // One byte either way moves the remainder modulo 1 024 from 84 to 83 or 85, which no layout has.
  std::vector<std::uint8_t> shorter = Inf(kSatellite, 1, 1);
  shorter.pop_back();
  cases.push_back({"one byte short", shorter});
  std::vector<std::uint8_t> longer = Inf(kSatellite, 1, 1);
  longer.push_back(0);
  cases.push_back({"one byte more", longer});
  std::vector<std::uint8_t> other = Inf(kSatellite, 1, 1);
  other[0] = 'X';
  cases.push_back({"no later receiver's header", other});
  auto picture = std::make_unique<PreviewPicture>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Source source(c.bytes, c.size);
    EXPECT_EQ(ReadPreview(source, *picture), PreviewRead::None);
    // An upper bound only, because a file can be turned down before its picture is read.
    EXPECT_LE(source.asked, 6u + PreviewPicture::kHead + kPreviewBytes);
    Source counted(c.bytes, c.size);
    // The count is asked of a header already taken.
    if (std::string(c.what) != "no later receiver's header") {
      EXPECT_EQ(CountPreviews(counted), 0u);
    }
  }
  // The size is known and fits, so the failed read alone must give CannotRead, not None.
  Source failing(Inf(kSatellite, 1, 1), -1, true);
  EXPECT_EQ(ReadPreview(failing, *picture), PreviewRead::CannotRead);
}

TEST(Preview, FitsWithinASquareNeverEnlarged) {
  struct Case {
    int most, width, height;
  };
  // Heights round to the nearest: 96 x 156 / 196 = 76.4 gives 76, and 128 x 156 / 196 = 101.9
  // gives 102. Zero and negative limits still give 1 x 1.
  for (const Case c : {Case{196, 196, 156}, Case{1024, 196, 156}, Case{96, 96, 76}, Case{128, 128, 102},
                       Case{1, 1, 1}, Case{0, 1, 1}, Case{-5, 1, 1}}) {
    int width = 0, height = 0;
    FitPreview(c.most, width, height);
    EXPECT_EQ(width, c.width) << c.most;
    EXPECT_EQ(height, c.height) << c.most;
  }
}

TEST(Preview, SmallerByTheAverageOfWhatEachPixelCovers) {
  std::vector<std::uint8_t> checkered(kPreviewBytes);
  for (std::size_t i = 0; i < kPreviewBytes; i += 4) {
    const std::size_t x = i / 4 % kPreviewWidth, y = i / 4 / kPreviewWidth;
    // Neighbours always differ, so any 2 x 2 square holds two black and two white pixels.
    const std::uint8_t v = (x + y) % 2 ? 255 : 0;
    checkered[i] = checkered[i + 1] = checkered[i + 2] = v;
    checkered[i + 3] = 255;
  }
  // At full size, each pixel as it is.
  std::vector<std::uint8_t> same(kPreviewBytes);
  ScalePreview(checkered.data(), kPreviewWidth, kPreviewHeight, same.data());
  EXPECT_EQ(same, checkered);
  // Halved, every pixel the mean of two black and two white ones: grey, not
  // the black or white that dropping pixels gives.
  std::vector<std::uint8_t> half(98 * 78 * 4);
  ScalePreview(checkered.data(), 98, 78, half.data());
  for (std::size_t i = 0; i < half.size(); i += 4) {
    // The mean of 0, 0, 255 and 255 is 127.5, which must round up.
    ASSERT_EQ(half[i], 128) << i;
    ASSERT_EQ(half[i + 3], 255) << i;
  }
  // Any size: an area of one colour stays that colour.
  std::vector<std::uint8_t> plain(kPreviewBytes, 77);
  // Apart from 1, these widths do not divide 196, so output pixels cover parts of source pixels;
  // the shares must add up to the whole area, or 77 would drift. Width 1 averages all 30 576
  // pixels into one.
  for (const int width : {1, 13, 96, 195}) {
    int w = 0, h = 0;
    FitPreview(width, w, h);
    std::vector<std::uint8_t> small(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    ScalePreview(plain.data(), w, h, small.data());
    for (const std::uint8_t value : small) ASSERT_EQ(value, 77) << width;
  }
}

}  // namespace
}  // namespace mw
