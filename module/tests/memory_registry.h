#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module/registry.h"

namespace mw::test {

// A registry in memory, for the runner's tests and its fuzzer: key names are
// compared without regard to case, subkeys list in order, a key with
// subkeys cannot be deleted, and one chosen call can be made to fail. It
// has the two views of a 64-bit Windows: in the other one, HKCR\CLSID and
// HKLM\SOFTWARE (but for its KindMap) are kept apart, as WOW64 keeps them
// under Wow6432Node; the rest is shared.
class MemoryRegistry final : public Registry {
 public:
  enum class Call { Open, Create, SetString, DeleteValue, DeleteKey };
  // The view that keys are opened in from now on: 0, the default, or 1, the
  // other build's. Keys open already keep theirs.
  void UseView(int view) { view_ = view; }
  // Calls of `call` on `name` (a key or value name, or for Open the whole
  // path of the key; for Open optionally only with `access`) fail with
  // `error` from now on.
  void Fail(Call call, std::wstring name, RegistryError error, std::optional<KeyAccess> access = std::nullopt);

  bool HasKey(RootKey root, const std::wstring& path) const;
  // An empty `name` is the default value; a text for a REG_SZ, "dword:N"
  // for a REG_DWORD, "hex(T):..." for any other type. In view 0.
  std::optional<std::wstring> Value(RootKey root, const std::wstring& path, const std::wstring& name) const;
  // Any value, written as it is, in the current view; the key is made.
  void Put(RootKey root, const std::wstring& path, const std::wstring& name, const RegistryValue& value);
  // Every key and value below `root`, one a line: "\Key", "\Key : name = data".
  std::wstring Dump(RootKey root) const;
  // Keys opened and not closed again.
  std::size_t OpenKeys() const { return handles_.size(); }

  RegistryKey Root(RootKey root) override;
  RegistryError Open(RegistryKey parent, const std::wstring& subkey, KeyAccess access, RegistryKey& key) override;
  RegistryError Create(RegistryKey parent, const std::wstring& subkey, RegistryKey& key) override;
  RegistryError SetString(RegistryKey key, const std::wstring& name, const std::wstring& data) override;
  RegistryError GetValue(RegistryKey key, const std::wstring& name, RegistryValue& value) override;
  RegistryError SetValue(RegistryKey key, const std::wstring& name, const RegistryValue& value) override;
  RegistryError SetDword(RegistryKey key, const std::wstring& name, std::uint32_t data) override;
  RegistryError DeleteValue(RegistryKey key, const std::wstring& name) override;
  RegistryError DeleteKey(RegistryKey parent, const std::wstring& subkey) override;
  RegistryError EnumKey(RegistryKey key, std::uint32_t index, std::wstring& name) override;
  RegistryError CountSubkeys(RegistryKey key, std::uint32_t& count) override;
  RegistryError CountValues(RegistryKey key, std::uint32_t& count) override;
  void Close(RegistryKey key) override;

 private:
  struct Less {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
  };
  struct Node {
    std::map<std::wstring, Node, Less> children;
    std::vector<std::pair<std::wstring, RegistryValue>> values;  // in the order set
  };
  // A key as its opener named it; where it lies follows from the view.
  struct Path {
    int root;
    std::vector<std::wstring> names;
    int view = 0;
  };

  static std::vector<std::wstring> Physical(const Path& path);
  Node* Find(const Path& path);
  const Node* Find(const Path& path) const;
  bool Resolve(RegistryKey key, Path& path) const;
  RegistryKey NewHandle(Path path);
  bool Fails(Call call, const std::wstring& name, std::optional<KeyAccess> access) const;

  Node roots_[7];
  std::map<RegistryKey, Path> handles_;
  RegistryKey next_ = 100;
  int view_ = 0;
  struct Failure {
    Call call;
    std::wstring name;
    RegistryError error;
    std::optional<KeyAccess> access;
  };
  std::optional<Failure> failure_;
};

}  // namespace mw::test
