// The AR1820HS driver's hot paths: the 12-bit to 8-bit conversion of a
// full 18-megapixel frame, the calibration's measure of a 4896 x 3680
// frame (goal on one core: under 50 ms, well inside a brightness step's
// 150 ms wait), the lens-shading fit of such a frame, and the sensor-bus
// transfers a video-mode switch and a settings restore cost on the
// simulated board (counters "i2c").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "korvane/FrameConversion.h"
#include "korvane/chips/ArCalibration.h"
#include "korvane/chips/CamAR1820HS.h"
#include "korvane/hw/ReaderHardware.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/SimAr1820.h"
#include "platform/simreader/SimBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// At this size an 8-bit frame takes 4896 * 3680 = 18,017,280 bytes, and the same frame packed at
// 12 bits takes 27,025,920.
constexpr uint32_t kWidth = 4896, kHeight = 3680;

// Seeding with the constant 7 gives the same bytes on every run, so timings from different runs
// compare like with like. The low byte of each 32-bit draw is kept.
std::vector<uint8_t> NoiseBytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(7);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void BM_Ar1820Unpack12(benchmark::State& state) {
  // Two 12-bit pixels share three bytes, hence the factor 3 / 2. The buffer is filled before the
  // loop, so generating the noise is not timed.
  const auto packed = NoiseBytes(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    korvane::UnpackRaw12(packed.data(), frame.data(), kWidth, kHeight);
    // Nothing reads the output, so this call keeps the compiler from treating the conversion as
    // dead work.
    benchmark::DoNotOptimize(frame.data());
  }
  // The reported rate counts packed input bytes, 27,025,920 a pass, and not the smaller 8-bit
  // output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packed.size()));
}
BENCHMARK(BM_Ar1820Unpack12)->Unit(benchmark::kMillisecond);

void BM_Ar1820AnalyseFrame(benchmark::State& state) {
  const auto frame = NoiseBytes(static_cast<size_t>(kWidth) * kHeight);
  ci::Ar1820FrameMeasure m;
  for (auto _ : state) {
    ci::CCamAR1820HS::AnalyseFrame(frame.data(), kWidth, kHeight, 1, &m);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_Ar1820AnalyseFrame)->Unit(benchmark::kMillisecond);

// The lens-shading fit of a 4896 x 3680 frame under a lens falling off as
// 1 / (1 + 0.4 r^2): samples, the 10000 x 25 least-squares solve and the
// codes. "residual" is the largest deviation of the corrected green plane
// from its mean inside the mask, in per cent.
void BM_Ar1820ShadingFit(benchmark::State& state) {
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight);
  // half is the half diagonal, so r2 runs from 0 at the centre to 1 at the corner (0, 0). With the
  // rounding 0.5 the pixels go from 200 at the centre to 200 / 1.4 = 142.9, stored as 143, at that
  // corner.
  const double cx = kWidth / 2.0, cy = kHeight / 2.0, half = std::hypot(cx, cy);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const double r2 = (std::pow(x - cx, 2) + std::pow(y - cy, 2)) / (half * half);
      frame[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(200.0 / (1 + 0.4 * r2) + 0.5);
    }
  // The mask is in coordinates of the green plane, which has half the frame's width and height:
  // 2448 x 1840. It starts at 10, 10 and measures 2427 x 1819, so its last column is 2436 and its
  // last row 1828.
  const ci::arcal::MaskRect mask{10, 10, kWidth / 2 - 21, kHeight / 2 - 21};
  // The fit's description is built once before the loop, so the timing covers FitGreenShading
  // alone.
  const ci::arcal::ShadingFit fit = ci::CCamAR1820HS::ShadingFitFor(kWidth, kHeight, false, mask);
  uint16_t codes[25] = {};
  for (auto _ : state) {
    // A non-zero status ends the benchmark here, before the residual below is computed from codes
    // that were not filled properly.
    if (ci::arcal::FitGreenShading(frame.data(), fit, codes) != 0) {
      state.SkipWithError("fit failed");
      return;
    }
    benchmark::DoNotOptimize(codes);
  }
  // The correction the sensor applies with the codes, on the green plane.
  double c[25];
  // Turns the 25 stored codes back into real coefficients. c[5 * b + a] belongs to the term px^a *
  // py^b, so c[0] is the constant term.
  for (int k = 0; k < 25; ++k) c[k] = ci::arcal::ShadingValue(codes[k]);
  // lo starts far above and hi at the bottom of the expected values, so that the first sample
  // replaces both.
  double sum = 0, lo = 1e9, hi = 0;
  size_t n = 0;
  // A step of 4 in both directions checks one plane point in sixteen, 607 * 455 = 276,185 samples.
  // This runs after the timed loop and costs the measurement nothing.
  for (int32_t i = mask.y; i < mask.y + mask.height; i += 4)
    for (int32_t j = mask.x; j < mask.x + mask.width; j += 4) {
      // Maps plane coordinates to about -1 to 1 around the plane's centre (1224, 920). Column 10
      // gives (10 - 1224) / 1224 = -0.992. The coefficients only make sense with this scaling, so
      // it has to agree with the one the fit uses.
      const double px = (j - kWidth / 4.0) / (kWidth / 4), py = (i - kHeight / 4.0) / (kHeight / 4);
      double g = 0, yp = 1;
      // yp and xp hold the running powers of py and px. They start at 1 and are multiplied in the
      // loop step, after the term has been added, so the first term uses power 0.
      for (int b = 0; b < 5; ++b, yp *= py) {
        double xp = 1;
        for (int a = 0; a < 5; ++a, xp *= px) g += c[5 * b + a] * xp * yp;
      }
      // Plane point (i, j) sits at frame row 2i and column 2j. The synthetic frame has the same
      // falloff at every pixel, so no colour has to be told apart here.
      const double v = frame[static_cast<size_t>(2 * i) * kWidth + 2 * j] * g;
      sum += v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      ++n;
    }
  const double mean = sum / static_cast<double>(n);
  // The larger of the two deviations counts. With a mean of 200, a minimum of 198 and a maximum of
  // 203 the residual is 1.5.
  state.counters["residual"] = 100.0 * std::max(hi - mean, mean - lo) / mean;
}
BENCHMARK(BM_Ar1820ShadingFit)->Unit(benchmark::kMillisecond);

class Firmware : public korvane::hw::IFirmware {
 public:
  int32_t GetVersion(uint32_t* v) override {
    // A null pointer is accepted and still reported as success.
    if (v) *v = 0x3301;
    return 0;
  }
  int32_t GetAvailableMemory(uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t GetHardwareNumber(uint8_t*, uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t LoadProductId(uint16_t) override { return korvane::hw::kNotAvailable; }
};

// The owner the driver takes its services from.
class Owner : public korvane::hw::IReaderDevice {
 public:
  // The four pointers are borrowed. Whatever they point to must outlive this object, which Stand
  // ensures by declaring owner after the usb, i2c, memory and port members.
  Owner(hq::UsbDeviceCommon* usb, hq::II2C* i2c, korvane::hw::IMemory* memory, ci::IPort* port)
      : usb_(usb), i2c_(i2c), memory_(memory), port_(port) {}
  korvane::hw::UsbDeviceCommon* GetUsbDevice() override { return usb_; }
  korvane::hw::IFirmware* GetFirmware() override { return &firmware_; }
  // Light, sensor, video chip and display are absent and come back as null, so only the USB,
  // firmware, I2C, memory and port services can be used through this owner.
  korvane::hw::ILight* GetLightController(bool) override { return nullptr; }
  korvane::hw::ISensor* GetSensor(bool) override { return nullptr; }
  korvane::hw::II2C* GetI2C() override { return i2c_; }
  korvane::hw::IVideoChip* GetVideoChip() override { return nullptr; }
  korvane::hw::IMemory* GetMemory() override { return memory_; }
  korvane::hw::IDisplay* GetDisplay() override { return nullptr; }
  ci::IPort* GetPort() override { return port_; }
  int32_t Initialize(const korvane::hw::InitializeRequest&) override { return korvane::hw::kNotAvailable; }
  int32_t UnInitialize() override { return 0; }
  int32_t SetLog(uint8_t) override { return 0; }
  int32_t ReadDeviceParam(int32_t, void*) override { return korvane::hw::kNotAvailable; }
  int32_t WriteDeviceParam(int32_t, const void*) override { return korvane::hw::kNotAvailable; }
  int32_t GetInterfaceKind(uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t Calibrate(const korvane::hw::CALIBRATION_CONFIG&) override { return korvane::hw::kNotAvailable; }
  int32_t CalibrateReaderFocus(int32_t, int32_t, int32_t) override { return korvane::hw::kNotAvailable; }

 private:
  hq::UsbDeviceCommon* usb_;
  hq::II2C* i2c_;
  korvane::hw::IMemory* memory_;
  ci::IPort* port_;
  Firmware firmware_;
};

// Members are destroyed in reverse order of declaration: the chip goes first, then its owner, then
// the buses and the USB device they were initialised with. Keep that order when adding members. ok
// stays false unless every start-up step succeeds.
struct Stand {
  std::filesystem::path dir;
  std::shared_ptr<sb::Board> board;
  std::shared_ptr<sb::Ar1820Sensor> sensor;
  hq::UsbDeviceCommon usb;
  hq::CCamI2C i2c;
  hq::CCamMemorySPI memory;
  ci::CCamPort port;
  std::unique_ptr<Owner> owner;
  ci::CCamAR1820HS chip;
  bool ok = false;

  Stand() {
    // The process id in the name keeps two benchmark processes running at once out of each other's
    // folder.
    dir = std::filesystem::temp_directory_path() / ("tavrin-bench-ar1820-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sys");
    ::setenv("TAVRIN_SYSFS_ROOT", (dir / "sys").c_str(), 1);
    sb::BoardConfig c;
    c.fx3 = true;
    c.productId = 0xE215;
    c.speed = 4;
    c.port = "3-1";
    c.hostDriver = "xhci_hcd";
    board = std::make_shared<sb::Board>(c);
    // Attach gets the same sys folder that TAVRIN_SYSFS_ROOT names. Both are in place before
    // usb.Initialize opens the board by its path.
    board->Attach((dir / "sys").string(), 3, 2);
    sb::InstallBoards({board});
    sensor = sb::AddAr1820Sensor(*board);
    // The order follows the dependencies: the I2C bus takes the USB device, and the memory takes
    // both. The first failure stops the chain and leaves ok false.
    if (usb.Initialize(board->Path().c_str(), false) != 0 || i2c.Initialize(&usb) != 0 ||
        memory.Initialize(&usb, &i2c) != 0)
      return;
    const uint32_t portRecord[2] = {0x3301, 1};
    if (port.Initialize(&usb, portRecord) != 0) return;
    owner = std::make_unique<Owner>(&usb, &i2c, &memory, &port);
    uint8_t record[16] = {1};
    // The chip keeps to the services that the owner hands out, so the owner has to be built first.
    // This last result decides whether the stand is usable.
    ok = chip.Initialize(owner.get(), record) == 0;
  }
  ~Stand() {
    sb::RemoveBoards();
    // The overload with an error code reports a failed removal through ec, so no exception leaves
    // the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Counts the log entries with control code 0x22200C and second setup byte 0xA1. It does not
  // clear the log, so callers call ClearLog before the operation they want to count.
  size_t Transfers() const {
    size_t n = 0;
    for (const auto& r : board->Log())
      if (r.ioctl == 0x22200C && r.setup[1] == 0xA1) ++n;
    return n;
  }
};

// The stand is built on the first call and shared by the two transfer benchmarks. Whatever one of
// them leaves in the chip is what the next one starts with.
Stand& TheStand() {
  static Stand stand;
  return stand;
}

void BM_Ar1820ModeSwitchTransfers(benchmark::State& state) {
  Stand& s = TheStand();
  if (!s.ok) {
    state.SkipWithError("the board stand did not start");
    return;
  }
  size_t transfers = 0, switches = 0;
  int32_t mode = 0x27;
  for (auto _ : state) {
    // Without this the count would include the transfers of start-up and of earlier passes.
    s.board->ClearLog();
    s.chip.SetVideoMode(mode);
    transfers += s.Transfers();
    ++switches;
    // Alternating between 0x27 and 0x28 makes each pass after the first a real change of mode.
    // With 20 passes each mode is requested ten times, so the average weighs both directions
    // equally.
    mode = mode == 0x27 ? 0x28 : 0x27;
  }
  state.counters["i2c"] = static_cast<double>(transfers) / static_cast<double>(switches);
}
BENCHMARK(BM_Ar1820ModeSwitchTransfers)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Ar1820RestoreTransfers(benchmark::State& state) {
  Stand& s = TheStand();
  if (!s.ok) {
    state.SkipWithError("the board stand did not start");
    return;
  }
  // The argument selects specific version 0 or 5 below. The settings row and the record bytes are
  // the same in both cases.
  const bool specific = state.range(0) != 0;
  ci::SettingsRow row;
  row.videoMode = 38;
  row.lightMode = 1;
  row.gain = 20;
  row.blue = row.red = 100;
  row.greenBlue = row.greenRed = 64;
  row.exposure = 300;
  // Row 0 is overwritten and the count set to 1, leaving a single row. Its video mode 38 and light
  // mode 1 match the first two arguments of RestoreSettings below.
  s.chip.Settings()[0] = row;
  s.chip.SetSettingsCount(1);
  uint8_t* record = s.chip.SpecificData();
  // The buffer belongs to the shared chip, so it is cleared in full before the first four bytes
  // are set; otherwise older content could stay behind them.
  std::memset(record, 0, ci::kAr1820SpecificRecordBytes);
  record[0] = 38, record[1] = 1, record[2] = 1, record[3] = 1;
  s.chip.SetSpecificVersion(specific ? 5 : 0);
  size_t transfers = 0, restores = 0;
  for (auto _ : state) {
    s.board->ClearLog();
    s.chip.RestoreSettings(38, 1, 6, 1);
    transfers += s.Transfers();
    ++restores;
  }
  // The chip outlives this benchmark, so version 5 is taken back before another run uses the same
  // stand.
  s.chip.SetSpecificVersion(0);
  state.counters["i2c"] = static_cast<double>(transfers) / static_cast<double>(restores);
}
BENCHMARK(BM_Ar1820RestoreTransfers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
