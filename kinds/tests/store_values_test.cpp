// The property-store values of every kind, read straight from the neutral
// tables, against the cases that the DLL's stores must match too.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <span>

#include "kinds/all_kinds.h"
#include "property/utf8.h"
#include "kinds/tests/store_cases.h"
#include "platform/tests/test_files.h"
#include "property/named_file.h"

namespace mw {
namespace {

using test::ExpectedValue;

// A case's values as the store face makes them: read from its bytes, or,
// for a file whose header lies beside it, from its files by name.
template <class Kind>
bool ValuesOf(const test::StoreCase& c, std::vector<ExpectedValue>& values) {
  auto header = std::make_unique<typename Kind::Header>();
  std::int64_t size = -1;
  if (c.HasInf()) {
    test::TempDir dir;
    const std::string name = std::string("case") + Kind::kExtension;
    dir.Write(name + ".inf", c.inf);
    const auto path = c.bytes.empty() ? dir.path() / (name + ".inf") : dir.Write(name, c.bytes, c.size);
    if (ReadNamedFile<Kind>(path.c_str(), *header, size) != ReadResult::Read) return false;
  } else {
    test::CaseSource source(c);
    if (Kind::Read(source, *header, size) != ReadResult::Read) return false;
  }
  for (const auto& row : Kind::kStoreRows) {
    auto value = std::make_unique<StoreValue>();
    if (row.make(*header, size, *value)) {
      values.push_back({row.key->name, test::RenderStoreValue(row.type, *value), !FitsStoreType(row.type, *value)});
    }
  }
  return true;
}

TEST(StoreValues, EveryCaseOfEveryKind) {
  for (const auto& c : test::StoreCases()) {
    SCOPED_TRACE(c.what);
    std::vector<ExpectedValue> values;
    bool known = false, accepted = false;
    AllKinds::ForEach([&]<class Kind>() {
      if (c.extension != Kind::kExtension) return;
      known = true;
      accepted = ValuesOf<Kind>(c, values);
    });
    ASSERT_TRUE(known);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(values, c.values);
    std::vector<bool> beyond, expectedBeyond;
    for (const auto& v : values) beyond.push_back(v.beyondStore);
    for (const auto& v : c.values) expectedBeyond.push_back(v.beyondStore);
    EXPECT_EQ(beyond, expectedBeyond) << "which values a property store cannot give";
  }
}

TEST(StoreValues, EveryKeyHasItsCanonicalName) {
  AllKinds::ForEach([]<class Kind>() {
    for (const auto& row : Kind::kStoreRows) {
      EXPECT_STREQ(NameOfKey(row.key->fmtid, row.key->pid), row.key->name);
    }
  });
  EXPECT_EQ(NameOfKey(kSummaryInformation, 99), nullptr);
}

// Where both faces give a key, no value on the store face is an empty text
// (or 0) on the property-set face, which lists every property of its set
// whatever the file: over every row of every kind and every case.
TEST(StoreValues, NoStoreValueIsAnEmptySetValue) {
  std::map<std::string, int> checked;
  for (const auto& c : test::StoreCases()) {
    if (c.HasInf()) continue;
    SCOPED_TRACE(c.what);
    AllKinds::ForEach([&]<class Kind>() {
      if (c.extension != Kind::kExtension) return;
      auto header = std::make_unique<typename Kind::Header>();
      test::CaseSource source(c);
      std::int64_t size = -1;
      ASSERT_EQ(Kind::Read(source, *header, size), ReadResult::Read);
      for (const auto& row : Kind::kStoreRows) {
        const auto* set = FindProperty(Kind::kSetRows, row.key->fmtid, row.key->pid);
        if (set == nullptr) continue;
        auto store = std::make_unique<StoreValue>();
        // (A number the store's type cannot hold is a value all the same.)
        if (row.make(*header, size, *store)) continue;
        SCOPED_TRACE(row.key->name);
        auto value = std::make_unique<SetValue>();
        value->number = 0xDEADBEEF;
        set->make(*header, size, *value);
        if (set->type == SetType::Text) {
          EXPECT_EQ(value->form == TextForm::Utf16 ? Utf8FromUtf16(value->wide) : std::string(value->text), "");
        } else {
          EXPECT_EQ(value->number, 0u);
        }
        ++checked[Kind::kName];
      }
    });
  }
  EXPECT_GT(checked["recording"], 0);
  EXPECT_GT(checked["application"], 0);
}

}  // namespace
}  // namespace mw
