// Time of the ultraviolet fibres check per page and of the dispatcher's
// whole page (13501) with the check modules built so far.
//
// BM_FibresPage: a rendered ultraviolet page (125 x 88 mm, red, green, blue
// and mixed fibres, 12 of each) at 300 and 600 dpi through command 1800 on
// the calling thread. "ms_per_page"; "found" is the number of fibres counted
// over the four types: 72 when every fibre is found, since the red and the
// green types also count the red and green halves of the 12 mixed fibres. Goals: 100 ms (300 dpi) and 150 ms (600 dpi) wall on
// four cores.
//
// BM_WholePage: the genuine TD3 light set at 600 dpi, its ultraviolet image
// replaced by a fibre page of the same size and its description given the
// fibre types, through the dispatcher's 13501 with the ultraviolet
// dull-paper, fibres, coaxial, B900 and infrared-visibility modules; on the
// pool and on one thread. Goal: 400 ms wall on four cores.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "authenticity/checks/FibreRender.h"
#include "authenticity/checks/LightSet.h"
#include "authenticity/checks/coaxial/CAxialProtection.h"
#include "authenticity/checks/fibres/CFibres.h"
#include "authenticity/checks/irb900/IRB900.h"
#include "authenticity/checks/irvisibility/CIRVisibility.h"
#include "authenticity/checks/uvdullpaper/CUVDullPaper.h"
#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

using namespace fibretest;

std::vector<FibreKind> benchKinds() { return {redFibre(12), greenFibre(12), blueFibre(12), mixedFibre(12)}; }

void BM_FibresPage(benchmark::State& state) {
  const int32_t dpi = static_cast<int32_t>(state.range(0));
  const UvPage page = renderUvPage(benchKinds(), dpi, 2024);
  lighttest::PageImage uv(page.image, 128, page.ppm);
  Json::Value description = fibreDescription(benchKinds());
  lighttest::List list;
  list.add(uv.container);
  list.add(lighttest::descriptionContainer(description));
  fibres::CFibres module;
  double total = 0;
  int32_t result = 0;
  uint32_t found = 0;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    result = module.process(1800, list.get(), R"({"processParam":{"disableAuthResolutionFilter":true}})", &out,
                            nullptr);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    found = 0;
    for (int32_t i = 0; i < module.elementCount; ++i) found += module.elements[i].RectCount;
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(std::to_string(dpi) + " dpi" + (result == 0 ? "" : " (failed)"));
  state.counters["ms_per_page"] = total / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["found"] = found;
  state.counters["expected"] = 72;
}
BENCHMARK(BM_FibresPage)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholePage(benchmark::State& state) {
  const bool pool = state.range(0) != 0;
  lighttest::LightSet set;
  if (!set.load(std::string(TAVRIN_LIGHTSET_DIR) + "/td3-600-genuine")) {
    state.SkipWithError("light set not rendered");
    return;
  }
  const TResultContainerList* source = set.list();
  cv::Size uvSize;
  for (const auto& image : set.images)
    if (image->container.light == 128) uvSize = cv::Size(image->image.bmi->bmiHeader.biWidth, image->image.bmi->bmiHeader.biHeight);
  const double ppmm = set.resolution / 1000.0;
  const UvPage page = renderUvPage(benchKinds(), static_cast<int32_t>(std::lround(set.resolution * 0.0254)), 7,
                                   uvSize.width / ppmm, uvSize.height / ppmm);
  lighttest::PageImage uv(page.image, 128, set.resolution);
  Json::Value description = set.description;
  description["document"]["authenticity"]["fibers"] = fibreDescription(benchKinds())["document"]["authenticity"]["fibers"];
  // The fibres check is one of the description's checks.
  description["document"]["dAuthenticity"] = description["document"]["dAuthenticity"].asUInt() | 0x10u;
  lighttest::List list;
  for (uint32_t i = 0; i < source->Count; ++i) {
    const TResultContainer& c = source->List[i];
    if ((c.result_type == 1 && c.light == 128) || c.result_type == 63) continue;
    list.add(c);
  }
  list.add(uv.container);
  list.add(lighttest::descriptionContainer(description));

  common::modularity::ModuleOrchestrator orchestrator;
  uint64_t id = 1;
  orchestrator.Register(std::make_shared<CUVDullPaper>(), id++, "CUVDullPaper", {});
  orchestrator.Register(std::make_shared<fibres::CFibres>(), id++, "CFibres", {});
  orchestrator.Register(std::make_shared<CAxialProtection>(), id++, "CAxialProtection", {});
  orchestrator.Register(std::make_shared<IRB900>(), id++, "IRB900", {});
  orchestrator.Register(std::make_shared<CIRVisibility>(), id++, "CIRVisibility", {});
  CAuthenticityLib lib(orchestrator);
  lib.setSeveralThreads(pool);
  const char* request = R"({"processParam": {"processAuth": 2147483647, "limitAuthToDeviceImages": false}})";
  double total = 0;
  int32_t checks = 0;
  bool fibresReported = false;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    lib.process(13502, list.get(), request, nullptr, nullptr);
    lib.process(13501, list.get(), request, &out, nullptr);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    checks = 0;
    for (uint32_t i = 0; out && i < out->Count; ++i)
      if (out->List[i].result_type == 20 && out->List[i].buffer)
        checks += reinterpret_cast<const TAuthenticityCheckList*>(out->List[i].buffer)->Count;
    fibresReported = lighttest::findCheck(out, 16) != nullptr;
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(std::string(pool ? "pool" : "one thread") + (fibresReported ? "" : " (no fibres check)"));
  state.counters["ms_per_page"] = total / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["checks"] = checks;
}
BENCHMARK(BM_WholePage)->ArgNames({"pool"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
