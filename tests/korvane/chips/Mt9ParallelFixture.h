// A board with an MT9P031 or MT9T001 on its parallel bus and the services
// the driver takes from the reader object: transport, I2C bus, memory,
// port, the controller's firmware (FX2 or FX3 kind) and a light unit that
// answers its version. The driver waits on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <memory>
#include <vector>

#include "korvane/CameraTables.h"
#include "korvane/chips/CamMT9P031.h"
#include "korvane/chips/CamMT9T001.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/ReaderStandIn.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/Firmware.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/SimMt9Parallel.h"

namespace tavrin_test {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Accepts light and command calls without changing anything a test can see; the light that reaches
// the simulated sensor comes from Mt9Board::light_ instead.
class LightUnitStandIn : public korvane::hw::ILight {
 public:
  int32_t SetLight(int32_t, uint8_t, bool) override { return 0; }
  int32_t GetVersion(uint16_t* version, bool) override {
    if (version) *version = version_;
    return 0;
  }
  int32_t ExecuteCommand(int32_t, void*) override { return korvane::hw::kNotAvailable; }
  void SetLock(std::recursive_mutex*) override {}
  void SetAuxHandle(korvane::hw::II2C*) override {}
  uint16_t version_ = 0x2B06;
};

class Mt9ReaderStandIn : public ReaderStandIn {
 public:
  Mt9ReaderStandIn(hq::UsbDeviceCommon* usb, hq::II2C* i2c, korvane::hw::IMemory* memory, ci::IPort* port,
                   korvane::hw::IFirmware* firmware, korvane::hw::ILight* light)
      : ReaderStandIn(usb, i2c, memory), port_(port), firmware_(firmware), light_(light) {}
  korvane::hw::IFirmware* GetFirmware() override { return firmware_; }
  ci::IPort* GetPort() override { return port_; }
  korvane::hw::ILight* GetLightController(bool) override { return light_; }

 private:
  ci::IPort* port_;
  korvane::hw::IFirmware* firmware_;
  korvane::hw::ILight* light_;
};

// The light on the scene by light number: white (1), infrared (2, red
// strongest), ultraviolet (3, blue) and a dim white for the rest.
inline sb::Illumination Mt9LightOf(uint32_t light) {
  switch (light) {
    case 2: return {1.2, 0.8, 0.6};
    case 3: return {0.3, 0.4, 0.9};
    case 1: return {0.8, 1.0, 0.7};
    default: return {0.6, 0.7, 0.6};
  }
}

template <typename Chip>
class Mt9Board : public BoardFixture {
 protected:
  // Subclasses that a test derives from CCamMT9P031 also count as MT9P031; every other Chip is
  // simulated as an MT9T001.
  static constexpr sb::Mt9Kind Kind() {
    return std::is_base_of_v<ci::CCamMT9P031, Chip> ? sb::Mt9Kind::MT9P031 : sb::Mt9Kind::MT9T001;
  }
  // `highSpeed` is USB parameter 5 as the transport reports it. A test may
  // open several boards in turn; the last one is the driver's.
  void Open(sb::BoardConfig config = Fx2Board(), bool highSpeed = false) {
    // The counter gives each opened board its own port: the first FX2 board gets "2-1", and an FX3
    // board opened next gets "3-2" with serial "FX3SN-3-2".
    config.port = (config.fx3 ? "3-" : "2-") + std::to_string(++opened_);
    if (config.fx3) config.serial = "FX3SN-" + config.port;
    board_ = Add(config);
    eeprom_ = sb::AddEeprom(*board_, true);
    sensor_ = sb::AddMt9Parallel(*board_, Kind());
    // The callback reads light_ when it is called, so a later change of light_ takes effect
    // without registering it again.
    sensor_->SetIllumination([this] { return Mt9LightOf(light_); });
    usb_ = std::make_unique<hq::UsbDeviceCommon>();
    i2c_ = std::make_unique<hq::CCamI2C>();
    memory_ = std::make_unique<hq::CCamMemoryI2C>();
    port_ = std::make_unique<ci::CCamPort>();
    // A failing ASSERT_EQ leaves Open but not the calling test, and chip_ is then not created for
    // this board.
    ASSERT_EQ(usb_->Initialize(board_->Path().c_str(), false), 0);
    const uint8_t hs = highSpeed ? 1 : 0;
    usb_->SetParam(5, &hs);
    ASSERT_EQ(i2c_->Initialize(usb_.get()), 0);
    ASSERT_EQ(memory_->Initialize(usb_.get(), i2c_.get()), 0);
    const uint32_t portRecord[2] = {0x3301, static_cast<uint32_t>(deviceType_)};
    ASSERT_EQ(port_->Initialize(usb_.get(), portRecord), 0);
    // The firmware object must exist before the reader, which takes its raw pointer, and can be
    // initialized only afterwards, because Initialize takes the reader.
    if (config.fx3)
      firmware_ = std::make_unique<ci::CCamFirmwareFX3>();
    else
      firmware_ = std::make_unique<ci::CCamFirmware>();
    reader_ = std::make_unique<Mt9ReaderStandIn>(usb_.get(), i2c_.get(), memory_.get(), port_.get(), firmware_.get(),
                                                 withLight_ ? &lightUnit_ : nullptr);
    ASSERT_EQ(firmware_->Initialize(reader_.get()), 0);
    // The chip is only constructed here; Start initializes it, so a test can still prepare the
    // sensor or the chip in between.
    chip_ = std::make_unique<Chip>();
    chip_->SetClock(&clock_);
  }
  Chip& chip() { return *chip_; }
  int32_t Start(uint32_t flags = 0, uint8_t startStage = 0) {
    // Bytes 0-3 hold the device type, 4-7 the flags and 8 the start stage; 9 and 10 stay zero. On
    // a little-endian host, type 5 with flags 1 and stage 2 gives 05 00 00 00 01 00 00 00 02 00
    // 00.
    uint8_t record[11] = {};
    std::memcpy(record, &deviceType_, 4);
    std::memcpy(record + 4, &flags, 4);
    record[8] = startStage;
    return chip_->Initialize(reader_.get(), record);
  }
  // Keeps the order of the writes and repeated values, so a test can check a sequence as well as
  // the last value.
  std::vector<uint16_t> WritesOf(uint8_t reg) const {
    std::vector<uint16_t> out;
    for (const auto& [r, v] : sensor_->Writes())
      if (r == reg) out.push_back(v);
    return out;
  }
  // Vendor requests of one code the board saw.
  size_t RequestsOf(uint8_t request) const {
    size_t n = 0;
    // Byte 1 of a USB setup packet is the request code.
    for (const auto& r : Vendor(*board_))
      if (r.setup[1] == request) ++n;
    return n;
  }
  int32_t Calibrate(uint32_t light, uint32_t mode) {
    // Switch the scene first, so that frames taken during the step show the light the step names.
    light_ = light;
    struct {
      uint32_t light, video, camera;
    } step{light, mode, 1};
    return chip_->CalibrateV(&step);
  }
  // Uses one colour gain for all four channels and returns the chip's last row, so edits through
  // the reference reach the driver's table. The check is EXPECT_EQ because ASSERT_EQ cannot be
  // used in a function that returns a value.
  ci::SettingsRow& AddEntry(uint32_t mode, uint32_t light, uint16_t exposure, uint16_t gain, uint16_t colour = 8) {
    ci::SettingsRow row;
    row.videoMode = mode;
    row.lightMode = light;
    row.exposure = exposure;
    row.gain = gain;
    row.blue = row.red = row.greenBlue = row.greenRed = colour;
    EXPECT_EQ(ci::AppendSettingsEntry(*chip_, row), 0);
    return chip_->Settings()[chip_->SettingsCount() - 1];
  }
  // Follows the chip's current video mode; width and height are needed only for the call.
  uint32_t FrameSize() {
    int32_t w = 0, h = 0;
    uint32_t size = 0;
    korvane::GetVideoModeSize(chip_->GetVideoMode(), &w, &h, &size);
    return size;
  }

  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  std::shared_ptr<sb::SimMt9Parallel> sensor_;
  std::unique_ptr<hq::UsbDeviceCommon> usb_;
  std::unique_ptr<hq::CCamI2C> i2c_;
  std::unique_ptr<hq::CCamMemoryI2C> memory_;
  std::unique_ptr<ci::CCamPort> port_;
  std::unique_ptr<hq::IFirmware> firmware_;
  LightUnitStandIn lightUnit_;
  // Read by Open, so clear it beforehand to give the driver a null light controller.
  bool withLight_ = true;
  std::unique_ptr<Mt9ReaderStandIn> reader_;
  ci::VirtualChipClock clock_;
  // Goes into both the port record in Open and the chip record in Start; change it before Open to
  // keep the two equal.
  int32_t deviceType_ = 5;
  uint32_t light_ = 1;
  int opened_ = 0;
  // Declared last so that it is destroyed first, while the reader, clock and services it was given
  // still exist.
  std::unique_ptr<Chip> chip_;
};

}  // namespace tavrin_test
