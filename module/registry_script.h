#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/registry.h"

namespace mw {

// Runs registry scripts (the text resources of type "REGISTRY") in register
// or unregister mode: %NAME% stands for a replacement variable, %% for %.
// The whole script is read before anything is written, so a script error
// writes nothing. A registry failure while registering undoes the root block
// it happened in and stops.
class CRegObject {
 public:
  explicit CRegObject(Registry& registry) : registry_(registry) {}

  // Names are matched without regard to case.
  void AddReplacement(std::wstring name, std::wstring value);

  Result RunScript(std::wstring_view script, bool doRegister);

 private:
  Registry& registry_;
  std::vector<std::pair<std::wstring, std::wstring>> replacements_;
};

}  // namespace mw
