// Any bytes as an application header and as a firmware patch header: every
// value, unterminated texts included, never past the header's end.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tap/tap_header.h"
#include "tfp/tfp_header.h"

using namespace mw;

namespace {

// The header alone on the heap, so that a read past it is caught.
template <class Kind>
void ReadEveryValue(const std::uint8_t* data, std::size_t size) {
  using Header = typename Kind::Header;
  auto header = std::make_unique<Header>();
  std::memcpy(header->bytes, data, std::min(size, sizeof header->bytes));
  for (const auto& row : Kind::Properties()) {
    PropertyValue value;
    row.make(*header, 0, value);
    if (std::strlen(value.text) > sizeof header->bytes) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadEveryValue<TapKind>(data, size);
  ReadEveryValue<TfpKind>(data, size);
  return 0;
}
