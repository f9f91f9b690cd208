// The property stores of the built DLL, driven as the property system of
// Windows Vista and later drives them: class object, IInitializeWithStream,
// then IPropertyStore.

#include <windows.h>
#include <propsys.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "handler/class_ids.h"
#include "handler/property_value.h"
#include "handler/value_text.h"
#include "kinds/all_kinds.h"
#include "kinds/tests/store_cases.h"
#include "module/tests/byte_stream.h"
#include "module/tests/dll_fixture.h"
#include "platform/tests/test_files.h"
#include "rec/tests/rec_fixture.h"
#include "tap/tests/elf_tap_fixture.h"

namespace mw {
namespace {

using test::ByteStream;
using test::DllTest;
using test::ExpectedValue;

// Shared cases are looked up by this text, so it must match the wording in the case list.
constexpr const char* kFourTables = "a recording in four character tables";

std::string Utf8(const std::wstring& text) {
  // The first call only measures, the second fills the string. Passing the length keeps the
  // terminator out of the count, and empty text gives 0 bytes and so an empty string.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

// A value written down as the shared cases write it; its type is compared
// on its own.
std::string Render(const PROPVARIANT& v) {
  const ValueText written = WriteValue(v);
  // A list of texts must hold exactly one element and is put in brackets, so a list holding Drama
  // renders as [Drama] and cannot pass for the plain text Drama.
  if (written.type == L"texts") return v.calpwstr.cElems == 1 ? "[" + Utf8(written.text) + "]" : "<not one element>";
  if (written.type == L"vt") return "<type " + Utf8(written.text) + ">";
  return Utf8(written.text);
}

class StoreTest : public DllTest {
 protected:
  ComPtr<IPropertyStore> CreateStore(REFCLSID clsid) const { return CreateAs<IPropertyStore>(clsid, IID_IPropertyStore); }
};

HRESULT Initialize(IPropertyStore* store, IStream* stream, DWORD mode = STGM_READ) {
  auto init = test::Query<IInitializeWithStream>(store, IID_IInitializeWithStream);
  const HRESULT hr = init->Initialize(stream, mode);
  return hr;
}

// Every key the store lists, in its order, with its value; each value is
// freed again.
std::vector<ExpectedValue> Values(IPropertyStore* store) {
  // The store must be initialised by now, because GetCount fails with E_UNEXPECTED before that.
  // The checks are EXPECT since the function returns a value, so a failed one is reported and the
  // loop goes on.
  std::vector<ExpectedValue> values;
  DWORD count = 0;
  EXPECT_EQ(store->GetCount(&count), S_OK);
  for (DWORD i = 0; i < count; ++i) {
    PROPERTYKEY key;
    EXPECT_EQ(store->GetAt(i, &key), S_OK);
    const char* name = NameOfKey(ToFormatId(key.fmtid), key.pid);
    PROPVARIANT value;
    EXPECT_EQ(store->GetValue(key, &value), S_OK);
    values.push_back({name != nullptr ? name : "<unknown key>", Render(value)});
    PropVariantClear(&value);
  }
  // With three keys the valid indexes are 0 to 2, so index 3, the count itself, must already be
  // refused.
  PROPERTYKEY past;
  EXPECT_EQ(store->GetAt(count, &past), E_INVALIDARG);
  return values;
}

TEST_F(StoreTest, AnswersOnlyItsOwnInterfaces) {
  for (const CLSID* clsid : test::PropertyStoreClasses()) {
    ComPtr<IPropertyStore> store = CreateStore(*clsid);
    ASSERT_NE(store, nullptr);
    for (const IID* iid : {&IID_IUnknown, &IID_IInitializeWithStream, &IID_IPropertyStore,
                           &IID_IPropertyStoreCapabilities}) {
      EXPECT_NE(test::Query<IUnknown>(store, *iid), nullptr);
    }
    for (const IID* iid : {&IID_IInitializeWithFile, &IID_IPersistFile, &IID_IPropertySetStorage,
                           &IID_IPersistStream}) {
      // Starting from its own address makes the pointer non-null, so the check for nullptr shows
      // that a refused QueryInterface clears it.
      void* face = &face;
      EXPECT_EQ(store->QueryInterface(*iid, &face), E_NOINTERFACE);
      EXPECT_EQ(face, nullptr);
    }
  }
}

TEST_F(StoreTest, GivesTheSameValuesAsTheKindsTables) {
  for (const auto& c : test::StoreCases()) {
    if (c.HasInf()) continue;  // a stream cannot reach NAME.rec.inf
    SCOPED_TRACE(c.what);
    ComPtr<IPropertyStore> store = CreateStore(*test::PropertyStoreClassFor(c.extension));
    ByteStream stream(c.bytes);
    // The size the stream reports is set apart from the bytes it holds, because some values, such
    // as the bit rates, are worked out from the file size.
    stream.Size(c.FileSize());
    ASSERT_EQ(Initialize(store, &stream), S_OK);
    // The one reference is the test's own. The stream is a local object, so a store that kept a
    // pointer to it would be left with a dead one once the loop body ends.
    EXPECT_EQ(stream.references(), 1u) << "the stream is not kept";
    EXPECT_EQ(stream.writes(), 0u) << "nor written";
    // Only an ELF application is read where its sections are.
    if (c.Format() != "elf") {
      EXPECT_EQ(stream.seeks(), 0u) << "a header is read from the start alone";
    }
    EXPECT_EQ(Values(store), c.StoreValues());
  }
}

TEST_F(StoreTest, ReadsAStreamThatHandsOutOneByteAtATime) {
  const auto fourTables = test::CaseNamed(kFourTables);
  ComPtr<IPropertyStore> store = CreateStore(CLSID_RecPropertyStore);
  ByteStream stream(fourTables.bytes);
  // IStream::Read may hand over fewer bytes than were asked for, so the store has to go on reading
  // until the header is complete and must not take a short read for the end.
  stream.Chunk(1);
  ASSERT_EQ(Initialize(store, &stream), S_OK);
  EXPECT_EQ(stream.position(), kRecHeaderSize) << "the header and nothing past it";
  EXPECT_EQ(Values(store), fourTables.values);

  // Where it cannot seek to learn its size, Stat tells it.
  const auto application = test::CaseNamed("a later receiver's application");
  // The first pass lets the size be found by seeking to the end. The second refuses that seek, and
  // the values must come out the same by way of Stat.
  for (const bool statOnly : {false, true}) {
    store = CreateStore(CLSID_TAPPropertyStore);
    ByteStream sections(application.bytes);
    sections.Chunk(1);
    if (statOnly) sections.FailSeekToEnd();
    ASSERT_EQ(Initialize(store, &sections), S_OK) << statOnly;
    EXPECT_EQ(Values(store), application.StoreValues());
  }
}

TEST_F(StoreTest, GivesEachValueWithItsType) {
  ComPtr<IPropertyStore> store = CreateStore(CLSID_RecPropertyStore);
  ByteStream stream(test::CaseNamed(kFourTables).bytes);
  ASSERT_EQ(Initialize(store, &stream), S_OK);
  for (const auto& row : RecKind::kStoreRows) {
    SCOPED_TRACE(row.key->name);
    const PROPERTYKEY key = {ToFmtid(row.key->fmtid), row.key->pid};
    PROPVARIANT value;
    ASSERT_EQ(store->GetValue(key, &value), S_OK);
    // Indexed by the number of the row's type, so the order here must follow the order of that
    // enumeration: type 0 is a plain text, type 1 a list of texts. A new type needs its entry at
    // the matching place.
    const VARTYPE expected[] = {VT_LPWSTR, VT_VECTOR | VT_LPWSTR, VT_FILETIME, VT_UI4, VT_UI8, VT_BOOL};
    EXPECT_EQ(value.vt, expected[static_cast<int>(row.type)]);
    PropVariantClear(&value);
  }
}

// Only the bit rates need the size: a stream that cannot tell it still gives
// everything else.
TEST_F(StoreTest, AStatThatFailsLeavesOutOnlyTheBitRates) {
  for (const auto& c : test::StoreCases()) {
    if (c.extension != ".rec" || c.HasInf()) continue;
    SCOPED_TRACE(c.what);
    std::vector<test::ExpectedValue> expected;
    for (const auto& v : c.StoreValues()) {
      // The two bit rates are taken out and the rest keeps its order, since the comparison below
      // is by position as well as by content.
      if (v.key != "System.Audio.EncodingBitrate" && v.key != "System.Video.TotalBitrate") expected.push_back(v);
    }
    ComPtr<IPropertyStore> store = CreateStore(CLSID_RecPropertyStore);
    ByteStream stream(c.bytes);
    stream.FailStat(STG_E_ACCESSDENIED);
    ASSERT_EQ(Initialize(store, &stream), S_OK);
    EXPECT_EQ(Values(store), expected);
  }
}

TEST_F(StoreTest, RefusesWhatItCannotReadAndStaysUninitialised) {
  const auto good = test::CaseNamed(kFourTables).bytes;
  std::vector<std::uint8_t> badMagic = good;
  badMagic[0] = 'X';
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    DWORD mode;
    HRESULT readFailure;
    HRESULT statFailure;
    HRESULT expected;
    // Comes last and has a default so that the cases with nothing to say about seeking can leave
    // it out.
    HRESULT seekFailure = S_OK;
  };
  // Each refusal leaves the store as it was: a later Initialize with
  // `readable` may still succeed.
  const auto expectRefused = [this](const CLSID& clsid, const Case& c, const std::vector<std::uint8_t>& readable) {
    SCOPED_TRACE(c.what);
    ComPtr<IPropertyStore> store = CreateStore(clsid);
    ByteStream bad(c.bytes);
    // A failure code of S_OK is how a case says that the call in question is not to fail.
    bad.FailRead(c.readFailure).FailStat(c.statFailure).FailSeek(c.seekFailure);
    EXPECT_EQ(Initialize(store, &bad, c.mode), c.expected);
    EXPECT_EQ(bad.references(), 1u);
    // Starts at a value other than 0, so the 0 expected below shows that GetCount cleared it
    // although it failed.
    DWORD count = 7;
    EXPECT_EQ(store->GetCount(&count), E_UNEXPECTED);
    EXPECT_EQ(count, 0u);
    // The same store object is used again here. A refusal that marked it as initialised would
    // answer ERROR_ALREADY_INITIALIZED.
    ByteStream stream(readable);
    EXPECT_EQ(Initialize(store, &stream), S_OK) << "a later Initialize may still succeed";
  };
  // The short stream lacks just the last byte of the header, the nearest miss there is. A stream
  // that ends too soon gives the end-of-file error, while a complete header with a wrong first
  // byte gives E_FAIL.
  const Case cases[] = {
      {"a write mode", good, STGM_WRITE, S_OK, S_OK, STG_E_ACCESSDENIED},
      {"a read-write mode", good, STGM_READWRITE | STGM_SHARE_DENY_NONE, S_OK, S_OK, STG_E_ACCESSDENIED},
      {"a stream shorter than the header", std::vector<std::uint8_t>(good.begin(), good.begin() + kRecHeaderSize - 1),
       STGM_READ, S_OK, S_OK, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
      {"an empty stream", {}, STGM_READ, S_OK, S_OK, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
      {"a header the kind refuses", badMagic, STGM_READ, S_OK, S_OK, E_FAIL},
      {"a Read that fails", good, STGM_READ, STG_E_READFAULT, S_OK, STG_E_READFAULT},
  };
  for (const auto& c : cases) expectRefused(CLSID_RecPropertyStore, c, good);
  // A later receiver's application asks for the size and reads by offset.
  const auto application = test::CaseNamed("a later receiver's application").bytes;
  std::vector<std::uint8_t> library = test::ElfTap::Valid().Without("._tap_id").Build();
  // 40 bytes are fewer than the 52 of a 32-bit ELF header, the smaller of the two ELF sizes, so
  // the data ends before any section can be looked up.
  std::vector<std::uint8_t> cut(application.begin(), application.begin() + 40);
  // Failing Stat alone would not do for the third case, because the size can also be had by
  // seeking to the end. Both ways must fail before the application is refused.
  const Case applications[] = {
      {"an ELF file without an application's id", library, STGM_READ, S_OK, S_OK, E_FAIL},
      {"an ELF file cut inside its header", cut, STGM_READ, S_OK, S_OK, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
      {"an ELF stream that can tell its size neither way", application, STGM_READ, S_OK, STG_E_INVALIDFUNCTION,
       STG_E_INVALIDFUNCTION, STG_E_INVALIDFUNCTION},
      {"an ELF stream whose Read fails", application, STGM_READ, STG_E_READFAULT, S_OK, STG_E_READFAULT},
  };
  for (const auto& c : applications) expectRefused(CLSID_TAPPropertyStore, c, application);
  ComPtr<IPropertyStore> store = CreateStore(CLSID_TAPPropertyStore);
  EXPECT_EQ(Initialize(store, nullptr), E_INVALIDARG);
}

TEST_F(StoreTest, InitializesOnce) {
  for (const auto& c : test::StoreCases()) {
    if (c.HasInf()) continue;  // a stream cannot reach NAME.rec.inf
    SCOPED_TRACE(c.what);
    ComPtr<IPropertyStore> store = CreateStore(*test::PropertyStoreClassFor(c.extension));
    ByteStream first(c.bytes), second(c.bytes);
    ASSERT_EQ(Initialize(store, &first), S_OK);
    EXPECT_EQ(Initialize(store, &second), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
    // The refusal has to come before any read, so the second stream still stands at its start.
    EXPECT_EQ(second.position(), 0u) << "not read";
  }
}

TEST_F(StoreTest, AnInitializeRacedFromManyThreadsRunsOnce) {
  const auto bytes = test::CaseNamed(kFourTables).bytes;
  // A race shows only when the threads happen to overlap, so it is run 20 times, each time on a
  // new store.
  for (int round = 0; round < 20; ++round) {
    ComPtr<IPropertyStore> store = CreateStore(CLSID_RecPropertyStore);
    auto init = test::Query<IInitializeWithStream>(store, IID_IInitializeWithStream);
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<ByteStream>> streams;
    // One stream for each thread, so that the store is the only thing they contend for and the
    // losers cannot disturb the position of the winner's stream.
    for (int i = 0; i < kThreads; ++i) streams.push_back(std::make_unique<ByteStream>(bytes));
    std::atomic<int> waiting{kThreads};
    std::vector<HRESULT> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        // Each thread counts itself in and then spins until the count reaches 0. That holds the
        // early ones back until the eighth has started, so that the calls to Initialize come as
        // close together as possible.
        --waiting;
        while (waiting.load() > 0) {
        }
        // Each thread writes only its own element, and the results are read after the joins, so
        // the vector needs no lock.
        results[static_cast<std::size_t>(i)] = init->Initialize(streams[static_cast<std::size_t>(i)].get(), STGM_READ);
      });
    }
    for (auto& thread : threads) thread.join();
    int succeeded = 0;
    for (const HRESULT hr : results) {
      if (hr == S_OK) {
        ++succeeded;
      } else {
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
      }
    }
    EXPECT_EQ(succeeded, 1);
    // The values must also be whole: a loser that touched the store on its way out would show here
    // even with a single S_OK.
    EXPECT_EQ(Values(store), test::CaseNamed(kFourTables).values);
  }
}

TEST_F(StoreTest, BeforeInitializeAndWithoutOutPointers) {
  for (const CLSID* clsid : test::PropertyStoreClasses()) {
    ComPtr<IPropertyStore> store = CreateStore(*clsid);
    const PROPERTYKEY title = {FMTID_SummaryInformation, 2};
    DWORD count = 7;
    EXPECT_EQ(store->GetCount(&count), E_UNEXPECTED);
    EXPECT_EQ(count, 0u);
    PROPERTYKEY key;
    // Filled with a pattern so that a pid of 0 afterwards can only have been written by GetAt.
    std::memset(&key, 0xAB, sizeof key);
    EXPECT_EQ(store->GetAt(0, &key), E_UNEXPECTED);
    EXPECT_EQ(key.pid, 0u) << "cleared first";
    PROPVARIANT value;
    // VT_ILLEGAL is not the type of any real value, so VT_EMPTY below shows that GetValue reset
    // the variant before it failed.
    value.vt = VT_ILLEGAL;
    EXPECT_EQ(store->GetValue(title, &value), E_UNEXPECTED);
    EXPECT_EQ(value.vt, VT_EMPTY);
    // The store is still uninitialised here, so E_POINTER rather than E_UNEXPECTED means that the
    // pointer is checked before the state.
    EXPECT_EQ(store->GetCount(nullptr), E_POINTER);
    EXPECT_EQ(store->GetAt(0, nullptr), E_POINTER);
    EXPECT_EQ(store->GetValue(title, nullptr), E_POINTER);
  }
}

TEST_F(StoreTest, NeverWritesAndAnswersForKeysWithoutValues) {
  ComPtr<IPropertyStore> store = CreateStore(CLSID_RecPropertyStore);
  ByteStream stream(test::CaseNamed("a recording with nothing to show").bytes);
  ASSERT_EQ(Initialize(store, &stream), S_OK);
  DWORD count = 7;
  EXPECT_EQ(store->GetCount(&count), S_OK);
  EXPECT_EQ(count, 1u) << "only that it is not protected";
  // Three ways of having no value: a title this recording lacks, an id not in use within a known
  // format, and a null format. GetValue treats them alike, with success and an empty variant.
  for (const PROPERTYKEY& key : {PROPERTYKEY{FMTID_SummaryInformation, 2}, PROPERTYKEY{FMTID_SummaryInformation, 99},
                                 PROPERTYKEY{GUID_NULL, 0}}) {
    PROPVARIANT value;
    value.vt = VT_ILLEGAL;
    EXPECT_EQ(store->GetValue(key, &value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    PROPVARIANT text;
    text.vt = VT_LPWSTR;
    // The text is a literal and not from the COM allocator, so this variant must not go through
    // PropVariantClear.
    text.pwszVal = const_cast<LPWSTR>(L"new");
    EXPECT_EQ(store->SetValue(key, text), STG_E_ACCESSDENIED);
    auto capabilities = test::Query<IPropertyStoreCapabilities>(store, IID_IPropertyStoreCapabilities);
    // S_FALSE is itself a success code, so the exact value is compared; a test with SUCCEEDED
    // would take the answer for a yes.
    EXPECT_EQ(capabilities->IsPropertyWritable(key), S_FALSE);
  }
  EXPECT_EQ(store->Commit(), STG_E_ACCESSDENIED);
}

// The event starts of the real recordings, back in this PC's local time.
TEST_F(StoreTest, RecordingTimesAreTheReceiversLocalTime) {
  struct Case {
    const char* file;
    WORD hour, minute;
  };
  for (const Case& c : {Case{"tf5000-orf2-reconstructed.rec", 18, 15}, Case{"tf5800-bbctwo-reconstructed.rec", 16, 50}}) {
    SCOPED_TRACE(c.file);
    ComPtr<IStream> stream;
    ASSERT_EQ(SHCreateStreamOnFileEx(test::SamplePath(c.file).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
                                     FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.put()),
              S_OK);
    ComPtr<IPropertyStore> store = CreateStore(CLSID_RecPropertyStore);
    ASSERT_EQ(Initialize(store, stream), S_OK);
    PROPVARIANT value;
    ASSERT_EQ(store->GetValue({{0xA5477F61, 0x7A82, 0x4ECA, {0x9D, 0xDE, 0x98, 0xB6, 0x9B, 0x24, 0x79, 0xB3}}, 100},
                              &value),
              S_OK);
    ASSERT_EQ(value.vt, VT_FILETIME);
    SYSTEMTIME utc, local;
    ASSERT_TRUE(FileTimeToSystemTime(&value.filetime, &utc));
    // A null time zone means the one set on this PC, with the daylight saving rule for the date
    // converted and not for today. A June recording so gives the same hour when the test runs in
    // winter, and in whatever zone.
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(local.wYear, 2006);
    EXPECT_EQ(local.wMonth, 6);
    EXPECT_EQ(local.wDay, 28);
    EXPECT_EQ(local.wHour, c.hour);
    EXPECT_EQ(local.wMinute, c.minute);
  }
}

TEST_F(StoreTest, ReadsFileStreamsOfEveryKind) {
  test::TempDir dir;
  for (const auto& c : test::StoreCases()) {
    if (c.HasInf()) continue;  // a stream cannot reach NAME.rec.inf
    SCOPED_TRACE(c.what);
    const auto path = dir.Write("file" + c.extension, c.bytes, c.FileSize());
    ComPtr<IStream> stream;
    ASSERT_EQ(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                     nullptr, stream.put()),
              S_OK);
    ComPtr<IPropertyStore> store = CreateStore(*test::PropertyStoreClassFor(c.extension));
    EXPECT_EQ(Initialize(store, stream), S_OK);
    // Detaching takes the reference out of the ComPtr, so it is released once, by hand, and the
    // count that Release returns can be checked.
    EXPECT_EQ(stream.detach()->Release(), 0u) << "the store keeps no reference";
    // The stream is gone by now, so the values have to come from what the store took in during
    // Initialize.
    EXPECT_EQ(Values(store), c.StoreValues());
  }
}

// The recording store initialised with a file: both generations, each
// case written where it would lie (NAME.rec, NAME.rec.inf beside it).
constexpr CLSID kFileStore = ToGuid(RecKind::kFileStoreClass);

HRESULT InitializeWithFile(IUnknown* store, const wchar_t* path, DWORD mode = STGM_READ) {
  auto init = test::Query<IInitializeWithFile>(store, IID_IInitializeWithFile);
  const HRESULT hr = init->Initialize(path, mode);
  return hr;
}

TEST_F(StoreTest, TheFileStoreReadsBothGenerations) {
  test::TempDir dir;
  int n = 0;
  for (const auto& c : test::StoreCases()) {
    if (c.extension != RecKind::kExtension) continue;
    SCOPED_TRACE(c.what);
    // A new name for each case keeps the .inf of one from lying beside the recording of another in
    // the shared folder.
    const std::string name = "case" + std::to_string(n++) + ".rec";
    if (c.HasInf()) dir.Write(name + ".inf", c.inf);
    if (!c.bytes.empty()) dir.Write(name, c.bytes, c.FileSize());
    ComPtr<IPropertyStore> store = CreateStore(kFileStore);
    const auto path = dir.path() / name;
    // A case without recording bytes has at most its .inf on disk. That file alone must not make
    // the store succeed.
    if (c.bytes.empty()) {
      EXPECT_EQ(InitializeWithFile(store, path.c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
          << "the path named is the recording's";
    } else {
      ASSERT_EQ(InitializeWithFile(store, path.c_str()), S_OK);
      EXPECT_EQ(Values(store), c.StoreValues());
      // Nothing is left open: the files can be taken for writing alone.
      for (const auto& held : {path, std::filesystem::path(path.wstring() + L".inf")}) {
        if (!std::filesystem::exists(held)) continue;
        // Share mode 0 makes CreateFileW fail while any other handle to the file is open, so a
        // handle the store forgot to close shows up here.
        HANDLE alone = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(alone, INVALID_HANDLE_VALUE) << held;
        if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);
      }
    }
  }
}

// Windows opens "x.rec." and "x.rec " as x.rec: the .inf read is the one
// of the file opened, never a "x.rec..inf" beside it.
TEST_F(StoreTest, TheFileStoreReadsTheInfOfTheFileItOpened) {
  test::TempDir dir;
  const auto c = test::CaseNamed("a later receiver's recording in two character tables");
  const auto stream = dir.Write("t.rec", c.bytes, c.FileSize());
  dir.Write("t.rec.inf", c.inf);
  // Gluing .inf to the path as given would turn "t.rec." into t.rec..inf and "t.rec " into "t.rec
  // .inf". Both exist with a different title, so that mistake would give Decoy and not merely a
  // missing file.
  dir.Write("t.rec..inf", test::InfBuilder().Event("Decoy", "").bytes());
  dir.Write("t.rec .inf", test::InfBuilder().Event("Decoy", "").bytes());
  const PROPERTYKEY title = {FMTID_SummaryInformation, 2};
  for (const wchar_t* suffix : {L"", L".", L" ", L". .", L"..."}) {
    // The bar marks the end of the suffix, since trailing spaces could not be seen in the message
    // otherwise.
    SCOPED_TRACE(::testing::Message() << std::filesystem::path(suffix).string() << "|");
    ComPtr<IPropertyStore> store = CreateStore(kFileStore);
    ASSERT_EQ(InitializeWithFile(store, (stream.wstring() + suffix).c_str()), S_OK);
    PROPVARIANT value;
    ASSERT_EQ(store->GetValue(title, &value), S_OK);
    ASSERT_EQ(value.vt, VT_LPWSTR);
    EXPECT_STREQ(value.pwszVal, L"\u041F\u0440\u0438\u0432\u0435\u0442");
    PropVariantClear(&value);
  }
}

TEST_F(StoreTest, TheFileStoreAnswersOnlyItsOwnInterfaces) {
  ComPtr<IPropertyStore> store = CreateStore(kFileStore);
  ASSERT_NE(store, nullptr);
  for (const IID* iid : {&IID_IUnknown, &IID_IInitializeWithFile, &IID_IPropertyStore, &IID_IPropertyStoreCapabilities}) {
    EXPECT_NE(test::Query<IUnknown>(store, *iid), nullptr);
  }
  // The counterpart of the stream stores: this class takes a file and must refuse
  // IInitializeWithStream, as they refuse IInitializeWithFile.
  for (const IID* iid : {&IID_IInitializeWithStream, &IID_IPersistFile, &IID_IPropertySetStorage}) {
    void* face = &face;
    EXPECT_EQ(store->QueryInterface(*iid, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
  }
  const PROPERTYKEY title = {FMTID_SummaryInformation, 2};
  PROPVARIANT value;
  EXPECT_EQ(store->GetValue(title, &value), E_UNEXPECTED) << "before Initialize";
  // Writing is refused with the same code whether or not the store has been initialised.
  EXPECT_EQ(store->SetValue(title, value), STG_E_ACCESSDENIED);
}

TEST_F(StoreTest, TheFileStoreRefusals) {
  test::TempDir dir;
  const auto good = dir.Write("good.rec", test::CaseNamed(kFourTables).bytes);
  // A transport stream has packets of 188 bytes that start with 0x47. With every byte set to it,
  // the sync bytes at 0, 188 and 376 are in place for three packets.
  const auto stream = dir.Write("stream.rec", std::vector<std::uint8_t>(3 * 188, 0x47));
  const auto shortFile = dir.Write("short.rec", std::vector<std::uint8_t>(100, 0));
  const auto badInf = dir.Write("bad.rec", std::vector<std::uint8_t>(3 * 188, 0x47));
  // Puts 0x10 and 0x50 at offsets 4 and 5. This .inf exists but is refused, so the result is
  // E_FAIL, where the same stream with no .inf at all gives file not found.
  dir.Write("bad.rec.inf", test::InfBuilder().Le16(4, 0x5010).bytes());
  struct Case {
    const char* what;
    const wchar_t* path;
    DWORD mode;
    HRESULT result;
  };
  // The cases hold bare pointers, so these strings need names that live as long as the table;
  // c_str() of a temporary would dangle after its line.
  const std::wstring missing = (dir.path() / "missing.rec").wstring(), folder = dir.path().wstring();
  const Case cases[] = {
      {"a null path", nullptr, STGM_READ, E_INVALIDARG},
      {"for writing", good.c_str(), STGM_READWRITE, STG_E_ACCESSDENIED},
      {"for writing only", good.c_str(), STGM_WRITE, STG_E_ACCESSDENIED},
      {"a missing file", missing.c_str(), STGM_READ, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"a stream without its .inf", stream.c_str(), STGM_READ, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"a stream with a refused .inf", badInf.c_str(), STGM_READ, E_FAIL},
      {"a short file", shortFile.c_str(), STGM_READ, E_FAIL},
      {"a folder", folder.c_str(), STGM_READ, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
      {"a device", L"\\\\.\\NUL", STGM_READ, E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IPropertyStore> store = CreateStore(kFileStore);
    EXPECT_EQ(InitializeWithFile(store, c.path, c.mode), c.result);
    DWORD count = 9;
    // A refused file leaves the store uninitialised, just as a refused stream does.
    EXPECT_EQ(store->GetCount(&count), E_UNEXPECTED);
  }
  ComPtr<IPropertyStore> store = CreateStore(kFileStore);
  ASSERT_EQ(InitializeWithFile(store, good.c_str()), S_OK);
  // Even the very same path is refused the second time, so a store stays with the one recording it
  // was first given.
  EXPECT_EQ(InitializeWithFile(store, good.c_str()), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
}

}  // namespace
}  // namespace mw
