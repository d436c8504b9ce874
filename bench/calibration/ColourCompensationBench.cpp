// The colour compensation of frames: 1901 (demosaic and compensate one raw
// frame) at the two sensor sizes, with and without the packed calibration
// of its light, on all cores and on one; and 1902 (glare join of a pair).
// Goal on one core: a full-size frame within one AR1820HS full frame time
// (about 72 ms).
#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/colour/ColorCompensation.h"
#include "calibration/colour/RawImageHelpers.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

namespace cc = colorcompensation;

namespace {

struct Frame {
  TRawImageContainer raw{nullptr, nullptr};
  explicit Frame(const cv::Mat& m) { cc::matToRawImage(m, &raw); }
  ~Frame() { FreeRawImageBlocks(raw); }
};

TResultContainer Container(uint32_t type, uint32_t light, void* buffer, uint32_t length) {
  TResultContainer c{};
  c.result_type = type;
  c.light = light;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.buf_length = length;
  return c;
}

cv::Mat Vignetted(int w, int h, double level) {
  cv::Mat m(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double r2 = (std::pow(x - w / 2.0, 2) + std::pow(y - h / 2.0, 2)) / (1.2 * w * 1.2 * w);
      m.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(level / ((1 + r2) * (1 + r2)));
    }
  return m;
}

// The packed calibration of White_Full for frames of the size.
std::vector<uint8_t> BuildCalibration(cc::CColorCompensation& module, int w, int h, uint32_t light) {
  Frame white(Vignetted(w, h, 220));
  TDeviceTypeInfo device{};
  device.devType = 0xD662115;
  device.resultLightType = light;
  device.bayerMatrix = 2;
  common::container::RclHolder in;
  in.add(Container(cc::kRawImage, light, &white.raw, sizeof white.raw));
  in.add(Container(cc::kDeviceType, 0, &device, sizeof device));
  TResultContainerList* images = nullptr;
  if (module.process(1911, &in.list(), nullptr, &images, nullptr) != 0 || !images || images->Count == 0) return {};
  common::container::RclHolder build;
  build.add(images->List[0]);
  build.add(Container(cc::kDeviceType, 0, &device, sizeof device));
  TResultContainerList* packed = nullptr;
  if (module.process(1910, &build.list(), nullptr, &packed, nullptr) != 0 || !packed) return {};
  return std::vector<uint8_t>(packed->List[0].buffer, packed->List[0].buffer + packed->List[0].buf_length);
}

void BM_Demosaic(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool maps = state.range(2) != 0;
  const int threads = static_cast<int>(state.range(3));
  const int saved = cv::getNumThreads();
  cv::setNumThreads(threads);
  cc::CColorCompensation module;
  std::vector<uint8_t> calibration = maps ? BuildCalibration(module, w, h, cc::kWhiteFull) : std::vector<uint8_t>{};
  if (maps && calibration.empty()) state.SkipWithError("no calibration");
  Frame mosaic(Vignetted(w, h, 180));
  TRawImageContainer destination{nullptr, nullptr};
  cc::allocRawImage(h, w, 3, &destination);
  TDeviceTypeInfo device{};
  device.devType = 0xD662115;
  device.resultLightType = cc::kWhiteFull;
  device.bayerMatrix = 2;
  device.execLightCompensation = device.execColorCompensation = maps ? 1 : 0;
  common::container::RclHolder in;
  in.add(Container(cc::kBayer, cc::kWhiteFull, &mosaic.raw, sizeof mosaic.raw));
  in.add(Container(cc::kRawImage, cc::kWhiteFull, &destination, sizeof destination));
  if (maps)
    in.add(Container(cc::kColorCalibrationInfo, cc::kWhiteFull, calibration.data(),
                     static_cast<uint32_t>(calibration.size())));
  in.add(Container(cc::kDeviceType, 0, &device, sizeof device));
  for (auto _ : state) {
    const int r = module.process(1901, &in.list(), nullptr, nullptr, nullptr);
    if (r != 0) state.SkipWithError("1901 failed");
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
  FreeRawImageBlocks(destination);
  cv::setNumThreads(saved);
}
BENCHMARK(BM_Demosaic)
    ->ArgNames({"w", "h", "maps", "threads"})
    ->Args({2592, 1944, 0, 1})
    ->Args({2592, 1944, 1, 1})
    ->Args({4896, 3680, 0, 1})
    ->Args({4896, 3680, 1, 1})
    ->Args({4896, 3680, 1, 8})
    ->Args({1920, 1440, 1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_GlarePair(benchmark::State& state) {
  const int w = 2592, h = 1944;
  cv::setNumThreads(1);
  cc::CColorCompensation module;
  std::vector<uint8_t> side = BuildCalibration(module, w, h, cc::kWhiteSide);
  std::vector<uint8_t> top = BuildCalibration(module, w, h, cc::kWhiteTop);
  Frame a(Vignetted(w, h, 170)), b(Vignetted(w, h, 175));
  TDeviceTypeInfo device{};
  device.devType = 0xD662115;
  device.resultLightType = cc::kWhiteFull;
  device.bayerMatrix = 2;
  device.execLightCompensation = device.execColorCompensation = 1;
  common::container::RclHolder in;
  in.add(Container(cc::kBayer, cc::kWhiteSide, &a.raw, sizeof a.raw));
  in.add(Container(cc::kBayer, cc::kWhiteTop, &b.raw, sizeof b.raw));
  in.add(Container(cc::kColorCalibrationInfo, cc::kWhiteSide, side.data(), static_cast<uint32_t>(side.size())));
  in.add(Container(cc::kColorCalibrationInfo, cc::kWhiteTop, top.data(), static_cast<uint32_t>(top.size())));
  in.add(Container(cc::kDeviceType, 0, &device, sizeof device));
  for (auto _ : state) {
    const int r = module.process(1902, &in.list(), nullptr, nullptr, nullptr);
    if (r != 0) state.SkipWithError("1902 failed");
  }
}
BENCHMARK(BM_GlarePair)->Unit(benchmark::kMillisecond);

}  // namespace

// The program's main is the one of CalibrationBench.cpp: both halves of the
// calibration run in one benchmark.
