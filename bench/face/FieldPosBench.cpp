// The field position corrector per page at 300 dpi: command 1500 (photo
// position: corner templates, side lines, merge) and command 1600 (photo
// embedding: replacement and embedding-type estimate, face fields, laser
// ink) on a rendered laminated portrait. Goal, one core: 100 ms each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>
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

// The shipped head-pose network on the held-out renders stored by
// scripts/docnets/train_headpose.py (tests/data/nn/portrait/headpose): mean
// absolute error of yaw, pitch and roll against the rendered angles (degrees)
// and the share of heads whose pass/fail verdict at the limits 10, 20, 10
// matches that of the true angles; the time is per portrait.
void HeadposeHeldOut(benchmark::State& state) {
  SetFilePathFunction(&answerShipped);
  CHeadposeChecker net;
  nuvex::initDnnHolderSync(net);
  SetFilePathFunction(nullptr);
  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/portrait/headpose/";
  std::ifstream in(folder + "expected.json");
  Json::Value expected;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!net.ready || !Json::parseFromStream(builder, in, &expected, &errors)) {
    state.SkipWithError("no headpose network in data/auth/DNNRPH.dat or no stored renders");
    return;
  }
  std::vector<cv::Mat> portraits;
  std::vector<std::vector<float>> truth;
  for (const Json::Value& r : expected["renders"]) {
    portraits.push_back(cv::imread(folder + r["file"].asString(), cv::IMREAD_COLOR));
    truth.push_back({r["angles"][0].asFloat(), r["angles"][1].asFloat(), r["angles"][2].asFloat()});
  }
  double error[3] = {0, 0, 0};
  int found = 0, sameVerdict = 0;
  for (auto _ : state) {
    error[0] = error[1] = error[2] = 0;
    found = sameVerdict = 0;
    for (size_t i = 0; i < portraits.size(); ++i) {
      std::vector<cv::Rect> faces;
      std::vector<std::vector<cv::Point>> landmarks;
      std::vector<std::vector<float>> angles;
      if (!net.detectFaces(portraits[i], faces, landmarks, angles) || angles.empty()) continue;
      ++found;
      for (int k = 0; k < 3; ++k) error[k] += std::fabs(angles[0][k] - truth[i][k]);
      sameVerdict += HeadposeChecker::judgeAngles({angles[0]}) == HeadposeChecker::judgeAngles({truth[i]});
    }
  }
  const double n = found > 0 ? found : 1;
  state.counters["renders"] = static_cast<double>(portraits.size());
  state.counters["faces"] = found;
  state.counters["yaw_err_deg"] = error[0] / n;
  state.counters["pitch_err_deg"] = error[1] / n;
  state.counters["roll_err_deg"] = error[2] / n;
  state.counters["verdicts_right"] = sameVerdict / n;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(portraits.size()));
}

BENCHMARK(PhotoPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(HeadposeHeldOut)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplacementHeldOut)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PhotoEmbedding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
