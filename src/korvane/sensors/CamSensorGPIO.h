// The optical sensor on the FX3 GPIO word of device types 32 and 67: each
// sample strobes line 0 and reads the word three times, 15 ms apart; a
// clear bit 7 is a covered reading, and with hysteresis three covered
// readings report a document, three uncovered ones its removal.
#pragma once

#include <cstdint>

#include "korvane/sensors/FamilySensor.h"

namespace ci {

class IPort;

class CamSensorGPIO : public FamilySensor {
 public:
  CamSensorGPIO() = default;
  ~CamSensorGPIO() override;

  int32_t Initialize(korvane::hw::IReaderDevice* device, bool prepare) override;
  int32_t Uninitialize() override;
  int32_t RunSensor() override;
  int32_t StopSensor() override;
  int32_t ReloadTimer() override { return 0; }
  int32_t SwitchRFID(int32_t code, void* data) override;

 protected:
  int32_t GetStateReal(int32_t* out) override;
  const PollingConstants& Polling() const override;

 private:
  int32_t PrepareThread();
  bool Served() const { return deviceType_ == 32 || deviceType_ == 67; }

  IPort* port_ = nullptr;
  uint32_t deviceType_ = 0;
};

}  // namespace ci
