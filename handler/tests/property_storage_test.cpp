/*
 * Drives PropertyStorage for the recording, application and patch kinds through IPropertyStorage.
 * The fixture owns one filled header per kind; OpenStorage ties a storage to a header and a
 * property set, and Read and List turn its answers into plain lists that the tables of cases
 * compare. A storage reads its header in place, so a header must outlive the storages opened on
 * it. Outputs are marked beforehand and allocations counted, which shows what a call left
 * untouched or failed to free.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "handler/com_ptr.h"
#include "handler/kinds.h"
#include "handler/tests/com_test.h"
#include "handler/value_text.h"
#include "rec/tests/rec_fixture.h"

namespace mw {
namespace {

// Stands for a set in which the recording kind has no properties: reading PID 1 from it works,
// other PIDs come back empty and Enum refuses.
constexpr FormatId kDocSummaryInformation = {
    0xD5CDD502, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE}};

PROPSPEC Pid(PROPID pid) {
  PROPSPEC request{};
  request.ulKind = PRSPEC_PROPID;
  request.propid = pid;
  return request;
}

PROPSPEC Name(const wchar_t* name) {
  PROPSPEC request{};
  request.ulKind = PRSPEC_LPWSTR;
  // PROPSPEC wants a writable string although it is only an input here. The pointer is stored, not
  // the text, so the name must outlive the request; the literals used below do.
  request.lpwstr = const_cast<LPOLESTR>(name);
  return request;
}

// A value as the tests compare it: its type and its text.
std::wstring Describe(const PROPVARIANT& v) {
  // VT_ILLEGAL is the mark that Read puts on each entry before the call, so finding it again means
  // that ReadMultiple never wrote the entry.
  if (v.vt == VT_ILLEGAL) return L"untouched";
  const ValueText written = WriteValue(v);
  // An empty variant and an empty text stay distinct: the first is "empty", the second "text "
  // with the space at its end.
  return written.type == L"empty" ? L"empty" : std::wstring(written.type) + L" " + written.text;
}

struct Reading {
  HRESULT hr;
  std::vector<std::wstring> values;
};

// The storage keeps using the header behind the pointer, so the caller must keep it alive. The
// local reference goes at the return, which leaves the interface handed back as the only one; the
// tests that look at the result of Release count on that.
template <class Kind>
ComPtr<IPropertyStorage> OpenStorage(const FormatId& fmtid, const typename Kind::Header* header,
                                     std::int64_t fileSize = 0, IUnknown* setObject = nullptr) {
  const auto storage = MakeObject<PropertyStorage<Kind>>();
  storage->Attach(ToFmtid(fmtid), header, fileSize, setObject);
  ComPtr<IPropertyStorage> face;
  EXPECT_EQ(storage->QueryInterface(IID_IPropertyStorage, reinterpret_cast<void**>(face.put())), S_OK);
  return face;
}

struct ListEntry {
  PROPID pid;
  VARTYPE vt;
  bool operator==(const ListEntry&) const = default;
};

// gtest prints a failed comparison with this operator, which it finds because it is declared in
// the same namespace as ListEntry.
std::ostream& operator<<(std::ostream& out, const ListEntry& e) { return out << "(" << e.pid << ", " << e.vt << ")"; }

// The whole list an Enum hands out; every name must be null.
std::vector<ListEntry> List(IPropertyStorage* storage) {
  ComPtr<IEnumSTATPROPSTG> e;
  EXPECT_EQ(storage->Enum(e.put()), S_OK);
  std::vector<ListEntry> list;
  // The EXPECT above does not stop the function, so a failed Enum must not reach the loop.
  if (e == nullptr) return list;
  STATPROPSTG entry;
  // One entry at a time needs no fetched count, and S_FALSE at the end of the list ends the loop.
  while (e->Next(1, &entry, nullptr) == S_OK) {
    EXPECT_EQ(entry.lpwstrName, nullptr);
    list.push_back({entry.propid, entry.vt});
  }
  return list;
}

class PropertyStorageTest : public test::ComTest {
 protected:
  PropertyStorageTest() {
    // The byte before "ORF 2" and the two after "Today" must not show up in the values: the cases
    // expect plain "ORF 2" and "Today".
    ParseRecHeader(test::RecBuilder().Service("\x05ORF 2").Event(68, "News", "Today\x8A\x86", "More").bytes(), rec);
    // The header starts zeroed, so the texts copied without a terminator still end. Those at 64,
    // 192, 320 and 128 come back as PIDs 2, 3, 6 and 4. Unlike in a recording, the control byte
    // after "Snake" is expected to survive.
    std::memcpy(tap.bytes, "TFAPMIPS", 8);
    std::memcpy(tap.bytes + 64, "Snake\x01", 6);
    std::memcpy(tap.bytes + 128, "J\xFCrgen", 6);
    std::memcpy(tap.bytes + 192, "A game \x80 \x9F", 11);
    std::memcpy(tap.bytes + 320, "Tab\there", 8);
    // The texts at 88, 248 and 8 come back as PIDs 2, 3 and 4.
    std::memcpy(tfp.bytes + 8, "Author", 6);
    std::memcpy(tfp.bytes + 88, "Patch \xE9", 7);
    std::memcpy(tfp.bytes + 248, "Subject", 7);
    // The number shown is one more than the stored one: 127 gives "Version 128" for PID 6 and
    // "128" for PID 9, and a zeroed header gives 1.
    tfp.bytes[760] = 127;
  }

  RecHeader rec;
  TapHeader tap{};
  TfpHeader tfp{};

  // ReadMultiple into entries marked VT_ILLEGAL, then every value freed again;
  // the task allocator must be back where it was.
  Reading Read(IPropertyStorage* storage, const std::vector<PROPSPEC>& specs) {
    // One entry more than requested: the last is never asked for and must keep its mark, which
    // catches a write past the end. It also gives the call a real array when nothing is requested.
    std::vector<PROPVARIANT> values(specs.size() + 1);
    for (auto& v : values) {
      std::memset(&v, 0, sizeof v);
      v.vt = VT_ILLEGAL;
    }
    Reading r{storage->ReadMultiple(static_cast<ULONG>(specs.size()), specs.data(), values.data()), {}};
    EXPECT_EQ(values.back().vt, VT_ILLEGAL) << "wrote past the requests";
    values.pop_back();
    for (auto& v : values) {
      r.values.push_back(Describe(v));
      // An entry that still carries the mark holds nothing the call made, and VT_ILLEGAL is no
      // type that PropVariantClear could free.
      if (v.vt != VT_ILLEGAL) PropVariantClear(&v);
    }
    // The returned strings were freed just above, so a block that is still counted was allocated
    // by the call and never handed out.
    EXPECT_EQ(taskMemory.live(), 0) << "a block besides the returned strings";
    return r;
  }
};

// One value found is enough for S_OK, and none at all gives S_FALSE. A request by name ends the
// call with an error: the values before it stay, its own entry is emptied and the ones after it
// are not touched.
TEST_F(PropertyStorageTest, ReadMultipleFrame) {
  struct Case {
    const char* what;
    std::vector<PROPSPEC> specs;
    HRESULT hr;
    std::vector<std::wstring> values;
  };
  const Case cases[] = {
      {"nothing asked", {}, S_FALSE, {}},
      {"the code page", {Pid(1)}, S_OK, {L"I2 1200"}},
      {"a PID without value", {Pid(5)}, S_FALSE, {L"empty"}},
      {"one value suffices", {Pid(5), Pid(1)}, S_OK, {L"empty", L"I2 1200"}},
      {"the same PID twice", {Pid(2), Pid(2)}, S_OK, {L"text News", L"text News"}},
      {"a name stops the call",
       {Pid(2), Name(L"DocTitle"), Pid(3)},
       STG_E_INVALIDPARAMETER,
       {L"text News", L"empty", L"untouched"}},
      {"a name first", {Name(L"x")}, STG_E_INVALIDPARAMETER, {L"empty"}},
  };
  ComPtr<IPropertyStorage> storage = OpenStorage<RecKind>(kSummaryInformation, &rec);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading r = Read(storage, c.specs);
    EXPECT_EQ(r.hr, c.hr);
    EXPECT_EQ(r.values, c.values);
  }
  // The PROPID is a valid one, so it can only be the kind that gets the request refused; 7 is
  // neither PRSPEC_LPWSTR nor PRSPEC_PROPID.
  PROPSPEC other = Pid(2);
  other.ulKind = 7;
  EXPECT_EQ(Read(storage, {Pid(1), other}).hr, STG_E_INVALIDPARAMETER) << "any kind but PRSPEC_PROPID";
}

// PID 1 does not depend on the kind's table: all 12 pairs of set and kind answer 1200, the code
// page number of UTF-16, even where the set has no properties for the kind.
TEST_F(PropertyStorageTest, EveryKindAnswersTheCodePageOnEverySet) {
  for (const FormatId* fmtid :
       {&kSummaryInformation, &kAudioSummaryInformation, &kMediaFileSummaryInformation, &kDocSummaryInformation}) {
    ComPtr<IPropertyStorage> storages[] = {OpenStorage<RecKind>(*fmtid, &rec), OpenStorage<TapKind>(*fmtid, &tap),
                                    OpenStorage<TfpKind>(*fmtid, &tfp)};
    for (IPropertyStorage* storage : storages) {
      const Reading r = Read(storage, {Pid(1)});
      EXPECT_EQ(r.hr, S_OK);
      EXPECT_EQ(r.values, std::vector<std::wstring>{L"I2 1200"});
    }
  }
}

TEST_F(PropertyStorageTest, EveryPidOfEveryKind) {
  struct Case {
    const char* what;
    ComPtr<IPropertyStorage> storage;
    std::vector<PROPSPEC> specs;
    HRESULT hr;
    std::vector<std::wstring> values;
  };
  // The audio numbers follow from a recording of 90 minutes and 1000000000 bytes. 5400 seconds in
  // units of 100 ns are 54000000000, and 8000000000 bits over 5400 seconds are 1481481 bits a
  // second, with the fraction dropped. The PIDs are asked in an order of their own, and the values
  // must come back in that order.
  const Case cases[] = {
      {"recording summary",
       OpenStorage<RecKind>(kSummaryInformation, &rec, 1000000000),
       {Pid(2), Pid(3), Pid(6), Pid(4), Pid(5), Pid(9)},
       S_OK,
       {L"text News", L"text Today", L"text More", L"text ORF 2", L"empty", L"empty"}},
      {"recording audio",
       OpenStorage<RecKind>(kAudioSummaryInformation, &rec, 1000000000),
       {Pid(3), Pid(4), Pid(2)},
       S_OK,
       {L"UI8 54000000000", L"UI4 1481481", L"empty"}},
      {"recording media file",
       OpenStorage<RecKind>(kMediaFileSummaryInformation, &rec),
       {Pid(4), Pid(2), Pid(3)},
       S_OK,
       {L"text ORF 2", L"empty", L"empty"}},
      {"recording, another set", OpenStorage<RecKind>(kDocSummaryInformation, &rec), {Pid(2), Pid(4)}, S_FALSE, {L"empty", L"empty"}},
      {"application summary",
       OpenStorage<TapKind>(kSummaryInformation, &tap),
       {Pid(2), Pid(3), Pid(6), Pid(4), Pid(5), Pid(9)},
       S_OK,
       {L"text Snake\x01", L"text A game \u20AC \u0178", L"text Tab\there", L"text J\u00FCrgen", L"empty", L"empty"}},
      {"application audio", OpenStorage<TapKind>(kAudioSummaryInformation, &tap), {Pid(3), Pid(4)}, S_FALSE, {L"empty", L"empty"}},
      {"patch summary",
       OpenStorage<TfpKind>(kSummaryInformation, &tfp),
       {Pid(2), Pid(3), Pid(4), Pid(6), Pid(9), Pid(5)},
       S_OK,
       {L"text Patch \u00E9", L"text Subject", L"text Author", L"text Version 128", L"text 128", L"empty"}},
      {"patch media file", OpenStorage<TfpKind>(kMediaFileSummaryInformation, &tfp), {Pid(4)}, S_FALSE, {L"empty"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading r = Read(c.storage, c.specs);
    EXPECT_EQ(r.hr, c.hr);
    EXPECT_EQ(r.values, c.values);
  }
}

TEST_F(PropertyStorageTest, AZeroHeaderGivesEmptyTextsAndZeros) {
  RecHeader zeroRec;
  std::memset(&zeroRec, 0, sizeof zeroRec);
  const TapHeader zeroTap{};
  const TfpHeader zeroTfp{};
  struct Case {
    ComPtr<IPropertyStorage> storage;
    std::vector<PROPSPEC> specs;
    std::vector<std::wstring> values;
  };
  // A text without characters is still a value, hence "text " and S_OK instead of "empty". With a
  // duration of 0 the bit rate has to come out as 0 and must not be divided by it.
  const Case cases[] = {
      {OpenStorage<RecKind>(kSummaryInformation, &zeroRec), {Pid(2), Pid(3), Pid(6), Pid(4)}, {L"text ", L"text ", L"text ", L"text "}},
      {OpenStorage<RecKind>(kAudioSummaryInformation, &zeroRec), {Pid(3), Pid(4)}, {L"UI8 0", L"UI4 0"}},
      {OpenStorage<RecKind>(kMediaFileSummaryInformation, &zeroRec), {Pid(4)}, {L"text "}},
      {OpenStorage<TapKind>(kSummaryInformation, &zeroTap), {Pid(2), Pid(3), Pid(6), Pid(4)}, {L"text ", L"text ", L"text ", L"text "}},
      {OpenStorage<TfpKind>(kSummaryInformation, &zeroTfp),
       {Pid(2), Pid(3), Pid(4), Pid(6), Pid(9)},
       {L"text ", L"text ", L"text ", L"text Version 1", L"text 1"}},
  };
  for (const auto& c : cases) {
    const Reading r = Read(c.storage, c.specs);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.values, c.values);
  }
}

// The failure shows only in the null string: the call answers S_OK and the type is still
// VT_LPWSTR, so a caller has to look at the pointer before using the text. Nothing needs freeing
// afterwards.
TEST_F(PropertyStorageTest, ATextThatCannotBeAllocatedIsStillAValue) {
  ComPtr<IPropertyStorage> storage = OpenStorage<TapKind>(kSummaryInformation, &tap);
  PROPVARIANT value;
  std::memset(&value, 0, sizeof value);
  const PROPSPEC request = Pid(2);
  taskMemory.FailAllocations(true);
  EXPECT_EQ(storage->ReadMultiple(1, &request, &value), S_OK);
  taskMemory.FailAllocations(false);
  EXPECT_EQ(value.vt, VT_LPWSTR);
  EXPECT_EQ(value.pwszVal, nullptr);
}

TEST_F(PropertyStorageTest, WithoutAHeaderEverythingIsUnexpected) {
  // Made without Attach, so it has no header. Even PID 1, whose answer is the same for every
  // header here, is refused, and ReadMultiple must refuse before it writes to the entry.
  const auto storage = MakeObject<CRecPropertyStorage>();
  PROPVARIANT value;
  value.vt = VT_ILLEGAL;
  const PROPSPEC request = Pid(1);
  EXPECT_EQ(storage->ReadMultiple(1, &request, &value), E_UNEXPECTED);
  EXPECT_EQ(value.vt, VT_ILLEGAL) << "touched nothing";
  ComPtr<IEnumSTATPROPSTG> e;
  EXPECT_EQ(storage->Enum(e.put()), E_UNEXPECTED);
  EXPECT_EQ(e, nullptr);
  STATPROPSETSTG stat;
  std::memset(&stat, 0xAB, sizeof stat);
  EXPECT_EQ(storage->Stat(&stat), E_UNEXPECTED);
}

TEST_F(PropertyStorageTest, EnumListsEachSetInItsOrder) {
  struct Case {
    const char* what;
    ComPtr<IPropertyStorage> storage;
    std::vector<ListEntry> list;
  };
  // The order is not that of the PIDs: recordings and applications list 6 before 4. PID 1 can be
  // read from each set but is not listed.
  const Case cases[] = {
      {"recording summary", OpenStorage<RecKind>(kSummaryInformation, &rec),
       {{2, VT_LPWSTR}, {3, VT_LPWSTR}, {6, VT_LPWSTR}, {4, VT_LPWSTR}}},
      {"recording audio", OpenStorage<RecKind>(kAudioSummaryInformation, &rec), {{3, VT_UI8}, {4, VT_UI4}}},
      {"recording media file", OpenStorage<RecKind>(kMediaFileSummaryInformation, &rec), {{4, VT_LPWSTR}}},
      {"application", OpenStorage<TapKind>(kSummaryInformation, &tap),
       {{2, VT_LPWSTR}, {3, VT_LPWSTR}, {6, VT_LPWSTR}, {4, VT_LPWSTR}}},
      {"patch", OpenStorage<TfpKind>(kSummaryInformation, &tfp),
       {{2, VT_LPWSTR}, {3, VT_LPWSTR}, {4, VT_LPWSTR}, {6, VT_LPWSTR}, {9, VT_LPWSTR}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(List(c.storage), c.list);
  }
}

// A set without properties gives an error and no enumerator, not an empty list, although PID 1 can
// still be read from it.
TEST_F(PropertyStorageTest, EnumOfASetWithoutPropertiesIsUnexpected) {
  ComPtr<IPropertyStorage> storages[] = {OpenStorage<RecKind>(kDocSummaryInformation, &rec),
                                  OpenStorage<TapKind>(kAudioSummaryInformation, &tap),
                                  OpenStorage<TfpKind>(kMediaFileSummaryInformation, &tfp)};
  for (IPropertyStorage* storage : storages) {
    ComPtr<IEnumSTATPROPSTG> e;
    EXPECT_EQ(storage->Enum(e.put()), E_UNEXPECTED);
    EXPECT_EQ(e, nullptr);
  }
}

TEST_F(PropertyStorageTest, EnumFailuresLeaveNothingBehind) {
  ComPtr<IPropertyStorage> storage = OpenStorage<RecKind>(kAudioSummaryInformation, &rec);
  EXPECT_EQ(storage->Enum(nullptr), E_POINTER);
  // With nowhere to hand the enumerator out, whatever Enum made for the call must be gone again,
  // or it would still hold a lock.
  EXPECT_EQ(ModuleLockCount(), 1) << "only the storage";
  // The owner of the list and the enumerator: each one failing in turn.
  const int failures = test::FailEachAllocationInTurn(
      [&](void** out) { return storage->Enum(reinterpret_cast<IEnumSTATPROPSTG**>(out)); },
      STG_E_INSUFFICIENTMEMORY, 1);
  // The run with n = 0 fails the first allocation and n = 1 the second; with n = 2 the call gets
  // through, so a result of 2 means exactly two allocations. A third one added to Enum would
  // change this number.
  EXPECT_EQ(failures, 2);
}

TEST_F(PropertyStorageTest, EnumeratorsOutliveTheirStorage) {
  ComPtr<IPropertyStorage> storage = OpenStorage<RecKind>(kAudioSummaryInformation, &rec);
  ComPtr<IEnumSTATPROPSTG> e;
  ASSERT_EQ(storage->Enum(e.put()), S_OK);
  // From here on the enumerator must live on its list alone, without the storage it came from.
  storage.reset();
  ComPtr<IEnumSTATPROPSTG> clone;
  ASSERT_EQ(e->Clone(clone.put()), S_OK);
  STATPROPSTG entries[3];
  ULONG fetched = 0;
  // Three are asked for and the audio set has two, so the batch is short but both entries are
  // delivered.
  EXPECT_EQ(e->Next(3, entries, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  e.reset();
  // The clone was made before its source moved, so it still starts at the first entry and gets
  // both, even with the source released.
  EXPECT_EQ(clone->Next(3, entries, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(entries[1].propid, 4u);
  EXPECT_EQ(ModuleLockCount(), 2) << "the clone and the owner of the list";
}

TEST_F(PropertyStorageTest, StatGivesTheSetAndZeros) {
  ComPtr<IPropertyStorage> storage = OpenStorage<TfpKind>(kSummaryInformation, &tfp);
  STATPROPSETSTG stat;
  // Filled with 0xAB so that a field Stat forgets to set differs from the expected zeros.
  std::memset(&stat, 0xAB, sizeof stat);
  ASSERT_EQ(storage->Stat(&stat), S_OK);
  STATPROPSETSTG expected;
  std::memset(&expected, 0, sizeof expected);
  expected.fmtid = ToFmtid(kSummaryInformation);
  // Compares the whole structure byte by byte, so the class, the flags and the times must be zero
  // along with everything else but the set's id.
  EXPECT_EQ(std::memcmp(&stat, &expected, sizeof stat), 0);
}

TEST_F(PropertyStorageTest, MissingArraysAreRefused) {
  ComPtr<IPropertyStorage> storage = OpenStorage<RecKind>(kSummaryInformation, &rec);
  PROPVARIANT value;
  value.vt = VT_ILLEGAL;
  const PROPSPEC request = Pid(2);
  EXPECT_EQ(storage->ReadMultiple(1, nullptr, &value), STG_E_INVALIDPARAMETER);
  EXPECT_EQ(value.vt, VT_ILLEGAL);
  EXPECT_EQ(storage->ReadMultiple(1, &request, nullptr), STG_E_INVALIDPARAMETER);
  // The arrays matter only when something is requested; with a count of 0, null ones are accepted
  // and the answer is the usual one for no value found.
  EXPECT_EQ(storage->ReadMultiple(0, nullptr, nullptr), S_FALSE) << "nothing asked, nothing to read";
  EXPECT_EQ(storage->Stat(nullptr), E_POINTER);
}

TEST_F(PropertyStorageTest, WritingMethodsAreNotImplementedAndTouchNothing) {
  ComPtr<IPropertyStorage> storage = OpenStorage<RecKind>(kSummaryInformation, &rec);
  // A copy of the bytes to compare with at the end, because the storage works on the fixture's own
  // header and a write would land there.
  const RecHeader before = rec;
  // The counts claim one element while the arrays are null: the methods have to answer without
  // looking at their arguments.
  EXPECT_EQ(storage->WriteMultiple(1, nullptr, nullptr, 2), E_NOTIMPL);
  EXPECT_EQ(storage->DeleteMultiple(1, nullptr), E_NOTIMPL);
  EXPECT_EQ(storage->ReadPropertyNames(1, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(storage->WritePropertyNames(1, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(storage->DeletePropertyNames(1, nullptr), E_NOTIMPL);
  EXPECT_EQ(storage->Commit(0), E_NOTIMPL);
  EXPECT_EQ(storage->Revert(), E_NOTIMPL);
  EXPECT_EQ(storage->SetTimes(nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(storage->SetClass(CLSID_NULL), E_NOTIMPL);
  EXPECT_EQ(std::memcmp(&before, &rec, sizeof rec), 0);
}

TEST_F(PropertyStorageTest, AnswersIPropertyStorageOnly) {
  ComPtr<IPropertyStorage> storage = OpenStorage<TapKind>(kSummaryInformation, &tap);
  // Points at itself only so that it is not null, which makes the null after the refused query the
  // work of QueryInterface.
  void* face = &face;
  EXPECT_EQ(storage->QueryInterface(IID_IPropertySetStorage, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(storage->QueryInterface(IID_IEnumSTATPROPSTG, &face), E_NOINTERFACE);
  EXPECT_EQ(storage->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  ASSERT_EQ(storage->QueryInterface(IID_IUnknown, &face), S_OK);
  // COM tells objects apart by their IUnknown pointer; here it is the same address as the object's
  // one interface.
  EXPECT_EQ(face, static_cast<void*>(storage));
  // The 1 that remains is the reference held by `storage`, which the last line gives up by hand to
  // see the count reach 0.
  EXPECT_EQ(static_cast<IUnknown*>(face)->Release(), 1u);
  EXPECT_EQ(storage.detach()->Release(), 0u);
}

TEST_F(PropertyStorageTest, ReadsTheHeaderInPlaceAndHoldsItsSetObject) {
  // Declared before the storage so that it is destroyed after it; the storage still calls Release
  // on it. Its count starts at 0, so the 1 below is the storage's own reference.
  test::Tracker setObject;
  ComPtr<IPropertyStorage> storage = OpenStorage<RecKind>(kAudioSummaryInformation, &rec, 1000000000, &setObject);
  EXPECT_EQ(setObject.references, 1);
  // Changed after the storage was opened: a storage that had copied the header would still answer
  // for 90 minutes.
  rec.durationMinutes = 60;
  const Reading r = Read(storage, {Pid(3), Pid(4)});
  // 60 minutes are 3600 seconds, or 36000000000 units of 100 ns, and 8000000000 bits over 3600
  // seconds give 2222222.
  EXPECT_EQ(r.values, (std::vector<std::wstring>{L"UI8 36000000000", L"UI4 2222222"}));
  storage.reset();
  EXPECT_EQ(setObject.references, 0);
}

}  // namespace
}  // namespace mw
