// An FX3 board with one or two OV5640 sensor models behind the CX3 bridge
// model, the reader services the OV5640 driver takes (transport, I2C bus,
// flash memory, port, firmware object, installed lights and the lens-shading
// list), a firmware store holding a dummy focus image, a machine hive of
// its own and a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "korvane/chips/CamOV5640_2.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/ReaderStandIn.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "platform/registry.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/SimOv5640.h"

namespace tavrin_test {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Answers the version only; the driver keeps it and never calls it.
class Ov5640FirmwareStandIn : public korvane::hw::IFirmware {
 public:
  // The same 0x3301 opens the port record that Open builds, so firmware and port report one
  // version to the driver.
  int32_t GetVersion(uint32_t* version) override {
    if (version) *version = 0x3301;
    return 0;
  }
  // The remaining calls leave their output arguments untouched and answer by result code alone.
  int32_t GetAvailableMemory(uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t GetHardwareNumber(uint8_t*, uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t LoadProductId(uint16_t) override { return korvane::hw::kNotAvailable; }
};

// Holds plain pointers to the transport objects and owns none of them, so the fixture has to keep
// those alive longer than this reader. The public fields are knobs: a test sets them after Open,
// which builds a new reader with the defaults, and before Start, which hands the reader to the
// driver.
class Ov5640ReaderStandIn : public ReaderStandIn {
 public:
  Ov5640ReaderStandIn(hq::UsbDeviceCommon* usb, hq::II2C* i2c, korvane::hw::IMemory* memory, ci::IPort* port)
      : ReaderStandIn(usb, i2c, memory), port_(port) {}
  ci::IPort* GetPort() override { return port_; }
  korvane::hw::ILight* GetLightController(bool) override { return light; }
  int32_t ReadDeviceParam(int32_t number, void* output) override {
    if (!output) return -2;
    switch (number) {
      // The lights word is copied before the result is returned, so a test that sets lightsResult
      // to an error still puts the word in the output.
      case 10: std::memcpy(output, &lights, 4); return lightsResult;
      case 33: std::memcpy(output, lsc, 4); return 0;
      // Copies all 512 bytes of the list, so the caller's buffer must be at least that long; the
      // length is not passed in.
      case 34: std::memcpy(output, lscList, sizeof lscList); return 0;
      default: return -2;
    }
  }
  korvane::hw::IFirmware* GetFirmware() override { return noFirmware ? nullptr : &firmware_; }
  korvane::hw::ILight* light = nullptr;
  uint32_t lights = 0x01;
  int32_t lightsResult = 0;
  uint8_t lsc[4] = {2, 0, 0, 0};
  uint8_t lscList[512] = {};
  bool noFirmware = false;

 private:
  ci::IPort* port_;
  Ov5640FirmwareStandIn firmware_;
};

// A test calls Open and then Start. Open builds the board, the transport and an uninitialised
// driver; Start initialises that driver. SetUp builds neither, so chip_, board_ and sensors_ may
// only be used after Open.
class Ov5640Board : public BoardFixture {
 protected:
  static constexpr uint16_t kCam1 = ci::CCamOV5640_2::kCamera1;
  static constexpr uint16_t kCam2 = ci::CCamOV5640_2::kCamera2;

  void SetUp() override {
    BoardFixture::SetUp();
    // The folders have to exist before StoreFocusImage runs, because an ofstream creates files but
    // not directories.
    std::filesystem::create_directories(dir_ / "firmware");
    std::filesystem::create_directories(dir_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    // Every test begins with an image of the exact expected size and a matching digest; a test
    // that needs a bad one calls StoreFocusImage again.
    StoreFocusImage(std::vector<uint8_t>(ci::CCamOV5640_2::kAfFirmwareBytes, 0x5A), true);
    hq::SetFirmwareFolder((dir_ / "firmware").string());
  }
  void TearDown() override {
    // The driver was given a raw pointer to the reader, so it goes first and the reader after it.
    chip_.reset();
    reader_.reset();
    hq::SetFirmwareFolder("");
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  // The focus image with its manifest line (`listed` false: a wrong digest).
  void StoreFocusImage(const std::vector<uint8_t>& image, bool listed) {
    // Both streams are temporaries, closed at the end of their statement, so the files are
    // complete on return. Opening truncates: a second call replaces the manifest with a single new
    // line. With `listed` false the size and name still match, and only the digest of 64 zeros
    // differs.
    const auto folder = dir_ / "firmware";
    std::ofstream(folder / ci::CCamOV5640_2::kAfFirmwareName, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string digest = listed ? hq::Sha256Hex(image.data(), image.size()) : std::string(64, '0');
    std::ofstream(folder / hq::kFirmwareManifest)
        << digest << " " << image.size() << " " << ci::CCamOV5640_2::kAfFirmwareName << "\n";
  }
  // A new board with fresh transport objects and a new driver (a case of
  // a table starts over with it).
  void Open(bool twoCameras = false) {
    // The old driver and reader go before the board they work on is removed.
    chip_.reset();
    reader_.reset();
    sb::RemoveBoards();
    boards_.clear();
    board_ = Add(Fx3Board());
    sensors_ = sb::AddOv5640(*board_, twoCameras);
    usb_ = std::make_unique<hq::UsbDeviceCommon>();
    i2c_ = std::make_unique<hq::CCamI2C>();
    memory_ = std::make_unique<hq::CCamMemorySPI>();
    port_ = std::make_unique<ci::CCamPort>();
    // Each object is initialised with the ones above it: I2C needs USB, and the memory needs both.
    ASSERT_EQ(usb_->Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_->Initialize(usb_.get()), 0);
    ASSERT_EQ(memory_->Initialize(usb_.get(), i2c_.get()), 0);
    // The device type is copied into the port record here, so a test must set deviceType_ before
    // Open, not merely before Start.
    const uint32_t portRecord[2] = {0x3301, static_cast<uint32_t>(deviceType_)};
    ASSERT_EQ(port_->Initialize(usb_.get(), portRecord), 0);
    reader_ = std::make_unique<Ov5640ReaderStandIn>(usb_.get(), i2c_.get(), memory_.get(), port_.get());
    chip_ = std::make_unique<ci::CCamOV5640_2>();
    // Set before Start, so that waits during initialisation also run on the virtual clock and can
    // be read back through SleptMs.
    chip_->SetClock(&clock_);
  }
  // Stores bytes of a record straight into the board's flash.
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    // The record number is turned into a flash address first; if the mapping fails, the assertion
    // returns before anything is stored. The driver's own write path is not involved.
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Flash, record, bytes, length, 0, true, 0, &at), 0);
    board_->Flash().SetBytes(at.address, std::vector<uint8_t>(bytes, bytes + length));
  }
  int32_t Start(uint8_t onlyEnumerate = 1) {
    // Bytes 0 to 3 carry the device type and byte 9 the flag; the rest stay zero. Type 30 on a
    // little-endian host gives 1E 00 00 00. A flag of 0 lets the driver start its frame thread,
    // which the default of 1 prevents.
    uint8_t record[11] = {};
    std::memcpy(record, &deviceType_, 4);
    record[9] = onlyEnumerate;
    return chip_->Initialize(reader_.get(), record);
  }
  std::vector<uint8_t> WritesOf(const sb::SimOv5640& sensor, uint16_t reg) const {
    // Keeps order and repeats, and matches one 8-bit register only: for a line length of 0x0B1C,
    // register 0x380C yields just the high byte 0x0B.
    std::vector<uint8_t> out;
    for (const auto& [r, v] : sensor.Writes())
      if (r == reg) out.push_back(v);
    return out;
  }
  size_t CountCommands(uint8_t code, int sub = -1) const {
    // A negative `sub` counts each command with this code. Otherwise the first data byte must
    // equal `sub`, and a command without data does not count.
    size_t n = 0;
    for (const auto& c : sensors_.bridge->Commands())
      if (c.code == code && (sub < 0 || (!c.bytes.empty() && c.bytes[0] == sub))) ++n;
    return n;
  }
  void ClearTraces() {
    sensors_.camera1->ClearWrites();
    if (sensors_.camera2) sensors_.camera2->ClearWrites();
    sensors_.bridge->ClearCommands();
  }
  // One settings entry.
  static ci::SettingsRow Row(uint32_t mode, uint32_t light, uint16_t exposure, uint16_t gain = 16,
                             uint16_t camera = 1) {
    ci::SettingsRow r;
    r.videoMode = mode, r.lightMode = light, r.exposure = exposure, r.gain = gain;
    // The camera number travels in the `level` field. All four colour gains get the same 0x400; a
    // test that wants another balance changes the fields of the returned row.
    r.red = 0x400, r.greenRed = 0x400, r.blue = 0x400, r.greenBlue = 0x400, r.level = camera;
    return r;
  }
  void SetTable(const std::vector<ci::SettingsRow>& rows) {
    // Emptying the table first makes this a replacement, since AppendSettingsEntry adds to what is
    // there.
    chip_->SetSettingsCount(0);
    for (const auto& r : rows) ASSERT_EQ(ci::AppendSettingsEntry(*chip_, r), 0);
  }

  // Declaration order matters here: members are destroyed in reverse, so chip_ goes first, then
  // the reader and the transport objects, and the clock the driver points to goes last.
  ci::VirtualChipClock clock_;
  std::shared_ptr<sb::Board> board_;
  sb::Ov5640Board sensors_;
  std::unique_ptr<hq::UsbDeviceCommon> usb_;
  std::unique_ptr<hq::CCamI2C> i2c_;
  std::unique_ptr<hq::CCamMemorySPI> memory_;
  std::unique_ptr<ci::CCamPort> port_;
  std::unique_ptr<Ov5640ReaderStandIn> reader_;
  // Read by both Open and Start; the two-camera tests set it to 30 before calling either.
  int32_t deviceType_ = 1;
  std::unique_ptr<ci::CCamOV5640_2> chip_;
};

}  // namespace tavrin_test
