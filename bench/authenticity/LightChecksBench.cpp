// Time of each light check per page on the rendered genuine light sets: the
// TD3 page at 300 and 600 dpi and the TD1 card at 600 dpi, each check module
// called with its processing command on the calling thread (one core).
// "ms_per_page" is the mean time of one check of one page. Goal: under
// 50 ms per check at 300 dpi.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "authenticity/checks/LightSet.h"
#include "authenticity/checks/coaxial/CAxialProtection.h"
#include "authenticity/checks/irb900/IRB900.h"
#include "authenticity/checks/irvisibility/CIRVisibility.h"
#include "authenticity/checks/uvdullpaper/CUVDullPaper.h"

namespace {

const char* const kSets[] = {"td3-300-genuine", "td3-600-genuine", "td1-600-genuine"};
const char* const kChecks[] = {"UV dull paper (800)", "IR B900 (2000)", "coaxial (1200)", "IR visibility (700)"};

std::unique_ptr<moduleprocessgl::IProcessFunction> makeCheck(int index, int32_t& command) {
  switch (index) {
    case 0: command = 800; return std::make_unique<CUVDullPaper>();
    case 1: command = 2000; return std::make_unique<IRB900>();
    case 2: command = 1200; return std::make_unique<CAxialProtection>();
    default: command = 700; return std::make_unique<CIRVisibility>();
  }
}

void BM_LightCheck(benchmark::State& state) {
  const int set = static_cast<int>(state.range(0));
  const int check = static_cast<int>(state.range(1));
  lighttest::LightSet pages;
  if (!pages.load(std::string(TAVRIN_LIGHTSET_DIR) + "/" + kSets[set])) {
    state.SkipWithError("light set not rendered");
    return;
  }
  int32_t command = 0;
  std::unique_ptr<moduleprocessgl::IProcessFunction> module = makeCheck(check, command);
  int32_t result = 0;
  double total = 0;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    result = module->process(command, pages.list(), nullptr, &out, nullptr);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(std::string(kSets[set]) + " " + kChecks[check] + (result == 0 ? "" : " (failed)"));
  state.counters["ms_per_page"] = total / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

}  // namespace

BENCHMARK(BM_LightCheck)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
