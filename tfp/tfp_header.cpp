/*
 * Decides whether a header is a patch's and turns its version byte into text. The property-set and
 * the store functions both take their number from ShownVersion, so the two cannot disagree; the
 * store ones also mark the text as Ansi and report that there is a value.
 */
#include "tfp/tfp_header.h"

#include <cstdio>
#include <cstring>

namespace mw {

namespace {

// No genuine first word is known; only this one marks a file that is not a
// patch.
constexpr std::uint8_t kRefusedFirstBytes[4] = {0x1A, 0x50, 0x46, 0x54};

// Widened before the addition, so byte 255 gives 256.
unsigned ShownVersion(const TfpHeader& h) { return unsigned{h.bytes[kTfpVersionOffset]} + 1; }

}  // namespace

// Compares bytes in file order, so the machine's byte order plays no part.
bool IsTfpPatch(const TfpHeader& header) { return std::memcmp(header.bytes, kRefusedFirstBytes, 4) != 0; }

void TfpVersionComments(const TfpHeader& h, std::int64_t, SetValue& v) {
  std::snprintf(v.text, sizeof v.text, "Version %u", ShownVersion(h));
}

void TfpRevision(const TfpHeader& h, std::int64_t, SetValue& v) {
  std::snprintf(v.text, sizeof v.text, "%u", ShownVersion(h));
}

bool TfpStoreVersionComments(const TfpHeader& h, std::int64_t, StoreValue& v) {
  v.form = TextForm::Ansi;
  std::snprintf(v.ansi, sizeof v.ansi, "Version %u", ShownVersion(h));
  return true;
}

bool TfpStoreRevision(const TfpHeader& h, std::int64_t, StoreValue& v) {
  v.form = TextForm::Ansi;
  std::snprintf(v.ansi, sizeof v.ansi, "%u", ShownVersion(h));
  return true;
}

}  // namespace mw
