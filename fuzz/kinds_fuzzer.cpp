// Any bytes as the header of every kind: the header test, every value of
// both faces (texts never past their field, decoded texts never past their
// buffer), and the recording's DVB text filter and decoder with every limit
// up to the input's length.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/texts_end.h"
#include "kinds/all_kinds.h"
#include "rec/dvb_to_8bit.h"
#include "rec/dvb_to_unicode.h"

using namespace mw;

namespace {

std::int64_t FileSizeOf(const std::uint8_t* data, std::size_t size, std::size_t headerSize) {
  // Any file size, negative and huge ones included.
  std::int64_t fileSize = static_cast<std::int64_t>(size);
  if (size >= headerSize + 8) std::memcpy(&fileSize, data + headerSize, 8);
  return fileSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AllKinds::ForEach([&]<class Kind>() {
    // The header bytes alone on the heap, so that a read past them is caught.
    std::vector<std::uint8_t> bytes(Kind::kHeaderSize, 0);
    std::memcpy(bytes.data(), data, std::min(size, Kind::kHeaderSize));
    auto header = std::make_unique<typename Kind::Header>();
    MemorySource source(bytes);
    std::int64_t unused = -1;
    Kind::Read(source, *header, unused);
    const std::int64_t fileSize = FileSizeOf(data, size, Kind::kHeaderSize);
    for (const auto& row : Kind::kSetRows) {
      auto value = std::make_unique<SetValue>();
      row.make(*header, fileSize, *value);
      if (row.type != SetType::Text) continue;
      if (!EndsInBuffer(*value)) std::abort();
    }
    for (const auto& row : Kind::kStoreRows) {
      auto value = std::make_unique<StoreValue>();
      if (!row.make(*header, fileSize, *value)) continue;
      if (row.type != StoreType::Text && row.type != StoreType::TextList) continue;
      if (!EndsInBuffer(*value)) std::abort();
    }
  });

  // An exact copy on the heap, so that a read past the input is caught.
  const std::size_t textSize = std::min<std::size_t>(size, 300);
  std::vector<std::uint8_t> text(data, data + textSize);
  std::vector<char> out(textSize + 1);
  std::vector<char16_t> wide(textSize + 1);
  for (std::int32_t limit = -1; limit <= static_cast<std::int32_t>(textSize); ++limit) {
    CleanDvbText(out.data(), text.data(), limit);
    if (std::strlen(out.data()) > static_cast<std::size_t>(std::max(limit, 0))) std::abort();
    if (limit < 0) continue;
    const std::size_t units = DecodeDvbText(text.data(), static_cast<std::size_t>(limit), wide.data());
    if (units > static_cast<std::size_t>(limit) || wide[units] != 0) std::abort();
  }
  return 0;
}
