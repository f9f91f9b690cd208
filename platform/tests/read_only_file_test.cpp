/*
 * Checks that ReadOnlyFile opens regular files and refuses other things, and that its reads tell a
 * whole result from one cut off by the end. Tests that need files build them in a TempDir, open
 * them and compare the answers with the bytes written. Opens that might block run on a helper
 * thread with a deadline, and MemorySource is held to the same read results.
 */
#include "platform/read_only_file.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "platform/tests/test_files.h"

namespace mw {
namespace {

const std::vector<std::uint8_t> kTenBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST(ReadOnlyFile, RefusesWhatIsNotAnOpenableFile) {
  test::TempDir dir;
  EXPECT_FALSE(ReadOnlyFile(nullptr).IsOpen());
  EXPECT_FALSE(ReadOnlyFile((dir.path() / "missing.rec").c_str()).IsOpen());
  // On POSIX the open of a folder succeeds and the check of its type refuses it; on Windows
  // CreateFileW itself fails.
  EXPECT_FALSE(ReadOnlyFile(dir.path().c_str()).IsOpen()) << "a folder";
}

// An open and a read of `path` on a thread of its own, which is given up on
// after a deadline so that a read that blocks fails the test instead of
// hanging it.
::testing::AssertionResult RefusedInTime(const PathChar* path) {
  // Shared with the thread, since after a timeout this function returns while the thread may still
  // be blocked and may set the answer later. The path is copied into the thread for the same
  // reason.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  std::thread([name = std::basic_string<PathChar>(path), answer] {
    const PathChar* file = name.c_str();
    std::uint8_t buffer[384];
    std::int64_t size = 0;
    std::uint32_t got = 0;
    ReadOnlyFile opened(file);
    answer->set_value(opened.IsOpen() && opened.Size(size) && opened.ReadAt(0, buffer, sizeof buffer, got) == SourceRead::Whole);
  }).detach();
  // A future taken from a promise does not wait when it is destroyed, so returning here really
  // gives up on the thread.
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    return ::testing::AssertionFailure() << "the read blocked";
  }
  if (result.get()) return ::testing::AssertionFailure() << "it was read";
  return ::testing::AssertionSuccess();
}

TEST(ReadOnlyFile, RefusesPipesAndDevicesWithoutWaiting) {
#ifdef _WIN32
  // A pipe whose server never writes: a read of it would wait for ever.
  const std::wstring pipe = L"\\\\.\\pipe\\marrowick-" + std::to_wstring(GetCurrentProcessId()) + L".tap";
  // Outbound, so that a client may open it with GENERIC_READ: the open then gets as far as the
  // check of the handle's type.
  HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                   nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(RefusedInTime(pipe.c_str()));
  CloseHandle(server);
  EXPECT_TRUE(RefusedInTime(L"\\\\.\\NUL"));
  EXPECT_TRUE(RefusedInTime(L"NUL"));
#else
  test::TempDir dir;
  // A FIFO without a writer: even opening it would wait.
  const auto fifo = dir.path() / "fifo.tap";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(RefusedInTime(fifo.c_str()));
  // This device would fill any buffer at once, so a read of it would count as whole; only the
  // check of its type gives the expected refusal.
  EXPECT_TRUE(RefusedInTime("/dev/zero"));
  EXPECT_TRUE(RefusedInTime("/dev/null"));
#endif
}

TEST(ReadOnlyFile, GivesSizeAndReadsAtAnyOffset) {
  // Declared before the file, so destroyed after it: Windows would not delete a file that is still
  // held open here.
  test::TempDir dir;
  const auto path = dir.Write("ten.bin", kTenBytes);
  ReadOnlyFile file(path.c_str());
  ASSERT_TRUE(file.IsOpen());
  std::int64_t size = -1;
  ASSERT_TRUE(file.Size(size));
  EXPECT_EQ(size, 10);
  std::array<std::uint8_t, 10> buffer{};
  std::uint32_t got = 0;
  ASSERT_EQ(file.ReadAt(0, buffer.data(), 10, got), SourceRead::Whole);
  EXPECT_EQ(got, 10u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), kTenBytes.begin()));
  // Later reads go where they are asked, not on from the last one.
  ASSERT_EQ(file.ReadAt(7, buffer.data(), 3, got), SourceRead::Whole);
  // On Windows the file pointer stands at 10 after the first read, so the reads at 7 and then 2
  // both take the OVERLAPPED path.
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 3, kTenBytes.begin() + 7));
  ASSERT_EQ(file.ReadAt(2, buffer.data(), 1, got), SourceRead::Whole);
  EXPECT_EQ(buffer[0], kTenBytes[2]);
}

TEST(ReadOnlyFile, TellsAReadThatMeetsTheEndFromAWholeOne) {
  test::TempDir dir;
  const auto path = dir.Write("ten.bin", kTenBytes);
  ReadOnlyFile file(path.c_str());
  std::array<std::uint8_t, 11> buffer{};
  std::uint32_t got = 99;
  // The first system call gives 10 bytes and the second none, which makes the read Short with the
  // 10 bytes still counted. The 99 put in `got` beforehand shows that ReadAt resets it.
  EXPECT_EQ(file.ReadAt(0, buffer.data(), 11, got), SourceRead::Short);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(file.ReadAt(10, buffer.data(), 1, got), SourceRead::Short);
  EXPECT_EQ(got, 0u);
  // Far past the end, Windows reports ERROR_HANDLE_EOF where POSIX returns 0 bytes; both must come
  // out as Short, not Failed.
  EXPECT_EQ(file.ReadAt(1u << 31, buffer.data(), 1, got), SourceRead::Short);
}

TEST(MemorySource, ReadsAsAFileDoes) {
  MemorySource source(kTenBytes);
  std::array<std::uint8_t, 4> buffer{};
  std::uint32_t got = 0;
  EXPECT_EQ(source.ReadAt(6, buffer.data(), 4, got), SourceRead::Whole);
  EXPECT_EQ(buffer[3], kTenBytes[9]);
  EXPECT_EQ(source.ReadAt(8, buffer.data(), 4, got), SourceRead::Short);
  EXPECT_EQ(got, 2u);
  // The largest offset plus 4 wraps round to 3, which a bounds check on the sum would take to lie
  // inside the ten bytes.
  EXPECT_EQ(source.ReadAt(~std::uint64_t{0}, buffer.data(), 4, got), SourceRead::Short);
  EXPECT_EQ(got, 0u);
}

TEST(ReadOnlyFile, OpensExactlyTheFileNamedWhateverItsCharacters) {
  test::TempDir dir;
  // "cāt" has no form in code page 1252; narrowed, it would become "cat".
  const std::filesystem::path wide = std::filesystem::path(u8"c\u0101t.bin");
  // A decoy under the narrowed name: opening it by mistake would read 0xCA instead of 0xA7.
  dir.Write("cat.bin", std::vector<std::uint8_t>{0xCA});
  const auto path = dir.Write(wide, std::vector<std::uint8_t>{0xA7});
  ReadOnlyFile file(path.c_str());
  ASSERT_TRUE(file.IsOpen());
  std::uint8_t byte = 0;
  std::uint32_t got = 0;
  ASSERT_EQ(file.ReadAt(0, &byte, 1, got), SourceRead::Whole);
  EXPECT_EQ(byte, 0xA7);
}

TEST(ReadOnlyFile, RefusesAFileHeldOpenForWriting) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX has no share modes; the Windows builds test this";
#else
  test::TempDir dir;
  const auto path = dir.Write("recording.rec", kTenBytes);
  {
    test::WriterHold writer(path);
    ASSERT_TRUE(writer.ok());
    // The writer itself shares reading, so the refusal comes from the reader's side, which does
    // not share writing.
    EXPECT_FALSE(ReadOnlyFile(path.c_str()).IsOpen());
  }
  EXPECT_TRUE(ReadOnlyFile(path.c_str()).IsOpen()) << "once the writer is gone";
#endif
}

TEST(ReadOnlyFile, LetsOtherReadersIn) {
  test::TempDir dir;
  const auto path = dir.Write("ten.bin", kTenBytes);
  ReadOnlyFile first(path.c_str());
  ReadOnlyFile second(path.c_str());
  EXPECT_TRUE(first.IsOpen());
  EXPECT_TRUE(second.IsOpen());
}

}  // namespace
}  // namespace mw
