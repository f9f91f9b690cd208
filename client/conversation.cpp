#include "client/conversation.h"

#include <objbase.h>
#include <propidl.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace mw::client {

namespace {

using detail::Held;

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

// The value as a person reads it, and as a JSON literal: durations in
// seconds, bit rates in bits per second.
Property Format(const std::wstring& name, const PROPVARIANT& value) {
  wchar_t text[64];
  switch (value.vt) {
    case VT_LPWSTR: {
      const std::wstring string = value.pwszVal != nullptr ? value.pwszVal : L"";
      return {name, string, JsonString(string)};
    }
    case VT_UI8:
      if (name == L"Duration") {
        const ULONGLONG seconds = value.uhVal.QuadPart / 10000000;
        std::swprintf(text, 64, L"%llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60, seconds % 60);
        const ULONGLONG fraction = value.uhVal.QuadPart % 10000000;
        wchar_t number[40];
        if (fraction == 0) {
          std::swprintf(number, 40, L"%llu", seconds);
        } else {
          std::swprintf(number, 40, L"%llu.%07llu", seconds, fraction);
        }
        return {name, text, number};
      }
      return {name, std::to_wstring(value.uhVal.QuadPart), std::to_wstring(value.uhVal.QuadPart)};
    case VT_UI4:
      if (name == L"BitRate") {
        std::swprintf(text, 64, L"%.3f kbit/s", value.ulVal / 1000.0);
        return {name, text, std::to_wstring(value.ulVal)};
      }
      return {name, std::to_wstring(value.ulVal), std::to_wstring(value.ulVal)};
    case VT_I2:
      return {name, std::to_wstring(value.iVal), std::to_wstring(value.iVal)};
    default: {
      const std::wstring unknown = L"(type " + std::to_wstring(value.vt) + L")";
      return {name, unknown, JsonString(unknown)};
    }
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

FileReport Failure(FileReport report, HRESULT hr, std::wstring error) {
  report.result = hr;
  report.error = std::move(error);
  report.properties.clear();
  return report;
}

}  // namespace

std::wstring JsonString(const std::wstring& text) {
  std::wstring quoted = L"\"";
  for (const wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      quoted += L'\\';
      quoted += c;
    } else if (c < 0x20) {
      wchar_t escape[8];
      std::swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(c));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + L"\"";
}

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
  std::vector<Property> found;
  hr = ReadAllProperties(file.get(), full, [&](REFFMTID fmtid, PROPID pid, const PROPVARIANT& value) {
    if (pid == PID_CODEPAGE) return;
    found.push_back(Format(NameOf(fmtid, pid), value));
  });
  if (FAILED(hr)) return Failure(report, hr, L"the property handler refused the file");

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
