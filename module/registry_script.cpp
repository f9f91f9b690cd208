#include "module/registry_script.h"

#include <climits>

#include "module/script_parser.h"

namespace mw {

namespace {

// Keys that ForceRemove never deletes, whatever a script says.
bool IsProtected(std::wstring_view name) {
  static const wchar_t* const kProtected[] = {L"AppID",    L"CLSID", L"Component Categories", L"FileType",
                                              L"Interface", L"Hardware", L"Mime", L"SAM", L"SECURITY",
                                              L"SYSTEM", L"Software", L"TypeLib"};
  for (const wchar_t* key : kProtected) {
    if (EqualsIgnoringCase(name, key)) return true;
  }
  return false;
}

class OpenKey {
 public:
  explicit OpenKey(Registry& registry) : registry_(registry) {}
  ~OpenKey() {
    if (key_ != nullptr) registry_.Close(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  Registry& registry_;
  HKEY key_ = nullptr;
};

class Executor {
 public:
  explicit Executor(Registry& registry) : registry_(registry) {}

  HRESULT Register(HKEY parent, const std::vector<ScriptEntry>& entries) {
    for (const auto& entry : entries) {
      const HRESULT hr = entry.isValue ? SetValue(parent, entry.name.c_str(), entry.data) : RegisterKey(parent, entry);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT Unregister(HKEY parent, const std::vector<ScriptEntry>& entries) {
    for (const auto& entry : entries) {
      const HRESULT hr = entry.isValue ? DeleteValue(parent, entry.name.c_str()) : UnregisterKey(parent, entry);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

 private:
  HRESULT SetValue(HKEY key, const wchar_t* name, const std::wstring& data) {
    return HRESULT_FROM_WIN32(registry_.SetString(key, name, data));
  }

  HRESULT RegisterKey(HKEY parent, const ScriptEntry& entry) {
    const wchar_t* name = entry.name.c_str();
    if (entry.forceRemove && !IsProtected(entry.name)) DeleteTree(parent, name);
    OpenKey key(registry_);
    if (registry_.Open(parent, name, KEY_READ | KEY_WRITE, key.out()) != ERROR_SUCCESS &&
        registry_.Open(parent, name, KEY_READ, key.out()) != ERROR_SUCCESS) {
      const LONG error = registry_.Create(parent, name, key.out());
      if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    }
    if (entry.hasData) {
      const HRESULT hr = SetValue(key.get(), nullptr, entry.data);
      if (FAILED(hr)) return hr;
    }
    return Register(key.get(), entry.children);
  }

  HRESULT DeleteValue(HKEY parent, const wchar_t* name) {
    OpenKey writable(registry_);
    LONG error = registry_.Open(parent, nullptr, KEY_SET_VALUE, writable.out());
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    error = registry_.DeleteValue(writable.get(), name);
    return error == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(error);
  }

  // A key that is not there is skipped with all below it; one that is left
  // without subkeys goes, with its values, unless it is NoRemove.
  HRESULT UnregisterKey(HKEY parent, const ScriptEntry& entry) {
    const wchar_t* name = entry.name.c_str();
    DWORD subkeys = 0;
    {
      OpenKey key(registry_);
      const LONG error = registry_.Open(parent, name, KEY_READ, key.out());
      if (error == ERROR_FILE_NOT_FOUND) return S_OK;
      if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
      const HRESULT hr = Unregister(key.get(), entry.children);
      if (FAILED(hr)) return hr;
      if (entry.noRemove) return S_OK;
      const LONG counted = registry_.CountSubkeys(key.get(), subkeys);
      if (counted != ERROR_SUCCESS) return HRESULT_FROM_WIN32(counted);
    }
    return subkeys == 0 ? HRESULT_FROM_WIN32(registry_.DeleteKey(parent, name)) : S_OK;
  }

  // Best effort: whatever cannot be deleted stays.
  void DeleteTree(HKEY parent, const wchar_t* name) {
    {
      OpenKey key(registry_);
      if (registry_.Open(parent, name, KEY_READ, key.out()) != ERROR_SUCCESS) return;
      std::wstring child;
      DWORD index = 0;
      while (registry_.EnumKey(key.get(), index, child) == ERROR_SUCCESS) {
        DeleteTree(key.get(), child.c_str());
        // A child that stayed is passed over, not enumerated forever.
        OpenKey stayed(registry_);
        if (registry_.Open(key.get(), child.c_str(), KEY_READ, stayed.out()) == ERROR_SUCCESS) ++index;
      }
    }
    registry_.DeleteKey(parent, name);
  }

  Registry& registry_;
};

}  // namespace

void CRegObject::AddReplacement(std::wstring name, std::wstring value) {
  replacements_.emplace_back(std::move(name), std::move(value));
}

HRESULT CRegObject::ResourceRegister(HMODULE module, UINT resourceId, bool doRegister) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"REGISTRY");
  if (found == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  const DWORD size = SizeofResource(module, found);
  const auto* bytes = static_cast<const char*>(LockResource(loaded));
  if (bytes == nullptr || size > INT_MAX) return E_FAIL;
  // The scripts are ASCII; the ANSI code page widens them without change.
  std::wstring script;
  if (size > 0) {
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    script.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), script.data(), length);
  }
  return RunScript(script, doRegister);
}

HRESULT CRegObject::RunScript(std::wstring_view script, bool doRegister) {
  std::wstring text;
  HRESULT hr = ReplaceVariables(script, replacements_, text);
  if (FAILED(hr)) return hr;
  std::vector<RootBlock> blocks;
  hr = ParseScript(text, blocks);
  if (FAILED(hr)) return hr;
  Executor executor(registry_);
  for (const auto& block : blocks) {
    if (doRegister) {
      hr = executor.Register(block.root, block.entries);
      if (FAILED(hr)) {
        executor.Unregister(block.root, block.entries);
        return hr;
      }
    } else {
      hr = executor.Unregister(block.root, block.entries);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

}  // namespace mw
