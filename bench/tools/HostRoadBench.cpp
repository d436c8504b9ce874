// MRZ reading per page through the whole road a host takes: the main
// library loaded with dlopen, each page decoded by the imaging library and
// handed over with the host-image command, the MRZ read back. Pages: the
// ICAO specimen TD3 passport page, TD1 card and TD2 card at 300 dpi (PNG).
// Each page is read with the MRZ mask alone (0x40 | 0x400) and with the
// host program's default mask, which adds document location (0x8000),
// cropping (0x10) and type recognition (0x20); the "located" counter says
// whether a document position came back. Reports the median and the 90th
// percentile over the repetitions.
//
// The one-request road beside it: the generated whole-document sets of
// scripts/gen_specimen_pages.py --set whole (the TD3 page under White, IR
// and UV; the TD1 card as two pages, White and IR each; the TD3 set turned
// by 180 degrees), every image decoded by the imaging library and sent in
// one custom request to the processing manager (12104, FullProcess) as the
// host program's --scenario mode does. Counters: "mrz_read" and "barcodes"
// (whether the answer holds them), "request_mb" (the request text),
// "answer_mb" and "peak_rss_mb" (the process's peak resident set so far).
// Compare its median with td3_passport (the MRZ alone on the White page)
// for the ratio. Run it with TAVRIN_REGISTRY_DIR naming an installation
// made by scripts/install.sh, pinned to one core (taskset -c N).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "LumtarLibrary.h"
#include "OneCallRequest.h"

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

// The generated sets, made once per run in a scratch folder.
const std::string& WholeSets() {
  static const std::string folder = [] {
    char name[] = "/tmp/bench-host-road.XXXXXX";
    if (!::mkdtemp(name)) return std::string();
    const std::string command = std::string("/usr/bin/python3 ") + TAVRIN_SOURCE_DIR +
                                "/scripts/gen_specimen_pages.py --set whole " + name + " >/dev/null";
    return std::system(command.c_str()) == 0 ? std::string(name) : std::string();
  }();
  return folder;
}

double PeakRssMb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string Send(Road& road, const std::string& text, int32_t& result) {
  const char* answer = nullptr;
  result = road.lib.ExecuteCommand(0x2000001A, reinterpret_cast<intptr_t>(text.c_str()),
                                   reinterpret_cast<intptr_t>(&answer));
  return answer ? std::string(answer) : std::string();
}

void OneRequest(benchmark::State& state, const char* set) {
  Road& road = TheRoad();
  const std::string& folder = WholeSets();
  if (!road.ready || folder.empty()) {
    state.SkipWithError(road.ready ? "the sets could not be generated" : "the libraries could not be loaded");
    return;
  }
  std::ifstream truthFile(folder + "/" + set + ".json");
  const nlohmann::json truth = nlohmann::json::parse(truthFile, nullptr, false);
  if (!truth.is_object()) {
    state.SkipWithError("the set's truth is missing");
    return;
  }
  // The images as the host program sends them, decoded once.
  nlohmann::json containers = nlohmann::json::array();
  const std::map<std::string, uint32_t> lights{{"White", 6}, {"IR", 24}, {"UV", 128}};
  uint32_t page = 0;
  for (const auto& p : truth["pages"]) {
    for (const auto& [light, name] : p["images"].items()) {
      const std::vector<uint8_t> bytes = ReadFile(folder + "/" + name.get<std::string>());
      int32_t code = 0;
      TResultContainer* decoded = road.imaging.Decode(bytes.data(), bytes.size(), lights.at(light), code);
      if (!decoded || !decoded->buffer) {
        state.SkipWithError("an image cannot be decoded");
        return;
      }
      containers.push_back({{"result_type", 1},
                            {"light", lights.at(light)},
                            {"page_idx", page},
                            {"RawImageContainer",
                             host::RawImageJson(*reinterpret_cast<const TRawImageContainer*>(decoded->buffer))}});
      road.imaging.Release();
    }
    ++page;
  }
  std::string request, reason;
  host::MakeImageRequest("FullProcess", R"({"processParam":{"detectByNN":false}})", containers, request, reason);
  containers = nlohmann::json();
  int32_t result = 0;
  static bool initialised = false;
  if (!initialised) {
    Send(road, R"({"command":12100,"processParam":{}})", result);
    initialised = true;
  }
  int64_t mrz = 0, barcodes = 0;
  double answerBytes = 0;
  for (auto _ : state) {
    const std::string answer = Send(road, request, result);
    if (result != 0) {
      state.SkipWithError("the image request failed");
      return;
    }
    answerBytes = static_cast<double>(answer.size());
    const std::vector<uint32_t> types = host::ResultTypesOfAnswer(nlohmann::json::parse(answer, nullptr, false));
    mrz += std::find(types.begin(), types.end(), 3u) != types.end() ? 1 : 0;
    barcodes += std::find(types.begin(), types.end(), 5u) != types.end() ? 1 : 0;
  }
  state.counters["mrz_read"] = benchmark::Counter(static_cast<double>(mrz), benchmark::Counter::kAvgIterations);
  state.counters["barcodes"] = benchmark::Counter(static_cast<double>(barcodes), benchmark::Counter::kAvgIterations);
  state.counters["request_mb"] = static_cast<double>(request.size()) / 1e6;
  state.counters["answer_mb"] = answerBytes / 1e6;
  state.counters["peak_rss_mb"] = PeakRssMb();
}

}  // namespace

BENCHMARK_CAPTURE(OneRequest, td3_white_ir_uv, "td3")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(OneRequest, td1_two_pages, "td1")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(OneRequest, td3_turned, "td3-turned")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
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
