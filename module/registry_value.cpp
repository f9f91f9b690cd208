#include "module/registry.h"

namespace mw {

// The registry keeps texts as UTF-16 code units, little-endian, whatever
// the width of wchar_t where this builds.
RegistryValue StringValue(const std::wstring& text) {
  RegistryValue value{kRegistryString, std::vector<std::uint8_t>((text.size() + 1) * 2)};
  for (std::size_t i = 0; i < text.size(); ++i) {
    value.data[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    value.data[2 * i + 1] = static_cast<std::uint8_t>((text[i] >> 8) & 0xFF);
  }
  return value;
}

bool ValueText(const RegistryValue& value, std::wstring& text) {
  if (value.type != kRegistryString) return false;
  text.clear();
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const auto c = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
    if (c == L'\0') break;
    text += c;
  }
  return true;
}

}  // namespace mw
