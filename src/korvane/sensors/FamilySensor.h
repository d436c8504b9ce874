// What the family sensors (stripe target with camera or software window,
// card-motor controller, GPIO optical line) share: the bound reader
// objects, the presence event, the state callback, and the polling thread
// that samples under a try-lock, drives the indicator and reports every
// change of state. Each class gives its constants and its sample.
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
class IUsbDevice;
}  // namespace hwdeviceqzt

namespace ci {

inline constexpr int32_t kSensorNoBuffer = -33;
inline constexpr int32_t kSensorNoPosition = -30;

// The polling thread's constants of one class.
struct PollingConstants {
  const char* threadName;
  std::chrono::milliseconds startDelay;
  std::chrono::milliseconds presentPeriod;
  std::chrono::milliseconds idlePeriod;
  bool indicator;
  // Indicator colours of the states 1, 0 and 4 (0 for 4: not a state of
  // the class).
  uint32_t colourPresent, colourFree, colourInside;
};

class FamilySensor : public ISensor {
 public:
  FamilySensor() = default;
  ~FamilySensor() override;
  FamilySensor(const FamilySensor&) = delete;
  FamilySensor& operator=(const FamilySensor&) = delete;

  bool IsRunning() override { return running_.load(); }
  // The state last reported, read under the device lock when there is one.
  int32_t GetState(int32_t* state) override;
  int32_t GetAuxState(int32_t* state) override;

  bool HasThread() const;
  bool EventValid() const { return event_.valid != 0; }
  // The state last reported (also the state the samples start from).
  int32_t LastState() const { return lastState_.load(); }

 protected:
  // One sample under the device lock; writes the state on success.
  virtual int32_t GetStateReal(int32_t* out) = 0;
  // What the thread does before each sample (with the lock held).
  virtual void BeforeSample() {}
  virtual const PollingConstants& Polling() const = 0;

  // The device lock of the reader's USB device (null when it has none).
  std::recursive_mutex* LockOf(korvane::hw::UsbDeviceCommon* usb);
  // Makes the presence event unless it is valid; a failing GUID read is
  // returned.
  int32_t CreateEvent(const char* className);
  // Starts the thread paused.
  void StartThread();
  // Ends and joins the thread (call without the device lock), closes the
  // event.
  void EndThread();
  void Resume();
  void Pause();
  // Reports a state to the host: the callback when a holder is set (and
  // its function is not null), else the presence event.
  void Notify(int32_t state, uint64_t handle, const char* callbackLog, const char* eventLog);
  int32_t Diode(uint32_t colour, uint8_t diode, uint8_t parameter);
  bool Paused();

  std::atomic<SensorCallbackHolder*> holder_{nullptr};
  std::recursive_mutex* lock_ = nullptr;
  korvane::hw::UsbDeviceCommon* usb_ = nullptr;
  hwdeviceqzt::IUsbDevice* transport_ = nullptr;
  korvane::hw::IReaderDevice* reader_ = nullptr;
  korvane::hw::ILight* light_ = nullptr;
  korvane::PassportEvent event_;
  std::atomic<int32_t> indicatorOff_{0};
  std::atomic<int32_t> lastState_{0};
  std::atomic<bool> running_{false};

 private:
  void ThreadMain();
  // Waits `period` and then while paused; false when the thread is to end.
  bool WaitForNextRound(std::chrono::milliseconds period);

  std::thread thread_;
  mutable std::mutex threadMutex_;
  std::condition_variable threadSignal_;
  bool pause_ = false;
  bool quit_ = false;
  uint32_t colour_ = 0;
};

}  // namespace ci
