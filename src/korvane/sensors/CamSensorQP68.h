// The sensor of the readers whose controller on the I2C bus (device word
// 0x0422) detects the document and drives a card motor and the contactless
// antenna: it polls the controller for the document state (0 none, 1
// present, 4 inside the reader), runs the motor, reads and sets the motor's
// counter and timeout, switches the antenna and keeps the reader's watchdog
// alive. While bit 29 of the FX3 GPIO word is set (after the first poll)
// the poll leaves the controller alone and the state stands.
#pragma once

#include <chrono>
#include <cstdint>

#include "korvane/sensors/FamilySensor.h"

namespace hwdeviceqzt {
class II2C;
}  // namespace hwdeviceqzt

namespace ci {

class IPort;

class CCamSensorQP68 : public FamilySensor {
 public:
  static constexpr uint16_t kAddress = 0x0422;
  static constexpr uint32_t kGateBit = 1u << 29;
  static constexpr int kMotorPolls = 50;

  CCamSensorQP68();
  ~CCamSensorQP68() override;

  int32_t Initialize(korvane::hw::IReaderDevice* device, bool prepare) override;
  int32_t Uninitialize() override;
  int32_t RunSensor() override;
  int32_t StopSensor() override;
  int32_t ReloadTimer() override;
  int32_t GetState(int32_t* state) override;
  int32_t SwitchRFID(int32_t code, void* data) override;

  // The controller's operations, each under the device lock.
  int32_t MotorCtrl(uint8_t state);
  int32_t GetMotor(uint8_t* out);
  int32_t GetMotorCounter(uint16_t* out);
  int32_t GetMotorTimeout(uint16_t* out);
  int32_t ResetMotorCounter();
  int32_t SetMotorTimeout(uint16_t timeout);
  int32_t SwitchRFID(uint8_t value);
  int32_t CalibrateReflectionSensor();
  int32_t InitSensor();
  int32_t ShutDown();
  int32_t StartSens();
  int32_t StopSens();
  int32_t DoTimerCmd(uint8_t command);

  uint16_t ControllerVersion() const { return version_; }
  bool FirstPoll() const { return firstPoll_; }
  uint32_t WatchdogTimeout() const { return timeout_; }

 protected:
  int32_t GetStateReal(int32_t* out) override;
  void BeforeSample() override { DoTimerCmd(2); }
  const PollingConstants& Polling() const override;

 private:
  int32_t PrepareThread();
  int32_t Send(const uint8_t* bytes, uint32_t count, const char* name);
  // A one-byte query, its reply read after `waitMs`.
  int32_t Query(uint8_t command, int waitMs, uint8_t reply[2], const char* name, const char* readError);

  uint16_t version_ = 0;
  IPort* port_ = nullptr;
  hwdeviceqzt::II2C* i2c_ = nullptr;
  bool firstPoll_ = true;
  std::atomic<bool> timerEnabled_{false};
  std::chrono::steady_clock::time_point lastReload_;
  uint32_t timeout_ = 60;
};

}  // namespace ci
