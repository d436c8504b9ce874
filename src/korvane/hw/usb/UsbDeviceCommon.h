// The reader's USB transport: opening and closing, the numbered reader
// commands that the hardware objects use instead of raw vendor requests,
// parameter queries, the capability flags of the driver and firmware
// versions, and the one recursive lock of all traffic to the reader. It is
// also the command interface's USB device (the seam's names map onto it).
#pragma once

#include <cstdint>
#include <mutex>

#include "korvane/hw/ReaderHardware.h"
#include "korvane/hw/usb/HWDevice.h"
#include "korvane/hw/usb/IUsbDevice.h"

namespace hwdeviceqzt {

class UsbDeviceCommon : public IUsbDevice, public korvane::hw::UsbDeviceCommon {
 public:
  UsbDeviceCommon() = default;
  ~UsbDeviceCommon() override;

  int32_t Initialize(const char* path, bool controlInterface) override;
  int32_t UnInitialize() override;
  int32_t SendCommand(const uint8_t* command, uint32_t commandLength, uint8_t* output,
                      uint32_t outputLength) override;
  int32_t GetParam(int32_t id, void* out) override;
  int32_t SetParam(int32_t id, const void* in) override;
  uint64_t GetHandle() const override { return hw_.Handle(); }
  int32_t Reserved() override { return 0; }
  std::recursive_mutex* GetLock() override { return &lock_; }
  bool IsFx3() const override { return isFx3_; }
  bool IsFirmwareFamily33() const override { return firmwareFamily33_; }
  int32_t AsyncReadFile(uint8_t* buffer, uint32_t size, bool single) override;
  int32_t GetResultsBlocked(uint32_t timeoutMs, uint32_t* bytes) override;
  HWDevice* GetHWDevice() override { return &hw_; }

  // The command interface's names of the same operations.
  int32_t Open(const char* path, uint8_t openMode) override { return Initialize(path, openMode != 0); }
  int32_t Close() override { return UnInitialize(); }
  int32_t GetInfo(int32_t kind, void* record) override { return GetParam(kind, record); }
  bool IsNewerFamily() const override { return IsFx3(); }
  std::recursive_mutex& DeviceLock() override { return lock_; }
  // The low byte is the command, the high byte its first parameter
  // (0x133: command 0x33 with 1, the reset that re-enumerates the reader).
  int32_t VendorRequest(uint16_t request) override;

  int32_t ReInit();
  bool WatchdogOff() const { return watchdogOff_; }
  bool AmdProcessor() const { return amdProcessor_; }
  uint32_t ChunkSize() const { return chunkSize_; }
  int32_t AltSetting() const { return altSetting_; }

 private:
  // One vendor request: 0, -12 (driver call failed) or -2 (a length beyond
  // 16 bits, nothing sent). `got` receives the bytes read.
  int32_t Vendor(uint8_t request, bool write, uint16_t value, uint16_t index, const uint8_t* data,
                 uint32_t dataLength, uint8_t* out, uint32_t outLength, uint32_t* got);
  // A read whose short answer gives its first byte (a zero byte: -12).
  int32_t ReadChecked(uint8_t request, uint16_t value, uint16_t index, uint8_t* out, uint32_t length, int32_t* status);
  int32_t Command(const uint8_t* c, uint32_t n, uint8_t* out, uint32_t outLength);
  int32_t PortWriteRead(const uint8_t* c, uint32_t n, uint8_t* out, uint32_t outLength);
  int32_t DeviceReset(const uint8_t* c, uint32_t n);

  HWDevice hw_;
  std::recursive_mutex lock_;
  uint16_t productId_ = 0;
  uint8_t speedCode_ = 2;
  bool isFx3_ = false;
  bool firmwareFamily33_ = false;
  uint16_t firmwareWord_ = 0;
  bool nonEhciHostClass_ = false;
  bool amdProcessor_ = false;
  bool controlInterface_ = false;
  bool watchdogOff_ = true;
  bool capA2_ = false;
  bool capBoardInfo_ = false;
  bool capFx3Extras_ = false;
  bool capParam11_ = false;
  bool capBulkWrite_ = false;
  bool needsCoolDown_ = false;
  bool capGpioCombined_ = false;
  int32_t altSetting_ = 0;
  uint32_t chunkSize_ = 1024;
};

// Whether the processor's CPUID vendor text is AMD's.
bool IsAmdProcessor();
// Whether the system counts as at least version 6.<minor> (always true here:
// the large memory transfers are available on every Linux system).
bool IsOsVersionAtLeast(uint32_t minor);
// The registry's "UseWatchDogTimer" switch of the camera driver.
bool WatchdogEnabledInRegistry();

}  // namespace hwdeviceqzt
