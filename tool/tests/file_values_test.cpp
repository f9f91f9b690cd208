// The command's values against the shared cases of every kind, and the
// reasons it gives for files it cannot show.

#include "tool/file_values.h"
#include "tool/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kinds/all_kinds.h"
#include "kinds/tests/store_cases.h"
#include "platform/tests/test_files.h"
#include "rec/tests/rec_fixture.h"

namespace mw::tool {
namespace {

using test::InfBuilder;

// Writes files into a temporary folder, reads them with ReadFileValues and compares the outcome.
// An empty string returned means that the FileValues passed in is filled; other text is the reason
// for failing and is compared whole. Streams draw their values from an .inf file beside them, so
// many cases write a pair and pass the stream's path. The last test needs no files and checks how
// LocalTime writes an instant.
TEST(FileValues, EqualTheCasesOfEveryKind) {
  test::TempDir dir;
  int n = 0;
  for (const auto& c : test::StoreCases()) {
    SCOPED_TRACE(c.what);
    const std::string name = "case" + std::to_string(n++) + c.extension;
    std::string path = (dir.path() / name).string();
    std::int64_t size = static_cast<std::int64_t>(c.FileSize());
    // A case with both parts is read through the stream's path. With no stream bytes the .inf is
    // named itself, and the size expected is then -1 instead of the case's file size.
    if (c.HasInf()) {
      dir.Write(name + ".inf", c.inf);
      if (c.bytes.empty()) {
        path += ".inf";
        size = -1;
      }
    }
    if (!c.bytes.empty()) dir.Write(name, c.bytes, c.FileSize());
    FileValues file;
    // Stops the test at the first case that cannot be read, as the checks below would then compare
    // unfilled values.
    ASSERT_EQ(ReadFileValues(path, file), "");
    EXPECT_EQ(file.size, size);
    EXPECT_EQ(file.format, c.Format());
    // Values are compared as name and rendered text in one list, so a missing, extra or reordered
    // value fails as well as a wrong one.
    std::vector<test::ExpectedValue> values;
    for (const auto& v : file.values) values.push_back({v.key->name, test::RenderStoreValue(v.type, *v.value)});
    EXPECT_EQ(values, c.values);
  }
}

TEST(FileValues, SayWhyAFileCannotBeShown) {
  test::TempDir dir;
  std::string known;
  // Joins the extensions with ", " from the list of kinds itself, so the reason expected below
  // follows when a kind is added.
  AllKinds::ForEach([&]<class Kind>() { known += (known.empty() ? "" : ", ") + std::string(Kind::kExtension); });
  std::vector<std::uint8_t> refused = test::CaseNamed("a recording in four character tables").bytes;
  // Spoils just the first byte of a case that otherwise reads well, so the refusal comes from the
  // header's content and not from its length.
  refused[0] = 'X';
  // 564 bytes, all 0x47, the sync byte of MPEG transport streams: each of the three 188-byte
  // packets begins with one.
  const std::vector<std::uint8_t> stream(3 * 188, 0x47);
  const auto fifo = dir.path() / "fifo.rec";
  // Nothing opens the other end, so a plain blocking open for reading would wait here for ever
  // instead of giving a reason.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir.path() / "folder.tap");
  // What may stand where a stream's .inf belongs.
  const auto inf = [&](const char* name) { return (dir.path() / name).string() + ".inf"; };
  ASSERT_EQ(mkfifo(inf("fifo-inf.rec").c_str(), 0600), 0);
  std::filesystem::create_directories(inf("folder-inf.rec"));
  // The target is relative to the link's own folder, where no file named "nowhere" is made.
  std::filesystem::create_symlink("nowhere", inf("dangling-inf.rec"));
  // The link's target is its own name, so following it never reaches a file.
  std::filesystem::create_symlink("loop-inf.rec.inf", inf("loop-inf.rec"));
  // The header is one that gets refused even when it can be read, so root, whom mode 0 does not
  // stop, still gets a reason. The mode is changed after writing, since mode 0 would keep other
  // users from filling the file.
  dir.Write("shut-inf.rec.inf", InfBuilder().Bytes(0, "TFRC").bytes());
  ASSERT_EQ(chmod(inf("shut-inf.rec").c_str(), 0), 0);
  // Root reads a file whatever its mode.
  const std::string shut = geteuid() == 0 ? " is refused" : " cannot be read: Permission denied";
  struct Case {
    std::string path;
    std::string reason;
  };
  // The whole table is built, and its files written, before the first row is read. Names must
  // therefore not pair by accident: alone.rec needs a name that no .inf here shares, while
  // short.rec does have short.rec.inf beside it by then and must still give its own reason.
  const Case rows[] = {
      {(dir.path() / "missing.rec").string(), "No such file or directory"},
      {dir.Write("notes.txt", std::vector<std::uint8_t>(10, 'x')).string(),
       "not a file of a known kind (" + known + ")"},
      {dir.Write("short.rec", std::vector<std::uint8_t>(100, 0)).string(), "shorter than its header"},
      {dir.Write("refused.rec", refused).string(), "not a recording (its header is refused)"},
      {fifo.string(), "a FIFO, not a file"},
      {(dir.path() / "folder.tap").string(), "a folder"},
      // A later receiver's: a stream, and its .inf beside it or named alone.
      {dir.Write("alone.rec", stream).string(), "a stream whose header file " + (dir.path() / "alone.rec.inf").string() + " is missing"},
      {dir.Write("short-inf.rec", stream).string(), "a stream whose header file " + dir.Write("short-inf.rec.inf", InfBuilder().Size(kRecInfSize - 1).bytes()).string() + " is shorter than its header"},
      {dir.Write("bad-inf.rec", stream).string(), "a stream whose header file " + dir.Write("bad-inf.rec.inf", InfBuilder().Bytes(0, "TFRC").bytes()).string() + " is refused"},
      {dir.Write("fifo-inf.rec", stream).string(), "a stream whose header file " + inf("fifo-inf.rec") + " is a FIFO, not a file"},
      {dir.Write("folder-inf.rec", stream).string(), "a stream whose header file " + inf("folder-inf.rec") + " is a folder"},
      {dir.Write("dangling-inf.rec", stream).string(), "a stream whose header file " + inf("dangling-inf.rec") + " is a symbolic link that leads nowhere"},
      {dir.Write("loop-inf.rec", stream).string(), "a stream whose header file " + inf("loop-inf.rec") + " is a symbolic-link loop"},
      {dir.Write("shut-inf.rec", stream).string(), "a stream whose header file " + inf("shut-inf.rec") + shut},
      // Found in the case it has.
      {dir.Write("UPPER.REC", stream).string(), "a stream whose header file " + dir.Write("UPPER.REC.INF", InfBuilder().Size(100).bytes()).string() + " is shorter than its header"},
      {dir.Write("magic.rec.inf", InfBuilder().Bytes(0, "TFRC").bytes()).string(), "not a recording's header (it is refused)"},
      {dir.Write("version.rec.inf", InfBuilder().Le16(4, 0x5010).bytes()).string(), "not a recording's header (it is refused)"},
      {dir.Write("seconds.rec.inf", InfBuilder().Duration(1, 60).bytes()).string(), "not a recording's header (it is refused)"},
      {dir.Write("short.rec.inf", InfBuilder().Size(100).bytes()).string(), "shorter than its header"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    FileValues file;
    // Does not stop at a mismatch, so one run shows every row that fails, each with its path from
    // the trace.
    EXPECT_EQ(ReadFileValues(row.path, file), row.reason);
  }
  FileValues upper;
  EXPECT_EQ(ReadFileValues(dir.Write("LOUD.TFP", test::CaseNamed("a firmware patch").bytes).string(), upper), "") << "any case";
}

// A later receiver's pair in any case: the .inf is read whatever the case
// of its ".inf", as the listing pairs them.
TEST(FileValues, PairAStreamWithItsInfInAnyCase) {
  test::TempDir dir;
  const auto c = test::CaseNamed("a later receiver's recording in two character tables");
  for (const char* name : {"UP.REC", "mixed.rec", "Both.Rec"}) {
    SCOPED_TRACE(name);
    const std::string stream = dir.Write(name, c.bytes, c.FileSize()).string();
    // Gives UP.REC.INF, mixed.rec.INF and Both.Rec.Inf; in the second the case differs from the
    // stream's own extension. The names are made strings because == on two char pointers compares
    // addresses.
    const char* spelling = std::string(name) == "UP.REC" ? ".INF" : std::string(name) == "mixed.rec" ? ".INF" : ".Inf";
    dir.Write(std::string(name) + spelling, c.inf);
    FileValues file;
    ASSERT_EQ(ReadFileValues(stream, file), "");
    EXPECT_STREQ(file.format, "inf");
    EXPECT_FALSE(ShowsInListing(AT_FDCWD, stream + spelling)) << "its recording's line shows it";
  }
}

}  // namespace
}  // namespace mw::tool

namespace mw::tool {
namespace {

// With true LocalTime gives a quoted JSON string with seconds and an offset or Z; with false,
// plain local time to the minute.
TEST(Format, TimesInJsonKeepTheirInstant) {
  // Vienna, TZ as the tests set it: +02:00 in summer; before 1893 its local
  // mean time, +01:05:21, which +HH:MM cannot show: UTC instead.
  EXPECT_EQ(LocalTime(133643016000000000, true), "\"2024-07-01T12:00:00+02:00\"");
  // Local noon less 01:05:21 is 10:54:39 in UTC. Rounding the offset to +01:05 would name an
  // instant 21 seconds off.
  EXPECT_EQ(LocalTime(91199912790000000, true), "\"1890-01-01T10:54:39Z\"");
  // The same instant as above: without an offset to write, local mean time can be shown as it is.
  EXPECT_EQ(LocalTime(91199912790000000, false), "1890-01-01 12:00");
}

}  // namespace
}  // namespace mw::tool
