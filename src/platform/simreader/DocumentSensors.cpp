/*
 * Simulates the sensors' hardware side: camera frames computed pixel by pixel, a motor controller
 * that answers according to the last command written, and one optical bit in a GPIO word. Each
 * class guards its state with its own mutex, so one thread can set up a scene while another polls
 * it. Scripted answers are used up first, one per read or strobe, and the steady value follows.
 */
#include "platform/simreader/DocumentSensors.h"

#include <algorithm>
#include <cstring>

namespace platform::simboard {

namespace {

// A fixed grain (a small hash), so frames are deterministic.
int Grain(int x, int y, int spread) {
  // Unsigned arithmetic wraps without trouble, and the result lies in 0 to spread - 1, so `spread`
  // must be positive.
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<int>(h % static_cast<uint32_t>(spread));
}

}  // namespace

StripeTarget::StripeTarget(Layout layout, int x, int y) : layout_(layout), x_(x), y_(y) {}

void StripeTarget::SetDocument(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  document_ = on;
}

bool StripeTarget::Document() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return document_;
}

uint32_t StripeTarget::Frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

// Reads `document_` without locking: Render already holds the mutex, which is not recursive.
uint8_t StripeTarget::Pixel(int x, int y) const {
  if (document_) {
    // Paper: bright, a gentle shading across, a little grain.
    return static_cast<uint8_t>(165 + x * 20 / 1536 + Grain(x, y, 6));
  }
  // Position relative to the target area, so the stripes move with the target while the grain
  // stays tied to the frame.
  const int u = x - x_, v = y - y_;
  if (layout_ == Layout::Window) {
    if (u >= 0 && u < 256 && v >= 0 && v < 64) {
      // Three stripes 24 pixels wide run the full 64 rows, the first over u = 66 to 89. They come
      // out at 205 to 229 against a ground of 7 to 14.
      for (const int left : {66, 113, 160})
        if (u >= left && u < left + 24) return static_cast<uint8_t>(205 + Grain(x, y, 25));
    }
    return static_cast<uint8_t>(7 + Grain(x, y, 8));
  }
  if (u >= 0 && u < 256 && v >= 0 && v < 128) {
    // Tilts the stripes in whole-pixel steps: the division truncates towards zero, giving -4 at v
    // = 0, 0 for v = 49 to 79 and 3 at v = 127. The first stripe thus covers u = 71 to 105 in the
    // top row and 78 to 112 in the bottom row.
    const int lean = (v - 64) / 16;
    const int w = u - lean;
    if ((w >= 75 && w <= 109) || (w >= 137 && w <= 165) || (w >= 188 && w <= 213))
      return static_cast<uint8_t>(70 + Grain(x, y, 50));
  }
  return static_cast<uint8_t>(4 + Grain(x, y, 10));
}

bool StripeTarget::Render(uint32_t size, int windowX, int windowY, uint8_t* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int width = 0, height = 0, ox = 0, oy = 0;
  if (size == 1024u * 768u) {
    width = 1024, height = 768;
  } else if (size == 256u * 64u) {
    // The origin is in full-resolution pixels and Pixel works in XGA ones, hence the halving: a
    // window at 200 starts at XGA column 100.
    width = 256, height = 64, ox = windowX / 2, oy = windowY / 2;
  } else if (size == 1536u * 500u) {
    width = 1536, height = 500;
  } else {
    // Leaves `out` untouched and the frame uncounted.
    return false;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out[static_cast<size_t>(y) * width + x] = Pixel(x + ox, y + oy);
  ++frames_;
  return true;
}

// The register argument plays no part; `last_`, set by Write, picks the answer. At most two bytes
// are returned, and 0 signals a failed transfer.
uint32_t Qp68Controller::Read(int32_t, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failing_ || !out) return 0;
  uint8_t reply[2] = {0, 0};
  switch (last_) {
    case 0x07:
      if (scriptAt_ < script_.size()) {
        reply[0] = script_[scriptAt_].first, reply[1] = script_[scriptAt_].second;
        // The script advances per read, not per query written, so reading twice after one 07 uses
        // up two answers.
        ++scriptAt_;
      } else {
        reply[0] = state_.first, reply[1] = state_.second;
      }
      break;
    case 0x32:
      ++queriesSinceMove_;
      // With `lateQueries_` at 2, the first two queries after a move still report the old position
      // and the third reports the new one.
      if (motor_ == Motor::Late && queriesSinceMove_ > lateQueries_) position_ = target_;
      reply[1] = position_;
      break;
    case 0x37: reply[0] = static_cast<uint8_t>(counter_ >> 8), reply[1] = static_cast<uint8_t>(counter_); break;
    case 0x3A: reply[0] = static_cast<uint8_t>(timeout_ >> 8), reply[1] = static_cast<uint8_t>(timeout_); break;
    default: break;
  }
  const uint32_t n = std::min<uint32_t>(length, 2);
  std::memcpy(out, reply, n);
  return n;
}

bool Qp68Controller::Write(int32_t, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failing_ || !data || length == 0) return false;
  // Logged before decoding, so unknown and too-short commands appear in the log too, but transfers
  // refused above do not.
  writes_.emplace_back(data, data + length);
  last_ = data[0];
  switch (data[0]) {
    case 0x07: ++stateQueries_; break;
    case 0x32: ++motorQueries_; break;
    case 0x12:
      if (length >= 2) {
        target_ = data[1] ? 1 : 0;
        queriesSinceMove_ = 0;
        if (motor_ == Motor::Prompt) position_ = target_;
        // Counts commands towards position 1, whether or not the motor ever confirms the move.
        if (target_ == 1) ++counter_;
      }
      break;
    case 0x38: counter_ = 0; break;
    case 0x39:
      // High byte first: 39 01 2C sets 300.
      if (length >= 3) timeout_ = static_cast<uint16_t>(data[1] << 8 | data[2]);
      break;
    case 0x3E:
      if (length >= 2) antenna_ = data[1];
      break;
    default: break;
  }
  return true;
}

void Qp68Controller::SetState(uint8_t b0, uint8_t b1) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = {b0, b1};
}

void Qp68Controller::ScriptStates(std::vector<std::pair<uint8_t, uint8_t>> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(answers);
  scriptAt_ = 0;
}

void Qp68Controller::SetMotorPosition(uint8_t position) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The target moves as well; otherwise a late motor would jump back to its previous target on a
  // later query.
  position_ = target_ = position;
}

void Qp68Controller::SetMotor(Motor motor, uint32_t queries) {
  std::lock_guard<std::mutex> lock(mutex_);
  motor_ = motor;
  lateQueries_ = queries;
}

void Qp68Controller::SetCounter(uint16_t counter) {
  std::lock_guard<std::mutex> lock(mutex_);
  counter_ = counter;
}

void Qp68Controller::SetFailing(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  failing_ = on;
}

std::vector<std::vector<uint8_t>> Qp68Controller::Writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

void Qp68Controller::ClearWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
}

uint32_t Qp68Controller::StateQueries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stateQueries_;
}

uint32_t Qp68Controller::MotorQueries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return motorQueries_;
}

uint16_t Qp68Controller::Timeout() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timeout_;
}

uint16_t Qp68Controller::Counter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counter_;
}

// Stays -1 until a 3E command arrives with its data byte.
int Qp68Controller::Antenna() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return antenna_;
}

void GpioOpticalSignal::SetCovered(bool covered) {
  std::lock_guard<std::mutex> lock(mutex_);
  covered_ = covered;
}

void GpioOpticalSignal::ScriptReadings(std::vector<bool> covered) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(covered);
  at_ = 0;
}

uint32_t GpioOpticalSignal::Strobe(uint32_t others) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++strobes_;
  const bool covered = at_ < script_.size() ? script_[at_++] : covered_;
  // Only bit 7 is decided here: with `others` at 0 the word is 0x80 for an open path and 0 for a
  // covered one.
  return covered ? (others & ~0x80u) : (others | 0x80u);
}

uint32_t GpioOpticalSignal::Strobes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return strobes_;
}

}  // namespace platform::simboard
