// The I2C interface of the reader's chips and the reader's own I2C master.
// A target is named by a 16-bit device word sent to the firmware unchanged,
// high byte first: the low byte is the 7-bit address, the high byte transfer
// options; register numbers are 16 bits, high byte first.
#pragma once

#include <cstdint>
#include <mutex>

#include "korvane/hw/ReaderHardware.h"

namespace hwdeviceqzt {

class IUsbDevice;

// The command interface's I2C (its ExecuteCommand) with the other slots.
class II2C : public korvane::hw::II2C {
 public:
  virtual int32_t Initialize(IUsbDevice* usb) = 0;
  virtual int32_t WriteReg(uint16_t device, uint16_t reg, const uint8_t* data, uint32_t length) = 0;
  virtual int32_t Write(uint16_t device, const uint8_t* data, uint32_t length) = 0;
  virtual int32_t ReadReg(uint16_t device, uint16_t reg, uint8_t* buffer, uint32_t length) = 0;
  virtual int32_t Read(uint16_t device, uint8_t* buffer, uint32_t length) = 0;
  virtual int32_t WriteBig(uint16_t device, const uint8_t* data, uint32_t length) = 0;
  virtual int32_t SendRaw(uint32_t length, const uint8_t* data) = 0;
};

// The reader's own I2C master through the transport's reader commands.
class CCamI2C : public II2C {
 public:
  int32_t Initialize(IUsbDevice* usb) override;
  int32_t WriteReg(uint16_t device, uint16_t reg, const uint8_t* data, uint32_t length) override;
  int32_t Write(uint16_t device, const uint8_t* data, uint32_t length) override;
  int32_t ReadReg(uint16_t device, uint16_t reg, uint8_t* buffer, uint32_t length) override;
  int32_t Read(uint16_t device, uint8_t* buffer, uint32_t length) override;
  int32_t WriteBig(uint16_t device, const uint8_t* data, uint32_t length) override;
  int32_t SendRaw(uint32_t length, const uint8_t* data) override;
  int32_t ExecuteCommand(uint16_t device, const uint8_t* data, uint32_t length, uint8_t* reply,
                         uint32_t replyLength) override;

 private:
  int32_t Send(const uint8_t* header, uint32_t headerLength, const uint8_t* data, uint32_t length, uint8_t* reply,
               uint32_t replyLength);

  std::recursive_mutex* lock_ = nullptr;  // the transport's
  IUsbDevice* usb_ = nullptr;
};

}  // namespace hwdeviceqzt
