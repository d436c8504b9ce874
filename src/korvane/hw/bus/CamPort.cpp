/*
 * Sets and reads a camera board's port lines by sending short commands to its USB controller. FX2
 * devices have two 8-bit ports, D and A, while FX3 devices have one 32-bit GPIO word with a mask.
 * Initialize must run first: it stores the device and the lock owned by that device, and the other
 * methods return kBadArgument without them. Each operation holds that lock, which has to be
 * recursive because Initialize calls the port methods and Write calls Read.
 */
#include "korvane/hw/bus/CamPort.h"

#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using hwdeviceqzt::CiLog;
using hwdeviceqzt::kBadArgument;

namespace {

// Low byte first, the order used for all 32-bit fields in these commands: 0x00C00001 becomes 01 00
// C0 00.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The record must hold at least two words, firmware version and then device type. The type decides
// which GPIO lines are set up on FX3 devices.
int32_t CCamPort::Initialize(hwdeviceqzt::IUsbDevice* usb, const uint32_t* record) {
  CiLog("CCamPort::Initialize: Start");
  if (!usb || !record) return kBadArgument;
  usb_ = usb;
  lock_ = usb->GetLock();
  if (!lock_) return hwdeviceqzt::kNoDeviceLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  firmwareVersion_ = record[0];
  deviceType_ = record[1];
  if (!usb_->IsFx3()) {
    uint8_t d = 0x00;
    // The mask argument is 0 because SetPortDirection sends no mask for ports D and A; the
    // direction byte covers the whole port.
    int32_t r = SetPortDirection(kPortD, &d, 0);
    if (r != 0) return r;
    d = 0x08;  // line 3 carries the pixel width
    r = SetPortDirection(kPortA, &d, 0);
    if (r != 0) return r;
    r = Write(kPortA, 0, 0x08);  // 8-bit pixels
    if (r == 0) CiLog("CCamPort::Initialize: FX2 device ports initialized");
    return r;
  }
  if (usb_->IsFirmwareFamily33()) {
    // With this firmware family a type not listed succeeds without touching any line. Type 32 is
    // handled here, so the wide test further down sees it only under another family.
    switch (deviceType_) {
      case 30:
        Direction(kPortGpio, 0xC00001, 0xFFFFFFFF);
        // A failed first write is the answer: the second one succeeding
        // must not report the lines as set up.
        if (const int32_t r = Write(kPortGpio, 0, 0x1); r != 0) return r;
        return Write(kPortGpio, 0xC00000, 0xC00000);
      case 32:
      case 67:
        Direction(kPortGpio, 0x1FC0024, 0xFFFFFFFF);
        // Of the nine lines in the mask, bits 19 and 24 are written as 1 and the other seven as 0.
        return Write(kPortGpio, 0x1080000, 0x1FC0024);
      case 21:
        Direction(kPortGpio, 0x1FC0000, 0xFFFFFFFF);
        return Write(kPortGpio, 0, 0x1FC0000);
      default:
        return 0;
    }
  }
  // The wide types add bits 4 and 5 to the bits 0 and 26 that the others use.
  const bool wide = deviceType_ == 12 || deviceType_ == 32;
  int32_t r = Direction(kPortGpio, wide ? 0x4000031 : 0x4000001, 0x40FFFFF);
  if (r != 0) return r;
  // The mask equals the direction value above, so exactly the lines given a 1 there are written,
  // all with 0.
  r = Write(kPortGpio, 0, wide ? 0x4000031 : 0x4000001);
  if (r == 0) CiLog("CCamPort::Initialize: FX3 device ports initialized");
  return r;
}

int32_t CCamPort::Direction(int32_t port, uint32_t value, uint32_t mask) {
  uint8_t bytes[4];
  PutLe32(bytes, value);
  return SetPortDirection(port, bytes, mask);
}

// The direction pointer must supply one byte for ports D and A but four for the GPIO word, low
// byte first; Direction builds the four-byte form from a number.
int32_t CCamPort::SetPortDirection(int32_t port, const uint8_t* direction, uint32_t mask) {
  if (!direction || port < kPortD || port > kPortGpio || !usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (port == kPortD || port == kPortA) {
    CiLog(port == kPortD ? "CCamPort::SetPortDirection: FX2 portD set direction"
                         : "CCamPort::SetPortDirection: FX2 portA set direction");
    const uint8_t command[2] = {static_cast<uint8_t>(port == kPortD ? 0x16 : 0x17), 0};
    uint8_t data = direction[0];
    return usb_->SendCommand(command, 2, &data, 1);
  }
  CiLog("CCamPort::SetPortDirection: FX3 GPIO set direction");
  const uint8_t command[2] = {0x21, 0};
  // Bytes 0-3 carry the direction and bytes 4-7 the mask.
  uint8_t data[8] = {direction[0], direction[1], direction[2], direction[3]};
  PutLe32(data + 4, mask);
  return usb_->SendCommand(command, 2, data, 8);
}

// Stores a result only when the command succeeds, so the caller's value survives a failure.
int32_t CCamPort::Read(int32_t port, uint32_t* value) {
  if (!value || port < kPortD || port > kPortGpio || !usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (port == kPortD || port == kPortA) {
    CiLog(port == kPortD ? "CCamPort::Read: FX2 portD read" : "CCamPort::Read: FX2 portA read");
    // The second command byte is 1 for a read; Write sends the same first byte with 0.
    const uint8_t command[2] = {static_cast<uint8_t>(port == kPortD ? 0x14 : 0x15), 1};
    uint8_t byte = 0;
    const int32_t r = usb_->SendCommand(command, 2, &byte, 1);
    // Ports D and A replace just the low eight bits: 0x12345678 with 0x9A read becomes 0x1234569A.
    // The caller should start from a known value.
    if (r == 0) *value = (*value & ~0xFFu) | byte;
    return r;
  }
  const uint8_t command[2] = {0x20, 1};
  uint8_t word[4] = {};
  const int32_t r = usb_->SendCommand(command, 2, word, 4);
  if (r == 0) {
    *value = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
    CiLog("CCamPort::Read: FX3 GPIO read, Value = {:x}", *value);
  }
  return r;
}

int32_t CCamPort::Write(int32_t port, uint32_t value, uint32_t mask) {
  if (port < kPortD || port > kPortGpio || !usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (port == kPortD || port == kPortA) {
    CiLog(port == kPortD ? "CCamPort::Write: FX2 portD write" : "CCamPort::Write: FX2 portA write");
    // These ports take a whole byte without a mask, so the old byte is read and merged first: old
    // 0xFF, value 0, mask 0x08 gives 0xF7. The lock held across both commands keeps another
    // thread's change from being lost, and a failed read stops the write.
    uint32_t old = 0;
    const int32_t r = Read(port, &old);
    if (r != 0) return r;
    uint8_t byte = static_cast<uint8_t>((old & ~mask) | (value & mask));
    const uint8_t command[2] = {static_cast<uint8_t>(port == kPortD ? 0x14 : 0x15), 0};
    return usb_->SendCommand(command, 2, &byte, 1);
  }
  CiLog("CCamPort::Write: FX3 GPIO writed");
  // The GPIO command carries the mask along with the value, so no read comes first.
  const uint8_t command[2] = {0x20, 0};
  uint8_t data[8];
  PutLe32(data, value);
  PutLe32(data + 4, mask);
  return usb_->SendCommand(command, 2, data, 8);
}

int32_t CCamPort::WriteRead(int32_t port, uint32_t value, uint32_t* result, uint32_t mask) {
  if (!result || port < kPortD || port > kPortGpio || !usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (port != kPortGpio) {
    CiLog("CCamPort::WriteRead: FX2 not supported!");
    return kBadArgument;
  }
  // Value and mask travel inside the command (1 + 4 + 4 = 9 bytes), since the data buffer is used
  // for the four-byte reply.
  uint8_t command[9] = {0x32};
  PutLe32(command + 1, value);
  PutLe32(command + 5, mask);
  uint8_t word[4] = {};
  const int32_t r = usb_->SendCommand(command, 9, word, 4);
  if (r == 0) *result = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
  return r;
}

}  // namespace ci
