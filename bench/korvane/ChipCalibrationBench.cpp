// The calibration arithmetic of the camera chips on one core, on frames of
// the simulated optics at 2592 x 1944 (video mode 7): the OV5640 focus score
// of one frame per lens position, the AR-series lens-shading fit (samples,
// least squares and codes) and one OV5640 lens-correction analysis (6 x 6
// green and 5 x 5 blue/red with their mask preparation).
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "korvane/chips/ArCalibration.h"
#include "korvane/chips/Ov5640Calibration.h"
#include "platform/simreader/SimOptics.h"

namespace {

namespace sb = platform::simboard;
constexpr int kW = 2592, kH = 1944;

// Images the scene through the simulated lens, then samples it into a one-byte-per-pixel mosaic in
// the given colour layout. The white-balance gains come from the same image and layout. The
// benchmarks call it before their loops, so rendering is not timed.
std::vector<uint8_t> Render(const cv::Mat& scene, const sb::BayerLayout& layout, int position, double scale) {
  sb::OpticsParams optics;
  const auto image = sb::ImageThroughLens(scene, {}, optics, sb::LightCastFor(1), kW, kH, position);
  std::vector<uint8_t> raw(static_cast<size_t>(kW) * kH);
  sb::MosaicFrame(image, layout, scale, sb::AutoWhiteBalanceGains(image, layout), 0, raw.data());
  return raw;
}

void BM_Ov5640FocusScore(benchmark::State& state) {
  // Limits OpenCV to one thread, so that the times are those of one core.
  cv::setNumThreads(1);
  const cv::Mat page = cv::imread(TAVRIN_TEST_DATA_DIR "/korvane/optics/text-page.png", cv::IMREAD_GRAYSCALE);
  if (page.empty()) {
    state.SkipWithError("no text page");
    return;
  }
  const int position = static_cast<int>(state.range(0));
  const auto raw = Render(page, sb::kLayoutRedFirst, position, 0.6);
  float score = 0;
  for (auto _ : state) {
    score = ci::ovcal::FocusSharpnessScore(raw.data());
    benchmark::DoNotOptimize(score);
  }
  // Every pass scores the same frame, so the last score stands for all of them and can be compared
  // between lens positions.
  state.counters["score"] = score;
}
BENCHMARK(BM_Ov5640FocusScore)->Arg(8)->Arg(72)->Arg(120)->Arg(132)->Arg(144)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ArShadingFit(benchmark::State& state) {
  cv::setNumThreads(1);
  const auto raw = Render(sb::GreyCard(64, 48, 200), sb::kLayoutGreenBlue, -1, 1.0);
  ci::arcal::ShadingFit fit;
  fit.width = kW;
  fit.height = kH;
  // In the half-size plane of 1296 x 972 this mask is centred: 40 columns stay free on the left
  // and right, and 30 rows above and below.
  fit.mask = {40, 30, 1216, 912};
  uint16_t codes[25];
  for (auto _ : state) {
    const int32_t status = ci::arcal::FitGreenShading(raw.data(), fit, codes);
    benchmark::DoNotOptimize(status);
  }
  // The counter's name counts from 1, so code_1 is the first element.
  state.counters["code_1"] = codes[0];
}
BENCHMARK(BM_ArShadingFit)->Unit(benchmark::kMillisecond);

void BM_Ov5640LensCorrectionAnalysis(benchmark::State& state) {
  cv::setNumThreads(1);
  const sb::BayerLayout blueFirst{{sb::BayerColour::Blue, sb::BayerColour::Green, sb::BayerColour::Green,
                                   sb::BayerColour::Red}};
  const auto raw = Render(sb::GreyCard(64, 48, 200), blueFirst, -1, 1.0);
  const cv::Mat callerMask(kH, kW, CV_8UC1, cv::Scalar(1));
  uint8_t green[36], br[25];
  for (auto _ : state) {
    // Copies of a cv::Mat share their pixels, so a real clone gives each pass an unmodified mask
    // even if an analysis writes to it. The cost of cloning is part of the measured time.
    cv::Mat mask = callerMask.clone();
    int32_t status = ci::ovcal::AnalyseGreenShading(raw.data(), kW, kH, false, mask, green);
    // Works on the same mask object as the green analysis before it, so the order of the two calls
    // is part of what is measured.
    status |= ci::ovcal::AnalyseChromaticShading(raw.data(), kW, kH, mask, br);
    benchmark::DoNotOptimize(status);
  }
  state.counters["green_corner"] = green[0];
  // In the 5 x 5 grid, index 12 is row 2, column 2, the centre; green[0] is the first corner of
  // the 6 x 6 grid.
  state.counters["br_centre"] = br[12];
}
BENCHMARK(BM_Ov5640LensCorrectionAnalysis)->Unit(benchmark::kMillisecond);

}  // namespace
