/*
 * Simulates an image sensor whose register contents decide what its frames look like: size, bit
 * depth, exposure, gains and shading are read from the register map when a frame is rendered.
 * Deliver renders a whole frame once the stream bit is set and then hands it out in pieces, so
 * register changes made meanwhile show in the next frame. Scene, light, falloff and faults come
 * from the setters. One mutex guards the state, and the methods whose names end in Locked expect
 * it to be held.
 */
#include "platform/simreader/SimAr1820.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::simboard {

namespace {

// These registers are transferred as one byte; the others as 16-bit words, high byte first.
bool OneByteRegister(uint16_t reg) { return reg == 0x0100 || reg == 0x0103 || reg == 0x0104; }

constexpr uint16_t kResetRegister = 0x301A;
constexpr uint16_t kStreamBit = 0x0004;

// A shading coefficient: bit 15 sign, bits 14..5 a fraction of 1024 above
// one, bits 4..0 the binary exponent plus 16; 0 is zero.
double DecodeCoefficient(uint16_t v) {
  // Zero needs its own case, since the formula would give 2^-16. For 0x8211 the fraction is
  // 16/1024, the exponent 17 - 16 = 1 and the sign negative, giving -2.03125.
  if (v == 0) return 0.0;
  const double m = 1.0 + ((v >> 5) & 0x3FF) / 1024.0;
  const double a = std::ldexp(m, static_cast<int>(v & 0x1F) - 16);
  return (v & 0x8000) ? -a : a;
}

}  // namespace

Ar1820Sensor::Ar1820Sensor() {
  regs_[0x0000] = kVersion;
  regs_[0x3000] = kVersion;
  // The stream bit (0x0004) is clear in this value, so no frames come until a write sets it.
  regs_[kResetRegister] = 0x0018;
}

uint32_t Ar1820Sensor::GetLocked(uint16_t reg) const {
  // A register that was never written reads as 0.
  const auto it = regs_.find(reg);
  return it == regs_.end() ? 0u : it->second;
}

uint32_t Ar1820Sensor::Read(int32_t reg, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failReads_ || reg < 0 || !out) return 0;
  const auto r = static_cast<uint16_t>(reg);
  if (OneByteRegister(r)) {
    if (length) out[0] = static_cast<uint8_t>(GetLocked(r));
    return length ? 1 : 0;
  }
  for (uint32_t i = 0; i < length; ++i) {
    // Two successive bytes share one register: four bytes from 0x3000 cover 0x3000 and 0x3002.
    const auto at = static_cast<uint16_t>(r + (i & ~1u));
    uint32_t v = GetLocked(at);
    // Computed on reading, in tenths of a degree: 25.0 gives 250, sent as 0x00, 0xFA. It reads 0
    // until bit 0 of 0x30B4 is set.
    if (at == 0x30B2) v = temperatureOn_ ? static_cast<uint32_t>(std::lround(celsius_ * 10.0)) : 0u;
    out[i] = static_cast<uint8_t>(i % 2 == 0 ? v >> 8 : v);
  }
  return length;
}

bool Ar1820Sensor::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failWrites_ || reg < 0 || !data || length == 0) return false;
  const auto r = static_cast<uint16_t>(reg);
  if (OneByteRegister(r)) {
    writes_.emplace_back(r, data[0]);
    regs_[r] = data[0];
    return true;
  }
  // Refused before the loop, so an odd length neither changes nor logs a register.
  if (length % 2) return false;
  for (uint32_t i = 0; i < length; i += 2) {
    const auto at = static_cast<uint16_t>(r + i);
    const auto v = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
    // Logged before the version check, so ignored writes to the version registers are recorded as
    // well.
    writes_.emplace_back(at, v);
    if (at == 0x0000 || at == 0x3000) continue;  // the version is read-only
    if (at == 0x30B4) temperatureOn_ = (v & 0x0001) != 0;
    regs_[at] = v;
  }
  return true;
}

void Ar1820Sensor::SetScene(std::vector<uint8_t> grey, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A scene with too few pixels for its size is dropped, because the renderer indexes it by width
  // and height unchecked. Frames then show a uniform level of 0.6.
  if (width == 0 || height == 0 || grey.size() < static_cast<size_t>(width) * height) {
    scene_.clear();
    sceneWidth_ = sceneHeight_ = 0;
    return;
  }
  scene_ = std::move(grey);
  sceneWidth_ = width;
  sceneHeight_ = height;
}

void Ar1820Sensor::SetIllumination(std::function<Illumination()> light) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The function is called during rendering with mutex_ held, so it must not call this sensor's
  // locking methods.
  light_ = std::move(light);
}

void Ar1820Sensor::SetFalloff(double k) {
  std::lock_guard<std::mutex> lock(mutex_);
  falloff_ = k;
}

void Ar1820Sensor::SetFrameHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

void Ar1820Sensor::SetTemperature(double celsius) {
  std::lock_guard<std::mutex> lock(mutex_);
  celsius_ = celsius;
}

void Ar1820Sensor::SetFrameFault(FrameFault fault, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
  faultCount_ = fault == FrameFault::None ? 0 : count;
}

void Ar1820Sensor::SetFailWrites(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  failWrites_ = on;
}

void Ar1820Sensor::SetFailReads(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  failReads_ = on;
}

uint16_t Ar1820Sensor::Reg(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint16_t>(GetLocked(reg));
}

bool Ar1820Sensor::Streaming() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (GetLocked(kResetRegister) & kStreamBit) != 0;
}

std::vector<std::pair<uint16_t, uint16_t>> Ar1820Sensor::Writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

void Ar1820Sensor::ClearWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
}

uint32_t Ar1820Sensor::FramesRendered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rendered_;
}

uint32_t Ar1820Sensor::LastFrameBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

uint16_t Ar1820Sensor::LastFrameSample(uint32_t x, uint32_t y) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (x >= frameWidth_) return 0;
  if (!frameTwelve_) {
    const size_t at = static_cast<size_t>(y) * frameWidth_ + x;
    return at < frame_.size() ? frame_[at] : 0;
  }
  // Mirrors the packing in RenderLocked, two pixels in three bytes. For x = 5 in row 0 the group
  // starts at byte 6, the high eight bits are in byte 7 and the low four in the upper half of byte
  // 8.
  const size_t at = static_cast<size_t>(y) * (frameWidth_ / 2) * 3 + (x / 2) * 3;
  // Samples beyond the stored data read as 0, as in the missing half of a short frame.
  if (at + 2 >= frame_.size()) return 0;
  const uint8_t low = (x & 1) ? frame_[at + 2] >> 4 : frame_[at + 2] & 0x0F;
  return static_cast<uint16_t>(frame_[at + (x & 1)] << 4 | low);
}

double Ar1820Sensor::PixelClockLocked() const {
  const double pre = GetLocked(0x0300), sys = GetLocked(0x0304), mult = GetLocked(0x0306);
  // A zero divider gives clock 0, which callers turn into zero integration time and so a black
  // frame.
  if (pre == 0 || sys == 0) return 0.0;
  return mult * 24.0 * 2.0 / sys / pre;
}

double Ar1820Sensor::IntegrationMicroseconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const double clock = PixelClockLocked();
  // Clocks divided by clocks per microsecond: 1000 times 2400 at a clock of 240 gives 10000
  // microseconds.
  return clock > 0 ? GetLocked(0x3012) * static_cast<double>(GetLocked(0x300C)) / clock : 0.0;
}

double Ar1820Sensor::ChannelGainLocked(uint16_t reg) const {
  // Bits 0 to 2 are the coarse step, bits 3 to 6 the fine step and the rest a digital gain in
  // 64ths. For 0x2042 that is coarse 2, fine 8 and digital 64/64: 2 * 32/24, about 2.67. Coarse 0
  // blacks out the channel.
  const uint32_t v = GetLocked(reg);
  const uint32_t coarse = v & 0x07, fine = (v >> 3) & 0x0F;
  const double analogue = coarse == 0 ? 0.0 : std::ldexp(32.0 / (32.0 - fine), static_cast<int>(coarse) - 1);
  return (v >> 7) / 64.0 * analogue;
}

void Ar1820Sensor::RenderLocked() {
  const uint32_t width = GetLocked(0x034C), height = GetLocked(0x034E);
  const bool twelve = GetLocked(0x0112) == 0x0C0C;
  ++rendered_;
  delivered_ = 0;
  frameWidth_ = width;
  frameTwelve_ = twelve;
  const size_t pixels = static_cast<size_t>(width) * height;
  frame_.assign(twelve ? pixels / 2 * 3 : pixels, 0);
  // Leaves before the divisions by width, height and centre below; the empty frame still counts as
  // rendered.
  if (pixels == 0) return;
  const double clock = PixelClockLocked();
  // Worked out here because IntegrationMicroseconds would lock mutex_ a second time.
  const double micros = clock > 0 ? GetLocked(0x3012) * static_cast<double>(GetLocked(0x300C)) / clock : 0.0;
  const Illumination light = light_ ? light_() : Illumination{1.0, 1.0, 1.0};
  // Channels by (row parity, column parity): 0 Gr, 1 R, 2 B, 3 Gb.
  static constexpr uint16_t kGainRegisters[4] = {0x3056, 0x305A, 0x3058, 0x305C};
  const double lightOf[4] = {light.green, light.red, light.blue, light.green};
  const double top = twelve ? 4095.0 : 255.0;
  // Level of a fully bright scene point per channel, proportional to light, gain and exposure. The
  // factor 16 keeps a 12-bit frame as bright relative to its range as an 8-bit one.
  double scale[4];
  for (int c = 0; c < 4; ++c)
    scale[c] = lightOf[c] * ChannelGainLocked(kGainRegisters[c]) * kLevelAt10ms * micros / 10000.0 * (twelve ? 16 : 1);
  // The sensor's shading correction, per channel: a polynomial in x^i y^j.
  const bool shading = (GetLocked(0x3780) & 0x8000) != 0;
  // Indexed by channel, power of y, power of x. Channel 2, j = 1, i = 3 comes from 0x3600 + 0x40 +
  // 20 + 6 = 0x365A.
  double coeff[4][5][5] = {};
  if (shading)
    for (int c = 0; c < 4; ++c)
      for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
          coeff[c][j][i] = DecodeCoefficient(static_cast<uint16_t>(GetLocked(static_cast<uint16_t>(0x3600 + 0x40 * j + 10 * c + 2 * i))));
  // The centre registers count on a 4896 by 3680 grid and are scaled to the output size: 2448 at
  // width 1224 gives 612. Zero selects the middle.
  const double cx = GetLocked(0x3782) ? GetLocked(0x3782) * static_cast<double>(width) / 4896.0 : width / 2.0;
  const double cy = GetLocked(0x3784) ? GetLocked(0x3784) * static_cast<double>(height) / 3680.0 : height / 2.0;
  // Per column: x, x^2 and the shading's column sums A_cj(x) = sum_i c x^i.
  std::vector<double> xs(width), x2(width), colSum(shading ? static_cast<size_t>(width) * 5 : 0);
  for (uint32_t col = 0; col < width; ++col) {
    const double x = (col - cx) / cx;
    xs[col] = x;
    x2[col] = x * x;
    if (shading) {
      const int c = col & 1;  // the channel of an even row; odd rows add 2
      for (int j = 0; j < 5; ++j) {
        double s = 0, p = 1;
        for (int i = 0; i < 5; ++i, p *= x) s += coeff[c][j][i] * p;
        colSum[static_cast<size_t>(col) * 5 + j] = s;
      }
    }
  }
  // Odd rows hold the other two channels, so they need their own column sums. With both tables
  // ready, a pixel costs five terms instead of twenty-five.
  std::vector<double> oddSum(shading ? static_cast<size_t>(width) * 5 : 0);
  if (shading)
    for (uint32_t col = 0; col < width; ++col)
      for (int j = 0; j < 5; ++j) {
        double s = 0, p = 1;
        for (int i = 0; i < 5; ++i, p *= xs[col]) s += coeff[2 + (col & 1)][j][i] * p;
        oddSum[static_cast<size_t>(col) * 5 + j] = s;
      }
  std::vector<uint16_t> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    const double yy = (y - cy) / cy;
    const double y2 = yy * yy;
    double ypow[5] = {1, yy, y2, y2 * yy, y2 * y2};
    // Nearest-neighbour scaling; the 64-bit product avoids overflow before the division.
    const uint32_t sy = sceneHeight_ ? static_cast<uint32_t>(static_cast<uint64_t>(y) * sceneHeight_ / height) : 0;
    const double* sums = (y & 1) ? oddSum.data() : colSum.data();
    for (uint32_t x = 0; x < width; ++x) {
      double level = 0.6;
      if (sceneWidth_) {
        const uint32_t sx = static_cast<uint32_t>(static_cast<uint64_t>(x) * sceneWidth_ / width);
        level = scene_[static_cast<size_t>(sy) * sceneWidth_ + sx] / 255.0;
      }
      // Halved so that a corner at x = y = 1 gives 1, where the falloff divides by 1 + falloff_.
      const double r2 = (x2[x] + y2) / 2.0;
      double v = level * scale[(y & 1) * 2 + (x & 1)] / (1.0 + falloff_ * r2);
      if (shading) {
        const double* s = sums + static_cast<size_t>(x) * 5;
        v *= s[0] + s[1] * ypow[1] + s[2] * ypow[2] + s[3] * ypow[3] + s[4] * ypow[4];
      }
      // Clamped before the cast, since shading can push the value below zero or past the top.
      row[x] = static_cast<uint16_t>(std::clamp(v, 0.0, top));
    }
    if (twelve) {
      uint8_t* out = frame_.data() + static_cast<size_t>(y) * (width / 2) * 3;
      // Stops at the last full pair, so an odd final column is not packed.
      for (uint32_t x = 0; x + 1 < width; x += 2) {
        const uint16_t a = row[x], b = row[x + 1];
        out[0] = static_cast<uint8_t>(a >> 4);
        out[1] = static_cast<uint8_t>(b >> 4);
        out[2] = static_cast<uint8_t>((a & 0x0F) | (b & 0x0F) << 4);
        out += 3;
      }
    } else {
      uint8_t* out = frame_.data() + static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(row[x]);
    }
  }
}

FrameSource::Outcome Ar1820Sensor::Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) {
  std::function<void()> hook;
  Outcome outcome = Outcome::Complete;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes) *bytes = 0;
    // Returns before any frame state changes, so a frame interrupted by stopping the stream
    // continues later.
    if (!(GetLocked(kResetRegister) & kStreamBit)) return Outcome::Pending;
    const bool shortFrame = faultThisFrame_ && fault_ == FrameFault::Short;
    // A new frame starts after Restart or once the last one is used up. A short frame is excepted:
    // at its end, calls complete with 0 bytes until Restart or a change of fault kind.
    if (fresh_ || (!shortFrame && at_ >= frame_.size())) {
      fresh_ = false;
      at_ = 0;
      // Decided once per frame, so a fault costs one count however many calls the frame takes.
      faultThisFrame_ = faultCount_ > 0;
      if (faultThisFrame_) --faultCount_;
      RenderLocked();
      hook = hook_;
      if (faultThisFrame_ && fault_ == FrameFault::Short) frame_.resize(frame_.size() / 2);
    }
    // at_ does not move for late and failed frames, so a non-empty one repeats its outcome on each
    // call until Restart or a change of fault kind.
    if (faultThisFrame_ && fault_ == FrameFault::Late) {
      outcome = Outcome::Pending;
    } else if (faultThisFrame_ && fault_ == FrameFault::Failed) {
      outcome = Outcome::Failed;
    } else {
      // The inner minimum keeps the unsigned subtraction from wrapping.
      const size_t n = std::min<size_t>(length, frame_.size() - std::min(at_, frame_.size()));
      if (n && out) std::memcpy(out, frame_.data() + at_, n);
      at_ += n;
      delivered_ += static_cast<uint32_t>(n);
      if (bytes) *bytes = static_cast<uint32_t>(n);
    }
  }
  // Called after the lock is released, so the hook may use this sensor's own methods.
  if (hook) hook();
  return outcome;
}

void Ar1820Sensor::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Abandons the rest of the current frame; the next streaming Deliver renders anew from the
  // registers as they are then.
  fresh_ = true;
  at_ = 0;
}

std::shared_ptr<Ar1820Sensor> AddAr1820Sensor(Board& board) {
  auto sensor = std::make_shared<Ar1820Sensor>();
  board.AddChip(Ar1820Sensor::kAddress, sensor);
  // The same object serves as chip and frame source, so what is written over the bus shapes the
  // frames.
  board.SetFrameSource(sensor);
  return sensor;
}

}  // namespace platform::simboard
