/*
 * Models a camera sensor as a 64 KiB register memory with a renderer, and the bridge that carries
 * commands to one or two such sensors. Register writes only change memory; RenderLocked reads
 * size, exposure, gains and orientation when Deliver meets a fresh frame, so settings must be in
 * place by then, and Restart marks the next frame fresh. Vendor logs commands, tracks the selected
 * sensor and forwards register bursts. Each class has its own mutex; the bridge may lock a sensor
 * while holding its own, so a sensor must not call the bridge.
 */
#include "platform/simreader/SimOv5640.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "platform/simreader/BoardSettings.h"

namespace platform::simboard {

namespace {

// The high byte is at the lower address. reg must be below 0xFFFF, as reg + 1 does not wrap.
uint16_t Word(const std::vector<uint8_t>& r, uint16_t reg) { return static_cast<uint16_t>(r[reg] << 8 | r[reg + 1]); }

}  // namespace

// ---------------------------------------------------------------------------
// The sensor.

SimOv5640::SimOv5640() : regs_(0x10000, 0) {
  regs_[0x300A] = 0x56;
  regs_[0x300B] = 0x40;
  // Power-on values: full-size output at the default PLL, unit white
  // balance, gain x1.
  const std::pair<uint16_t, uint8_t> defaults[] = {
      {0x3034, 0x18}, {0x3035, 0x11}, {0x3036, 0x54}, {0x3037, 0x13}, {0x3108, 0x01}, {0x3808, 0x0A},
      {0x3809, 0x20}, {0x380A, 0x07}, {0x380B, 0x98}, {0x380C, 0x0B}, {0x380D, 0x1C}, {0x380E, 0x07},
      {0x380F, 0xB0}, {0x3400, 0x04}, {0x3402, 0x04}, {0x3404, 0x04}, {0x350B, 0x10}};
  // Everything not listed is zero. Exposure is therefore 0 and scene frames are black until
  // 0x3500-0x3502 are written, and bit 0 of 0x3406 is clear, which means the sensor's own white
  // balance starts switched on.
  for (const auto& [reg, value] : defaults) regs_[reg] = value;
}

uint32_t SimOv5640::Read(int32_t reg, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mute_) return 0;
  // While the sensor balances white itself, its gain registers read back
  // the gains it chose.
  if (OwnWhiteBalanceLocked())
    for (int channel = 0; channel < 3; ++channel) {
      const uint16_t gain = OwnWhiteBalanceGainLocked(channel);
      const uint16_t at = channel == 2 ? 0x3400 : channel == 1 ? 0x3402 : 0x3404;
      regs_[at] = static_cast<uint8_t>(gain >> 8);
      regs_[at + 1] = static_cast<uint8_t>(gain);
    }
  // A negative reg continues at the current address: one byte read at 0x300A and then one with -1
  // returns 0x300B. Write shares this address, so a write of no bytes can set it for a later read.
  if (reg >= 0) at_ = static_cast<uint32_t>(reg);
  for (uint32_t i = 0; i < length; ++i) out[i] = regs_[(at_ + i) & 0xFFFF];
  at_ = (at_ + length) & 0xFFFF;
  return length;
}

bool SimOv5640::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mute_) return false;
  if (reg >= 0) at_ = static_cast<uint32_t>(reg);
  for (uint32_t i = 0; i < length; ++i) {
    const uint16_t r = static_cast<uint16_t>(at_ + i);
    regs_[r] = data[i];
    writes_.emplace_back(r, data[i]);
    if (r == 0x3022) regs_[0x3023] = 0x00;  // the focus controller takes the command at once
  }
  at_ = (at_ + length) & 0xFFFF;
  return true;
}

// Unlike Write, this leaves the current address alone, has no side effect at 0x3022, and logs just
// the start and length in bursts_.
bool SimOv5640::Burst(uint16_t reg, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mute_) return false;
  for (uint32_t i = 0; i < length; ++i) regs_[static_cast<uint16_t>(reg + i)] = data[i];
  bursts_.emplace_back(reg, length);
  return true;
}

// grey must hold width x height bytes, because SceneAt indexes it by these sizes. An empty vector
// or a zero size selects the built-in scene.
void SimOv5640::SetScene(std::vector<uint8_t> grey, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  scene_ = std::move(grey);
  sceneWidth_ = width;
  sceneHeight_ = height;
}

// The callback runs with mutex_ held, during register reads as well as renders, so it must not
// call this sensor.
void SimOv5640::SetIllumination(std::function<Illumination()> light) {
  std::lock_guard<std::mutex> lock(mutex_);
  light_ = std::move(light);
}

void SimOv5640::SetVignetting(double amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  vignetting_ = amount;
}

// count applies to the faults that cut or damage a transfer; Hold ignores it and lasts until
// ReleaseHold or until another fault is set.
void SimOv5640::SetFrameFault(FrameFault fault, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
  faultCount_ = count;
}

void SimOv5640::SetMute(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  mute_ = on;
}

uint8_t SimOv5640::Reg(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return regs_[reg];
}

std::vector<std::pair<uint16_t, uint8_t>> SimOv5640::Writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

void SimOv5640::ClearWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
  bursts_.clear();
}

std::vector<std::pair<uint16_t, uint32_t>> SimOv5640::Bursts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bursts_;
}

uint16_t SimOv5640::FocusPosition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint16_t>(regs_[0x3027] << 8 | regs_[0x3028]);
}

uint32_t SimOv5640::FramesRendered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rendered_;
}

double SimOv5640::RowTimeUsLocked() const {
  // The sensor's system clock from its PLL registers, two pixels a clock.
  const uint32_t p = R(0x3037) & 0x0F;
  const double pre = (p == 0 || p == 1 || p > 8) ? 1 : p == 5 ? 1.5 : p == 7 ? 2.5 : p;
  const double multiplier = (R(0x3037) & 0x80) ? (R(0x3036) & 254) : (R(0x3036) & 127);
  // A zero field stands for 16, which also keeps it out of the division below.
  const double system = (R(0x3035) >> 4) ? (R(0x3035) >> 4) : 16;
  const double root = (R(0x3037) & 0x10) ? 2 : 1;
  const uint32_t bits = R(0x3034) & 0x0F;
  const double bit = bits == 8 ? 2 : bits == 10 ? 2.5 : 1;
  const double clockDivider[4] = {1, 2, 4, 8};
  // At power-on pre is 3, the multiplier 84, system 1, root 2, bit 2 and the last divider 2, so
  // the clock is 24 / 3 * 84 / 1 / 2 / 2 / 2 = 84 MHz. With hts = 0x0B1C = 2844 a row takes 2844 *
  // 2 / 84 = 67.7 us.
  const double clock = 24 / pre * multiplier / system / root / bit / clockDivider[R(0x3108) & 3];
  const uint32_t hts = ((R(0x380C) & 0x1F) << 8) | R(0x380D);
  return clock > 0 ? hts * 2 / clock : 0;
}

double SimOv5640::ExposureUsLocked() const {
  // The 20-bit value counts sixteenths of a row: the bytes 00 7A 00 make 31232, or 1952 rows,
  // about 132 ms at the power-on row time.
  const uint32_t sixteenths = static_cast<uint32_t>(R(0x3500) & 0x0F) << 16 | R(0x3501) << 8 | R(0x3502);
  return sixteenths / 16.0 * RowTimeUsLocked();
}

double SimOv5640::ExposureMicroseconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ExposureUsLocked();
}

double SimOv5640::AnalogueGain() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return AnalogueGainLocked();
}

uint32_t SimOv5640::Width() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Word(regs_, 0x3808);
}

uint32_t SimOv5640::Height() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Word(regs_, 0x380A);
}

bool SimOv5640::JpegOutput() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (regs_[0x3821] & 0x20) != 0;
}

bool SimOv5640::OwnWhiteBalanceLocked() const { return (regs_[0x3406] & 0x01) == 0; }

uint16_t SimOv5640::OwnWhiteBalanceGainLocked(int channel) const {
  // The grey of the scene comes out grey: green stays at unity, red and blue
  // are raised or lowered to green's level under the present light.
  const Illumination l = light_ ? light_() : Illumination{1, 1, 1};
  const double intensity = channel == 2 ? l.red : channel == 1 ? l.green : l.blue;
  // Without light in the channel or in green there is no ratio to form, so the gain is unity,
  // 0x400.
  if (channel == 1 || intensity <= 0 || l.green <= 0) return 0x400;
  // Red at 1.0 against green at 0.5 gives 512, a gain of one half; the upper limit 0xFFF is just
  // under x4.
  return static_cast<uint16_t>(std::clamp(std::lround(1024.0 * l.green / intensity), 1L, 0xFFFL));
}

double SimOv5640::AnalogueGainLocked() const {
  // The analogue stage does not go below unity: codes under 16 give x1.
  return std::max<uint32_t>(Word(regs_, 0x350A) & 0x3FF, 16) / 16.0;
}

double SimOv5640::ChannelGainLocked(int channel) const {
  const uint16_t reg = channel == 2 ? 0x3400 : channel == 1 ? 0x3402 : 0x3404;
  const uint16_t code = OwnWhiteBalanceLocked() ? OwnWhiteBalanceGainLocked(channel) : (Word(regs_, reg) & 0x0FFF);
  const double wb = code / 1024.0;
  const Illumination l = light_ ? light_() : Illumination{1, 1, 1};
  const double intensity = channel == 2 ? l.red : channel == 1 ? l.green : l.blue;
  // This is the factor on the scene's grey value: unit light and gains with an exposure of
  // kReferenceUs leave it unchanged. Under the sensor's own white balance intensity * wb comes to
  // about green's intensity unless the gain is clamped, which makes the channels equal.
  return intensity * wb * AnalogueGainLocked() * ExposureUsLocked() / kReferenceUs;
}

double SimOv5640::SceneAt(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
  if (scene_.empty() || sceneWidth_ == 0 || sceneHeight_ == 0) {
    // A grey card on the left, a ramp on the right.
    return x < w / 2 ? 100.0 : 40.0 + 160.0 * (x - w / 2) / std::max<uint32_t>(1, w / 2);
  }
  const uint32_t sx = static_cast<uint32_t>(static_cast<uint64_t>(x) * sceneWidth_ / w);
  const uint32_t sy = static_cast<uint32_t>(static_cast<uint64_t>(y) * sceneHeight_ / h);
  return scene_[static_cast<size_t>(sy) * sceneWidth_ + sx];
}

double SimOv5640::ExpectedMean() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ExpectedMeanLocked();
}

uint32_t SimOv5640::ExposureRows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (static_cast<uint32_t>(R(0x3500) & 0x0F) << 16 | R(0x3501) << 8 | R(0x3502)) >> 4;
}

uint32_t SimOv5640::LineLength() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Word(regs_, 0x380C);
}

uint32_t SimOv5640::FrameLength() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Word(regs_, 0x380E);
}

void SimOv5640::SetJournal(std::string file, std::string name) {
  std::lock_guard<std::mutex> lock(mutex_);
  journal_ = std::move(file);
  name_ = std::move(name);
}

// Estimates the mean of a raw frame without rendering it, leaving out vignetting, orientation and
// the test pattern. Each sample is clipped at 255 as a pixel would be, so saturated areas count as
// they do in a frame.
double SimOv5640::ExpectedMeanLocked() const {
  const uint32_t w = Word(regs_, 0x3808), h = Word(regs_, 0x380A);
  if (w == 0 || h == 0) return 0;
  double sum = 0;
  uint64_t n = 0;
  const double g[3] = {ChannelGainLocked(0), ChannelGainLocked(1), ChannelGainLocked(2)};
  // The odd step alternates parity in both directions, so all four Bayer sites are sampled in any
  // but tiny frames, from about 1/49 of the pixels. An even step would see one site only.
  for (uint32_t y = 0; y < h; y += 7)
    for (uint32_t x = 0; x < w; x += 7) {
      const int channel = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
      sum += std::min(255.0, SceneAt(x, y, w, h) * g[channel]);
      ++n;
    }
  return sum / static_cast<double>(n);
}

void SimOv5640::RenderLocked() {
  const uint32_t w = Word(regs_, 0x3808), h = Word(regs_, 0x380A);
  const bool jpeg = regs_[0x3821] & 0x20;
  const bool mirror = (regs_[0x3821] & 0x06) == 0x06;
  const bool vBits = (regs_[0x3820] & 0x06) == 0x06;
  // The vertical bits have the opposite sense in JPEG mode: with both clear, a JPEG frame is
  // flipped and a raw one is not.
  const bool flip = jpeg ? !vBits : vBits;
  const bool pattern = regs_[0x503D] & 0x80;
  const bool correction = regs_[0x5000] & 0x80;
  const double g[3] = {ChannelGainLocked(0), ChannelGainLocked(1), ChannelGainLocked(2)};
  cv::Mat image(static_cast<int>(h), static_cast<int>(w), CV_8UC1);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = image.ptr<uint8_t>(static_cast<int>(y));
    const uint32_t sy = flip ? h - 1 - y : y;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t sx = mirror ? w - 1 - x : x;
      double level;
      if (pattern) {
        // The test pattern depends on x alone and bypasses light, gain, exposure and mirroring.
        level = 255.0 * x / std::max<uint32_t>(1, w - 1);
      } else {
        level = SceneAt(sx, sy, w, h);
        // The squared distance is scaled to 1 at the corner, so vignetting_ is the share of light
        // lost there; bit 7 of 0x5000 cancels the loss.
        if (vignetting_ > 0 && !correction) {
          const double dx = (2.0 * sx / w) - 1, dy = (2.0 * sy / h) - 1;
          level *= 1 - vignetting_ * std::min(1.0, (dx * dx + dy * dy) / 2);
        }
        // Colour follows the output position and not the mirrored source position, so the Bayer
        // order stays blue, green, green, red in every orientation. JPEG pictures use green's gain
        // throughout.
        const int channel = jpeg ? 1 : (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
        level *= g[channel];
      }
      row[x] = static_cast<uint8_t>(std::clamp(level + 0.5, 0.0, 255.0));
    }
  }
  if (jpeg) {
    std::vector<uint8_t> encoded;
    cv::imencode(".jpg", image, encoded, {cv::IMWRITE_JPEG_QUALITY, 90});
    // JPEG data ends with the two-byte marker FF D9, which this cuts off.
    if (fault_ == FrameFault::NoEndMarker && faultCount_ > 0 && encoded.size() >= 2) encoded.resize(encoded.size() - 2);
    if (fault_ == FrameFault::NoScan && faultCount_ > 0) {
      // FF DA opens the compressed scan; changed to FF DB, it leaves no scan for a decoder to
      // find. Inside scan data FF is followed by a stuffed 00 or a restart marker, so the loop
      // does not match there.
      for (size_t i = 0; i + 1 < encoded.size(); ++i)
        if (encoded[i] == 0xFF && encoded[i + 1] == 0xDA) encoded[i + 1] = 0xDB;
    }
    frame_ = std::move(encoded);
  } else {
    frame_.assign(image.data, image.data + static_cast<size_t>(w) * h);
    if (!journal_.empty()) {
      std::ostringstream line;
      line << "ov5640 frame " << name_ << " exposure " << ExposureUsLocked() << " gain "
           << AnalogueGainLocked() << " expected " << ExpectedMeanLocked();
      AppendJournal(journal_, line.str());
    }
  }
  ++rendered_;
}

FrameSource::Outcome SimOv5640::Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) {
  // A unique_lock lets the wait below release the mutex, so ReleaseHold and register traffic get
  // through while a frame is held.
  std::unique_lock<std::mutex> lock(mutex_);
  *bytes = 0;
  if (mute_) return Outcome::Pending;
  if (fault_ == FrameFault::Hold) {
    held_.wait_for(lock, std::chrono::seconds(5), [this] { return fault_ != FrameFault::Hold; });
    if (fault_ == FrameFault::Hold) return Outcome::Pending;
  }
  if (fresh_) {
    RenderLocked();
    fresh_ = false;
    frameAt_ = 0;
  }
  if (fault_ == FrameFault::Short && faultCount_ > 0) {
    --faultCount_;
    *bytes = length / 2;
    return Outcome::Failed;
  }
  // RenderLocked damages the frame only while the count is above zero, so counting down must
  // follow the render. It goes down per call: a frame fetched in two reads uses up two.
  if ((fault_ == FrameFault::NoEndMarker || fault_ == FrameFault::NoScan) && faultCount_ > 0) --faultCount_;
  // The reads of one frame take its bytes in turn; past its end, zeros.
  const size_t left = frameAt_ < frame_.size() ? frame_.size() - frameAt_ : 0;
  const size_t n = std::min<size_t>(length, left);
  if (n) std::memcpy(out, frame_.data() + frameAt_, n);
  // Running past the end does not start a new frame; that takes Restart. The zero fill lets a read
  // of fixed length complete on a JPEG of any size.
  if (n < length) std::memset(out + n, 0, length - n);
  frameAt_ += length;
  *bytes = length;
  return Outcome::Complete;
}

void SimOv5640::ReleaseHold() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fault_ == FrameFault::Hold) fault_ = FrameFault::None;
  }
  // Notified after the mutex is released, so the woken Deliver can take it right away.
  held_.notify_all();
}

void SimOv5640::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  fresh_ = true;
}

// ---------------------------------------------------------------------------
// The bridge.

bool SimCx3Bridge::Vendor(uint8_t request, bool write, uint16_t value, uint16_t index, const uint8_t* data,
                          uint32_t length, bool* handled) {
  // handled tells the caller whether the bridge has dealt with the request itself. Writes of 0xBA,
  // 0xBB and 0xBC are answered here; the GPIO word, 0xB1, reads and unknown requests leave it
  // false.
  std::lock_guard<std::mutex> lock(mutex_);
  *handled = false;
  // Called after a command is logged and before it is carried out, so a forced failure still shows
  // in Commands() but has no further effect.
  auto fail = [&](uint8_t code) {
    if (failCode_ == code && failCount_ > 0) {
      --failCount_;
      return true;
    }
    return false;
  };
  // The controller's GPIO word (value, then mask) passes on to the board;
  // line 23 selects the sensor.
  if (write && length >= 8 && ((request == 0xB8 && index == 0) || (request == 0xC1 && index == 100))) {
    const uint32_t v = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    const uint32_t mask = data[4] | data[5] << 8 | data[6] << 16 | static_cast<uint32_t>(data[7]) << 24;
    // A line outside the mask is not being written, so the selection stays. High picks 0x073C, low
    // 0x073D.
    if (mask & 0x800000u) selected_ = (v & 0x800000u) ? 0x073C : 0x073D;
    return true;
  }
  switch (request) {
    case 0xB1:
      commands_.push_back(Command{0x1F, {}});
      return true;  // the board restarts the frame
    case 0xBA: {
      if (!write) return true;
      *handled = true;
      Command c{0x28, {static_cast<uint8_t>(value)}};
      c.bytes.insert(c.bytes.end(), data, data + length);
      commands_.push_back(c);
      if (fail(0x28)) return false;
      if (value == 1) config_.assign(data, data + length);
      if (value == 2) awake_ = true;
      if (value == 3) awake_ = false;
      // Other values are logged and refused.
      return value >= 1 && value <= 3;
    }
    case 0xBC: {
      if (!write) return true;
      *handled = true;
      commands_.push_back(Command{0x30, {static_cast<uint8_t>(value), static_cast<uint8_t>(index)}});
      if (fail(0x30)) return false;
      gpif_ = value;
      return true;
    }
    case 0xBB: {
      if (!write) return true;
      *handled = true;
      // Bursts arrive in pieces: those with an index other than 1 are just collected, and the
      // piece with index 1 completes the command. The value of that last piece names the sensor.
      burst_.insert(burst_.end(), data, data + length);
      if (index != 1) return true;
      std::vector<uint8_t> whole;
      // Emptied before the checks, so a failed burst leaves nothing behind for the next one.
      whole.swap(burst_);
      Command c{0x29, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}};
      c.bytes.insert(c.bytes.end(), whole.begin(), whole.end());
      commands_.push_back(c);
      if (fail(0x29)) return false;
      auto it = sensors_.find(value);
      if (it == sensors_.end() || whole.size() < 2) return false;
      // The first two bytes are the register address, high byte first: 80 00 12 34 stores 12 34
      // from 0x8000 on.
      const uint16_t reg = static_cast<uint16_t>(whole[0] << 8 | whole[1]);
      return it->second->Burst(reg, whole.data() + 2, static_cast<uint32_t>(whole.size() - 2));
    }
    default:
      return true;
  }
}

void SimCx3Bridge::AttachSensor(uint16_t word, std::shared_ptr<SimOv5640> sensor) {
  std::lock_guard<std::mutex> lock(mutex_);
  sensors_[word] = std::move(sensor);
}

std::vector<SimCx3Bridge::Command> SimCx3Bridge::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void SimCx3Bridge::ClearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

int32_t SimCx3Bridge::GpifImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gpif_;
}

bool SimCx3Bridge::Awake() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return awake_;
}

std::vector<uint8_t> SimCx3Bridge::MipiConfig() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

void SimCx3Bridge::FailCommands(uint8_t code, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failCode_ = code;
  failCount_ = count;
}

uint16_t SimCx3Bridge::SelectedWord() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return selected_;
}

std::shared_ptr<SimOv5640> SimCx3Bridge::SelectedSensor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sensors_.find(selected_);
  return it == sensors_.end() ? nullptr : it->second;
}

namespace {

// The frames of the sensor the bridge has selected; a frame start reaches
// both, so a switch begins a new frame.
class SelectedCamera : public FrameSource {
 public:
  explicit SelectedCamera(std::shared_ptr<SimCx3Bridge> bridge) : bridge_(std::move(bridge)) {}
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) override {
    // The sensor is looked up under the bridge's lock but used after its release, so a Deliver
    // waiting on a held frame does not block Vendor.
    const auto sensor = bridge_->SelectedSensor();
    if (!sensor) {
      *bytes = 0;
      return Outcome::Pending;
    }
    return sensor->Deliver(out, length, bytes);
  }
  void Restart() override {
    bridge_->RestartSensors();
  }

 private:
  std::shared_ptr<SimCx3Bridge> bridge_;
};

}  // namespace

void SimCx3Bridge::RestartSensors() {
  std::map<uint16_t, std::shared_ptr<SimOv5640>> sensors;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The map is copied so that the bridge's mutex is free before the sensors' are taken. Every
    // attached sensor restarts, so one selected later also begins with a fresh frame.
    sensors = sensors_;
  }
  for (auto& [word, sensor] : sensors) sensor->Restart();
}

// Each word must be the same for AddChipAtWord and AttachSensor, as it names one sensor to both
// the I2C side and the bridge. With one camera that sensor is the frame source itself, so the
// select line does not affect the frames.
Ov5640Board AddOv5640(Board& board, bool twoCameras) {
  Ov5640Board b;
  b.bridge = std::make_shared<SimCx3Bridge>();
  b.camera1 = std::make_shared<SimOv5640>();
  board.AddChipAtWord(0x073C, b.camera1);
  b.bridge->AttachSensor(0x073C, b.camera1);
  if (twoCameras) {
    b.camera2 = std::make_shared<SimOv5640>();
    board.AddChipAtWord(0x073D, b.camera2);
    b.bridge->AttachSensor(0x073D, b.camera2);
  }
  board.SetVendorHook(b.bridge);
  if (twoCameras)
    board.SetFrameSource(std::make_shared<SelectedCamera>(b.bridge));
  else
    board.SetFrameSource(b.camera1);
  return b;
}

}  // namespace platform::simboard
