#include "client/conversation.h"

#include <objbase.h>
#include <propidl.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace mw::client {

namespace {

// Releases a COM pointer when it goes out of scope.
template <class T>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (p_ != nullptr) p_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T** out() { return &p_; }
  void** out_void() { return reinterpret_cast<void**>(&p_); }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

std::optional<std::wstring> RegistryText(const std::wstring& key, const wchar_t* name, LONG& error) {
  wchar_t buffer[2048];
  DWORD bytes = sizeof buffer;
  error = RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &bytes);
  if (error != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(buffer);
}

// The shell's names of the properties this client knows.
struct KnownProperty {
  const FMTID* fmtid;
  PROPID pid;
  const wchar_t* name;
};

const KnownProperty kKnown[] = {
    {&FMTID_SummaryInformation, 2, L"DocTitle"},
    {&FMTID_SummaryInformation, 3, L"DocSubject"},
    {&FMTID_SummaryInformation, 4, L"DocAuthor"},
    {&FMTID_SummaryInformation, 6, L"DocComments"},
    {&FMTID_SummaryInformation, 9, L"RevisionNumber"},
    {&FMTID_AudioSummaryInformation, 3, L"Duration"},
    {&FMTID_AudioSummaryInformation, 4, L"BitRate"},
    {&FMTID_MediaFileSummaryInformation, 4, L"Source"},
};

std::wstring NameOf(REFFMTID fmtid, PROPID pid) {
  for (const auto& known : kKnown) {
    if (IsEqualGUID(*known.fmtid, fmtid) && known.pid == pid) return known.name;
  }
  wchar_t guid[40];
  StringFromGUID2(fmtid, guid, 40);
  return std::wstring(guid) + L"/" + std::to_wstring(pid);
}

std::wstring Format(const std::wstring& name, const PROPVARIANT& value) {
  wchar_t text[64];
  switch (value.vt) {
    case VT_LPWSTR:
      return value.pwszVal != nullptr ? value.pwszVal : L"";
    case VT_UI8:
      if (name == L"Duration") {
        const ULONGLONG seconds = value.uhVal.QuadPart / 10000000;
        std::swprintf(text, 64, L"%llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60, seconds % 60);
        return text;
      }
      return std::to_wstring(value.uhVal.QuadPart);
    case VT_UI4:
      if (name == L"BitRate") {
        std::swprintf(text, 64, L"%.3f kbit/s", value.ulVal / 1000.0);
        return text;
      }
      return std::to_wstring(value.ulVal);
    case VT_I2:
      return std::to_wstring(value.iVal);
    default:
      return L"(type " + std::to_wstring(value.vt) + L")";
  }
}

// The names of a FullDetails list such as "prop:Name;Type;DocTitle".
std::vector<std::wstring> ColumnOrder(const std::wstring& progId) {
  LONG error = 0;
  std::wstring list = RegistryText(progId, L"FullDetails", error).value_or(L"");
  if (list.rfind(L"prop:", 0) == 0) list.erase(0, 5);
  std::vector<std::wstring> names;
  std::size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    const std::size_t end = std::min(list.find(L';', start), list.size());
    names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Every property that the storage lists, read in one ReadMultiple.
HRESULT ReadStorage(IPropertyStorage* storage, REFFMTID fmtid, std::vector<Property>& properties) {
  Held<IEnumSTATPROPSTG> list;
  HRESULT hr = storage->Enum(list.out());
  if (FAILED(hr)) return hr;
  std::vector<PROPSPEC> specs;
  STATPROPSTG entry;
  while (list->Next(1, &entry, nullptr) == S_OK) {
    PROPSPEC spec{};
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = entry.propid;
    specs.push_back(spec);
    CoTaskMemFree(entry.lpwstrName);
  }
  std::vector<PROPVARIANT> values(specs.size());
  for (auto& value : values) PropVariantInit(&value);
  hr = storage->ReadMultiple(static_cast<ULONG>(specs.size()), specs.data(), values.data());
  if (SUCCEEDED(hr)) {
    for (std::size_t i = 0; i < specs.size(); ++i) {
      if (values[i].vt == VT_EMPTY) continue;
      const std::wstring name = NameOf(fmtid, specs[i].propid);
      properties.push_back({name, Format(name, values[i])});
    }
  }
  for (auto& value : values) PropVariantClear(&value);
  return FAILED(hr) ? hr : S_OK;
}

FileReport Failure(FileReport report, HRESULT hr, std::wstring error) {
  report.result = hr;
  report.error = std::move(error);
  report.properties.clear();
  return report;
}

}  // namespace

FileReport DescribeFile(const std::wstring& path) {
  FileReport report;
  report.path = path;

  const std::size_t dot = path.find_last_of(L".\\/");
  const std::wstring extension = dot != std::wstring::npos && path[dot] == L'.' ? path.substr(dot) : L"";
  LONG error = 0;
  const auto progId = extension.empty() ? std::nullopt : RegistryText(extension, nullptr, error);
  if (!progId) return Failure(report, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"no file type is registered for \"" + extension + L"\"");
  const auto handler = RegistryText(*progId + L"\\ShellEx\\PropertyHandler", nullptr, error);
  if (!handler) return Failure(report, HRESULT_FROM_WIN32(error), L"no property handler is registered for " + *progId);
  CLSID clsid;
  HRESULT hr = CLSIDFromString(handler->c_str(), &clsid);
  if (FAILED(hr)) return Failure(report, hr, L"the property handler of " + *progId + L" is not a class id");

  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return Failure(report, HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME), L"bad path");

  Held<IPersistFile> file;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile, file.out_void());
  if (FAILED(hr)) return Failure(report, hr, L"the property handler cannot be created");
  hr = file->Load(full, STGM_READ);
  if (FAILED(hr)) return Failure(report, hr, L"the property handler refused the file");

  Held<IPropertySetStorage> sets;
  hr = file->QueryInterface(IID_IPropertySetStorage, sets.out_void());
  if (FAILED(hr)) return Failure(report, hr, L"the property handler has no property sets");
  Held<IEnumSTATPROPSETSTG> setList;
  hr = sets->Enum(setList.out());
  if (FAILED(hr)) return Failure(report, hr, L"the property sets cannot be listed");

  std::vector<Property> found;
  STATPROPSETSTG set;
  while (setList->Next(1, &set, nullptr) == S_OK) {
    Held<IPropertyStorage> storage;
    hr = sets->Open(set.fmtid, STGM_READ | STGM_SHARE_EXCLUSIVE, storage.out());
    if (SUCCEEDED(hr)) hr = ReadStorage(storage.get(), set.fmtid, found);
    if (FAILED(hr)) return Failure(report, hr, L"a property set cannot be read");
  }

  // The order of the registered details list first, then the rest as found.
  for (const auto& column : ColumnOrder(*progId)) {
    for (auto it = found.begin(); it != found.end(); ++it) {
      if (it->name == column) {
        report.properties.push_back(*it);
        found.erase(it);
        break;
      }
    }
  }
  for (auto& rest : found) report.properties.push_back(std::move(rest));
  return report;
}

}  // namespace mw::client
