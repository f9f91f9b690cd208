// The work of the kinds per file, apart from any file access: the recording
// parse with all its values, and all values of an application and a
// firmware patch.

#include <benchmark/benchmark.h>

#include <cstring>

#include "rec/rec_properties.h"
#include "tap/tap_header.h"
#include "tfp/tfp_header.h"

namespace {

using namespace mw;

void RecordingParseAndValues(benchmark::State& state) {
  std::uint8_t raw[kRecHeaderSize] = {};
  std::memcpy(raw, "TFrc\x50\x00\x00\x00\x00\x2D", 10);
  std::memcpy(raw + 28, "\x05" "Alpenblick", 11);
  const std::uint8_t tuning[] = {0, 0x80, 0, 0, 0, 0, 0x2E, 0xB2, 0x6B, 0x6C};
  std::memcpy(raw + 52, tuning, sizeof tuning);
  raw[68 + 17] = 9;
  std::memcpy(raw + 68 + 19, "\x05News hourShort text", 20);
  std::memcpy(raw + 68 + 300, "An extended text of a few words.", 32);
  RecHeader header;
  SetValue value;
  for (auto _ : state) {
    ParseRecHeader(raw, header);
    for (const auto& row : RecKind::kSetRows) {
      row.make(header, 1000000, value);
      benchmark::DoNotOptimize(value);
    }
  }
}
BENCHMARK(RecordingParseAndValues);

template <class Kind>
void AllValues(benchmark::State& state) {
  typename Kind::Header header{};
  std::memset(header.bytes + 8, 'x', 40);  // texts of a few dozen characters
  std::memset(header.bytes + 64, 'y', 30);
  std::memset(header.bytes + 128, 'z', 20);
  std::memset(header.bytes + 192, 'w', 50);
  SetValue value;
  for (auto _ : state) {
    for (const auto& row : Kind::kSetRows) {
      row.make(header, 0, value);
      benchmark::DoNotOptimize(value);
    }
  }
}
BENCHMARK(AllValues<TapKind>)->Name("ApplicationValues");
BENCHMARK(AllValues<TfpKind>)->Name("FirmwarePatchValues");

}  // namespace

BENCHMARK_MAIN();
