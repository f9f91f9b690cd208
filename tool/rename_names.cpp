/*
 * Turns a format such as {date}/{title} and a recording's values into the folders and the name it
 * is moved to. ParseRenameFormat cuts the format into parts, FieldsOf turns a file's values into
 * text, and RenamedPath joins the two and splits the result at separators. Text from the file is
 * cleaned before it is joined, so a '/' in a title becomes '-' and opens no folder, while one in
 * the format does.
 */
#include "tool/rename_names.h"

#include <cstring>

#include "property/store_table.h"
#include "property/utf8.h"
#include "tool/format.h"
#include "tool/system.h"
#include "tool/unicode_text.h"
#include "tool/windows_names.h"

namespace mw::tool {

namespace {

const char* const kFields[] = {"title", "episode", "station", "date", "time", "year", "month", "day"};

// Composed to NFC first, so that an accented letter stored as one character or as two gives the
// same name.
std::string TextOf(const FileValues& file, const PropertyKey& key) {
  const KeyedValue* value = file.Find(key);
  return value == nullptr ? std::string() : SafeText(Nfc(Utf8Text(*value->value)));
}

}  // namespace

// Each field takes the literal text before it: "{date} - {title}x" gives the parts ("", date) and
// (" - ", title), with "x" left as the text after.
bool ParseRenameFormat(const std::string& text, RenameFormat& format, std::string& why) {
  format = {};
  std::string literal;
  bool title = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      if (text[i] == '}') {
        why = "a '}' without its '{'";
        return false;
      }
      literal += text[i];
      continue;
    }
    const std::size_t end = text.find('}', i);
    if (end == std::string::npos) {
      why = "a '{' without its '}'";
      return false;
    }
    const std::string field = text.substr(i + 1, end - i - 1);
    bool known = false;
    for (const char* name : kFields) known = known || field == name;
    if (!known) {
      why = "no field {" + field + "}: the fields are {title}, {episode}, {station}, {date}, {time}, {year}, "
            "{month} and {day}";
      return false;
    }
    title = title || field == "title";
    format.parts.push_back({literal, field});
    literal.clear();
    // The loop's ++i steps past this '}', so one met at the top of the loop has no '{'.
    i = end;
  }
  format.after = literal;
  if (!title) {
    why = "no {title}: a name made without it would give every recording the same";
    return false;
  }
  return true;
}

const std::string& RenameFields::Of(const std::string& field) const {
  if (field == "title") return title;
  if (field == "episode") return episode;
  if (field == "station") return station;
  if (field == "date") return date;
  if (field == "time") return time;
  if (field == "year") return year;
  if (field == "month") return month;
  // Meant for day alone, which holds while ParseRenameFormat made the field: a name added to
  // kFields needs its own line above.
  return day;
}

namespace {
const PropertyKey* const kFieldKeys[] = {&kTitleKey, &kEpisodeNameKey, &kStationNameKey, &kRecordingTimeKey};
}  // namespace

const std::span<const PropertyKey* const> kRenameKeys = kFieldKeys;

RenameFields FieldsOf(const FileValues& file) {
  RenameFields fields;
  // A title of dots and spaces alone is none.
  fields.title = SafeName(TextOf(file, kTitleKey));
  fields.episode = TextOf(file, kEpisodeNameKey);
  fields.station = TextOf(file, kStationNameKey);
  if (const KeyedValue* start = file.Find(kRecordingTimeKey)) {
    const std::string local = LocalTime(start->value->number, false);  // YYYY-MM-DD HH:MM
    // The cuts below count on all 16 characters: 2024-03-09 20:15 gives the time 20-15. Another
    // length leaves the date and time fields empty.
    if (local.size() == 16) {
      fields.date = local.substr(0, 10);
      fields.time = local.substr(11, 2) + "-" + local.substr(14, 2);
      fields.year = local.substr(0, 4);
      fields.month = local.substr(5, 2);
      fields.day = local.substr(8, 2);
    }
  }
  return fields;
}

std::string SafeText(const std::string& text) {
  std::string safe;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    if (length == 0) {
      ++p;
      continue;
    }
    const unsigned char byte = *p;
    if (byte < 0x20 || byte == 0x7F || (byte == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) ||
        SteersDisplay(ReadUtf8Sequence(p, end).code)) {
      p += length;
      continue;
    }
    if (byte == '*') {
      safe += 'x';
    } else if (byte == '"') {
      safe += '\'';
    } else if (std::strchr("/\\:?<>|", byte) != nullptr) {
      // strchr would also match a zero byte, but that was dropped with the control characters
      // above.
      safe += '-';
    } else {
      safe.append(reinterpret_cast<const char*>(p), length);
    }
    p += length;
  }
  return safe;
}

std::string SafeName(const std::string& name) {
  std::size_t start = 0;
  while (start < name.size() && (name[start] == '.' || name[start] == ' ')) ++start;
  std::size_t end = name.size();
  while (end > start && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
  // Trimmed before the device check, so that dots and spaces around a device's name do not hide
  // it. The mark goes before the first dot, as in CON_.ts.
  std::string safe = name.substr(start, end - start);
  // A device's name stays a file's with a mark after it.
  if (!safe.empty() && IsDeviceName(safe)) safe.insert(safe.find('.') == std::string::npos ? safe.size() : safe.find('.'), "_");
  return safe;
}

std::vector<std::string> RenamedPath(const RenameFormat& format, const RenameFields& fields, std::size_t titleBytes) {
  std::string whole;
  for (const RenameFormat::Part& part : format.parts) {
    std::string value = part.field == "title" ? CutOnGrapheme(fields.title, titleBytes) : fields.Of(part.field);
    // With "{title} - {episode}", the title News and no episode, this gives "News" and not "News -
    // ".
    if (value.empty()) continue;
    whole += part.before + value;
  }
  whole += format.after;
  std::vector<std::string> steps;
  for (std::size_t start = 0; start <= whole.size();) {
    std::size_t slash = start;
    while (slash < whole.size() && !IsSeparator(whole[slash])) ++slash;
    // Each step is cleaned again as a whole: a title cut short may now end in a space, and the
    // format's own text has not been cleaned yet.
    const std::string step = SafeName(SafeText(whole.substr(start, slash - start)));
    if (!step.empty()) steps.push_back(step);
    start = slash + 1;
  }
  return steps;
}

std::size_t Utf16Length(const std::string& name) {
  std::size_t units = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) add nothing. A lead byte from F0 up starts a character beyond
    // U+FFFF, a surrogate pair in UTF-16, so its four bytes count as 2.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}


}  // namespace mw::tool
