/*
 * Plays the microcontroller as one state machine that three bus ports feed, each port adding the
 * word it stands for. Write and Read decide from that word and the boot loader flag whether the
 * board answers, and log the transfer either way. An accepted command leaves its reply in answer_
 * for a later read to copy out, so a query is a write followed by a read. Setters prepare the
 * board and getters report on it, with one mutex guarding all this state.
 */
#include "platform/simreader/LightBoard.h"

#include <algorithm>
#include <cstring>

namespace platform::simboard {

namespace {
constexpr uint16_t kStandard = 0x0422, kAlternative = 0x0C22, kBootLoader = 0x0423;
}

// One of the board's words on the bus.
class LightBoard::Port : public I2cChip {
 public:
  // Each port shares ownership of the board, which keeps it alive while the bus holds a port. The
  // board stores no reference to its ports, so no ownership cycle arises.
  Port(std::shared_ptr<LightBoard> board, uint16_t word) : board_(std::move(board)), word_(word) {}
  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override { return board_->Read(word_, reg, out, length); }
  // The register number is dropped; the command must be the first data byte.
  bool Write(int32_t, const uint8_t* data, uint32_t length) override { return board_->Write(word_, data, length); }

 private:
  std::shared_ptr<LightBoard> board_;
  uint16_t word_;
};

LightBoard::LightBoard(uint16_t version, uint16_t word) : version_(version), word_(word) {}

void LightBoard::Attach(Board& board) {
  // All three words are registered at once, so a later SetWord or boot loader change moves where
  // the board answers without touching the bus. The board must already be owned by a shared_ptr,
  // because shared_from_this depends on it.
  for (uint16_t w : {kStandard, kAlternative, kBootLoader}) board.AddChipAtWord(w, std::make_shared<Port>(shared_from_this(), w));
}

bool LightBoard::Write(uint16_t word, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transfer t{word, true, std::vector<uint8_t>(data, data + length), false};
  if (word == kBootLoader) {
    // Taken before the flag can be cleared below, so the 0x06 that ends the boot loader is itself
    // logged as answered.
    t.answered = bootLoader_;
    if (bootLoader_ && length >= 1 && data[0] == 0x06) bootLoader_ = false;
    answer_.assign(1, 0x00);
  } else if (!bootLoader_ && word == word_ && length >= 1) {
    t.answered = true;
    Command(data, length);
  }
  log_.push_back(t);
  return t.answered;
}

uint32_t LightBoard::Read(uint16_t word, int32_t reg, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transfer t{word, false, {}, false};
  uint32_t n = 0;
  if (word == kBootLoader) {
    if (bootLoader_) {
      // The boot loader's identification register (4) answers "BL".
      const uint8_t id[2] = {'B', 'L'};
      // Register 4 has a fixed reply; other reads get what the last write left in answer_.
      const uint8_t* src = reg == 4 ? id : answer_.data();
      const uint32_t have = reg == 4 ? 2 : static_cast<uint32_t>(answer_.size());
      n = std::min(length, have);
      std::memcpy(out, src, n);
      t.answered = true;
    }
  } else if (!bootLoader_ && word == word_) {
    // Reading does not consume the reply, so repeated reads return the same bytes. After a command
    // without a reply n is 0, yet the transfer is logged as answered.
    n = std::min<uint32_t>(length, static_cast<uint32_t>(answer_.size()));
    if (n) std::memcpy(out, answer_.data(), n);
    t.answered = true;
  }
  if (!t.answered) {
    log_.push_back(t);
    return 0;  // nothing delivered: the transfer fails
  }
  t.bytes.assign(out, out + n);
  log_.push_back(t);
  return n;
}

// Runs with mutex_ held by Write, which also guarantees at least one byte.
void LightBoard::Command(const uint8_t* d, uint32_t length) {
  // A missing argument counts as 0, so 0x40 sent alone switches sensing off.
  const uint8_t c = d[0], a = length > 1 ? d[1] : 0;
  // Cleared first so that a command without a reply cannot expose the reply of an earlier one.
  answer_.clear();
  switch (c) {
    case 0x07: {
      ++sensorCounts_.stateRequests;
      stateTimes_.push_back(std::chrono::steady_clock::now());
      // This pair hides the argument byte of the same name. A script entry wins over the source,
      // and the source wins over the stored state byte; the enable byte is the stored one unless a
      // script entry replaces both.
      std::pair<uint8_t, uint8_t> a = sensorState_;
      // Called with mutex_ held, so the source must not call back into this board. It also runs
      // when a script entry then overrides its result.
      if (stateSource_) a.first = stateSource_();
      if (scriptAt_ < script_.size()) a = script_[scriptAt_++];
      answer_ = {a.first, a.second};
      break;
    }
    case 0x1B: ++sensorCounts_.calibrations; break;
    case 0x2F: ++sensorCounts_.reflectionCalibrations; break;
    case 0x35:
      ++sensorCounts_.shutDowns;
      on_ = false;
      sensing_ = false;
      if (afterShutDown_ != 0) version_ = afterShutDown_;
      break;
    case 0x3B:
      ++sensorCounts_.wifiAcknowledged;
      // Only the matching pending request is ended; another state byte stays as it is. A state
      // source, if set, still supplies the byte that is reported.
      if (endOnAcknowledge_ && sensorState_.first == 0x3B) sensorState_.first = 0x00;
      break;
    case 0x3E: antenna_ = a; break;
    case 0x40: sensing_ = a != 0; break;
    case 0x42:
      ++sensorCounts_.powerOffAcknowledged;
      if (endOnAcknowledge_ && sensorState_.first == 0xFA) sensorState_.first = 0x00;
      break;
    case 0x00: white_ = infrared_ = 0; break;
    case 0x01: white_ = a; break;
    case 0x05: infrared_ = a; break;
    case 0x10: filter_ = a; break;
    // Low byte first: version 0x2C10 is sent as 0x10, 0x2C.
    case 0x11: answer_ = {static_cast<uint8_t>(version_), static_cast<uint8_t>(version_ >> 8)}; break;
    case 0x1C: charging_ = a; break;
    case 0x1D: answer_ = {accumState_[0], accumStatus_[0]}; break;
    case 0x1F: answer_ = {accumState_[1], accumStatus_[1]}; break;
    // These three groups store the command byte itself, so the getter tells which command last
    // switched the diode.
    case 0x20: case 0x21: case 0x22: diode_[0] = c; break;
    case 0x23: case 0x24: case 0x25: case 0x26: diode_[1] = c; break;
    case 0x28: case 0x29: diode_[2] = c; break;
    // Here the argument is stored, and its high nibble picks the diode: 0x35 goes to entry 3, 0x15
    // to entry 2.
    case 0x2A: diode_[((a >> 4) & 0x0F) >= 3 ? 3 : 2] = a; break;
    case 0x2B: ++buzzes_; break;
    // Replaces the major byte and keeps the minor one: argument 0x2D turns 0x2C10 into 0x2D10.
    case 0x30: if (obeysType_) version_ = static_cast<uint16_t>(a << 8 | (version_ & 0xFF)); break;
    case 0x36: on_ = true; ++sensorCounts_.switchOns; break;
    case 0x43: powerLimit_ = a; break;
    case 0x44: answer_ = {powerLimit_}; break;
    case 0x45: answer_ = {boardFlag_}; break;
    default: break;
  }
}

void LightBoard::SetWord(uint16_t word) { std::lock_guard<std::mutex> l(mutex_); word_ = word; }
void LightBoard::SetInBootLoader(bool on) { std::lock_guard<std::mutex> l(mutex_); bootLoader_ = on; }
void LightBoard::SetVersion(uint16_t version) { std::lock_guard<std::mutex> l(mutex_); version_ = version; }
void LightBoard::SetObeysBoardType(bool on) { std::lock_guard<std::mutex> l(mutex_); obeysType_ = on; }
void LightBoard::SetAccumulator(int number, uint8_t state, uint8_t status) {
  std::lock_guard<std::mutex> l(mutex_);
  // The mask keeps the index within the two entries, so number 2 addresses entry 0 again.
  accumState_[number & 1] = state;
  accumStatus_[number & 1] = status;
}
void LightBoard::SetPowerLimitFlag(uint8_t value) { std::lock_guard<std::mutex> l(mutex_); powerLimit_ = value; }
void LightBoard::SetVersionAfterShutDown(uint16_t version) { std::lock_guard<std::mutex> l(mutex_); afterShutDown_ = version; }
uint32_t LightBoard::ShutDowns() const { std::lock_guard<std::mutex> l(mutex_); return sensorCounts_.shutDowns; }
void LightBoard::SetBoardFlag(uint8_t value) { std::lock_guard<std::mutex> l(mutex_); boardFlag_ = value; }

void LightBoard::SetSensorState(uint8_t state, uint8_t enabled) {
  std::lock_guard<std::mutex> l(mutex_);
  sensorState_ = {state, enabled};
}
void LightBoard::SetSensorStateSource(std::function<uint8_t()> source) {
  std::lock_guard<std::mutex> l(mutex_);
  stateSource_ = std::move(source);
}
void LightBoard::ScriptSensorStates(std::vector<std::pair<uint8_t, uint8_t>> answers) {
  std::lock_guard<std::mutex> l(mutex_);
  script_ = std::move(answers);
  // Rewound so that the new script starts at its first answer, even if the old one was partly
  // used.
  scriptAt_ = 0;
}
void LightBoard::SetRequestsEndOnAcknowledge(bool on) { std::lock_guard<std::mutex> l(mutex_); endOnAcknowledge_ = on; }
LightBoard::SensorCounts LightBoard::SensorCounters() const { std::lock_guard<std::mutex> l(mutex_); return sensorCounts_; }
std::vector<std::chrono::steady_clock::time_point> LightBoard::StateRequestTimes() const {
  std::lock_guard<std::mutex> l(mutex_);
  return stateTimes_;
}
bool LightBoard::Sensing() const { std::lock_guard<std::mutex> l(mutex_); return sensing_; }
int LightBoard::Antenna() const { std::lock_guard<std::mutex> l(mutex_); return antenna_; }

std::vector<LightBoard::Transfer> LightBoard::Log() const { std::lock_guard<std::mutex> l(mutex_); return log_; }
void LightBoard::ClearLog() { std::lock_guard<std::mutex> l(mutex_); log_.clear(); }

std::vector<std::pair<uint8_t, uint8_t>> LightBoard::Commands() const {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<std::pair<uint8_t, uint8_t>> out;
  // The size test leaves out one-byte commands such as the state request, which have no argument
  // to report.
  for (const auto& t : log_)
    if (t.write && t.answered && t.word != kBootLoader && t.bytes.size() >= 2) out.emplace_back(t.bytes[0], t.bytes[1]);
  return out;
}

size_t LightBoard::WritesAt(uint16_t word) const {
  std::lock_guard<std::mutex> l(mutex_);
  return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const Transfer& t) { return t.write && t.word == word; }));
}

uint8_t LightBoard::WhiteGroup() const { std::lock_guard<std::mutex> l(mutex_); return white_; }
uint8_t LightBoard::InfraredGroup() const { std::lock_guard<std::mutex> l(mutex_); return infrared_; }
uint8_t LightBoard::Filter() const { std::lock_guard<std::mutex> l(mutex_); return filter_; }
uint8_t LightBoard::Charging() const { std::lock_guard<std::mutex> l(mutex_); return charging_; }
uint32_t LightBoard::Buzzes() const { std::lock_guard<std::mutex> l(mutex_); return buzzes_; }
// The mask keeps the index within the four entries.
uint8_t LightBoard::DiodeCommand(int diode) const { std::lock_guard<std::mutex> l(mutex_); return diode_[diode & 3]; }
bool LightBoard::SwitchedOn() const { std::lock_guard<std::mutex> l(mutex_); return on_; }
bool LightBoard::InBootLoader() const { std::lock_guard<std::mutex> l(mutex_); return bootLoader_; }

}  // namespace platform::simboard
