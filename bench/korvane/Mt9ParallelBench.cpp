// The MT9 parallel-bus drivers' per-frame work: the MT9T001's wide-bus
// conversion of a 2048 x 1536 frame of 16-bit samples (tone table and low
// byte, on one worker and on every hardware thread) and the frame analysis
// of one 2592 x 1944 MT9P031 frame (histogram, centre mean, Bayer channel
// averages). Goals on one core: under 5 ms and under 15 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "korvane/FrameConversion.h"
#include "korvane/chips/CamMT9Parallel.h"

namespace {

std::vector<uint8_t> WideFrame() {
  std::vector<uint8_t> samples(2048u * 1536u * 2u);
  std::mt19937 rng(7);
  for (size_t i = 0; i < samples.size(); i += 2) {
    const uint32_t v = rng() & 1023;
    samples[i] = static_cast<uint8_t>(v >> 2);
    samples[i + 1] = static_cast<uint8_t>(v & 3);
  }
  return samples;
}

void WideBusToneTable(benchmark::State& state) {
  const std::vector<uint8_t> samples = WideFrame();
  std::vector<uint8_t> out(samples.size() / 2);
  const auto workers = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    korvane::CompandTransfer10(samples.data(), static_cast<uint32_t>(samples.size()), out.data(), workers);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(WideBusToneTable)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void WideBusLowByte(benchmark::State& state) {
  const std::vector<uint8_t> samples = WideFrame();
  std::vector<uint8_t> out(samples.size() / 2);
  const auto workers = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    korvane::TruncateTransfer16(samples.data(), static_cast<uint32_t>(samples.size()), out.data(), workers);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(WideBusLowByte)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void FrameAnalysis2592x1944(benchmark::State& state) {
  const int32_t width = 2592, height = 1944;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height);
  std::mt19937 rng(11);
  for (auto& v : frame) v = static_cast<uint8_t>(rng() & 0xFF);
  ci::Mt9FrameStats s;
  for (auto _ : state) {
    ci::CCamMT9Parallel::AnalyseFrame(frame.data(), static_cast<uint32_t>(frame.size()), width, height, 240, 0.1, &s);
    benchmark::DoNotOptimize(s);
  }
  state.counters["avr"] = s.avr;
}
BENCHMARK(FrameAnalysis2592x1944)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
