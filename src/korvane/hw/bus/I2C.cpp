#include "korvane/hw/bus/I2C.h"

#include <cstring>
#include <vector>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace hwdeviceqzt {

int32_t CCamI2C::Initialize(IUsbDevice* usb) {
  if (!usb) return kBadArgument;
  usb_ = usb;
  lock_ = usb->GetLock();
  return lock_ ? 0 : kNoDeviceLock;
}

int32_t CCamI2C::Send(const uint8_t* header, uint32_t headerLength, const uint8_t* data, uint32_t length,
                      uint8_t* reply, uint32_t replyLength) {
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  std::vector<uint8_t> command(headerLength + length);
  std::memcpy(command.data(), header, headerLength);
  if (length) std::memcpy(command.data() + headerLength, data, length);
  return usb_->SendCommand(command.data(), static_cast<uint32_t>(command.size()), reply, replyLength);
}

int32_t CCamI2C::WriteReg(uint16_t device, uint16_t reg, const uint8_t* data, uint32_t length) {
  if (!data) return kBadArgument;
  const uint8_t header[5] = {0x11, static_cast<uint8_t>(device >> 8), static_cast<uint8_t>(device),
                             static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return Send(header, 5, data, length, nullptr, 0);
}

int32_t CCamI2C::Write(uint16_t device, const uint8_t* data, uint32_t length) {
  if (!data) return kBadArgument;
  const uint8_t header[3] = {0x13, static_cast<uint8_t>(device >> 8), static_cast<uint8_t>(device)};
  return Send(header, 3, data, length, nullptr, 0);
}

int32_t CCamI2C::ReadReg(uint16_t device, uint16_t reg, uint8_t* buffer, uint32_t length) {
  if (!buffer) return kBadArgument;
  std::memset(buffer, 0, length);
  const uint8_t header[5] = {0x10, static_cast<uint8_t>(device >> 8), static_cast<uint8_t>(device),
                             static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  const int32_t r = Send(header, 5, nullptr, 0, buffer, length);
  if (r < 0) std::memset(buffer, 0, length);  // never stale after a failure
  return r;
}

int32_t CCamI2C::Read(uint16_t device, uint8_t* buffer, uint32_t length) {
  if (!buffer) return kBadArgument;
  std::memset(buffer, 0, length);
  const uint8_t header[3] = {0x12, static_cast<uint8_t>(device >> 8), static_cast<uint8_t>(device)};
  const int32_t r = Send(header, 3, nullptr, 0, buffer, length);
  if (r < 0) std::memset(buffer, 0, length);
  return r;
}

int32_t CCamI2C::WriteBig(uint16_t device, const uint8_t* data, uint32_t length) {
  if (!usb_) return kBadArgument;
  if (!data && length) return kBadArgument;
  const uint8_t header[3] = {0x29, static_cast<uint8_t>(device >> 8), static_cast<uint8_t>(device)};
  return Send(header, 3, data, length, nullptr, 0);
}

int32_t CCamI2C::SendRaw(uint32_t length, const uint8_t* data) {
  if (!data || length == 0) return kBadArgument;
  const uint8_t header[1] = {0x31};
  return Send(header, 1, data, length, nullptr, 0);
}

int32_t CCamI2C::ExecuteCommand(uint16_t device, const uint8_t* data, uint32_t length, uint8_t* reply,
                                uint32_t replyLength) {
  if (!data || length == 0) return kBadArgument;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Write(device, data, length);
  if (r != 0) {
    CiLog("CCamI2C::ExecuteCommand: Error of write command");
    return r;
  }
  if (reply && replyLength) {
    r = Read(device, reply, replyLength);
    if (r != 0) {
      CiLog("CCamI2C::ExecuteCommand: Error of read data");
      return r;
    }
  }
  return 0;
}

}  // namespace hwdeviceqzt
