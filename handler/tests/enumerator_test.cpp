/*
 * Runs the same tests over both StatEnumerator instantiations, each described by a traits struct
 * that makes an entry from a number and reads the number back. The fixture builds the list 1, 2,
 * 3, gives up its own hold on it and fetches into arrays filled with a sentinel, so that a test
 * sees which slots Next wrote and which it left alone. The teardown of ComTest then requires that
 * nothing made still locks the module.
 */
#include <gtest/gtest.h>

#include <vector>

#include "handler/com_ptr.h"
#include "handler/stat_enumerator.h"
#include "handler/stat_list.h"
#include "handler/tests/com_test.h"

namespace mw {
namespace {

// The two enumerators differ only in their entries; each entry here is told
// apart by one number.
struct PropertyEntries {
  using Interface = IEnumSTATPROPSTG;
  using Entry = STATPROPSTG;
  using Enumerator = PropertyEnumerator;
  static const IID& Iid() { return IID_IEnumSTATPROPSTG; }
  // The interface of the sibling enumerator: QueryInterface must refuse it, which shows that each
  // instantiation answers to its own IID.
  static const IID& OtherIid() { return IID_IEnumSTATPROPSETSTG; }
  static Entry Make(ULONG n) { return Entry{nullptr, n, VT_LPWSTR}; }
  static ULONG Id(const Entry& e) { return e.propid; }
};

struct PropertySetEntries {
  using Interface = IEnumSTATPROPSETSTG;
  using Entry = STATPROPSETSTG;
  using Enumerator = PropertySetEnumerator;
  static const IID& Iid() { return IID_IEnumSTATPROPSETSTG; }
  static const IID& OtherIid() { return IID_IEnumSTATPROPSTG; }
  static Entry Make(ULONG n) {
    Entry e{};
    e.fmtid.Data1 = n;
    return e;
  }
  static ULONG Id(const Entry& e) { return e.fmtid.Data1; }
};

constexpr ULONG kSentinel = 0xDEADBEEF;

template <class Traits>
class EnumeratorTest : public test::ComTest {
 protected:
  using Interface = typename Traits::Interface;
  using Entry = typename Traits::Entry;

  // An enumerator over the entries 1, 2, 3; the test holds only the
  // enumerator, which alone keeps the list alive.
  ComPtr<Interface> MakeEnumerator() {
    // This reference ends with the function; from then on the list lives only through the owner
    // reference that Over gave the enumerator.
    const auto list = MakeObject<StatList<Entry, 3>>();
    for (ULONG n = 1; n <= 3; ++n) list->Add(Traits::Make(n));
    ComPtr<Interface> enumerator;
    // EXPECT, because gtest's ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    EXPECT_EQ(Traits::Enumerator::Over(list, enumerator.put()), S_OK);
    return enumerator;
  }

  // Next into a fresh array of sentinels: the result, the ids copied
  // (kSentinel where nothing was copied) and the fetched count.
  struct Fetch {
    HRESULT hr;
    std::vector<ULONG> ids;
    ULONG fetched;
  };
  // `room` is the real size of the array, so `celt` must not exceed it. The default of 4 is one
  // more than the list holds, which leaves a slot to show a write past the third entry.
  Fetch Next(Interface* e, ULONG celt, bool withFetched = true, std::size_t room = 4) {
    std::vector<Entry> out(room, Traits::Make(kSentinel));
    Fetch f{};
    // Without `withFetched` the count keeps the sentinel, since Next is handed a null pointer for
    // it.
    f.fetched = kSentinel;
    f.hr = e->Next(celt, out.data(), withFetched ? &f.fetched : nullptr);
    for (const auto& entry : out) f.ids.push_back(Traits::Id(entry));
    return f;
  }
};

using EntryKinds = ::testing::Types<PropertyEntries, PropertySetEntries>;
TYPED_TEST_SUITE(EnumeratorTest, EntryKinds);

const ULONG S = kSentinel;

TYPED_TEST(EnumeratorTest, NextHandsOutBatchesAndSaysWhenTheListRanOut) {
  // The fixture is a template, so its members are found only through `this->` in a typed test.
  auto e = this->MakeEnumerator();
  auto f = this->Next(e, 3);
  EXPECT_EQ(f.hr, S_OK);
  EXPECT_EQ(f.fetched, 3u);
  EXPECT_EQ(f.ids, (std::vector<ULONG>{1, 2, 3, S}));
  f = this->Next(e, 1);
  // Nothing remains, and 1 > 0 makes it S_FALSE; the batch of 3 before was S_OK because it took
  // exactly what was there.
  EXPECT_EQ(f.hr, S_FALSE);
  EXPECT_EQ(f.fetched, 0u);
  EXPECT_EQ(f.ids, (std::vector<ULONG>{S, S, S, S}));

  e->Reset();
  f = this->Next(e, 4);
  EXPECT_EQ(f.hr, S_FALSE) << "asked for more than there is";
  EXPECT_EQ(f.fetched, 3u);
  EXPECT_EQ(f.ids, (std::vector<ULONG>{1, 2, 3, S}));
}

TYPED_TEST(EnumeratorTest, NextChecksItsPointers) {
  auto e = this->MakeEnumerator();
  // One entry needs no count.
  auto f = this->Next(e, 1, false);
  EXPECT_EQ(f.hr, S_OK);
  EXPECT_EQ(f.ids[0], 1u);
  // More than one does.
  f = this->Next(e, 2, false);
  // Without a count the caller could not tell how many of the 2 slots were filled, so the call is
  // refused before anything is copied.
  EXPECT_EQ(f.hr, E_POINTER);
  EXPECT_EQ(f.ids, (std::vector<ULONG>{S, S, S, S}));
  // No array: E_POINTER, and the count says 0.
  ULONG fetched = kSentinel;
  EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(fetched, 0u);
  // The array is checked before the number of entries, so a null one is refused even when 0
  // entries are asked for.
  EXPECT_EQ(e->Next(0, nullptr, nullptr), E_POINTER);
  // Nothing asked, nothing copied.
  f = this->Next(e, 0);
  EXPECT_EQ(f.hr, S_OK);
  EXPECT_EQ(f.fetched, 0u);
  EXPECT_EQ(f.ids, (std::vector<ULONG>{S, S, S, S}));
  // The failed calls moved nothing: entry 2 is next.
  EXPECT_EQ(this->Next(e, 1, false).ids[0], 2u);
  // Takes entry 3, the last one, so that the next call starts at the end.
  this->Next(e, 1, false);
  f = this->Next(e, 1, false);
  EXPECT_EQ(f.hr, S_FALSE) << "one entry past the end, without a count";
  EXPECT_EQ(f.ids[0], S);
}

TYPED_TEST(EnumeratorTest, SkipAndReset) {
  auto e = this->MakeEnumerator();
  EXPECT_EQ(e->Skip(0), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(this->Next(e, 1).ids[0], 2u);
  // Only entry 3 is left: the position moves by 1, not 5, and the shortfall gives S_FALSE.
  EXPECT_EQ(e->Skip(5), S_FALSE);
  EXPECT_EQ(this->Next(e, 1).hr, S_FALSE) << "Skip left the position at the end";
  EXPECT_EQ(e->Skip(1), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(this->Next(e, 1).ids[0], 1u);
  // From position 1, two steps land exactly on the end, which is still a full skip.
  EXPECT_EQ(e->Skip(2), S_OK);
  EXPECT_EQ(e->Skip(0), S_OK) << "at the end, nothing asked is no shortfall";
}

TYPED_TEST(EnumeratorTest, ClonesShareTheListAndMoveOnTheirOwn) {
  auto e = this->MakeEnumerator();
  // Moves the source to entry 3 first, so that a clone starting at the beginning of the list would
  // be noticed.
  this->Next(e, 2);
  ComPtr<typename TestFixture::Interface> clone;
  ASSERT_EQ(e->Clone(clone.put()), S_OK);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(this->Next(clone, 1).ids[0], 3u) << "the clone starts where its source was";
  EXPECT_EQ(this->Next(e, 1).ids[0], 3u) << "the source did not move with it";
  clone->Reset();
  // The list outlives the enumerator that made it.
  e.reset();
  // The source is gone by now, so these entries can only be read if the clone holds the list's
  // owner itself.
  auto f = this->Next(clone, 3);
  EXPECT_EQ(f.hr, S_OK);
  EXPECT_EQ(f.ids, (std::vector<ULONG>{1, 2, 3, S}));
  EXPECT_GT(ModuleLockCount(), 0);
}

TYPED_TEST(EnumeratorTest, CloneFailures) {
  auto e = this->MakeEnumerator();
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);
  typename TestFixture::Interface* clone = nullptr;
  // Starting from a pointer that is not null makes the null below prove that Clone cleared it.
  clone = reinterpret_cast<decltype(clone)>(&clone);  // anything but null
  // Fails one allocation, the very next, and then turns itself off, so the calls after it run
  // normally.
  test::FailAllocationAfter(0);
  EXPECT_EQ(e->Clone(&clone), E_OUTOFMEMORY);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(this->Next(e, 3).fetched, 3u) << "the source still works";
}

TYPED_TEST(EnumeratorTest, AnswersItsOwnInterfaceOnly) {
  auto e = this->MakeEnumerator();
  void* face = nullptr;
  EXPECT_EQ(e->QueryInterface(IID_IUnknown, &face), S_OK);
  static_cast<IUnknown*>(face)->Release();
  EXPECT_EQ(e->QueryInterface(TypeParam::Iid(), &face), S_OK);
  EXPECT_EQ(face, static_cast<void*>(e));
  static_cast<IUnknown*>(face)->Release();
  // Set to something other than null again, so that the refusal has to clear it.
  face = &face;
  EXPECT_EQ(e->QueryInterface(TypeParam::OtherIid(), &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(e->QueryInterface(IID_IPropertyStorage, &face), E_NOINTERFACE);
  EXPECT_EQ(e->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Both interfaces obtained above were released, so `e` holds the only reference and this one
  // makes 2.
  EXPECT_EQ(e->AddRef(), 2u);
  EXPECT_EQ(e->Release(), 1u);
  // detach gives up the pointer without releasing it; this Release is the last one, and the 0
  // shows that no reference leaked.
  EXPECT_EQ(e.detach()->Release(), 0u);
}

}  // namespace
}  // namespace mw
