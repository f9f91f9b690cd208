#pragma once

// The names a recording is renamed to: a format's fields filled from its
// values, each made a name that every file system and receiver the archive
// may travel to accepts.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "tool/file_values.h"

namespace mw::tool {

// FORMAT with its fields: {title}, {episode}, {station}, {date}, {time},
// {year}, {month}, {day}; '/' files into folders (and '\\' on Windows).
struct RenameFormat {
  // Each field with the text before it (since the field before, or the
  // start), and the text after the last.
  struct Part {
    std::string before;
    std::string field;
  };
  std::vector<Part> parts;
  std::string after;
};

// Parses FORMAT; false, with `why`, for an unknown field, an unclosed
// brace or a format without {title}.
bool ParseRenameFormat(const std::string& text, RenameFormat& format, std::string& why);

// The text of every field of `file` (empty where it has none), local time
// as the listing shows it, each made safe for a name.
struct RenameFields {
  std::string title, episode, station, date, time, year, month, day;
  const std::string& Of(const std::string& field) const;
};
RenameFields FieldsOf(const FileValues& file);
// The values FieldsOf reads: all a reader need make of a recording.
extern const std::span<const PropertyKey* const> kRenameKeys;

// The folders and the name (without a suffix) that `format` gives for
// `fields`, the title cut to `titleBytes` at most: a field that is empty
// is left out with the text before it, and every folder and the name are
// made safe. Empty where no name is left.
std::vector<std::string> RenamedPath(const RenameFormat& format, const RenameFields& fields, std::size_t titleBytes);

// Text from a file made fit for a part of a name: the characters that
// Windows forbids replaced as the receivers replace them ('*' by 'x', '"'
// by '\'', the rest by '-'), control characters, the characters that
// steer the display and what is no UTF-8 dropped.
std::string SafeText(const std::string& text);
// A whole folder's or file's name made safe: no leading dots, no trailing
// dots or spaces, no reserved device name; empty where nothing is left.
std::string SafeName(const std::string& name);

// A name's length in UTF-16 units, as Windows, SMB and FAT count it.
std::size_t Utf16Length(const std::string& name);
// Whether a name fits every file system: 255 bytes and 255 UTF-16 units.
inline bool FitsEveryFileSystem(const std::string& name) { return name.size() <= 255 && Utf16Length(name) <= 255; }


}  // namespace mw::tool
