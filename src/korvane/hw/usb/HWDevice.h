// The camera driver's handle of one reader: its I/O controls, the
// vendor-request block, the overlapped frame reads and the FIFO and
// interrupt control. Embedded in the reader's USB device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/readerio/CameraDriverPort.h"

namespace hwdeviceqzt {

inline constexpr uint64_t kInvalidHandle = ~uint64_t{0};
// The most reads one frame may queue.
inline constexpr uint32_t kMaxQueuedReads = 255;

// What the open found out.
struct OpenCapabilities {
  uint16_t productId = 0;
  int32_t connectionClass = 0;
  bool capA2 = false;
  bool capBoardInfo = false;
  bool capFx3Extras = false;
  bool capParam11 = false;
  bool capBulkWrite = false;
  bool needsCoolDown = false;
  bool capGpioCombined = false;
};

class HWDevice {
 public:
  HWDevice() = default;
  ~HWDevice();
  HWDevice(const HWDevice&) = delete;
  HWDevice& operator=(const HWDevice&) = delete;

  // Opens the path (null or empty: the first listed reader).
  int32_t Open(const char* path, OpenCapabilities* caps, bool controlInterface);
  void Close();

  // The vendor-request block through the driver; the driver call's success.
  bool DeviceIoControlHWVendor(const uint8_t* block, uint32_t blockLength, uint8_t* output, uint32_t outputLength,
                               uint32_t* returned);
  int32_t SetInterfaceHW(int32_t setting);
  int32_t ResetPipeHW();
  int32_t AbortPipe(uint8_t pipe);
  int32_t AsyncReadFile(uint8_t* buffer, uint32_t size, bool single);
  int32_t GetResultsBlocked(uint32_t timeoutMs, uint32_t* bytes);
  int32_t InterruptsControl(uint16_t intParam, bool startFifo);

  // (major, minor, build) below / at least the given version.
  bool DriverBelow(uint16_t major, uint16_t minor, uint16_t build) const;

  uint64_t Handle() const { return handle_; }
  bool Connected() const { return connected_; }
  bool IsFx3() const { return isFx3_; }
  bool HostNotEhci() const { return hostNotEhci_; }
  uint8_t SpeedCode() const { return speedCode_; }
  uint16_t IntParam() const { return intParam_; }
  const uint16_t* DriverVersion() const { return driverVersion_; }
  const char* DevicePath() const { return devicePath_; }
  size_t PendingReads() const { return pendingReads_.size(); }
  uint32_t LastError() const { return lastError_; }

 private:
  bool Ioctl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength, uint32_t* returned);
  bool Vendor1(uint8_t request, uint8_t* out, uint32_t length);

  struct PendingRead {
    int64_t id = -1;
    uint32_t error = 0;
  };

  uint16_t driverVersion_[3] = {0, 0, 0};
  char devicePath_[256] = {};
  uint64_t handle_ = kInvalidHandle;
  bool hostNotEhci_ = false;
  bool isFx3_ = false;
  uint16_t intParam_ = 0;
  std::vector<PendingRead> pendingReads_;
  bool connected_ = false;
  uint8_t speedCode_ = 1;
  std::unique_ptr<platform::readerio::CameraDriverPort> port_;
  uint32_t lastError_ = 0;
};

// The handles open on a device-interface path (lower-cased comparison past
// the first four characters).
std::vector<uint64_t> HandlesOpenOn(const std::string& path);

// Versions compare as (major, minor, build) tuples.
bool VersionBelow(const uint16_t version[3], uint16_t major, uint16_t minor, uint16_t build);

}  // namespace hwdeviceqzt
