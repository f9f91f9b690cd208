/*
 * Runs registry code against real keys kept under HKEY_CURRENT_USER, standing in for HKCR and
 * HKLM. The constructor makes one scratch key for each of the two roots, and the overrides swap a
 * predefined root for its scratch key before handing the call to SystemRegistry. Calls that Fail
 * can name check the stored failure first and return its error without reaching the registry.
 * HasKey, Value and Dump read the same scratch keys directly, so a set failure doesn't affect
 * them.
 */
#include "module/tests/test_registry.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "module/script_parser.h"

namespace mw::test {

namespace {

std::wstring ReadString(HKEY key, const wchar_t* name) {
  wchar_t buffer[2048];
  DWORD bytes = sizeof buffer;
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS) {
    return L"<unreadable>";
  }
  // The byte count includes a stored terminator: "ab" comes back as 6 bytes, so 3 characters, and
  // the last is dropped. Data stored without one is kept whole.
  std::wstring text(buffer, bytes / sizeof(wchar_t));
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  return type == REG_SZ ? text : L"<type " + std::to_wstring(type) + L">";
}

void DumpKey(HKEY key, const std::wstring& path, std::vector<std::wstring>& lines) {
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    // RegEnumValueW overwrites the length with that of the name it found, so it must be reset on
    // each pass.
    DWORD length = 16384;
    if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    lines.push_back(path + L" : " + (length ? name : L"@") + L" = " + ReadString(key, name));
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::wstring child = path + L"\\" + name;
    // Listed before the open, so a subkey that can't be opened still shows in the dump, without
    // its contents.
    lines.push_back(child);
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      DumpKey(sub, child, lines);
      RegCloseKey(sub);
    }
  }
}

}  // namespace

TestRegistry::TestRegistry() {
  // The process id separates test runs and the counter separates instances within one: process
  // 1234 gets 1234-0, then 1234-1.
  static std::atomic<int> next{0};
  base_ = L"Software\\Marrowick tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(next++);
  RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\HKCR").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                  &classesRoot_, nullptr);
  RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\HKLM").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                  &localMachine_, nullptr);
}

TestRegistry::~TestRegistry() {
  RegCloseKey(classesRoot_);
  RegCloseKey(localMachine_);
  RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
}

void TestRegistry::Fail(Call call, std::wstring name, LONG error, REGSAM access) {
  // Only one failure is held; a second call replaces the first.
  failure_ = Failure{call, std::move(name), error, access};
}

HKEY TestRegistry::Scratch(HKEY parent) const {
  if (parent == HKEY_CLASSES_ROOT) return classesRoot_;
  if (parent == HKEY_LOCAL_MACHINE) return localMachine_;
  // Keys that came from an earlier Open or Create pass through unchanged.
  return parent;
}

bool TestRegistry::Fails(Call call, const wchar_t* name, REGSAM access) const {
  // A null name matches a failure set for the empty name. All bits of the failure's mask must be
  // requested: one set for KEY_SET_VALUE hits an Open with KEY_READ | KEY_SET_VALUE but not one
  // with KEY_READ, and a mask of 0 matches any access.
  return failure_ && failure_->call == call && EqualsIgnoringCase(name ? name : L"", failure_->name) &&
         (access & failure_->access) == failure_->access;
}

LONG TestRegistry::Open(HKEY parent, const wchar_t* subkey, REGSAM access, HKEY* key) {
  if (Fails(Call::Open, subkey, access)) return failure_->error;
  return SystemRegistry().Open(Scratch(parent), subkey, access, key);
}

LONG TestRegistry::Create(HKEY parent, const wchar_t* subkey, HKEY* key) {
  if (Fails(Call::Create, subkey, 0)) return failure_->error;
  return SystemRegistry().Create(Scratch(parent), subkey, key);
}

LONG TestRegistry::SetString(HKEY key, const wchar_t* name, const std::wstring& data) {
  if (Fails(Call::SetString, name, 0)) return failure_->error;
  return SystemRegistry().SetString(Scratch(key), name, data);
}

LONG TestRegistry::DeleteValue(HKEY key, const wchar_t* name) {
  if (Fails(Call::DeleteValue, name, 0)) return failure_->error;
  return SystemRegistry().DeleteValue(Scratch(key), name);
}

LONG TestRegistry::DeleteKey(HKEY parent, const wchar_t* subkey) {
  if (Fails(Call::DeleteKey, subkey, 0)) return failure_->error;
  return SystemRegistry().DeleteKey(Scratch(parent), subkey);
}

LONG TestRegistry::EnumKey(HKEY key, DWORD index, std::wstring& name) {
  return SystemRegistry().EnumKey(Scratch(key), index, name);
}

LONG TestRegistry::CountSubkeys(HKEY key, DWORD& count) { return SystemRegistry().CountSubkeys(Scratch(key), count); }

void TestRegistry::Close(HKEY key) {
  // A predefined root maps to a different handle and is skipped, so its scratch key stays open for
  // later calls.
  if (Scratch(key) == key) SystemRegistry().Close(key);
}

bool TestRegistry::HasKey(HKEY root, const std::wstring& path) const {
  HKEY key = nullptr;
  if (RegOpenKeyExW(Scratch(root), path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::optional<std::wstring> TestRegistry::Value(HKEY root, const std::wstring& path, const wchar_t* name) const {
  HKEY key = nullptr;
  if (RegOpenKeyExW(Scratch(root), path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::wstring> value;
  // Querying without a buffer tests existence alone, so a missing value gives nullopt rather than
  // the "<unreadable>" text of ReadString.
  if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) value = ReadString(key, name);
  RegCloseKey(key);
  return value;
}

std::wstring TestRegistry::Dump(HKEY root) const {
  std::vector<std::wstring> lines;
  DumpKey(Scratch(root), L"", lines);
  std::wstring text;
  for (const auto& line : lines) text += line + L"\n";
  return text;
}

}  // namespace mw::test
