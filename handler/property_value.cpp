/*
 * Turns the values a kind makes into PROPVARIANTs, with each text in a CoTaskMemAlloc block that
 * PropVariantClear can free. Both fillers choose by the value's form: ANSI bytes are converted,
 * UTF-16 is copied. They differ when a copy fails: SetPropVariant has set the type by then and
 * reports nothing, while SetStoreVariant writes to the variant only once its allocations have
 * succeeded.
 */
#include "handler/property_value.h"

#include <climits>
#include <cstdint>
#include <string>

namespace mw {

LPWSTR AllocWideFromAnsi(const char* text) {
  if (text == nullptr) return nullptr;
  // One wide character per byte is enough for every ANSI code page, and the
  // converter takes an int count.
  const std::size_t bytes = std::strlen(text);
  // A length of INT_MAX would overflow int once the terminator is added below, so the longest text
  // taken has INT_MAX - 1 bytes.
  if (bytes >= INT_MAX || bytes + 1 > SIZE_MAX / sizeof(WCHAR)) return nullptr;
  const int characters = static_cast<int>(bytes) + 1;
  auto* wide = static_cast<LPWSTR>(CoTaskMemAlloc(static_cast<SIZE_T>(characters) * sizeof(WCHAR)));
  if (wide == nullptr) return nullptr;
  // The count includes the terminator, so the converter writes one as well: "BBC TWO" passes 8
  // both ways. As the count is at least 1, a result of 0 can only mean failure.
  if (MultiByteToWideChar(CP_ACP, 0, text, characters, wide, characters) == 0) {
    CoTaskMemFree(wide);
    return nullptr;
  }
  return wide;
}

VARTYPE VariantTypeOf(SetType type) {
  switch (type) {
    case SetType::Text:
      return VT_LPWSTR;
    case SetType::UInt32:
      return VT_UI4;
    case SetType::UInt64:
      return VT_UI8;
  }
  return VT_EMPTY;
}

namespace {

LPWSTR CopyWide(const char16_t* text) {
  static_assert(sizeof(char16_t) == sizeof(WCHAR));
  // The text must not be null. The terminator is counted, so the copy carries it along.
  const std::size_t units = std::char_traits<char16_t>::length(text) + 1;
  auto* wide = static_cast<LPWSTR>(CoTaskMemAlloc(units * sizeof(WCHAR)));
  if (wide != nullptr) std::memcpy(wide, text, units * sizeof(WCHAR));
  return wide;
}

LPWSTR WideText(const StoreValue& value) {
  return value.form == TextForm::Ansi ? AllocWideFromAnsi(value.ansi) : CopyWide(value.utf16);
}

}  // namespace

void SetPropVariant(SetType type, const SetValue& value, PROPVARIANT& variant) {
  variant.vt = VariantTypeOf(type);
  switch (type) {
    case SetType::Text:
      variant.pwszVal = value.form == TextForm::Ansi ? AllocWideFromAnsi(value.text) : CopyWide(value.wide);
      return;
    case SetType::UInt32:
      variant.ulVal = static_cast<ULONG>(value.number);
      return;
    case SetType::UInt64:
      variant.uhVal.QuadPart = value.number;
      return;
  }
}

HRESULT SetStoreVariant(StoreType type, const StoreValue& value, PROPVARIANT& variant) {
  switch (type) {
    case StoreType::Text: {
      LPWSTR text = WideText(value);
      if (text == nullptr) return E_OUTOFMEMORY;
      variant.vt = VT_LPWSTR;
      variant.pwszVal = text;
      return S_OK;
    }
    case StoreType::TextList: {
      auto* elements = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
      if (elements == nullptr) return E_OUTOFMEMORY;
      elements[0] = WideText(value);
      // The variant does not own the array yet, so PropVariantClear would never reach it; it has
      // to be freed here.
      if (elements[0] == nullptr) {
        CoTaskMemFree(elements);
        return E_OUTOFMEMORY;
      }
      variant.vt = VT_VECTOR | VT_LPWSTR;
      variant.calpwstr.cElems = 1;
      variant.calpwstr.pElems = elements;
      return S_OK;
    }
    case StoreType::FileTime:
      variant.vt = VT_FILETIME;
      // The cast keeps the low 32 bits and the shift brings down the high ones: 0x0000000100000002
      // gives low 2 and high 1.
      variant.filetime.dwLowDateTime = static_cast<DWORD>(value.number);
      variant.filetime.dwHighDateTime = static_cast<DWORD>(value.number >> 32);
      return S_OK;
    case StoreType::UInt32:
      variant.vt = VT_UI4;
      variant.ulVal = static_cast<ULONG>(value.number);
      return S_OK;
    case StoreType::UInt64:
      variant.vt = VT_UI8;
      variant.uhVal.QuadPart = value.number;
      return S_OK;
    case StoreType::Bool:
      variant.vt = VT_BOOL;
      // VARIANT_TRUE is -1, not 1, so the number cannot be stored as it is.
      variant.boolVal = value.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
  }
  return E_UNEXPECTED;
}

}  // namespace mw
