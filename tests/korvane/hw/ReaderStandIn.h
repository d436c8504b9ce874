// A reader object that answers only the getters of the transport, the I2C
// bus and the memory, for the hardware objects that find their siblings through it.
#pragma once

#include "korvane/hw/ReaderHardware.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"

namespace tavrin_test {

class ReaderStandIn : public korvane::hw::IReaderDevice {
 public:
  ReaderStandIn(hwdeviceqzt::UsbDeviceCommon* usb, hwdeviceqzt::II2C* i2c, korvane::hw::IMemory* memory = nullptr)
      : usb_(usb), i2c_(i2c), memory_(memory) {}
  korvane::hw::UsbDeviceCommon* GetUsbDevice() override { return usb_; }
  korvane::hw::IFirmware* GetFirmware() override { return nullptr; }
  korvane::hw::ILight* GetLightController(bool) override { return nullptr; }
  korvane::hw::ISensor* GetSensor(bool) override { return sensor_; }
  korvane::hw::II2C* GetI2C() override { return i2c_; }
  korvane::hw::IVideoChip* GetVideoChip() override { return nullptr; }
  korvane::hw::IMemory* GetMemory() override { return memory_; }
  korvane::hw::IDisplay* GetDisplay() override { return nullptr; }
  int32_t Initialize(const korvane::hw::InitializeRequest&) override { return korvane::hw::kNotAvailable; }
  int32_t UnInitialize() override { return 0; }
  int32_t SetLog(uint8_t) override { return 0; }
  int32_t ReadDeviceParam(int32_t, void*) override { return korvane::hw::kNotAvailable; }
  int32_t WriteDeviceParam(int32_t, const void*) override { return korvane::hw::kNotAvailable; }
  int32_t GetInterfaceKind(uint32_t*) override { return korvane::hw::kNotAvailable; }
  int32_t Calibrate(const korvane::hw::CALIBRATION_CONFIG&) override { return korvane::hw::kNotAvailable; }
  int32_t CalibrateReaderFocus(int32_t, int32_t, int32_t) override { return korvane::hw::kNotAvailable; }

  // The presence sensor the getter answers (none by default).
  void SetSensor(korvane::hw::ISensor* sensor) { sensor_ = sensor; }

 private:
  hwdeviceqzt::UsbDeviceCommon* usb_;
  hwdeviceqzt::II2C* i2c_;
  korvane::hw::IMemory* memory_;
  korvane::hw::ISensor* sensor_ = nullptr;
};

}  // namespace tavrin_test
