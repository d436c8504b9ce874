#include "korvane/hw/usb/Firmware.h"

#include <cstring>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace hwdeviceqzt {

namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The placeholder: the reader vendor ID then the product ID, little-endian.
size_t FindPlaceholder(const std::vector<uint8_t>& image, uint16_t placeholder) {
  const uint8_t pattern[4] = {static_cast<uint8_t>(ReaderVendorId), static_cast<uint8_t>(ReaderVendorId >> 8),
                              static_cast<uint8_t>(placeholder), static_cast<uint8_t>(placeholder >> 8)};
  // Bytes 2 to 20,589: never the header's marker nor the checksum.
  for (size_t at = 2; at + 4 <= image.size() - 2; ++at)
    if (std::memcmp(image.data() + at, pattern, 4) == 0) return at;
  return std::string::npos;
}

}  // namespace

uint16_t Fx2PidForKind(uint32_t kind, uint32_t chipId) {
  switch (kind) {
    case 0:
      return chipId == 0x1621 ? 0xC006 : chipId == 0x1801 ? 0xE014 : 0xC000;
    case 18: return 0xE019;
    case 19: return 0xE020;
    case 24: return 0xE005;
    case 26: return 0xE024;
    case 28: return 0xE026;
    case 37:
      return chipId == 0x8431 ? 0xE007 : chipId == 0x1801 ? 0xE02E : 0xC000;
    case 38:
      return chipId == 0x1621 ? 0xE009 : chipId == 0x1801 ? 0xE017 : 0xC000;
    case 39: return 0xE00A;
    case 40:
      return chipId == 0x1621 ? 0xE001 : chipId == 0x1801 ? 0xE02A : 0xC000;
    case 41: return 0xE00C;
    case 42: return 0xE003;
    default: return 0xC000;
  }
}

uint16_t Fx3PidForKind(uint32_t kind, uint32_t chipId) {
  auto pick = [chipId](std::initializer_list<std::pair<uint32_t, uint16_t>> rows, uint16_t other) -> uint16_t {
    for (const auto& [chip, pid] : rows)
      if (chip == chipId) return pid;
    return other;
  };
  switch (kind) {
    case 0:
      return pick({{0x1621, 0xE315}, {0x1801, 0xE314}, {0x2C01, 0xE32D}, {0x2E00, 0xE316}, {0x2E01, 0xE316},
                   {0x5640, 0xE322}},
                  0xE300);
    case 18: return 0xE319;
    case 19: return 0xE320;
    case 22: return 0xE321;
    case 25:
      return pick({{0x1801, 0xE323}, {0x2E00, 0xE325}, {0x2E01, 0xE325}, {0x2C01, 0xE32B}, {0x0050, 0xE341}}, 0);
    case 26: return pick({{0x1801, 0xE32F}}, 0);
    case 27:
      return pick({{0x0050, 0xE335}, {0x1801, 0xE31A}, {0x2401, 0xE329}, {0x2C01, 0xE341}, {0x4B06, 0xE336}}, 0xE300);
    case 28: return pick({{0x1621, 0xE326}, {0x1801, 0xE327}}, 0);
    case 29: return 0xE330;
    case 30: return 0xE331;
    case 31: return pick({{0x1801, 0xE31B}, {0x2401, 0xE328}}, 0xE300);
    case 33: return 0xE337;
    case 34: return 0xE338;
    case 37: return pick({{0x1801, 0xE32E}, {0x8431, 0xE333}}, 0);
    case 38: return 0;
    case 40: return pick({{0x1801, 0xE32A}, {0x1621, 0xE301}}, 0);
    case 41: return pick({{0x8431, 0xE332}}, 0);
    case 42: return pick({{0x8431, 0xE334}}, 0);
    case 43: return pick({{0x1801, 0xE33D}}, 0);
    case 44: return pick({{0x1801, 0xE33C}}, 0);
    case 45: return pick({{0x0050, 0xE33E}}, 0);
    case 46: return pick({{0x0050, 0xE33F}}, 0);
    case 51: return pick({{0x2401, 0xE340}}, 0);
    case 55: return 0xE342;
    default: return 0xE300;
  }
}

std::vector<uint8_t> Fx2BootRecord(uint16_t pid) {
  const uint16_t release = pid == 0xC000 ? 0x0001 : 0x0202;
  return {0xC0,
          static_cast<uint8_t>(ReaderVendorId),
          static_cast<uint8_t>(ReaderVendorId >> 8),
          static_cast<uint8_t>(pid),
          static_cast<uint8_t>(pid >> 8),
          static_cast<uint8_t>(release),
          static_cast<uint8_t>(release >> 8),
          0x01};
}

std::vector<uint8_t> Fx3BootRecord(uint16_t pid) {
  return {0x43,
          0x59,
          0x10,
          0xB2,
          static_cast<uint8_t>(pid),
          static_cast<uint8_t>(pid >> 8),
          static_cast<uint8_t>(ReaderVendorId),
          static_cast<uint8_t>(ReaderVendorId >> 8)};
}

int32_t PatchFx3BootLoader(std::vector<uint8_t>& image, uint16_t pid) {
  if (image.size() != kFx3BootLoaderBytes) return kBadArgument;
  const size_t first = FindPlaceholder(image, 0xE300);
  const size_t second = FindPlaceholder(image, 0xE200);
  if (first == std::string::npos || second == std::string::npos) {
    CiLog("CCamFirmwareFX3::InitEEPROM: Unable to locate PIDs. Invalid image!");
    return kFailure;
  }
  CiLog("CCamFirmwareFX3::InitEEPROM: Find location of PIDs");
  // The checksum follows the words the product ID lands in, whatever their
  // alignment: the sum of (new - old) over the changed words.
  const size_t checksumAt = image.size() - 4;
  uint32_t delta = 0;
  for (size_t at : {first + 2, second + 2}) {
    const size_t word = at / 4 * 4;
    const size_t end = (at + 1) / 4 * 4;
    const uint32_t before = Le32(image.data() + word) + (end != word ? Le32(image.data() + end) : 0);
    image[at] = static_cast<uint8_t>(pid);
    image[at + 1] = static_cast<uint8_t>(pid >> 8);
    const uint32_t after = Le32(image.data() + word) + (end != word ? Le32(image.data() + end) : 0);
    delta += after - before;
  }
  PutLe32(image.data() + checksumAt, Le32(image.data() + checksumAt) + delta);
  return 0;
}

int32_t FirmwareBase::Bind(korvane::hw::IReaderDevice* device, int32_t missing) {
  if (!device) return missing;
  usb_ = dynamic_cast<IUsbDevice*>(device->GetUsbDevice());
  memory_ = dynamic_cast<IMemory*>(device->GetMemory());
  if (!usb_ || !memory_) return missing;
  lock_ = usb_->GetLock();
  return lock_ ? 0 : kNoDeviceLock;
}

int32_t FirmwareBase::GetVersion(uint32_t* version) {
  if (!version) return kBadArgument;
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = 0;
  if (firmwareVersion_ == 0) {
    uint16_t word = 0;
    r = usb_->GetParam(3, &word);
    if (r == 0) firmwareVersion_ = word;
  }
  *version = firmwareVersion_;
  return r;
}

int32_t FirmwareBase::GetMemorySize(uint32_t* size) {
  if (!size) return kBadArgument;
  if (!memory_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = memory_->GetAvailableMemory(&memorySize_);
  *size = memorySize_;
  return r;
}

int32_t FirmwareBase::WriteBootRecord(uint8_t flag, const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return kBadArgument;
  if (flag != 0) return 0;
  if (!HasBootMarker(data, length)) {
    // Not a boot block of this controller: never written, and the caller
    // hears -2 rather than success, so a host that asked for a new boot
    // record does not take it as stored.
    CiLog("{}::WriteBootRecord: ERROR - the block does not start with the boot marker", Name());
    return kBadArgument;
  }
  if (!memory_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return memory_->Write(MR_WholeMemory, data, length, 0);
}

}  // namespace hwdeviceqzt

namespace ci {

using namespace hwdeviceqzt;

int32_t CCamFirmware::Initialize(korvane::hw::IReaderDevice* device) { return Bind(device, kBadArgument); }

int32_t CCamFirmware::InitEEPROM(uint16_t pid, int32_t) {
  if (pid == 0) return kBadArgument;
  const auto record = Fx2BootRecord(pid);
  return WriteBootRecord(0, record.data(), static_cast<uint32_t>(record.size()));
}

int32_t CCamFirmware::WritePidForKind(PidSelection* selection) {
  if (!selection || !selection->pid) return kBadArgument;
  if (selection->kind != 0 && selection->apply != 1) return 0;
  const uint16_t pid = Fx2PidForKind(selection->kind, selection->chipId);
  *selection->pid = pid;
  const auto record = Fx2BootRecord(pid);
  return WriteBootRecord(0, record.data(), static_cast<uint32_t>(record.size()));
}

int32_t CCamFirmware::GetFifoFlag(uint8_t* flag) {
  if (!flag) return kBadArgument;
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t command[5] = {0x1B, 0xE6, 0xA7, 0x00, 0x00};
  uint8_t byte = 0;
  const int32_t r = usb_->SendCommand(command, 5, &byte, 1);
  if (r == kRegisterReadNotSupported) {
    *flag = 1;
    return 0;
  }
  if (r != 0) return r;
  *flag = (byte >> 1) & 1;
  return 0;
}

int32_t CCamFirmwareFX3::Initialize(korvane::hw::IReaderDevice* device) { return Bind(device, kNoInterface); }

int32_t CCamFirmwareFX3::InitEEPROM(uint16_t pid, int32_t bootType) {
  CiLog("CCamFirmwareFX3::InitEEPROM: START, nPID = {:04x}, bootType = {}", pid, bootType);
  if (pid == 0) return kBadArgument;
  int32_t r;
  if (bootType == 1) {
    const auto record = Fx3BootRecord(pid);
    r = WriteBootRecord(0, record.data(), static_cast<uint32_t>(record.size()));
  } else if (bootType == 0) {
    std::vector<uint8_t> image;
    r = LoadFirmwareImage(kFx3BootLoaderImage, image);
    if (r != 0) {
      // Without an installed, intact boot loader nothing is written.
      CiLog("CCamFirmwareFX3::InitEEPROM: ERROR - no usable boot loader image ({})", r);
      r = kFailure;
    } else if (image.size() != kFx3BootLoaderBytes) {
      r = kFailure;
    } else {
      r = PatchFx3BootLoader(image, pid);
      if (r == 0) {
        CiLog("CCamFirmwareFX3::InitEEPROM: PID recognized, bootloader will be updated");
        r = WriteBootRecord(0, image.data(), static_cast<uint32_t>(image.size()));
      }
    }
  } else {
    r = kBadArgument;
  }
  CiLog("CCamFirmwareFX3::InitEEPROM: END, nRes = {}", r);
  return r;
}

int32_t CCamFirmwareFX3::WritePidForKind(PidSelection* selection) {
  if (!selection || !selection->pid) return kBadArgument;
  const uint16_t pid = Fx3PidForKind(selection->kind, selection->chipId);
  if (pid == 0) return kBadArgument;
  *selection->pid = pid;
  const auto record = Fx3BootRecord(pid);
  return WriteBootRecord(0, record.data(), static_cast<uint32_t>(record.size()));
}

int32_t CCamFirmwareFX3::GetFifoFlag(uint8_t* flag) {
  if (!flag) return kBadArgument;
  *flag = 1;
  return 0;
}

}  // namespace ci
