// The property-set face of the built DLL, as the Windows XP shell drives
// it: IPersistFile::Load, then IPropertySetStorage and IPropertyStorage.

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "handler/class_ids.h"
#include "handler/property_value.h"
#include "kinds/all_kinds.h"
#include "kinds/tests/store_cases.h"
#include "module/tests/dll_fixture.h"
#include "platform/tests/test_files.h"
#include "property/utf8.h"
#include "rec/tests/rec_fixture.h"

namespace mw {
namespace {

using test::DllTest;
using test::Application;
using test::Patch;
using test::RecBuilder;
using test::Recording;

TEST_F(DllTest, SetObjectInterfacesShareOneIdentity) {
  for (const CLSID* clsid : test::PropertySetClasses()) {
    ComPtr<IPersistFile> file = Create(*clsid);
    auto sets = test::Query<IPropertySetStorage>(file, IID_IPropertySetStorage);
    auto unknownOfFile = test::Query<IUnknown>(file, IID_IUnknown);
    auto unknownOfSets = test::Query<IUnknown>(sets, IID_IUnknown);
    // COM identity: asking any interface of one object for IUnknown must give the same pointer.
    // The two faces are separate interfaces, so only this comparison shows that they belong to one
    // object.
    EXPECT_EQ(unknownOfFile, unknownOfSets);
    auto fileAgain = test::Query<IPersistFile>(sets, IID_IPersistFile);
    EXPECT_EQ(fileAgain, file);
    // Starts as a non-null value, so that the null check after the refused query proves
    // QueryInterface cleared it.
    void* face = &face;
    // IPersistFile derives from IPersist, yet a query for IPersist itself is expected to be
    // refused. IPropertyStorage is refused as well, since a storage is a separate object that
    // comes from Open.
    EXPECT_EQ(file->QueryInterface(IID_IPersist, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(sets->QueryInterface(IID_IPropertyStorage, &face), E_NOINTERFACE);
    EXPECT_EQ(file->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Every other reference has to go first. The detached pointer then holds the last count, and
    // its Release returns 0 only if queries through both faces added to the same counter.
    fileAgain.reset();
    unknownOfSets.reset();
    unknownOfFile.reset();
    sets.reset();
    EXPECT_EQ(file.detach()->Release(), 0u) << "one count for both interfaces";
  }
}

// No file is loaded here, so each of these answers has to come without one.
TEST_F(DllTest, FixedAnswers) {
  for (const CLSID* clsid : test::PropertySetClasses()) {
    ComPtr<IPersistFile> file = Create(*clsid);
    CLSID id = CLSID_NULL;
    EXPECT_EQ(file->GetClassID(&id), S_OK) << "before any Load";
    EXPECT_TRUE(IsEqualCLSID(id, *clsid));
    EXPECT_EQ(file->GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(file->IsDirty(), E_NOTIMPL);
    EXPECT_EQ(file->Save(L"C:\\x.rec", TRUE), E_NOTIMPL);
    EXPECT_EQ(file->SaveCompleted(nullptr), E_NOTIMPL);
    // The pointer is set to its own address, a value GetCurFile would not give, so the check after
    // the call can tell an untouched argument from one set to null.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(&name);
    EXPECT_EQ(file->GetCurFile(&name), E_NOTIMPL);
    EXPECT_EQ(name, reinterpret_cast<LPOLESTR>(&name)) << "untouched";
    auto sets = test::Query<IPropertySetStorage>(file, IID_IPropertySetStorage);
    ComPtr<IPropertyStorage> storage;
    EXPECT_EQ(sets->Create(FMTID_SummaryInformation, nullptr, 0, STGM_CREATE, storage.put()), E_NOTIMPL);
    EXPECT_EQ(storage, nullptr);
    // Delete gives the same S_FALSE for a set the classes have and for the document summary, which
    // none of them offers.
    EXPECT_EQ(sets->Delete(FMTID_SummaryInformation), S_FALSE);
    EXPECT_EQ(sets->Delete(FMTID_DocSummaryInformation), S_FALSE);
  }
}

TEST_F(DllTest, OpenModesAndSetsOfEachKind) {
  struct Case {
    const CLSID* clsid;
    const FMTID* fmtid;
    DWORD mode;
    HRESULT hr;
  };
  // STGM_WRITE is 1 and STGM_READWRITE is 2, so mode 3 has both write bits set and is refused like
  // either alone. The order of the tests shows in the document summary: no class has that set, yet
  // with a write mode the answer is STG_E_INVALIDFUNCTION, and only with STGM_READ is it E_FAIL.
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
    SCOPED_TRACE(::testing::Message() << "class " << std::hex << c.clsid->Data1 << ", set " << c.fmtid->Data1
                                      << ", mode " << c.mode);
    ComPtr<IPersistFile> file = Create(*c.clsid);
    auto sets = test::Query<IPropertySetStorage>(file, IID_IPropertySetStorage);
    // A raw pointer, because it starts as a non-null value that a ComPtr would try to release. It
    // is released by hand, and only when Open succeeded.
    IPropertyStorage* storage = reinterpret_cast<IPropertyStorage*>(&storage);
    const HRESULT hr = sets->Open(*c.fmtid, c.mode, &storage);
    EXPECT_EQ(hr, c.hr);
    if (hr == S_OK) {
      ASSERT_NE(storage, nullptr);
      STATPROPSETSTG stat;
      EXPECT_EQ(storage->Stat(&stat), S_OK);
      EXPECT_TRUE(IsEqualGUID(stat.fmtid, *c.fmtid));
      storage->Release();
      // The null argument is tried only with a mode and set that Open has just accepted, so
      // E_POINTER cannot be confused with a refusal of either.
      if (c.mode == STGM_READ) {
        EXPECT_EQ(sets->Open(*c.fmtid, c.mode, nullptr), E_POINTER);
      }
    }
    // Both references go before the question whether the DLL can unload. Asking after each case
    // ties a leaked object to the row that leaked it, which the trace names.
    sets.reset();
    file.reset();
    EXPECT_EQ(CanUnloadNow(), S_OK);
  }
}

TEST_F(DllTest, EveryOpenMakesANewStorage) {
  ComPtr<IPersistFile> file = Create(CLSID_RecPropSet);
  ComPtr<IPropertyStorage> first = test::OpenSet(file, FMTID_SummaryInformation);
  ComPtr<IPropertyStorage> second = test::OpenSet(file, FMTID_SummaryInformation);
  // Both storages are alive at this point, so different addresses mean different objects and not
  // memory used twice.
  EXPECT_NE(first, second);
}

TEST_F(DllTest, BeforeAnyLoadTheHeaderIsZero) {
  ComPtr<IPersistFile> rec = Create(CLSID_RecPropSet);
  ComPtr<IPropertyStorage> summary = test::OpenSet(rec, FMTID_SummaryInformation);
  ComPtr<IPropertyStorage> audio = test::OpenSet(rec, FMTID_AudioSummaryInformation);
  // In the summary set, 2 is the title, 3 the subject, 4 the author and 6 the comments.
  for (const PROPID pid : {2u, 3u, 4u, 6u}) EXPECT_EQ(test::ReadText(summary, pid), L"") << pid;
  EXPECT_EQ(test::ReadNumber(audio, 3), 0u);
  // Property 4 of the audio set is the data rate, size by duration in the tests below. With a
  // duration of zero it has to come out as 0 and not divide by zero.
  EXPECT_EQ(test::ReadNumber(audio, 4), 0u);
  EXPECT_EQ(test::PropertySets(rec).size(), 3u);

  ComPtr<IPersistFile> tfp = Create(CLSID_TFPPropSet);
  ComPtr<IPropertyStorage> patch = test::OpenSet(tfp, FMTID_SummaryInformation);
  EXPECT_EQ(test::ReadText(patch, 2), L"");
  // A patch with a zero header still has a version: these two texts are not empty like the title,
  // but count from 1.
  EXPECT_EQ(test::ReadText(patch, 6), L"Version 1");
  EXPECT_EQ(test::ReadText(patch, 9), L"1");
}

TEST_F(DllTest, EnumListsTheSetsOfEachKind) {
  ComPtr<IPersistFile> rec = Create(CLSID_RecPropSet);
  const auto recSets = test::PropertySets(rec);
  ASSERT_EQ(recSets.size(), 3u);
  // The order is checked as well as the members, so a change in the order of enumeration fails
  // here.
  EXPECT_TRUE(IsEqualGUID(recSets[0], FMTID_SummaryInformation));
  EXPECT_TRUE(IsEqualGUID(recSets[1], FMTID_AudioSummaryInformation));
  EXPECT_TRUE(IsEqualGUID(recSets[2], FMTID_MediaFileSummaryInformation));
  auto sets = test::Query<IPropertySetStorage>(rec, IID_IPropertySetStorage);
  EXPECT_EQ(sets->Enum(nullptr), E_POINTER);
  for (const CLSID* clsid : {&CLSID_TAPPropSet, &CLSID_TFPPropSet}) {
    ComPtr<IPersistFile> file = Create(*clsid);
    const auto list = test::PropertySets(file);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(list[0], FMTID_SummaryInformation));
  }
}

TEST_F(DllTest, AStorageKeepsItsSetObjectAlive) {
  ComPtr<IPersistFile> file = Create(CLSID_TAPPropSet);
  test::TempDir dir;
  ASSERT_EQ(test::Load(file, dir.Write("a.tap", Application("Snake"))), S_OK);
  ComPtr<IPropertyStorage> storage = test::OpenSet(file, FMTID_SummaryInformation);
  ComPtr<IEnumSTATPROPSETSTG> sets;
  auto setStorage = test::Query<IPropertySetStorage>(file, IID_IPropertySetStorage);
  ASSERT_EQ(setStorage->Enum(sets.put()), S_OK);
  // Given up before the count is read, so that the Release on the next line leaves only what other
  // objects hold. The result of 1 also shows that the enumerator holds no reference to the set
  // object.
  setStorage.reset();
  EXPECT_EQ(file.detach()->Release(), 1u) << "the storage holds the one reference left";
  EXPECT_EQ(test::ReadText(storage, 2), L"Snake");
  // The storage was the set object's last owner, so both are gone after this. Only the enumerator
  // is left to keep the DLL loaded, and it must still hand out an entry.
  EXPECT_EQ(storage.detach()->Release(), 0u);
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "the property-set enumerator lives on";
  STATPROPSETSTG entry;
  EXPECT_EQ(sets->Next(1, &entry, nullptr), S_OK);
}

TEST_F(DllTest, ASecondLoadChangesOpenStoragesButNotTheirFileSize) {
  test::TempDir dir;
  const auto first = dir.Write("a.rec", Recording(RecBuilder().Duration(60).Event(68, "First", "", ""), 1000000));
  const auto second = dir.Write("b.rec", Recording(RecBuilder().Duration(30).Event(68, "Second", "", ""), 3000000));
  ComPtr<IPersistFile> file = Create(CLSID_RecPropSet);
  ASSERT_EQ(test::Load(file, first), S_OK);
  ComPtr<IPropertyStorage> summary = test::OpenSet(file, FMTID_SummaryInformation);
  ComPtr<IPropertyStorage> audio = test::OpenSet(file, FMTID_AudioSummaryInformation);
  EXPECT_EQ(test::ReadText(summary, 2), L"First");
  // Duration is in minutes: 60 of them are 3600 s, so the rate is 8,000,000 bits / 3600 = 2222,
  // cut to a whole number.
  EXPECT_EQ(test::ReadNumber(audio, 4), 1000000u * 8 / 3600);
  ASSERT_EQ(test::Load(file, second), S_OK);
  // The storage was opened before the second Load, so it reads its texts from the set object's
  // present header and keeps no copy of its own.
  EXPECT_EQ(test::ReadText(summary, 2), L"Second");
  // One minute is 600,000,000 units of 100 ns. Thirty make 18,000,000,000, more than 32 bits hold,
  // hence the ull.
  EXPECT_EQ(test::ReadNumber(audio, 3), 30ull * 600000000);
  // The size was fixed when this storage was opened: 8,000,000 / 1800 = 4444. The storage opened
  // after the second Load takes the new size and gives 24,000,000 / 1800 = 13333.
  EXPECT_EQ(test::ReadNumber(audio, 4), 1000000u * 8 / 1800) << "the first file's size, the second's duration";
  ComPtr<IPropertyStorage> fresh = test::OpenSet(file, FMTID_AudioSummaryInformation);
  EXPECT_EQ(test::ReadNumber(fresh, 4), 3000000u * 8 / 1800);
}

TEST_F(DllTest, LoadRefusesWhatItCannotReadAndGoesOnWorking) {
  test::TempDir dir;
  const auto good = dir.Write("good.rec", Recording(RecBuilder(), kRecHeaderSize));
  const auto held = dir.Write("held.rec", Recording(RecBuilder(), kRecHeaderSize));
  // Has to live until the loop is over, because the "held for writing" case is refused only while
  // the hold lasts.
  test::WriterHold writer(held);
  ASSERT_TRUE(writer.ok());
  struct Case {
    const CLSID* clsid;
    const char* what;
    std::filesystem::path path;
  };
  // The short recording is one byte under kRecHeaderSize, while `good` has exactly that size and
  // loads, so the two mark the limit from both sides. `good` also serves as a wrong file for the
  // TAP class.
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
    ComPtr<IPersistFile> file = Create(*c.clsid);
    EXPECT_EQ(test::Load(file, c.path), E_FAIL);
    // A null path is answered with the same E_FAIL as an unreadable file, and the object must stay
    // usable after both refusals.
    EXPECT_EQ(file->Load(nullptr, STGM_READ), E_FAIL);
    EXPECT_EQ(test::PropertySets(file).empty(), false);
    ComPtr<IPropertyStorage> storage = test::OpenSet(file, FMTID_SummaryInformation);
    EXPECT_NE(storage, nullptr) << "the object still works";
    // `good` is a recording, so only the recording class can show that a refused Load does not
    // block a later one.
    if (c.clsid == &CLSID_RecPropSet) {
      EXPECT_EQ(test::Load(file, good), S_OK);
    }
  }
}

// Load on a thread of its own, given up on after a deadline, so that a Load
// that blocks fails the test instead of hanging it.
std::optional<HRESULT> LoadInTime(IPersistFile* file, const std::wstring& path) {
  // Shared with the thread, which may still be running when this function has given up. The
  // promise then lives until the thread is done with it.
  auto answer = std::make_shared<std::promise<HRESULT>>();
  std::future<HRESULT> result = answer->get_future();
  // Detached, since a join would wait for the very Load that may block. The future of a promise
  // does not wait in its destructor either, as one from std::async would.
  std::thread([file, path, answer] { answer->set_value(file->Load(path.c_str(), STGM_READ)); }).detach();
  // An empty result means that time ran out, and it equals no HRESULT, so the callers' comparison
  // with E_FAIL fails.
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
    // The name carries the process id, so test runs side by side do not collide. Only one instance
    // is allowed, so the server is closed at the end of each round before the next class makes the
    // same name again.
    HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                     nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    ComPtr<IPersistFile> file = Create(*clsid);
    EXPECT_EQ(LoadInTime(file, pipe), std::optional<HRESULT>(E_FAIL)) << "a pipe";
    for (const auto& device : devices) {
      EXPECT_EQ(LoadInTime(file, device), std::optional<HRESULT>(E_FAIL)) << std::filesystem::path(device).string();
    }
    CloseHandle(server);
  }
}

TEST_F(DllTest, LoadOpensExactlyTheFileNamed) {
  test::TempDir dir;
  // A decoy: converting a path to an ANSI code page can turn the long a into a plain one. A Load
  // that did so would open this file, and the title would read "Plain cat". The decoys for the
  // other two kinds have recognisable titles as well.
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
    ComPtr<IPersistFile> file = Create(*c.clsid);
    ASSERT_EQ(test::Load(file, c.path), S_OK);
    ComPtr<IPropertyStorage> storage = test::OpenSet(file, FMTID_SummaryInformation);
    EXPECT_EQ(test::ReadText(storage, 2), c.title);
  }
}

TEST_F(DllTest, ShowsTheRealSampleRecordings) {
  ComPtr<IPersistFile> file = Create(CLSID_RecPropSet);
  ASSERT_EQ(test::Load(file, test::SamplePath("tf5000-orf2-reconstructed.rec")), S_OK);
  ComPtr<IPropertyStorage> summary = test::OpenSet(file, FMTID_SummaryInformation);
  ComPtr<IPropertyStorage> media = test::OpenSet(file, FMTID_MediaFileSummaryInformation);
  EXPECT_EQ(test::ReadText(summary, 2), L"Help TV");
  EXPECT_EQ(test::ReadText(summary, 4), L"ORF2");
  // rfind from position 0 is a test for the beginning only; the rest of the comment text is not
  // compared.
  EXPECT_EQ(test::ReadText(summary, 6).rfind(L"- Sexentzug f\u00FCr Raser", 0), 0u);
  EXPECT_EQ(test::ReadText(media, 4), L"ORF2");
}


// ReadMultiple as the shell does.
TEST_F(DllTest, AnswersTheShellsPropertyStorageHelpers) {
  test::TempDir dir;
  const auto path = dir.Write("r.rec", Recording(RecBuilder().Duration(60).Event(68, "Shell", "", ""), 1000000000 / 1000));
  ComPtr<IPersistFile> file = Create(CLSID_RecPropSet);
  ASSERT_EQ(test::Load(file, path), S_OK);
  auto sets = test::Query<IPropertySetStorage>(file, IID_IPropertySetStorage);
  struct Case {
    const FMTID* fmtid;
    PROPID pid;
    VARTYPE vt;
  };
  // One property from each of the recording's three sets, so that the helpers are tried on every
  // set the class offers.
  for (const Case c : {Case{&FMTID_SummaryInformation, 2, VT_LPWSTR}, Case{&FMTID_AudioSummaryInformation, 3, VT_UI8},
                       Case{&FMTID_MediaFileSummaryInformation, 4, VT_LPWSTR}}) {
    ComPtr<IPropertyStorage> storage;
    UINT codePage = 0;
    // OPEN_EXISTING makes the helper open the set and not create one, which the class would
    // refuse. The mode has no write bit, so Open accepts it with the exclusive sharing.
    ASSERT_EQ(SHPropStgCreate(sets, *c.fmtid, nullptr, PROPSETFLAG_DEFAULT, STGM_READ | STGM_SHARE_EXCLUSIVE,
                              OPEN_EXISTING, storage.put(), &codePage),
              S_OK);
    // 1200 is the code page number of UTF-16. The helper finds it out from the storage, and the
    // read below is given the same number.
    EXPECT_EQ(codePage, 1200u);
    PROPSPEC request{};
    request.ulKind = PRSPEC_PROPID;
    request.propid = c.pid;
    PROPVARIANT value;
    PropVariantInit(&value);
    EXPECT_EQ(SHPropStgReadMultiple(storage, codePage, 1, &request, &value), S_OK);
    EXPECT_EQ(value.vt, c.vt);
    // The media set's text is checked for its type alone; only the title has a known text here.
    if (c.vt == VT_LPWSTR && c.pid == 2) {
      EXPECT_STREQ(value.pwszVal, L"Shell");
    }
    if (c.vt == VT_UI8) {
      // 60 minutes in units of 100 ns: 36,000,000,000, beyond 32 bits.
      EXPECT_EQ(value.uhVal.QuadPart, 60ull * 600000000);
    }
    PropVariantClear(&value);
  }
}


// What a refused Load leaves behind: a file too short to read changes
// nothing; a whole header with the wrong magic has been read in.
TEST_F(DllTest, ARefusedLoadLeavesWhatTheReaderLeft) {
  test::TempDir dir;
  const auto good = dir.Write("good.tap", Application("Good"));
  auto shortFile = Application("Short");
  shortFile.resize(383);
  auto wrongMagic = Application("Wrong");
  // Only the first eight bytes change, so the name "Wrong" stays readable and shows whether the
  // header was taken in.
  std::memcpy(wrongMagic.data(), "TFAPARM ", 8);
  ComPtr<IPersistFile> file = Create(CLSID_TAPPropSet);
  ASSERT_EQ(test::Load(file, good), S_OK);
  // Opened once and read after each refused Load, so it shows what the set object itself was left
  // with.
  ComPtr<IPropertyStorage> storage = test::OpenSet(file, FMTID_SummaryInformation);
  EXPECT_EQ(test::Load(file, dir.Write("short.tap", shortFile)), E_FAIL);
  EXPECT_EQ(test::ReadText(storage, 2), L"Good");
  EXPECT_EQ(test::Load(file, dir.Write("wrong.tap", wrongMagic)), E_FAIL);
  EXPECT_EQ(test::ReadText(storage, 2), L"Wrong");

  ComPtr<IPersistFile> rec = Create(CLSID_RecPropSet);
  ASSERT_EQ(test::Load(rec, dir.Write("good.rec", Recording(RecBuilder().Event(68, "Kept", "", ""), 5000))), S_OK);
  ComPtr<IPropertyStorage> summary = test::OpenSet(rec, FMTID_SummaryInformation);
  // Same length as the good recording, with a different title and a wrong magic. A recording
  // behaves unlike an application here: the title from before the refused Load stays.
  EXPECT_EQ(test::Load(rec, dir.Write("bad.rec", Recording(RecBuilder().Bytes(0, "TFRC").Event(68, "Not", "", ""), 5000))),
            E_FAIL);
  EXPECT_EQ(test::ReadText(summary, 2), L"Kept") << "the magic is tested before the parse";
}

// The set face shows what the store face shows wherever the two give one
// key the same way: a number, or a text in plain ASCII (the set face leaves
// other texts in the ANSI code page, the store decodes them). Where the
// store has no value, the set face's is empty or zero. A recording's
// comments are the one known difference: the set face reads the extended
// text to its NUL, the store cuts it at its stored length.
bool PlainAscii(const std::string& text) {
  // Bytes from 0x80 up fail whether char is signed or not: as negative numbers they are below
  // 0x20, otherwise they are above 0x7E. Line breaks and other control characters fail too, and an
  // empty text passes.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  // The question mark is itself plain ASCII, so an unexpected wide character is not skipped by the
  // PlainAscii test but shows up as a mismatch with the expected text.
  for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

TEST_F(DllTest, ShowsWhatTheStoreShowsWhereBothFacesGiveAKey) {
  test::TempDir dir;
  std::map<std::string, int> compared;
  for (const auto& c : test::StoreCases()) {
    SCOPED_TRACE(c.what);
    const CLSID* clsid = test::PropertySetClassFor(c.extension);
    ASSERT_NE(clsid, nullptr);
    if (c.HasInf() && c.bytes.empty()) continue;  // Load is given the recording's own path
    // Written before the recording is loaded, and under the recording's full name plus ".inf",
    // since Load is given only the one path.
    if (c.HasInf()) dir.Write("case" + c.extension + ".inf", c.inf);
    ComPtr<IPersistFile> file = Create(*clsid);
    ASSERT_EQ(test::Load(file, dir.Write("case" + c.extension, c.bytes, c.size)), S_OK);
    for (const FMTID& fmtid : test::PropertySets(file)) {
      ComPtr<IPropertyStorage> storage = test::OpenSet(file, fmtid);
      ComPtr<IEnumSTATPROPSTG> list;
      ASSERT_EQ(storage->Enum(list.put()), S_OK);
      STATPROPSTG property;
      while (list->Next(1, &property, nullptr) == S_OK) {
        // A property for which the store has no key name cannot be looked up among the expected
        // values, so it is passed over.
        const char* key = NameOfKey(ToFormatId(fmtid), property.propid);
        if (key == nullptr) continue;
        SCOPED_TRACE(key);
        // No match means that the store gives no value for this key; the set face must then show
        // an empty text or a zero.
        const auto expected = std::find_if(c.values.begin(), c.values.end(), [&](const test::ExpectedValue& v) { return v.key == key; });
        if (property.vt == VT_LPWSTR) {
          const std::wstring text = test::ReadText(storage, property.propid);
          if (expected == c.values.end()) {
            EXPECT_EQ(text, L"");
            continue;
          }
          std::string value = expected->value;
          // A list is written in brackets among the expected values, while the set face gives a
          // bare text: "[News]" is compared as "News".
          if (value.size() >= 2 && value.front() == '[' && value.back() == ']') value = value.substr(1, value.size() - 2);
          if (c.Format() == "elf") {
            // A later receiver's application gives the same Unicode text on both faces.
            EXPECT_EQ(Utf8FromUtf16(reinterpret_cast<const char16_t*>(text.c_str())), value);
          } else if (!PlainAscii(value) || !PlainAscii(Narrow(text))) {
            continue;
          } else if (c.extension == ".rec" && std::string_view(key) == "System.Comment") {
            // Compares only as many characters as the store gives, since the set face may go on
            // after them.
            EXPECT_EQ(Narrow(text).substr(0, value.size()), value);
          } else {
            EXPECT_EQ(Narrow(text), value);
          }
        } else {
          const ULONGLONG number = test::ReadNumber(storage, property.propid);
          if (expected == c.values.end()) {
            EXPECT_EQ(number, 0u);
            continue;
          }
          // A value marked this way is not held against the set face, and it does not count as
          // compared.
          if (expected->beyondStore) continue;
          EXPECT_EQ(std::to_string(number), expected->value);
        }
        // Reached only after a real comparison with an expected value; the skipped, empty and zero
        // cases all continue before it.
        ++compared[c.extension];
      }
    }
  }
  // Guards against a loop that passes because it skipped everything: every kind needs at least one
  // real comparison. A kind with no case at all gets a fresh 0 from the map and fails.
  AllKinds::ForEach([&]<class Kind>() { EXPECT_GT(compared[Kind::kExtension], 0) << Kind::kName; });
}

}  // namespace
}  // namespace mw
