// Network loading (sync and async), face detection on a 3000 x 2000 page at
// input sizes 640 and 320, and the suppression of 16800 boxes. Goals, one
// core: 150 ms a page at 640, 5 ms for the suppression. The networks are
// the archive named by TAVRIN_FACE_ARCHIVE, else data/DNNFD.dat when it
// exists, else the fixed-output test network.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "face/DnnInitializer.h"
#include "face/FaceDetector.h"
#include "face/Nms.h"

namespace {

// Measures loading two detectors from one archive, detecting on a drawn page, and suppressing
// random boxes. archive() returns the whole file as bytes, and the loading and detection
// benchmarks hand these to the initializer, then rely on each detector's ready flag to learn
// whether loading worked. The file is read before timing starts. The suppression benchmarks need
// no archive and draw their boxes from a fixed seed.
std::string archive() {
  const char* chosen = std::getenv("TAVRIN_FACE_ARCHIVE");
  // The order is the priority: the first path that opens wins, so a chosen archive that can't be
  // opened falls through to the next one.
  for (const std::string path : {std::string(chosen != nullptr ? chosen : ""), std::string(TAVRIN_DATA_DIR) + "/DNNFD.dat",
                                 std::string(TAVRIN_TEST_DATA_DIR) + "/nn/face/DNNFD.dat"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reached when no candidate opens; the callers see this later as detectors that are not ready.
  return {};
}

void LoadSync(benchmark::State& state) {
  const std::string bytes = archive();
  for (auto _ : state) {
    // Built inside the loop so that each pass loads into fresh detectors; their construction and
    // destruction count towards the time.
    nuvex::face::FaceDetector main("DNNFD.dat", "FaceDetection", "faceDetection");
    nuvex::face::FaceDetector mobile("DNNFD.dat", "FaceDetection", "faceDetectionMobile");
    nuvex::InitSetList sets;
    // Both detectors name the same file but different networks, so one call with one copy of the
    // bytes prepares the sets for both.
    nuvex::DnnInitializer::loadData({&main, &mobile}, sets, bytes);
    nuvex::DnnInitializer::initSync(sets);
    if (!main.ready || !mobile.ready) state.SkipWithError("networks not ready");
  }
}
BENCHMARK(LoadSync)->Unit(benchmark::kMillisecond);

void LoadAsync(benchmark::State& state) {
  const std::string bytes = archive();
  for (auto _ : state) {
    nuvex::face::FaceDetector main("DNNFD.dat", "FaceDetection", "faceDetection");
    nuvex::face::FaceDetector mobile("DNNFD.dat", "FaceDetection", "faceDetectionMobile");
    nuvex::InitSetList sets;
    nuvex::DnnInitializer::loadData({&main, &mobile}, sets, bytes);
    nuvex::DnnInitializerAsync async;
    async.initAsync(sets);
    // Must come before the ready flags are read and before the detectors and sets go out of scope
    // at the end of the pass.
    async.join();
    if (!main.ready || !mobile.ready) state.SkipWithError("networks not ready");
  }
}
BENCHMARK(LoadAsync)->Unit(benchmark::kMillisecond);

void DetectPage(benchmark::State& state, const char* name) {
  cv::setNumThreads(1);
  nuvex::face::FaceDetector detector("DNNFD.dat", "FaceDetection", name);
  // Loading happens once, ahead of the loop, so the time covers detection alone.
  nuvex::initDnnHolderSyncFromData(detector, archive());
  if (!detector.ready) {
    state.SkipWithError("network not ready");
    return;
  }
  cv::Mat page(2000, 3000, CV_8UC3, cv::Scalar(200, 210, 220));
  // Thickness -1 fills the circle: a disc of radius 250 around (800, 900) on a plain page.
  cv::circle(page, {800, 900}, 250, cv::Scalar(90, 130, 180), -1);
  nuvex::face::DetectionMap detections;
  for (auto _ : state) benchmark::DoNotOptimize(detector.detect(page, detections));
  state.counters["input"] = detector.netInputWidth;
}
BENCHMARK_CAPTURE(DetectPage, at640, "faceDetection")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DetectPage, at320, "faceDetectionMobile")->Unit(benchmark::kMillisecond);

void Suppress16800(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> pos(0, 600), size(4, 200);
  std::uniform_real_distribution<float> score(0, 1);
  std::vector<cv::Rect2d> boxes;
  std::vector<float> scores;
  // Every 50th box gets a random score, which makes 336 of the 16800; the other 16464 stay at
  // exactly 0.
  for (int i = 0; i < 16800; ++i) {
    boxes.emplace_back(pos(random), pos(random), size(random), size(random));
    // As after the 0.02 candidate cut of a page: few boxes score at all.
    scores.push_back(i % 50 == 0 ? score(random) : 0.f);
  }
  std::vector<int> kept;
  for (auto _ : state) {
    cv_nms::nuvex::NMSBoxes(boxes, scores, 0.f, 0.4f, kept);
    benchmark::DoNotOptimize(kept.data());
  }
  // Taken from the last pass; the input never changes between passes.
  state.counters["kept"] = static_cast<double>(kept.size());
}
BENCHMARK(Suppress16800)->Unit(benchmark::kMillisecond);

void Suppress16800AllScored(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> pos(0, 600), size(4, 200);
  // The lower bound of 0.03 leaves no box at zero, so all 16800 carry a positive score, against
  // 336 in Suppress16800.
  std::uniform_real_distribution<float> score(0.03f, 1);
  std::vector<cv::Rect2d> boxes;
  std::vector<float> scores;
  for (int i = 0; i < 16800; ++i) {
    boxes.emplace_back(pos(random), pos(random), size(random), size(random));
    scores.push_back(score(random));
  }
  std::vector<int> kept;
  for (auto _ : state) {
    cv_nms::nuvex::NMSBoxes(boxes, scores, 0.f, 0.4f, kept);
    benchmark::DoNotOptimize(kept.data());
  }
  state.counters["kept"] = static_cast<double>(kept.size());
}
BENCHMARK(Suppress16800AllScored)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
