// The own readers, driven through the control library "Korvane".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/ReaderDevice.h"

namespace lumtar {

class TCypressDevice : public TReaderDevice {
 public:
  // The name the control library is loaded by.
  static constexpr const char* kControlLibrary = "Korvane";

  TCypressDevice();
  ~TCypressDevice() override;

  // Appends one reader per attached reader; true when one was added.
  static bool EnumerateReaders(std::vector<std::unique_ptr<TReaderDevice>>& out, uint8_t logLevel);

  bool Connect() override;
  void Disconnect(bool unplugged) override;
  bool IsDocumentAvailable() override;
  int32_t AcquireImages(int32_t mode, const std::vector<uint32_t>& lights, int32_t variant, int32_t flag) override;
  int32_t SetDeviceLightFilter(const int32_t* filter) override;
  int32_t SetLED(const uint32_t* led) override;
  int32_t Beep() override;
  int32_t Calibration() override;
  uint32_t GetMaxResolutionMode() const override;
  uint32_t GetMinResolutionMode() const override;
  int32_t EnableSensor(bool on) override;
  int32_t ExecuteDocBoundsCommand(int32_t code, int32_t value, void* pointer);
  void SetVideodetectionParams(bool sensorOn) override;
  int32_t GetThreadMode(uint32_t* mode) override;
  int32_t SetThreadMode(uint32_t mode) override;
  bool IsDeviceOpen() const override { return deviceHandle != 0; }
  void ProtectNoise(bool on);

  // True while a removal notice for the device handle is registered.
  bool RemovalNoticeRegistered() const { return removalNotice_ != nullptr; }

 private:
  int32_t Special(uint32_t command, void* data, uint32_t size);
  static void RemovalNotice(void* context, uint64_t handle);
  void* removalNotice_ = nullptr;
};

}  // namespace lumtar
