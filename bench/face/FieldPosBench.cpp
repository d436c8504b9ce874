// The field position corrector per page at 300 dpi: command 1500 (photo
// position: corner templates, side lines, merge) and command 1600 (photo
// embedding: replacement and embedding-type estimate, face fields, laser
// ink) on a rendered laminated portrait. Goal, one core: 100 ms each.
#include <benchmark/benchmark.h>

#include <string>

#include <opencv2/imgcodecs.hpp>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "face/FieldPosCorrector.h"
#include "face/FieldPosFixture.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

constexpr int32_t kPpm = 11811;
const cv::Size kSize(1476, 1040);  // 125 x 88 mm
const cv::Rect kPhoto(130, 200, 413, 531);  // 35 x 45 mm

Json::Value description() {
  const cv::Rect described(kPhoto.x + 10, kPhoto.y - 8, kPhoto.width - 6, kPhoto.height + 12);
  Json::Value d;
  d["document"]["authenticity"]["photoEmbedType"] = 2;
  d["document"]["authenticity"]["checkPhotoEmbedType"] = true;
  d["document"]["authenticity"]["photoReplacementCheck"] = true;
  Json::Value r;
  r["fieldType"] = 201;
  r["number"] = 1;
  r["checkFacePresent"] = true;
  r["lightType"] = 6;
  r["relRect"] = fieldpos_test::relRectText(described, kPpm, kSize.height);
  d["document"]["graphicRects"].append(r);
  return d;
}

void preparePage(fieldpos_test::Page& page) {
  page.image(fieldpos_test::renderPage(kSize, kPhoto, 6), 6, kPpm)
      .image(fieldpos_test::renderPage(kSize, kPhoto, 24), 24, kPpm)
      .image(fieldpos_test::renderPage(kSize, kPhoto, 128), 128, kPpm)
      .description(description())
      .portrait(TRect{kPhoto.x, kPhoto.y, kPhoto.x + kPhoto.width, kPhoto.y + kPhoto.height})
      .faces({});
}

void Command(benchmark::State& state, int command) {
  cv::setNumThreads(1);  // the goal is for one core
  common::modularity::ModuleOrchestrator orchestrator;
  fieldposcorrector::CFieldPosCorrector module(orchestrator);
  fieldpos_test::Page page;
  preparePage(page);
  fieldpos_test::Pages pages;
  const TResultContainerList* list = pages.list({&page});
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    const int code = module.process(command, list, "{}", &out, nullptr);
    if (code != 0) state.SkipWithError("command failed");
    benchmark::DoNotOptimize(out);
  }
}

void PhotoPosition(benchmark::State& state) { Command(state, 1500); }
void PhotoEmbedding(benchmark::State& state) { Command(state, 1600); }
// The shipped replacement network (data/auth/DNNRPH.dat) on the twenty
// held-out renders of tests/data/fieldpos: share read right at the limit 0.7.
void answerShipped(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + std::string(name);
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

void ReplacementHeldOut(benchmark::State& state) {
  SetFilePathFunction(&answerShipped);
  CReplacePhotoMex net;
  nuvex::initDnnHolderSync(net);
  SetFilePathFunction(nullptr);
  if (!net.ready) {
    state.SkipWithError("data/auth/DNNRPH.dat has no replace_photo network");
    return;
  }
  double right = 0, total = 0;
  for (auto _ : state) {
    right = total = 0;
    for (int i = 0; i < 10; ++i)
      for (const bool pasted : {false, true}) {
        const cv::Mat page = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/fieldpos/" +
                                        (pasted ? "pasted_" : "printed_") + std::to_string(i) + ".png");
        float probability = 0;
        if (ReplacePhotoMex::detectPhotoReplacement(net, page, probability) != 0) continue;
        right += (probability > 0.7f) == pasted;
        ++total;
      }
  }
  state.counters["accuracy"] = total > 0 ? right / total : 0;
}

BENCHMARK(PhotoPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplacementHeldOut)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PhotoEmbedding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
