/*
 * Simulates a camera sensor as a register map that drives its own picture. Register writes set
 * size, clock, integration time and gains; when a frame is due, Deliver renders it whole from the
 * values of that moment and hands it out piece by piece over as many calls as the reader needs.
 * Registers, scene, faults and read position share one mutex, and helpers with names ending in
 * Locked rely on the caller holding it. A soft reset rebuilds the registers but leaves the scene,
 * write log and fault settings alone.
 */
#include "platform/simreader/BoardSensors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::simboard {

namespace {

bool OneByteRegister(uint16_t reg) { return reg == 0x0100 || reg == 0x0103 || reg == 0x0104; }

constexpr uint16_t kResetRegister = 0x301A;
constexpr uint16_t kStreamBit = 0x0004;
constexpr uint16_t kRevisionRegister = 0x31FE;

}  // namespace

MicronSensor::MicronSensor(MicronKind kind, uint16_t chipId)
    : kind_(kind), chipId_(chipId != 0 ? chipId : kind == MicronKind::MT9F002 ? 0x2E01 : 0x2C01) {
  ResetLocked();
}

// Also leaves the frame size at zero and the sensor stopped, since 0x0018 does not contain the
// streaming bit 0x0004. Both must be written again before pictures come.
void MicronSensor::ResetLocked() {
  regs_.clear();
  regs_[0x0000] = chipId_;
  regs_[0x3000] = chipId_;  // the chip version register answers the same
  regs_[kResetRegister] = 0x0018;
  if (kind_ == MicronKind::MT9J003) regs_[kRevisionRegister] = revision_;
}

void MicronSensor::SetRevision(uint16_t revision) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Kept apart from the register map so that a soft reset, which clears the map, can put it back.
  revision_ = revision;
  if (kind_ == MicronKind::MT9J003) regs_[kRevisionRegister] = revision_;
}

double MicronSensor::PixelClockMHz() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ClockLocked();
}

// The result is above zero for any register contents, so callers may divide by it. On the MT9J003
// a single zero among the four PLL registers falls back to the divider rule at the end.
double MicronSensor::ClockLocked() const {
  auto get = [this](uint16_t r) {
    const auto it = regs_.find(r);
    return it == regs_.end() ? 0.0 : static_cast<double>(it->second);
  };
  if (kind_ == MicronKind::MT9J003) {
    const double pre = get(0x0304), multiplier = get(0x0306), sys = get(0x0302), pix = get(0x0300);
    if (pre != 0 && multiplier != 0 && sys != 0 && pix != 0) return 12.0 * multiplier / (pre * sys * pix);
  }
  return get(0x0304) == 4 ? 96.0 : 48.0;
}

uint32_t MicronSensor::Read(int32_t reg, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failReads_ || reg < 0 || !out) return 0;
  const auto r = static_cast<uint16_t>(reg);
  if (OneByteRegister(r)) {
    if (length) out[0] = static_cast<uint8_t>(regs_[r]);
    return length ? 1 : 0;
  }
  for (uint32_t i = 0; i < length; ++i) {
    // Each pair of bytes comes from the next even offset: four bytes from 0x034C are the high and
    // low byte of 0x034C, then those of 0x034E. An odd length ends on a high byte.
    const uint16_t v = regs_[static_cast<uint16_t>(r + (i & ~1u))];
    out[i] = static_cast<uint8_t>(i % 2 == 0 ? v >> 8 : v);
  }
  return length;
}

bool MicronSensor::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reg < 0 || !data || length == 0) return false;
  const auto r = static_cast<uint16_t>(reg);
  if (OneByteRegister(r)) {
    // Logged ahead of the reset check, so the log shows soft resets too.
    writes_.emplace_back(r, data[0]);
    if (r == 0x0103 && (data[0] & 1)) {
      // Returns without storing the value, so the reset register reads back as 0 afterwards.
      ResetLocked();
      ++softResets_;
      return true;
    }
    regs_[r] = data[0];
    return true;
  }
  // Checked before the loop, so an odd length is refused without a partial write.
  if (length % 2) return false;
  for (uint32_t i = 0; i < length; i += 2) {
    const auto at = static_cast<uint16_t>(r + i);
    const auto v = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
    // Writes to the read-only registers below are logged although they change nothing.
    writes_.emplace_back(at, v);
    if (at == 0x0000 || at == 0x3000) continue;  // the identifier is read-only
    if (kind_ == MicronKind::MT9J003 && at == kRevisionRegister) continue;
    regs_[at] = v;
  }
  return true;
}

void MicronSensor::SetScene(std::vector<uint8_t> grey, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Too few bytes or a zero dimension brings back the default scene.
  if (grey.size() < static_cast<size_t>(width) * height || width == 0 || height == 0) {
    scene_.clear();
    sceneWidth_ = sceneHeight_ = 0;
    return;
  }
  scene_ = std::move(grey);
  sceneWidth_ = width;
  sceneHeight_ = height;
}

void MicronSensor::SetIllumination(std::function<Illumination()> light) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The function is called during rendering with this sensor's mutex held, so it must not call
  // back into the sensor, or it would deadlock.
  light_ = std::move(light);
}

void MicronSensor::SetFrameFault(FrameFault fault, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
  faultCount_ = fault == FrameFault::None ? 0 : count;
}

void MicronSensor::SetFailReads(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  failReads_ = on;
}

uint16_t MicronSensor::Reg(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = regs_.find(reg);
  return it == regs_.end() ? 0 : it->second;
}

bool MicronSensor::Streaming() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = regs_.find(kResetRegister);
  return it != regs_.end() && (it->second & kStreamBit);
}

std::vector<std::pair<uint16_t, uint16_t>> MicronSensor::Writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

void MicronSensor::ClearWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
}

uint32_t MicronSensor::FramesRendered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rendered_;
}

uint32_t MicronSensor::SoftResets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return softResets_;
}

double MicronSensor::IntegrationMicroseconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto get = [this](uint16_t r) {
    const auto it = regs_.find(r);
    return it == regs_.end() ? 0.0 : static_cast<double>(it->second);
  };
  // Clock ticks divided by MHz give microseconds: 100 lines of 4800 ticks at 48 MHz last 10000.
  return (get(0x3012) * get(0x300C) + get(0x3014)) / ClockLocked();
}

double MicronSensor::GainLocked(int channel) const {
  static constexpr uint16_t kRegisters[4] = {0x305A, 0x3056, 0x305C, 0x3058};  // R, Gr, Gb, B
  const auto it = regs_.find(kRegisters[channel]);
  const uint16_t v = it == regs_.end() ? 0 : it->second;
  if (kind_ != MicronKind::MT9J003) return ((v & 0x7F) + 15) / 78.0;
  const uint16_t low = v & 0x7F;
  // Undoes the offset of 64 in the register: 0x7F is code 63 and a gain of 78 / 78 = 1. With 0x20
  // in the high byte, 0x207F doubles that to 2.
  const int code = low >= 64 ? low - 64 : low + 64;
  double gain = (code + 15) / 78.0;
  if ((v >> 8) != 0) gain *= (v >> 8) / 16.0;
  return gain;
}

void MicronSensor::RenderLocked() {
  auto get = [this](uint16_t r) {
    const auto it = regs_.find(r);
    return it == regs_.end() ? 0u : static_cast<uint32_t>(it->second);
  };
  const uint32_t width = get(0x034C), height = get(0x034E);
  frame_.assign(static_cast<size_t>(width) * height, 0);
  ++rendered_;
  // A zero width or height still counts as a rendered frame; leaving here also keeps the divisions
  // below away from zero.
  if (frame_.empty()) return;
  const double clock = ClockLocked();
  const double micros = (static_cast<double>(get(0x3012)) * get(0x300C) + get(0x3014)) / clock;
  const Illumination light = light_ ? light_() : Illumination{1.0, 1.0, 1.0};
  const double lightOf[4] = {light.red, light.green, light.green, light.blue};
  // Channel of (row parity, column parity): R 0, Gr 1, Gb 2, B 3.
  const int bayer[2][2] = {{kind_ == MicronKind::MT9F002 ? 0 : 1, kind_ == MicronKind::MT9F002 ? 1 : 0},
                           {kind_ == MicronKind::MT9F002 ? 2 : 3, kind_ == MicronKind::MT9F002 ? 3 : 2}};
  double scale[4];
  // At 10000 microseconds with unit light and gain, a full-level pixel comes out at 30.
  for (int c = 0; c < 4; ++c) scale[c] = lightOf[c] * GainLocked(c) * kLevelAt10ms * micros / 10000.0;
  // The default scene: a grey card on the left half, from 25 % at the top
  // to 35 % at the bottom, and on the right a ramp of equal steps in log
  // level from 4 % to 100 %, as wide as a lit document's range.
  std::vector<double> ramp(sceneWidth_ ? 0 : width, 0.0);
  const uint32_t half = width / 2;
  for (uint32_t x = half; x < ramp.size(); ++x)
    ramp[x] = std::pow(0.04, 1.0 - static_cast<double>(x - half) / (width - half));
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = frame_.data() + static_cast<size_t>(y) * width;
    const uint32_t sy = sceneHeight_ ? static_cast<uint32_t>(static_cast<uint64_t>(y) * sceneHeight_ / height) : 0;
    for (uint32_t x = 0; x < width; ++x) {
      double level;
      if (sceneWidth_) {
        // Picks one scene pixel without blending; the product is taken in 64 bits so that large
        // sizes do not overflow.
        const uint32_t sx = static_cast<uint32_t>(static_cast<uint64_t>(x) * sceneWidth_ / width);
        level = scene_[static_cast<size_t>(sy) * sceneWidth_ + sx] / 255.0;
      } else {
        level = x < width / 2 ? 0.25 + 0.1 * y / height : ramp[x];
      }
      const double v = level * scale[bayer[y & 1][x & 1]];
      row[x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
}

FrameSource::Outcome MicronSensor::Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes) *bytes = 0;
  const auto it = regs_.find(kResetRegister);
  if (it == regs_.end() || !(it->second & kStreamBit)) return Outcome::Pending;
  const bool shortFrame = faultThisFrame_ && fault_ == FrameFault::Short;
  // A used-up frame makes the next call start a new one, except a short frame: that one keeps
  // answering Complete with 0 bytes until Restart, so the missing half is not filled from the next
  // picture.
  if (fresh_ || (!shortFrame && at_ >= frame_.size())) {
    fresh_ = false;
    at_ = 0;
    faultThisFrame_ = faultCount_ > 0;
    // The fault is charged when a frame starts, not per call, so one frame read in many pieces
    // uses up one count.
    if (faultThisFrame_) --faultCount_;
    RenderLocked();
    if (faultThisFrame_ && fault_ == FrameFault::Short) frame_.resize(frame_.size() / 2);
  }
  if (faultThisFrame_ && fault_ == FrameFault::Late) return Outcome::Pending;
  if (faultThisFrame_ && fault_ == FrameFault::Failed) return Outcome::Failed;
  // A piece never spans two frames: a 1000-byte frame read 400 at a time gives 400, 400 and 200.
  // The inner minimum keeps the subtraction from wrapping.
  const size_t n = std::min<size_t>(length, frame_.size() - std::min(at_, frame_.size()));
  if (n && out) std::memcpy(out, frame_.data() + at_, n);
  at_ += n;
  if (bytes) *bytes = static_cast<uint32_t>(n);
  return Outcome::Complete;
}

void MicronSensor::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Drops the rest of the current frame; the next Deliver while streaming renders anew, which also
  // ends a late or failed one.
  fresh_ = true;
  at_ = 0;
}

std::shared_ptr<MicronSensor> AddMicronSensor(Board& board, MicronKind kind, uint16_t chipId) {
  auto sensor = std::make_shared<MicronSensor>(kind, chipId);
  board.AddChip(0x10, sensor);
  // The same object serves both roles, so registers written over the bus shape the frames
  // delivered.
  board.SetFrameSource(sensor);
  return sensor;
}

}  // namespace platform::simboard
