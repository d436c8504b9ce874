// The invisible personal information decoder per element and the
// document-liveness check per page, one core. Goals: IPI decode under
// 150 ms per element, liveness under 100 ms per page.
//
// The IPI element is a rendered grating (normal direction 60 degrees,
// period 7 pixels, a glyph as a half-period phase shift, noise) of 480 x 480
// pixels at 15800 pixels per metre; "angleError" and "stepError" report how
// far the search lands from the rendered values (degrees, percent). The
// liveness page is a 1240 x 880 colour page at 300 dpi inside a 1600 x 1200
// uncropped picture on a desk texture, with one barcode to test; the
// network is not asked for.
//
// The search sweep runs the angle and step search alone on 500 x 500
// gratings of periods 5 to 8 pixels at angles every 15 degrees (glyph and
// noise as above; its own noise seed per pattern); "worstAngleError",
// "meanStepError" and "worstStepError" (percent) are over the whole sweep,
// the time is per pattern. Goals: 1 degree, 2 %.
//
// The two trained liveness networks (data/auth/DNN_docLiveness.dat) run on
// the held-out renders of tests/data/docliveness (printed pages and screen
// recaptures, 360 x 240); "accuracy" is the share of pages judged right,
// the time is per page.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/docliveness/CDocLiveness.h"
#include "authenticity/checks/ipi/CIPI_Ver2.h"
#include "common/files/FilePathCallback.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"

using namespace lighttest;

namespace {

cv::Mat grating(cv::Size size, double angle, double period, uint64_t seed = 3) {
  cv::Mat m(size, CV_8U);
  const double t = angle * M_PI / 180;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      double ph = 2 * M_PI * (x * std::cos(t) + y * std::sin(t)) / period;
      if (x > size.width / 3 && x < 2 * size.width / 3 && y > size.height / 3 && y < 2 * size.height / 3) ph += M_PI;
      m.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(128 + 60 * std::cos(ph));
    }
  cv::Mat noise(size, CV_16S), wide;
  cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 12);
  m.convertTo(wide, CV_16S);
  wide += noise;
  wide.convertTo(m, CV_8U);
  return m;
}

void BM_IpiDecodeElement(benchmark::State& state) {
  cv::setNumThreads(1);
  // Stored rows are bottom-up: the decoder sees the direction mirrored.
  PageImage page(grating(cv::Size(480, 480), 60, 7), 6, 15800);
  List list;
  list.add(page.container);
  IpiElementParams p{};
  p.angle = -1;
  p.step = -1;
  p.blockSize = static_cast<int32_t>(state.range(0));
  p.autoSlope = 1;
  p.right = p.bottom = 1;
  CIPI_Ver2 decoder;
  IpiDecodeResult* result = nullptr;
  for (auto _ : state) {
    int32_t presence = 2;
    benchmark::DoNotOptimize(decoder.CalculateOrCheckParamsIPI(list.get(), &p, false, &result, &presence));
  }
  if (result) {
    // Lines of normal direction -60 (mirrored) are reported at -150.
    double d = std::fmod(std::fabs(-result->angle + 150), 180.0);
    state.counters["angleError"] = std::min(d, 180 - d);
    state.counters["stepError"] = 100.0 * (result->step - 7) / 7;
  }
}
BENCHMARK(BM_IpiDecodeElement)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IpiSearchSweep(benchmark::State& state) {
  cv::setNumThreads(1);
  struct Pattern {
    double angle, period;
    cv::Mat image;
  };
  std::vector<Pattern> patterns;
  for (double period = 5; period <= 8; ++period)
    for (double angle = 0; angle < 180; angle += 15)
      patterns.push_back({angle, period,
                          grating(cv::Size(500, 500), angle, period, static_cast<uint64_t>(angle * 100 + period))});
  double worstAngle = 0, worstStep = 0, stepSum = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    worstAngle = worstStep = stepSum = 0;
    for (const Pattern& p : patterns) {
      CIPI_Ver2 decoder;
      float angle = 0, step = 0;
      if (decoder.FindAngleAndStep(p.image, -1, -1, 0, angle, step) != 0) {
        worstAngle = worstStep = 100;
        continue;
      }
      // Lines of normal direction a are reported at a - 90, in (-180, 0].
      double d = std::fmod(std::fabs(angle - (p.angle - 90)), 180.0);
      worstAngle = std::max(worstAngle, std::min(d, 180 - d));
      const double e = 100.0 * (step - p.period) / p.period;
      worstStep = std::max(worstStep, std::fabs(e));
      stepSum += e;
    }
    runs += static_cast<int64_t>(patterns.size());
  }
  state.SetItemsProcessed(runs);
  state.counters["worstAngleError"] = worstAngle;
  state.counters["meanStepError"] = stepSum / static_cast<double>(patterns.size());
  state.counters["worstStepError"] = worstStep;
}
BENCHMARK(BM_IpiSearchSweep)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LivenessPage(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat pageImage(880, 1240, CV_8UC3);
  cv::RNG(5).fill(pageImage, cv::RNG::NORMAL, cv::Scalar(190, 185, 175), cv::Scalar(12, 12, 12));
  cv::Mat uncropped(1200, 1600, CV_8UC3);
  cv::RNG(6).fill(uncropped, cv::RNG::UNIFORM, cv::Scalar::all(40), cv::Scalar::all(200));
  pageImage.copyTo(uncropped(cv::Rect(180, 160, 1240, 880)));
  PageImage page(pageImage, 6, 11811);
  PageImage raw(uncropped, 6, 11811);
  raw.container.result_type = 16;
  TDocBarCodeField field{};
  field.bcType_DETECT = 3;
  field.bcROI_DETECT = TRect{100, 600, 600, 760};
  TDocBarCodeInfo info{1, &field};
  TResultContainer codes{};
  codes.result_type = 5;
  codes.buf_length = sizeof info;
  codes.buffer = reinterpret_cast<uint8_t*>(&info);
  TOneCandidate candidate{};
  candidate.ID = 5;
  TResultContainer chosen{};
  chosen.result_type = 9;
  chosen.buf_length = sizeof candidate;
  chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
  List list;
  list.add(page.container);
  list.add(raw.container);
  list.add(codes);
  list.add(chosen);
  CDocLiveness module;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    benchmark::DoNotOptimize(module.process(14803, list.get(), nullptr, &out, nullptr));
  }
}
BENCHMARK(BM_LivenessPage)->Unit(benchmark::kMillisecond)->Iterations(10);

void shippedNetworks(const char* name, char* answer) {
  const std::string file(name);
  const std::string path = file == "auth/DNN_docLiveness.dat" ? std::string(TAVRIN_DATA_DIR) + "/" + file : "";
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

struct HeldOut {
  std::vector<cv::Mat> pages;
  std::vector<int32_t> live;
};

HeldOut heldOutRenders() {
  HeldOut set;
  std::vector<cv::String> files;
  cv::glob(std::string(TAVRIN_TEST_DATA_DIR) + "/docliveness/*.jpg", files);
  for (const cv::String& f : files) {
    set.pages.push_back(cv::imread(f, cv::IMREAD_COLOR));
    set.live.push_back(f.find("/live_") != cv::String::npos ? 1 : 0);
  }
  return set;
}

// Argument 0: the listed documents' network, 1: the world network.
void BM_LivenessNetworks(benchmark::State& state) {
  cv::setNumThreads(1);
  SetFilePathFunction(&shippedNetworks);
  const bool worldNet = state.range(0) == 1;
  nuvex::DocLivenessNN listed;
  nuvex::CDocLivenessWorldNN world;
  nuvex::DnnHolder& holder = worldNet ? static_cast<nuvex::DnnHolder&>(world) : listed;
  nuvex::initDnnHolderSync(holder);
  const HeldOut set = heldOutRenders();
  if (!holder.ready || set.pages.empty()) {
    state.SkipWithError("the shipped networks or the held-out renders are missing");
    SetFilePathFunction(nullptr);
    return;
  }
  int64_t right = 0, judged = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < set.pages.size(); ++i) {
      PageImage page(set.pages[i], 6, 7087);
      List list;
      list.add(page.container);
      common::container::RclHolder input(list.get());
      int32_t verdict = 7;
      const int32_t code = worldNet ? DocLivenessWorld::process(world, input, 12345, verdict)
                                    : listed.process(input, verdict);
      judged += 1;
      right += code == 0 && verdict == set.live[i] ? 1 : 0;
    }
  }
  state.counters["accuracy"] = judged > 0 ? static_cast<double>(right) / static_cast<double>(judged) : 0.0;
  state.counters["pages"] = static_cast<double>(set.pages.size());
  state.counters["timePerPage"] =
      benchmark::Counter(static_cast<double>(judged), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  SetFilePathFunction(nullptr);
}
BENCHMARK(BM_LivenessNetworks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
