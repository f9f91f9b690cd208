/*
 * Turns the header values of one recording into a small XML document and puts it on disk.
 * NfoContent builds the whole text in memory, each value going through Text for lookup and through
 * Element for escaping, so a missing value leaves no element. WriteNfo then compares that text
 * with what already stands under the name and decides whether to write at all. Both halves share
 * kStart: it opens the content and is also the mark by which a later run knows its own file.
 */
#include "tool/nfo.h"


#include <cstdio>
#include <cstring>

#include "kinds/all_kinds.h"
#include "marrowick_version.h"
#include "platform/file_time.h"
#include "tool/format.h"
#include "tool/whole_file.h"

namespace mw::tool {

namespace {

// Emptiness is tested after escaping, so a value made up only of characters that XmlText drops
// leaves no element either. `name` goes in unescaped and must be a valid tag name.
std::string Element(const char* name, const std::string& text) {
  const std::string escaped = XmlText(text);
  if (escaped.empty()) return {};
  return std::string("  <") + name + ">" + escaped + "</" + name + ">\n";
}

std::string Text(const FileValues& file, const PropertyKey& key) {
  const KeyedValue* value = file.Find(key);
  return value == nullptr ? std::string() : DisplayValue(*value);
}

// A sidecar of ours begins so, and is small; anything else is another
// program's.
constexpr char kStart[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!-- Written by marrowick from the recording's header; delete this file to undo. -->\n";
// The comparison is exact, so `start` must be just as long as the mark, hence the `- 1` below for
// the terminating zero. Changing one byte of kStart makes sidecars from earlier runs count as
// another program's.
bool IsOurNfo(std::string_view start) { return start == kStart; }
constexpr Mark kNfoMark{sizeof kStart - 1, IsOurNfo, 1 << 20};

}  // namespace

std::string NfoName(const std::string& name) {
  const std::size_t extension = std::strlen(RecKind::kExtension);
  // Only the length of the extension is cut, so its case does not matter: "talk.REC" gives
  // "talk.nfo". A name that is not a recording's own keeps its extension and gets ".nfo" after it.
  return (IsRecordingsOwnFile(name) ? name.substr(0, name.size() - extension) : name) + ".nfo";
}

std::string XmlText(const std::string& text) {
  std::string out;
  ForEachUtf8(text, [&](const unsigned char* p, std::size_t length) {
    const unsigned char c = *p;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8. The length is tested first, so p[1]
    // and p[2] are read only in a character of three bytes.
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
  std::string xml = std::string(kStart) + "<movie>\n";
  xml += Element("title", Text(file, kTitleKey));
  xml += Element("outline", Text(file, kSubjectKey));
  xml += Element("plot", Text(file, kProgramDescriptionKey));
  if (const KeyedValue* duration = file.Find(kDurationKey)) {
    // Adding 30 seconds before the division rounds to the nearest minute: 5370 s gives 90, 5369 s
    // gives 89. Less than half a minute gives 0, and then no runtime is written.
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
  // The version stays out of kStart, so a sidecar from another version is still recognised as
  // ours. It does count as content, so such a sidecar is replaced even if its values are the same.
  xml += std::string("  <!-- marrowick ") + MARROWICK_VERSION + " -->\n";
  return xml + "</movie>\n";
}

NfoOutcome WriteNfo(Folder folder, const std::string& nfoName, const std::string& content, bool dryRun) {
  // This look comes before the dry-run test, so a dry run also reports Left and Unchanged from
  // what is really there.
  const Standing standing = Look(folder, nfoName, kNfoMark);
  if (standing.kind == Standing::Other) return {NfoAction::Left, standing.reason};
  if (standing.kind == Standing::Ours && standing.content == content) return {NfoAction::Unchanged, {}};
  if (dryRun) return {standing.kind == Standing::Ours ? NfoAction::Replaced : NfoAction::Written, {}};
  WholeFile file(folder, nfoName, kNfoMark);
  if (!file.Open() || !file.Write(content)) return {NfoAction::Failed, file.why()};
  // Commit gets the standing found above and can still answer Left, so the outcome follows its
  // answer and not the earlier look.
  switch (file.Commit(standing)) {
    case WholeFile::Placed::New:
      return {NfoAction::Written, {}};
    case WholeFile::Placed::Replaced:
      return {NfoAction::Replaced, {}};
    case WholeFile::Placed::Left:
      return {NfoAction::Left, file.why()};
    case WholeFile::Placed::Failed:
      break;
  }
  return {NfoAction::Failed, file.why()};
}

}  // namespace mw::tool
