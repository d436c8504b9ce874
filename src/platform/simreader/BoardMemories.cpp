/*
 * Keeps the state of a flash chip, an EEPROM pair and a temperature probe in memory and answers
 * requests as the parts would. Flash erases and programs pass a range check, then a shared step
 * counter that can switch the power off, and only then touch the bytes and the statistics. The
 * probe remembers its register pointer between transfers and converts its set temperature on
 * demand. Public methods of the flash and the probe take the object's mutex, so the private
 * helpers expect it to be held already.
 */
#include "platform/simreader/BoardMemories.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::simboard {

namespace {
constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kPage = 256;
}  // namespace

// A fresh chip is fully erased and holds at least one sector, however small the size asked for.
SpiFlash::SpiFlash(uint32_t bytes) : bytes_(std::max<uint32_t>(bytes, kSector), 0xFF) {}

uint8_t SpiFlash::Signature() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_.size() >= 0x400000 ? 0x16 : 0x13;
}

uint32_t SpiFlash::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(bytes_.size());
}

// Call with the mutex held, once per valid erase or program. With a cut after 2 steps, the first
// two requests succeed; the third switches the power off and fails before it changes a byte.
bool SpiFlash::Step() {
  if (off_) return false;
  ++steps_;
  if (cutAfterSteps_ != 0 && steps_ > cutAfterSteps_) {
    off_ = true;
    return false;
  }
  return true;
}

bool SpiFlash::EraseSector(uint32_t sector) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (static_cast<uint64_t>(sector + 1) * kSector > bytes_.size()) return false;
  if (!Step()) return false;
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(sector) * kSector, kSector, 0xFF);
  // The fill has just set worn cells to 0xFF, so they are forced back to zero. Programming needs
  // no such step, since AND cannot raise a bit.
  for (uint32_t at : stuck_) bytes_[at] = 0x00;
  ++counters_.erases;
  counters_.erasedSectors.push_back(sector);
  // This erase still completes and reports success; it is the next request that meets the dead
  // chip.
  if (cutAfterSector_ >= 0 && static_cast<uint32_t>(cutAfterSector_) == sector) off_ = true;
  return true;
}

bool SpiFlash::Program(uint32_t page, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t at = static_cast<uint64_t>(page) * kPage;
  if (!data || at + length > bytes_.size()) return false;
  if (!Step()) return false;
  // Programming 0x3C over 0xF0 leaves 0x30: bits already cleared stay so until the sector is
  // erased.
  for (uint32_t i = 0; i < length; ++i) bytes_[at + i] &= data[i];
  counters_.programmedBytes += length;
  ++counters_.programRequests;
  return true;
}

bool SpiFlash::ReadPages(uint32_t page, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t at = static_cast<uint64_t>(page) * kPage;
  // Reads fail without power but do not count as steps, so they never bring a cut nearer.
  if (off_ || (length && !out) || at + length > bytes_.size()) return false;
  if (length) std::memcpy(out, bytes_.data() + at, length);
  counters_.readBytes += length;
  return true;
}

void SpiFlash::CutPowerAfterSteps(uint32_t steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  cutAfterSteps_ = steps;
  steps_ = 0;
}

void SpiFlash::CutPowerAfterErasing(int32_t sector) {
  std::lock_guard<std::mutex> lock(mutex_);
  cutAfterSector_ = sector;
}

// Disarms both kinds of cut as well; the contents, worn cells and counters survive.
void SpiFlash::RestorePower() {
  std::lock_guard<std::mutex> lock(mutex_);
  off_ = false;
  cutAfterSteps_ = 0;
  cutAfterSector_ = -1;
  steps_ = 0;
}

void SpiFlash::StickAtZero(uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (address >= bytes_.size()) return;
  stuck_.push_back(address);
  bytes_[address] = 0x00;
}

bool SpiFlash::PowerOff() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return off_;
}

SpiFlash::Counters SpiFlash::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

void SpiFlash::ResetCounters() {
  std::lock_guard<std::mutex> lock(mutex_);
  counters_ = Counters{};
}

std::vector<uint8_t> SpiFlash::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

// Bypasses the flash rules: it can raise bits, works without power and counts nothing. A range
// that does not fit is ignored whole.
void SpiFlash::SetBytes(uint32_t at, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (static_cast<uint64_t>(at) + bytes.size() > bytes_.size()) return;
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + at);
}

uint32_t NackChip::Read(int32_t, uint8_t* out, uint32_t length) {
  if (length == 0) return 0;
  // One byte comes back whatever length was asked for, so the short count goes with the status.
  out[0] = status_;
  return 1;
}

Eeprom AddEeprom(Board& board, bool twoHalves) {
  Eeprom e;
  e.first = std::make_shared<RegisterChip>(0x10000, 0xFF);
  board.AddChip(0x51, e.first);
  if (twoHalves) {
    e.second = std::make_shared<RegisterChip>(0x10000, 0xFF);
    board.AddChip(0x55, e.second);
  } else {
    board.AddChip(0x55, std::make_shared<NackChip>(0x23));
  }
  return e;
}

void Tmp75::Convert() {
  // Resolution 9 + bits 5-6; the value is truncated towards minus infinity
  // to the resolution and left-aligned in 16 bits.
  const int bits = 9 + ((config_ >> 5) & 3);
  // At 9 bits a step is 0.5 degrees: 25.0 gives 50 counts, shifted by 7 to 0x1900. Flooring takes
  // -0.3 to -1 count, stored as 0xFF80. The upper clamp is the largest 12-bit value, 2047 / 16.
  const double step = 1.0 / static_cast<double>(1 << (bits - 8));
  const double clamped = std::clamp(celsius_, -128.0, 127.9375);
  const long counts = static_cast<long>(std::floor(clamped / step));
  const int shift = 16 - bits;
  temperature_ = static_cast<uint16_t>(static_cast<uint32_t>(counts * (1L << shift)) & 0xFFFF);
  ++conversions_;
}

uint32_t Tmp75::Read(int32_t reg, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A negative register means no address was sent, so the pointer of the previous transfer
  // applies.
  if (reg >= 0) pointer_ = static_cast<uint8_t>(reg & 3);
  if ((config_ & 1) == 0) Convert();  // continuous mode: always a fresh value
  uint8_t bytes[2] = {};
  uint32_t n = 2;
  switch (pointer_) {
    case 0:
      bytes[0] = static_cast<uint8_t>(temperature_ >> 8);
      bytes[1] = static_cast<uint8_t>(temperature_);
      break;
    case 1:
      bytes[0] = config_;
      n = 1;
      break;
    case 2:
      bytes[0] = static_cast<uint8_t>(low_ >> 8);
      bytes[1] = static_cast<uint8_t>(low_);
      break;
    default:
      bytes[0] = static_cast<uint8_t>(high_ >> 8);
      bytes[1] = static_cast<uint8_t>(high_);
      break;
  }
  for (uint32_t i = 0; i < length; ++i) out[i] = i < n ? bytes[i] : 0;
  return length;
}

bool Tmp75::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reg < 0) {
    // Register-less form: the first byte is the pointer.
    if (length == 0) return true;
    pointer_ = static_cast<uint8_t>(data[0] & 3);
    ++data;
    --length;
  } else {
    pointer_ = static_cast<uint8_t>(reg & 3);
  }
  if (length == 0) return true;
  switch (pointer_) {
    case 0:
      return false;  // read-only
    case 1:
      if (refuse_) return false;
      // Stored before the one-shot conversion below, which therefore already uses the new
      // resolution.
      config_ = static_cast<uint8_t>(data[0] & 0x7F);
      if (data[0] & 0x80) Convert();  // one-shot; the bit reads back as 0
      return true;
    case 2:
    case 3: {
      if (length < 2) return false;
      const uint16_t v = static_cast<uint16_t>(data[0] << 8 | data[1]);
      (pointer_ == 2 ? low_ : high_) = v;
      return true;
    }
  }
  return false;
}

void Tmp75::SetTemperature(double celsius) {
  std::lock_guard<std::mutex> lock(mutex_);
  celsius_ = celsius;
}

uint8_t Tmp75::Configuration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

uint32_t Tmp75::Conversions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return conversions_;
}

void Tmp75::RefuseConfiguration(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_ = refuse;
}

}  // namespace platform::simboard
