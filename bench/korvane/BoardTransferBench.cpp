// Frame reads from the simulated board through the USB transport: a 14.4 MB
// frame queued in pieces and as one read, and a frame of 255 queued reads.
// "layer_cost_pct" is the time beyond a plain copy of the same bytes, in
// percent of that copy (goal: under 5).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/SimBoard.h"

namespace {

namespace sb = platform::simboard;

struct Stand {
  std::filesystem::path dir;
  std::shared_ptr<sb::Board> board;
  hwdeviceqzt::UsbDeviceCommon usb;
  // The caller chooses the frame size, and the board gets a frame of exactly that many bytes
  // before it is installed and opened.
  explicit Stand(uint32_t frameSize) {
    dir = std::filesystem::temp_directory_path() / ("tavrin-bench-board-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sys");
    ::setenv("TAVRIN_SYSFS_ROOT", (dir / "sys").c_str(), 1);
    sb::BoardConfig c;
    c.fx3 = true;
    c.productId = 0xE315;
    c.speed = 4;
    c.port = "3-1";
    c.hostDriver = "xhci_hcd";
    board = std::make_shared<sb::Board>(c);
    board->Attach((dir / "sys").string(), 3, 2);
    std::vector<uint8_t> frame(frameSize);
    // The bytes run 0, 13, 26 and so on modulo 256. As 13 is odd, all 256 values occur before the
    // pattern repeats.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13);
    board->SetFrame(std::move(frame));
    sb::InstallBoards({board});
    usb.Initialize(board->Path().c_str(), true);
  }
  ~Stand() {
    // The USB device is closed while its board is still installed; only then do the board and the
    // folder go.
    usb.UnInitialize();
    sb::RemoveBoards();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void ReadFrames(benchmark::State& state, uint32_t size, bool single) {
  Stand stand(size);
  std::vector<uint8_t> buffer(size), copy(size);
  // The reference copy reads from its own source, not from the buffer that the transfer has just
  // filled.
  const std::vector<uint8_t> source(size, 0x5A);
  double layer = 0, plain = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // t0 to t1 spans both the queueing and the wait for the result, so the layer's time includes
    // the board's delivery of the bytes.
    if (stand.usb.AsyncReadFile(buffer.data(), size, single) != 0) state.SkipWithError("queueing failed");
    uint32_t got = 0;
    if (stand.usb.GetResultsBlocked(1000, &got) != 0) state.SkipWithError("frame failed");
    const auto t1 = std::chrono::steady_clock::now();
    // Copies as many bytes as were delivered, so both times refer to the same amount of data.
    std::memcpy(copy.data(), source.data(), got);
    benchmark::DoNotOptimize(copy.data());
    const auto t2 = std::chrono::steady_clock::now();
    layer += std::chrono::duration<double>(t1 - t0).count();
    plain += std::chrono::duration<double>(t2 - t1).count();
    bytes += got;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // Rounds up to whole pieces of 384,000 bytes: 14,400,000 bytes are 37.5 pieces and count as 38
  // reads.
  state.counters["reads"] = static_cast<double>(single ? 1 : (size + 383999) / 384000);
  // With 10.4 ms for the layer and 10 ms for the plain copy this gives 4. The test avoids a
  // division by zero.
  state.counters["layer_cost_pct"] = plain > 0 ? 100.0 * (layer - plain) / plain : 0;
}

void Queued14MB(benchmark::State& state) { ReadFrames(state, 14400000, false); }
void Single14MB(benchmark::State& state) { ReadFrames(state, 14400000, true); }
// 255 full pieces make 97,920,000 bytes, with no shorter piece at the end.
void Queued255Reads(benchmark::State& state) { ReadFrames(state, 384000u * 255, false); }

BENCHMARK(Queued14MB)->Unit(benchmark::kMillisecond);
BENCHMARK(Single14MB)->Unit(benchmark::kMillisecond);
BENCHMARK(Queued255Reads)->Unit(benchmark::kMillisecond);

}  // namespace

