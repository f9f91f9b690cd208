// What the handler costs per file, against the least any reader must pay:
// opening the file with read sharing, the reads of its header, closing it.
// The property-store face is timed against its own floor: a read-only
// stream on the file, the same reads (one Read of the header; for a later
// receiver's application, the reads by offset that its reader makes), its
// release. All are timed in one run over the same N files, each face's
// measures alternating.
//
//   conversation_bench [N] [ROUNDS]     (defaults: 10000 files, 7 rounds)
//   conversation_bench --requests       (one of each, between marks)

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/read_all_properties.h"
#include "client/read_store.h"
#include "handler/class_ids.h"
#include "platform/byte_source.h"
#include "tap/tap_header.h"
#include "tap/tests/elf_tap_fixture.h"

namespace {

// One read of a file: where, and how many bytes.
struct Piece {
  DWORD offset;
  DWORD length;
};

struct Kind {
  const char* name;
  const wchar_t* extension;
  const CLSID* clsid;
  const CLSID* storeClsid;
  bool readsSize;  // whether its reader asks for the file's size
  std::vector<char> bytes;  // a whole file of the kind
  std::vector<Piece> reads;  // what its reader reads
};

constexpr int kKinds = 4;
constexpr DWORD kMostRead = 16384;

// A source that notes where a reader reads.
class NotingSource final : public mw::ByteSource {
 public:
  explicit NotingSource(const std::vector<char>& bytes)
      : inner_(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {}
  mw::SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) override {
    reads.push_back({static_cast<DWORD>(offset), length});
    return inner_.ReadAt(offset, buffer, length, got);
  }
  bool Size(std::int64_t& size) override { return inner_.Size(size); }
  std::vector<Piece> reads;

 private:
  mw::MemorySource inner_;
};

std::vector<char> ElfApplication() {
  const auto bytes = mw::test::ElfTap::Valid().Build();
  return std::vector<char>(bytes.begin(), bytes.end());
}

std::vector<Piece> ReadsOf(const std::vector<char>& bytes) {
  NotingSource source(bytes);
  auto header = std::make_unique<mw::TapHeader>();
  std::int64_t unused = 0;
  mw::TapKind::Read(source, *header, unused);
  return source.reads;
}

std::vector<char> Recording() {
  std::vector<char> file(1956 + 4096, 0x47);
  std::memset(file.data(), 0, 1956);
  const unsigned char header[] = {'T', 'F', 'r', 'c', 0x50, 0x00, 0, 0, 0, 45};
  std::memcpy(file.data(), header, sizeof header);
  std::memcpy(file.data() + 28, "\x05" "Alpenblick", 11);
  const unsigned char tuning[] = {0, 0x80, 0, 0, 0, 0, 0x2E, 0xB2, 0x6B, 0x6C};  // 11954 MHz, 27500
  std::memcpy(file.data() + 52, tuning, sizeof tuning);
  const unsigned char start[] = {0xEB, 0xBF, 17, 30};  // 2024-02-11 17:30
  std::memcpy(file.data() + 68 + 8, start, sizeof start);
  file[68 + 17] = 9;
  std::memcpy(file.data() + 68 + 19, "\x05News hourShort text", 20);
  std::memcpy(file.data() + 68 + 300, "An extended text of a few words.", 32);
  return file;
}

std::vector<char> Application() {
  std::vector<char> file(384 + 20000, 0);
  std::memcpy(file.data(), "TFAPMIPS", 8);
  std::memcpy(file.data() + 64, "Channel Sorter", 14);
  std::memcpy(file.data() + 128, "J\xF6rg Hansen", 11);
  std::memcpy(file.data() + 192, "Sorts the service list", 22);
  std::memcpy(file.data() + 320, "Press MENU", 10);
  return file;
}

std::vector<char> Patch() {
  std::vector<char> file(768, 0);
  std::memcpy(file.data() + 8, "Marie", 5);
  std::memcpy(file.data() + 88, "Quiet Fan Patch", 15);
  std::memcpy(file.data() + 248, "Slows the fan", 13);
  file[760] = 4;
  return file;
}

// Counts the heap allocations of one module by routing its imports of the C
// runtime's allocator through counters.
namespace heap {
long allocations = 0;
void* (*realMalloc)(size_t);
void* (*realCalloc)(size_t, size_t);
void* (*realRealloc)(void*, size_t);
void* CountingMalloc(size_t size) { return ++allocations, realMalloc(size); }
void* CountingCalloc(size_t n, size_t size) { return ++allocations, realCalloc(n, size); }
void* CountingRealloc(void* p, size_t size) { return ++allocations, realRealloc(p, size); }

bool Hook(HMODULE module) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int hooked = 0;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); d->Name; ++d) {
    if (_stricmp(reinterpret_cast<char*>(base + d->Name), "msvcrt.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      void* replacement = nullptr;
      if (std::strcmp(name, "malloc") == 0) {
        realMalloc = reinterpret_cast<decltype(realMalloc)>(slots->u1.Function);
        replacement = reinterpret_cast<void*>(CountingMalloc);
      } else if (std::strcmp(name, "calloc") == 0) {
        realCalloc = reinterpret_cast<decltype(realCalloc)>(slots->u1.Function);
        replacement = reinterpret_cast<void*>(CountingCalloc);
      } else if (std::strcmp(name, "realloc") == 0) {
        realRealloc = reinterpret_cast<decltype(realRealloc)>(slots->u1.Function);
        replacement = reinterpret_cast<void*>(CountingRealloc);
      }
      if (replacement == nullptr) continue;
      DWORD old = 0;
      VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
      ++hooked;
    }
  }
  return hooked > 0;
}
}  // namespace heap

// Counts every task-memory allocation of the process.
class TaskMemoryCounter final : public IMallocSpy {
 public:
  long allocations = 0;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T cb) override { return cb; }
  STDMETHODIMP_(void*) PostAlloc(void* p) override { return ++allocations, p; }
  STDMETHODIMP_(void*) PreFree(void* p, BOOL) override { return p; }
  STDMETHODIMP_(void) PostFree(BOOL) override {}
  STDMETHODIMP_(SIZE_T) PreRealloc(void* p, SIZE_T cb, void** out, BOOL) override { return *out = p, cb; }
  STDMETHODIMP_(void*) PostRealloc(void* p, BOOL) override { return p; }
  STDMETHODIMP_(void*) PreGetSize(void* p, BOOL) override { return p; }
  STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T cb, BOOL) override { return cb; }
  STDMETHODIMP_(void*) PreDidAlloc(void* p, BOOL) override { return p; }
  STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  STDMETHODIMP_(void) PreHeapMinimize() override {}
  STDMETHODIMP_(void) PostHeapMinimize() override {}
};

struct File {
  std::wstring path;
  const Kind* kind;
};

// The floor; with `sizeToo`, also the size query, and with `diskCheck` the
// check that refuses pipes and devices: with both as the kind's reader makes
// them, the reader's own system calls without the COM conversation.
bool Floor(const File& file, bool sizeToo = false, bool diskCheck = false) {
  static char buffer[kMostRead];
  HANDLE h = CreateFileW(file.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (diskCheck && GetFileType(h) != FILE_TYPE_DISK) return CloseHandle(h), false;
  LARGE_INTEGER size;
  if (sizeToo && !GetFileSizeEx(h, &size)) return CloseHandle(h), false;
  // A read where the last one ended goes without an OVERLAPPED, which costs
  // Wine a request of its own.
  bool ok = true;
  DWORD position = 0;
  for (const Piece& piece : file.kind->reads) {
    OVERLAPPED at = {};
    at.Offset = piece.offset;
    DWORD read = 0;
    ok = ok && ReadFile(h, buffer, piece.length, &read, piece.offset == position ? nullptr : &at) &&
         read == piece.length;
    position = piece.offset + piece.length;
  }
  CloseHandle(h);
  return ok;
}

bool Handler(const File& file, IClassFactory* factory, long& values) {
  IPersistFile* object = nullptr;
  if (FAILED(factory->CreateInstance(nullptr, IID_IPersistFile, reinterpret_cast<void**>(&object)))) return false;
  const HRESULT hr =
      mw::client::ReadAllProperties(object, file.path.c_str(), [&](REFFMTID, PROPID, const PROPVARIANT&) { ++values; });
  object->Release();
  return SUCCEEDED(hr);
}

bool StoreFloor(const File& file) {
  static char buffer[kMostRead];
  IStream* stream = nullptr;
  if (FAILED(SHCreateStreamOnFileEx(file.path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                    FALSE, nullptr, &stream))) {
    return false;
  }
  bool ok = true;
  DWORD position = 0;
  for (const Piece& piece : file.kind->reads) {
    if (piece.offset != position) {
      LARGE_INTEGER move;
      move.QuadPart = LONGLONG{piece.offset} - LONGLONG{position};
      ok = ok && SUCCEEDED(stream->Seek(move, STREAM_SEEK_CUR, nullptr));
    }
    ULONG read = 0;
    ok = ok && SUCCEEDED(stream->Read(buffer, piece.length, &read)) && read == piece.length;
    position = piece.offset + piece.length;
  }
  stream->Release();
  return ok;
}

bool Store(const File& file, IClassFactory* factory, long& values) {
  IInitializeWithStream* object = nullptr;
  if (FAILED(factory->CreateInstance(nullptr, IID_IInitializeWithStream, reinterpret_cast<void**>(&object)))) {
    return false;
  }
  const HRESULT hr =
      mw::client::ReadStore(object, file.path.c_str(), [&](const PROPERTYKEY&, const PROPVARIANT&) { ++values; });
  object->Release();
  return SUCCEEDED(hr);
}

// The measures. The set face's and the store's are timed in groups of
// their own, as a shell uses one face or the other: the store's Stat of a
// recording wakes the mount manager's driver, and a set-face measure timed
// right after it paid for that.
enum Which { kFloor, kSetFace, kFloorWithSize, kReaderCalls, kStoreFloor, kStoreFace, kMeasures };
constexpr const char* kMeasureNames[kMeasures] = {"floor",          "set face",    "floor with size",
                                                  "reader's calls", "store floor", "store face"};

// One file through measure `which`.
void Measure(int which, const File& file, IClassFactory* factory, IClassFactory* storeFactory, long& values) {
  switch (which) {
    case kFloor: Floor(file); break;
    case kSetFace: Handler(file, factory, values); break;
    case kFloorWithSize: Floor(file, true); break;
    case kReaderCalls: Floor(file, file.kind->readsSize, true); break;
    case kStoreFloor: StoreFloor(file); break;
    case kStoreFace: Store(file, storeFactory, values); break;
  }
}

// Marks the start and the end of one measured conversation in a trace of
// the Wine server's requests (WINEDEBUG=+server) and in one of the system
// calls (strace): closing a handle that cannot exist is one request that
// names its value, and asking for a file that cannot exist is a system call
// that names the file. What the marks themselves call is what an empty
// conversation, the first, shows.
void Begin() {
  GetFileAttributesW(L"C:\\marrowick-mark-begin");
  CloseHandle(reinterpret_cast<HANDLE>(0x7770));
}
void End() {
  CloseHandle(reinterpret_cast<HANDLE>(0x7774));
  GetFileAttributesW(L"C:\\marrowick-mark-end");
}

// The N orders in which a file's turn takes the N measures of a group, N
// even: a Williams Latin square, in which each measure comes at each place,
// and straight after each other measure, equally often. A measure that
// always followed the same one would carry its after-effects.
template <int N>
struct Orders {
  static_assert(N % 2 == 0, "an odd N needs two squares");
  int order[N][N];
};
template <int N>
constexpr Orders<N> MakeOrders() {
  Orders<N> orders{};
  int first[N] = {};  // 0, 1, N-1, 2, N-2, ...
  for (int place = 1, low = 1, high = N - 1; place < N; ++place) first[place] = place % 2 == 1 ? low++ : high--;
  for (int shift = 0; shift < N; ++shift) {
    for (int place = 0; place < N; ++place) orders.order[shift][place] = (first[place] + shift) % N;
  }
  return orders;
}
template <int N>
constexpr bool EachFollowsEachAlike(const Orders<N>& orders) {
  int pairs[N][N] = {};
  for (const auto& order : orders.order) {
    for (int place = 1; place < N; ++place) ++pairs[order[place - 1]][order[place]];
  }
  for (int a = 0; a < N; ++a) {
    for (int b = 0; b < N; ++b) {
      if (pairs[a][b] != (a == b ? 0 : 1)) return false;
    }
  }
  return true;
}
static_assert(EachFollowsEachAlike(MakeOrders<4>()) && EachFollowsEachAlike(MakeOrders<2>()));

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // --requests: one conversation of each measure and kind, each between two
  // marks, for bench/count-requests.
  const bool requests = argc > 1 && std::wcscmp(argv[1], L"--requests") == 0;
  const int count = requests ? kKinds : argc > 1 ? _wtoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? _wtoi(argv[2]) : 7;
  if (count < kKinds || rounds < 1) {
    std::fprintf(stderr, "usage: conversation_bench [N >= %d] [ROUNDS >= 1]\n", kKinds);
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;

  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const auto dllPath = std::filesystem::path(exe).parent_path() / L"Marrowick.dll";
  HMODULE dll = LoadLibraryW(dllPath.c_str());
  if (dll == nullptr) {
    std::fprintf(stderr, "cannot load %ls\n", dllPath.c_str());
    return 1;
  }
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  const auto getClassObject =
      reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));

  Kind kinds[kKinds] = {
      {"recording", L".rec", &mw::CLSID_RecPropSet, &mw::CLSID_RecPropertyStore, true, Recording(), {{0, 1956}}},
      {"application", L".tap", &mw::CLSID_TAPPropSet, &mw::CLSID_TAPPropertyStore, false, Application(), {{0, 384}}},
      {"firmware patch", L".tfp", &mw::CLSID_TFPPropSet, &mw::CLSID_TFPPropertyStore, false, Patch(), {{0, 768}}},
      {"ELF application", L".tap", &mw::CLSID_TAPPropSet, &mw::CLSID_TAPPropertyStore, true, ElfApplication(), {}},
  };
  kinds[3].reads = ReadsOf(kinds[3].bytes);
  IClassFactory* factories[kKinds] = {};
  IClassFactory* storeFactories[kKinds] = {};
  for (int k = 0; k < kKinds; ++k) {
    if (FAILED(getClassObject(*kinds[k].clsid, IID_IClassFactory, reinterpret_cast<void**>(&factories[k]))) ||
        FAILED(getClassObject(*kinds[k].storeClsid, IID_IClassFactory, reinterpret_cast<void**>(&storeFactories[k])))) {
      return 1;
    }
  }

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const auto folder = std::filesystem::path(temp) / (L"marrowick-bench-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  std::vector<File> files;
  for (int i = 0; i < count; ++i) {
    const Kind& kind = kinds[i % kKinds];
    const auto path = folder / (L"file" + std::to_wstring(i) + kind.extension);
    std::ofstream(path, std::ios::binary).write(kind.bytes.data(), static_cast<std::streamsize>(kind.bytes.size()));
    files.push_back({path.wstring(), &kind});
  }

  // One untimed pass of each warms the caches and checks that all is read.
  long values = 0;
  for (const auto& file : files) {
    const auto k = file.kind - kinds;
    if (!Floor(file) || !Floor(file, file.kind->readsSize, true) || !Handler(file, factories[k], values) ||
        !StoreFloor(file) || !Store(file, storeFactories[k], values)) {
      std::fprintf(stderr, "a file was not read\n");
      return 1;
    }
  }

  if (requests) {
    std::printf("nothing\n");
    std::fflush(stdout);
    Begin();
    End();
    for (const auto& file : files) {
      const auto k = file.kind - kinds;
      for (int which = 0; which < kMeasures; ++which) {
        std::printf("%s %s\n", kinds[k].name, kMeasureNames[which]);
        std::fflush(stdout);
        Begin();
        Measure(which, file, factories[k], storeFactories[k], values);
        End();
      }
    }
  }

  // Each round times the set face's group over all files, then the store's:
  // file by file, each file gets the group's measures in turn, in an order
  // that changes with each file and each round, so that drift, the first
  // read of a file's turn and what a measure leaves behind hit all alike.
  using Clock = std::chrono::steady_clock;
  constexpr int kSetGroup[] = {kFloor, kSetFace, kFloorWithSize, kReaderCalls};
  constexpr int kStoreGroup[] = {kStoreFloor, kStoreFace};
  std::vector<double> times[kMeasures];
  std::vector<double> kindTimes[kKinds][kMeasures];
  for (int round = 0; round < rounds; ++round) {
    double sums[kMeasures] = {};
    double kindSums[kKinds][kMeasures] = {};
    const auto timeGroup = [&]<int N>(const int (&group)[N]) {
      constexpr auto orders = MakeOrders<N>();
      for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        const auto k = file.kind - kinds;
        const auto& order = orders.order[(static_cast<std::size_t>(round) + i) % N];
        for (int step = 0; step < N; ++step) {
          const int which = group[order[step]];
          const auto start = Clock::now();
          Measure(which, file, factories[k], storeFactories[k], values);
          const double took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
          sums[which] += took;
          kindSums[k][which] += took;
        }
      }
    };
    timeGroup(kSetGroup);
    timeGroup(kStoreGroup);
    for (int which = 0; which < kMeasures; ++which) {
      times[which].push_back(sums[which] / count);
      for (int k = 0; k < kKinds; ++k) kindTimes[k][which].push_back(kindSums[k][which] / (count / kKinds));
    }
  }
  double median[kMeasures];
  for (int which = 0; which < kMeasures; ++which) median[which] = Median(times[which]);

  // Allocations, counted apart from the timing: per conversation, by kind.
  const bool hooked = heap::Hook(dll);
  TaskMemoryCounter taskMemory;
  CoRegisterMallocSpy(&taskMemory);
  std::printf("files: %d (%d of each kind), rounds: %d; medians of the rounds, per file\n", count, count / kKinds,
              rounds);
  std::printf("set face:   floor %8.2f us, set face %8.2f us, ratio %.3f\n", median[kFloor], median[kSetFace],
              median[kSetFace] / median[kFloor]);
  std::printf("  the floor with the size query %8.2f us, ratio %.3f\n", median[kFloorWithSize],
              median[kFloorWithSize] / median[kFloor]);
  std::printf("  the reader's calls (the disk check, and the size query where read) %8.2f us, ratio %.3f; "
              "set face / them %.3f\n",
              median[kReaderCalls], median[kReaderCalls] / median[kFloor], median[kSetFace] / median[kReaderCalls]);
  std::printf("store face: floor %8.2f us, store    %8.2f us, ratio %.3f\n", median[kStoreFloor], median[kStoreFace],
              median[kStoreFace] / median[kStoreFloor]);
  // By kind: only the recording's values and the ELF application's checks
  // need the file size (and, for the store, Stat).
  for (int k = 0; k < kKinds; ++k) {
    const auto of = [&](int which) { return Median(kindTimes[k][which]); };
    std::printf("  %-15s floor %8.2f, reader's calls %8.2f, set face %8.2f us, ratio %.3f; "
                "store floor %8.2f, store %8.2f us, ratio %.3f\n",
                kinds[k].name, of(kFloor), of(kReaderCalls), of(kSetFace), of(kSetFace) / of(kFloor), of(kStoreFloor),
                of(kStoreFace), of(kStoreFace) / of(kStoreFloor));
  }
  std::printf("allocations per conversation%s:\n", hooked ? "" : " (heap not counted: no allocator imports found)");
  for (int k = 0; k < kKinds; ++k) {
    const long heapBefore = heap::allocations, taskBefore = taskMemory.allocations;
    int conversations = 0;
    for (const auto& file : files) {
      if (file.kind != &kinds[k]) continue;
      Handler(file, factories[k], values);
      ++conversations;
    }
    const long heapMiddle = heap::allocations, taskMiddle = taskMemory.allocations;
    for (const auto& file : files) {
      if (file.kind == &kinds[k]) Store(file, storeFactories[k], values);
    }
    std::printf("  %-15s sets: heap %5.1f, task memory %5.1f; store: heap %5.1f, task memory %5.1f\n",
                kinds[k].name, double(heapMiddle - heapBefore) / conversations,
                double(taskMiddle - taskBefore) / conversations, double(heap::allocations - heapMiddle) / conversations,
                double(taskMemory.allocations - taskMiddle) / conversations);
  }
  CoRevokeMallocSpy();

  for (auto* factory : factories) factory->Release();
  for (auto* factory : storeFactories) factory->Release();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  CoUninitialize();
  return 0;
}
