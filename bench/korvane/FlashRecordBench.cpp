// Record writes into the SPI flash of a simulated FX3 board: N writes of a
// 4-byte record into sector 2, one by one and gathered by RAM mapping.
// Reports per run the sector erases, the bytes programmed and read, and
// the time. Goal: mapped writes into one sector cost one erase and one
// 64 KiB program, whatever N.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/SimBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

struct FlashStand {
  std::filesystem::path dir;
  std::shared_ptr<sb::Board> board;
  hq::UsbDeviceCommon usb;
  hq::CCamMemorySPI memory;
  bool ok = false;
  FlashStand() {
    dir = std::filesystem::temp_directory_path() / ("tavrin-bench-flash-" + std::to_string(::getpid()));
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
    sb::InstallBoards({board});
    ok = usb.Initialize(board->Path().c_str(), false) == 0 && memory.Initialize(&usb, nullptr) == 0;
  }
  ~FlashStand() {
    usb.UnInitialize();
    sb::RemoveBoards();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void RecordWrites(benchmark::State& state, bool mapped) {
  FlashStand stand;
  if (!stand.ok) {
    state.SkipWithError("no flash");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  sb::SpiFlash::Counters total;
  uint64_t runs = 0;
  for (auto _ : state) {
    stand.board->Flash().ResetCounters();
    if (mapped) stand.memory.StartRamMapping();
    for (int i = 0; i < n; ++i) {
      const uint8_t value[4] = {static_cast<uint8_t>(i), 1, 2, 3};
      if (stand.memory.Write(hq::MR_MagneticData, value, 4, 0) != 0) state.SkipWithError("write failed");
    }
    if (mapped && stand.memory.FinishRamMapping() != 0) state.SkipWithError("write-back failed");
    const auto c = stand.board->Flash().Count();
    total.erases += c.erases;
    total.programmedBytes += c.programmedBytes;
    total.readBytes += c.readBytes;
    ++runs;
  }
  const double r = runs ? static_cast<double>(runs) : 1.0;
  state.counters["erases"] = total.erases / r;
  state.counters["programmed_bytes"] = static_cast<double>(total.programmedBytes) / r;
  state.counters["read_bytes"] = static_cast<double>(total.readBytes) / r;
}

void Unmapped(benchmark::State& state) { RecordWrites(state, false); }
void Mapped(benchmark::State& state) { RecordWrites(state, true); }

BENCHMARK(Unmapped)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(Mapped)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
