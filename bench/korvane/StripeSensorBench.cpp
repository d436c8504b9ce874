// CPU time of one stripe-target sample: the stripe-profile test on the
// 256 x 64 camera window and on the 256 x 128 area of a 1536 x 500 full
// frame (goal: the test itself under 1 ms), and the one-off target search
// in an XGA and in a 1536 x 500 frame. Frames from the board's stripe
// target.
#include <benchmark/benchmark.h>

#include <vector>

#include "korvane/sensors/StripeProfile.h"
#include "platform/simreader/DocumentSensors.h"

namespace {

namespace sb = platform::simboard;

std::vector<uint8_t> Rendered(sb::StripeTarget::Layout layout, int x, int y, uint32_t size, int wx, int wy) {
  sb::StripeTarget target(layout, x, y);
  std::vector<uint8_t> frame(size);
  target.Render(size, wx, wy, frame.data());
  return frame;
}

void BM_StripeTestWindow(benchmark::State& state) {
  auto frame = Rendered(sb::StripeTarget::Layout::Window, 384, 352, 256 * 64, 768, 704);
  const cv::Mat window(64, 256, CV_8UC1, frame.data());
  for (auto _ : state) benchmark::DoNotOptimize(ci::StripesHidden(window, ci::kWindowStripes));
}
BENCHMARK(BM_StripeTestWindow)->Unit(benchmark::kMicrosecond);

void BM_StripeTestFullFrame(benchmark::State& state) {
  auto frame = Rendered(sb::StripeTarget::Layout::Wide, 700, 190, 1536 * 500, 0, 0);
  const cv::Mat all(500, 1536, CV_8UC1, frame.data());
  for (auto _ : state)
    benchmark::DoNotOptimize(ci::StripesHidden(all(cv::Rect(700, 190, 256, 128)), ci::kWideStripes));
}
BENCHMARK(BM_StripeTestFullFrame)->Unit(benchmark::kMicrosecond);

void BM_TargetSearchXga(benchmark::State& state) {
  auto frame = Rendered(sb::StripeTarget::Layout::Window, 384, 352, 1024 * 768, 0, 0);
  const cv::Mat f(768, 1024, CV_8UC1, frame.data());
  const cv::Mat t(64, 256, CV_8UC1, const_cast<uint8_t*>(ci::WindowStripeTemplate()));
  for (auto _ : state) benchmark::DoNotOptimize(ci::FindStripeTarget(f, t));
}
BENCHMARK(BM_TargetSearchXga)->Unit(benchmark::kMillisecond);

void BM_TargetSearchFullFrame(benchmark::State& state) {
  auto frame = Rendered(sb::StripeTarget::Layout::Wide, 700, 190, 1536 * 500, 0, 0);
  const cv::Mat f(500, 1536, CV_8UC1, frame.data());
  const cv::Mat t(128, 256, CV_8UC1, const_cast<uint8_t*>(ci::WideStripeTemplate()));
  for (auto _ : state) benchmark::DoNotOptimize(ci::FindStripeTarget(f, t));
}
BENCHMARK(BM_TargetSearchFullFrame)->Unit(benchmark::kMillisecond);

}  // namespace
