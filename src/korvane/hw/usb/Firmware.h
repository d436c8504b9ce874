// The reader's controller firmware: its version, the memory size, the FIFO
// flag the older camera drivers ask for, and the boot record at the start of
// the reader's memory that sets the product ID the reader presents (the
// short "C0" record on FX2 readers; on FX3 readers the short "CY" record or
// the whole boot loader from the firmware store).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "korvane/hw/ReaderHardware.h"

namespace hwdeviceqzt {

class IUsbDevice;
class IMemory;

// The record of `WritePidForKind`.
struct PidSelection {
  uint32_t chipId = 0;
  uint32_t kind = 0;
  uint8_t apply = 0;  // FX2 only
  uint16_t* pid = nullptr;
};

// The boot loader's name in the firmware store and its size.
inline constexpr const char* kFx3BootLoaderImage = "fx3-bootloader.img";
inline constexpr uint32_t kFx3BootLoaderBytes = 20592;

class IFirmware : public korvane::hw::IFirmware {
 public:
  virtual int32_t Initialize(korvane::hw::IReaderDevice* device) = 0;
  // Writes the data at record 13 when `flag` is 0 and the data carry the
  // controller's boot marker; a block without the marker is refused (-2).
  virtual int32_t WriteBootRecord(uint8_t flag, const uint8_t* data, uint32_t length) = 0;
  virtual int32_t InitEEPROM(uint16_t pid, int32_t bootType) = 0;
  virtual int32_t WritePidForKind(PidSelection* selection) = 0;
  virtual int32_t GetMemorySize(uint32_t* size) = 0;
  virtual int32_t GetFifoFlag(uint8_t* flag) = 0;

  // The command interface's names.
  int32_t GetAvailableMemory(uint32_t* bytes) override { return GetMemorySize(bytes); }
  // The controller's hardware number is the reader object's parameter.
  int32_t GetHardwareNumber(uint8_t*, uint32_t*) override { return korvane::hw::kNotAvailable; }
};

// The product ID that a kind and chip select, or 0 for a refused pair.
uint16_t Fx2PidForKind(uint32_t kind, uint32_t chipId);
uint16_t Fx3PidForKind(uint32_t kind, uint32_t chipId);

// The 8-byte boot records.
std::vector<uint8_t> Fx2BootRecord(uint16_t pid);
std::vector<uint8_t> Fx3BootRecord(uint16_t pid);
// Patches the boot loader for the product ID: both placeholders and the
// checksum; -1 when a placeholder is missing, -2 for a wrong size.
int32_t PatchFx3BootLoader(std::vector<uint8_t>& image, uint16_t pid);

class FirmwareBase : public IFirmware {
 public:
  int32_t GetVersion(uint32_t* version) override;
  int32_t GetMemorySize(uint32_t* size) override;
  int32_t WriteBootRecord(uint8_t flag, const uint8_t* data, uint32_t length) override;

 protected:
  int32_t Bind(korvane::hw::IReaderDevice* device, int32_t missing);
  virtual bool HasBootMarker(const uint8_t* data, uint32_t length) const = 0;
  virtual const char* Name() const = 0;

  std::recursive_mutex* lock_ = nullptr;
  IUsbDevice* usb_ = nullptr;
  uint16_t firmwareVersion_ = 0;
  IMemory* memory_ = nullptr;
  uint32_t memorySize_ = 0;
};

}  // namespace hwdeviceqzt

namespace ci {

class CCamFirmware : public hwdeviceqzt::FirmwareBase {
 public:
  int32_t Initialize(korvane::hw::IReaderDevice* device) override;
  int32_t InitEEPROM(uint16_t pid, int32_t bootType) override;
  int32_t WritePidForKind(hwdeviceqzt::PidSelection* selection) override;
  int32_t GetFifoFlag(uint8_t* flag) override;
  int32_t LoadProductId(uint16_t pid) override { return InitEEPROM(pid, 0); }

 protected:
  bool HasBootMarker(const uint8_t* data, uint32_t length) const override { return length >= 1 && data[0] == 0xC0; }
  const char* Name() const override { return "CCamFirmware"; }
};

class CCamFirmwareFX3 : public hwdeviceqzt::FirmwareBase {
 public:
  int32_t Initialize(korvane::hw::IReaderDevice* device) override;
  // Boot type 1: the short record; 0: the boot loader from the firmware
  // store (-1 when it is not installed or fails its manifest).
  int32_t InitEEPROM(uint16_t pid, int32_t bootType) override;
  int32_t WritePidForKind(hwdeviceqzt::PidSelection* selection) override;
  int32_t GetFifoFlag(uint8_t* flag) override;
  // The short record: it needs no image.
  int32_t LoadProductId(uint16_t pid) override { return InitEEPROM(pid, 1); }

 protected:
  bool HasBootMarker(const uint8_t* data, uint32_t length) const override {
    return length >= 2 && data[0] == 0x43 && data[1] == 0x59;
  }
  const char* Name() const override { return "CCamFirmwareFX3"; }
};

}  // namespace ci
