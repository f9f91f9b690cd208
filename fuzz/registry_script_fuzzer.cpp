// Any script text and any module path through the registry script runner,
// registered and then unregistered in a registry in memory, with one call
// failing when the first byte asks for it. Keys must never be left open.
//
// Input: one byte choosing the failure, the module path, a NUL, the script.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "module/registry_script.h"
#include "module/tests/memory_registry.h"

using namespace mw;

namespace {

std::wstring Widen(const std::uint8_t* begin, const std::uint8_t* end) { return std::wstring(begin, end); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t* end = data + size;
  const std::uint8_t* path = data + 1;
  const std::uint8_t* nul = path;
  while (nul < end && *nul != 0) ++nul;
  const std::wstring module = Widen(path, nul);
  const std::wstring script = nul < end ? Widen(nul + 1, end) : module;

  test::MemoryRegistry registry;
  if (data[0] % 6 < 5) {
    registry.Fail(static_cast<test::MemoryRegistry::Call>(data[0] % 6), L"k", kRegistryAccessDenied);
  }
  for (const bool doRegister : {true, false}) {
    CRegObject runner(registry);
    runner.AddReplacement(L"APPID", L"");
    runner.AddReplacement(L"Module", module);
    runner.AddReplacement(L"Module_Raw", module);
    runner.RunScript(script, doRegister);
    if (registry.OpenKeys() != 0) std::abort();
  }
  return 0;
}
