#include "tool/journal.h"

#include <cstdio>

#include "tool/format.h"

namespace mw::tool {

namespace {

// Tabs, line ends, backslashes and every byte that is no printable UTF-8
// escaped; everything else as it is.
std::string Escaped(const std::string& path) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(path.data());
  const auto* end = p + path.size();
  while (p < end) {
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    if (length > 1 || (length == 1 && *p >= 0x20 && *p != 0x7F && *p != '\\')) {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
      continue;
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", *p++);
    out += octal;
  }
  return out;
}

bool Unescaped(const std::string& field, std::string& path) {
  path.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      path += field[i];
      continue;
    }
    if (field.size() - i < 4) return false;
    unsigned value = 0;
    for (std::size_t j = 1; j <= 3; ++j) {
      const char digit = field[i + j];
      if (digit < '0' || digit > '7') return false;
      value = value * 8 + static_cast<unsigned>(digit - '0');
    }
    if (value > 0xFF) return false;
    path += static_cast<char>(value);
    i += 3;
  }
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

std::string JournalLine(const JournalEntry& entry) {
  switch (entry.kind) {
    case JournalEntry::Folder:
      return "folder\t" + Escaped(entry.from) + "\n";
    case JournalEntry::Move:
      return "move\t" + Escaped(entry.from) + "\t" + Escaped(entry.to) + "\n";
    case JournalEntry::Back:
      break;
  }
  return "back\t" + Escaped(entry.from) + "\t" + Escaped(entry.to) + "\n";
}

bool ReadJournal(const std::string& saved, std::vector<JournalEntry>& entries, std::string& why) {
  entries.clear();
  // As an editor may have saved it: a byte-order mark before it, CR LF
  // line ends (no path holds a raw CR: it is escaped).
  std::string text = saved.starts_with("\xEF\xBB\xBF") ? saved.substr(3) : saved;
  std::erase(text, '\r');
  if (!text.starts_with(kJournalStart)) {
    why = "not a journal of marrowick --rename";
    return false;
  }
  std::size_t number = 1;
  for (std::size_t start = std::string(kJournalStart).size(); start < text.size(); ++number) {
    const std::size_t end = text.find('\n', start);
    // Cut short: the run was killed as it wrote it, before the move.
    if (end == std::string::npos) break;
    const std::vector<std::string> fields = Fields(text.substr(start, end - start));
    start = end + 1;
    JournalEntry entry{JournalEntry::Move, {}, {}};
    bool read = false;
    if (fields.size() == 2 && fields[0] == "folder") {
      entry.kind = JournalEntry::Folder;
      read = Unescaped(fields[1], entry.from);
    } else if (fields.size() == 3 && (fields[0] == "move" || fields[0] == "back")) {
      entry.kind = fields[0] == "move" ? JournalEntry::Move : JournalEntry::Back;
      read = Unescaped(fields[1], entry.from) && Unescaped(fields[2], entry.to);
    }
    if (!read || entry.from.empty() || (entry.kind != JournalEntry::Folder && entry.to.empty())) {
      why = "line " + std::to_string(number + 1) + " is no entry of a journal: nothing was undone";
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace mw::tool
