// The temperature probe on the reader's I2C bus (device word 0x0049): found
// at initialisation, set to quarter-degree one-shot conversions, and read
// one conversion at a time.
#pragma once

#include <cstdint>
#include <mutex>

#include "korvane/hw/ReaderHardware.h"

namespace hwdeviceqzt {

class II2C;
class IUsbDevice;

// The answer of a reading before the probe was found.
inline constexpr int32_t kProbeNotInitialized = -19630;

class ITemperatureSensor {
 public:
  virtual ~ITemperatureSensor() = default;
  virtual int32_t Initialize(korvane::hw::IReaderDevice* device) = 0;
  virtual bool IsInitialized() = 0;
  virtual int32_t Reserved() { return 0; }
  virtual int32_t GetTemperatureValue(float* value) = 0;
};

}  // namespace hwdeviceqzt

namespace ci {

class CCamTemperature : public hwdeviceqzt::ITemperatureSensor {
 public:
  static constexpr uint16_t kDevice = 0x0049;
  // Register 1: 10-bit resolution, shutdown between readings; with bit 7
  // one conversion.
  static constexpr uint8_t kConfiguration = 0x21;
  static constexpr uint8_t kOneShot = 0xA1;

  int32_t Initialize(korvane::hw::IReaderDevice* device) override;
  bool IsInitialized() override { return initialized_; }
  int32_t GetTemperatureValue(float* value) override;

 private:
  std::recursive_mutex* lock_ = nullptr;
  korvane::hw::IReaderDevice* device_ = nullptr;
  hwdeviceqzt::II2C* i2c_ = nullptr;
  hwdeviceqzt::IUsbDevice* usb_ = nullptr;
  bool initialized_ = false;
  float scale_ = 0.25f;
};

}  // namespace ci
