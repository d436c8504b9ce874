// The photo-protection check of the ornament family per page, one core:
// a rendered 600 dpi page (the shipped ornament templates printed across the
// photo's top and left edges, white and infrared images) through command
// 1631, templates loaded once. Goal: 150 ms a page. "elements" and
// "passed" count the check's elements and those that passed.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "authenticity/checks/OrnamentFixture.h"

using namespace ornamenttest;

namespace {

void BM_PhotoProtectionOrnamentPage(benchmark::State& state) {
  cv::setNumThreads(1);
  const int32_t ppm = static_cast<int32_t>(state.range(0));
  RenderedOrnamentPage page(OrnamentPage{});
  OrnamentPageInput in(page, true, ppm);
  ShippedData data;
  photoprot::CPhotoProtRUS m;
  TResultContainerList* out = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(m.process(1631, in.list.get(), nullptr, &out, nullptr));
  int passed = 0;
  for (int32_t i = 0; i < m.check.Count; ++i)
    if (static_cast<const TAuthenticityElement*>(m.check.List[i])->ElementResult == 1) ++passed;
  state.counters["elements"] = m.check.Count;
  state.counters["passed"] = passed;
}
BENCHMARK(BM_PhotoProtectionOrnamentPage)->Arg(15800)->Arg(23622)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
