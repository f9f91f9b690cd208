/*
 * Turns a recording's preview picture into a PNG and writes it to a file or to standard output.
 * WriteThumbnail drives it: LoadPicture finds and decodes the picture, the preview code scales it,
 * Png encodes the pixels, and the bytes go to the pipe or through a WholeFile. The text chunk that
 * Png puts right after the header is what IsOurPng looks for, at a fixed offset, so the two must
 * change together. Failures travel as a name and a reason up to Refuse, which prints them.
 */
#include "tool/thumbnail.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/read_only_file.h"
#include "rec/rec_header.h"
#include "rec/rec_preview.h"
#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/system.h"

namespace mw::tool {

namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
// The text chunk every PNG of ours has after its header, which tells it
// from another's: its length, type and text.
constexpr std::string_view kOurText = std::string_view("\0\0\0\x12tEXtSoftware\0marrowick", 26);
// 25 bytes, so our text chunk starts at 8 + 25 = 33 and ends at 59. Its 26 bytes are 4 of length,
// 4 of type and 18 (0x12) of text with the zero byte inside.
constexpr std::size_t kHeaderChunk = 8 + 13 + 4;  // length and type, the header, its CRC

// Most significant byte first, as PNG wants its numbers: 256 goes out as 00 00 01 00.
void Be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// The length counts the data alone, while the CRC covers the type and the data. A chunk without
// data, such as IEND, still gets its length of 0 and a CRC.
void Chunk(std::string& out, const char* type, const std::string& data) {
  Be32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = type + data;
  out += typed;
  Be32(out, static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// Returns the exit status, so that a caller can report and leave in one statement.
int Refuse(const std::string& path, const std::string& why) {
  Say("marrowick: " + Printable(path) + ": " + Printable(why) + "\n");
  return 1;
}

}  // namespace

std::string Png(const std::uint8_t* bgra, int width, int height,
                const std::vector<std::pair<std::string, std::string>>& texts) {
  // Each row: filter type 0, then R G B.
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  std::string rows;
  // One filter byte and three colour bytes a pixel: 128 x 72 pixels take 72 * (1 + 384) = 27720
  // bytes.
  rows.reserve(h * (1 + w * 3));
  for (std::size_t y = 0; y < h; ++y) {
    rows += '\0';
    for (std::size_t x = 0; x < w; ++x) {
      // The rows of `bgra` follow each other without padding, four bytes a pixel; the fourth,
      // alpha, is dropped.
      const std::uint8_t* p = bgra + (y * w + x) * 4;
      rows += static_cast<char>(p[2]);
      rows += static_cast<char>(p[1]);
      rows += static_cast<char>(p[0]);
    }
  }
  // Goes in as the room there is and comes back as the length used, hence the resize after
  // compressing.
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packedSize, '\0');
  // The buffer has zlib's own worst-case size, so it cannot be too small; what is left to fail is
  // zlib's memory.
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), 9) != Z_OK) {
    throw std::bad_alloc();
  }
  packed.resize(packedSize);
  std::string header;
  Be32(header, static_cast<std::uint32_t>(width));
  Be32(header, static_cast<std::uint32_t>(height));
  // The length is given because the bytes include zeros, at which a plain literal would end. With
  // the two sizes before them these make the 13 bytes kHeaderChunk counts on.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace
  std::string png(kSignature);
  Chunk(png, "IHDR", header);
  // Chunk writes the length and type itself, so the first 8 bytes of kOurText are skipped; the
  // result is kOurText byte for byte, then the CRC. It must stay the first chunk after IHDR, or
  // IsOurPng no longer knows the file.
  Chunk(png, "tEXt", std::string(kOurText.substr(8)));
  for (const auto& [key, text] : texts) Chunk(png, "tEXt", key + '\0' + text);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

// The size is tested first, so the later substr calls stay inside `start`. Offset 12 is the
// signature's 8 bytes and the chunk length's 4. The picture's size and the CRCs are not looked at.
bool IsOurPng(std::string_view start) {
  return start.size() >= kSignature.size() + kHeaderChunk + kOurText.size() && start.starts_with(kSignature) &&
         start.substr(12, 4) == "IHDR" && start.substr(kSignature.size() + kHeaderChunk, kOurText.size()) == kOurText;
}

Mark PngMark() { return {kSignature.size() + kHeaderChunk + kOurText.size(), IsOurPng}; }

// On failure `who` is the file to blame, which may be the .inf instead of `file`, and `why` the
// reason; on success `why` is left untouched.
bool LoadPicture(const std::string& file, PreviewPicture& picture, std::string& who, std::string& why) {
  who = file;
  auto refuse = [&](const std::string& name, const std::string& reason) {
    who = name;
    why = reason;
    return false;
  };
  // A recording's own file has its picture in the .inf beside it; any
  // other is taken for a .inf itself (a thumbnailer is given a copy of one
  // under another name).
  std::string inf = file;
  if (IsRecordingsOwnFile(Split(file).second)) {
#ifdef _WIN32
    // Windows' file systems find a name in any case.
    inf = file + ".inf";
#else
    inf = RecInfName(kWorkingFolder, file.c_str());
#endif
  }
  ReadOnlyFile source(NativePath(inf).c_str());
  // Only a .inf name derived from the recording's leads here. Where `file` was itself taken for
  // the .inf, its absence is reported below as any failed open is.
  if (!source.IsOpen() && AsErrno(source.OpenError()) == ENOENT && inf != file) {
    // An older receiver's recording has its header, and no picture, in
    // itself; a later one's stream without its .inf has neither.
    ReadOnlyFile recording(NativePath(file).c_str());
    std::uint8_t first = 0;
    std::uint32_t got = 0;
    if (!recording.IsOpen()) {
      return refuse(file, "cannot be opened: " + WhyNotOpened(kWorkingFolder, file, AsErrno(recording.OpenError())));
    }
    // An empty or unreadable recording fails the read and gets the message about the missing
    // header instead.
    if (recording.ReadAt(0, &first, 1, got) == SourceRead::Whole && first != 0x47) {
      // Cache::One in thumbnail_cache.cpp knows a recording without a picture by the first words
      // of this reason, so they must stay the same here, there and below.
      return refuse(file, "carries no preview picture: an older receiver's recording has none");
    }
    return refuse(file, "its header " + Split(inf).second + " is missing, and with it its picture");
  }
  if (!source.IsOpen()) {
    const std::string reason = source.NotAFile() ? NotAFile(TypeOfRefused(source.RefusedMode()))
                                                 : WhyNotOpened(kWorkingFolder, inf, AsErrno(source.OpenError()));
    // A reason that says what the thing is, such as a folder, reads on after "is"; an error text
    // needs "cannot be opened: " before it.
    const bool what = source.NotAFile() || reason == NotAFile(EntryType::Directory);
    return refuse(inf, (what ? "is " : "cannot be opened: ") + reason);
  }
  switch (ReadPreview(source, picture)) {
    case PreviewRead::Found:
      return true;
    case PreviewRead::None:
      return refuse(file, "carries no preview picture");
    case PreviewRead::CannotRead:
      break;
  }
  return refuse(inf, std::string("cannot be read: ") + std::strerror(LastReadError()));
}

int WriteThumbnail(const Options& options) {
  const std::string& file = options.paths[0];
  const std::string& output = options.paths[1];
  // Asked before anything is read, so a terminal is refused whatever the recording holds.
  if (output == "-" && IsTerminal(stdout)) {
    return Refuse("-", "a picture is not written to a terminal: name a file, or send it to a pipe");
  }
  auto picture = std::make_unique<PreviewPicture>();
  std::string who, why;
  if (!LoadPicture(file, *picture, who, why)) return Refuse(who, why);
  int width = 0, height = 0;
  FitPreview(options.thumbnailSize, width, height);
  // Widened before multiplying, so the product is not computed in int. Four bytes a pixel is the
  // layout Png reads.
  std::vector<std::uint8_t> small(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  ScalePreview(picture->bgra(), width, height, small.data());
  const std::string png = Png(small.data(), width, height);

  if (output == "-") {
    // The flush belongs to the test: buffered output may meet a full disk or a closed pipe only
    // then.
    if (!PutText(stdout, png) || !FlushText(stdout)) {
      return Refuse("-", std::string("cannot be written: ") + std::strerror(errno));
    }
    return 0;
  }
  Standing standing;
  // `standing` is filled here and handed to Commit below. Until there is a target the reason is in
  // `why`, afterwards in the target itself.
  const std::unique_ptr<WholeFile> target = OpenWholeFile(output, PngMark(), standing, why);
  if (target == nullptr) return Refuse(output, why);
  if (!target->Write(png)) return Refuse(output, target->why());
  const WholeFile::Placed placed = target->Commit(standing);
  // Any other outcome means the picture did not get its place, and the command fails.
  if (placed != WholeFile::Placed::New && placed != WholeFile::Placed::Replaced) return Refuse(output, target->why());
  return 0;
}

}  // namespace mw::tool
