// MRZ reading per page through the whole road a host takes: the main
// library loaded with dlopen, each page decoded by the imaging library and
// handed over with the host-image command, the MRZ read back. Pages: the
// ICAO specimen TD3 passport page, TD1 card and TD2 card at 300 dpi (PNG).
// Each page is read with the MRZ mask alone (0x40 | 0x400) and with the
// host program's default mask, which adds document location (0x8000),
// cropping (0x10) and type recognition (0x20); the "located" counter says
// whether a document position came back. Reports the median and the 90th
// percentile over the repetitions.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "LumtarLibrary.h"

namespace {

struct Road {
  host::LumtarLibrary lib;
  host::ImagingLibrary imaging;
  bool ready = false;

  Road() {
    std::string error;
    const std::string bin = TAVRIN_BIN_DIR;
    ready = lib.Load(bin + "/libLumtar40.so", error) && imaging.Load(bin + "/libImaging.so", error);
    if (!ready) return;
    ready = lib.Initialize(nullptr, 0) == 0;
    if (!ready) return;
    lib.ExecuteCommand(ZOMA_Command_Device_RefreshList, 0, 0);
    lib.ExecuteCommand(ZOMA_Command_Device_Connect, 0, 0);
  }
  ~Road() {
    if (ready) lib.Free();
  }
};

Road& TheRoad() {
  static Road road;
  return road;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr intptr_t kMrzMask = 0x40 | 0x400;
constexpr intptr_t kHostDefaultMask = kMrzMask | 0x8000 | 0x10 | 0x20;

void ReadPage(benchmark::State& state, const char* name, intptr_t mask) {
  Road& road = TheRoad();
  if (!road.ready) {
    state.SkipWithError("the libraries could not be loaded");
    return;
  }
  const std::vector<uint8_t> bytes =
      ReadFile(std::string(TAVRIN_SOURCE_DIR) + "/tests/data/mainproc/specimens/" + name + ".png");
  if (bytes.empty()) {
    state.SkipWithError("specimen page missing");
    return;
  }
  int64_t read = 0, located = 0;
  for (auto _ : state) {
    int32_t code = 0;
    TResultContainer* decoded = road.imaging.Decode(bytes.data(), bytes.size(), 6, code);
    if (!decoded) {
      state.SkipWithError("the page cannot be decoded");
      return;
    }
    TResultContainer page = *decoded;
    page.result_type = ZOMA_ResultType_RawImage;
    page.page_idx = 0;
    TResultContainerList list{1, &page};
    road.lib.ExecuteCommand(ZOMA_Command_ProcessImagesList, reinterpret_cast<intptr_t>(&list), mask);
    read += road.lib.ResultTypeAvailable(3) > 0 ? 1 : 0;
    located += road.lib.ResultTypeAvailable(85) > 0 ? 1 : 0;
    road.imaging.Release();
  }
  state.counters["mrz_read"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
  state.counters["located"] = benchmark::Counter(static_cast<double>(located), benchmark::Counter::kAvgIterations);
}

double Percentile90(const std::vector<double>& values) {
  std::vector<double> v(values);
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(0.9 * static_cast<double>(v.size())))];
}

}  // namespace

BENCHMARK_CAPTURE(ReadPage, td3_passport, "td3-passport", kMrzMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td3_passport_located, "td3-passport", kHostDefaultMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td1_card, "td1-card", kMrzMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td1_card_located, "td1-card", kHostDefaultMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td2_card, "td2-card", kMrzMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td2_card_located, "td2-card", kHostDefaultMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
