// The memories and probes of the simulated reader board: the SPI flash of
// the FX3 readers behind the controller's flash requests, the two-half I2C
// EEPROM of the FX2 readers, and the temperature probe on the I2C bus.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

// An SPI flash of 64 KiB sectors and 256-byte pages: an erase sets a
// sector to 0xFF, programming only clears bits (new = old AND data), reads
// answer the bytes as they stand. The power can be cut after a chosen
// number of erase and program steps or right after a chosen sector's erase:
// from then on every flash request fails until the power comes back.
class SpiFlash {
 public:
  // 512 KiB answer the electronic signature 0x13, 4 MiB 0x16.
  explicit SpiFlash(uint32_t bytes = 0x80000);

  uint8_t Signature() const;
  uint32_t Size() const;
  // False when the power is off or the range lies outside the chip.
  bool EraseSector(uint32_t sector);
  bool Program(uint32_t page, const uint8_t* data, uint32_t length);
  bool ReadPages(uint32_t page, uint8_t* out, uint32_t length);

  // 0 switches the cut off; `steps` counts erases and program requests.
  void CutPowerAfterSteps(uint32_t steps);
  void CutPowerAfterErasing(int32_t sector);
  void RestorePower();
  bool PowerOff() const;
  // A worn cell: the byte at that address reads 0x00 whatever is written.
  void StickAtZero(uint32_t address);

  struct Counters {
    uint32_t erases = 0;
    uint64_t programmedBytes = 0;
    uint32_t programRequests = 0;
    uint64_t readBytes = 0;
    std::vector<uint32_t> erasedSectors;  // in order
  };
  Counters Count() const;
  void ResetCounters();

  // The chip's bytes (for setting up and checking images).
  std::vector<uint8_t> Bytes() const;
  void SetBytes(uint32_t at, const std::vector<uint8_t>& bytes);

 private:
  bool Step();

  mutable std::mutex mutex_;
  std::vector<uint8_t> bytes_;
  Counters counters_;
  uint32_t cutAfterSteps_ = 0;
  uint32_t steps_ = 0;
  int32_t cutAfterSector_ = -1;
  bool off_ = false;
  std::vector<uint32_t> stuck_;
};

// A chip address that answers every read with one status byte and refuses
// writes: how the controller reports a device that does not acknowledge
// (0x23 for the missing second half of a 64 KiB EEPROM).
class NackChip : public I2cChip {
 public:
  explicit NackChip(uint8_t status = 0x23) : status_(status) {}
  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t, const uint8_t*, uint32_t) override { return false; }

 private:
  uint8_t status_;
};

// The I2C EEPROM of the FX2 readers: one or two 64 KiB halves at 0x51 and
// 0x55, erased to 0xFF. A one-half part leaves 0x55 not acknowledging.
struct Eeprom {
  std::shared_ptr<RegisterChip> first;
  std::shared_ptr<RegisterChip> second;  // null for a 64 KiB part
};
Eeprom AddEeprom(Board& board, bool twoHalves);

// A TMP75 temperature probe (the layout of the LM75 family): register 0 the
// temperature, two's complement left-aligned in 16 bits; register 1 the
// configuration (bit 0 shutdown, bits 5-6 resolution 9 to 12 bits, bit 7
// one-shot); registers 2 and 3 the limits. In shutdown a one-shot write
// converts once; otherwise the probe converts continuously.
class Tmp75 : public I2cChip {
 public:
  explicit Tmp75(double celsius = 25.0) : celsius_(celsius) {}
  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;

  void SetTemperature(double celsius);
  uint8_t Configuration() const;
  uint32_t Conversions() const;
  // A probe that refuses writes to its configuration register.
  void RefuseConfiguration(bool refuse);

 private:
  void Convert();

  mutable std::mutex mutex_;
  double celsius_;
  uint8_t config_ = 0;
  uint16_t temperature_ = 0;
  uint16_t low_ = 0x4B00, high_ = 0x5000;
  uint8_t pointer_ = 0;
  uint32_t conversions_ = 0;
  bool refuse_ = false;
};

}  // namespace platform::simboard
