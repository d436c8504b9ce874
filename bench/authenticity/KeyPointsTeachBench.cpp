// Teaching of one key-point pattern of 20 x 10 mm at 8000 pixels per metre
// (a 160 x 80 rendered guilloche saved with saveEtalon, then its samples
// moved by up to 3 pixels with noise, collected with addTeachSample):
// teach::getStatResults with 10, 30 and 100 samples, and the sample grouping
// of teach::getSampleGroups with 20 and 50. Sample collection is outside the
// timing. Times on one core; goals (teaching runs offline): 30 samples
// taught under 2 s, 50 grouped under 5 s.
#include <vector>

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/PatternCrops.h"
#include "authenticity/keypoints/TeachEntry.h"

namespace {

using namespace keypoints;

cv::Mat Sample(const cv::Mat& reference, int i) {
  cv::RNG rng(static_cast<uint64_t>(1000 + i));
  const cv::Mat t = (cv::Mat_<double>(2, 3) << 1, 0, rng.uniform(-3.0, 3.0), 0, 1, rng.uniform(-3.0, 3.0));
  cv::Mat out, wide;
  cv::warpAffine(reference, out, t, reference.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(200));
  cv::Mat noise(out.size(), CV_16SC1);
  rng.fill(noise, cv::RNG::NORMAL, 0, 4);
  out.convertTo(wide, CV_16SC1);
  wide += noise;
  wide.convertTo(out, CV_8UC1);
  return out;
}

void Collect(CKeyPointsManager& m, int count) {
  const cv::Mat reference = croptest::drawCrop(croptest::Texture::Guilloche, {160, 80});
  Json::Value params;
  params["id"] = 7;
  params["resolution"] = 8000;
  params["rect"] = "0,0,20,10";
  params["staticFlag"] = 1;
  m.m_etalonImage = reference;
  m.m_imageResolution = 8000;
  m.saveEtalon(params);
  for (int i = 1; i < count; ++i) m.addTeachSample(7, Sample(reference, i));
}

void BM_Teach(benchmark::State& state) {
  cv::setNumThreads(1);
  const int n = static_cast<int>(state.range(0));
  int64_t learnt = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CKeyPointsManager m;
    Collect(m, n);
    state.ResumeTiming();
    Json::Value result;
    int32_t light = 0;
    teach::getStatResults(m, 7, result, light);
    learnt = result.isMember("totalInliersMean") ? result["totalInliersMean"].asInt64() : -1;
  }
  state.counters["meanInliers"] = static_cast<double>(learnt);
}
BENCHMARK(BM_Teach)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Groups(benchmark::State& state) {
  cv::setNumThreads(1);
  const int n = static_cast<int>(state.range(0));
  size_t grouped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CKeyPointsManager m;
    Collect(m, n);
    state.ResumeTiming();
    std::vector<int32_t> representatives, members, outliers;
    teach::getSampleGroups(m, representatives, members, outliers);
    grouped = representatives.size() + members.size();
  }
  state.counters["grouped"] = static_cast<double>(grouped);
}
BENCHMARK(BM_Groups)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
