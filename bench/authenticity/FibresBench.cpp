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
//
// BM_WholePageWithPhoto: every light and photo check on one page: the ornament
// family's rendered page at 600 dpi (white and infrared images, the photo
// found by the field position corrector beforehand), its ultraviolet image
// a fibre page of the same size, its description listing the fibres and the
// photo area checks beside the light checks, through the dispatcher's 13501
// with the light, fibres and photo-protection modules; on the pool and on
// one thread. "checks" counts the reported checks; the label says when the
// fibres or the photo area check is missing. Goal: 400 ms wall on four
// cores.
//
// BM_WholePageOneCall: the same four images (the fibre page as the
// ultraviolet one), each on a scanner background, through the host
// program's one-request mode: `tavrin-host --scenario FullAuth` with the
// light-checked passport type named, once per iteration. The host is the
// installed program TAVRIN_HOST (with TAVRIN_REGISTRY_DIR of its
// installation); without it the benchmark is skipped. "ms_per_call" is the
// whole call's wall time: the library's loading and initialisation, the
// decoding, locating, MRZ, type and text steps and the authenticity checks
// the type's description lists. The type named is the light-checked page on
// fibre paper (description 1010: the light checks and the fibres of the four
// kinds, 12 of each), so the call runs every check BM_WholePage runs;
// "checks" is the number of checks in the report's Authenticity results
// (5 when every one is reported; the label says when the fibres check is
// missing), "security" its Status member.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include "authenticity/checks/FibreRender.h"
#include "authenticity/checks/OrnamentFixture.h"
#include "authenticity/checks/LightSet.h"
#include "authenticity/checks/coaxial/CAxialProtection.h"
#include "authenticity/checks/fibres/CFibres.h"
#include "authenticity/checks/irb900/IRB900.h"
#include "authenticity/checks/irvisibility/CIRVisibility.h"
#include "authenticity/checks/uvdullpaper/CUVDullPaper.h"
#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "face/FieldPosCorrector.h"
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

void BM_WholePageWithPhoto(benchmark::State& state) {
  const bool pool = state.range(0) != 0;
  constexpr int32_t ppm = 23622;
  ornamenttest::RenderedOrnamentPage page(ornamenttest::OrnamentPage{});
  // After the page: the fixture's first template load ends with its own
  // data-file answer withdrawn.
  ornamenttest::ShippedData data;
  ornamenttest::OrnamentPageInput in(page, true, ppm, true);
  const int32_t rows = in.white->image.bmi->bmiHeader.biHeight;
  const int32_t cols = in.white->image.bmi->bmiHeader.biWidth;
  const double f = static_cast<double>(ppm) / ornamenttest::kPpm;
  auto px = [f](int v) { return static_cast<int32_t>(std::lround(v * f)); };
  Json::Value description = fibreDescription(benchKinds());
  Json::Value& document = description["document"];
  document["authenticity"]["photoEmbedType"] = 2;
  Json::Value portrait;
  portrait["fieldType"] = 201;
  portrait["relRect"] = lighttest::relRect(px(162), px(185), px(716), px(905), rows, ppm);
  document["graphicRects"].append(portrait);
  // Fibres, the photo area and the light checks.
  document["dAuthenticity"] = 0x10u | 0x2000u | 0x1u | 0x2u | 0x8u | 0x20u;

  // The photo position as the processing finds it before the checks.
  lighttest::List pageList;
  for (const TResultContainer& c : in.list.records)
    if (c.result_type != 99) pageList.add(c);
  pageList.add(lighttest::descriptionContainer(description));
  common::modularity::ModuleOrchestrator positionOrchestrator;
  fieldposcorrector::CFieldPosCorrector corrector(positionOrchestrator);
  TResultContainerList* positions = nullptr;
  if (corrector.process(1500, pageList.get(), nullptr, &positions, nullptr) != 0 || positions == nullptr) {
    state.SkipWithError("the photo position is not found");
    return;
  }
  const UvPage fibrePage = renderUvPage(benchKinds(), 600, 7, cols / (ppm / 1000.0), rows / (ppm / 1000.0));
  cv::Mat uvImage;
  cv::resize(fibrePage.image, uvImage, cv::Size(cols, rows));
  lighttest::PageImage uv(uvImage, 128, ppm);
  lighttest::List list;
  for (const TResultContainer& c : pageList.records)
    if (!(c.result_type == 1 && c.light == 128)) list.add(c);
  for (uint32_t i = 0; i < positions->Count; ++i) list.add(positions->List[i]);
  list.add(uv.container);

  common::modularity::ModuleOrchestrator orchestrator;
  uint64_t id = 1;
  orchestrator.Register(std::make_shared<CUVDullPaper>(), id++, "CUVDullPaper", {});
  orchestrator.Register(std::make_shared<fibres::CFibres>(), id++, "CFibres", {});
  orchestrator.Register(std::make_shared<CAxialProtection>(), id++, "CAxialProtection", {});
  orchestrator.Register(std::make_shared<IRB900>(), id++, "IRB900", {});
  orchestrator.Register(std::make_shared<CIRVisibility>(), id++, "CIRVisibility", {});
  orchestrator.Register(std::make_shared<photoprot::CPhotoProtRUS>(), id++, "CPhotoProtRUS", {});
  CAuthenticityLib lib(orchestrator);
  lib.setSeveralThreads(pool);
  const char* request = R"({"processParam": {"processAuth": 2147483647, "limitAuthToDeviceImages": false}})";
  double total = 0;
  int32_t checks = 0;
  bool fibresReported = false, photoReported = false;
  uint32_t photoResult = 2;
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
    const TAuthenticityCheckResult* photo = lighttest::findCheck(out, photoprot::kPhotoAreaCheck);
    photoReported = photo != nullptr;
    photoResult = photo ? photo->Result : 2;
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(std::string(pool ? "pool" : "one thread") + (fibresReported ? "" : " (no fibres check)") +
                 (photoReported ? "" : " (no photo area check)"));
  state.counters["ms_per_page"] = total / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["checks"] = checks;
  state.counters["photo_result"] = photoResult;
}
BENCHMARK(BM_WholePageWithPhoto)->ArgNames({"pool"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The light set's images on a scanner background of grey 70, 7.6 mm wide,
// written as BMP files into the folder; the host's arguments for them.
std::string writeScannedSet(const std::string& folder, const lighttest::LightSet& set, const cv::Mat& uv) {
  const int margin = static_cast<int>(std::lround(0.0076 * set.resolution));
  std::string arguments;
  for (const auto& [name, light] : {std::pair<const char*, const char*>{"white", "White"}, {"ir", "IR"},
                                    {"uv", "UV"}, {"axial", "Axial"}}) {
    cv::Mat image = std::string(name) == "uv" ? uv
                                              : cv::imread(std::string(TAVRIN_LIGHTSET_DIR) + "/td3-600-genuine/" +
                                                               name + ".bmp",
                                                           cv::IMREAD_UNCHANGED);
    if (image.empty()) return std::string();
    cv::Mat scanned;
    cv::copyMakeBorder(image, scanned, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar::all(70));
    const std::string path = folder + "/" + name + ".bmp";
    if (!cv::imwrite(path, scanned)) return std::string();
    arguments += std::string(" ") + light + "=" + path;
  }
  return arguments;
}

void BM_WholePageOneCall(benchmark::State& state) {
  const char* host = std::getenv("TAVRIN_HOST");
  if (host == nullptr || *host == 0) {
    state.SkipWithError("TAVRIN_HOST (an installed host program) is not set");
    return;
  }
  lighttest::LightSet set;
  if (!set.load(std::string(TAVRIN_LIGHTSET_DIR) + "/td3-600-genuine")) {
    state.SkipWithError("light set not rendered");
    return;
  }
  cv::Size uvSize;
  for (const auto& image : set.images)
    if (image->container.light == 128) uvSize = cv::Size(image->image.bmi->bmiHeader.biWidth, image->image.bmi->bmiHeader.biHeight);
  const double ppmm = set.resolution / 1000.0;
  const UvPage page = renderUvPage(benchKinds(), static_cast<int32_t>(std::lround(set.resolution * 0.0254)), 7,
                                   uvSize.width / ppmm, uvSize.height / ppmm);
  std::string folder = (std::filesystem::temp_directory_path() / "bench-onecall-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string images = writeScannedSet(folder, set, page.image);
  if (images.empty()) {
    std::filesystem::remove_all(folder);
    state.SkipWithError("the light set's images cannot be written");
    return;
  }
  const std::string command = std::string("'") + host + "' --scenario FullAuth --params '" +
                              R"({"processParam":{"detectByNN":false,"forceDocID":1010,)" +
                              R"("authParams":{"checkLiveness":false},"imageQa":{"glaresCheck":false}}}')" + images +
                              " 2>/dev/null";
  double total = 0;
  int64_t checks = -1, security = -1;
  bool failed = false, fibresReported = false;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[65536];
    size_t n = 0;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pipe ? pclose(pipe) : -1;
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const nlohmann::json report = nlohmann::json::parse(out, nullptr, false);
    failed = failed || status != 0 || !report.is_object();
    checks = 0;
    fibresReported = false;
    if (report.is_object() && report.contains("authenticity"))
      for (const auto& container : report["authenticity"]) {
        checks += container["AuthenticityCheckList"]["Count"].get<int64_t>();
        for (const auto& check : container["AuthenticityCheckList"]["List"])
          fibresReported = fibresReported || check.value("Type", 0) == 16;
      }
    if (report.is_object() && report.contains("status"))
      security = report["status"][0]["Status"]["detailsOptical"].value("security", -1);
  }
  std::filesystem::remove_all(folder);
  state.SetLabel(std::string(failed ? "one call (failed)" : "one call") + (fibresReported ? "" : " (no fibres check)"));
  state.counters["ms_per_call"] = total / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["checks"] = static_cast<double>(checks);
  state.counters["security"] = static_cast<double>(security);
}
BENCHMARK(BM_WholePageOneCall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
