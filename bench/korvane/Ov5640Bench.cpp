// The OV5640 driver on the simulated board (FX3, one sensor behind the CX3
// bridge): one JPEG frame of the 10 MB mode read, its end searched and the
// frame copied out (the thread-mode delivery's work); and the I2C
// transfers a settings restore and a video-mode switch cost, first and
// repeated (a repeat should cost none).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "korvane/chips/CamOV5640_2.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/SimOv5640.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Reports a version and declines the other requests with `kNotAvailable`. The version equals the
// first word of the record with which `Stand` initializes the port.
class Firmware : public korvane::hw::IFirmware {
 public:
  int32_t GetVersion(uint32_t* v) override {
    if (v) *v = 0x3301;
    return 0;
  }
  int32_t GetAvailableMemory(uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t GetHardwareNumber(uint8_t*, uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t LoadProductId(uint16_t) override { return korvane::hw::kNotAvailable; }
};

// The smallest reader the chip driver can be started with: it passes on the USB, I2C, memory and
// port objects of `Stand` and returns null for the parts that do not exist here. It owns only
// `firmware_`; the four pointers must outlive it.
class Reader : public korvane::hw::IReaderDevice {
 public:
  Reader(hq::UsbDeviceCommon* usb, hq::II2C* i2c, korvane::hw::IMemory* memory, ci::IPort* port)
      : usb_(usb), i2c_(i2c), memory_(memory), port_(port) {}
  korvane::hw::UsbDeviceCommon* GetUsbDevice() override { return usb_; }
  korvane::hw::IFirmware* GetFirmware() override { return &firmware_; }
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
  // `out` must have room for four bytes. Number 10 gives 1 and number 33 gives 2, both with result
  // 0; another number also writes 2 but returns -2, so callers must go by the result and not by
  // the value.
  int32_t ReadDeviceParam(int32_t number, void* out) override {
    if (!out) return -2;
    const uint32_t v = number == 10 ? 1u : 2u;  // white light only; no lens-shading list
    std::memcpy(out, &v, 4);
    return number == 10 || number == 33 ? 0 : -2;
  }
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

// Delivers fixed bytes, zero-padded.
class Bytes : public sb::FrameSource {
 public:
  explicit Bytes(std::vector<uint8_t> b) : bytes_(std::move(b)) {}
  // A request is filled to its full length: with 60 bytes held and 100 asked for, 60 are copied,
  // 40 are zeros and `got` is 100. A short image therefore still counts as a complete frame.
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* got) override {
    const size_t n = std::min<size_t>(bytes_.size(), length);
    std::memcpy(out, bytes_.data(), n);
    std::memset(out + n, 0, length - n);
    *got = length;
    return Outcome::Complete;
  }
  // Nothing to rewind, since each delivery starts at the first byte again.
  void Restart() override {}

 private:
  std::vector<uint8_t> bytes_;
};

// Builds the driver's surroundings from single bus objects instead of a whole reader device. The
// order of the members matters: `chip` is declared after the reader and the clock it points to, so
// it is also destroyed before them.
struct Stand {
  std::filesystem::path dir;
  std::shared_ptr<sb::Board> board;
  sb::Ov5640Board sensors;
  hq::UsbDeviceCommon usb;
  hq::CCamI2C i2c;
  hq::CCamMemorySPI memory;
  ci::CCamPort port;
  std::unique_ptr<Reader> reader;
  ci::VirtualChipClock clock;
  std::unique_ptr<ci::CCamOV5640_2> chip;
  bool ok = false;

  Stand() {
    dir = std::filesystem::temp_directory_path() / ("tavrin-bench-ov5640-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sys");
    std::filesystem::create_directories(dir / "firmware");
    ::setenv("TAVRIN_SYSFS_ROOT", (dir / "sys").c_str(), 1);
    ::setenv("TAVRIN_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    // The image has exactly the size the driver declares for its firmware, and the manifest line
    // below takes hash and size from the same bytes, so the two agree.
    const std::vector<uint8_t> image(ci::CCamOV5640_2::kAfFirmwareBytes, 0x5A);
    // The unnamed stream is closed at the end of the statement, so the file is fully written
    // before the folder is announced to the firmware store.
    std::ofstream(dir / "firmware" / ci::CCamOV5640_2::kAfFirmwareName, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    std::ofstream(dir / "firmware" / hq::kFirmwareManifest)
        << hq::Sha256Hex(image.data(), image.size()) << " " << image.size() << " " << ci::CCamOV5640_2::kAfFirmwareName
        << "\n";
    hq::SetFirmwareFolder((dir / "firmware").string());
    sb::BoardConfig c;
    c.fx3 = true;
    c.productId = 0xE215;
    c.speed = 4;
    c.port = "3-1";
    c.hostDriver = "xhci_hcd";
    c.serial = "FX3SN-bench";
    board = std::make_shared<sb::Board>(c);
    board->Attach((dir / "sys").string(), 3, 2);
    sb::InstallBoards({board});
    sensors = sb::AddOv5640(*board, false);
    // The order follows the dependencies: I2C needs the USB device, and the memory needs both. The
    // first failure skips the remaining calls and leaves `ok` false.
    if (usb.Initialize(board->Path().c_str(), false) != 0 || i2c.Initialize(&usb) != 0 ||
        memory.Initialize(&usb, &i2c) != 0)
      return;
    const uint32_t record[2] = {0x3301, 1};
    if (port.Initialize(&usb, record) != 0) return;
    reader = std::make_unique<Reader>(&usb, &i2c, &memory, &port);
    chip = std::make_unique<ci::CCamOV5640_2>();
    // The clock is set before `Initialize`, so that the driver already has it during its start
    // sequence.
    chip->SetClock(&clock);
    uint8_t init[11] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    ok = chip->Initialize(reader.get(), init) == 0;
  }
  // The chip goes first, while the reader, the buses and the board it refers to still exist; the
  // firmware folder is changed back before its files are deleted.
  ~Stand() {
    chip.reset();
    sb::RemoveBoards();
    hq::SetFirmwareFolder("");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Register transfers (vendor I2C writes and bursts) since the last clear.
  uint64_t Transfers() const {
    uint64_t n = 0;
    // Bit 7 of the first setup byte is the USB direction bit, set for device to host: 0x40 with
    // request 0xA1 counts, 0xC0 with 0xA1 is a read and does not. A burst is one log entry and so
    // counts once, however many registers it fills.
    for (const auto& r : board->Log())
      if (r.ioctl == 0x22200C && (r.setup[1] == 0xA1 || r.setup[1] == 0xBB) && (r.setup[0] & 0x80) == 0) ++n;
    return n;
  }
};

void JpegFrameScanAndCopy(benchmark::State& state) {
  Stand stand;
  if (!stand.ok || stand.chip->SetVideoMode(27) != 0) {
    state.SkipWithError("no driver");
    return;
  }
  int32_t on = 1;
  stand.chip->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on);
  // A JPEG whose end lies near the end of the 10 MB frame: the longest scan.
  const uint32_t size = 10077696;
  // The fill value 0x11 can never be taken for the start of a marker, so the scan meets 0xFF only
  // where it is placed below. `Bytes` pads the remainder with zeros.
  std::vector<uint8_t> data(size - 64, 0x11);
  // JPEG markers: start of image at 0 and start of scan at 10. The end of image takes the last two
  // of the 10077632 bytes.
  data[0] = 0xFF, data[1] = 0xD8, data[10] = 0xFF, data[11] = 0xDA;
  data[data.size() - 2] = 0xFF, data[data.size() - 1] = 0xD9;
  stand.board->SetFrameSource(std::make_shared<Bytes>(data));
  std::vector<uint8_t> internal(size), caller(size);
  for (auto _ : state) {
    if (stand.chip->GetRawFrameInternal(internal.data(), size, false) != 0) {
      state.SkipWithError("bad frame");
      return;
    }
    uint32_t length = 0;
    // The buffer begins with the four-byte length of the image, and the image follows it. The copy
    // therefore takes `length + 4` bytes, which must fit into `caller`.
    std::memcpy(&length, internal.data(), 4);
    std::memcpy(caller.data(), internal.data(), length + 4);
    benchmark::DoNotOptimize(caller.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(JpegFrameScanAndCopy)->Unit(benchmark::kMillisecond);

// The scan and copy alone (the frame already in the buffer).
void JpegScanAndCopyOnly(benchmark::State& state) {
  const uint32_t size = 10077696;
  std::vector<uint8_t> internal(size, 0x11), caller(size);
  // The same markers as in the benchmark above, moved by four bytes to leave room for the length
  // field. The end marker is at 10077630.
  internal[4] = 0xFF, internal[5] = 0xD8, internal[14] = 0xFF, internal[15] = 0xDA;
  internal[size - 66] = 0xFF, internal[size - 65] = 0xD9;
  for (auto _ : state) {
    bool scan = false;
    uint32_t length = 0;
    // The search starts behind the length field, and `p + 1 < size` keeps the look at the second
    // marker byte inside the buffer.
    for (uint32_t p = 4; p + 1 < size; ++p) {
      if (internal[p] != 0xFF) continue;
      if (internal[p + 1] == 0xDA) scan = true;
      if (internal[p + 1] == 0xD9) {
        // The image runs from offset 4 through the marker's second byte at `p + 1`, which is `p -
        // 2` bytes: the marker at 10077630 gives 10077628, and 10077632 bytes are copied with the
        // length field.
        length = p - 2;
        break;
      }
    }
    // `scan` has no other reader, so without this the compiler could drop the work of setting it.
    benchmark::DoNotOptimize(scan);
    std::memcpy(caller.data(), internal.data(), length + 4);
    benchmark::DoNotOptimize(caller.data());
  }
}
BENCHMARK(JpegScanAndCopyOnly)->Unit(benchmark::kMillisecond);

void TransfersPerRestoreAndModeSwitch(benchmark::State& state) {
  Stand stand;
  if (!stand.ok) {
    state.SkipWithError("no driver");
    return;
  }
  ci::SettingsRow white;
  white.videoMode = 7, white.lightMode = 1, white.exposure = 300, white.gain = 20, white.level = 1;
  white.red = white.greenRed = white.blue = 0x400;
  // The two rows share the video mode and differ in light and exposure, so alternating between
  // them makes a restore change settings within mode 7.
  ci::SettingsRow ir = white;
  ir.lightMode = 2, ir.exposure = 500;
  stand.chip->SetSettingsCount(0);
  ci::AppendSettingsEntry(*stand.chip, white);
  ci::AppendSettingsEntry(*stand.chip, ir);
  uint64_t restore = 0, restoreRepeat = 0, mode = 0, modeRepeat = 0;
  int32_t light = 1;
  for (auto _ : state) {
    // Flips before use: the first iteration restores light 2, the next light 1. The first restore
    // of an iteration thus asks for the other row than the iteration before, and the second
    // repeats it.
    light = light == 1 ? 2 : 1;
    // The log is cleared before each measured call, so that `Transfers` counts that call alone.
    stand.board->ClearLog();
    stand.chip->RestoreSettings(7, light, 1, 1);
    restore = stand.Transfers();
    stand.board->ClearLog();
    stand.chip->RestoreSettings(7, light, 1, 1);
    restoreRepeat = stand.Transfers();
    stand.board->ClearLog();
    // Picks the mode from the current one, so that this is a real change whichever mode the
    // restore left behind; the call after it asks for the mode already set.
    stand.chip->SetVideoMode(stand.chip->GetVideoMode() == 7 ? 29 : 7);
    mode = stand.Transfers();
    stand.board->ClearLog();
    stand.chip->SetVideoMode(stand.chip->GetVideoMode());
    modeRepeat = stand.Transfers();
  }
  // The counts are assigned in the loop and not summed, so the figures are those of the last of
  // the ten iterations, which restores light 1.
  state.counters["restore_i2c"] = static_cast<double>(restore);
  state.counters["restore_repeat_i2c"] = static_cast<double>(restoreRepeat);
  state.counters["mode_switch_i2c"] = static_cast<double>(mode);
  state.counters["mode_repeat_i2c"] = static_cast<double>(modeRepeat);
}
BENCHMARK(TransfersPerRestoreAndModeSwitch)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
