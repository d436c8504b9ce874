// Readers of control libraries that follow the full device-list interface
// and describe their resolution modes themselves; made one per device-list
// entry by the generic listing (GetDevicesListExt / Populate).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "devices/ReaderDevice.h"

class ThirdPartyDevice : public TReaderDevice {
 public:
  // `folder`: where the library was found (empty: the loader's own folders).
  ThirdPartyDevice(const std::string& library, const uint8_t* block, int32_t index, const std::string& folder = {});
  ~ThirdPartyDevice() override;

  bool Connect() override;
  void Disconnect(bool unplugged) override;
  bool SetAcquisitionMode(int32_t mode) override;
  bool IsDocumentAvailable() override;
  int32_t AcquireImages(int32_t keepPrevious, const std::vector<uint32_t>& lights, int32_t variant,
                        int32_t flag) override;
  int32_t SetLED(const uint32_t* led) override;
  int32_t Beep() override;
  uint32_t GetMaxResolutionMode() const override;
  uint32_t GetMinResolutionMode() const override;
  int32_t EnableSensor(bool on) override;
  bool IsDeviceOpen() const override { return deviceHandle != 0; }
  int32_t GetDPI(int32_t mode) const override;
  // The resolution the library reports (command 123, any width); the model
  // table's at width 0 when the library does not support the command.
  // Raises when the library answers otherwise or none is bound.
  int32_t ResolutionAtWidth(int32_t width) const override;

  // The pixel count of a resolution-mode bit's frame (0 when not known).
  static uint64_t ModePixels(uint32_t mode);
  const std::string& LibraryName() const { return library_; }

 private:
  std::string library_;
  std::string folder_;
  std::map<uint64_t, uint32_t> modes_;  // pixel count -> mode bit
};

// The three readers of the generic listing.
class TARH_PRSDK_Device : public ThirdPartyDevice {
 public:
  using ThirdPartyDevice::ThirdPartyDevice;
  std::string GetDeviceModelName() const override { return "AR " + devicePath; }
  bool IsNotOutsideGroup() const override { return false; }
  bool IsNotType10000001() const override { return false; }
  bool LoadCalibrationData(int32_t, void*, int32_t*, int32_t) override { return false; }
};
class TXperixRealPassDevice : public ThirdPartyDevice {
 public:
  using ThirdPartyDevice::ThirdPartyDevice;
  std::string GetDeviceModelName() const override { return "Xperix " + devicePath; }
  bool IsNotOutsideGroup() const override { return false; }
  bool IsNotType10000001() const override { return true; }
};
class TWiseCubeWsdefDevice : public ThirdPartyDevice {
 public:
  using ThirdPartyDevice::ThirdPartyDevice;
  std::string GetDeviceModelName() const override { return "WiseCube " + devicePath; }
  bool HasLongShotTimeout() const override { return true; }
  bool IsNotOutsideGroup() const override { return false; }
  bool IsNotType10000001() const override { return false; }
};
