// The reader's non-volatile memory: numbered records (the map of
// MemoryMap.h) and whole-memory dumps, over the I2C EEPROM of the FX2
// readers or the SPI flash of the FX3 readers. The flash object rewrites
// whole 64 KiB sectors with a read-back check, keeps sector 2's previous
// contents in sector 1 while rewriting it, and can gather record writes in
// a RAM image written back in one pass.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/ReaderHardware.h"

namespace hwdeviceqzt {

class IUsbDevice;
class II2C;

// The answer of a flash sector whose read-back differs from what was written.
inline constexpr int32_t kMemoryVerifyFailed = -37;

class IMemory : public korvane::hw::IMemory {
 public:
  virtual int32_t Initialize(IUsbDevice* usb, II2C* i2c) = 0;
  virtual int32_t GetAvailableMemory(uint32_t* length) = 0;
  virtual int32_t Write(int32_t record, const uint8_t* data, uint32_t length, uint32_t offset) = 0;
  virtual int32_t Read(int32_t record, uint8_t* buffer, uint32_t length, uint32_t offset) = 0;
  // Only the confirmation's low byte counts; 0 refuses (-2).
  virtual int32_t EraseTotalMemory(uint32_t confirmation) = 0;
  // With a null buffer stores the dump size; otherwise the size must equal it.
  virtual int32_t ReadMemoryDump(uint8_t* buffer, uint32_t* size) = 0;
  virtual int32_t RestoreMemoryDump(const uint8_t* data, uint32_t size) = 0;

  // The command interface's names of the same operations.
  int32_t EraseTotalMemory() override { return EraseTotalMemory(1u); }
  int32_t ReadImage(uint8_t* buffer, uint32_t* size) override { return ReadMemoryDump(buffer, size); }
  int32_t WriteImage(const uint8_t* buffer, uint32_t size) override { return RestoreMemoryDump(buffer, size); }
};

// The I2C EEPROM: one or two 64 KiB halves (device words 0x0351 and
// 0x0355), 0x0000-0xFEFF of each used.
class CCamMemoryI2C : public IMemory {
 public:
  static constexpr uint16_t kFirstHalf = 0x0351;
  static constexpr uint16_t kSecondHalf = 0x0355;
  static constexpr uint32_t kHalfBytes = 0xFF00;

  int32_t Initialize(IUsbDevice* usb, II2C* i2c) override;
  int32_t GetAvailableMemory(uint32_t* length) override;
  int32_t Write(int32_t record, const uint8_t* data, uint32_t length, uint32_t offset) override;
  int32_t Read(int32_t record, uint8_t* buffer, uint32_t length, uint32_t offset) override;
  using IMemory::EraseTotalMemory;
  int32_t EraseTotalMemory(uint32_t confirmation) override;
  int32_t StartRamMapping() override { return 0; }
  int32_t FinishRamMapping() override { return 0; }
  int32_t ReadMemoryDump(uint8_t* buffer, uint32_t* size) override;
  int32_t RestoreMemoryDump(const uint8_t* data, uint32_t size) override;
  int32_t GetDeviceType(uint32_t* type);

  bool TwoHalves() const { return twoHalves_; }

 private:
  int32_t Probe();
  int32_t Transfer(bool write, int32_t record, uint8_t* buffer, uint32_t length, uint32_t offset);
  int32_t Record9(bool write, uint32_t address, uint8_t* payload, uint32_t length);
  int32_t Range(bool write, uint16_t device, uint32_t address, uint8_t* bytes, uint32_t length);

  std::recursive_mutex* lock_ = nullptr;
  IUsbDevice* usb_ = nullptr;
  II2C* i2c_ = nullptr;
  uint32_t deviceType_ = 0;
  uint32_t available_ = 0;
  bool twoHalves_ = false;
};

// The SPI flash behind the FX3 controller: kind 2 (8 sectors, 512 KiB) or
// kind 3 (64 sectors, 4 MiB, electronic signature 0x16).
class CCamMemorySPI : public IMemory {
 public:
  static constexpr uint32_t kSectorBytes = 0x10000;
  static constexpr uint32_t kPageBytes = 256;

  int32_t Initialize(IUsbDevice* usb, II2C* i2c) override;
  int32_t GetAvailableMemory(uint32_t* length) override;
  int32_t Write(int32_t record, const uint8_t* data, uint32_t length, uint32_t offset) override;
  int32_t Read(int32_t record, uint8_t* buffer, uint32_t length, uint32_t offset) override;
  using IMemory::EraseTotalMemory;
  int32_t EraseTotalMemory(uint32_t confirmation) override;
  int32_t StartRamMapping() override;
  int32_t FinishRamMapping() override;
  int32_t ReadMemoryDump(uint8_t* buffer, uint32_t* size) override;
  int32_t RestoreMemoryDump(const uint8_t* data, uint32_t size) override;
  // Copies sector 1 back into the sector it names when its status byte says
  // a rewrite was under way.
  int32_t CheckMemoryIfNeedThenRestore();

  uint8_t Kind() const { return kind_; }
  uint32_t SectorCount() const { return sectorCount_; }
  bool Mapping() const { return mapping_; }

  int32_t ReadPages(uint32_t page, uint8_t* buffer, uint32_t length);
  int32_t WritePages(uint32_t page, const uint8_t* data, uint32_t length);
  int32_t EraseSector(uint32_t sector);

 private:
  bool ValidPage(uint64_t page) const;
  bool ValidSector(uint64_t sector) const;
  int32_t Probe();
  // Loads the unmarked sectors first..last into the RAM image.
  int32_t LoadSectors(uint32_t first, uint32_t last);
  int32_t WriteSectors(uint32_t address, const uint8_t* payload, uint32_t length);

  std::recursive_mutex* lock_ = nullptr;
  IUsbDevice* usb_ = nullptr;
  uint32_t deviceType_ = 0;
  uint32_t available_ = 0;
  uint8_t sectorCount_ = 8;
  uint32_t sectorSize_ = kSectorBytes;
  uint8_t kind_ = 2;
  std::vector<uint8_t> image_;
  std::vector<uint8_t> marks_;
  bool mapping_ = false;
};

}  // namespace hwdeviceqzt
