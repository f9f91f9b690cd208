/*
 * Builds a table of sample files in memory, each paired with the properties a reader must give for
 * it, and turns actual values into the same text form so the two can be compared. The samples come
 * from small header builders or from files on disk, and their expected values are written out by
 * hand, not computed by the code under test. Order counts in both directions: expected properties
 * stand in the order in which the rows give them, and recordings added before the loop near the
 * end of the table get further properties from it. Lookup by name and the filter for storable
 * values work on that finished table.
 */
#include "kinds/tests/store_cases.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <tuple>

#include "kinds/all_kinds.h"
#include "platform/file_time.h"
#include "platform/local_time.h"
#include "platform/tests/test_files.h"
#include "property/utf8.h"
#include "rec/tests/rec_fixture.h"
#include "tap/tests/elf_tap_fixture.h"
#include "tap/tests/tap_fixture.h"
#include "tfp/tests/tfp_fixture.h"

namespace mw::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The base that the event offsets below are added to, counted from the start of the file.
constexpr std::size_t kEvent = 68;  // of the builder's recording

Bytes Recording(const RecBuilder& builder, std::size_t streamBytes = 3 * 188) {
  Bytes bytes(builder.bytes().begin(), builder.bytes().end());
  // 0x47 is the sync byte of a transport stream packet. Here it fills the packets completely, so a
  // sync byte is found wherever a packet is taken to start.
  bytes.resize(bytes.size() + streamBytes, 0x47);
  return bytes;
}

// The start is local time: a day as a Modified Julian Date, then hour and minute. Day 53914 is
// 2006-06-28, so 18:15 in Vienna's summer time is expected as 16:15 UTC. Nothing is range-checked,
// which lets cases store an hour of 24 or a minute of 60. The builder is taken by value, so the
// caller's own stays as it was.
RecBuilder WithStart(RecBuilder builder, std::uint16_t mjd, std::uint8_t hour, std::uint8_t minute) {
  return builder.Be16(kEvent + 8, mjd).Byte(kEvent + 10, hour).Byte(kEvent + 11, minute);
}

Bytes FileBytes(const std::string& name) {
  // Binary mode keeps the bytes as they are on platforms that would otherwise translate line ends.
  // A file that cannot be opened gives an empty vector and no error here.
  std::ifstream in(SamplePath(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Builds the whole table anew on each call, sample files included, and returns a copy because the
// table is gone once the loop ends. The first match wins, so a second case with the same name
// could not be reached from here.
StoreCase CaseNamed(std::string_view what) {
  for (auto& c : StoreCases()) {
    if (c.what == what) return c;
  }
  // The view is made a string first because a literal and a string_view cannot be joined with +.
  throw std::out_of_range("no store case called " + std::string(what));
}

// Many literals are split after a hex escape, as in "\xC2" "e": a hex escape takes in as many hex
// digits as follow, so an unsplit "\xC2e" would be read as one number. Texts with a zero byte
// inside are passed as a string_view with an explicit length, since they would otherwise end at
// that byte.
std::vector<StoreCase> StoreCases() {
  std::vector<StoreCase> cases;

  // 90 minutes of a 1956 + 564 byte file: 2520 * 8 / 5400 = 3 bit/s.
  const RecBuilder tables = WithStart(RecBuilder()
                                          .Event(kEvent, "\x01\xBF\xE0\xD8\xD2\xD5\xE2", "\x03\xC1\xE8\xE7\xED\xE1",
                                                 "Caf\xC2" "e cr\xC8" "eme \xA4 5\x8A\x86" "next\x87")
                                          .Service(std::string_view("\x10\x00\x02\xB3\xF3\xD4\xD9", 7)),
                                      53914, 18, 15);
  // The first bytes choose the table: 0x01 for the Cyrillic title, 0x03 for the Greek subject, the
  // three bytes 10 00 02 for the service name, and none for the description's default table. There
  // an accent comes before its letter, so C2 65 is é; 8A is a line break, and 86 and 87 leave
  // nothing behind. Durations count units of 100 ns: 5400 s is 54000000000. Rates are rounded
  // down, here from 3.73.
  cases.push_back({"a recording in four character tables", ".rec", Recording(tables),
                   {{"System.Title", "Привет"},
                    {"System.Subject", "Αθηνα"},
                    {"System.Comment", "Café crëme € 5\nnext"},
                    {"System.Author", "[łóÔŮ]"},
                    {"System.RecordedTV.StationName", "łóÔŮ"},
                    {"System.RecordedTV.ProgramDescription", "Café crëme € 5\nnext"},
                    {"System.RecordedTV.RecordingTime", "2006-06-28T16:15:00Z"},
                    {"System.Media.Duration", "54000000000"},
                    {"System.Audio.EncodingBitrate", "3"},
                    {"System.Video.TotalBitrate", "3"}}});

  // A stored length shorter than the text; a UTF-8 and a UCS-2 text; a time
  // in winter; a service name of the wide form filling its whole field.
  RecBuilder unicode = WithStart(RecBuilder()
                                     .Event(kEvent, "\x15" "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\xBA",
                                            std::string_view("\x11\x04\x1F\x00\x20\xE0\x8A\x00\x41\x00\x00\x00\x42", 13),
                                            "Newer textOlder text")
                                     .Be16(kEvent + 294, 10),
                                 53735, 23, 59);
  // Without stream bytes the file is 1956 bytes long, and 1956 * 8 / 5400 = 2.9 is cut to 2. The
  // stored length of 10 ends the description after "Newer text". In the two-byte text the unit
  // E08A is a line break and the zero unit ends the text, so the B behind it is not expected.
  // Winter time is one hour ahead of UTC: 23:59 becomes 22:59.
  cases.push_back({"a recording in Unicode", ".rec", Recording(unicode, 0),
                   {{"System.Title", "Grüße 📺"},
                    {"System.Subject", "П \nA"},
                    {"System.Comment", "Newer text"},
                    {"System.Author", "[Service]"},
                    {"System.RecordedTV.StationName", "Service"},
                    {"System.RecordedTV.ProgramDescription", "Newer text"},
                    {"System.RecordedTV.RecordingTime", "2005-12-31T22:59:00Z"},
                    {"System.Media.Duration", "54000000000"},
                    {"System.Audio.EncodingBitrate", "2"},
                    {"System.Video.TotalBitrate", "2"}}});

  // Nothing to show: empty texts, no duration, no valid start.
  for (const auto& [what, hour, minute, mjd] :
       {std::tuple{"a recording with nothing to show", 0, 0, 0}, std::tuple{"an hour of 24", 24, 0, 53914},
        std::tuple{"a minute of 60", 12, 60, 53914}}) {
    // The duration of zero applies to all three cases, so neither a length nor a bit rate can be
    // given; only the start varies. Day 0 is refused even with a valid time of 00:00, and hour 24
    // and minute 60 are refused even with a valid day.
    const RecBuilder empty = WithStart(RecBuilder().Event(kEvent, "", "", "").Service("").Duration(0),
                                       static_cast<std::uint16_t>(mjd),
                                       static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute));
    // The empty list is not the final expectation: the loop over the recordings further down still
    // adds the protection state.
    cases.push_back({what, ".rec", Recording(empty), {}});
  }

  // The trailing space of the description is part of the expected value, so texts are not trimmed
  // at their end. The duration is one minute, 600000000 units of 100 ns.
  cases.push_back({"the ORF2 recording", ".rec", FileBytes("tf5000-orf2-reconstructed.rec"),
                   {{"System.Title", "Help TV"},
                    {"System.Subject", "Help TV"},
                    {"System.Comment", "- Sexentzug für Raser Roland Assinger, Bruder des Millionenshow-Moderators, "
                                       "stellt sein Verkehrsprojekt vor - Der Kampf gegen das Kuckuckskind "},
                    {"System.Author", "[ORF2]"},
                    {"System.RecordedTV.StationName", "ORF2"},
                    {"System.RecordedTV.ProgramDescription",
                     "- Sexentzug für Raser Roland Assinger, Bruder des Millionenshow-Moderators, stellt sein "
                     "Verkehrsprojekt vor - Der Kampf gegen das Kuckuckskind "},
                    {"System.RecordedTV.RecordingTime", "2006-06-28T16:15:00Z"},
                    {"System.Media.Duration", "600000000"},
                    {"System.Audio.EncodingBitrate", "260"},
                    {"System.Video.TotalBitrate", "260"}}});
  // The expected description stops in the middle of a word, with nothing added to mark the cut.
  // Neither a duration nor a bit rate is expected for this file.
  cases.push_back({"the BBC TWO recording", ".rec", FileBytes("tf5800-bbctwo-reconstructed.rec"),
                   {{"System.Title", "Wimbledon 2006"},
                    {"System.Subject", "Sport"},
                    {"System.Comment", "The action continues from the All England Club, with the best of today's mat"},
                    {"System.Author", "[BBC TWO]"},
                    {"System.RecordedTV.StationName", "BBC TWO"},
                    {"System.RecordedTV.ProgramDescription",
                     "The action continues from the All England Club, with the best of today's mat"},
                    {"System.RecordedTV.RecordingTime", "2006-06-28T14:50:00Z"}}});

  // Texts whose first byte ends them: what an earlier text left behind the
  // NUL is no value.
  const RecBuilder ended =
      WithStart(RecBuilder()
                    .Event(kEvent, std::string_view("\0Old title", 10), std::string_view("\0Old text", 9),
                           std::string_view("\0Old description", 16))
                    .Service(std::string_view("\0Old service", 12)),
                53914, 18, 15);
  // The explicit lengths carry the old text past the leading zero byte into the header; a plain
  // literal would arrive as an empty text and prove nothing. With no service name there is no
  // author either, not an empty pair of brackets.
  cases.push_back({"texts that start with their end", ".rec", Recording(ended),
                   {{"System.RecordedTV.RecordingTime", "2006-06-28T16:15:00Z"},
                    {"System.Media.Duration", "54000000000"},
                    {"System.Audio.EncodingBitrate", "3"},
                    {"System.Video.TotalBitrate", "3"}}});

  // 40 GiB in one minute: 5 726 623 061 bit/s, more than a property's 32
  // bits hold; the rate is exact, not wrapped.
  const RecBuilder large = WithStart(RecBuilder().Event(kEvent, "", "", "").Service("").Duration(1), 53914, 18, 15);
  // No stream bytes are stored; the size given last stands for them, and a reader sees zeros
  // beyond the header. The flag on both rates marks them as larger than 4294967295, so StoreValues
  // leaves them out. The shift needs the 64-bit type, because 40 << 30 does not fit an int.
  cases.push_back({"a recording of 40 GiB and one minute", ".rec", Recording(large, 0),
                   {{"System.RecordedTV.RecordingTime", "2006-06-28T16:15:00Z"},
                    {"System.Media.Duration", "600000000"},
                    {"System.Audio.EncodingBitrate", "5726623061", true},
                    {"System.Video.TotalBitrate", "5726623061", true}},
                   std::uint64_t{40} << 30});

  // The night clocks go forward (02:00 becomes 03:00) and the night they go
  // back (03:00 becomes 02:00): a skipped time is read with the offset
  // before the change, a repeated one is its first occurrence.
  for (const auto& [what, mjd, start] :
       {std::tuple{"a start in the hour clocks skip", 60400, "2024-03-31T01:30:00Z"},
        std::tuple{"a start in the hour clocks repeat", 60610, "2024-10-27T00:30:00Z"}}) {
    // Both starts are 02:30 local time and differ only in the day. Day 60400 is 2024-03-31: read
    // with the winter offset of one hour, it is 01:30 UTC. Day 60610 is 2024-10-27: the first
    // 02:30 still has the summer offset of two hours, which gives 00:30 UTC.
    const RecBuilder changing =
        WithStart(RecBuilder().Event(kEvent, "", "", "").Service(""), static_cast<std::uint16_t>(mjd), 2, 30);
    cases.push_back({what, ".rec", Recording(changing),
                     {{"System.RecordedTV.RecordingTime", start},
                      {"System.Media.Duration", "54000000000"},
                      {"System.Audio.EncodingBitrate", "3"},
                      {"System.Video.TotalBitrate", "3"}}});
  }

  // An accent before a space stands alone, a second accent replaces the
  // first, an accent before a digit is dropped; 0xA6, 0xC9 and 0xCC are no
  // characters; the Unicode tables keep their line breaks and make tabs
  // spaces; other control codes go in every table.
  const RecBuilder controls =
      WithStart(RecBuilder()
                    .Event(kEvent, "Rock\xC2 n Roll \xC2\xC8" "e\xC3" "1\xA6\x7F", "\x15" "a\nb\tc\x1B[2J",
                           std::string_view("\x11\x00\x41\x00\x0A\x00\x42\x00\x09\x00\x43\x00\x7F\x00\x07", 15))
                    .Service("\xC9\xCC" "TV"),
                53914, 18, 15);
  // A bare accent uses up the space behind it, so "Rock\xC2 n" becomes "Rock´n" without a gap. In
  // C2 C8 65 only the second accent counts, giving ë. Of an escape sequence only the control byte
  // goes; its printable rest, "[2J", stays.
  cases.push_back({"texts with bare accents and control codes", ".rec", Recording(controls),
                   {{"System.Title", "Rock´n Roll ë1\uFFFD"},
                    {"System.Subject", "a\nb c[2J"},
                    {"System.Comment", "A\nB C"},
                    {"System.Author", "[\uFFFD\uFFFDTV]"},
                    {"System.RecordedTV.StationName", "\uFFFD\uFFFDTV"},
                    {"System.RecordedTV.ProgramDescription", "A\nB C"},
                    {"System.RecordedTV.RecordingTime", "2006-06-28T16:15:00Z"},
                    {"System.Media.Duration", "54000000000"},
                    {"System.Audio.EncodingBitrate", "3"},
                    {"System.Video.TotalBitrate", "3"}}});

  // Later receivers write a description in UTF-8 without a table byte, with
  // CR LF between its lines: its letters and lines stand, as they do with
  // the table byte; a text in which one sequence is no UTF-8 is the default
  // table's, as is one that UTF-8 cannot tell from it (plain ASCII).
  const std::string_view lines = "* \xC3\x9C" "bertragung aus La Plagne\r\n* live aus Winterberg\xC2\x8A" "Ende";
  // The descriptions are all std::string so that the three tuples have one type, as a braced list
  // requires. In the third text C8 65 is no valid UTF-8, so the whole text falls back to the
  // default table. There the pair C3 9C is an accent before a control code, and both vanish:
  // "ber", not "Über".
  for (const auto& [what, description, shown] :
       {std::tuple{"a description in UTF-8 without a table byte", std::string(lines),
                   "* Übertragung aus La Plagne\n* live aus Winterberg\nEnde"},
        std::tuple{"a description in UTF-8 by its table byte", "\x15" + std::string(lines),
                   "* Übertragung aus La Plagne\n* live aus Winterberg\nEnde"},
        std::tuple{"a description in the default table with one UTF-8 pair", std::string("\xC3\x9C" "ber cr\xC8" "eme\r\nEnde"),
                   "ber crëme\nEnde"}}) {
    const RecBuilder texts =
        WithStart(RecBuilder().Event(kEvent, "Biathlon", "Weltcup", description).Service("ORF1"), 53914, 18, 15);
    // The same text is expected as comment and as programme description, so a change in decoding
    // must show in both.
    cases.push_back({what, ".rec", Recording(texts),
                     {{"System.Title", "Biathlon"},
                      {"System.Subject", "Weltcup"},
                      {"System.Comment", shown},
                      {"System.Author", "[ORF1]"},
                      {"System.RecordedTV.StationName", "ORF1"},
                      {"System.RecordedTV.ProgramDescription", shown},
                      {"System.RecordedTV.RecordingTime", "2006-06-28T16:15:00Z"},
                      {"System.Media.Duration", "54000000000"},
                      {"System.Audio.EncodingBitrate", "3"},
                      {"System.Video.TotalBitrate", "3"}}});
  }

  // A title that would retitle a terminal and clear it.
  const Bytes escapes =
      TapBuilder().Text(kTapTitle, "\x1B]0;owned\x07Sorter\x1B[2J").Text(kTapAuthor, "Tab\there").bytes();
  // The tab is dropped here, giving "Tabhere", whereas recordings in a Unicode table turn it into
  // a space. The escape and bell bytes go, and the printable characters between them remain.
  cases.push_back({"an application whose texts carry control codes", ".tap", escapes,
                   {{"System.Title", "]0;ownedSorter[2J"}, {"System.Author", "[Tabhere]"}}});

  const Bytes application = TapBuilder()
                                .Bytes(8, "\x02\x03")
                                .Text(kTapTitle, "Channel Sorter")
                                .Text(kTapAuthor, "J\xF6rg Hansen")
                                .Text(kTapSubject, "Sorts the service list")
                                .Text(kTapComments, "Feb 23 2006")
                                .File(kTapHeaderSize + 100);
  // The single byte F6 is ö in code page 1252 and is expected as UTF-8. The brackets come from
  // RenderStoreValue, which writes a list of texts that way.
  cases.push_back({"an application", ".tap", application,
                   {{"System.Title", "Channel Sorter"},
                    {"System.Author", "[Jörg Hansen]"},
                    {"System.Subject", "Sorts the service list"},
                    {"System.Comment", "Feb 23 2006"}}});
  // The later loop passes over this extension, so here the empty list really means no properties
  // at all.
  cases.push_back({"an application without texts", ".tap", TapBuilder().bytes(), {}});

  // The later receivers' applications: ELF files, their texts by section.
  cases.push_back({"a later receiver's application", ".tap",
                   ElfTap::Valid().Text("._tap_author_name", "J\xC3\xBCrgen M\xC3\xB6ller").Build(),
                   {{"System.Title", "Cutter V3.6g"},
                    {"System.Author", "[Jürgen Möller]"},
                    {"System.Subject", "Cuts recordings on the receiver"},
                    {"System.Comment", "Sep 24 2024"},
                    {"System.Software.ProductVersion", "V3.6g"}}});
  {
    // A named variable is needed because the byte order is a plain field, set between the calls
    // that change the sections.
    ElfTap tap = ElfTap::Valid();
    tap.bigEndian = true;
    // F6 cannot occur in UTF-8, so this author name has to be read as code page 1252, unlike the
    // two-byte letters of the case before. Removing the version section and emptying another
    // covers both ways for a text to be absent; neither may leave an empty property.
    tap.Without("._tap_program_version").Text("._tap_author_name", "J\xF6rg").Text("._tap_etcinfo", "");
    tap.Text("._tap_program_name", "\x1B]0;owned\x07Sorter");
    cases.push_back({"a later receiver's big-endian application without a version, in code page 1252", ".tap",
                     tap.Build(),
                     {{"System.Title", "]0;ownedSorter"},
                      {"System.Author", "[Jörg]"},
                      {"System.Subject", "Cuts recordings on the receiver"}}});
  }
  {
    // The valid file is the starting point, so what differs is the five texts. The file must still
    // be accepted as an application, with no property given.
    ElfTap tap = ElfTap::Valid();
    for (const char* section : {"._tap_program_name", "._tap_author_name", "._tap_description", "._tap_etcinfo",
                                "._tap_program_version"}) {
      tap.Text(section, "");
    }
    cases.push_back({"a later receiver's application of a test build, every text empty", ".tap", tap.Build(), {}});
  }

  const Bytes patch = TfpBuilder()
                          .Text(kTfpAuthor, "Marie Lef\xE8vre")
                          .Text(kTfpTitle, "Quiet Fan")
                          .Text(kTfpSubject, "Slows the fan")
                          .Byte(kTfpVersionOffset, 4)
                          .bytes();
  // The version shown is one more than the byte stored: 4 is expected as "Version 5" and as
  // revision 5.
  cases.push_back({"a firmware patch", ".tfp", patch,
                   {{"System.Title", "Quiet Fan"},
                    {"System.Author", "[Marie Lefèvre]"},
                    {"System.Subject", "Slows the fan"},
                    {"System.Comment", "Version 5"},
                    {"System.Document.RevisionNumber", "5"}}});
  // Later receivers: the header in NAME.rec.inf beside a transport stream
  // of a few packets.
  const Bytes stream(3 * 188, 0x47);
  // 45:30 of a 188000-byte stream: 188000 * 8 / 2730 = 550 bit/s.
  const auto later = InfBuilder()
                         .Event("\x01\xBF\xE0\xD8\xD2\xD5\xE2", "Caf\xC2" "e")
                         .Extended("Caf\xC2" "e cr\xC8" "eme")
                         .Start(53914, 18, 15, 30)
                         .Duration(45, 30);
  // The last two members are the size of the .rec and the bytes of the .inf. The rate comes from
  // the size of the stream, not that of the .inf: 188000 bytes, of which only the first 564 are
  // stored. The start has seconds in this generation, hence 16:15:30, and 45:30 is 2730 s or
  // 27300000000 units.
  cases.push_back({"a later receiver's recording in two character tables", ".rec", stream,
                   {{"System.Title", "Привет"},
                    {"System.Subject", "Café"},
                    {"System.Comment", "Café crëme"},
                    {"System.Author", "[Service]"},
                    {"System.RecordedTV.StationName", "Service"},
                    {"System.RecordedTV.ProgramDescription", "Café crëme"},
                    {"System.RecordedTV.RecordingTime", "2006-06-28T16:15:30Z"},
                    {"System.Media.Duration", "27300000000"},
                    {"System.Audio.EncodingBitrate", "550"},
                    {"System.Video.TotalBitrate", "550"}},
                   188000, later.bytes()});
  // The size of 0 means that the stored bytes are the whole stream. They give 564 * 8 / 2700 =
  // 1.67 bit/s over 45 minutes, cut to 1. As in the older header, the text ends at its stored
  // length of 10, before "Older text".
  cases.push_back({"a later receiver's extended text longer than its stored length", ".rec", stream,
                   {{"System.Title", "Event name"},
                    {"System.Subject", "Short text"},
                    {"System.Comment", "Newer text"},
                    {"System.Author", "[Service]"},
                    {"System.RecordedTV.StationName", "Service"},
                    {"System.RecordedTV.ProgramDescription", "Newer text"},
                    {"System.RecordedTV.RecordingTime", "2006-06-28T16:15:00Z"},
                    {"System.Media.Duration", "27000000000"},
                    {"System.Audio.EncodingBitrate", "1"},
                    {"System.Video.TotalBitrate", "1"}},
                   0, InfBuilder().Extended("Newer textOlder text", 10).bytes()});
  // The same bytes as in the older generation's case, so both headers are held to the same
  // decoding and the same line ends.
  cases.push_back({"a later receiver's description in UTF-8 without a table byte", ".rec", stream,
                   {{"System.Title", "Event name"},
                    {"System.Subject", "Short text"},
                    {"System.Comment", "* Übertragung aus La Plagne\n* live aus Winterberg\nEnde"},
                    {"System.Author", "[Service]"},
                    {"System.RecordedTV.StationName", "Service"},
                    {"System.RecordedTV.ProgramDescription", "* Übertragung aus La Plagne\n* live aus Winterberg\nEnde"},
                    {"System.RecordedTV.RecordingTime", "2006-06-28T16:15:00Z"},
                    {"System.Media.Duration", "27000000000"},
                    {"System.Audio.EncodingBitrate", "1"},
                    {"System.Video.TotalBitrate", "1"}},
                   0, InfBuilder().Extended(lines).bytes()});
  // Without a stream there is no size to divide by the duration, so both bit rates are missing
  // while the duration stays.
  cases.push_back({"a later receiver's .inf without its .rec", ".rec", Bytes(),
                   {{"System.Title", "Event name"},
                    {"System.Subject", "Short text"},
                    {"System.Comment", "Extended text"},
                    {"System.Author", "[Service]"},
                    {"System.RecordedTV.StationName", "Service"},
                    {"System.RecordedTV.ProgramDescription", "Extended text"},
                    {"System.RecordedTV.RecordingTime", "2006-06-28T16:15:00Z"},
                    {"System.Media.Duration", "27000000000"}},
                   0, InfBuilder().bytes()});

  // Each recording above is a free TV recording whose short text, where it
  // has one, is its episode name.
  for (StoreCase& c : cases) {
    // Runs after the shared list is built and before the cases below, which already bring these
    // properties themselves; a case moved across this loop would get them twice or not at all.
    if (c.extension != RecKind::kExtension) continue;
    // Iterates over a copy, because push_back on the same vector could move its elements while the
    // loop still refers to them.
    for (const ExpectedValue& value : std::vector<ExpectedValue>(c.values)) {
      if (value.key == "System.Subject") c.values.push_back({"System.RecordedTV.EpisodeName", value.value});
    }
    // Added last because the expected order puts protection after the episode name, and the test
    // compares the lists element by element.
    c.values.push_back({"System.DRM.IsProtected", "false"});
  }

  // Scrambled or not, radio or TV, in both generations: what a PC can play,
  // and no video bit rate for a radio recording, whatever its video PID.
  auto values = [](bool radio, const char* isProtected, bool shortText, const char* duration, const char* rate) {
    // Builds the list in the order the reader gives it. The short text appears twice, as subject
    // and as episode name, so one flag controls both; a null isProtected means the property is
    // missing, which differs from "false".
    std::vector<ExpectedValue> v = {{"System.Title", "Event name"}};
    if (shortText) v.push_back({"System.Subject", "Short text"});
    for (const ExpectedValue& value : std::initializer_list<ExpectedValue>{
             {"System.Comment", "Extended text"},
             {"System.Author", "[Service]"},
             {"System.RecordedTV.StationName", "Service"},
             {"System.RecordedTV.ProgramDescription", "Extended text"},
             {"System.RecordedTV.RecordingTime", "2006-06-28T16:15:00Z"},
             {"System.Media.Duration", duration},
             {"System.Audio.EncodingBitrate", rate}}) {
      v.push_back(value);
    }
    // The rate is that of the whole file, so audio and video show the same number where both are
    // given.
    if (!radio) v.push_back({"System.Video.TotalBitrate", rate});
    if (shortText) v.push_back({"System.RecordedTV.EpisodeName", "Short text"});
    if (isProtected != nullptr) v.push_back({"System.DRM.IsProtected", isProtected});
    return v;
  };
  // The cases below alter copies of this builder, so no change carries over from one to the next.
  const RecBuilder base = WithStart(RecBuilder(), 53914, 18, 15);
  // The scrambling offset is counted from the event, 68 + 1328 = 1396; the other two are counted
  // from the start of the file.
  constexpr std::size_t kScrambling = kEvent + 1328, kServiceType = 12, kVideoPid = 0x18;
  struct State {
    const char* what;
    std::uint8_t scrambling;
    const char* isProtected;
  };
  // A descrambled recording counts as free, and a partly scrambled one as protected, since part of
  // it cannot be played.
  for (const State& state : {State{"free", 0, "false"}, State{"scrambled", 1, "true"},
                             State{"descrambled", 2, "false"}, State{"partly scrambled", 3, "true"}}) {
    // Each state is tried in both generations. In the older header it has a byte of its own. For
    // the .inf it is combined with 0xABC0, whose low two bits are zero while others are set, so a
    // reader that failed to mask the flags would get a wrong state.
    cases.push_back({std::string("a ") + state.what + " recording", ".rec",
                     Recording(RecBuilder(base).Byte(kScrambling, state.scrambling)),
                     values(false, state.isProtected, true, "54000000000", "3")});
    // The .inf keeps the state in its flags' low two bits.
    cases.push_back({std::string("a later receiver's ") + state.what + " recording", ".rec", stream,
                     values(false, state.isProtected, true, "27000000000", "1"), 0,
                     InfBuilder().Le16(0x10, static_cast<std::uint16_t>(0xABC0 | state.scrambling)).bytes()});
  }
  // Values beyond the four known states give no protection property at all. The older header's
  // byte is read whole: 0xFF has the low bits of state 3 and 4 has those of state 0, so masking as
  // for the .inf would wrongly give an answer for both.
  for (const std::uint8_t byte : {std::uint8_t{4}, std::uint8_t{0xFF}}) {
    cases.push_back({"a scrambling byte of " + std::to_string(byte), ".rec",
                     Recording(RecBuilder(base).Byte(kScrambling, byte)),
                     values(false, nullptr, true, "54000000000", "3")});
  }
  // Service type 1 alone decides that this is radio; the PID of 600 shows that a nonzero one does
  // not bring the video rate back.
  for (const std::uint16_t pid : {std::uint16_t{0}, std::uint16_t{600}}) {
    cases.push_back({"a radio recording with a video PID of " + std::to_string(pid), ".rec",
                     Recording(RecBuilder(base).Be16(kServiceType, 1).Be16(kVideoPid, pid)),
                     values(true, "false", true, "54000000000", "3")});
  }
  cases.push_back({"a later receiver's radio recording", ".rec", stream, values(true, "false", true, "27000000000", "1"),
                   0, InfBuilder().Byte(0x1D, 1).Le16(0x26, 0).bytes()});
  // Any type not known as radio keeps its video rate, so type 2 is expected to look like TV.
  cases.push_back({"a service type that is neither TV nor radio", ".rec",
                   Recording(RecBuilder(base).Be16(kServiceType, 2)), values(false, "false", true, "54000000000", "3")});
  // Built afresh, not from the base, because the event texts are set together; name and
  // description are the builder's own, and only the short text is empty.
  cases.push_back({"a recording without a short text", ".rec",
                   Recording(WithStart(RecBuilder().Event(kEvent, RecBuilder::kName, "", RecBuilder::kExtended), 53914,
                                       18, 15)),
                   values(false, "false", false, "54000000000", "3")});

  return cases;
}

std::vector<ExpectedValue> StoreCase::StoreValues() const {
  std::vector<ExpectedValue> given;
  for (const auto& value : values) {
    // Dropping a value keeps the order of the rest. For the 40 GiB recording this removes both bit
    // rates and leaves the start, the duration and the protection state.
    if (!value.beyondStore) given.push_back(value);
  }
  return given;
}

// Goes by way of whole seconds, so times that differ by less than a second look the same in a
// comparison.
std::string RenderFileTime(std::uint64_t ticks) { return UtcText(UnixSecondsOf(ticks)); }

// The type decides which part of the value is read: texts are converted to UTF-8, while times,
// numbers and truth values share the one number field. A UInt32 is printed from that field without
// narrowing, which is how a rate of 5726623061 can be compared exactly.
std::string RenderStoreValue(StoreType type, const StoreValue& value) {
  switch (type) {
    case StoreType::Text:
      return Utf8Text(value);
    case StoreType::TextList:
      return "[" + Utf8Text(value) + "]";
    case StoreType::FileTime:
      return RenderFileTime(value.number);
    case StoreType::UInt32:
    case StoreType::UInt64:
      return std::to_string(value.number);
    case StoreType::Bool:
      return value.number != 0 ? "true" : "false";
  }
  // Reached only for a type outside the cases above. Having no default label lets compilers warn
  // when a new type is not handled.
  return "?";
}

}  // namespace mw::test
