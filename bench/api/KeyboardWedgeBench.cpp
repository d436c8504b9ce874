// Typing one 60-character line of Latin and Cyrillic text through the
// keyboard output: over a pseudo-terminal adapter that echoes at once
// (wall time per frame, echo round trip included), and over a link that
// answers in memory (the library's own time per frame). Goal: under 1 ms of
// the library's time per frame beyond the echo.
#include <benchmark/benchmark.h>

#include <string>

#include "api/KeyboardWedge.h"
#include "support/AdapterEmulator.h"

namespace {

const std::string kLine = "ERIKSSON ANNA MARIA Эрикссон Анна Мария L898902C3 12.08.1974";

// Answers every frame with its first byte, in memory.
class InstantLink : public com_to_hid::AdapterLink {
 public:
  bool Write(const uint8_t* bytes, size_t size) override {
    reply_ = bytes[0];
    ++frames;
    return size > 0;
  }
  bool ReadReply(uint8_t& byte, uint32_t) override {
    byte = reply_;
    return true;
  }
  size_t frames = 0;

 private:
  uint8_t reply_ = 0;
};

void TypeLineInMemory(benchmark::State& state) {
  const std::string text = com_to_hid::ToCodePage1251(kLine);
  size_t frames = 0;
  for (auto _ : state) {
    InstantLink link;
    benchmark::DoNotOptimize(com_to_hid::TypeText(link, text, false));
    frames += link.frames;
  }
  state.counters["frames_per_line"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  // Seconds of processor time per frame (the process's, the emulator's
  // thread included: an upper bound of the library's own time).
  state.counters["cpu_s_per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TypeLineInMemory)->Unit(benchmark::kMicrosecond);

void TypeLineThroughPseudoTerminal(benchmark::State& state) {
  tavrin_test::AdapterEmulator adapter;
  const std::string text = com_to_hid::ToCodePage1251(kLine);
  const size_t before = adapter.Frames().size();
  for (auto _ : state) benchmark::DoNotOptimize(com_to_hid::WriteComPort(text, adapter.PortName(), "", "", false));
  const size_t frames = adapter.Frames().size() - before;
  state.counters["frames_per_line"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  // Seconds of processor time per frame (the process's, the emulator's
  // thread included: an upper bound of the library's own time).
  state.counters["cpu_s_per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TypeLineThroughPseudoTerminal)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
