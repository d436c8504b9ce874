// The key-point road of one pattern crop of 20 x 10 mm at 8000 pixels per
// metre (160 x 80): detection and description of the taught crop (with the
// 30-pixel border) and of the sample (the crop moved inside a 20-pixel
// margin, with noise), matching, shift estimation and decision; each step
// alone and the whole road. Then the template road: TemplateMatching::process
// of a 10 x 70 mm strip at 4000 (20 cells of 7 mm) in its sample. Times on
// one core. Goals: under 10 ms for the key-point road, under 15 ms for the
// template road.
#include <vector>

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/KeyPointsDecision.h"
#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/keypoints/PatternCrops.h"
#include "authenticity/keypoints/TemplateMatching.h"

namespace {

using namespace keypoints;

// Holds the input and result of each key-point step, so that one step can be timed on its own with
// the output of the steps before it. The constructor runs the road once, up to the shift
// estimation. Later only estimate() changes a member, and that member is flags; the benchmarks
// otherwise work on locals or copies, so they can run in any order or alone.
struct Road {
  Json::Value description;
  cv::Mat reference, sample;
  std::vector<cv::KeyPoint> refPoints, samplePoints;
  cv::Mat refDesc, sampleDesc;
  std::vector<cv::DMatch> all, selected;
  std::vector<int64_t> flags;

  Road() {
    cv::setNumThreads(1);
    // Millimetres, which must fit the crop drawn below: 20 mm at 8000 pixels per metre is 160
    // pixels, and 10 mm is 80.
    description["rect"] = "0,0,20,10";
    description["resolution"] = 8000;
    description["light"] = 6;
    description["staticFlag"] = 1;
    description["lowContrast"] = true;
    reference = croptest::drawCrop(croptest::Texture::Guilloche, {160, 80});
    sample = croptest::shiftedSample(reference, 20, 6, -4, croptest::Damage::Noise);
    // The order matters from here on: describe() builds its detector from the description filled
    // above, matching needs both descriptor sets, and estimate() reads the points and matches
    // stored by these calls.
    describe(reference, true, refPoints, refDesc);
    describe(sample, false, samplePoints, sampleDesc);
    matchDescriptorsWeighted(refDesc, sampleDesc, {}, all, selected);
    estimate();
  }

  // Detects and describes in one call. The call gets a copy of the description as its JSON
  // argument, so nothing it may write there reaches the one shared by the other steps.
  void describe(const cv::Mat& image, bool border, std::vector<cv::KeyPoint>& points, cv::Mat& desc) {
    KeyPointsDetector detector(description, 1);
    Json::Value out = description;
    detector.detectAndCompute(image, border, {kDetectorFast, kDescriptorBrief}, points, desc, out);
  }

  // Estimates the shift from the stored points and matches and returns the inlier count. The flags
  // are emptied first, so that none of an earlier call remain, and are left in the member for
  // decide(). The translation is dropped.
  int64_t estimate() {
    KeyPointsDetector detector(description, 1);
    cv::Mat translation;
    int64_t counter = 0;
    flags.clear();
    detector.estimateInliers(refPoints, samplePoints, all, selected, translation, flags, counter);
    return counter;
  }

  // Decides from the flags of the latest estimate() call. The constructor has already made one, so
  // this also works when no estimate benchmark ran before it. The copy of the description is part
  // of the measured time.
  int32_t decide() {
    KeyPointsDecision decision;
    Json::Value d = description;
    bool passed = false;
    int32_t probability = 0;
    std::vector<cv::Rect> bad;
    decision.decide(passed, false, false, d, flags, {}, probability, bad);
    return probability;
  }
};

// Built on the first call and then shared. The callers fetch it before their timing loop, so the
// setup is not measured, whichever benchmark a filter lets run first.
Road& road() {
  static Road r;
  return r;
}

void BM_KeyPointsDetect(benchmark::State& state) {
  Road& r = road();
  for (auto _ : state) {
    // Built inside the loop, so the time includes the detector's construction, unlike in the
    // description benchmark below.
    KeyPointsDetector detector(r.description, 1);
    std::vector<cv::KeyPoint> points;
    detector.detect(r.sample, cv::Mat(), kDetectorFast, points);
    benchmark::DoNotOptimize(points.data());
  }
  // The count comes from the sample points stored by the constructor; the points found in the loop
  // are local and gone by now.
  state.counters["points"] = static_cast<double>(r.samplePoints.size());
}

// Detection runs once before the loop, which leaves only the description in the measured time,
// plus a copy of the point list.
void BM_KeyPointsDescribe(benchmark::State& state) {
  Road& r = road();
  KeyPointsDetector detector(r.description, 1);
  std::vector<cv::KeyPoint> found;
  detector.detect(r.sample, cv::Mat(), kDetectorFast, found);
  for (auto _ : state) {
    // A fresh copy for each iteration: compute() gets the list itself, and changes to it must not
    // carry over into the next round.
    std::vector<cv::KeyPoint> points = found;
    cv::Mat desc;
    detector.compute(r.sample, kDescriptorBrief, points, desc);
    benchmark::DoNotOptimize(desc.data);
  }
}

void BM_KeyPointsMatch(benchmark::State& state) {
  Road& r = road();
  for (auto _ : state) {
    // Local lists keep the stored matches, which estimate() reads, untouched.
    std::vector<cv::DMatch> all, selected;
    matchDescriptorsWeighted(r.refDesc, r.sampleDesc, {}, all, selected);
    benchmark::DoNotOptimize(selected.data());
  }
  state.counters["matches"] = static_cast<double>(r.all.size());
}

void BM_KeyPointsEstimate(benchmark::State& state) {
  Road& r = road();
  int64_t inliers = 0;
  // The result is the same member data estimated again; the counter below shows the value of the
  // last iteration.
  for (auto _ : state) inliers = r.estimate();
  state.counters["inliers"] = static_cast<double>(inliers);
}

void BM_KeyPointsDecide(benchmark::State& state) {
  Road& r = road();
  int32_t probability = 0;
  for (auto _ : state) probability = r.decide();
  state.counters["probability"] = probability;
}

// Repeats the constructor's steps and the decision with local results, so only the images and the
// description come from the shared object. estimate() and decide() are not used here, because they
// would read the stored points, matches and flags instead of the new ones.
void BM_KeyPointsWholeRoad(benchmark::State& state) {
  Road& r = road();
  for (auto _ : state) {
    std::vector<cv::KeyPoint> refPoints, samplePoints;
    cv::Mat refDesc, sampleDesc;
    r.describe(r.reference, true, refPoints, refDesc);
    r.describe(r.sample, false, samplePoints, sampleDesc);
    std::vector<cv::DMatch> all, selected;
    matchDescriptorsWeighted(refDesc, sampleDesc, {}, all, selected);
    KeyPointsDetector detector(r.description, 1);
    cv::Mat translation;
    std::vector<int64_t> flags;
    int64_t counter = 0;
    detector.estimateInliers(refPoints, samplePoints, all, selected, translation, flags, counter);
    KeyPointsDecision decision;
    Json::Value d = r.description;
    bool passed = false;
    int32_t probability = 0;
    std::vector<cv::Rect> bad;
    decision.decide(passed, false, false, d, flags, {}, probability, bad);
    benchmark::DoNotOptimize(probability);
  }
}

void BM_TemplateMatchingProcess(benchmark::State& state) {
  // Set here too, because this benchmark does not call road(), whose constructor sets it for the
  // others.
  cv::setNumThreads(1);
  constexpr int kResolution = 4000;
  const cv::Mat templ = croptest::drawCrop(croptest::Texture::Photo, {40, 281});
  const cv::Mat search = croptest::shiftedSample(templ, 30, 5, -3, croptest::Damage::Noise);
  std::vector<cv::Rect> grid;
  // The second argument is in pixels per millimetre: 4000 / 1000 = 4.
  buildCellGrid(templ, kResolution / 1000, grid);
  TemplateMatching tm;
  tm.threshold = 55;
  // One default record for each grid cell, so the grid has to be built before this line.
  tm.cellRecords.assign(grid.size(), patterns::CellRecord());
  int32_t score = 0;
  for (auto _ : state) {
    cv::Rect found;
    std::vector<cv::Rect> bad;
    tm.process(false, kResolution, templ, search, found, score, bad, false);
    benchmark::DoNotOptimize(score);
  }
  state.counters["cells"] = static_cast<double>(grid.size());
  state.counters["score"] = score;
}

// Milliseconds, so that the figures can be read directly against the goals.
BENCHMARK(BM_KeyPointsDetect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPointsDescribe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPointsMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPointsEstimate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPointsDecide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPointsWholeRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemplateMatchingProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
