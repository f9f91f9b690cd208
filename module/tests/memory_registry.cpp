/*
 * Keeps seven root trees of keys in memory and a table of open handles. A handle stands for a path
 * (root, names as the opener gave them, view) and not for a node, so calls on it resolve the path,
 * translate it to its physical place and walk down from the root again; a handle to a deleted key
 * then just finds nothing. Keys are made in Create alone, which Put uses too. The one failure set
 * by Fail is tested before the tree is changed. HasKey and Value look in view 0 whatever view is
 * current.
 */
#include "module/tests/memory_registry.h"

#include <algorithm>

#include "module/script_parser.h"

namespace mw::test {

namespace {

// Folds A to Z only, so two key names that differ in the case of an accented letter are different
// keys.
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Root handles are their number plus one; opened keys count up from 100.
constexpr RegistryKey kRootHandles = 1;

// A REG_DWORD (type 4) whose data is not exactly four bytes is shown as hex like the other types,
// so a malformed one stays visible.
std::wstring Shown(const RegistryValue& value) {
  std::wstring text;
  if (ValueText(value, text)) return text;
  if (value.type == 4 && value.data.size() == 4) {
    std::uint32_t number = 0;
    // The data is little-endian, so the loop starts at the last byte: 2C 01 00 00 becomes 1 * 256
    // + 44, shown as dword:300.
    for (int i = 3; i >= 0; --i) number = number << 8 | value.data[static_cast<std::size_t>(i)];
    return L"dword:" + std::to_wstring(number);
  }
  text = L"hex(" + std::to_wstring(value.type) + L"):";
  for (const std::uint8_t byte : value.data) {
    const wchar_t digits[] = L"0123456789abcdef";
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// `node` is auto because Node is private to MemoryRegistry and cannot be named here. A key's
// values come before its subkeys and in the order they were set, so equal contents written in
// another order give another dump.
void DumpNode(const std::wstring& path, const auto& node, std::wstring& out) {
  for (const auto& [name, data] : node.values) {
    out += path + L" : " + (name.empty() ? L"@" : name) + L" = " + Shown(data) + L"\n";
  }
  for (const auto& [name, child] : node.children) {
    out += path + L"\\" + name + L"\n";
    DumpNode(path + L"\\" + name, child, out);
  }
}

// An empty path gives no names and a backslash at the end adds none, but a doubled one inside
// gives an empty name between its neighbours.
std::vector<std::wstring> Split(const std::wstring& path) {
  std::vector<std::wstring> names;
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

// Names that differ only in ASCII case are one map key, and the spelling used when the key was
// made is the one that stays.
bool MemoryRegistry::Less::operator()(const std::wstring& a, const std::wstring& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) { return Lower(x) < Lower(y); });
}

// Replaces any failure set earlier; there is one at a time.
void MemoryRegistry::Fail(Call call, std::wstring name, RegistryError error, std::optional<KeyAccess> access) {
  failure_ = Failure{call, std::move(name), error, access};
}

// A failure set without an access matches whatever access is passed. One set with an access can
// match in Open only, as the other calls pass nullopt.
bool MemoryRegistry::Fails(Call call, const std::wstring& name, std::optional<KeyAccess> access) const {
  return failure_ && failure_->call == call && EqualsIgnoringCase(name, failure_->name) &&
         (!failure_->access || failure_->access == access);
}

// In view 1, HKCR CLSID\X lies at Wow6432Node\CLSID\X and HKLM SOFTWARE\X at
// SOFTWARE\Wow6432Node\X. From the sixth name on,
// SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\KindMap is left in place, while its parent
// Explorer is still moved.
std::vector<std::wstring> MemoryRegistry::Physical(const Path& path) {
  std::vector<std::wstring> names = path.names;
  if (path.view == 0 || names.empty()) return names;
  if (path.root == static_cast<int>(RootKey::ClassesRoot) && EqualsIgnoringCase(names[0], L"CLSID")) {
    names.insert(names.begin(), L"Wow6432Node");
  } else if (path.root == static_cast<int>(RootKey::LocalMachine) && EqualsIgnoringCase(names[0], L"SOFTWARE") &&
             !(names.size() >= 6 && EqualsIgnoringCase(names[4], L"Explorer") && EqualsIgnoringCase(names[5], L"KindMap"))) {
    names.insert(names.begin() + 1, L"Wow6432Node");
  }
  return names;
}

// Never makes a key: a missing name gives nullptr. Pointers into the maps stay valid until that
// key or one above it is erased.
MemoryRegistry::Node* MemoryRegistry::Find(const Path& path) {
  Node* node = &roots_[path.root];
  for (const auto& name : Physical(path)) {
    const auto it = node->children.find(name);
    if (it == node->children.end()) return nullptr;
    node = &it->second;
  }
  return node;
}

const MemoryRegistry::Node* MemoryRegistry::Find(const Path& path) const {
  return const_cast<MemoryRegistry*>(this)->Find(path);
}

bool MemoryRegistry::Resolve(RegistryKey key, Path& path) const {
  // Root handles 1 to 7 are not in the table and take the view current at the time of the call,
  // whereas an opened key brings the view stored with it.
  if (key >= kRootHandles && key < kRootHandles + 7) {
    path = Path{static_cast<int>(key - kRootHandles), {}, view_};
    return true;
  }
  const auto it = handles_.find(key);
  if (it == handles_.end()) return false;
  path = it->second;
  return true;
}

RegistryKey MemoryRegistry::NewHandle(Path path) {
  // Numbers are not used again after Close, so a stale handle cannot reach a key opened later.
  const RegistryKey key = next_++;
  handles_.emplace(key, std::move(path));
  return key;
}

RegistryKey MemoryRegistry::Root(RootKey root) { return kRootHandles + static_cast<RegistryKey>(root); }

RegistryError MemoryRegistry::Open(RegistryKey parent, const std::wstring& subkey, KeyAccess access, RegistryKey& key) {
  Path path;
  if (!Resolve(parent, path)) return kRegistryNotFound;
  // The switch is relative to the parent: from a key in view 1 it leads to view 0.
  if (access == KeyAccess::ReadOtherView) path.view = 1 - path.view;
  for (auto& name : Split(subkey)) path.names.push_back(std::move(name));
  std::wstring full;
  for (const auto& name : path.names) full += (full.empty() ? L"" : L"\\") + name;
  // Matches the subkey as passed or the whole path without its root and without Wow6432Node. It
  // comes before the search, so a key that does not exist can also give the chosen error.
  if (Fails(Call::Open, subkey, access) || Fails(Call::Open, full, access)) return failure_->error;
  if (Find(path) == nullptr) return kRegistryNotFound;
  key = NewHandle(std::move(path));
  return kRegistrySuccess;
}

RegistryError MemoryRegistry::Create(RegistryKey parent, const std::wstring& subkey, RegistryKey& key) {
  if (Fails(Call::Create, subkey, std::nullopt)) return failure_->error;
  Path path;
  if (!Resolve(parent, path) || Find(path) == nullptr) return kRegistryNotFound;
  for (auto& name : Split(subkey)) path.names.push_back(std::move(name));
  Node* node = &roots_[path.root];
  // The subscript makes each missing level, so a deep subkey needs one call, and an existing key
  // is opened as it is.
  for (const auto& name : Physical(path)) node = &node->children[name];
  key = NewHandle(std::move(path));
  return kRegistrySuccess;
}

RegistryError MemoryRegistry::SetString(RegistryKey key, const std::wstring& name, const std::wstring& data) {
  return SetValue(key, name, StringValue(data));
}

RegistryError MemoryRegistry::SetValue(RegistryKey key, const std::wstring& name, const RegistryValue& data) {
  // SetString and SetDword end here too, so a failure set for Call::SetString stops all three,
  // matched by the value's name.
  if (Fails(Call::SetString, name, std::nullopt)) return failure_->error;
  Path path;
  Node* node = Resolve(key, path) ? Find(path) : nullptr;
  if (node == nullptr) return kRegistryNotFound;
  for (auto& [existing, value] : node->values) {
    if (EqualsIgnoringCase(existing, name)) {
      // Overwriting keeps the value's place in the order and its first spelling.
      value = data;
      return kRegistrySuccess;
    }
  }
  node->values.emplace_back(name, data);
  return kRegistrySuccess;
}

RegistryError MemoryRegistry::SetDword(RegistryKey key, const std::wstring& name, std::uint32_t data) {
  RegistryValue value{4, {}};
  // Low byte first, the order Shown reads back: 300 is stored as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<std::uint8_t>(data >> shift));
  return SetValue(key, name, value);
}

RegistryError MemoryRegistry::GetValue(RegistryKey key, const std::wstring& name, RegistryValue& data) {
  Path path;
  Node* node = Resolve(key, path) ? Find(path) : nullptr;
  if (node == nullptr) return kRegistryNotFound;
  for (const auto& [existing, value] : node->values) {
    if (EqualsIgnoringCase(existing, name)) {
      data = value;
      return kRegistrySuccess;
    }
  }
  return kRegistryNotFound;
}

RegistryError MemoryRegistry::DeleteValue(RegistryKey key, const std::wstring& name) {
  if (Fails(Call::DeleteValue, name, std::nullopt)) return failure_->error;
  Path path;
  Node* node = Resolve(key, path) ? Find(path) : nullptr;
  if (node == nullptr) return kRegistryNotFound;
  const auto it = std::find_if(node->values.begin(), node->values.end(),
                               [&](const auto& value) { return EqualsIgnoringCase(value.first, name); });
  if (it == node->values.end()) return kRegistryNotFound;
  node->values.erase(it);
  return kRegistrySuccess;
}

RegistryError MemoryRegistry::DeleteKey(RegistryKey parent, const std::wstring& subkey) {
  if (Fails(Call::DeleteKey, subkey, std::nullopt)) return failure_->error;
  Path path;
  if (!Resolve(parent, path)) return kRegistryNotFound;
  auto names = Split(subkey);
  // With no names left to cut, the steps below would delete the parent itself.
  if (names.empty()) return kRegistryAccessDenied;
  for (auto& name : names) path.names.push_back(std::move(name));
  // The leaf is cut after the translation, because the parent's own path can translate
  // differently: in view 1, HKCR CLSID lies under Wow6432Node, though its opener's parent is the
  // root.
  auto physical = Physical(path);
  const std::wstring leaf = physical.back();
  physical.pop_back();
  Node* node = &roots_[path.root];
  for (const auto& name : physical) {
    const auto found = node->children.find(name);
    if (found == node->children.end()) return kRegistryNotFound;
    node = &found->second;
  }
  const auto it = node->children.find(leaf);
  if (it == node->children.end()) return kRegistryNotFound;
  if (!it->second.children.empty()) return kRegistryAccessDenied;
  node->children.erase(it);
  return kRegistrySuccess;
}

RegistryError MemoryRegistry::EnumKey(RegistryKey key, std::uint32_t index, std::wstring& name) {
  Path path;
  const Node* node = Resolve(key, path) ? Find(path) : nullptr;
  if (node == nullptr) return kRegistryNotFound;
  if (index >= node->children.size()) return kRegistryNoMoreItems;
  // The index counts in sorted order and shifts when a key is deleted, so a caller that deletes
  // while counting up would skip keys.
  name = std::next(node->children.begin(), index)->first;
  return kRegistrySuccess;
}

RegistryError MemoryRegistry::CountSubkeys(RegistryKey key, std::uint32_t& count) {
  Path path;
  const Node* node = Resolve(key, path) ? Find(path) : nullptr;
  if (node == nullptr) return kRegistryNotFound;
  count = static_cast<std::uint32_t>(node->children.size());
  return kRegistrySuccess;
}

RegistryError MemoryRegistry::CountValues(RegistryKey key, std::uint32_t& count) {
  Path path;
  const Node* node = Resolve(key, path) ? Find(path) : nullptr;
  if (node == nullptr) return kRegistryNotFound;
  count = static_cast<std::uint32_t>(node->values.size());
  return kRegistrySuccess;
}

// Closing a root handle or an unknown one does nothing, as neither is in the table.
void MemoryRegistry::Close(RegistryKey key) { handles_.erase(key); }

bool MemoryRegistry::HasKey(RootKey root, const std::wstring& path) const {
  return Find(Path{static_cast<int>(root), Split(path)}) != nullptr;
}

std::optional<std::wstring> MemoryRegistry::Value(RootKey root, const std::wstring& path,
                                                  const std::wstring& name) const {
  const Node* node = Find(Path{static_cast<int>(root), Split(path)});
  if (node == nullptr) return std::nullopt;
  for (const auto& [existing, data] : node->values) {
    if (EqualsIgnoringCase(existing, name)) return Shown(data);
  }
  return std::nullopt;
}

void MemoryRegistry::Put(RootKey root, const std::wstring& path, const std::wstring& name, const RegistryValue& value) {
  RegistryKey key = 0;
  // A failure set for Create applies here as well, and then nothing is written.
  if (Create(Root(root), path, key) != kRegistrySuccess) return;
  SetValue(key, name, value);
  Close(key);
}

std::wstring MemoryRegistry::Dump(RootKey root) const {
  std::wstring out;
  // Walks the tree as stored, so keys made in view 1 show under Wow6432Node.
  DumpNode(L"", roots_[static_cast<int>(root)], out);
  return out;
}

}  // namespace mw::test
