// path-entry: the setup program's step on the user's PATH. The installer's
// own strings end at 1 024 characters, and a longer PATH read through them
// comes back cut or empty; this reads and writes the value whole, at any
// length the registry holds, in its own type (REG_SZ or REG_EXPAND_SZ, its
// %VAR% entries as they are).
//
//   path-entry add FOLDER              0: added; 3: added, the value made new;
//                                      1: there already, nothing changed
//   path-entry remove FOLDER [--made]  0: removed (with --made, a value left
//                                      empty goes, as it was made for it);
//                                      1: not there, nothing changed
//   2: it failed, said on standard error; nothing changed.
//
// Only the one entry is added or taken out, and with it one separator, so
// that what the user had, a trailing ';' or ';;' included, comes back byte
// for byte.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kEnvironment = L"Environment";
constexpr const wchar_t* kPath = L"Path";

struct PathValue {
  bool exists = false;
  DWORD type = REG_EXPAND_SZ;
  std::wstring text;
};

int Failed(const char* what, LSTATUS status) {
  std::fprintf(stderr, "path-entry: %s: system error %ld\n", what, static_cast<long>(status));
  return 2;
}

LSTATUS Read(HKEY key, PathValue& value) {
  std::vector<wchar_t> buffer(1024);
  for (;;) {
    DWORD type = 0;
    auto size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status =
        RegQueryValueExW(key, kPath, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (status == ERROR_FILE_NOT_FOUND) {
      value = {};
      return ERROR_SUCCESS;
    }
    if (status == ERROR_MORE_DATA) {
      buffer.resize(size / sizeof(wchar_t) + 2);
      continue;
    }
    if (status != ERROR_SUCCESS) return status;
    // Any other type is not a list of folders: not ours to change.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    value.exists = true;
    value.type = type;
    value.text.assign(buffer.data(), size / sizeof(wchar_t));
    while (!value.text.empty() && value.text.back() == L'\0') value.text.pop_back();
    return ERROR_SUCCESS;
  }
}

LSTATUS Write(HKEY key, const PathValue& value) {
  const auto size = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, kPath, 0, value.type, reinterpret_cast<const BYTE*>(value.text.c_str()), size);
}

// Two entries name one folder: case aside, a trailing backslash aside.
bool SameFolder(std::wstring a, std::wstring b) {
  for (std::wstring* entry : {&a, &b}) {
    if (entry->size() > 1 && entry->back() == L'\\') entry->pop_back();
  }
  return a.size() == b.size() &&
         CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
             CSTR_EQUAL;
}

std::wstring Expanded(const std::wstring& entry) {
  const DWORD length = ExpandEnvironmentStringsW(entry.c_str(), nullptr, 0);
  if (length == 0) return entry;
  std::wstring expanded(length, L'\0');
  if (ExpandEnvironmentStringsW(entry.c_str(), expanded.data(), length) == 0) return entry;
  expanded.resize(wcslen(expanded.c_str()));
  return expanded;
}

// Each entry with where it starts.
struct Entry {
  std::size_t start, length;
};
std::vector<Entry> Entries(const std::wstring& text) {
  std::vector<Entry> entries;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(L';', start);
    entries.push_back({start, (end == std::wstring::npos ? text.size() : end) - start});
    if (end == std::wstring::npos) return entries;
    start = end + 1;
  }
}

void Announce() {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kEnvironment),
                      SMTO_ABORTIFHUNG, 500, &result);
}

int Add(HKEY key, const std::wstring& folder) {
  PathValue value;
  if (const LSTATUS status = Read(key, value); status != ERROR_SUCCESS) return Failed("the PATH cannot be read", status);
  for (const Entry& entry : Entries(value.text)) {
    const std::wstring text = value.text.substr(entry.start, entry.length);
    if (!text.empty() && (SameFolder(text, folder) || SameFolder(Expanded(text), folder))) return 1;
  }
  const bool made = !value.exists;
  if (value.text.empty()) {
    value.text = folder;
  } else if (value.text.back() == L';') {
    // Its trailing separator kept after the new entry, so that taking the
    // entry out gives the PATH back as it was.
    value.text += folder + L";";
  } else {
    value.text += L";" + folder;
  }
  if (const LSTATUS status = Write(key, value); status != ERROR_SUCCESS) return Failed("the PATH cannot be written", status);
  Announce();
  return made ? 3 : 0;
}

int Remove(HKEY key, const std::wstring& folder, bool made) {
  PathValue value;
  if (const LSTATUS status = Read(key, value); status != ERROR_SUCCESS) return Failed("the PATH cannot be read", status);
  if (!value.exists) return 1;
  const std::vector<Entry> entries = Entries(value.text);
  // The last such entry: the one added at the end.
  for (std::size_t i = entries.size(); i > 0; --i) {
    const Entry& entry = entries[i - 1];
    if (!SameFolder(value.text.substr(entry.start, entry.length), folder)) continue;
    if (i < entries.size()) {
      value.text.erase(entry.start, entry.length + 1);
    } else if (i > 1) {
      value.text.erase(entry.start - 1, entry.length + 1);
    } else {
      value.text.clear();
    }
    LSTATUS status;
    if (made && value.text.empty()) {
      status = RegDeleteValueW(key, kPath);
    } else {
      status = Write(key, value);
    }
    if (status != ERROR_SUCCESS) return Failed("the PATH cannot be written", status);
    Announce();
    return 0;
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool add = argc == 3 && std::wcscmp(argv[1], L"add") == 0;
  const bool remove = (argc == 3 || (argc == 4 && std::wcscmp(argv[3], L"--made") == 0)) &&
                      std::wcscmp(argv[1], L"remove") == 0;
  if ((!add && !remove) || argv[2][0] == L'\0' || std::wcschr(argv[2], L';') != nullptr) {
    std::fprintf(stderr, "usage: path-entry add FOLDER | path-entry remove FOLDER [--made]\n");
    return 2;
  }
  HKEY key;
  const LSTATUS status =
      RegCreateKeyExW(HKEY_CURRENT_USER, kEnvironment, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                      nullptr);
  if (status != ERROR_SUCCESS) return Failed("the user's environment cannot be opened", status);
  const int result = add ? Add(key, argv[2]) : Remove(key, argv[2], argc == 4);
  RegCloseKey(key);
  return result;
}
