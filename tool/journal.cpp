/*
 * Writes and reads the lines of a rename journal. JournalLine escapes the paths of an entry and
 * joins its fields with tabs; ReadJournal takes the version from the first line, then has
 * ReadJournalLine split, unescape and check each line after it. Escaped and Unescaped have to stay
 * a pair: a raw tab or line end within a path would be taken for the end of a field or a line.
 */
#include "tool/journal.h"

#include <cstdio>
#include <type_traits>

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

// Takes back what Escaped wrote: a backslash has to be followed by three octal digits. For \011
// the value runs 0, 1, 9, which is a tab. On false, `path` may be partly filled.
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
    // Three octal digits reach 511, but the last byte is \377.
    if (value > 0xFF) return false;
    path += static_cast<char>(value);
    i += 3;
  }
  return true;
}

// Keeps empty fields, so there is always one field more than there are tabs; an empty line gives a
// single empty field, which ReadJournalLine refuses.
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
    case JournalEntry::Root:
      return "root\t" + Escaped(entry.from) + "\n";
    case JournalEntry::Folder:
      return "folder\t" + Escaped(entry.from) + "\n";
    case JournalEntry::Move:
      return "move\t" + Escaped(entry.from) + "\t" + Escaped(entry.to) + "\t" + std::to_string(entry.device) + "\t" +
             std::to_string(entry.inode) + "\t" + std::to_string(entry.size) + "\t" + std::to_string(entry.modified) +
             "\n";
    case JournalEntry::Back:
      break;
  }
  return "back\t" + Escaped(entry.from) + "\t" + Escaped(entry.to) + "\n";
}

namespace {

constexpr const char* kFirstJournalStart = "# marrowick rename journal 1\n";

template <class Number>
bool NumberOf(const std::string& field, Number& number) {
  // Twenty characters are enough for the largest unsigned 64-bit number, 18446744073709551615.
  if (field.empty() || field.size() > 20) return false;
  const bool negative = field[0] == '-';
  if (negative && !std::is_signed_v<Number>) return false;
  unsigned long long value = 0;
  for (std::size_t i = negative ? 1 : 0; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    const unsigned digit = static_cast<unsigned>(field[i] - '0');
    // Tests before the step whether value * 10 + digit still fits in 64 bits: after
    // 1844674407370955161 a 5 passes and a 6 is refused.
    if (value > (~0ull - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // A minus sign alone gets through the loop without a digit.
  if (negative && field.size() == 1) return false;
  number = negative ? static_cast<Number>(-static_cast<long long>(value)) : static_cast<Number>(value);
  return true;
}

}  // namespace

int JournalVersion(const std::string& firstLine) {
  std::string line = firstLine.starts_with("\xEF\xBB\xBF") ? firstLine.substr(3) : firstLine;
  if (line.ends_with('\r')) line.pop_back();
  // The start lines it is compared with end in a line feed, which ReadJournal has cut off.
  line += '\n';
  return line == kJournalStart ? 2 : line == kFirstJournalStart ? 1 : 0;
}

bool ReadJournalLine(std::string line, int version, JournalEntry& entry) {
  // As an editor may have saved it, with CR LF (no path holds a raw CR:
  // it is escaped).
  if (line.ends_with('\r')) line.pop_back();
  const std::vector<std::string> fields = Fields(line);
  const bool first = version == 1;
  // Clears what an earlier line left in `entry`, its identity included.
  entry = {JournalEntry::Move, {}, {}};
  bool read = false;
  // The number of fields counts along with the word: a move has three in version 1 and seven in
  // version 2, and a root is known only to version 2.
  if (fields.size() == 2 && (fields[0] == "folder" || (!first && fields[0] == "root"))) {
    entry.kind = fields[0] == "root" ? JournalEntry::Root : JournalEntry::Folder;
    read = Unescaped(fields[1], entry.from);
  } else if (fields.size() == 3 && (fields[0] == "back" || (first && fields[0] == "move"))) {
    entry.kind = fields[0] == "move" ? JournalEntry::Move : JournalEntry::Back;
    read = Unescaped(fields[1], entry.from) && Unescaped(fields[2], entry.to);
  } else if (fields.size() == 7 && !first && fields[0] == "move") {
    entry.identified = true;
    read = Unescaped(fields[1], entry.from) && Unescaped(fields[2], entry.to) && NumberOf(fields[3], entry.device) &&
           NumberOf(fields[4], entry.inode) && NumberOf(fields[5], entry.size) && NumberOf(fields[6], entry.modified);
  }
  // Relies on the order of Kind: Root and Folder, which stand before Move, have one path, while
  // Move and Back need both.
  return read && !entry.from.empty() && (entry.kind < JournalEntry::Move || !entry.to.empty());
}

bool ReadJournal(const std::string& text, Journal& journal, std::string& why) {
  journal = {};
  std::size_t end = text.find('\n');
  const int version = end == std::string::npos ? 0 : JournalVersion(text.substr(0, end));
  if (version == 0) {
    why = "not a journal of marrowick --rename";
    return false;
  }
  std::size_t number = 1;
  for (std::size_t start = end + 1; start < text.size(); ++number) {
    end = text.find('\n', start);
    // A last line without its line end is not read, even if it looks whole, and the journal still
    // counts as read.
    if (end == std::string::npos) {
      journal.cut = true;
      break;
    }
    JournalEntry entry;
    if (!ReadJournalLine(text.substr(start, end - start), version, entry)) {
      why = "line " + std::to_string(number + 1) + " is no entry of a journal: nothing was undone";
      return false;
    }
    start = end + 1;
    journal.entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace mw::tool
