#include "handler/property_value.h"

#include <climits>
#include <cstdint>

namespace mw {

LPWSTR AllocWideFromAnsi(const char* text) {
  if (text == nullptr) return nullptr;
  // One wide character per byte is enough for every ANSI code page, and the
  // converter takes an int count.
  const std::size_t bytes = std::strlen(text);
  if (bytes >= INT_MAX || bytes + 1 > SIZE_MAX / sizeof(WCHAR)) return nullptr;
  const int characters = static_cast<int>(bytes) + 1;
  auto* wide = static_cast<LPWSTR>(CoTaskMemAlloc(static_cast<SIZE_T>(characters) * sizeof(WCHAR)));
  if (wide == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_ACP, 0, text, characters, wide, characters) == 0) {
    CoTaskMemFree(wide);
    return nullptr;
  }
  return wide;
}

VARTYPE VariantTypeOf(ValueType type) {
  switch (type) {
    case ValueType::Text:
      return VT_LPWSTR;
    case ValueType::UInt32:
      return VT_UI4;
    case ValueType::UInt64:
      return VT_UI8;
  }
  return VT_EMPTY;
}

void SetPropVariant(ValueType type, const PropertyValue& value, PROPVARIANT& variant) {
  variant.vt = VariantTypeOf(type);
  switch (type) {
    case ValueType::Text:
      variant.pwszVal = AllocWideFromAnsi(value.text);
      return;
    case ValueType::UInt32:
      variant.ulVal = static_cast<ULONG>(value.number);
      return;
    case ValueType::UInt64:
      variant.uhVal.QuadPart = value.number;
      return;
  }
}

}  // namespace mw
