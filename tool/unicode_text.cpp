/*
 * Folds case, composes text to NFC and cuts text between graphemes, all on UTF-8 read by
 * ReadUtf8Sequence. Nfc collects valid characters into runs; NfcOfRun decomposes a run, puts its
 * marks in order and composes it again. The data comes from the included tables, whose rows have
 * the types declared just before them and are found by binary search, so they must stay sorted.
 * Nothing is kept between calls.
 */
#include "tool/unicode_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "property/utf8.h"

namespace mw::tool {

namespace {

// Up to three characters for one: the sharp s, U+00DF, gives s, s and a closing 0.
struct Folding {
  char32_t code;
  char32_t folded[3];  // ended early by 0
};
// One step only; Decompose goes on with the parts. U+1EC7 gives U+1EB9 and U+0302, and U+1EB9 then
// gives e and U+0323.
struct Decomposition {
  char32_t code;
  char32_t parts[2];  // the second 0 for one
};
// A character's canonical combining class; one that is not in the table has class 0 and is a
// starter.
struct Class {
  char32_t code;
  unsigned char value;
};
// Sorted by `first`, then by `second`, as the search in Composed compares them.
struct Composition {
  char32_t first, second, composed;
};
// Both ends belong to the range.
struct Range {
  char32_t first, last;
};

#include "tool/unicode_tables.inc"

// Rows must ascend by code. The result points into the table, or is null where the code has no row
// of its own.
template <class Row, std::size_t Size>
const Row* Find(const Row (&rows)[Size], char32_t code) {
  const Row* found = std::lower_bound(std::begin(rows), std::end(rows), code,
                                      [](const Row& row, char32_t key) { return row.code < key; });
  return found != std::end(rows) && found->code == code ? found : nullptr;
}

// Hangul syllables are composed and decomposed by rule, not by table.
constexpr char32_t kSyllables = 0xAC00, kLeads = 0x1100, kVowels = 0x1161, kTrails = 0x11A7;
// 19 leads * 21 vowels * 28 trails = 11172. The 28 include "no trail", which is why kTrails is one
// below the first real trailing jamo, 0x11A8.
constexpr char32_t kVowelCount = 21, kTrailCount = 28, kSyllableCount = 11172;

unsigned ClassOf(char32_t code) {
  const Class* found = Find(kClasses, code);
  return found == nullptr ? 0 : found->value;
}

// Appends the full decomposition, or the character itself where it has none. For the syllable
// 0xD55C the index is 10588: 10588 / 588 = 18 gives lead 0x1112, the remainder 4 / 28 = 0 gives
// vowel 0x1161, and 10588 % 28 = 4 gives trail 0x11AB.
void Decompose(char32_t code, std::vector<char32_t>& out) {
  if (code >= kSyllables && code < kSyllables + kSyllableCount) {
    const char32_t index = code - kSyllables;
    out.push_back(kLeads + index / (kVowelCount * kTrailCount));
    out.push_back(kVowels + index % (kVowelCount * kTrailCount) / kTrailCount);
    if (index % kTrailCount != 0) out.push_back(kTrails + index % kTrailCount);
    return;
  }
  const Decomposition* found = Find(kDecompositions, code);
  if (found == nullptr) {
    out.push_back(code);
    return;
  }
  Decompose(found->parts[0], out);
  if (found->parts[1] != 0) Decompose(found->parts[1], out);
}

// The character `first` and `second` compose to, or 0.
char32_t Composed(char32_t first, char32_t second) {
  // A lead and a vowel make a syllable without a trail: 0x1112 and 0x1161 give 0xAC00 + (18 * 21 +
  // 0) * 28 = 0xD558.
  if (first >= kLeads && first < kLeads + 19 && second >= kVowels && second < kVowels + kVowelCount) {
    return kSyllables + ((first - kLeads) * kVowelCount + (second - kVowels)) * kTrailCount;
  }
  // Only a syllable that has no trail yet, a multiple of 28, may take one; otherwise the sum would
  // land on a different syllable. 0xD558 with 0x11AB gives 0xD55C.
  if (first >= kSyllables && first < kSyllables + kSyllableCount && (first - kSyllables) % kTrailCount == 0 &&
      second > kTrails && second < kTrails + kTrailCount) {
    return first + (second - kTrails);
  }
  const Composition* found = std::lower_bound(
      std::begin(kCompositions), std::end(kCompositions), std::pair{first, second},
      [](const Composition& row, const std::pair<char32_t, char32_t>& key) {
        return row.first != key.first ? row.first < key.first : row.second < key.second;
      });
  return found != std::end(kCompositions) && found->first == first && found->second == second ? found->composed : 0;
}

bool IsMark(char32_t code) {
  // Finds the first range that starts after `code`; only the one before it can hold the code. That
  // needs ranges in order and without overlap.
  const Range* found = std::upper_bound(std::begin(kMarks), std::end(kMarks), code,
                                        [](char32_t key, const Range& row) { return key < row.first; });
  return found != std::begin(kMarks) && code <= (found - 1)->last;
}

bool IsRegionalIndicator(char32_t code) { return code >= 0x1F1E6 && code <= 0x1F1FF; }

// A run of valid UTF-8 in NFC, the bytes that are no UTF-8 between runs
// kept as they are.
void NfcOfRun(const std::vector<char32_t>& run, std::string& out) {
  std::vector<char32_t> decomposed;
  for (const char32_t code : run) Decompose(code, decomposed);
  // Canonical order: each run of marks by class, stably.
  for (std::size_t i = 0; i < decomposed.size();) {
    if (ClassOf(decomposed[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < decomposed.size() && ClassOf(decomposed[end]) != 0) ++end;
    // Stable because marks of one class must keep their order. In e, U+0302 (230), U+0323 (220)
    // the two marks change places, so both spellings compose to the same letter.
    std::stable_sort(decomposed.begin() + static_cast<std::ptrdiff_t>(i),
                     decomposed.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char32_t a, char32_t b) { return ClassOf(a) < ClassOf(b); });
    i = end;
  }
  std::vector<char32_t> composed;
  // An index into `composed`, not into `decomposed`. Marks before the first starter are copied
  // without composing.
  std::size_t starter = 0;
  bool haveStarter = false;
  unsigned lastClass = 0;
  for (const char32_t code : decomposed) {
    const unsigned klass = ClassOf(code);
    // Composes with the last starter unless a mark of its class or a
    // starter stands between (blocked).
    if (haveStarter && (composed.size() == starter + 1 || (lastClass != 0 && lastClass < klass))) {
      if (const char32_t with = Composed(composed[starter], code); with != 0) {
        composed[starter] = with;
        // The mark has gone into the starter, so it blocks nothing and lastClass stays. After e
        // and U+0323 became U+1EB9, U+0302 still finds the starter last and gives U+1EC7.
        continue;
      }
    }
    // A starter that did not compose with the one before takes over: later marks belong to it.
    if (klass == 0) {
      starter = composed.size();
      haveStarter = true;
      lastClass = 0;
    } else {
      lastClass = klass;
    }
    composed.push_back(code);
  }
  for (const char32_t code : composed) AppendUtf8(out, code);
}

}  // namespace

// Folds only and does not normalize, so composed and decomposed spellings of one letter still
// differ afterwards.
std::string CaseFolded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // ASCII folds to its small letters alone.
    if (*p < 0x80) {
      out += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
      ++p;
      continue;
    }
    const Utf8Sequence sequence = ReadUtf8Sequence(p, end);
    if (!sequence.valid) {
      // Steps a single byte, so that reading resumes at the very next one.
      out += static_cast<char>(*p++);
      continue;
    }
    if (const Folding* found = Find(kFoldings, sequence.code)) {
      // Zeros are only padding and must not reach the text.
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

std::string Nfc(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::vector<char32_t> run;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const Utf8Sequence sequence = ReadUtf8Sequence(p, end);
    if (!sequence.valid) {
      // The run goes out before the stray byte to keep the order. The byte also parts the runs: a
      // mark after it does not compose with a letter before it.
      NfcOfRun(run, out);
      run.clear();
      out += static_cast<char>(*p++);
      continue;
    }
    run.push_back(sequence.code);
    p += sequence.length;
  }
  // The last run has no stray byte after it to send it out; an empty one adds nothing.
  NfcOfRun(run, out);
  return out;
}

std::string CutOnGrapheme(const std::string& text, std::size_t bytes) {
  // Beyond this the text is longer than `bytes`, so the loop below passes the limit at the text's
  // end at the latest.
  if (text.size() <= bytes) return text;
  // Each character's start and code, up to the first that does not fit.
  std::vector<std::pair<std::size_t, char32_t>> characters;
  const auto* start = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = start + text.size();
  for (const auto* p = start;;) {
    const Utf8Sequence sequence = ReadUtf8Sequence(p, end);
    characters.emplace_back(static_cast<std::size_t>(p - start), sequence.valid ? sequence.code : 0xFFFD);
    p += sequence.length;
    if (static_cast<std::size_t>(p - start) > bytes) break;
  }
  // The cut goes before the last of them, and back over what that one,
  // or what stands before the cut, binds to its neighbour.
  std::size_t cut = characters.size() - 1;
  // Steps back until the cut parts nothing. For "abe" with an acute and 3 bytes, the acute is the
  // first not to fit; being a mark it moves the cut before the e, which leaves "ab". At 0 nothing
  // is kept.
  while (cut > 0) {
    const char32_t next = characters[cut].second, before = characters[cut - 1].second;
    // A skin tone has no rule of its own here: kMarks must cover it, and the joiner too, for the
    // cuts the tests expect.
    if (IsMark(next) || before == 0x200D) {
      --cut;
      continue;
    }
    std::size_t indicators = 0;
    while (indicators < cut && IsRegionalIndicator(characters[cut - 1 - indicators].second)) ++indicators;
    // An odd count of a flag's letters before the cut: the last is half a flag.
    if (IsRegionalIndicator(next) && indicators % 2 == 1) {
      --cut;
      continue;
    }
    break;
  }
  return text.substr(0, characters[cut].first);
}

}  // namespace mw::tool
