/*
 * Models the expander as a register array behind one mutex, with a register pointer that Read and
 * Write share, so a read given no register continues where the last transfer stopped. The bus
 * drives Read and Write, while a test sets the inputs and inspects the registers and the write log
 * through the remaining methods.
 */
#include "platform/simreader/IoExpander.h"

namespace platform::simboard {

namespace {
constexpr uint8_t kRegisterCount = 11;
constexpr uint8_t kSequentialOff = 0x20;
}  // namespace

IoExpander::IoExpander() { regs_[kIodir] = 0xFF; }

std::shared_ptr<IoExpander> IoExpander::AddTo(Board& board, uint8_t address) {
  auto chip = std::make_shared<IoExpander>();
  board.AddChip(address, chip);
  return chip;
}

// Callers hold mutex_ already; locking here again would deadlock.
uint8_t IoExpander::PortLevels() const {
  const uint8_t dir = regs_[kIodir];
  // Polarity inverts after the pull-ups are merged and affects input lines only: inputs 0x01,
  // pull-ups 0x02 and polarity 0x03 give 0x00.
  const uint8_t outside = static_cast<uint8_t>((inputs_ | regs_[kGppu]) ^ regs_[kIpol]);
  return static_cast<uint8_t>((regs_[kOlat] & ~dir) | (outside & dir));
}

uint32_t IoExpander::Read(int32_t reg, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!present_) return 0;
  if (reg >= 0) pointer_ = static_cast<uint8_t>(reg);
  for (uint32_t i = 0; i < length; ++i) {
    // The pointer is stored as received, so the modulo keeps the index in range: 0x0B lands on
    // register 0.
    const uint8_t r = pointer_ % kRegisterCount;
    out[i] = r == kGpio ? PortLevels() : regs_[r];
    if (!(regs_[kIocon] & kSequentialOff)) pointer_ = static_cast<uint8_t>((r + 1) % kRegisterCount);
  }
  return length;
}

bool IoExpander::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!present_) return false;
  uint32_t at = 0;
  if (reg >= 0) {
    pointer_ = static_cast<uint8_t>(reg);
  } else {
    // Without a register the first data byte sets the pointer; a lone byte therefore succeeds and
    // logs nothing.
    if (length == 0) return false;
    pointer_ = data[0];
    at = 1;
  }
  for (; at < length; ++at) {
    const uint8_t r = pointer_ % kRegisterCount;
    const uint8_t v = data[at];
    // Logged before the switch, so port writes appear as 0x09 and ignored writes appear too.
    writes_.emplace_back(r, v);
    switch (r) {
      case kGpio:
      case kOlat: regs_[kOlat] = v; break;
      case kIntf:
      case kIntcap: break;  // read-only
      default: regs_[r] = v; break;
    }
    if (!(regs_[kIocon] & kSequentialOff)) pointer_ = static_cast<uint8_t>((r + 1) % kRegisterCount);
  }
  return true;
}

void IoExpander::SetPresent(bool on) { std::lock_guard<std::mutex> l(mutex_); present_ = on; }
void IoExpander::SetInputs(uint8_t levels) { std::lock_guard<std::mutex> l(mutex_); inputs_ = levels; }
uint8_t IoExpander::RegisterValue(uint8_t reg) const {
  std::lock_guard<std::mutex> l(mutex_);
  return reg == kGpio ? PortLevels() : regs_[reg % kRegisterCount];
}
uint8_t IoExpander::Lamps() const {
  std::lock_guard<std::mutex> l(mutex_);
  return static_cast<uint8_t>(regs_[kOlat] & ~regs_[kIodir]);
}
bool IoExpander::AllOutputs() const { std::lock_guard<std::mutex> l(mutex_); return regs_[kIodir] == 0; }
std::vector<std::pair<uint8_t, uint8_t>> IoExpander::Writes() const { std::lock_guard<std::mutex> l(mutex_); return writes_; }
void IoExpander::ClearLog() { std::lock_guard<std::mutex> l(mutex_); writes_.clear(); }

}  // namespace platform::simboard
