// What every kind's reader refuses, whatever its header: one test over the
// kind list, so that a new kind gets it too.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kinds/all_kinds.h"
#include "kinds/tests/store_cases.h"
#include "platform/tests/test_files.h"
#include "property/named_file.h"

namespace mw {
namespace {

// Unpacks the kind list into the testing::Types form that typed suites take, so the suite's types
// follow AllKinds.
template <class List>
struct TypesOf;
template <class... Kinds>
struct TypesOf<KindList<Kinds...>> {
  using type = testing::Types<Kinds...>;
};

struct KindNames {
  template <class Kind>
  static std::string GetName(int) {
    // Skips the extension's leading dot, which a test name may not contain.
    return std::string(Kind::kExtension + 1);
  }
};

template <class Kind>
class KindReader : public testing::Test {
 protected:
  using Header = typename Kind::Header;

  // The start of a file the kind reads, from the shared cases.
  static std::vector<std::uint8_t> AcceptedHeader() {
    // Takes the first case with this kind's extension, no inf and enough bytes whose header the
    // reader accepts. The source holds exactly kHeaderSize bytes, so the result is known to be
    // readable without anything after it.
    for (const auto& c : test::StoreCases()) {
      if (c.extension != Kind::kExtension || c.HasInf() || c.bytes.size() < Kind::kHeaderSize) continue;
      auto header = std::make_unique<Header>();
      MemorySource start(std::span(c.bytes.data(), Kind::kHeaderSize));
      std::int64_t size = -1;
      if (Kind::Read(start, *header, size) != ReadResult::Read) continue;
      return std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + Kind::kHeaderSize);
    }
    // Marks the test as failed without leaving it; the zero-filled header still has the full size,
    // so that size() - 1 in the short-file test cannot wrap round.
    ADD_FAILURE() << "no case of " << Kind::kName << " is accepted";
    return std::vector<std::uint8_t>(Kind::kHeaderSize);
  }

  // Goes through ReadNamedFile, so opening the file is tested along with the kind's own Read.
  static bool Reads(const PathChar* path) {
    auto header = std::make_unique<Header>();
    std::int64_t size = -1;
    return ReadNamedFile<Kind>(path, *header, size) == ReadResult::Read;
  }

  test::TempDir dir_;
  const std::string name_ = std::string("file") + Kind::kExtension;
};

TYPED_TEST_SUITE(KindReader, typename TypesOf<AllKinds>::type, KindNames);

TYPED_TEST(KindReader, ReadsItsHeaderAloneAndWithMore) {
  std::vector<std::uint8_t> bytes = this->AcceptedHeader();
  EXPECT_TRUE(this->Reads(this->dir_.Write(this->name_, bytes).c_str()));
  // The same header with 70000 bytes after it: a reader must not demand that the file end where
  // the header does.
  bytes.resize(bytes.size() + 70000, 0x47);
  EXPECT_TRUE(this->Reads(this->dir_.Write(this->name_, bytes).c_str()));
}

TYPED_TEST(KindReader, RefusesAShortFile) {
  std::vector<std::uint8_t> bytes = this->AcceptedHeader();
  // Nothing, one byte, and one byte too few. The bytes come from an accepted header, so only the
  // missing end can be the reason for refusal.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, bytes.size() - 1}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> start(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(this->Reads(this->dir_.Write(this->name_, start).c_str()));
  }
}

TYPED_TEST(KindReader, RefusesWhatCannotBeOpened) {
  EXPECT_FALSE(this->Reads(nullptr));
  // This test writes no file, so the name is absent from the folder.
  EXPECT_FALSE(this->Reads((this->dir_.path() / this->name_).c_str())) << "missing";
  EXPECT_FALSE(this->Reads(this->dir_.path().c_str())) << "a folder";
}

TYPED_TEST(KindReader, RefusesAFileHeldOpenForWriting) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX has no share modes; the Windows builds test this";
#else
  // The content is an accepted header, so a refusal can only come from the writer's hold. The file
  // is written first, before the hold is taken.
  const auto path = this->dir_.Write(this->name_, this->AcceptedHeader());
  test::WriterHold writer(path);
  ASSERT_TRUE(writer.ok());
  EXPECT_FALSE(this->Reads(path.c_str()));
#endif
}

}  // namespace
}  // namespace mw
