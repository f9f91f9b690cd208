/*
 * Folds UTF-8 text one sequence at a time by binary search in a table of code points, copying
 * whatever the table does not list.
 */
#include "tool/case_folding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "property/utf8.h"

namespace mw::tool {

namespace {

struct Folding {
  char32_t code;
  char32_t folded[3];  // ended early by 0
};

// The rows must ascend by code, since CaseFolded's binary search relies on it.
constexpr Folding kFoldings[] = {
#include "tool/case_folding_table.inc"
};

}  // namespace

std::string CaseFolded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const Utf8Sequence sequence = ReadUtf8Sequence(p, end);
    if (!sequence.valid) {
      // A bad byte is copied alone and reading resumes at the next one, so a valid sequence after
      // it is still folded.
      out += static_cast<char>(*p++);
      continue;
    }
    const auto* found = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), sequence.code,
                                         [](const Folding& row, char32_t code) { return row.code < code; });
    if (found != std::end(kFoldings) && found->code == sequence.code) {
      for (const char32_t code : found->folded) {
        if (code != 0) AppendUtf8(out, code);
      }
    } else {
      out.append(reinterpret_cast<const char*>(p), sequence.length);
    }
    p += sequence.length;
  }
  return out;
}

}  // namespace mw::tool
