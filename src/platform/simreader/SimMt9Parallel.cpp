/*
 * Keeps a register file that the host reads and writes, and turns its values into raw Bayer
 * frames. Write only stores values; nothing is computed until a frame or a timing query needs it.
 * Deliver starts a frame, has RenderLocked fill frame_ from the registers, the scene and the
 * light, and hands the bytes out in pieces; Restart makes the next Deliver begin again. One mutex
 * guards the state: public methods take it, and those ending in Locked expect it held, as it
 * cannot be locked twice.
 */
#include "platform/simreader/SimMt9Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::simboard {

// Registers not set here stay zero, so 0x22, 0x23 and 0x0A begin with no skipping and no divider.
// The window is then 2592 x 1944 on the MT9P031 and 2048 x 1536 on the MT9T001.
SimMt9Parallel::SimMt9Parallel(Mt9Kind kind) : kind_(kind) {
  const bool p031 = kind_ == Mt9Kind::MT9P031;
  regs_[0x00] = p031 ? 0x1801 : 0x1621;
  // Power-on window, blanking, shutter, PLL and gains.
  regs_[0x01] = p031 ? 0x0036 : 0x0014;
  regs_[0x02] = p031 ? 0x0010 : 0x0020;
  regs_[0x03] = p031 ? 0x0797 : 0x05FF;
  regs_[0x04] = p031 ? 0x0A1F : 0x07FF;
  regs_[0x05] = p031 ? 0x0000 : 0x008E;
  regs_[0x06] = 0x0019;
  regs_[0x07] = p031 ? 0x1F82 : 0x0002;
  regs_[0x09] = p031 ? 0x0797 : 0x0619;
  regs_[0x10] = 0x0050;
  regs_[0x11] = 0x6404;
  for (uint8_t r = 0x2B; r <= 0x2E; ++r) regs_[r] = 0x0008;
}

uint32_t SimMt9Parallel::Read(int32_t reg, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reg < 0 || reg > 0xFF || !out) return 0;
  for (uint32_t i = 0; i < length; ++i) {
    const uint16_t v = regs_[reg];
    // The register number does not advance: a longer read repeats the same value, so four bytes of
    // 0x1801 come as 18 01 18 01.
    out[i] = static_cast<uint8_t>(i % 2 == 0 ? v >> 8 : v);
  }
  return length;
}

bool SimMt9Parallel::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reg < 0 || reg > 0xFF || !data || length != 2) return false;
  const auto r = static_cast<uint8_t>(reg);
  // Refused before the log, so Writes() lists only the writes that succeeded.
  if (failWrites_.count(r)) return false;
  const auto v = static_cast<uint16_t>(data[0] << 8 | data[1]);
  writes_.emplace_back(r, v);
  if (r == 0x00) return true;  // the identifier is read-only
  regs_[r] = v;
  return true;
}

void SimMt9Parallel::SetIllumination(std::function<Illumination()> light) {
  std::lock_guard<std::mutex> lock(mutex_);
  light_ = std::move(light);
}

void SimMt9Parallel::SetScene(std::vector<uint8_t> grey, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The product is formed in size_t so that it does not wrap at 32 bits. Too little data falls
  // back to the built-in card and ramp, which keeps the indexing in RenderLocked inside scene_.
  if (width == 0 || height == 0 || grey.size() < static_cast<size_t>(width) * height) {
    scene_.clear();
    sceneWidth_ = sceneHeight_ = 0;
    return;
  }
  scene_ = std::move(grey);
  sceneWidth_ = width;
  sceneHeight_ = height;
}

void SimMt9Parallel::SetWideBus(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  wide_ = on;
}

void SimMt9Parallel::SetFrameFault(FrameFault fault, uint32_t count, uint32_t shortBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
  faultCount_ = fault == FrameFault::None ? 0 : count;
  shortBytes_ = shortBytes;
}

void SimMt9Parallel::FailWritesOf(std::set<uint8_t> registers) {
  std::lock_guard<std::mutex> lock(mutex_);
  failWrites_ = std::move(registers);
}

uint16_t SimMt9Parallel::Reg(uint8_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return regs_[reg];
}

std::vector<std::pair<uint8_t, uint16_t>> SimMt9Parallel::Writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

void SimMt9Parallel::ClearWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
}

uint32_t SimMt9Parallel::FramesRendered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rendered_;
}

double SimMt9Parallel::PixelClockMHz() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return PixelClockLocked();
}
double SimMt9Parallel::RowTimeMicros() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return RowTimeLocked();
}
double SimMt9Parallel::IntegrationMicros() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return IntegrationLocked();
}
double SimMt9Parallel::GainOf(uint8_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return GainLocked(reg);
}

double SimMt9Parallel::PixelClockLocked() const {
  if (kind_ == Mt9Kind::MT9T001) {
    const uint16_t d = regs_[0x0A];
    return (d & 1) ? 24.0 : (d & 2) ? 12.0 : 48.0;
  }
  // The PLL drives the pixel clock once enabled and in use (0x10 bit 1).
  double f = 24.0;
  // With 0x11 = 0x6404 and 0x12 = 4, n is 5, m is 100 and p1 is 5, giving 24 / 5 * 100 / 5 = 96
  // MHz; a divider of 2 in 0x0A then leaves 24 MHz.
  if ((regs_[0x10] & 0x0003) == 0x0003) {
    const double n = (regs_[0x11] & 0x3F) + 1.0, m = regs_[0x11] >> 8, p1 = (regs_[0x12] & 0x1F) + 1.0;
    f = 24.0 / n * m / p1;
  }
  if (regs_[0x0A] & 0x7F) f /= 2.0 * (regs_[0x0A] & 0x7F);
  return f;
}

double SimMt9Parallel::RowTimeLocked() const {
  const double f = PixelClockLocked();
  // A PLL multiplier of zero gives a zero clock, which must not reach the divisions below.
  if (f <= 0) return 0;
  if (kind_ == Mt9Kind::MT9T001) {
    const uint32_t rf = regs_[0x22] & 0x30, cf = regs_[0x23] & 0x30;
    const uint32_t rK = rf == 0 ? 331 : rf == 0x10 ? 673 : 999, cK = cf == 0 ? 38 : cf == 0x10 ? 22 : 14;
    const uint32_t dMin = cf == 0 ? 316 : cf == 0x10 ? 632 : 948;
    const uint32_t C = (regs_[0x04] + 1u) / ((regs_[0x23] & 7) + 1u);
    // The row is the longer of the blanked readout and a minimum. At power-on 142 + 38 + 331 +
    // 2048 = 2559 clocks beat 316 + 331, and 2559 / 48 gives 53.3 us.
    return std::max(regs_[0x05] + cK + rK + C, dMin + rK) / f;
  }
  const uint32_t b = (regs_[0x22] >> 4) & 3, cb = regs_[0x23] & 0x30;
  const uint32_t hbMin = (cb == 0 ? 450 : cb == 0x10 ? 430 : 420) + 346 * b;
  const uint32_t W = (regs_[0x04] + 1u) / (2u * (regs_[0x23] & 7) + 2);
  // At power-on the blanking minimum wins over 0x05 + 1: 450 + 1296 = 1746, and 2 * 1746 / 24
  // gives 145.5 us.
  const uint32_t P = std::max(std::max<uint32_t>(regs_[0x05] + 1u, hbMin) + W, 486 + 346 * b);
  return 2.0 * P / f;
}

double SimMt9Parallel::IntegrationLocked() const {
  const double f = PixelClockLocked();
  if (f <= 0) return 0;
  if (kind_ == Mt9Kind::MT9T001) {
    const uint32_t rf = regs_[0x22] & 0x30;
    const double rK = rf == 0 ? 331 : rf == 0x10 ? 673 : 999;
    const double rows = static_cast<double>(static_cast<uint32_t>(regs_[0x08]) << 16 | regs_[0x09]);
    // The fixed overhead can exceed a very short shutter, so the result is held at zero.
    return std::max(0.0, rows * RowTimeLocked() - (rK - 132) / f);
  }
  const uint32_t rb = (regs_[0x22] >> 4) & 3;
  return std::max(0.0, regs_[0x09] * RowTimeLocked() - (416.0 * rb + 426) / f);
}

double SimMt9Parallel::GainLocked(uint8_t reg) const {
  const uint16_t w = regs_[reg];
  const double analog = (w & 0x3F) / 8.0 * ((w & 0x40) ? 2.0 : 1.0);
  const double digital = 1.0 + ((w >> 8) & 0x7F) / 8.0;
  return analog * digital;
}

void SimMt9Parallel::RenderLocked() {
  const uint32_t width = (regs_[0x04] + 1u) / ((regs_[0x23] & 7) + 1u);
  const uint32_t height = (regs_[0x03] + 1u) / ((regs_[0x22] & 7) + 1u);
  const size_t pixels = static_cast<size_t>(width) * height;
  frame_.assign(pixels * (wide_ ? 2 : 1), 0);
  ++rendered_;
  if (pixels == 0) return;
  // The callback runs with mutex_ held, so it must not call back into this sensor.
  const Illumination light = light_ ? light_() : Illumination{1.0, 1.0, 1.0};
  const double micros = IntegrationLocked();
  // Channel of (row parity, column parity): even row Gr R, odd row B Gb.
  const uint8_t regOf[2][2] = {{0x2B, 0x2D}, {0x2C, 0x2E}};
  const double lightOf[2][2] = {{light.green, light.red}, {light.blue, light.green}};
  // Light, gain and exposure are constant over a frame, so each site's factor is worked out once.
  // At unit light and gain, 10 ms turn a level of 1 into kLevelAt10ms, times 4 for the 10-bit
  // scale.
  double scale[2][2];
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      scale[y][x] = lightOf[y][x] * GainLocked(regOf[y][x]) * kLevelAt10ms * micros / 10000.0 * 4.0;  // 10 bits
  std::vector<double> ramp(width, 0.0);
  const uint32_t half = width / 2;
  for (uint32_t x = half; x < width; ++x) ramp[x] = std::pow(0.04, 1.0 - static_cast<double>(x - half) / (width - half));
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t sy = sceneHeight_ ? static_cast<uint32_t>(static_cast<uint64_t>(y) * sceneHeight_ / height) : 0;
    const double card = 0.25 + 0.1 * y / height;
    for (uint32_t x = 0; x < width; ++x) {
      double level;
      if (sceneWidth_) {
        const auto sx = static_cast<uint32_t>(static_cast<uint64_t>(x) * sceneWidth_ / width);
        level = scene_[static_cast<size_t>(sy) * sceneWidth_ + sx] / 255.0;
      } else {
        level = x < half ? card : ramp[x];
      }
      const auto v = static_cast<uint32_t>(std::clamp(level * scale[y & 1][x & 1], 0.0, 1023.0));
      const size_t at = static_cast<size_t>(y) * width + x;
      // v = 514 becomes the bytes 128 and 2 on the wide bus; the narrow bus sends the 128 and
      // loses the two lowest bits.
      if (wide_) {
        frame_[2 * at] = static_cast<uint8_t>(v >> 2);
        frame_[2 * at + 1] = static_cast<uint8_t>(v & 3);
      } else {
        frame_[at] = static_cast<uint8_t>(v >> 2);
      }
    }
  }
}

FrameSource::Outcome SimMt9Parallel::Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes) *bytes = 0;
  // A short frame must stay ended: without this flag the next read would roll over into a new
  // frame and hide the missing bytes. Reads past its end give zero bytes until Restart.
  const bool shortFrame = faultThisFrame_ && fault_ == FrameFault::Short;
  if (fresh_ || (!shortFrame && at_ >= frame_.size())) {
    fresh_ = false;
    at_ = 0;
    // Whether a frame is faulty is decided once at its start, so the count goes down per frame and
    // not per read.
    faultThisFrame_ = faultCount_ > 0;
    if (faultThisFrame_) --faultCount_;
    RenderLocked();
    if (faultThisFrame_ && fault_ == FrameFault::Short)
      frame_.resize(frame_.size() > shortBytes_ ? frame_.size() - shortBytes_ : 0);
  }
  if (faultThisFrame_) {
    // at_ does not move here, so further reads of a non-empty frame repeat the outcome until
    // Restart.
    if (fault_ == FrameFault::Late) return Outcome::Pending;
    if (fault_ == FrameFault::Failed) return Outcome::Failed;
    if (fault_ == FrameFault::DeviceFailed) return Outcome::DeviceFailed;
  }
  const size_t n = std::min<size_t>(length, frame_.size() - std::min(at_, frame_.size()));
  if (n && out) std::memcpy(out, frame_.data() + at_, n);
  at_ += n;
  if (bytes) *bytes = static_cast<uint32_t>(n);
  return Outcome::Complete;
}

void SimMt9Parallel::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  fresh_ = true;
  at_ = 0;
}

void SetFx2FifoBusy(Board& board, bool busy) { board.Registers()[kFx2FifoStatusRegister] = busy ? 0x00 : 0x02; }

// One object serves as both chip and frame source, which is how register writes over the bus shape
// the next frame rendered.
std::shared_ptr<SimMt9Parallel> AddMt9Parallel(Board& board, Mt9Kind kind) {
  auto sensor = std::make_shared<SimMt9Parallel>(kind);
  board.AddChip(kind == Mt9Kind::MT9P031 ? 0x48 : 0x5D, sensor);
  board.SetFrameSource(sensor);
  SetFx2FifoBusy(board, false);
  return sensor;
}

}  // namespace platform::simboard
