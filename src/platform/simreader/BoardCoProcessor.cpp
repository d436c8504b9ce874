/*
 * Simulates a chip with 16-bit register addresses as a 64 KiB byte array, in which writes to
 * certain registers have side effects. Read and Write share a current address, so a negative
 * register continues where the last transfer ended. Write stores the bytes first and then lets
 * AfterWrite act on them: it records downloads, counts commits and forwards register accesses to
 * the attached sensor or actuator. One mutex guards this state, and the public methods take it
 * before they use the private helpers. A second small chip drives the reset of the first.
 */
#include "platform/simreader/BoardCoProcessor.h"

#include <algorithm>

namespace platform::simboard {

namespace {
constexpr uint16_t kWindowStart = 0x8000;
// Exclusive, and 32 bits wide so that it compares with an end address that has not wrapped.
constexpr uint32_t kWindowEnd = 0xA000;
}  // namespace

Ap1302::Ap1302(std::shared_ptr<RegisterChip> sensor, std::shared_ptr<RegisterChip> actuator)
    : bytes_(0x10000, 0), sensor_(std::move(sensor)), actuator_(std::move(actuator)) {
  PutWord(0x0000, 0x0265);
  PutWord(0x1176, 0x2C00);
  PutWord(0x2012, 0x008A);
  PutWord(0x2010, 0x0010);
  PutWord(0x52CA, 0x000F);
  PutWord(0x5440, 0x0002);
  advanced_[0x00290014] = 0x12340000;
}

// The caller holds mutex_; locking here again would deadlock. Words are stored high byte first,
// and the word at 0xFFFF takes its low byte from address 0.
uint16_t Ap1302::WordLocked(uint16_t reg) const {
  return static_cast<uint16_t>(bytes_[reg] << 8 | bytes_[(reg + 1) & 0xFFFF]);
}

// Stores without running AfterWrite, so the chip can change its own registers without setting off
// their side effects.
void Ap1302::PutWord(uint16_t reg, uint16_t value) {
  bytes_[reg] = static_cast<uint8_t>(value >> 8);
  bytes_[(reg + 1) & 0xFFFF] = static_cast<uint8_t>(value);
}

uint32_t Ap1302::Word32(uint16_t reg) const {
  return static_cast<uint32_t>(WordLocked(reg)) << 16 | WordLocked(static_cast<uint16_t>(reg + 2));
}

uint32_t Ap1302::Read(int32_t reg, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The address is set even while in reset, although no data moves then.
  if (reg >= 0) at_ = static_cast<uint32_t>(reg) & 0xFFFF;
  if (inReset_) return 0;  // no acknowledge
  // The advanced register the window address names.
  if (at_ <= 0xE000 && at_ + length >= 0xE004) {
    // 0xF038 holds the address of the advanced register. Its value is copied into the window only
    // when the read covers all four bytes; an address never written yields 0.
    const uint32_t v = advanced_[Word32(0xF038)];
    PutWord(0xE000, static_cast<uint16_t>(v >> 16));
    PutWord(0xE002, static_cast<uint16_t>(v));
  }
  for (uint32_t i = 0; i < length; ++i) out[i] = bytes_[(at_ + i) & 0xFFFF];
  at_ = (at_ + length) & 0xFFFF;
  return length;
}

bool Ap1302::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reg >= 0) at_ = static_cast<uint32_t>(reg) & 0xFFFF;
  if (inReset_) return false;
  // Kept because at_ moves on before AfterWrite needs the start of the transfer.
  const uint32_t start = at_;
  for (uint32_t i = 0; i < length; ++i) bytes_[(start + i) & 0xFFFF] = data[i];
  at_ = (start + length) & 0xFFFF;
  AfterWrite(static_cast<uint16_t>(start), length);
  return true;
}

// Runs with mutex_ held by Write. A register acts only when one transfer covers it whole: 4 bytes
// at 0x6000 reach 0x6002, but writing its two bytes separately does not.
void Ap1302::AfterWrite(uint16_t start, uint32_t length) {
  const uint32_t end = start + length;
  auto covers = [&](uint32_t reg, uint32_t width) { return start <= reg && end >= reg + width; };
  if (start >= kWindowStart && end <= kWindowEnd) {
    // Runs continue while each transfer starts where the last one ended.
    if (!downloads_.empty() && downloads_.back().window &&
        downloads_.back().address + downloads_.back().bytes == start)
      downloads_.back().bytes += length;
    else
      downloads_.push_back(Transfer{start, length, 0, true});
    // Collects the window bytes in order of arrival, whichever runs they fall into. 0x100 bytes at
    // 0x8000 and then at 0x8100 make one run of 0x200.
    downloaded_.insert(downloaded_.end(), bytes_.begin() + start, bytes_.begin() + end);
    return;
  }
  if (covers(0x6002, 2)) {
    const uint16_t v = WordLocked(0x6002);
    // This entry is not a window transfer, so a window write that follows it starts a new run.
    downloads_.push_back(Transfer{0x6002, 2, v, false});
    if (v == 0xFFFF) running_ = true;
  }
  if (covers(0x1184, 2) && WordLocked(0x1184) == 0x000B) {
    ++commits_;
    PutWord(0x1184, 0);  // the commit is done at once
  }
  // The address in 0xF038 must already be in place when the value is written.
  if (covers(0xE000, 4)) advanced_[Word32(0xF038)] = Word32(0xE000);
  if (covers(0x60AC, 2)) {
    const uint16_t control = WordLocked(0x60AC);
    if (control == 0x0301 || control == 0x0032) {
      const bool write = control == 0x0301;
      // The two directions use the registers the other way round: a write has its address at
      // 0x60A4 and its value at 0x60A0, a read has its address at 0x60A0 and gets its result at
      // 0x60A4.
      const uint32_t address = write ? Word32(0x60A4) : Word32(0x60A0);
      const uint32_t device = address >> 17;
      const uint16_t target = static_cast<uint16_t>(address & 0xFFFF);
      // Address 0x03001234 gives device 0x180 and target 0x1234, so it goes to the sensor; without
      // both bits it goes to the actuator.
      RegisterChip* file = (device & 0x180) == 0x180 ? sensor_.get() : actuator_.get();
      if (file) {
        if (write) {
          const uint32_t v = Word32(0x60A0);
          const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
          file->Write(target, b, 2);
        } else {
          uint8_t b[2] = {};
          file->Read(target, b, 2);
          PutWord(0x60A4, static_cast<uint16_t>(b[0] << 8 | b[1]));
        }
      } else {
        // Nobody answered on the sensor bus: the firmware's error bit.
        PutWord(0x6008, static_cast<uint16_t>(WordLocked(0x6008) | 0x0002));
      }
      // Clearing the low three bits marks the access as finished: 0x0301 becomes 0x0300 and 0x0032
      // becomes 0x0030.
      PutWord(0x60AC, static_cast<uint16_t>(control & ~0x0007));
    }
  }
}

// Each call with hold counts as a reset, even when already held. Release restores only two
// registers; downloads, advanced registers and the other bytes survive.
void Ap1302::Reset(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (hold) {
    inReset_ = true;
    running_ = false;
    ++resets_;
    return;
  }
  inReset_ = false;
  PutWord(0x6002, 0);
  PutWord(0x0000, 0x0265);
}

std::vector<Ap1302::Transfer> Ap1302::Downloads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloads_;
}

std::vector<uint8_t> Ap1302::Downloaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloaded_;
}

uint16_t Ap1302::Word(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return WordLocked(reg);
}

uint32_t Ap1302::Advanced(uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = advanced_.find(address);
  return it == advanced_.end() ? 0 : it->second;
}

void Ap1302::SetWord(uint16_t reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  PutWord(reg, value);
  // PutWord has no side effects, so running_ is updated here; unlike a bus write, a value other
  // than 0xFFFF also clears it.
  if (reg == 0x6002) running_ = value == 0xFFFF;
}

uint32_t Ap1302::Commits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commits_;
}

uint32_t Ap1302::Resets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resets_;
}

bool Ap1302::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

uint32_t Ap1302ResetLine::Read(int32_t, uint8_t* out, uint32_t length) {
  std::fill_n(out, length, 0);
  return length;
}

bool Ap1302ResetLine::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  if (reg != 0x0014 || length < 2) return false;
  // Bit 0x02 of the low byte releases the chip: 00 00 holds it in reset, 00 02 lets it go.
  chip_->Reset((data[1] & 0x02) == 0);
  return true;
}

std::shared_ptr<Ap1302> AddCoProcessor(Board& board, std::shared_ptr<RegisterChip> sensor,
                                       std::shared_ptr<RegisterChip> actuator) {
  auto chip = std::make_shared<Ap1302>(std::move(sensor), std::move(actuator));
  board.AddChip(0x3C, chip);
  // The reset line shares ownership of the chip, so both board addresses act on the same object
  // that the caller gets back.
  board.AddChip(0x07, std::make_shared<Ap1302ResetLine>(chip));
  return chip;
}

}  // namespace platform::simboard
