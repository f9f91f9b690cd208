#include "platform/read_only_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/tests/test_files.h"

namespace mw {
namespace {

const std::vector<std::uint8_t> kTenBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST(ReadOnlyFile, RefusesWhatIsNotAnOpenableFile) {
  test::TempDir dir;
  EXPECT_FALSE(ReadOnlyFile(nullptr).IsOpen());
  EXPECT_FALSE(ReadOnlyFile((dir.path() / "missing.rec").c_str()).IsOpen());
  EXPECT_FALSE(ReadOnlyFile(dir.path().c_str()).IsOpen()) << "a folder";
}

TEST(ReadOnlyFile, GivesSizeAndOneExactReadFromTheStart) {
  test::TempDir dir;
  const auto path = dir.Write("ten.bin", kTenBytes);
  ReadOnlyFile file(path.c_str());
  ASSERT_TRUE(file.IsOpen());
  std::int64_t size = -1;
  ASSERT_TRUE(file.Size(size));
  EXPECT_EQ(size, 10);
  std::array<std::uint8_t, 10> buffer{};
  ASSERT_TRUE(file.ReadFromStart(buffer.data(), 10));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), kTenBytes.begin()));
}

TEST(ReadOnlyFile, AShortReadIsAFailure) {
  test::TempDir dir;
  const auto path = dir.Write("ten.bin", kTenBytes);
  ReadOnlyFile file(path.c_str());
  std::array<std::uint8_t, 11> buffer{};
  EXPECT_FALSE(file.ReadFromStart(buffer.data(), 11));
}

TEST(ReadOnlyFile, OpensExactlyTheFileNamedWhateverItsCharacters) {
  test::TempDir dir;
  // "cāt" has no form in code page 1252; narrowed, it would become "cat".
  const std::filesystem::path wide = std::filesystem::path(u8"c\u0101t.bin");
  dir.Write("cat.bin", std::vector<std::uint8_t>{0xCA});
  const auto path = dir.Write(wide, std::vector<std::uint8_t>{0xA7});
  ReadOnlyFile file(path.c_str());
  ASSERT_TRUE(file.IsOpen());
  std::uint8_t byte = 0;
  ASSERT_TRUE(file.ReadFromStart(&byte, 1));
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
