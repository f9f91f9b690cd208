// Registry scripts, as far as this server's own scripts use the language:
//
//   script  := (root '{' entry* '}')*
//   entry   := ['ForceRemove'] ['NoRemove'] name ['=' 's' data] ['{' entry* '}']
//            | 'val' name '=' 's' data
//
// Tokens are separated by white space; a token in single quotes may hold
// spaces, and two quotes in it stand for one. Keywords, type letters and
// root names are compared without regard to case.

#include "module/script_parser.h"

namespace mw {

namespace {

constexpr std::size_t kLongestVariableName = 31;
// Measured after quotes are resolved, so a doubled quote counts once.
constexpr std::size_t kLongestToken = 4094;

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Splits the text into tokens without marking which were quoted. For val Name = s 'it''s' the
// result is val, Name, =, s and it's; '' alone gives an empty token, which is how empty data is
// written.
Result Tokenize(std::wstring_view script, std::vector<std::wstring>& tokens) {
  std::size_t i = 0;
  while (true) {
    while (i < script.size() && IsSpace(script[i])) ++i;
    if (i == script.size()) return kResultOk;
    std::wstring token;
    if (script[i] == L'\'') {
      ++i;
      while (true) {
        if (i == script.size()) return kResultScriptError;
        if (script[i] == L'\'') {
          // Looked at before the closing case, or the first of two quotes would end the token.
          if (i + 1 < script.size() && script[i + 1] == L'\'') {
            token += L'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        token += script[i++];
      }
    } else {
      while (i < script.size() && !IsSpace(script[i])) token += script[i++];
    }
    if (token.size() > kLongestToken) return kResultScriptError;
    tokens.push_back(std::move(token));
  }
}

bool FindRoot(std::wstring_view name, RootKey& root) {
  static const struct {
    const wchar_t* shortName;
    const wchar_t* longName;
    RootKey root;
  } kRoots[] = {
      {L"HKCR", L"HKEY_CLASSES_ROOT", RootKey::ClassesRoot},
      {L"HKCU", L"HKEY_CURRENT_USER", RootKey::CurrentUser},
      {L"HKLM", L"HKEY_LOCAL_MACHINE", RootKey::LocalMachine},
      {L"HKU", L"HKEY_USERS", RootKey::Users},
      {L"HKPD", L"HKEY_PERFORMANCE_DATA", RootKey::PerformanceData},
      {L"HKDD", L"HKEY_DYN_DATA", RootKey::DynData},
      {L"HKCC", L"HKEY_CURRENT_CONFIG", RootKey::CurrentConfig},
  };
  for (const auto& r : kRoots) {
    if (EqualsIgnoringCase(name, r.shortName) || EqualsIgnoringCase(name, r.longName)) {
      root = r.root;
      return true;
    }
  }
  return false;
}

// A recursive descent parser with one token of lookahead: Script reads root blocks, Block reads
// entries, and Entry calls Block again for children. The position only moves forward, and tokens_
// is a reference, so the vector has to outlive the parser.
class Parser {
 public:
  explicit Parser(const std::vector<std::wstring>& tokens) : tokens_(tokens) {}

  Result Script(std::vector<RootBlock>& blocks) {
    while (!AtEnd()) {
      RootBlock block{};
      if (!FindRoot(Take(), block.root)) return kResultScriptError;
      if (AtEnd() || Take() != L"{") return kResultScriptError;
      const Result hr = Block(block.entries);
      if (Failed(hr)) return hr;
      blocks.push_back(std::move(block));
    }
    return kResultOk;
  }

 private:
  bool AtEnd() const { return position_ == tokens_.size(); }
  // Peek and Take don't check the range; callers test AtEnd first.
  const std::wstring& Peek() const { return tokens_[position_]; }
  const std::wstring& Take() { return tokens_[position_++]; }
  bool TakeIf(std::wstring_view keyword) {
    if (AtEnd() || !EqualsIgnoringCase(Peek(), keyword)) return false;
    ++position_;
    return true;
  }

  // The entries up to and including the closing brace.
  Result Block(std::vector<ScriptEntry>& entries) {
    while (true) {
      if (AtEnd()) return kResultScriptError;
      if (TakeIf(L"}")) return kResultOk;
      ScriptEntry entry;
      const Result hr = Entry(entry);
      if (Failed(hr)) return hr;
      entries.push_back(std::move(entry));
    }
  }

  Result Entry(ScriptEntry& entry) {
    // The flags are taken in this order only. With NoRemove ForceRemove Key, NoRemove is taken as
    // a flag, ForceRemove becomes the key's name and Key starts the next entry.
    entry.forceRemove = TakeIf(L"ForceRemove");
    entry.noRemove = TakeIf(L"NoRemove");
    if (TakeIf(L"val")) {
      entry.isValue = true;
      if (AtEnd()) return kResultScriptError;
      entry.name = Take();
      // A value needs its data, unlike a key, and can't have children.
      if (!TakeIf(L"=")) return kResultScriptError;
      return Data(entry);
    }
    if (AtEnd()) return kResultScriptError;
    entry.name = Take();
    // Each entry is one level, so a path has to be written as nested blocks; value names, handled
    // above, may hold backslashes.
    if (entry.name.find(L'\\') != std::wstring::npos) return kResultScriptError;
    if (TakeIf(L"=")) {
      const Result hr = Data(entry);
      if (Failed(hr)) return hr;
    }
    if (TakeIf(L"{")) return Block(entry.children);
    return kResultOk;
  }

  // A type letter and its data; strings are the only type.
  Result Data(ScriptEntry& entry) {
    if (!TakeIf(L"s") || AtEnd()) return kResultScriptError;
    // Tells a key given an empty default value from one given none, which RegisterKey leaves
    // alone.
    entry.hasData = true;
    entry.data = Take();
    return kResultOk;
  }

  const std::vector<std::wstring>& tokens_;
  std::size_t position_ = 0;
};

}  // namespace

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  // Folds A to Z alone, so the result doesn't depend on the locale and other letters have to match
  // exactly.
  auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Copies the script in one pass and doesn't scan inserted text again, so a % in a module path
// stays as it is. It runs before tokenizing, so a quote in inserted text does count, hence the
// doubling in RunRegistryScript.
Result ReplaceVariables(std::wstring_view script, const Replacements& replacements, std::wstring& out) {
  out.clear();
  out.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != L'%') {
      out += script[i];
      continue;
    }
    if (i + 1 < script.size() && script[i + 1] == L'%') {
      out += L'%';
      ++i;
      continue;
    }
    const std::size_t close = script.find(L'%', i + 1);
    if (close == std::wstring_view::npos) return kResultScriptError;
    // For %Module% at i = 0, close is 7 and the name is the 6 characters from 1.
    const std::wstring_view name = script.substr(i + 1, close - i - 1);
    if (name.size() > kLongestVariableName) return kResultFail;
    const std::wstring* value = nullptr;
    for (const auto& [key, text] : replacements) {
      if (EqualsIgnoringCase(key, name)) {
        value = &text;
        break;
      }
    }
    if (value == nullptr) return kResultScriptError;
    out += *value;
    i = close;
  }
  return kResultOk;
}

// On failure blocks may already hold the root blocks read before the error, so the result has to
// be tested before using them.
Result ParseScript(std::wstring_view script, std::vector<RootBlock>& blocks) {
  std::vector<std::wstring> tokens;
  const Result hr = Tokenize(script, tokens);
  if (Failed(hr)) return hr;
  return Parser(tokens).Script(blocks);
}

}  // namespace mw
