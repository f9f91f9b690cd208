/*
 * Builds a recording's .nfo sidecar and puts it in the folder, leaving alone what this command did
 * not write. NfoContent makes the XML, which starts with the declaration and the mark. WriteNfo
 * has Look examine what stands at the name, and only a file with that same start may be replaced.
 * Equal content is not written again; anything else goes through WholeFile: open, write, commit.
 */
#include "tool/nfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kinds/all_kinds.h"
#include "marrowick_version.h"
#include "platform/file_time.h"
#include "tool/format.h"
#include "tool/whole_file.h"

namespace mw::tool {

namespace {

// How a sidecar that this command wrote begins: the XML declaration, then
// this comment.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// IsOurs compares this text byte for byte, so after any change to it sidecars written earlier
// would no longer be recognized and would be left as they are.
const char kMark[] = "<!-- Written by marrowick from the recording's header; delete this file to undo. -->\n";

// A sidecar of ours is small; anything larger is another program's.
constexpr std::size_t kLargestOwn = 1 << 20;

// An empty text gives no element at all. The name is not escaped, so it must be a valid XML name.
std::string Element(const char* name, const std::string& text) {
  const std::string escaped = XmlText(text);
  if (escaped.empty()) return {};
  return std::string("  <") + name + ">" + escaped + "</" + name + ">\n";
}

std::string Text(const FileValues& file, const PropertyKey& key) {
  const KeyedValue* value = file.Find(key);
  return value == nullptr ? std::string() : DisplayValue(*value);
}

bool IsOurs(const std::string& content) {
  const std::string start = std::string(kDeclaration) + kMark;
  // Content shorter than the mark, an empty file included, compares unequal and so is not ours.
  return content.compare(0, start.size(), start) == 0;
}

std::string Why(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// What stands at `name` now: none, a regular file whose bytes are read, or
// something that is left as it is.
struct Present {
  bool exists = false;
  bool regular = false;
  std::string content;
  std::string reason;  // when it is left or cannot be read
};

// `regular` ends up true only for a file that was read to its end and starts with the mark. In
// every other case where something exists, `reason` says why, and WriteNfo leaves it.
Present Look(int folder, const std::string& name) {
  Present present;
  struct stat status;
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    // A failure other than "no such file" counts as something present, so that WriteNfo does not
    // write where it could not look.
    if (errno != ENOENT) present = {true, false, {}, Why("cannot be looked at", errno)};
    return present;
  }
  present.exists = true;
  if (S_ISLNK(status.st_mode)) return present.reason = "a symbolic link, not followed", present;
  if (!S_ISREG(status.st_mode)) return present.reason = std::string(NotAFile(status.st_mode)), present;
  if (static_cast<std::uint64_t>(status.st_size) > kLargestOwn) return present.reason = "not written by marrowick", present;
  // The entry may have changed since fstatat: O_NOFOLLOW refuses a symbolic link put there, and
  // O_NONBLOCK keeps the open from hanging on a FIFO.
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return present.reason = Why("cannot be read", errno), present;
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      present.reason = Why("cannot be read", errno);
      break;
    }
    if (got == 0) {
      present.regular = true;
      break;
    }
    present.content.append(buffer, static_cast<std::size_t>(got));
    // Checked again while reading, as the file may have grown since its size was taken.
    if (present.content.size() > kLargestOwn) {
      present.reason = "not written by marrowick";
      break;
    }
  }
  close(fd);
  if (present.regular && !IsOurs(present.content)) {
    present.regular = false;
    present.reason = "not written by marrowick";
  }
  return present;
}

}  // namespace

std::string NfoName(const std::string& name) {
  const std::size_t extension = std::strlen(RecKind::kExtension);
  // Only a recording's own file loses its extension; show.rec.inf becomes show.rec.inf.nfo.
  return (IsRecordingsOwnFile(name) ? name.substr(0, name.size() - extension) : name) + ".nfo";
}

std::string XmlText(const std::string& text) {
  std::string out;
  ForEachUtf8(text, [&](const unsigned char* p, std::size_t length) {
    const unsigned char c = *p;
    // EF BF BE and EF BF BF are U+FFFE and U+FFFF; the replacement character, EF BF BD, passes.
    const bool noncharacter = length == 3 && c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || noncharacter) {
      // XML 1.0 has no form for these.
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
    }
  });
  return out;
}

std::string NfoContent(const FileValues& file) {
  std::string xml = std::string(kDeclaration) + kMark + "<movie>\n";
  xml += Element("title", Text(file, kTitleKey));
  xml += Element("outline", Text(file, kSubjectKey));
  xml += Element("plot", Text(file, kProgramDescriptionKey));
  if (const KeyedValue* duration = file.Find(kDurationKey)) {
    // Adding 30 seconds rounds to the nearest minute: 5370 seconds give 90, 5369 give 89. Less
    // than 30 seconds gives 0, and the element is left out.
    const std::uint64_t minutes = (duration->value->number / kTicksPerSecond + 30) / 60;
    if (minutes > 0) xml += Element("runtime", std::to_string(minutes));
  }
  if (const KeyedValue* start = file.Find(kRecordingTimeKey)) {
    const std::string local = LocalTime(start->value->number, false);  // YYYY-MM-DD HH:MM
    if (local.size() >= 10 && local != "-") {
      xml += Element("premiered", local.substr(0, 10));
      xml += Element("aired", local.substr(0, 10));
      xml += Element("year", local.substr(0, 4));
    }
  }
  xml += Element("studio", Text(file, kStationNameKey));
  xml += Element("tag", "Recorded TV");
  // The version is part of the content that WriteNfo compares, so a new version replaces sidecars
  // whose values have not changed.
  xml += std::string("  <!-- marrowick ") + MARROWICK_VERSION + " -->\n";
  return xml + "</movie>\n";
}

NfoOutcome WriteNfo(int folder, const std::string& nfoName, const std::string& content, bool dryRun) {
  const Present present = Look(folder, nfoName);
  if (present.exists && !present.regular) return {NfoAction::Left, present.reason};
  if (present.exists && present.content == content) return {NfoAction::Unchanged, {}};
  const NfoAction action = present.exists ? NfoAction::Replaced : NfoAction::Written;
  // A dry run ends after the look, with the action that a real run would attempt.
  if (dryRun) return {action, {}};
  WholeFile file(folder, nfoName);
  // Each step runs only if the one before succeeded, so errno below comes from the step that
  // failed.
  if (file.Open() < 0 || !file.Write(content) || !file.Commit(present.exists)) {
    // A new sidecar never replaces one that appeared meanwhile; ours is
    // replaced whole.
    if (errno == EEXIST) return {NfoAction::Left, "appeared while it was written: left as it is"};
    return {NfoAction::Failed, Why("cannot be written", errno)};
  }
  return {action, {}};
}

}  // namespace mw::tool
