// The element checks of one video frame under the hologram light at
// 1280 x 720 and 1920 x 1080: one hologram-shape element (the trained test
// classifier of tests/data/nn/holo/trained, 32 x 32 input) and one ink
// element (template match, mask and hue of a 10 mm area at 300 dpi-like
// resolution). The module's frame bookkeeping (13503 itself, document
// position, colour change, laser image) is not part of these figures. One
// core. Goal of the whole frame: 40 ms.
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloFixtures.h"
#include "authenticity/holo/HoloPhoto.h"
#include "authenticity/holo/LivenessChecks.h"
#include "common/files/FilePathCallback.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"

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

}  // namespace

BENCHMARK_MAIN();
