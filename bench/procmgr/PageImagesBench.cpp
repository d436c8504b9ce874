// Page-image helpers on a page set of two ID-3 pages at 300 dpi (1476 x 1039
// pixels, white and infrared images, both delivered in colour and a little
// off the format's aspect ratio): channel normalisation, fitting to the
// format and the booklet spread. Goal on one core: under 30 ms per page set.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/page_inputs.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"

namespace {

constexpr int32_t kWidth = 1476;
constexpr int32_t kHeight = 1140;  // 10 percent taller than ID-3: the images are resized
constexpr int32_t kPpm = 11811;    // 300 dpi

struct PageSet {
  TZelmIDList zelm{};
  std::vector<TOneCandidate> candidates = std::vector<TOneCandidate>(2);
  common::container::RclHolder holder;

  PageSet() {
    zelm.dFormat = 2;
    cv::Mat page(kHeight, kWidth, CV_8UC3);
    cv::randu(page, 0, 255);
    for (uint32_t p = 0; p < 2; ++p) {
      candidates[p].ID = 5;
      candidates[p].ZelmIDList = &zelm;
      TResultContainer chosen{};
      chosen.result_type = 9;
      chosen.page_idx = p;
      chosen.buffer = reinterpret_cast<uint8_t*>(&candidates[p]);
      holder.add(chosen);
      for (uint32_t light : {6u, 24u}) {
        TResultContainer image{};
        image.result_type = 1;
        image.light = light;
        image.page_idx = p;
        image.buf_length = 8;
        image.buffer = reinterpret_cast<uint8_t*>(new TRawImageContainer(rawImageFromMat(page, kPpm, kPpm)));
        holder.addOwned(image);
      }
    }
  }
};

void BM_PageSetImages(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<PageSet>();
    state.ResumeTiming();
    rclhelp::normalizeRawImageChannels(set->holder);
    float kx = 1, ky = 1;
    std::pair<float, float> size{0, 0};
    rclhelp::adjustRawImagesToDocFormat(&set->holder.list(), 2, kx, ky, size);
    benchmark::DoNotOptimize(rclhelp::addBookletSpreadImage(set->holder));
    state.PauseTiming();
    set.reset();
    state.ResumeTiming();
  }
  state.SetLabel("two ID-3 pages at 300 dpi per iteration");
}
BENCHMARK(BM_PageSetImages)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_NormalizeChannels(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<PageSet>();
    state.ResumeTiming();
    rclhelp::normalizeRawImageChannels(set->holder);
    state.PauseTiming();
    set.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NormalizeChannels)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AdjustToFormat(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<PageSet>();
    state.ResumeTiming();
    float kx = 1, ky = 1;
    std::pair<float, float> size{0, 0};
    rclhelp::adjustRawImagesToDocFormat(&set->holder.list(), 2, kx, ky, size);
    state.PauseTiming();
    set.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AdjustToFormat)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BookletSpread(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto set = std::make_unique<PageSet>();
    state.ResumeTiming();
    benchmark::DoNotOptimize(rclhelp::addBookletSpreadImage(set->holder));
    state.PauseTiming();
    set.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BookletSpread)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
