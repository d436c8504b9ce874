// The I2C bridge on a separate USB HID board, used by readers of device
// type 20 for the devices other objects reach through the reader: writes of
// up to 5 bytes and reads of up to 4, one report each, numbered by an 8-bit
// message counter.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "platform/readerio/HidBridge.h"

namespace ci {

// Results of the bridge.
inline constexpr int32_t kBridgeMissing = -27;
inline constexpr int32_t kBridgeNotReady = -28;
inline constexpr int32_t kBridgeStale = -29;

inline constexpr uint16_t kOakVendorId = 0x1B67;
inline constexpr uint16_t kOakProductId = 0x0013;
// The wait of one report transfer.
inline constexpr uint32_t kOakWaitMs = 1000;

class COakI2C : public hwdeviceqzt::II2C {
 public:
  COakI2C() = default;
  ~COakI2C() override;

  int32_t Initialize(hwdeviceqzt::IUsbDevice* usb) override;
  int32_t InitializeOak();
  int32_t Write(uint16_t device, const uint8_t* data, uint32_t length) override;
  int32_t Read(uint16_t device, uint8_t* buffer, uint32_t length) override;
  int32_t WriteReg(uint16_t, uint16_t, const uint8_t*, uint32_t) override { return hwdeviceqzt::kBadArgument; }
  int32_t ReadReg(uint16_t, uint16_t, uint8_t*, uint32_t) override { return hwdeviceqzt::kBadArgument; }
  int32_t WriteBig(uint16_t, const uint8_t*, uint32_t) override { return hwdeviceqzt::kBadArgument; }
  // Not offered by the bridge: nothing to do.
  int32_t SendRaw(uint32_t, const uint8_t*) override { return 0; }
  int32_t ExecuteCommand(uint16_t, const uint8_t*, uint32_t, uint8_t*, uint32_t) override { return 0; }

  uint8_t MessageNumber() const { return message_; }
  bool Ready() const { return ready_; }
  // Sets the counter (the board's answers are judged against it).
  void SetMessageNumber(uint8_t number) { message_ = number; }

 private:
  void Close();
  int Transfer(bool write, uint8_t* report, size_t length, const char* timeoutLine);

  std::mutex lock_;
  hwdeviceqzt::IUsbDevice* usb_ = nullptr;  // kept, not used
  uint8_t message_ = 0;
  bool ready_ = false;
  std::unique_ptr<platform::readerio::HidLibrary> library_;
  std::unique_ptr<platform::readerio::HidDevice> device_;
};

}  // namespace ci
