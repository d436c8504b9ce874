// The general-purpose I/O lines of the reader's USB controller: on an FX2
// reader the 8-bit ports D (1) and A (2), on an FX3 reader the 32-bit GPIO
// word (3). The port sets the lines' directions for each reader type once.
#pragma once

#include <cstdint>
#include <mutex>

namespace hwdeviceqzt {
class IUsbDevice;
}

namespace ci {

inline constexpr int32_t kPortD = 1;
inline constexpr int32_t kPortA = 2;
inline constexpr int32_t kPortGpio = 3;

class IPort {
 public:
  virtual ~IPort() = default;
  // `record`: {32-bit firmware version, 32-bit device type}.
  virtual int32_t Initialize(hwdeviceqzt::IUsbDevice* usb, const uint32_t* record) = 0;
  virtual int32_t SetPortDirection(int32_t port, const uint8_t* direction, uint32_t mask) = 0;
  virtual int32_t Read(int32_t port, uint32_t* value) = 0;
  // Changes only the masked lines.
  virtual int32_t Write(int32_t port, uint32_t value, uint32_t mask) = 0;
  virtual int32_t WriteRead(int32_t port, uint32_t value, uint32_t* result, uint32_t mask) = 0;
};

class CCamPort : public IPort {
 public:
  int32_t Initialize(hwdeviceqzt::IUsbDevice* usb, const uint32_t* record) override;
  int32_t SetPortDirection(int32_t port, const uint8_t* direction, uint32_t mask) override;
  int32_t Read(int32_t port, uint32_t* value) override;
  int32_t Write(int32_t port, uint32_t value, uint32_t mask) override;
  int32_t WriteRead(int32_t port, uint32_t value, uint32_t* result, uint32_t mask) override;

 private:
  int32_t Direction(int32_t port, uint32_t value, uint32_t mask);

  std::recursive_mutex* lock_ = nullptr;
  hwdeviceqzt::IUsbDevice* usb_ = nullptr;
  uint32_t firmwareVersion_ = 0;
  uint32_t deviceType_ = 0;
};

}  // namespace ci
