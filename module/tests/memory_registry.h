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
// subkeys cannot be deleted, and one chosen call can be made to fail.
class MemoryRegistry final : public Registry {
 public:
  enum class Call { Open, Create, SetString, DeleteValue, DeleteKey };
  // Calls of `call` on `name` (a key or value name; for Open optionally only
  // with `access`) fail with `error` from now on.
  void Fail(Call call, std::wstring name, RegistryError error, std::optional<KeyAccess> access = std::nullopt);

  bool HasKey(RootKey root, const std::wstring& path) const;
  // An empty `name` is the default value.
  std::optional<std::wstring> Value(RootKey root, const std::wstring& path, const std::wstring& name) const;
  // Every key and value below `root`, one a line: "\Key", "\Key : name = data".
  std::wstring Dump(RootKey root) const;
  // Keys opened and not closed again.
  std::size_t OpenKeys() const { return handles_.size(); }

  RegistryKey Root(RootKey root) override;
  RegistryError Open(RegistryKey parent, const std::wstring& subkey, KeyAccess access, RegistryKey& key) override;
  RegistryError Create(RegistryKey parent, const std::wstring& subkey, RegistryKey& key) override;
  RegistryError SetString(RegistryKey key, const std::wstring& name, const std::wstring& data) override;
  RegistryError GetString(RegistryKey key, const std::wstring& name, std::wstring& data) override;
  // Kept as the text "dword:N".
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
    std::vector<std::pair<std::wstring, std::wstring>> values;  // in the order set
  };
  struct Path {
    int root;
    std::vector<std::wstring> names;
  };

  Node* Find(const Path& path);
  const Node* Find(const Path& path) const;
  bool Resolve(RegistryKey key, Path& path) const;
  RegistryKey NewHandle(Path path);
  bool Fails(Call call, const std::wstring& name, std::optional<KeyAccess> access) const;

  Node roots_[7];
  std::map<RegistryKey, Path> handles_;
  RegistryKey next_ = 100;
  struct Failure {
    Call call;
    std::wstring name;
    RegistryError error;
    std::optional<KeyAccess> access;
  };
  std::optional<Failure> failure_;
};

}  // namespace mw::test
