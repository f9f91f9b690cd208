// Any bytes as a recording header: the parse, every value of every property
// set, and the DVB text filter with every limit up to the input's length.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "rec/dvb_text.h"
#include "rec/rec_header.h"
#include "rec/rec_properties.h"

using namespace mw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t raw[kRecHeaderSize] = {};
  std::memcpy(raw, data, std::min(size, kRecHeaderSize));
  RecHeader header;
  ParseRecHeader(raw, header);

  // Any file size, negative and huge ones included.
  std::int64_t fileSize = static_cast<std::int64_t>(size);
  if (size >= kRecHeaderSize + 8) std::memcpy(&fileSize, data + kRecHeaderSize, 8);
  for (const auto& row : RecProperties()) {
    PropertyValue value;
    row.make(header, fileSize, value);
    if (row.type == ValueType::Text && std::strlen(value.text) > kExtendedTextSize) std::abort();
  }

  // An exact copy on the heap, so that a read past the input is caught.
  const std::size_t textSize = std::min<std::size_t>(size, 300);
  std::vector<std::uint8_t> text(data, data + textSize);
  std::vector<char> out(textSize + 1);
  for (std::int32_t limit = -1; limit <= static_cast<std::int32_t>(textSize); ++limit) {
    CleanDvbText(out.data(), text.data(), limit);
    if (std::strlen(out.data()) > static_cast<std::size_t>(std::max(limit, 0))) std::abort();
  }
  return 0;
}
