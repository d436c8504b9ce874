// A board (FX3 controller, SPI flash) with the AR1820HS sensor model and
// the services its driver takes from the reader object; the driver waits
// and times on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "korvane/chips/CamAR1820HS.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/FrameConversion.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/ReaderStandIn.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/SimAr1820.h"

namespace tavrin_test {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Answers the version only; the driver keeps it and never calls it.
class ArFirmwareStandIn : public korvane::hw::IFirmware {
 public:
  int32_t GetVersion(uint32_t* version) override {
    if (version) *version = 0x3301;
    return 0;
  }
  int32_t GetAvailableMemory(uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t GetHardwareNumber(uint8_t*, uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t LoadProductId(uint16_t) override { return korvane::hw::kNotAvailable; }
};

// Adds the firmware object and the port to the services of the base reader. The port is borrowed
// and must outlive the reader, while the firmware object is a member, so its pointer ends with the
// reader.
class ArReaderStandIn : public ReaderStandIn {
 public:
  ArReaderStandIn(hq::UsbDeviceCommon* usb, hq::II2C* i2c, korvane::hw::IMemory* memory, ci::IPort* port)
      : ReaderStandIn(usb, i2c, memory), port_(port) {}
  korvane::hw::IFirmware* GetFirmware() override { return &firmware_; }
  ci::IPort* GetPort() override { return port_; }

 private:
  ci::IPort* port_;
  ArFirmwareStandIn firmware_;
};

// White, infrared (red strongest) and ultraviolet (blue) light by number.
inline sb::Illumination ArLightOf(uint32_t light) {
  // Light 1, the fixture's starting value, has no case of its own and shares the default with
  // every number other than 2 and 3.
  switch (light) {
    case 2: return {1.2, 0.8, 0.6};
    case 3: return {0.3, 0.4, 0.9};
    default: return {0.8, 1.0, 0.7};
  }
}

// Open builds the simulated board and an uninitialised driver, and Start then initialises that
// driver. A test that needs another deviceType_ sets it before Open, because both the port record
// and the driver record take it.
class Ar1820Board : public BoardFixture {
 public:
  void Open(sb::BoardConfig config = Fx3Board()) {
    board_ = Add(config);
    sensor_ = sb::AddAr1820Sensor(*board_);
    // The callback reads light_ when it is called, so a test can change the light after Open
    // without installing a new callback.
    sensor_->SetIllumination([this] { return ArLightOf(light_); });
    // USB comes up first because the I2C bus, the memory and the port all work through it; the
    // memory also needs the bus.
    ASSERT_EQ(usb_.Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_.Initialize(&usb_), 0);
    ASSERT_EQ(memory_.Initialize(&usb_, &i2c_), 0);
    const uint32_t portRecord[2] = {0x3301, static_cast<uint32_t>(deviceType_)};
    ASSERT_EQ(port_.Initialize(&usb_, portRecord), 0);
    reader_ = std::make_unique<ArReaderStandIn>(&usb_, &i2c_, &memory_, &port_);
    chip_ = std::make_unique<ci::CCamAR1820HS>();
    chip_->SetClock(&clock_);
  }
  int32_t Start() {
    // Only the first four bytes carry a value, the device type; the other twelve stay zero.
    uint8_t record[16] = {};
    std::memcpy(record, &deviceType_, 4);
    return chip_->Initialize(reader_.get(), record);
  }
  void OpenAndStart(sb::BoardConfig config = Fx3Board()) {
    Open(config);
    ASSERT_EQ(Start(), 0);
    // Drops what initialisation wrote and logged, so later counts cover only the test's own
    // actions.
    sensor_->ClearWrites();
    board_->ClearLog();
  }
  ci::CCamAR1820HS* Chip() { return chip_.get(); }
  sb::Ar1820Sensor* Sensor() { return sensor_.get(); }
  // The values the sensor received for one register, in order.
  std::vector<uint16_t> WritesOf(uint16_t reg) const {
    std::vector<uint16_t> out;
    for (const auto& [r, v] : sensor_->Writes())
      if (r == reg) out.push_back(v);
    return out;
  }
  // Vendor requests of one request code the board saw.
  size_t RequestsOf(uint8_t request) const {
    size_t n = 0;
    for (const auto& r : Vendor(*board_))
      if (r.setup[1] == request) ++n;
    return n;
  }
  size_t PipeResets() const {
    size_t n = 0;
    for (const auto& r : board_->Log())
      if (r.ioctl == 0x222008) ++n;
    return n;
  }
  std::vector<uint8_t> Frame(int32_t mode) {
    int32_t w = 0, h = 0;
    uint32_t size = 0;
    korvane::GetVideoModeSize(mode, &w, &h, &size);
    // The 0xAB fill lets a test recognise bytes that a grab left untouched.
    return std::vector<uint8_t>(size, 0xAB);
  }

  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<sb::Ar1820Sensor> sensor_;
  hq::UsbDeviceCommon usb_;
  hq::CCamI2C i2c_;
  hq::CCamMemorySPI memory_;
  ci::CCamPort port_;
  std::unique_ptr<ArReaderStandIn> reader_;
  ci::VirtualChipClock clock_;
  int32_t deviceType_ = 1;
  uint32_t light_ = 1;
  // Declared last so that it is destroyed first, while the reader, clock and buses it was given
  // still exist.
  std::unique_ptr<ci::CCamAR1820HS> chip_;
};

}  // namespace tavrin_test
