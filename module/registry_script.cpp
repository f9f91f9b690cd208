/*
 * Carries out a registry script against a Registry. RunScript first replaces variables, then
 * parses the whole text, and only then walks the root blocks with an Executor, which recurses
 * through keys and their children. Registering opens or creates a key before its children, while
 * unregistering handles the children before their key. Opened keys are held by OpenKey objects on
 * the stack, so early returns close them too. The first failed result stops the walk and goes back
 * to the caller.
 */
#include "module/registry_script.h"

#include "module/script_parser.h"

namespace mw {

namespace {

// Keys that ForceRemove never deletes, whatever a script says.
bool IsProtected(std::wstring_view name) {
  // Whole names are compared, at any depth: CLSID is kept, CLSID2 isn't.
  static const wchar_t* const kProtected[] = {L"AppID",     L"CLSID",    L"Component Categories", L"FileType",
                                              L"Interface", L"Hardware", L"Mime",                 L"SAM",
                                              L"SECURITY",  L"SYSTEM",   L"Software",             L"TypeLib"};
  for (const wchar_t* key : kProtected) {
    if (EqualsIgnoringCase(name, key)) return true;
  }
  return false;
}

// A key this runner opened, closed when it goes.
class OpenKey {
 public:
  explicit OpenKey(Registry& registry) : registry_(registry) {}
  ~OpenKey() {
    if (open_) registry_.Close(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  RegistryError Open(RegistryKey parent, const std::wstring& name, KeyAccess access) {
    // Overwrites key_ without closing it, so call Open or Create again only after the previous try
    // failed.
    return Took(registry_.Open(parent, name, access, key_));
  }
  RegistryError Create(RegistryKey parent, const std::wstring& name) { return Took(registry_.Create(parent, name, key_)); }
  RegistryKey get() const { return key_; }

 private:
  RegistryError Took(RegistryError error) {
    open_ = error == kRegistrySuccess;
    return error;
  }

  Registry& registry_;
  RegistryKey key_ = 0;
  bool open_ = false;
};

class Executor {
 public:
  explicit Executor(Registry& registry) : registry_(registry) {}

  Result Register(RegistryKey parent, const std::vector<ScriptEntry>& entries) {
    for (const auto& entry : entries) {
      const Result result = entry.isValue ? SetValue(parent, entry.name, entry.data) : RegisterKey(parent, entry);
      if (Failed(result)) return result;
    }
    return kResultOk;
  }

  Result Unregister(RegistryKey parent, const std::vector<ScriptEntry>& entries) {
    for (const auto& entry : entries) {
      const Result result = entry.isValue ? DeleteValue(parent, entry.name) : UnregisterKey(parent, entry);
      if (Failed(result)) return result;
    }
    return kResultOk;
  }

 private:
  Result SetValue(RegistryKey key, const std::wstring& name, const std::wstring& data) {
    return ResultFromError(registry_.SetString(key, name, data));
  }

  Result RegisterKey(RegistryKey parent, const ScriptEntry& entry) {
    // A protected name skips the deletion only; the key is still opened or created below.
    if (entry.forceRemove && !IsProtected(entry.name)) {
      const Result removed = DeleteTree(parent, entry.name);
      if (Failed(removed)) return removed;
    }
    OpenKey key(registry_);
    // Read access is enough to pass through an existing key to its children, so a key that refuses
    // writing isn't an error by itself.
    if (key.Open(parent, entry.name, KeyAccess::ReadWrite) != kRegistrySuccess &&
        key.Open(parent, entry.name, KeyAccess::Read) != kRegistrySuccess) {
      const RegistryError error = key.Create(parent, entry.name);
      if (error != kRegistrySuccess) return ResultFromError(error);
    }
    if (entry.hasData) {
      const Result result = SetValue(key.get(), L"", entry.data);
      if (Failed(result)) return result;
    }
    return Register(key.get(), entry.children);
  }

  // The parent is opened anew for writing, also when the value is not there.
  Result DeleteValue(RegistryKey parent, const std::wstring& name) {
    // UnregisterKey holds its keys with read access, which doesn't allow deleting values.
    OpenKey writable(registry_);
    const RegistryError opened = writable.Open(parent, L"", KeyAccess::SetValue);
    if (opened != kRegistrySuccess) return ResultFromError(opened);
    const RegistryError error = registry_.DeleteValue(writable.get(), name);
    return error == kRegistryNotFound ? kResultOk : ResultFromError(error);
  }

  // A key that is not there is skipped with all below it; one left without
  // subkeys goes, with its values, unless it is NoRemove.
  Result UnregisterKey(RegistryKey parent, const ScriptEntry& entry) {
    std::uint32_t subkeys = 0;
    {
      // The inner scope closes this handle before DeleteKey is called on the key.
      OpenKey key(registry_);
      const RegistryError error = key.Open(parent, entry.name, KeyAccess::Read);
      if (error == kRegistryNotFound) return kResultOk;
      if (error != kRegistrySuccess) return ResultFromError(error);
      const Result result = Unregister(key.get(), entry.children);
      if (Failed(result)) return result;
      if (entry.noRemove) return kResultOk;
      // Counted after the children were unregistered, so what is left is subkeys the script
      // doesn't name or keeps: with one such subkey the count is 1 and the key stays.
      const RegistryError counted = registry_.CountSubkeys(key.get(), subkeys);
      if (counted != kRegistrySuccess) return ResultFromError(counted);
    }
    return subkeys == 0 ? ResultFromError(registry_.DeleteKey(parent, entry.name)) : kResultOk;
  }

  // Whatever can be opened but not deleted stays, as a key with foreign
  // rights may. A key that can be neither opened nor deleted fails the step:
  // passing it over would leave the key half written, and meeting it again
  // at the same index would never end.
  Result DeleteTree(RegistryKey parent, const std::wstring& name) {
    {
      OpenKey key(registry_);
      const RegistryError opened = key.Open(parent, name, KeyAccess::Read);
      if (opened == kRegistryNotFound) return kResultOk;
      if (opened != kRegistrySuccess) {
        const RegistryError deleted = registry_.DeleteKey(parent, name);
        // A key gone in the meantime counts as deleted; otherwise the open error is the one
        // reported.
        return deleted == kRegistrySuccess || deleted == kRegistryNotFound ? kResultOk : ResultFromError(opened);
      }
      std::wstring child;
      std::uint32_t index = 0;
      // Deleting a child moves the later ones down, so index advances only past children that
      // stayed. With A, B and C where B stays: A goes at 0, B is met at 0 and index becomes 1, C
      // goes at 1, and 1 then ends the loop.
      while (registry_.EnumKey(key.get(), index, child) == kRegistrySuccess) {
        const Result result = DeleteTree(key.get(), child);
        if (Failed(result)) return result;
        OpenKey stayed(registry_);
        if (stayed.Open(key.get(), child, KeyAccess::Read) == kRegistrySuccess) ++index;
      }
    }
    // Fails when a child stayed; the key then stays as well, which isn't an error here.
    registry_.DeleteKey(parent, name);
    return kResultOk;
  }

  Registry& registry_;
};

}  // namespace

void CRegObject::AddReplacement(std::wstring name, std::wstring value) {
  // A name added twice keeps its first value, since the lookup takes the first match.
  replacements_.emplace_back(std::move(name), std::move(value));
}

Result CRegObject::RunScript(std::wstring_view script, bool doRegister) {
  std::wstring text;
  Result result = ReplaceVariables(script, replacements_, text);
  if (Failed(result)) return result;
  std::vector<RootBlock> blocks;
  result = ParseScript(text, blocks);
  if (Failed(result)) return result;
  Executor executor(registry_);
  for (const auto& block : blocks) {
    const RegistryKey root = registry_.Root(block.root);
    if (doRegister) {
      result = executor.Register(root, block.entries);
      if (Failed(result)) {
        // Covers the whole block, including entries not reached. The registration error is
        // returned whatever the undo gives, and blocks finished earlier stay.
        executor.Unregister(root, block.entries);
        return result;
      }
    } else {
      result = executor.Unregister(root, block.entries);
      if (Failed(result)) return result;
    }
  }
  return kResultOk;
}

}  // namespace mw
