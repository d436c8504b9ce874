// The barcode scanner over a pseudo-terminal: time from a scan leaving the
// scripted scanner to the payload reaching the data callback, with the
// module's own 200 ms read time-out (the goal is a p99 under that time-out
// plus 20 ms), and the rates of the frame coding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "api/cino/CINOProtocol.h"
#include "api/cino/CINOReader.h"
#include "api/cino/ScannerEmulator.h"
#include "platform/serial/FakeDeviceTree.h"

namespace {

using Clock = std::chrono::steady_clock;

// Guards g_arrival and g_seen. They are globals because the callback is a plain function that
// receives no context pointer.
std::mutex g_mutex;
std::condition_variable g_arrived;
Clock::time_point g_arrival;
bool g_seen = false;

// Any callback counts as the arrival; the payload is not compared. The time and the flag are set
// under one lock, so a waiter that sees g_seen also sees the matching time.
void OnScan(const uint8_t*, uint32_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_arrival = Clock::now();
  g_seen = true;
  g_arrived.notify_all();
}

void BM_ScanToCallback(benchmark::State& state) {
  // The device tree needs the emulator's path and the reader needs the tree, which fixes this
  // order; destruction runs the other way, reader first.
  cinotest::ScannerEmulator scanner;
  serialtest::FakeDeviceTree tree("cino-bench", "1fbb", "3850", scanner.SlavePath());
  CINOReader reader;
  reader.SetDeviceTree(tree.sysfs.string(), tree.dev.string());
  // A sleeper that returns at once takes the pauses routed through it out of the run.
  reader.SetSleeper([](std::chrono::milliseconds) {});
  // The calls run in this order and stop at the first non-zero result. The callback is handed over
  // with 15703, before 15704, as a function address cast to the parameter's type.
  if (reader.process(15700, nullptr, nullptr, nullptr, nullptr) != 0 ||
      reader.process(15703, reinterpret_cast<const TResultContainerList*>(&OnScan), nullptr, nullptr, nullptr) != 0 ||
      reader.process(15704, nullptr, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("the scanner did not start");
    return;
  }
  std::vector<double> latencies;
  const cinotest::Bytes payload(64, 'A');
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // Cleared before the scan is sent; clearing it afterwards could wipe out a quick arrival and
      // make the wait time out.
      g_seen = false;
    }
    const Clock::time_point sent = Clock::now();
    scanner.Scan(payload);
    std::unique_lock<std::mutex> lock(g_mutex);
    // The predicate covers a callback that came before the wait began as well as false wake-ups.
    // After 2 seconds the scan counts as lost.
    if (!g_arrived.wait_for(lock, std::chrono::seconds(2), [] { return g_seen; })) {
      state.SkipWithError("a scan was lost");
      break;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(g_arrival - sent).count());
    // Released before the pause below, so a callback is not held up by the sleep.
    lock.unlock();
    // Scans come apart in practice; let each land in a read of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(state.iterations() * 37 % 200)));
  }
  reader.process(15705, nullptr, nullptr, nullptr, nullptr);
  // Without samples, size() - 1 would wrap around and back() would be undefined.
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  // Picks a sample by index, without interpolation. With 60 samples 0.50 gives index 30, and 0.99
  // gives 59.4, cut to 59, which is the maximum itself. The min keeps a q of 1 inside the array.
  auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = latencies.back();
}
// Real time is used because the thread mostly waits. That time also includes the pauses between
// scans, so the latency is read from the counters.
BENCHMARK(BM_ScanToCallback)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EncodeFrame(benchmark::State& state) {
  cinotest::Bytes payload(static_cast<size_t>(state.range(0)));
  // 31 is odd, so any 256 bytes in a row hold each byte value once, including those the coding may
  // treat specially; i = 9 gives 279, stored as 23.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 31);
  const cinotest::Bytes frame = CINOProtocol::BuildFrame(0x14, 0, 0, payload);
  for (auto _ : state) benchmark::DoNotOptimize(CINOProtocol::Encode(frame));
  // Counts the frame before encoding, while BM_DecodeFrame counts the encoded bytes, so the two
  // rates have different bases.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_EncodeFrame)->Arg(16)->Arg(256)->Arg(4096);

void BM_DecodeFrame(benchmark::State& state) {
  cinotest::Bytes payload(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 31);
  const cinotest::Bytes wire = CINOProtocol::Encode(CINOProtocol::BuildFrame(0x14, 0, 0, payload));
  for (auto _ : state) {
    const cinotest::Bytes f = CINOProtocol::Decode(wire);
    // The soundness check is timed together with the decoding; its result is kept alive but not
    // tested.
    benchmark::DoNotOptimize(CINOProtocol::IsSound(f));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_DecodeFrame)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
