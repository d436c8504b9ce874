// Registration and torch-page operations on one core: getTransformMatrix on
// 1-3 MP pairs with its stages apart (corners, descriptors, matching,
// RANSAC) and the same pairs registered on reduced copies, and
// replaceUVByDiff and updateIntegralImage on 2000 x 1300 pages.
// Goal: under 50 ms per 2 MP pair and under 150 ms per torch page.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "procmgr/imagemanipulation/BriefDescriptor.h"
#include "procmgr/imagemanipulation/IntegralImage.h"
#include "procmgr/imagemanipulation/Registration.h"
#include "procmgr/imagemanipulation/UvDiff.h"
#include "procmgr/imagemanipulation/SyntheticPages.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

const cv::Mat kWarp = (cv::Mat_<double>(3, 3) << 0.99, -0.03, 14, 0.02, 1.0, -9, 1e-6, 0, 1);

// A page of about `megapixels` and its warped copy, grey.
struct Pair {
  explicit Pair(double megapixels) {
    const int width = static_cast<int>(std::sqrt(megapixels * 1e6 * 4 / 3));
    const cv::Size size(width, width * 3 / 4);
    first = synthetic::grey(synthetic::texturedPage(size, 17));
    cv::warpPerspective(first, second, kWarp, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  }
  cv::Mat first, second;
};

const Pair& pairOf(int megapixels) {
  static std::vector<std::unique_ptr<Pair>> pairs(4);
  if (!pairs[megapixels]) pairs[megapixels] = std::make_unique<Pair>(megapixels);
  return *pairs[megapixels];
}

void BM_GetTransformMatrix(benchmark::State& state) {
  cv::setNumThreads(1);
  const Pair& pair = pairOf(static_cast<int>(state.range(0)));
  double error = 0;
  for (auto _ : state) {
    cv::Point shift(0, 0);
    cv::Mat h;
    imagemanipulation::getTransformMatrix(pair.first, pair.second, h, shift, false, 100);
    if (!h.empty()) error = synthetic::cornerError(h, kWarp, pair.first.size());
    benchmark::DoNotOptimize(h);
  }
  state.counters["corner_error_px"] = error;
}

// The same pairs registered on copies reduced by the factor the torch page
// uses for their size, placed again at full size; both pictures described
// each round.
void BM_ReducedTransformMatrix(benchmark::State& state) {
  cv::setNumThreads(1);
  const Pair& pair = pairOf(static_cast<int>(state.range(0)));
  const int factor = imagemanipulation::registrationReduction(pair.first.size());
  double error = 0;
  for (auto _ : state) {
    cv::Mat h;
    imagemanipulation::getReducedTransformMatrix(imagemanipulation::describeReducedFeatures(pair.first, false, factor),
                                                 imagemanipulation::describeReducedFeatures(pair.second, false, factor),
                                                 h, false, 100);
    if (!h.empty()) error = synthetic::cornerError(h, kWarp, pair.first.size());
    benchmark::DoNotOptimize(h);
  }
  state.counters["factor"] = factor;
  state.counters["corner_error_px"] = error;
}

void BM_Stages(benchmark::State& state) {
  cv::setNumThreads(1);
  const Pair& pair = pairOf(static_cast<int>(state.range(0)));
  const int stage = static_cast<int>(state.range(1));
  auto detector = cv::FastFeatureDetector::create(50, true, cv::FastFeatureDetector::TYPE_9_16);
  std::vector<cv::KeyPoint> a, b;
  detector->detect(pair.first, a);
  detector->detect(pair.second, b);
  const imagemanipulation::BriefDescriptorExtractor extractor(16);
  cv::Mat da, db;
  extractor.compute(pair.first, a, da);
  extractor.compute(pair.second, b, db);
  std::vector<cv::DMatch> matches;
  cv::Point shift(0, 0);
  imagemanipulation::matchDescriptors(a, b, da, db, matches, shift);
  for (auto _ : state) {
    switch (stage) {
      case 0: {
        std::vector<cv::KeyPoint> x, y;
        detector->detect(pair.first, x);
        detector->detect(pair.second, y);
        benchmark::DoNotOptimize(x);
        break;
      }
      case 1: {
        std::vector<cv::KeyPoint> x = a, y = b;
        cv::Mat dx, dy;
        extractor.compute(pair.first, x, dx);
        extractor.compute(pair.second, y, dy);
        benchmark::DoNotOptimize(dx);
        break;
      }
      case 2: {
        std::vector<cv::DMatch> m;
        cv::Point s(0, 0);
        imagemanipulation::matchDescriptors(a, b, da, db, m, s);
        benchmark::DoNotOptimize(m);
        break;
      }
      default: {
        cv::Mat h = imagemanipulation::findLimitedHomography(a, b, matches, 100);
        benchmark::DoNotOptimize(h);
      }
    }
  }
  state.counters["keypoints"] = static_cast<double>(a.size() + b.size());
  state.counters["matches"] = static_cast<double>(matches.size());
}

// Raw images owned by the benchmark.
struct Images {
  std::vector<std::unique_ptr<TRawImageContainer>> raws;
  ~Images() {
    for (auto& r : raws) FreeRawImageBlocks(*r);
  }
  TResultContainer add(const cv::Mat& picture, uint32_t light, uint32_t exposure) {
    raws.push_back(std::make_unique<TRawImageContainer>(rawImageFromMat(picture, 11811, 11811)));
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(raws.back().get());
    c.XML_length = exposure;
    return c;
  }
};

// Argument 0: the four pictures taken with the page in place (the reader's
// usual case); 1: the page moved between the white and the other lights (a
// fraction of a degree and a few pixels), so every registration resamples.
void BM_ReplaceUVByDiff(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat white = synthetic::texturedPage({2000, 1300}, 23);
  cv::Mat moved;
  if (state.range(0) == 0) {
    moved = white;
  } else {
    cv::Mat turn = cv::getRotationMatrix2D({1000.0f, 650.0f}, 0.3, 1.0);
    turn.at<double>(0, 2) += 3.4;
    turn.at<double>(1, 2) -= 2.2;
    cv::warpAffine(white, moved, turn, white.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  }
  cv::Mat whiteUv = moved * 0.6, uv;
  cv::add(whiteUv, cv::Scalar::all(20), uv);
  uv(cv::Rect(0, 0, 2000, 150)) += cv::Scalar(60, 10, 10);
  const cv::Mat ir = synthetic::grey(moved);
  int32_t code = -1;
  for (auto _ : state) {
    state.PauseTiming();
    // The slots work over the input pixels: fresh copies every round.
    Images images;
    common::container::RclHolder input, output;
    input.add(images.add(whiteUv, 6, 1));
    input.add(images.add(white, 6, 0));
    input.add(images.add(uv, 128, 1));
    input.add(images.add(ir, 24, 0));
    state.ResumeTiming();
    code = imagemanipulation::replaceUVByDiff(input, output, 0.05f, Json::Value());
    state.PauseTiming();
    output.clear();
    state.ResumeTiming();
  }
  state.counters["result_code"] = code;
}

void BM_UpdateIntegralImage(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat page = synthetic::texturedPage({2000, 1300}, 29);
  cv::Mat first = page.clone(), second = page.clone();
  cv::circle(first, {600, 500}, 120, cv::Scalar::all(255), cv::FILLED);
  cv::circle(second, {1400, 800}, 60, cv::Scalar::all(255), cv::FILLED);
  for (auto _ : state) {
    state.PauseTiming();
    Images images;
    IntegralImageState integral;
    common::container::RclHolder a, b;
    a.add(images.add(first, 6, 0));
    b.add(images.add(second, 6, 0));
    updateIntegralImage(a, integral);
    state.ResumeTiming();
    updateIntegralImage(b, integral);
  }
}

}  // namespace

BENCHMARK(BM_GetTransformMatrix)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReducedTransformMatrix)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
// Second argument: 0 corners, 1 descriptors, 2 matching, 3 RANSAC.
BENCHMARK(BM_Stages)->ArgsProduct({{1, 2, 3}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceUVByDiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateIntegralImage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
