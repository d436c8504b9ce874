// Time of one MRZ read of a rendered 300 dpi page per layout (infrared page
// alone), split into region preparation, line and symbol detection,
// recognition, format selection, correction by format and the print-quality
// test (milliseconds per read, as counters).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quorzel/reader/ReadTestSupport.h"
#include "quorzel/reader/mrz_read.h"

namespace {

using namespace quorzel;

void ReadPage(benchmark::State& state, const char* name) {
  static const bool connected = readtest::ConnectForTest();
  if (!connected) {
    state.SkipWithError("image-primitive or comparison library not built");
    return;
  }
  auto page = readtest::LoadPage(name);
  if (!page) {
    state.SkipWithError("page not found");
    return;
  }
  readtest::InputList in;
  in.Add(*page, 24);
  ReadTimings sum;
  int64_t reads = 0, failed = 0;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    if (QuorzelRead(in.get(), nullptr, nullptr, &out) != 0) ++failed;
    const ReadTimings& t = LastReadTimings();
    sum.preparation += t.preparation, sum.detection += t.detection, sum.recognition += t.recognition;
    sum.selection += t.selection, sum.correction += t.correction, sum.quality += t.quality;
    ++reads;
  }
  const double n = reads > 0 ? static_cast<double>(reads) : 1.0;
  state.counters["prepare_ms"] = sum.preparation / n;
  state.counters["detect_ms"] = sum.detection / n;
  state.counters["recognise_ms"] = sum.recognition / n;
  state.counters["select_ms"] = sum.selection / n;
  state.counters["correct_ms"] = sum.correction / n;
  state.counters["quality_ms"] = sum.quality / n;
  state.counters["failed_reads"] = static_cast<double>(failed);
}

BENCHMARK_CAPTURE(ReadPage, td3_passport_page, "td3_ir")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadPage, td2_page, "td2_ir")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadPage, td1_card, "td1_ir")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadPage, td3_page_skewed, "td3_ir_skew_plus1")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
