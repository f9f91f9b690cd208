#include "module/registry.h"

namespace mw {

// The registry keeps texts as UTF-16 code units, little-endian, whatever
// the width of wchar_t where this builds.
RegistryValue StringValue(const std::wstring& text) {
  RegistryValue value{kRegistryString, {}};
  value.data.reserve((text.size() + 1) * 2);
  for (const wchar_t c : text) {
    value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    value.data.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  value.data.push_back(0);
  value.data.push_back(0);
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
