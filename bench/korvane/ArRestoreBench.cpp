// The AR0522 driver on the simulated board behind the image co-processor
// (sensor reached directly, as on readers with the new firmware): I2C
// transfers and time of one settings restore, of the same restore again
// (answered from the last request), and of a video-mode switch between
// modes 7 and 19.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "korvane/chips/CamARSeries.h"
#include "korvane/hw/ReaderHardware.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/SimArSensor.h"
#include "platform/simreader/SimBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Answers the version query with 0x3310, the same number the stand puts into its port record. Keep
// the two equal when changing either.
class NoFirmware : public korvane::hw::IFirmware {
 public:
  int32_t GetVersion(uint32_t* v) override {
    *v = 0x3310;
    return 0;
  }
  int32_t GetAvailableMemory(uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t GetHardwareNumber(uint8_t*, uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t LoadProductId(uint16_t) override { return korvane::hw::kNotAvailable; }
};

// The stand is itself the device that the chip takes its services from. It passes itself to
// chip.Initialize from its constructor body, when all members exist already. Overrides in a class
// derived from it would not be active yet at that point.
class Stand : public korvane::hw::IReaderDevice {
 public:
  Stand() {
    dir_ = std::filesystem::temp_directory_path() / ("tavrin-bench-ar-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "sys");
    ::setenv("TAVRIN_SYSFS_ROOT", (dir_ / "sys").c_str(), 1);
    sb::BoardConfig c;
    c.fx3 = true;
    c.productId = 0xE3BA;
    c.speed = 4;
    c.port = "3-1";
    c.hostDriver = "xhci_hcd";
    board = std::make_shared<sb::Board>(c);
    board->Attach((dir_ / "sys").string(), 3, 2);
    sb::InstallBoards({board});
    parts = sb::AddArSensor(*board, sb::ArKind::AR0522);
    parts.coProcessor->SetWord(0x6002, 0xFFFF);  // the firmware already runs
    // Each failed step returns early and leaves ok false, which the benchmarks test before they
    // touch the chip.
    if (usb_.Initialize(board->Path().c_str(), false) != 0 || i2c_.Initialize(&usb_) != 0) return;
    if (memory_.Initialize(&usb_, &i2c_) != 0) return;
    const uint32_t portRecord[2] = {0x3310, 1};
    if (port_.Initialize(&usb_, portRecord) != 0) return;
    // The clock is set before Initialize so that the chip already has it during start-up.
    chip.SetClock(&clock_);
    // The initialiser sets byte 0 and zeroes the others; byte 10, the last one, is set separately.
    uint8_t record[11] = {1, 0, 0, 0};
    record[10] = 1;
    const int32_t started = chip.Initialize(this, record);
    if (started != 0) return;
    // Three rows for video mode 7 that differ in light mode (1, 2, 3) and in one more value.
    // ArRestoreSettings asks for exactly these light modes, so a new one there needs a row here.
    const uint16_t rows[][2] = {{1, 300}, {2, 500}, {3, 800}};
    uint64_t n = 0;
    for (const auto& r : rows) chip.Settings()[n++] = ci::SettingsRow{7, r[0], 24, 70, 60, 64, 64, r[1], 1};
    // n has counted the rows as they were written, so the chip is told of 3.
    chip.SetSettingsCount(n);
    ok = true;
  }
  ~Stand() override {
    sb::RemoveBoards();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The I2C register transfers the board saw since the last call.
  uint64_t Transfers() {
    uint64_t n = 0;
    for (const auto& r : board->Log())
      if (r.ioctl == 0x22200C && r.setup[1] == 0xA1) ++n;
    // Clearing after the count makes each call start a new interval. A call whose result is
    // ignored therefore serves as a reset.
    board->ClearLog();
    return n;
  }

  korvane::hw::UsbDeviceCommon* GetUsbDevice() override { return &usb_; }
  korvane::hw::IFirmware* GetFirmware() override { return &firmware_; }
  korvane::hw::ILight* GetLightController(bool) override { return nullptr; }
  korvane::hw::ISensor* GetSensor(bool) override { return nullptr; }
  korvane::hw::II2C* GetI2C() override { return &i2c_; }
  // Code that asks this device for its video chip gets the very chip being measured.
  korvane::hw::IVideoChip* GetVideoChip() override { return &chip; }
  korvane::hw::IMemory* GetMemory() override { return &memory_; }
  korvane::hw::IDisplay* GetDisplay() override { return nullptr; }
  ci::IPort* GetPort() override { return &port_; }
  int32_t Initialize(const korvane::hw::InitializeRequest&) override { return korvane::hw::kNotAvailable; }
  int32_t UnInitialize() override { return 0; }
  int32_t SetLog(uint8_t) override { return 0; }
  int32_t ReadDeviceParam(int32_t, void*) override { return korvane::hw::kNotAvailable; }
  int32_t WriteDeviceParam(int32_t, const void*) override { return korvane::hw::kNotAvailable; }
  int32_t GetInterfaceKind(uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t Calibrate(const korvane::hw::CALIBRATION_CONFIG&) override { return korvane::hw::kNotAvailable; }
  int32_t CalibrateReaderFocus(int32_t, int32_t, int32_t) override { return korvane::hw::kNotAvailable; }

  std::shared_ptr<sb::Board> board;
  sb::ArBoardParts parts;
  ci::CCamAR0522 chip;
  bool ok = false;

 private:
  std::filesystem::path dir_;
  hq::UsbDeviceCommon usb_;
  hq::CCamI2C i2c_;
  hq::CCamMemorySPI memory_;
  ci::CCamPort port_;
  NoFirmware firmware_;
  ci::VirtualChipClock clock_;
};

void ArRestoreSettings(benchmark::State& state) {
  // Built before the loop, so the start-up of board and chip is not timed.
  Stand stand;
  if (!stand.ok) {
    state.SkipWithError("no chip");
    return;
  }
  uint64_t first = 0, repeat = 0, runs = 0;
  int32_t light = 1;
  for (auto _ : state) {
    // Starting from 1 the light runs 2, 3, 1, 2 and so on. Each first restore thus differs from
    // the request before it and cannot be answered from the last one.
    light = light % 3 + 1;
    // Discards what was logged before this pass.
    stand.Transfers();
    if (stand.chip.RestoreSettings(7, light, 1, 1) != 0) {
      state.SkipWithError("restore failed");
      return;
    }
    first += stand.Transfers();
    // The same arguments again, with no other request in between, so this call measures the
    // repeated case. The timed pass holds both restores, so the reported time is for the pair,
    // while the counters keep them apart.
    stand.chip.RestoreSettings(7, light, 1, 1);
    repeat += stand.Transfers();
    ++runs;
  }
  // runs goes up only after both restores, and an error leaves the function earlier, so it is the
  // number of complete passes here: 30 with the fixed iteration count.
  state.counters["i2c_per_restore"] = static_cast<double>(first) / runs;
  state.counters["i2c_per_repeat"] = static_cast<double>(repeat) / runs;
}
BENCHMARK(ArRestoreSettings)->Unit(benchmark::kMillisecond)->Iterations(30);

void ArModeSwitch(benchmark::State& state) {
  Stand stand;
  if (!stand.ok) {
    state.SkipWithError("no chip");
    return;
  }
  uint64_t transfers = 0, runs = 0;
  int32_t mode = 7;
  // Drops the transfers of the chip's start-up, which would otherwise be charged to the first
  // switch.
  stand.Transfers();
  for (auto _ : state) {
    // The first pass asks for mode 19, the second for 7. Over 30 passes each is requested 15
    // times, so the counter is an average over both directions.
    mode = mode == 7 ? 19 : 7;
    if (stand.chip.SetVideoMode(mode) != 0) {
      state.SkipWithError("mode switch failed");
      return;
    }
    transfers += stand.Transfers();
    ++runs;
  }
  state.counters["i2c_per_switch"] = static_cast<double>(transfers) / runs;
}
BENCHMARK(ArModeSwitch)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
