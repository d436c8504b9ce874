// The document sensor inside the light-board controller: the controller on
// the reader's I2C bus does the optical detection; this object polls it from
// a thread of its own, reports each change of state through the host's state
// callback or the reader's presence event, drives the indicator diode, keeps
// the reader's watchdog alive, switches the contactless antenna of the
// readers that have one and passes the controller's host requests to an
// opt-in handler.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "korvane/LibrarySettings.h"
#include "korvane/hw/ReaderHardware.h"
#include "korvane/sensors/Sensor.h"

namespace hwdeviceqzt {
class II2C;
class IUsbDevice;
}  // namespace hwdeviceqzt

namespace ci {

class IVideoChip;

// Answers of the sensor.
inline constexpr int32_t kSensorNotCalibrated = -26;
inline constexpr int32_t kNoDocumentPosition = -30;

class CCamSensor : public ISensor {
 public:
  CCamSensor();
  ~CCamSensor() override;
  CCamSensor(const CCamSensor&) = delete;
  CCamSensor& operator=(const CCamSensor&) = delete;

  int32_t Initialize(korvane::hw::IReaderDevice* device, bool prepare) override;
  int32_t Uninitialize() override;
  int32_t RunSensor() override;
  int32_t StopSensor() override;
  int32_t ReloadTimer() override { return 0; }
  bool IsRunning() override { return running_.load(); }
  int32_t GetState(int32_t* state) override;
  int32_t GetAuxState(int32_t* state) override;
  // The command entry (codes of `SensorCommand`).
  int32_t SwitchRFID(int32_t code, void* data) override;
  // The contactless antenna of the readers whose controller switches it.
  int32_t SwitchRFID(bool on);

  // Ends and joins the polling thread (without the device lock); the
  // owner calls it before the objects the thread uses go away.
  void EndPolling();

  // The controller's requests go nowhere unless a handler takes them.
  void SetHostRequestHandler(HostRequestHandler handler);

  // The controller commands, each under the device lock.
  int32_t ShutDown();
  int32_t SwitchOn();
  int32_t CalibrateSens();
  int32_t CalibrateReflectionSensor();
  int32_t StopSens();
  int32_t StartSens();
  int32_t LightsOff();

  uint16_t ControllerAddress() const { return address_.load(); }
  uint16_t ControllerVersion() const { return version_; }
  bool HasThread() const;
  bool TimerEnabled() const { return timerEnabled_.load(); }
  bool TimerPending() const { return timerPending_.load(); }

  static constexpr uint16_t kStandardAddress = 0x0422;
  static constexpr uint16_t kAlternativeAddress = 0x0C22;
  // Periods of the polling thread.
  static constexpr std::chrono::milliseconds kStartDelay{1500};
  static constexpr std::chrono::milliseconds kFreePeriod{300};
  static constexpr std::chrono::milliseconds kDocumentPeriod{450};
  static constexpr std::chrono::milliseconds kBusyPeriod{300};

 private:
  // Controller classes by version.
  bool HardwareSensor() const;
  bool EarlyController() const;
  uint8_t Generation() const { return static_cast<uint8_t>(version_ >> 8); }
  bool ReportsDisabled() const;

  int32_t PrepareThread();
  int32_t GetStateReal(int32_t* out);
  int32_t Calibrate();
  int32_t DoTimerCmd(uint8_t command);
  // A two-byte command to the controller; with `fallback` a failure at the
  // standard address moves to the alternative one and tries once more.
  int32_t Command(uint8_t command, uint8_t argument, const char* name, bool fallback);
  int32_t CommandAt(uint16_t address, uint8_t command, uint8_t argument);
  int32_t Diode(uint32_t colour, uint8_t diode, uint8_t parameter);
  void HandleHostRequest(uint8_t request);
  void ThreadMain();
  // Waits while paused and for `period`; false when the thread is to end.
  bool WaitForNextRound(std::chrono::milliseconds period);

  std::atomic<SensorCallbackHolder*> holder_{nullptr};
  std::recursive_mutex* lock_ = nullptr;
  korvane::hw::UsbDeviceCommon* usb_ = nullptr;
  hwdeviceqzt::IUsbDevice* transport_ = nullptr;
  korvane::hw::IReaderDevice* reader_ = nullptr;
  uint16_t version_ = 0;
  korvane::hw::ILight* light_ = nullptr;
  IVideoChip* videoChip_ = nullptr;
  std::atomic<uint8_t> indicatorOff_{0};
  korvane::PassportEvent event_;
  std::atomic<int32_t> lastState_{0};
  std::atomic<bool> running_{false};
  hwdeviceqzt::II2C* i2c_ = nullptr;
  std::atomic<uint16_t> address_{kStandardAddress};
  int32_t deviceType_ = 0;
  std::atomic<bool> timerEnabled_{false};
  std::atomic<bool> timerPending_{false};
  std::thread thread_;
  mutable std::mutex threadMutex_;
  std::condition_variable threadSignal_;
  bool pause_ = false;
  bool quit_ = false;

  // Host requests (polling thread, under the device lock).
  std::mutex handlerMutex_;
  HostRequestHandler handler_;
  uint8_t lastRequest_ = 0;
  std::chrono::steady_clock::time_point requestDiodeOff_{};
  bool requestDiodeOn_ = false;
  // Set while a recalibration asked by the controller runs.
  bool recalibrating_ = false;
};

}  // namespace ci
