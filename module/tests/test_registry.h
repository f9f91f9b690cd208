#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "module/registry.h"

namespace mw::test {

// The real registry with its roots moved to scratch keys of this test's own
// (below HKCU\Software\Marrowick tests), removed again at the end; one chosen
// call can be made to fail.
class TestRegistry final : public Registry {
 public:
  TestRegistry();
  ~TestRegistry();
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;

  enum class Call { Open, Create, SetString, DeleteValue, DeleteKey };
  // The calls of `call` on `name` (a key or value name; for Open also an
  // access mask containing `access`) fail with `error` from now on.
  void Fail(Call call, std::wstring name, LONG error, REGSAM access = 0);

  // What the scratch registry holds: keys below `root` and their values.
  bool HasKey(HKEY root, const std::wstring& path) const;
  std::optional<std::wstring> Value(HKEY root, const std::wstring& path, const wchar_t* name) const;
  // Every key and value below `root`, one per line, for whole comparisons.
  std::wstring Dump(HKEY root) const;

  LONG Open(HKEY parent, const wchar_t* subkey, REGSAM access, HKEY* key) override;
  LONG Create(HKEY parent, const wchar_t* subkey, HKEY* key) override;
  LONG SetString(HKEY key, const wchar_t* name, const std::wstring& data) override;
  LONG DeleteValue(HKEY key, const wchar_t* name) override;
  LONG DeleteKey(HKEY parent, const wchar_t* subkey) override;
  LONG EnumKey(HKEY key, DWORD index, std::wstring& name) override;
  LONG CountSubkeys(HKEY key, DWORD& count) override;
  void Close(HKEY key) override;

 private:
  HKEY Scratch(HKEY parent) const;
  bool Fails(Call call, const wchar_t* name, REGSAM access) const;

  std::wstring base_;
  HKEY classesRoot_ = nullptr;
  HKEY localMachine_ = nullptr;
  struct Failure {
    Call call;
    std::wstring name;
    LONG error;
    REGSAM access;
  };
  std::optional<Failure> failure_;
};

}  // namespace mw::test
