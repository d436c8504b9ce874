// A board with an MT9F002 or MT9J003 sensor model and the services its
// driver takes from the reader object: transport, I2C bus, memory, port
// and a firmware object.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "korvane/chips/CamMT9F002.h"
#include "korvane/chips/CamMT9J003.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/ReaderStandIn.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/BoardSensors.h"

namespace tavrin_test {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Answers the version only; the drivers keep it and never call it.
class FirmwareStandIn : public korvane::hw::IFirmware {
 public:
  int32_t GetVersion(uint32_t* version) override {
    if (version) *version = 0x3301;
    return 0;
  }
  int32_t GetAvailableMemory(uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t GetHardwareNumber(uint8_t*, uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t LoadProductId(uint16_t) override { return korvane::hw::kNotAvailable; }
};

class ChipReaderStandIn : public ReaderStandIn {
 public:
  ChipReaderStandIn(hq::UsbDeviceCommon* usb, hq::II2C* i2c, korvane::hw::IMemory* memory, ci::IPort* port)
      : ReaderStandIn(usb, i2c, memory), port_(port) {}
  korvane::hw::IFirmware* GetFirmware() override { return &firmware_; }
  ci::IPort* GetPort() override { return port_; }

 private:
  ci::IPort* port_;
  FirmwareStandIn firmware_;
};

// A white light, an infrared one (red channel strongest), an ultraviolet
// one (blue) and a dim white one, by light number.
inline sb::Illumination LightOf(uint32_t light) {
  switch (light) {
    case 2: return {1.2, 0.8, 0.6};
    case 3: return {0.3, 0.4, 0.9};
    case 4: return {0.9, 1.0, 1.1};
    default: return {0.8, 1.0, 0.7};
  }
}

template <typename Chip>
class MicronBoard : public BoardFixture {
 protected:
  // `usb` lets a test put a transport of its own in.
  void Open(sb::MicronKind kind, sb::BoardConfig config = Fx2Board(), hq::UsbDeviceCommon* usb = nullptr) {
    board_ = Add(config);
    eeprom_ = sb::AddEeprom(*board_, true);
    sensor_ = sb::AddMicronSensor(*board_, kind);
    sensor_->SetIllumination([this] { return LightOf(light_); });
    usb_ = usb ? usb : &ownUsb_;
    ASSERT_EQ(usb_->Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_.Initialize(usb_), 0);
    // The FX3 readers keep their records in the SPI flash.
    hq::IMemory* memory = &memory_;
    if (config.fx3) {
      ASSERT_EQ(flash_.Initialize(usb_, nullptr), 0);
      memory = &flash_;
    } else {
      ASSERT_EQ(memory_.Initialize(usb_, &i2c_), 0);
    }
    const uint32_t portRecord[2] = {0x3301, deviceType_};
    ASSERT_EQ(port_.Initialize(usb_, portRecord), 0);
    reader_ = std::make_unique<ChipReaderStandIn>(usb_, &i2c_, memory, &port_);
    if (virtualClock_) chip_.SetClock(&clock_);
  }
  int32_t Start() {
    uint8_t record[11] = {};
    std::memcpy(record, &deviceType_, 4);
    return chip_.Initialize(reader_.get(), record);
  }
  // Register writes the sensor saw, only those of `reg`.
  std::vector<uint16_t> WritesOf(uint16_t reg) const {
    std::vector<uint16_t> out;
    for (const auto& [r, v] : sensor_->Writes())
      if (r == reg) out.push_back(v);
    return out;
  }

  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  std::shared_ptr<sb::MicronSensor> sensor_;
  hq::UsbDeviceCommon ownUsb_;
  hq::UsbDeviceCommon* usb_ = nullptr;
  hq::CCamI2C i2c_;
  hq::CCamMemoryI2C memory_;
  hq::CCamMemorySPI flash_;
  // Drivers wait on a clock that only counts the waits when set.
  bool virtualClock_ = false;
  ci::VirtualChipClock clock_;
  ci::CCamPort port_;
  std::unique_ptr<ChipReaderStandIn> reader_;
  uint32_t deviceType_ = 1;
  uint32_t light_ = 1;
  Chip chip_;
};

}  // namespace tavrin_test
