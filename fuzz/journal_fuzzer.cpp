// A rename's journal is read back by --undo, after anyone may have edited
// it: whatever it holds, reading it never fails unsafely, and what it reads
// is written back as the same entries. Text from a file made a name is
// always one that every file system takes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tool/journal.h"
#include "tool/rename_names.h"
#include "tool/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  mw::tool::Journal journal, again;
  std::string why;
  if (mw::tool::ReadJournal(text, journal, why)) {
    const auto& entries = journal.entries;
    std::string written = mw::tool::kJournalStart;
    for (const auto& entry : entries) written += mw::tool::JournalLine(entry);
    if (!mw::tool::ReadJournal(written, again, why) || again.entries.size() != entries.size() || again.cut) std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& a = again.entries[i];
      const auto& b = entries[i];
      if (a.kind != b.kind || a.from != b.from || a.to != b.to) std::abort();
      if (b.identified && (a.device != b.device || a.inode != b.inode || a.size != b.size || a.modified != b.modified)) {
        std::abort();
      }
    }
  }
  const std::string name = mw::tool::SafeName(mw::tool::SafeText(text));
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("/\\:*?\"<>|", c) != nullptr) std::abort();
  }
  if (!name.empty() && (name.front() == '.' || name.back() == '.' || name.back() == ' ')) std::abort();
  if (mw::tool::CutOnGrapheme(name, size % 256).size() > size % 256) std::abort();
  // NFC is stable: a name made twice is the same name.
  const std::string nfc = mw::tool::Nfc(text);
  if (mw::tool::Nfc(nfc) != nfc) std::abort();
  return 0;
}
