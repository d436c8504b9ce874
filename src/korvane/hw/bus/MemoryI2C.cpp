#include <cstring>
#include <vector>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace hwdeviceqzt {

namespace {
// The status the controller passes up for a read of a half that does not
// acknowledge: the part has one half only.
constexpr uint8_t kNoSecondHalf = 0x23;
constexpr uint32_t kFirstHalfBlock = 0xDF00;   // record 9's bytes in the first half
constexpr uint32_t kOneHalfAvailable = 0xDF00;
constexpr uint32_t kTwoHalvesAvailable = 0x1DE00;
}  // namespace

int32_t CCamMemoryI2C::Initialize(IUsbDevice* usb, II2C* i2c) {
  if (!usb) {
    CiLog("CCamMemoryI2C::Initialize: ERROR - USBDevice interface is nullptr");
    return kNoInterface;
  }
  if (!i2c) {
    CiLog("CCamMemoryI2C::Initialize: ERROR - I2C interface is nullptr");
    return kNoInterface;
  }
  usb_ = usb;
  i2c_ = i2c;
  lock_ = usb->GetLock();
  if (!lock_) return kNoDeviceLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint32_t length = 0;
  return GetAvailableMemory(&length);
}

int32_t CCamMemoryI2C::Probe() {
  uint8_t probe[2] = {};
  const int32_t r = i2c_->ReadReg(kSecondHalf, 0x0000, probe, 2);
  if ((r & 0xFF) == kNoSecondHalf) {
    twoHalves_ = false;
    available_ = kOneHalfAvailable;
    return 0;
  }
  if (r == 0) {
    twoHalves_ = true;
    available_ = kTwoHalvesAvailable;
  }
  return r;
}

int32_t CCamMemoryI2C::GetAvailableMemory(uint32_t* length) {
  if (!length) return kBadArgument;
  if (!lock_ || !i2c_) return kNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = 0;
  if (available_ == 0) r = Probe();
  *length = available_;
  return r;
}

int32_t CCamMemoryI2C::Range(bool write, uint16_t device, uint32_t address, uint8_t* bytes, uint32_t length) {
  return write ? i2c_->WriteReg(device, static_cast<uint16_t>(address), bytes, length)
               : i2c_->ReadReg(device, static_cast<uint16_t>(address), bytes, length);
}

int32_t CCamMemoryI2C::Record9(bool write, uint32_t address, uint8_t* payload, uint32_t length) {
  if (available_ == 0) {
    const int32_t r = Probe();
    if (r != 0) return r;
  }
  const uint64_t end = static_cast<uint64_t>(address) + length;
  if (!twoHalves_ && end > 0xFF00) {
    if (write)
      CiLog("CCamMemoryI2C::512ERROR! Incorrect length - {}", length);
    else
      CiLog("CCamMemoryI2C::ERROR! Incorrect length - {}", length);
    return kBadArgument;
  }
  if (twoHalves_ && end > 0x1FE00) {
    if (write)
      CiLog("CCamMemoryI2C::ERROR! Incorrect length - ({})", length);
    else
      CiLog("CCamMemoryI2C::ERROR! Incorrect length - {}", length);
    return kBadArgument;
  }
  if (end <= 0xFF00) return Range(write, kFirstHalf, address, payload, length);
  // The block continues at 0x0000 of the second half: its byte i lies at
  // 0x2000 + i of the first half below 0xDF00, at i - 0xDF00 of the second
  // half from there on, whatever the offset the transfer starts at.
  const uint32_t blockIndex = address - kEepromHighLevelData;
  int32_t r = 0;
  uint32_t done = 0;
  if (blockIndex < kFirstHalfBlock) {
    done = kFirstHalfBlock - blockIndex;
    r = Range(write, kFirstHalf, address, payload, done);
    if (r != 0) return r;
  }
  const uint32_t secondAt = blockIndex + done - kFirstHalfBlock;
  return Range(write, kSecondHalf, secondAt, payload + done, length - done);
}

int32_t CCamMemoryI2C::Transfer(bool write, int32_t record, uint8_t* buffer, uint32_t length, uint32_t offset) {
  if (!usb_) {
    CiLog("CCamMemoryI2C::Initialize: ERROR - USBDevice interface is nullptr");
    return kNoInterface;
  }
  if (!i2c_) {
    CiLog("CCamMemoryI2C::Initialize: ERROR - I2C interface is nullptr");
    return kNoInterface;
  }
  if (!buffer || record < kFirstRecord || record > kLastRecord) return kBadArgument;
  if (!lock_) return kNoDeviceLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (record == MR_InstalledLights && deviceType_ == 0) {
    uint32_t type = 0;
    GetDeviceType(&type);
  }
  MappedRecord m;
  const int32_t mapped = MapRecord(MemoryKind::Eeprom, record, buffer, length, offset, write, deviceType_, &m);
  if (mapped != 0) return mapped;
  int32_t r;
  if (record == MR_HighLevelData) {
    r = Record9(write, m.address, buffer, m.length);
  } else {
    // Every other record lies below 0x2000 of the first half, except the
    // whole-memory record from byte 0, which stays inside the first half.
    if (static_cast<uint64_t>(m.address) + m.length > kHalfBytes) return kBadArgument;
    r = Range(write, kFirstHalf, m.address, buffer + m.payloadOffset, m.length);
  }
  if (r == 0 && !write && record == MR_DeviceType && length >= 2)
    deviceType_ = static_cast<uint32_t>(buffer[0] << 8 | buffer[1]);
  return r;
}

int32_t CCamMemoryI2C::Write(int32_t record, const uint8_t* data, uint32_t length, uint32_t offset) {
  // The write path only reads from the buffer.
  return Transfer(true, record, const_cast<uint8_t*>(data), length, offset);
}

int32_t CCamMemoryI2C::Read(int32_t record, uint8_t* buffer, uint32_t length, uint32_t offset) {
  return Transfer(false, record, buffer, length, offset);
}

int32_t CCamMemoryI2C::GetDeviceType(uint32_t* type) {
  if (!type) return kBadArgument;
  *type = 0;
  uint8_t bytes[2] = {};
  const int32_t r = Read(MR_DeviceType, bytes, 2, 0);
  if (r != 0) return r;
  *type = static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
  CiLog("CCamMemoryI2C::GetDeviceType: DeviceType = {:#08X}", *type);
  return 0;
}

int32_t CCamMemoryI2C::EraseTotalMemory(uint32_t confirmation) {
  if (!usb_ || !i2c_) {
    CiLog("CCamMemoryI2C::EraseTotalMemory: ERROR - USBDevice interface is nullptr");
    return kNoInterface;
  }
  if ((confirmation & 0xFF) == 0) return kBadArgument;
  if (!lock_) return kNoDeviceLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  std::vector<uint8_t> blank(kHalfBytes, 0xFF);
  CiLog("CCamMemoryI2C::EraseTotalMemory: Erase first BIG BLOCK");
  int32_t r = Range(true, kFirstHalf, 0, blank.data(), kHalfBytes);
  if (r == 0 && twoHalves_) {
    CiLog("CCamMemoryI2C::EraseTotalMemory: Memory is 1024, so erase second big block");
    r = Range(true, kSecondHalf, 0, blank.data(), kHalfBytes);
  }
  // Cached values read from the memory are gone with it.
  if (r == 0) deviceType_ = 0;
  return r;
}

int32_t CCamMemoryI2C::ReadMemoryDump(uint8_t* buffer, uint32_t* size) {
  if (!size) return kBadArgument;
  const uint32_t total = twoHalves_ ? 2 * kHalfBytes : kHalfBytes;
  if (!buffer) {
    *size = total;
    return 0;
  }
  if (*size != total) return kBadArgument;
  if (!usb_ || !i2c_ || !lock_) return kNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Range(false, kFirstHalf, 0, buffer, kHalfBytes);
  if (r == 0 && twoHalves_) r = Range(false, kSecondHalf, 0, buffer + kHalfBytes, kHalfBytes);
  return r;
}

int32_t CCamMemoryI2C::RestoreMemoryDump(const uint8_t* data, uint32_t size) {
  const uint32_t total = twoHalves_ ? 2 * kHalfBytes : kHalfBytes;
  if (!data || size != total) return kBadArgument;
  if (!usb_ || !i2c_ || !lock_) return kNoInterface;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  auto* bytes = const_cast<uint8_t*>(data);  // written from, never to
  int32_t r = Range(true, kFirstHalf, 0, bytes, kHalfBytes);
  if (r == 0 && twoHalves_) r = Range(true, kSecondHalf, 0, bytes + kHalfBytes, kHalfBytes);
  if (r == 0) deviceType_ = 0;
  return r;
}

}  // namespace hwdeviceqzt
