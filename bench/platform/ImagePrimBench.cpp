// Resize, morphology, cross-correlation and a small-angle rotation about the
// centre on a 1280 x 300 strip (the rotation also on a 1280 x 986 region)
// through the image-primitive libraries, beside the same OpenCV calls made directly on
// the same buffers. The ratio of each pair is the libraries' overhead.
#include <algorithm>
#include <cmath>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/imageprim/ipp_types.h"

#define IPP_FN(LIB, RET, NAME, PARAMS, ARGS) extern "C" RET NAME PARAMS;
#include "platform/imageprim/ipp_functions.inc"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 300;

// A strip with text-like strokes on a noisy background.
const cv::Mat& Strip() {
  static const cv::Mat strip = [] {
    cv::Mat m(kHeight, kWidth, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(m, cv::RNG::UNIFORM, 150, 230);
    for (int i = 0; i < 300; ++i)
      cv::line(m, cv::Point(rng.uniform(0, kWidth), rng.uniform(0, kHeight)),
               cv::Point(rng.uniform(0, kWidth), rng.uniform(0, kHeight)), cv::Scalar(rng.uniform(0, 80)), 2);
    return m;
  }();
  return strip;
}

void BM_Resize_Primitive(benchmark::State& state) {
  const cv::Mat& src = Strip();
  cv::Mat dst(kHeight * 3 / 4, kWidth * 3 / 4, CV_8UC1);
  for (auto _ : state) {
    ippiResize_8u_C1R(src.data, {kWidth, kHeight}, static_cast<int>(src.step), {0, 0, kWidth, kHeight}, dst.data,
                      static_cast<int>(dst.step), {dst.cols, dst.rows}, 0.75, 0.75, IPPI_INTER_LINEAR);
    benchmark::DoNotOptimize(dst.data);
  }
}
void BM_Resize_OpenCv(benchmark::State& state) {
  const cv::Mat& src = Strip();
  cv::Mat dst(kHeight * 3 / 4, kWidth * 3 / 4, CV_8UC1);
  for (auto _ : state) {
    cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(dst.data);
  }
}

void BM_MorphClose_Primitive(benchmark::State& state) {
  const cv::Mat& src = Strip();
  cv::Mat dst(kHeight, kWidth, CV_8UC1);
  std::vector<Ipp8u> mask(46, 1);
  IppiMorphAdvState* morph = nullptr;
  ippiMorphAdvInitAlloc_8u_C1R(&morph, {kWidth, kHeight}, mask.data(), {46, 1}, {23, 0});
  for (auto _ : state) {
    ippiMorphCloseBorder_8u_C1R(src.data, static_cast<int>(src.step), dst.data, static_cast<int>(dst.step),
                                {kWidth, kHeight}, ippBorderRepl, morph);
    benchmark::DoNotOptimize(dst.data);
  }
  ippiMorphAdvFree(morph);
}
void BM_MorphClose_OpenCv(benchmark::State& state) {
  const cv::Mat& src = Strip();
  cv::Mat dst(kHeight, kWidth, CV_8UC1);
  const cv::Mat kernel = cv::Mat::ones(1, 46, CV_8U);
  for (auto _ : state) {
    cv::morphologyEx(src, dst, cv::MORPH_CLOSE, kernel, cv::Point(23, 0), 1, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
}

void BM_CrossCorr_Primitive(benchmark::State& state) {
  const cv::Mat& src = Strip();
  cv::Mat srcF, tplF;
  src.convertTo(srcF, CV_32F);
  tplF = srcF(cv::Rect(600, 100, 40, 30)).clone();
  cv::Mat dst(kHeight - 29, kWidth - 39, CV_32F);
  for (auto _ : state) {
    ippiCrossCorrValid_Norm_32f_C1R(srcF.ptr<Ipp32f>(), static_cast<int>(srcF.step), {kWidth, kHeight},
                                    tplF.ptr<Ipp32f>(), static_cast<int>(tplF.step), {40, 30}, dst.ptr<Ipp32f>(),
                                    static_cast<int>(dst.step));
    benchmark::DoNotOptimize(dst.data);
  }
}
void BM_CrossCorr_OpenCv(benchmark::State& state) {
  const cv::Mat& src = Strip();
  cv::Mat srcF, tplF;
  src.convertTo(srcF, CV_32F);
  tplF = srcF(cv::Rect(600, 100, 40, 30)).clone();
  cv::Mat dst(kHeight - 29, kWidth - 39, CV_32F);
  for (auto _ : state) {
    cv::matchTemplate(srcF, tplF, dst, cv::TM_CCORR_NORMED);
    benchmark::DoNotOptimize(dst.data);
  }
}

// The region's rows: the strip repeated down to the given height.
cv::Mat Region(int rows) {
  cv::Mat m(rows, kWidth, CV_8UC1);
  for (int y = 0; y < rows; y += kHeight) Strip().rowRange(0, std::min(kHeight, rows - y)).copyTo(m.rowRange(y, std::min(rows, y + kHeight)));
  return m;
}

// Argument: the region's height.
void BM_RotateCenter_Primitive(benchmark::State& state) {
  const cv::Mat src = Region(static_cast<int>(state.range(0)));
  cv::Mat dst(src.size(), CV_8UC1, cv::Scalar(255));
  const IppiRect whole{0, 0, src.cols, src.rows};
  for (auto _ : state) {
    ippiRotateCenter_8u_C1R(src.data, {src.cols, src.rows}, static_cast<int>(src.step), whole, dst.data,
                            static_cast<int>(dst.step), whole, 1.7, src.cols / 2.0, src.rows / 2.0,
                            IPPI_INTER_LINEAR);
    benchmark::DoNotOptimize(dst.data);
  }
}

// The same rotation as OpenCV samples it in one go over the whole destination:
// maps, the mask of the points on the source, remap and the masked copy.
void BM_RotateCenter_OpenCv(benchmark::State& state) {
  const cv::Mat src = Region(static_cast<int>(state.range(0)));
  cv::Mat dst(src.size(), CV_8UC1, cv::Scalar(255));
  const double r = 1.7 * CV_PI / 180.0, c = std::cos(r), s = std::sin(r);
  const double xc = src.cols / 2.0, yc = src.rows / 2.0;
  const double xs = xc - (c * xc + s * yc), ys = yc - (-s * xc + c * yc);
  for (auto _ : state) {
    cv::Mat mapX(dst.size(), CV_32F), mapY(dst.size(), CV_32F), mask(dst.size(), CV_8U);
    for (int y = 0; y < dst.rows; ++y)
      for (int x = 0; x < dst.cols; ++x) {
        const float u = static_cast<float>(c * (x - xs) - s * (y - ys));
        const float v = static_cast<float>(s * (x - xs) + c * (y - ys));
        mapX.at<float>(y, x) = u;
        mapY.at<float>(y, x) = v;
        mask.at<uchar>(y, x) = (u >= -0.5f && u < src.cols - 0.5f && v >= -0.5f && v < src.rows - 0.5f) ? 255 : 0;
      }
    cv::Mat sampled;
    cv::remap(src, sampled, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    sampled.copyTo(dst, mask);
    benchmark::DoNotOptimize(dst.data);
  }
}

BENCHMARK(BM_Resize_Primitive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resize_OpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MorphClose_Primitive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MorphClose_OpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrossCorr_Primitive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrossCorr_OpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateCenter_Primitive)->Arg(kHeight)->Arg(986)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateCenter_OpenCv)->Arg(kHeight)->Arg(986)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
