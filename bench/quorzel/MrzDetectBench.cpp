// The MRZ line and symbol detection on one 1280 x 300 infrared strip: the
// rendered TD3 specimen at 251 dpi, slanted by -2.5 degrees, with seeded
// noise and text lines above, placed on paper of that size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "../../tests/quorzel/detect/MrzDetectTestSupport.h"
#include "quorzel/detect/mrz_driver.h"
#include "quorzel/detect/mrz_lines.h"
#include "quorzel/detect/mrz_primitives.h"

namespace {

using namespace quorzel::detect;

struct Strip1280 {
  cv::Mat ir, hat;
  int h0 = 27;
  bool ok = false;
  Strip1280() {
    if (!mrzdetect_test::BindBuiltPrimitives()) return;
    const auto s = mrzdetect_test::LoadStrip("td3_specimen_251");
    if (s.bottomUp.empty()) return;
    ir = cv::Mat(300, 1280, CV_8UC1, cv::Scalar(235));
    s.bottomUp.copyTo(ir(cv::Rect(0, 0, std::min(1280, s.width()), std::min(300, s.height()))));
    SetWorkingResolution(251);
    hat = cv::Mat(ir.size(), CV_8UC1);
    std::vector<uint8_t> mask(16 * 24, 1);
    ok = ippBlackhatMask_8u_C1R(ir.data, static_cast<int32_t>(ir.step), hat.data, static_cast<int32_t>(hat.step),
                                IppiSize{1280, 300}, mask.data(), IppiSize{16, 24}, IppiPoint{8, 12}) == 0;
  }
};

const Strip1280& Strip() {
  static const Strip1280 strip;
  return strip;
}

void BM_LineDetection(benchmark::State& state) {
  const Strip1280& s = Strip();
  if (!s.ok) return state.SkipWithError("image-primitive libraries or strip missing");
  for (auto _ : state) {
    TMRZ_Strings lines{};
    DetectStringsInMRZImage(s.hat.data, static_cast<int32_t>(s.hat.step), IppiSize{1280, 300}, 2, s.h0, lines);
    benchmark::DoNotOptimize(lines.Count);
  }
}
BENCHMARK(BM_LineDetection)->Unit(benchmark::kMillisecond);

// Lines, rotation and symbols, as the reading runs them per strip (without
// fragment merges through the comparison library, which is not loaded here).
void BM_LineAndSymbolDetection(benchmark::State& state) {
  const Strip1280& s = Strip();
  if (!s.ok) return state.SkipWithError("image-primitive libraries or strip missing");
  cv::Mat rotHat(s.ir.size(), CV_8UC1), rotIr(s.ir.size(), CV_8UC1);
  int symbols = 0;
  for (auto _ : state) {
    TMRZ_Strings lines{};
    const IppiSize size{1280, 300};
    DetectStringsInMRZImage(s.hat.data, static_cast<int32_t>(s.hat.step), size, 2, s.h0, lines);
    RotateMRZImagesByAngle(s.hat.data, static_cast<int32_t>(s.hat.step), size, rotHat.data,
                           static_cast<int32_t>(rotHat.step), s.ir.data, static_cast<int32_t>(s.ir.step), rotIr.data,
                           static_cast<int32_t>(rotIr.step), s.h0, lines);
    int32_t perLine = 0;
    DetectSimbolsInMRZImage(rotHat.data, static_cast<int32_t>(rotHat.step), rotIr.data,
                            static_cast<int32_t>(rotIr.step), size, nullptr, 2, s.h0, &perLine, lines);
    symbols = lines.Count ? lines.Strings[0].SymbolCount : 0;
    benchmark::DoNotOptimize(symbols);
  }
  state.counters["symbols_line0"] = symbols;
}
BENCHMARK(BM_LineAndSymbolDetection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
