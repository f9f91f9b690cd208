#pragma once

#include "module/registry.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mw {

// One entry of a registry script block: a key, with its default value and
// nested entries, or a named value.
struct ScriptEntry {
  bool isValue = false;
  bool noRemove = false;
  bool forceRemove = false;
  std::wstring name;
  bool hasData = false;
  std::wstring data;
  std::vector<ScriptEntry> children;
};

struct RootBlock {
  RootKey root;
  std::vector<ScriptEntry> entries;
};

using Replacements = std::vector<std::pair<std::wstring, std::wstring>>;

// %NAME% becomes the value of NAME and %% becomes %. A name not in the table
// or a lone % is DISP_E_EXCEPTION; a name of more than 31 characters E_FAIL.
Result ReplaceVariables(std::wstring_view script, const Replacements& replacements, std::wstring& out);

// The root blocks of a script whose variables are replaced. Every syntax
// error is DISP_E_EXCEPTION.
Result ParseScript(std::wstring_view script, std::vector<RootBlock>& blocks);

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace mw
