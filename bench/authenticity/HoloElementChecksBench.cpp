// Command 13503 of the hologram and liveness module per video frame under
// the hologram light, at 1280 x 720 and 1920 x 1080, for a document with one
// hologram-shape element (the trained test classifier of
// tests/data/nn/holo/trained, 32 x 32 input), one ink element, one multiple
// laser image (face and text presence) and one colour-change hologram (the
// hologram estimation module itself, commands 2656/2657). The frames are
// those of a copy: no element is ever decided, so every element is checked
// on every frame, which is the module's heaviest frame. The face-detection
// (401) and text-recognition (321) modules stand in and answer "nothing
// found" at once: their own time is not part of these figures. One core.
// Goal: 40 ms per frame.
//
// BM_ElementChecksPerFrame keeps the figures of the shape and ink checks
// alone (the element calls without the frame's bookkeeping), for the share
// of the two.
#include <cmath>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloFixtures.h"
#include "authenticity/holo/HoloPhoto.h"
#include "authenticity/holo/LivenessChecks.h"
#include "authenticity/holoestim/HoloEstimation.h"
#include "common/files/FilePathCallback.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/visual_field_records.h"

namespace {

void answerHolo(const char* name, char* answer) {
  std::string path;
  if (std::string(name) == "holo/1001.zip")
    path = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/holo/trained/holo/1001.zip";
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

cv::Mat page(cv::Size size, double hue, uint64_t seed) {
  cv::Mat frame(size, CV_8UC3, cv::Scalar::all(215));
  cv::Mat noise(size, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(8));
  frame -= noise;
  cv::Mat hls(1, 1, CV_32FC3, cv::Scalar(hue * 2.0, 0.45, 0.7)), bgr;
  cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
  const cv::Vec3f v = bgr.at<cv::Vec3f>(0, 0);
  const cv::Point ink(size.width / 2, size.height / 2);
  cv::circle(frame, ink, size.height / 24, cv::Scalar(v[0] * 255, v[1] * 255, v[2] * 255), cv::FILLED);
  cv::rectangle(frame, cv::Rect(size.width / 8, size.height / 8, size.height / 5, size.height / 5),
                cv::Scalar(60, 160, 220), cv::FILLED);
  return frame;
}

void BM_ElementChecksPerFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  SetFilePathFunction(&answerHolo);
  const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  common::modularity::ModuleOrchestrator orchestrator;
  CHoloPhoto holo(orchestrator);
  auto& checks = dynamic_cast<holo::LivenessChecks&>(holo.checkers());
  const int32_t ppm = size.width * 1000 / 86;  // the page's 86 mm across the frame
  holo.setImageResolution(ppm);
  holo.setDocId(1001);
  const int side = size.height / 12;
  holo.mutableElementRects()[2] = HoloRect{size.width / 8, size.height / 8, size.height / 5, size.height / 5};
  holo.mutableElementRects()[12] =
      HoloRect{size.width / 2 - side, size.height / 2 - side, 2 * side, 2 * side};
  holo.mutableElementKinds()[2] = LivenessElementKind::HoloShape;
  holo.mutableElementKinds()[12] = LivenessElementKind::Ovi;
  holotest::Frame containers;
  containers.addImage(page(size, 20, 1), 6, ppm);
  common::container::RclHolder holder(containers.list());
  TAuthenticityImageElement shape{}, ink{};
  checks.initOviElement(holder, 12, page(size, 20, 1), ink);
  const cv::Mat frames[2] = {page(size, 22, 2), page(size, 24, 3)};
  int64_t n = 0;
  for (auto _ : state) {
    const cv::Mat& frame = frames[n++ % 2];
    holo.setAngleCurrent(static_cast<int32_t>(n % 9));
    checks.checkHoloShape(holder, 2, frame, shape);
    ink.ElementResult = 0;
    checks.checkOviElement(holder, 12, frame, ink);
    benchmark::DoNotOptimize(shape.PercentValue);
  }
  state.counters["networkReady"] = checks.detectorReady() ? 1 : 0;
  FreeAuthenticityElementData(shape);
  FreeAuthenticityElementData(ink);
  SetFilePathFunction(nullptr);
}
BENCHMARK(BM_ElementChecksPerFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// --- the whole frame through 13503 ---

struct Layout {
  cv::Size frame;
  int32_t ppm = 0;
  cv::Rect shape, colour, ink, mli;
};

// The page fills the frame, 86 mm across; the elements are 15 x 15 mm
// (hologram shape), 15 x 10 mm (colour change), 8 x 8 mm (ink) and
// 20 x 25 mm (laser image).
Layout layout(cv::Size size) {
  Layout l;
  l.frame = size;
  l.ppm = size.width * 1000 / 86;
  const auto mm = [&](double v) { return static_cast<int>(std::lround(v * l.ppm / 1000.0)); };
  l.shape = cv::Rect(mm(8), mm(6), mm(15), mm(15));
  l.colour = cv::Rect(mm(30), mm(30), mm(15), mm(10));
  l.ink = cv::Rect(mm(55), mm(8), mm(8), mm(8));
  l.mli = cv::Rect(mm(60), mm(22), mm(20), mm(25));
  return l;
}

std::string relRect(const Layout& l, const cv::Rect& r) {
  const auto unit = [&](int px) { return std::to_string(static_cast<int64_t>(px) * 1000000000LL / l.ppm); };
  // Left, top, right, bottom, measured from the page's lower left corner.
  const int h = l.frame.height;
  return unit(r.x) + "," + unit(h - r.y) + "," + unit(r.x + r.width) + "," + unit(h - r.y - r.height);
}

nlohmann::json documentOf(const Layout& l) {
  using nlohmann::json;
  return json{{"document",
               {{"number", 1001},
                {"dAuthenticity", 0x80000 | 0x200000},
                {"graphicRects",
                 {{{"fieldType", 209}, {"number", 1}, {"checkHoloPattern", true}, {"relRect", relRect(l, l.shape)}},
                  {{"fieldType", 209},
                   {"number", 2},
                   {"checkHoloColorChange", true},
                   {"relRect", relRect(l, l.colour)}}}},
                {"securityRects",
                 {{{"elementType", 0}, {"elementClass", 1}, {"filter", 10}, {"number", 3},
                   {"relRect", relRect(l, l.ink)}},
                  {{"elementType", 0}, {"elementClass", 4}, {"filter", 17}, {"number", 4}, {"hasPortrait", true},
                   {"hasText", true}, {"relRect", relRect(l, l.mli)}}}},
                {"textRects", {{{"number", 4}, {"fieldType", 25}, {"isForMLI", true}}}}}}};
}

// A copy of the card: a flat emblem in the hologram zone, ink of one hue,
// a neutral colour-change area and a printed portrait with a date line.
cv::Mat copyFrame(const Layout& l, uint64_t seed) {
  cv::Mat frame(l.frame, CV_8UC3, cv::Scalar::all(212));
  cv::Mat noise(l.frame, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(8));
  frame -= noise;
  const cv::Point c(l.shape.x + l.shape.width / 2, l.shape.y + l.shape.height / 2);
  cv::circle(frame, c, l.shape.width * 11 / 32, cv::Scalar(130, 120, 140), std::max(2, l.shape.width / 12));
  cv::circle(frame, c, l.shape.width / 6, cv::Scalar(130, 120, 140), cv::FILLED);
  frame(l.colour).setTo(cv::Scalar(150, 165, 175));
  cv::Mat hls(1, 1, CV_32FC3, cv::Scalar(40.0, 0.45, 0.7)), bgr;
  cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
  const cv::Vec3f v = bgr.at<cv::Vec3f>(0, 0);
  cv::circle(frame, {l.ink.x + l.ink.width / 2, l.ink.y + l.ink.height / 2}, l.ink.width / 3,
             cv::Scalar(v[0] * 255, v[1] * 255, v[2] * 255), cv::FILLED);
  cv::Mat face;
  cv::resize(holotest::makeFace(7), face, cv::Size(l.mli.width, l.mli.height * 3 / 4));
  face.copyTo(frame(cv::Rect(l.mli.x, l.mli.y, face.cols, face.rows)));
  cv::putText(frame, "040387", {l.mli.x, l.mli.y + l.mli.height - 4}, cv::FONT_HERSHEY_SIMPLEX,
              l.mli.width / 120.0, cv::Scalar(40, 40, 40), 2);
  return frame;
}

holotest::Corners tilted(cv::Size size, double t) {
  const float d = static_cast<float>(size.height * std::tan(t * CV_PI / 180.0));
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  return holotest::Corners{{d, 0}, {w - d, 0}, {w, h}, {0, h}};
}

// One frame's containers, with the document's text result that gives the
// laser image its expected text.
struct CardFrame {
  holotest::Frame containers;
  std::string surname = "UTOPIAN";
  TDocVisualExtendedField field{};
  TDocVisualExtendedInfo info{};
  CardFrame(const Layout& l, const Json::Value& description, uint32_t light, uint64_t seed, const holotest::Corners* c) {
    containers.addImage(copyFrame(l, seed), light, l.ppm);
    containers.addCandidate(1001);
    containers.addDescription(description);
    if (c != nullptr) containers.addPosition(*c);
    field.wFieldType = 25;
    field.StringsCount = 1;
    field.Buf_Length = static_cast<int32_t>(surname.size());
    field.Buf_Text = surname.data();
    info.nFields = 1;
    info.pArrayFields = &field;
    containers.push(17, reinterpret_cast<uint8_t*>(&info), sizeof(info));
  }
  ~CardFrame() {
    info.pArrayFields = nullptr;  // the field lives here
    info.nFields = 0;
  }
  CardFrame(const CardFrame&) = delete;
  CardFrame& operator=(const CardFrame&) = delete;
};

void BM_Command13503PerFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  SetFilePathFunction(&answerHolo);
  const Layout l = layout(cv::Size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  common::modularity::ModuleOrchestrator orchestrator;
  auto estimation = std::make_shared<choloestimation::CHoloEstimation>();
  auto faces = std::make_shared<holotest::StandIn>(holotest::commandList({401, 402}));
  auto text = std::make_shared<holotest::StandIn>(holotest::commandList({321}));
  if (!orchestrator.Register(estimation, 1, "HoloEstimation", {}) ||
      !orchestrator.Register(faces, 2, "FaceStandIn", {}) || !orchestrator.Register(text, 3, "TextStandIn", {})) {
    state.SkipWithError("modules not registered");
    return;
  }
  CHoloPhoto holo(orchestrator);
  const Json::Value description = rclhelp::jsonFromStdString(documentOf(l).dump());
  const std::string request = R"({"checkLiveness":true})";
  holo.process(12205, nullptr, nullptr, nullptr, nullptr);
  TResultContainerList* out = nullptr;
  char* answer = nullptr;
  {
    CardFrame white(l, description, holotest::kWhite, 1, nullptr);
    if (holo.process(13503, white.containers.list(), request.c_str(), &out, &answer) != 0) {
      state.SkipWithError("white frame refused");
      return;
    }
  }
  std::string label = std::string("white: ") + (answer ? answer : "-");
  const holotest::Corners poses[4] = {tilted(l.frame, -9), tilted(l.frame, -3), tilted(l.frame, 3),
                                      tilted(l.frame, 9)};
  std::unique_ptr<CardFrame> frames[4];
  for (int i = 0; i < 4; ++i)
    frames[i] = std::make_unique<CardFrame>(l, description, holotest::kWhiteHolo, i + 2, &poses[i]);
  int64_t n = 0, refused = 0;
  for (auto _ : state) {
    CardFrame& f = *frames[n++ % 4];
    out = nullptr;
    answer = nullptr;
    if (holo.process(13503, f.containers.list(), request.c_str(), &out, &answer) != 0) ++refused;
    benchmark::DoNotOptimize(answer);
    if (n == 1) label += std::string(" frame: ") + (answer ? answer : "-");
  }
  state.SetLabel(label);
  // The elements the module tracks and how many are still undecided: all
  // four kinds must be there and none decided for the figure to mean the
  // heaviest frame.
  const auto tracked = static_cast<double>(holo.elementKinds().size());
  double undecided = 0;
  for (const auto& entry : holo.elementFinished())
    if (!entry.second) ++undecided;
  state.counters["elements"] = tracked;
  state.counters["undecided"] = undecided;
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["networkReady"] = holo.checkers().detectorReady() ? 1 : 0;
  state.counters["faceCalls"] = faces->calls[401] + faces->calls[402];
  state.counters["textCalls"] = text->calls[321];
  state.counters["estimCalls"] = static_cast<double>(estimation->frameCounter());
  SetFilePathFunction(nullptr);
}
BENCHMARK(BM_Command13503PerFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
