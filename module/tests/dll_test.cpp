/*
 * Checks the built server DLL from outside, through its exports and the COM objects they give out.
 * A typical test gets a set object for one class, loads a file written to a temporary folder,
 * opens a property set and compares the values read with the bytes it built. Others cover
 * identity, refused files, module locking, many threads, and the scripts, version and manifest
 * stored in the DLL. Interfaces are held as plain pointers with explicit releases, whose order is
 * often part of what is tested. The fixture's TearDown then asks whether the module can unload.
 */
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/read_all_properties.h"
#include "handler/class_ids.h"
#include "module/tests/dll_fixture.h"
#include "platform/tests/test_files.h"
#include "rec/tests/rec_fixture.h"

namespace mw {
namespace {

using test::DllTest;
using test::RecBuilder;


std::vector<std::uint8_t> Recording(const RecBuilder& builder, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0x47);
  // Copies at most the header and never more than the file holds, so a size of kRecHeaderSize - 1
  // gives a file one byte short of a header without running past the vector.
  std::memcpy(bytes.data(), builder.bytes().data(), std::min(size, kRecHeaderSize));
  return bytes;
}

std::vector<std::uint8_t> Application(const char* title) {
  // Lays the file out by hand: a 384-byte header with 100 bytes after it, the magic at 0 and the
  // title at 64. strlen leaves out the terminator, which the zero fill supplies.
  std::vector<std::uint8_t> bytes(384 + 100, 0);
  std::memcpy(bytes.data(), "TFAPMIPS", 8);
  std::memcpy(bytes.data() + 64, title, std::strlen(title));
  return bytes;
}

std::vector<std::uint8_t> Patch(const char* title, std::uint8_t version) {
  // The title goes to offset 88 and the version into byte 760 of 768. The leading bytes stay zero;
  // ManyFiles overwrites four of them to spoil a patch.
  std::vector<std::uint8_t> bytes(768, 0);
  std::memcpy(bytes.data() + 88, title, std::strlen(title));
  bytes[760] = version;
  return bytes;
}

TEST_F(DllTest, ExportsItsFourFunctionsByNameAndOrdinal) {
  const char* names[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"};
  // Looks up each function both ways, so that two swapped ordinals fail the test even though both
  // names still resolve.
  for (int ordinal = 1; ordinal <= 4; ++ordinal) {
    const FARPROC byName = Export(names[ordinal - 1]);
    EXPECT_NE(byName, nullptr) << names[ordinal - 1];
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), byName) << names[ordinal - 1];
  }
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(5)), nullptr);
  EXPECT_EQ(Export("DllMain"), nullptr);
}

TEST_F(DllTest, AClassObjectHeldOutsideTheModuleLocksIt) {
  IClassFactory* first = nullptr;
  ASSERT_EQ(GetClassObject(CLSID_RecPropSet, IID_IClassFactory, reinterpret_cast<void**>(&first)), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  IClassFactory* second = nullptr;
  ASSERT_EQ(GetClassObject(CLSID_RecPropSet, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(first, second) << "one class object per class";
  second->Release();
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  first->Release();
  EXPECT_EQ(CanUnloadNow(), S_OK);
  ASSERT_EQ(GetClassObject(CLSID_RecPropSet, IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
  // first was released above, so only its address is used here. The same address coming back is
  // what shows that the module kept the object.
  EXPECT_EQ(first, second) << "still cached after its release";
  second->Release();

  IClassFactory* other = nullptr;
  ASSERT_EQ(GetClassObject(CLSID_TAPPropSet, IID_IClassFactory, reinterpret_cast<void**>(&other)), S_OK);
  EXPECT_NE(other, first) << "each class has its own";
  other->Release();
}

TEST_F(DllTest, GetClassObjectRefusals) {
  // An arbitrary non-null start value: without it the null checks below would pass even if the
  // calls left the pointer alone.
  void* object = &object;
  EXPECT_EQ(GetClassObject(CLSID_NULL, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  object = &object;
  // An interface id in the place of a class id names no class the server knows, so it is refused
  // like CLSID_NULL.
  EXPECT_EQ(GetClassObject(IID_IClassFactory, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(GetClassObject(CLSID_RecPropSet, IID_IClassFactory, nullptr), E_POINTER);
  object = &object;
  EXPECT_EQ(GetClassObject(CLSID_TAPPropSet, IID_IPersistFile, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(DllTest, LockServerCountsWithoutBounds) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(GetClassObject(CLSID_TFPPropSet, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->Release();  // the class map keeps it; the pointer stays good
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_OK);
  // Unlocking at 0 leads to -1, which the test expects to block unloading; the lock after it
  // restores 0, so that the module can be let go at the end.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "the count is below 0";
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// A would-be outer object; aggregation is refused before it is touched.
class Outer final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    ADD_FAILURE() << "the outer object was called";
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    ADD_FAILURE() << "the outer object was called";
    return 1;
  }
  STDMETHODIMP_(ULONG) Release() override { return AddRef(); }
};

TEST_F(DllTest, CreateInstanceRefusals) {
  for (const CLSID* clsid : test::PropertySetClasses()) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(GetClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // Lives on the stack and keeps no count: being called at all is already the failure.
    Outer outer;
    void* object = &object;
    for (const IID* iid : {&IID_IUnknown, &IID_IPersistFile, &IID_IClassFactory}) {
      object = &object;
      EXPECT_EQ(factory->CreateInstance(&outer, *iid, &object), CLASS_E_NOAGGREGATION);
      EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    object = &object;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersist, &object), E_NOINTERFACE);
    // Must come before the check below, because a class object held here would lock the module by
    // itself.
    factory->Release();
    EXPECT_EQ(CanUnloadNow(), S_OK) << "the refused instances are gone";
  }
}

TEST_F(DllTest, AnInstanceLocksTheModuleForItsLife) {
  IPersistFile* file = Create(CLSID_RecPropSet);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(file->Release(), 0u);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(DllTest, SetObjectInterfacesShareOneIdentity) {
  for (const CLSID* clsid : test::PropertySetClasses()) {
    IPersistFile* file = Create(*clsid);
    auto* sets = test::Query<IPropertySetStorage>(file, IID_IPropertySetStorage);
    // COM identity: asking any interface of an object for IUnknown must give the same pointer,
    // which is how a client tells whether two interfaces belong to one object.
    auto* unknownOfFile = test::Query<IUnknown>(file, IID_IUnknown);
    auto* unknownOfSets = test::Query<IUnknown>(sets, IID_IUnknown);
    EXPECT_EQ(unknownOfFile, unknownOfSets);
    auto* fileAgain = test::Query<IPersistFile>(sets, IID_IPersistFile);
    EXPECT_EQ(fileAgain, file);
    void* face = &face;
    // IPersistFile derives from IPersist, yet the base interface is refused when asked for by its
    // own id.
    EXPECT_EQ(file->QueryInterface(IID_IPersist, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    // A property storage is a separate object that Open makes, not another interface of the set
    // object.
    EXPECT_EQ(sets->QueryInterface(IID_IPropertyStorage, &face), E_NOINTERFACE);
    EXPECT_EQ(file->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // The queried interfaces are released first, so that the Release of file comes last and can be
    // expected to return 0.
    fileAgain->Release();
    unknownOfSets->Release();
    unknownOfFile->Release();
    sets->Release();
    EXPECT_EQ(file->Release(), 0u) << "one count for both interfaces";
  }
}

TEST_F(DllTest, FixedAnswers) {
  for (const CLSID* clsid : test::PropertySetClasses()) {
    IPersistFile* file = Create(*clsid);
    CLSID id = CLSID_NULL;
    EXPECT_EQ(file->GetClassID(&id), S_OK) << "before any Load";
    EXPECT_TRUE(IsEqualCLSID(id, *clsid));
    EXPECT_EQ(file->GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(file->IsDirty(), E_NOTIMPL);
    EXPECT_EQ(file->Save(L"C:\\x.rec", TRUE), E_NOTIMPL);
    EXPECT_EQ(file->SaveCompleted(nullptr), E_NOTIMPL);
    // Points at itself, so the comparison after the call shows whether GetCurFile wrote to it.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(&name);
    EXPECT_EQ(file->GetCurFile(&name), E_NOTIMPL);
    EXPECT_EQ(name, reinterpret_cast<LPOLESTR>(&name)) << "untouched";
    auto* sets = test::Query<IPropertySetStorage>(file, IID_IPropertySetStorage);
    IPropertyStorage* storage = nullptr;
    EXPECT_EQ(sets->Create(FMTID_SummaryInformation, nullptr, 0, STGM_CREATE, &storage), E_NOTIMPL);
    EXPECT_EQ(storage, nullptr);
    // Delete answers S_FALSE where Create answers E_NOTIMPL, and does so both for the summary set,
    // which can be opened, and for the document summary set, which the next test expects Open to
    // refuse.
    EXPECT_EQ(sets->Delete(FMTID_SummaryInformation), S_FALSE);
    EXPECT_EQ(sets->Delete(FMTID_DocSummaryInformation), S_FALSE);
    sets->Release();
    file->Release();
  }
}

TEST_F(DllTest, OpenModesAndSetsOfEachKind) {
  struct Case {
    const CLSID* clsid;
    const FMTID* fmtid;
    DWORD mode;
    HRESULT hr;
  };
  // STGM_READ is 0, STGM_WRITE 1 and STGM_READWRITE 2, so a mode with neither low bit is a read,
  // and 3 sets both. A recording has no document summary set, as its E_FAIL row shows, yet a write
  // mode on that set gives STG_E_INVALIDFUNCTION: the mode is judged before the set.
  const Case cases[] = {
      // Only the write bits count, and they are tested first.
      {&CLSID_RecPropSet, &FMTID_SummaryInformation, STGM_READ, S_OK},
      {&CLSID_RecPropSet, &FMTID_SummaryInformation, STGM_SHARE_EXCLUSIVE, S_OK},
      {&CLSID_RecPropSet, &FMTID_SummaryInformation, STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_DENY_NONE, S_OK},
      {&CLSID_RecPropSet, &FMTID_SummaryInformation, STGM_WRITE, STG_E_INVALIDFUNCTION},
      {&CLSID_RecPropSet, &FMTID_SummaryInformation, STGM_READWRITE, STG_E_INVALIDFUNCTION},
      {&CLSID_RecPropSet, &FMTID_SummaryInformation, 3, STG_E_INVALIDFUNCTION},
      {&CLSID_RecPropSet, &FMTID_DocSummaryInformation, STGM_WRITE, STG_E_INVALIDFUNCTION},
      {&CLSID_TAPPropSet, &FMTID_AudioSummaryInformation, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDFUNCTION},
      {&CLSID_TFPPropSet, &FMTID_DocSummaryInformation, 3, STG_E_INVALIDFUNCTION},
      // The sets of each kind.
      {&CLSID_RecPropSet, &FMTID_AudioSummaryInformation, STGM_READ, S_OK},
      {&CLSID_RecPropSet, &FMTID_MediaFileSummaryInformation, STGM_READ, S_OK},
      {&CLSID_RecPropSet, &FMTID_DocSummaryInformation, STGM_READ, E_FAIL},
      {&CLSID_TAPPropSet, &FMTID_SummaryInformation, STGM_READ, S_OK},
      {&CLSID_TAPPropSet, &FMTID_AudioSummaryInformation, STGM_READ, E_FAIL},
      {&CLSID_TAPPropSet, &FMTID_MediaFileSummaryInformation, STGM_READ, E_FAIL},
      {&CLSID_TAPPropSet, &FMTID_DocSummaryInformation, STGM_READ, E_FAIL},
      {&CLSID_TFPPropSet, &FMTID_SummaryInformation, STGM_READ, S_OK},
      {&CLSID_TFPPropSet, &FMTID_AudioSummaryInformation, STGM_READ, E_FAIL},
      {&CLSID_TFPPropSet, &FMTID_MediaFileSummaryInformation, STGM_READ, E_FAIL},
      {&CLSID_TFPPropSet, &FMTID_DocSummaryInformation, STGM_READ, E_FAIL},
  };
  for (const auto& c : cases) {
    // Puts the row into the failure messages. std::hex stays in force for the rest of the line, so
    // the mode prints in hexadecimal too.
    SCOPED_TRACE(::testing::Message() << "class " << std::hex << c.clsid->Data1 << ", set " << c.fmtid->Data1
                                      << ", mode " << c.mode);
    IPersistFile* file = Create(*c.clsid);
    auto* sets = test::Query<IPropertySetStorage>(file, IID_IPropertySetStorage);
    IPropertyStorage* storage = reinterpret_cast<IPropertyStorage*>(&storage);
    const HRESULT hr = sets->Open(*c.fmtid, c.mode, &storage);
    EXPECT_EQ(hr, c.hr);
    if (hr == S_OK) {
      ASSERT_NE(storage, nullptr);
      STATPROPSETSTG stat;
      EXPECT_EQ(storage->Stat(&stat), S_OK);
      EXPECT_TRUE(IsEqualGUID(stat.fmtid, *c.fmtid));
      storage->Release();
      // The null out-pointer is tried only on plain read rows that succeeded, where the mode and
      // the set give no other reason to refuse.
      if (c.mode == STGM_READ) {
        EXPECT_EQ(sets->Open(*c.fmtid, c.mode, nullptr), E_POINTER);
      }
    }
    sets->Release();
    file->Release();
    // Asked after each row, so that an object left over is reported with the row that left it.
    EXPECT_EQ(CanUnloadNow(), S_OK);
  }
}

TEST_F(DllTest, EveryOpenMakesANewStorage) {
  IPersistFile* file = Create(CLSID_RecPropSet);
  IPropertyStorage* first = test::OpenSet(file, FMTID_SummaryInformation);
  IPropertyStorage* second = test::OpenSet(file, FMTID_SummaryInformation);
  // Both storages are still held at this point, so different addresses mean two objects, and one
  // address could not come from memory being used again.
  EXPECT_NE(first, second);
  first->Release();
  second->Release();
  file->Release();
}

TEST_F(DllTest, BeforeAnyLoadTheHeaderIsZero) {
  IPersistFile* rec = Create(CLSID_RecPropSet);
  IPropertyStorage* summary = test::OpenSet(rec, FMTID_SummaryInformation);
  IPropertyStorage* audio = test::OpenSet(rec, FMTID_AudioSummaryInformation);
  // In the summary set PIDs 2, 3, 4 and 6 are the title, subject, author and comments.
  for (const PROPID pid : {2u, 3u, 4u, 6u}) EXPECT_EQ(test::ReadText(summary, pid), L"") << pid;
  EXPECT_EQ(test::ReadNumber(audio, 3), 0u);
  EXPECT_EQ(test::ReadNumber(audio, 4), 0u);
  EXPECT_EQ(test::PropertySets(rec).size(), 3u);
  summary->Release();
  audio->Release();
  rec->Release();

  IPersistFile* tfp = Create(CLSID_TFPPropSet);
  IPropertyStorage* patch = test::OpenSet(tfp, FMTID_SummaryInformation);
  EXPECT_EQ(test::ReadText(patch, 2), L"");
  // For a patch, a header of zeros does not read as empty: the version is expected to show as 1,
  // both in the comments (6) and as the revision number (9).
  EXPECT_EQ(test::ReadText(patch, 6), L"Version 1");
  EXPECT_EQ(test::ReadText(patch, 9), L"1");
  patch->Release();
  tfp->Release();
}

TEST_F(DllTest, EnumListsTheSetsOfEachKind) {
  IPersistFile* rec = Create(CLSID_RecPropSet);
  const auto recSets = test::PropertySets(rec);
  ASSERT_EQ(recSets.size(), 3u);
  // The order of the sets is fixed as well as their number, so a server that lists them
  // differently fails here.
  EXPECT_TRUE(IsEqualGUID(recSets[0], FMTID_SummaryInformation));
  EXPECT_TRUE(IsEqualGUID(recSets[1], FMTID_AudioSummaryInformation));
  EXPECT_TRUE(IsEqualGUID(recSets[2], FMTID_MediaFileSummaryInformation));
  auto* sets = test::Query<IPropertySetStorage>(rec, IID_IPropertySetStorage);
  EXPECT_EQ(sets->Enum(nullptr), E_POINTER);
  sets->Release();
  rec->Release();
  for (const CLSID* clsid : {&CLSID_TAPPropSet, &CLSID_TFPPropSet}) {
    IPersistFile* file = Create(*clsid);
    const auto list = test::PropertySets(file);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(list[0], FMTID_SummaryInformation));
    file->Release();
  }
}

TEST_F(DllTest, AStorageKeepsItsSetObjectAlive) {
  IPersistFile* file = Create(CLSID_TAPPropSet);
  test::TempDir dir;
  ASSERT_EQ(test::Load(file, dir.Write("a.tap", Application("Snake"))), S_OK);
  IPropertyStorage* storage = test::OpenSet(file, FMTID_SummaryInformation);
  IEnumSTATPROPSETSTG* sets = nullptr;
  auto* setStorage = test::Query<IPropertySetStorage>(file, IID_IPropertySetStorage);
  ASSERT_EQ(setStorage->Enum(&sets), S_OK);
  setStorage->Release();
  // The enumerator came from the same set object but must hold no reference to it: if it did, the
  // count left would be 2, not 1.
  EXPECT_EQ(file->Release(), 1u) << "the storage holds the one reference left";
  EXPECT_EQ(test::ReadText(storage, 2), L"Snake");
  EXPECT_EQ(storage->Release(), 0u);
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "the property-set enumerator lives on";
  STATPROPSETSTG entry;
  // The set object is expected to be gone by now, so the enumerator has to answer from what it
  // holds itself. Its release below is what lets the module unload in TearDown.
  EXPECT_EQ(sets->Next(1, &entry, nullptr), S_OK);
  sets->Release();
}

TEST_F(DllTest, ASecondLoadChangesOpenStoragesButNotTheirFileSize) {
  test::TempDir dir;
  const auto first = dir.Write("a.rec", Recording(RecBuilder().Duration(60).Event(68, "First", "", ""), 1000000));
  const auto second = dir.Write("b.rec", Recording(RecBuilder().Duration(30).Event(68, "Second", "", ""), 3000000));
  IPersistFile* file = Create(CLSID_RecPropSet);
  ASSERT_EQ(test::Load(file, first), S_OK);
  IPropertyStorage* summary = test::OpenSet(file, FMTID_SummaryInformation);
  IPropertyStorage* audio = test::OpenSet(file, FMTID_AudioSummaryInformation);
  EXPECT_EQ(test::ReadText(summary, 2), L"First");
  // Property 4 is the data rate in bits per second. 60 minutes are 3600 seconds, so 8,000,000 bits
  // / 3600 gives 2222 after integer division.
  EXPECT_EQ(test::ReadNumber(audio, 4), 1000000u * 8 / 3600);
  ASSERT_EQ(test::Load(file, second), S_OK);
  EXPECT_EQ(test::ReadText(summary, 2), L"Second");
  // Property 3 is the length in units of 100 ns, 600,000,000 to the minute, so 30 minutes make
  // 18,000,000,000.
  EXPECT_EQ(test::ReadNumber(audio, 3), 30ull * 600000000);
  // A storage opened before the second Load mixes both files: 8,000,000 bits / 1800 seconds gives
  // 4444. The storage opened below sees the new size too, 24,000,000 / 1800 = 13333.
  EXPECT_EQ(test::ReadNumber(audio, 4), 1000000u * 8 / 1800) << "the first file's size, the second's duration";
  IPropertyStorage* fresh = test::OpenSet(file, FMTID_AudioSummaryInformation);
  EXPECT_EQ(test::ReadNumber(fresh, 4), 3000000u * 8 / 1800);
  fresh->Release();
  summary->Release();
  audio->Release();
  file->Release();
}

TEST_F(DllTest, LoadRefusesWhatItCannotReadAndGoesOnWorking) {
  test::TempDir dir;
  const auto good = dir.Write("good.rec", Recording(RecBuilder(), kRecHeaderSize));
  const auto held = dir.Write("held.rec", Recording(RecBuilder(), kRecHeaderSize));
  // Must live through the loop below, or the row for the held file would find an ordinary good
  // recording and load it.
  test::WriterHold writer(held);
  ASSERT_TRUE(writer.ok());
  struct Case {
    const CLSID* clsid;
    const char* what;
    std::filesystem::path path;
  };
  // The files are written while this table is built, so they exist before the first Load. The
  // short ones miss their header by one byte: 383 of 384 for an application, 767 of 768 for a
  // patch. good.rec has exactly kRecHeaderSize bytes and loads, while one byte less is refused,
  // which fixes the limit from both sides.
  const Case cases[] = {
      {&CLSID_RecPropSet, "missing", dir.path() / "missing.rec"},
      {&CLSID_RecPropSet, "a folder", dir.path()},
      {&CLSID_RecPropSet, "held for writing", held},
      {&CLSID_RecPropSet, "short", dir.Write("short.rec", Recording(RecBuilder(), kRecHeaderSize - 1))},
      {&CLSID_RecPropSet, "bad magic", dir.Write("bad.rec", Recording(RecBuilder().Bytes(0, "TFRC"), kRecHeaderSize))},
      {&CLSID_RecPropSet, "unrecognised", dir.Write("unk.rec", Recording(RecBuilder().Satellite(0, 0, 0xFF), kRecHeaderSize))},
      {&CLSID_TAPPropSet, "a recording", good},
      {&CLSID_TAPPropSet, "short", dir.Write("short.tap", std::vector<std::uint8_t>(383, 'T'))},
      {&CLSID_TFPPropSet, "short", dir.Write("short.tfp", std::vector<std::uint8_t>(767, 1))},
      {&CLSID_TFPPropSet, "refused word", dir.Write("bad.tfp", std::vector<std::uint8_t>{0x1A, 0x50, 0x46, 0x54, 0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IPersistFile* file = Create(*c.clsid);
    EXPECT_EQ(test::Load(file, c.path), E_FAIL);
    // A null path must be refused with the same E_FAIL as an unreadable file, not with E_POINTER.
    EXPECT_EQ(file->Load(nullptr, STGM_READ), E_FAIL);
    EXPECT_EQ(test::PropertySets(file).empty(), false);
    IPropertyStorage* storage = test::OpenSet(file, FMTID_SummaryInformation);
    EXPECT_NE(storage, nullptr) << "the object still works";
    if (storage != nullptr) storage->Release();
    // Comparing addresses is enough, because the rows hold &CLSID_RecPropSet itself. Loading a
    // good recording into the very object that refused one shows that a refusal is not final.
    if (c.clsid == &CLSID_RecPropSet) {
      EXPECT_EQ(test::Load(file, good), S_OK);
    }
    file->Release();
  }
}

// Load on a thread of its own, given up on after a deadline, so that a Load
// that blocks fails the test instead of hanging it.
std::optional<HRESULT> LoadInTime(IPersistFile* file, const std::wstring& path) {
  // The promise is shared because the thread may outlive this call: after a timeout it can still
  // be inside Load, and it must find the promise alive when it sets the answer. The path is
  // captured by value for the same reason.
  auto answer = std::make_shared<std::promise<HRESULT>>();
  std::future<HRESULT> result = answer->get_future();
  std::thread([file, path, answer] { answer->set_value(file->Load(path.c_str(), STGM_READ)); }).detach();
  // After 20 seconds this returns nullopt, which equals no HRESULT, so the caller's comparison
  // fails. The future comes from a promise and not from std::async, so its destructor does not
  // wait for the thread.
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

TEST_F(DllTest, LoadRefusesPipesAndDevicesWithoutWaiting) {
  // Windows maps a file named NUL.tap, in any folder, to the NUL device.
  test::TempDir dir;
  const std::wstring devices[] = {L"\\\\.\\NUL", (dir.path() / L"NUL.tap").wstring()};
  for (const CLSID* clsid : test::PropertySetClasses()) {
    // A pipe whose server never writes: a read of it would wait for ever.
    const std::wstring pipe = L"\\\\.\\pipe\\marrowick-" + std::to_wstring(GetCurrentProcessId()) + L".tap";
    // Outbound means that data flows only from server to client, so a client can open the pipe for
    // reading and then find nothing there. Only one instance is allowed, so closing the handle at
    // the end of each pass frees the name for the next class. The process id in the name keeps
    // test runs side by side from meeting.
    HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                     nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    IPersistFile* file = Create(*clsid);
    EXPECT_EQ(LoadInTime(file, pipe), std::optional<HRESULT>(E_FAIL)) << "a pipe";
    for (const auto& device : devices) {
      EXPECT_EQ(LoadInTime(file, device), std::optional<HRESULT>(E_FAIL)) << std::filesystem::path(device).string();
    }
    file->Release();
    CloseHandle(server);
  }
}

TEST_F(DllTest, LoadOpensExactlyTheFileNamed) {
  test::TempDir dir;
  // The plain names are decoys with titles of their own. A path narrowed to an ANSI code page can
  // lose the long a and become cat.rec, and the title read would then be "Plain cat" instead of
  // "Long-a cat".
  dir.Write("cat.rec", Recording(RecBuilder().Event(68, "Plain cat", "", ""), kRecHeaderSize));
  const auto rec = dir.Write(std::filesystem::path(u8"c\u0101t.rec"), Recording(RecBuilder().Event(68, "Long-a cat", "", ""), kRecHeaderSize));
  dir.Write("cat.tap", Application("Plain"));
  const auto tap = dir.Write(std::filesystem::path(u8"\u732b.tap"), Application("Neko"));
  dir.Write("cat.tfp", Patch("Plain", 0));
  const auto tfp = dir.Write(std::filesystem::path(u8"c\u0101t.tfp"), Patch("Long-a", 0));
  struct Case {
    const CLSID* clsid;
    std::filesystem::path path;
    const wchar_t* title;
  };
  const Case cases[] = {{&CLSID_RecPropSet, rec, L"Long-a cat"}, {&CLSID_TAPPropSet, tap, L"Neko"}, {&CLSID_TFPPropSet, tfp, L"Long-a"}};
  for (const auto& c : cases) {
    IPersistFile* file = Create(*c.clsid);
    ASSERT_EQ(test::Load(file, c.path), S_OK);
    IPropertyStorage* storage = test::OpenSet(file, FMTID_SummaryInformation);
    EXPECT_EQ(test::ReadText(storage, 2), c.title);
    storage->Release();
    file->Release();
  }
}

TEST_F(DllTest, ShowsTheRealSampleRecordings) {
  IPersistFile* file = Create(CLSID_RecPropSet);
  ASSERT_EQ(test::Load(file, test::SamplePath("tf5000-orf2-reconstructed.rec")), S_OK);
  IPropertyStorage* summary = test::OpenSet(file, FMTID_SummaryInformation);
  IPropertyStorage* media = test::OpenSet(file, FMTID_MediaFileSummaryInformation);
  EXPECT_EQ(test::ReadText(summary, 2), L"Help TV");
  EXPECT_EQ(test::ReadText(summary, 4), L"ORF2");
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // searching the rest of the text.
  EXPECT_EQ(test::ReadText(summary, 6).rfind(L"- Sexentzug f\u00FCr Raser", 0), 0u);
  EXPECT_EQ(test::ReadText(media, 4), L"ORF2");
  summary->Release();
  media->Release();
  file->Release();
}

TEST_F(DllTest, ConcurrentFirstRequestsGetOneClassObject) {
  constexpr int kThreads = 16;
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(start, nullptr);
  std::vector<IUnknown*> objects(kThreads, nullptr);
  std::vector<HRESULT> results(kThreads, E_FAIL);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      WaitForSingleObject(start, INFINITE);
      results[i] = GetClassObject(CLSID_TFPPropSet, IID_IClassFactory, reinterpret_cast<void**>(&objects[i]));
    });
  }
  SetEvent(start);
  // The joins must come before the event is closed and before the vectors are read, since the
  // threads use both.
  for (auto& thread : threads) thread.join();
  CloseHandle(start);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], S_OK);
    EXPECT_EQ(objects[i], objects[0]) << "thread " << i;
  }
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  // Each thread that succeeded got a reference of its own to the one object, so it takes one
  // Release per entry before the module can unload. Entries still null belong to requests that
  // failed.
  for (IUnknown* object : objects) {
    if (object != nullptr) object->Release();
  }
  EXPECT_EQ(CanUnloadNow(), S_OK);
}


std::string FileBytes(const std::filesystem::path& path) {
  // Binary mode keeps CR LF pairs as they are, and stream buffer iterators do not skip white
  // space. A file that cannot be opened gives an empty string, which the size check of the caller
  // catches.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Resource(HMODULE module, const wchar_t* type, WORD id, WORD language) {
  HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
  if (found == nullptr) return "<no resource>";
  // LockResource points into the loaded module and needs no unlocking. The string is built with
  // the resource's size, so zero bytes inside it are kept and no terminator is needed.
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return std::string(bytes, SizeofResource(module, found));
}

TEST_F(DllTest, CarriesItsRegistryScriptsByteForByte) {
  // The scripts as they must be, in the source folder, reached from Wine
  // through drive Z:.
  const std::filesystem::path resources = std::filesystem::path("Z:" MARROWICK_SOURCE_DIR) / "module" / "tests" / "scripts";
  struct Script {
    WORD id;
    const char* file;
    std::size_t size;
  };
  // The size is checked apart from the content, so a script altered in the source folder, say by
  // changed line endings, is noticed even if the DLL was built from that same altered file.
  for (const Script s : {Script{101, "recfile.rgs", 1290}, Script{102, "tapfile.rgs", 1237}, Script{104, "tfpfile.rgs", 1211}}) {
    SCOPED_TRACE(s.file);
    const std::string file = FileBytes(resources / s.file);
    EXPECT_EQ(file.size(), s.size);
    EXPECT_EQ(Resource(module_, L"REGISTRY", s.id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK)), file);
  }
}

TEST_F(DllTest, CarriesItsNameVersionAndManifest) {
  wchar_t name[32] = {};
  // LoadStringW returns the number of characters without the terminator, 8 for this name.
  EXPECT_EQ(LoadStringW(module_, 100, name, 32), 8);
  EXPECT_STREQ(name, L"Pellaton");

  wchar_t path[MAX_PATH];
  GetModuleFileNameW(module_, path, MAX_PATH);
  DWORD ignored = 0;
  std::vector<BYTE> info(GetFileVersionInfoSizeW(path, &ignored));
  // A size of 0 means that there is no version resource; stopping here keeps the calls below from
  // working on an empty buffer.
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root block "\\" holds the fixed part. The pointer returned leads into info, so info has to
  // stay unchanged while fixed is in use.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first, so (7, 1) is major 1, minor 7. With the lower half at 0 the
  // whole version reads 1.7.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(7, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(7, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);

  // Resource type 24 is RT_MANIFEST, and id 2 is the one Windows uses for the manifest of a DLL.
  const std::string manifest =
      Resource(module_, MAKEINTRESOURCEW(24), 2, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
}


// Files of the three kinds, some of them refused.
std::vector<std::pair<const CLSID*, std::filesystem::path>> ManyFiles(const test::TempDir& dir, int each) {
  std::vector<std::pair<const CLSID*, std::filesystem::path>> files;
  // The two remainders overlap so that spoiled files fall on each sort of recording: 9 leaves the
  // builder as it starts, 19 is cable and 29 terrestrial, all three cut to 100 bytes.
  for (int i = 0; i < each; ++i) {
    const std::wstring n = std::to_wstring(i);
    RecBuilder rec;
    if (i % 3 == 1) rec.Cable(346000, 6900, 2).Event(64, "Cable", "", "");
    if (i % 3 == 2) rec.Terrestrial(650000, 8, 0).Event(68, "Air", "", "");
    rec.Duration(static_cast<std::uint16_t>(i));
    files.emplace_back(&CLSID_RecPropSet, dir.Write(L"r" + n + L".rec", Recording(rec, i % 10 == 9 ? 100 : 4096)));
    files.emplace_back(&CLSID_TAPPropSet, dir.Write(L"a" + n + L".tap", Application(i % 10 == 9 ? "" : "App")));
    // The cast wraps from 256 on; the 100 files per kind made here stay below that, so each patch
    // has its own version.
    auto patch = Patch("Patch", static_cast<std::uint8_t>(i));
    if (i % 10 == 9) std::memcpy(patch.data(), "\x1A" "PFT", 4);
    files.emplace_back(&CLSID_TFPPropSet, dir.Write(L"p" + n + L".tfp", patch));
  }
  return files;
}

TEST_F(DllTest, ApartmentsOnManyThreadsRunTheWholeConversation) {
  test::TempDir dir;
  const auto files = ManyFiles(dir, 100);
  using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  const auto getClassObject =
      reinterpret_cast<GetClassObjectFunction>(reinterpret_cast<void*>(Export("DllGetClassObject")));

  // One pass of the conversation over every file: the values read.
  auto pass = [&](int rounds) {
    long values = 0;
    for (int round = 0; round < rounds; ++round) {
      for (const auto& [clsid, path] : files) {
        IClassFactory* factory = nullptr;
        if (FAILED(getClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return -1L;
        IPersistFile* file = nullptr;
        const HRESULT created = factory->CreateInstance(nullptr, IID_IPersistFile, reinterpret_cast<void**>(&file));
        // Released before created is looked at, so the early return does not leave the class
        // object referenced.
        factory->Release();
        if (FAILED(created)) return -1L;
        // The callback adds one for each value it is handed, so the total depends on the whole
        // path from Load to the last read.
        client::ReadAllProperties(file, path.c_str(), [&](REFFMTID, PROPID, const PROPVARIANT&) { ++values; });
        file->Release();
      }
    }
    return values;
  };

  // Sets the expected count on a single thread before others run: with 3 rounds each thread must
  // reach three times this number. A total of 0 would let threads that did nothing pass.
  const long once = pass(1);
  ASSERT_GT(once, 0);
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  std::vector<long> results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread needs an apartment of its own. If that fails, its result stays 0 and the
      // comparison after the joins reports the thread.
      if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
      results[t] = pass(kRounds);
      CoUninitialize();
    });
  }
  // The threads use files, pass and results by reference, so they must all have ended before these
  // are read or go out of scope.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], once * kRounds) << "thread " << t;
  EXPECT_EQ(CanUnloadNow(), S_OK);
}


// The shell's own helpers for property set storages drive Open, Stat and
// ReadMultiple as the shell does.
TEST_F(DllTest, AnswersTheShellsPropertyStorageHelpers) {
  test::TempDir dir;
  // The size works out at 1,000,000 bytes; the duration of 60 minutes is what the VT_UI8 row
  // checks.
  const auto path = dir.Write("r.rec", Recording(RecBuilder().Duration(60).Event(68, "Shell", "", ""), 1000000000 / 1000));
  IPersistFile* file = Create(CLSID_RecPropSet);
  ASSERT_EQ(test::Load(file, path), S_OK);
  auto* sets = test::Query<IPropertySetStorage>(file, IID_IPropertySetStorage);
  struct Case {
    const FMTID* fmtid;
    PROPID pid;
    VARTYPE vt;
  };
  for (const Case c : {Case{&FMTID_SummaryInformation, 2, VT_LPWSTR}, Case{&FMTID_AudioSummaryInformation, 3, VT_UI8},
                       Case{&FMTID_MediaFileSummaryInformation, 4, VT_LPWSTR}}) {
    IPropertyStorage* storage = nullptr;
    UINT codePage = 0;
    // OPEN_EXISTING keeps the helper to opening: creating a set would run into the E_NOTIMPL that
    // Create gives.
    ASSERT_EQ(SHPropStgCreate(sets, *c.fmtid, nullptr, PROPSETFLAG_DEFAULT, STGM_READ | STGM_SHARE_EXCLUSIVE,
                              OPEN_EXISTING, &storage, &codePage),
              S_OK);
    // Code page 1200 is UTF-16, so the helper has no ANSI text to convert. It is passed on to the
    // read below.
    EXPECT_EQ(codePage, 1200u);
    PROPSPEC request{};
    request.ulKind = PRSPEC_PROPID;
    request.propid = c.pid;
    PROPVARIANT value;
    PropVariantInit(&value);
    EXPECT_EQ(SHPropStgReadMultiple(storage, codePage, 1, &request, &value), S_OK);
    EXPECT_EQ(value.vt, c.vt);
    // Only the title is compared by content; for the media row, with PID 4, the type alone is
    // checked.
    if (c.vt == VT_LPWSTR && c.pid == 2) {
      EXPECT_STREQ(value.pwszVal, L"Shell");
    }
    if (c.vt == VT_UI8) {
      // 60 minutes at 600,000,000 units of 100 ns each, 36,000,000,000 in all.
      EXPECT_EQ(value.uhVal.QuadPart, 60ull * 600000000);
    }
    PropVariantClear(&value);
    storage->Release();
  }
  sets->Release();
  file->Release();
}


// What a refused Load leaves behind: a file too short to read changes
// nothing; a whole header with the wrong magic has been read in.
TEST_F(DllTest, ARefusedLoadLeavesWhatTheReaderLeft) {
  test::TempDir dir;
  const auto good = dir.Write("good.tap", Application("Good"));
  auto shortFile = Application("Short");
  // Cuts the 484 bytes to one less than the 384-byte header, while the title at offset 64 is still
  // in the file. Reading "Good" afterwards therefore shows that no part of the short file was
  // taken over.
  shortFile.resize(383);
  auto wrongMagic = Application("Wrong");
  // Replaces only the eight bytes of the magic and leaves the title, by which the test can tell
  // that the refused header was read in.
  std::memcpy(wrongMagic.data(), "TFAPARM ", 8);
  IPersistFile* file = Create(CLSID_TAPPropSet);
  ASSERT_EQ(test::Load(file, good), S_OK);
  // Opened once, before the refused loads, so the texts read through it show what each Load did to
  // the set object behind it.
  IPropertyStorage* storage = test::OpenSet(file, FMTID_SummaryInformation);
  EXPECT_EQ(test::Load(file, dir.Write("short.tap", shortFile)), E_FAIL);
  EXPECT_EQ(test::ReadText(storage, 2), L"Good");
  EXPECT_EQ(test::Load(file, dir.Write("wrong.tap", wrongMagic)), E_FAIL);
  EXPECT_EQ(test::ReadText(storage, 2), L"Wrong");
  storage->Release();
  file->Release();

  IPersistFile* rec = Create(CLSID_RecPropSet);
  ASSERT_EQ(test::Load(rec, dir.Write("good.rec", Recording(RecBuilder().Event(68, "Kept", "", ""), 5000))), S_OK);
  IPropertyStorage* summary = test::OpenSet(rec, FMTID_SummaryInformation);
  // The same wrong start gives the opposite result for a recording: the file is long enough and
  // carries the title "Not", yet the old title has to remain.
  EXPECT_EQ(test::Load(rec, dir.Write("bad.rec", Recording(RecBuilder().Bytes(0, "TFRC").Event(68, "Not", "", ""), 5000))),
            E_FAIL);
  EXPECT_EQ(test::ReadText(summary, 2), L"Kept") << "the magic is tested before the parse";
  summary->Release();
  rec->Release();
}

}  // namespace
}  // namespace mw
