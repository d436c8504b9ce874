// A board with an AR-series sensor behind the image co-processor, the
// services its driver takes from the reader object (transport, I2C bus, a
// memory of regions, port, firmware object) and a firmware store holding
// stand-in co-processor images of the four lengths.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "korvane/chips/CamARSeries.h"
#include "korvane/chips/MicronChipFixture.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "platform/simreader/SimArSensor.h"

namespace tavrin_test {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Regions of bytes (0xFF where nothing was stored), a size to report, and
// a count of reads per region.
class RegionMemory : public hq::IMemory {
 public:
  int32_t Initialize(hq::IUsbDevice*, hq::II2C*) override { return 0; }
  int32_t GetAvailableMemory(uint32_t* length) override {
    if (!length) return korvane::hw::kBadArgument;
    *length = size;
    return 0;
  }
  int32_t Write(int32_t record, const uint8_t* data, uint32_t length, uint32_t offset) override {
    auto& r = regions[record];
    // A region grows only when a write passes its end, and a gap is filled with 0xFF. Four bytes
    // written at offset 8 of a new region make it 12 bytes long, the first eight 0xFF.
    if (r.size() < offset + length) r.resize(offset + length, 0xFF);
    std::memcpy(r.data() + offset, data, length);
    return 0;
  }
  // Succeeds even for a region that was never written. The buffer is filled with 0xFF first and
  // stored bytes are laid over it: reading 8 bytes at offset 8 of a 12-byte region gives 4 stored
  // bytes, then four of 0xFF.
  int32_t Read(int32_t record, uint8_t* buffer, uint32_t length, uint32_t offset) override {
    ++reads[record];
    std::memset(buffer, 0xFF, length);
    // Uses find rather than indexing, so a read does not create an empty region that a test would
    // then see in the map.
    const auto it = regions.find(record);
    if (it != regions.end())
      for (uint32_t i = 0; i < length && offset + i < it->second.size(); ++i) buffer[i] = it->second[offset + i];
    return 0;
  }
  int32_t EraseTotalMemory(uint32_t) override { return 0; }
  int32_t ReadMemoryDump(uint8_t*, uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t RestoreMemoryDump(const uint8_t*, uint32_t) override { return korvane::hw::kNotAvailable; }
  int32_t StartRamMapping() override { return 0; }
  int32_t FinishRamMapping() override { return 0; }

  uint32_t size = 0x40000;
  std::map<int32_t, std::vector<uint8_t>> regions;
  std::map<int32_t, uint32_t> reads;
};

// A light controller that only reports its version.
class VersionLight : public korvane::hw::ILight {
 public:
  explicit VersionLight(uint16_t v) : version(v) {}
  int32_t SetLight(int32_t, uint8_t, bool) override { return 0; }
  int32_t GetVersion(uint16_t* out, bool) override {
    *out = version;
    return 0;
  }
  int32_t ExecuteCommand(int32_t, void*) override { return korvane::hw::kNotAvailable; }
  void SetLock(std::recursive_mutex*) override {}
  void SetAuxHandle(korvane::hw::II2C*) override {}
  uint16_t version;
};

class ArReaderStandIn : public ChipReaderStandIn {
 public:
  using ChipReaderStandIn::ChipReaderStandIn;
  korvane::hw::ILight* GetLightController(bool) override { return light; }
  // Borrowed, and null until a test sets it; the reader then hands out no light controller.
  korvane::hw::ILight* light = nullptr;
};

// Stand-in co-processor images: bytes of a fixed pattern per name.
inline std::vector<uint8_t> StandInImage(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  // The sum wraps at 256: with seed 1 the bytes start 1, 8, 15, and index 37 gives 260, stored as
  // 4. Different seeds make images differ from their first byte.
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

inline std::unique_ptr<ci::CCamARSeries> MakeArChip(ci::ArVariant v) {
  switch (v) {
    case ci::ArVariant::AR0522: return std::make_unique<ci::CCamAR0522>();
    case ci::ArVariant::AR1335: return std::make_unique<ci::CCamAR1335>();
    default: return std::make_unique<ci::CCamAR1335_2>();
  }
}

// SetUp fills the firmware store, Open builds a board and calls Connect, and Start initialises the
// driver. Open may be called more than once in a test, and the accessors then refer to the latest
// board.
class ArBoard : public BoardFixture {
 protected:
  void SetUp() override {
    // The base runs first because the firmware folder is made under its dir_.
    BoardFixture::SetUp();
    const auto folder = dir_ / "firmware";
    std::filesystem::create_directories(folder);
    std::ofstream manifest(folder / "manifest.txt");
    const struct {
      const char* name;
      uint32_t length;
    } images[4] = {{ci::kAr0522ImageA, ci::kAr0522ImageABytes},
                   {ci::kAr0522ImageB, ci::kAr0522ImageBBytes},
                   {ci::kAr1335ImageA, ci::kAr1335ImageABytes},
                   {ci::kAr1335ImageB, ci::kAr1335ImageBBytes}};
    uint8_t seed = 1;
    for (const auto& image : images) {
      const auto bytes = StandInImage(image.length, seed++);
      // The temporary stream closes at the end of this statement, so the image is complete on disk
      // before the next one is made.
      std::ofstream(folder / image.name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      // One line per image: the SHA-256 of its bytes, its length and its name. The hash comes from
      // the same bytes as the file, so changing the pattern needs no other edit.
      manifest << hq::Sha256Hex(bytes.data(), bytes.size()) << ' ' << image.length << ' ' << image.name << '\n';
    }
    // Closed by hand to flush the lines before the folder is handed to the store; the destructor
    // would run only after that.
    manifest.close();
    hq::SetFirmwareFolder(folder.string());
  }
  void TearDown() override {
    hq::SetFirmwareFolder("");
    BoardFixture::TearDown();
  }

  // `running`: the co-processor's firmware already runs (no download).
  void Open(ci::ArVariant variant, uint16_t productId = 0xE3BA, bool actuator = true, bool running = true) {
    // Each board of a test on a port of its own.
    sb::BoardConfig config = Fx3Board("3-" + std::to_string(++opened_));
    config.productId = productId;
    board_ = Add(config);
    // Both AR1335 variants get the same simulated sensor; they differ only in the driver class
    // that MakeArChip picks.
    parts_ = sb::AddArSensor(*board_, variant == ci::ArVariant::AR0522 ? sb::ArKind::AR0522 : sb::ArKind::AR1335,
                             actuator);
    // Set before Connect and Start, so the driver finds this word in place when it initialises.
    if (running) parts_.coProcessor->SetWord(0x6002, 0xFFFF);
    Connect(variant);
  }
  // The driver's services on `board_`.
  void Connect(ci::ArVariant variant) {
    // Each service takes the ones before it, so this order is fixed. A failed ASSERT leaves only
    // this function.
    ASSERT_EQ(usb_.Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_.Initialize(&usb_), 0);
    const uint32_t portRecord[2] = {0x3301, deviceType_};
    ASSERT_EQ(port_.Initialize(&usb_, portRecord), 0);
    reader_ = std::make_unique<ArReaderStandIn>(&usb_, &i2c_, &memory_, &port_);
    chip_ = MakeArChip(variant);
    chip_->SetClock(&clock_);
  }
  int32_t Start(bool newFirmware = true) {
    // Bytes 0 to 3 hold the device type, byte 10 the new-firmware flag, and the rest stay zero.
    uint8_t record[11] = {};
    std::memcpy(record, &deviceType_, 4);
    record[10] = newFirmware ? 1 : 0;
    return chip_->Initialize(reader_.get(), record);
  }
  sb::SimArSensor& Sensor() { return *parts_.sensor; }
  sb::Ap1302& Ap() { return *parts_.coProcessor; }
  // The MIPI configurations the bridge received (the 15-byte records).
  std::vector<std::vector<uint8_t>> MipiConfigs() const {
    std::vector<std::vector<uint8_t>> out;
    // Takes the last 15 bytes of each matching request, whatever precedes them, so the request
    // must carry at least 15.
    for (const auto& r : Vendor(*board_))
      if (r.setup[1] == 0xBA && Value(r) == 1) out.emplace_back(r.data.end() - 15, r.data.end());
    return out;
  }
  // Counts requests by value alone, so BridgeCommands(1) equals the number of records MipiConfigs
  // returns.
  uint32_t BridgeCommands(uint16_t value) const {
    uint32_t n = 0;
    for (const auto& r : Vendor(*board_))
      if (r.setup[1] == 0xBA && Value(r) == value) ++n;
    return n;
  }

  // Raised before use, so the first board sits on port 3-1 and the second on 3-2.
  int opened_ = 0;
  std::shared_ptr<sb::Board> board_;
  sb::ArBoardParts parts_;
  hq::UsbDeviceCommon usb_;
  hq::CCamI2C i2c_;
  // Open and Connect do not reset it, so a second driver in the same test sees the regions and
  // read counts left by the first.
  RegionMemory memory_;
  ci::CCamPort port_;
  std::unique_ptr<ArReaderStandIn> reader_;
  // Read by Connect for the port and by Start for the driver record, so a test changes it before
  // Open to keep the two equal.
  uint32_t deviceType_ = 53;
  ci::VirtualChipClock clock_;
  // Last member, hence destroyed before the clock, reader and buses whose addresses it was given.
  std::unique_ptr<ci::CCamARSeries> chip_;
};

}  // namespace tavrin_test
