// CKeyPointsManager::process on one pattern of 20 x 10 mm at 8000 pixels per
// metre (a 160 x 80 reference saved with saveEtalon, checked in a crop larger
// by 5 mm on every side, moved and with noise): the key-point path, and the
// template path of the same pattern saved for template matching. Times on
// one core; goal: under 15 ms a pattern on either path.
#include <vector>

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/PatternCrops.h"
#include "results/records/authenticity_records.h"

namespace {

using namespace keypoints;

struct Pattern {
  CKeyPointsManager manager;
  Json::Value params;
  cv::Mat crop;

  explicit Pattern(bool templateMatching) {
    cv::setNumThreads(1);
    params["id"] = 3;
    params["resolution"] = 8000;
    params["rect"] = "0,0,20,10";
    params["staticFlag"] = 1;
    if (templateMatching) params["templateMatching"] = 1;
    const cv::Mat reference = croptest::drawCrop(croptest::Texture::Guilloche, {160, 80});
    manager.m_etalonImage = reference;
    manager.saveEtalon(params);
    crop = croptest::shiftedSample(reference, 40, 6, -4, croptest::Damage::Noise);
  }

  void run(benchmark::State& state) {
    int passed = 0;
    for (auto _ : state) {
      TAuthenticityImageElement element{};
      Json::Value p = params;
      manager.process(p, crop, {}, element);
      passed += element.ElementResult;
      FreeAuthenticityElementData(element);
    }
    state.counters["passed"] = benchmark::Counter(passed, benchmark::Counter::kAvgIterations);
  }
};

void BM_ProcessKeyPoints(benchmark::State& state) {
  static Pattern pattern(false);
  pattern.run(state);
}
BENCHMARK(BM_ProcessKeyPoints)->Unit(benchmark::kMillisecond);

void BM_ProcessTemplate(benchmark::State& state) {
  static Pattern pattern(true);
  pattern.run(state);
}
BENCHMARK(BM_ProcessTemplate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
