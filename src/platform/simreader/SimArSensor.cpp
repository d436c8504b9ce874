/*
 * Keeps a camera sensor's registers and turns them into frame bytes on demand. Writes over I2C
 * only change the register map and a write log; nothing is rendered until Deliver finds that a new
 * frame is due. Rendering then takes size and format from the co-processor, exposure from it or
 * from the registers, and gains from the registers, and successive Deliver calls hand out the
 * result. One non-recursive mutex guards all of this, so the methods ending in Locked expect it to
 * be held and must not call the public ones.
 */
#include "platform/simreader/SimArSensor.h"

#include <sstream>

#include "platform/simreader/BoardSettings.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform::simboard {

namespace {

constexpr uint16_t kResetRegister = 0x301A;
constexpr uint16_t kStreamBit = 0x0004;

// Colour JPEG of an RGB image, quality 85.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 the library allocates the output itself and updates both
  // variables by the end of jpeg_finish_compress. Destroying the compressor does not release that
  // buffer, hence the separate free after the copy.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(info.next_scanline) * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

}  // namespace

// The base class's byte store stays unused, because Read and Write are overridden to work on
// regs_. The preset timing gives a clock of 40 * 48 / 2 / 6 = 160 and so an integration of 400 *
// 3696 / 160 = 9240 microseconds.
SimArSensor::SimArSensor(ArKind kind) : RegisterChip(2, 0), kind_(kind) {
  regs_[0x3000] = kind == ArKind::AR0522 ? 0x1457 : 0x0153;
  regs_[0x0000] = regs_[0x3000];
  regs_[kResetRegister] = 0x005C;
  regs_[0x0300] = 6;
  regs_[0x0304] = 2;
  regs_[0x0306] = 40;
  regs_[0x300C] = 3696;
  regs_[0x300A] = 2000;
  regs_[0x3012] = 400;
  for (uint16_t r : {0x3056, 0x3058, 0x305A, 0x305C}) regs_[r] = 64 << 7;
  regs_[0x305E] = 0x2000;
}

uint16_t SimArSensor::RegLocked(uint16_t reg) const {
  // A register that was never set reads 0, and looking it up does not add it to the map.
  const auto it = regs_.find(reg);
  return it == regs_.end() ? 0 : it->second;
}

// Serves bytes out of 16-bit words: an even address gives the high byte, an odd one the low byte,
// so two bytes from 0x3000 of an AR0522 are 0x14, 0x57. A negative reg continues where the last
// transfer ended.
uint32_t SimArSensor::Read(int32_t reg, uint8_t* out, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reg >= 0) address_ = static_cast<uint32_t>(reg);
  for (uint32_t i = 0; i < length; ++i) {
    const uint16_t a = static_cast<uint16_t>(address_ + i);
    uint16_t word = RegLocked(static_cast<uint16_t>(a & ~1u));
    // Computed at the read and not stored, so Reg(0x3124) does not show it. Both bits of 0x0011
    // must be set; 31.5 degrees then reads 315, the bytes 0x01, 0x3B.
    if ((a & ~1u) == 0x3124) {
      // The temperature reads 0 until its sensor has been enabled.
      word = (RegLocked(0x3126) & 0x0011) == 0x0011 ? static_cast<uint16_t>(std::lround(temperature_ * 10)) : 0;
    }
    out[i] = static_cast<uint8_t>(a & 1 ? word : word >> 8);
  }
  address_ += length;
  return length;
}

// Takes whole words only; a single byte left at the end is not stored, though the address still
// moves past it. An empty write with a register just sets the address for a following read.
bool SimArSensor::Write(int32_t reg, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reg >= 0) address_ = static_cast<uint32_t>(reg);
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    const uint16_t a = static_cast<uint16_t>(address_ + i);
    const uint16_t v = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
    regs_[a] = v;
    writes_.emplace_back(a, v);
  }
  address_ += length;
  return true;
}

void SimArSensor::Attach(std::weak_ptr<Ap1302> coProcessor) {
  // The co-processor is given the sensor too, so a strong pointer here could tie the two into an
  // ownership cycle.
  std::lock_guard<std::mutex> lock(mutex_);
  ap_ = std::move(coProcessor);
}

void SimArSensor::SetScene(std::vector<uint8_t> grey, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A buffer too small for its stated size is refused and the former scene stays, which keeps the
  // renderer's row and column lookups inside the buffer.
  if (grey.size() < static_cast<size_t>(width) * height) return;
  scene_ = std::move(grey);
  sceneWidth_ = width;
  sceneHeight_ = height;
}

void SimArSensor::SetIllumination(std::function<Illumination()> light) {
  std::lock_guard<std::mutex> lock(mutex_);
  light_ = std::move(light);
}

void SimArSensor::SetTemperature(double celsius) {
  std::lock_guard<std::mutex> lock(mutex_);
  temperature_ = celsius;
}

void SimArSensor::SetFrameFault(FrameFault fault, uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
  faultCount_ = count;
}

uint16_t SimArSensor::Reg(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return RegLocked(reg);
}

void SimArSensor::SetReg(uint16_t reg, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Bypasses the write log, so Writes and WritesOf show only what came over the bus.
  regs_[reg] = value;
}

std::vector<std::pair<uint16_t, uint16_t>> SimArSensor::Writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

std::vector<uint16_t> SimArSensor::WritesOf(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint16_t> out;
  for (const auto& [r, v] : writes_)
    if (r == reg) out.push_back(v);
  return out;
}

void SimArSensor::ClearWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
}

uint32_t SimArSensor::FramesRendered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rendered_;
}

uint32_t SimArSensor::FrameWidth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frameWidth_;
}

uint32_t SimArSensor::FrameHeight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frameHeight_;
}

bool SimArSensor::LastFrameJpeg() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jpeg_;
}

double SimArSensor::ExposureLocked() const {
  if (auto ap = ap_.lock()) {
    // Two words form a 32-bit count of microseconds, high word first: 0x0000 and 0x2710 give
    // 10000. Zero falls back to the sensor's own timing.
    const uint32_t micro = static_cast<uint32_t>(ap->Word(0x500C)) << 16 | ap->Word(0x500E);
    if (micro != 0) return micro;
  }
  // The clock comes out in pixels per microsecond, so lines times pixels per line divided by it is
  // microseconds. The lower limits of 1 keep unset PLL registers from dividing by zero.
  const double clock = RegLocked(0x0306) * 48.0 / std::max<uint16_t>(RegLocked(0x0304), 1) /
                       std::max<uint16_t>(RegLocked(0x0300), 1);
  return RegLocked(0x3012) * static_cast<double>(RegLocked(0x300C)) / std::max(clock, 1.0);
}

// The channel must be 0 to 3; ChannelGain masks its argument for that. A word of 0x2018 has colour
// gain 64 / 64 = 1, coarse 1 and fine 8, which makes 2 * 32 / 24 = 2.67 on the AR0522 and half of
// that on the AR1335.
double SimArSensor::GainLocked(int channel) const {
  static constexpr uint16_t kRegs[4] = {0x305A, 0x3056, 0x305C, 0x3058};
  const uint16_t word = RegLocked(kRegs[channel]);
  const uint16_t analogue = word & 0x7F;
  int coarse = analogue >> 4;
  if (kind_ == ArKind::AR1335) coarse -= 1;
  const double a = std::pow(2.0, coarse) * 32.0 / (32.0 - (analogue & 0x0F));
  return (word >> 7) / 64.0 * a;
}

double SimArSensor::ExposureMicroseconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ExposureLocked();
}

double SimArSensor::ChannelGain(int channel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return GainLocked(channel & 3);
}

void SimArSensor::SetJournal(std::string file, std::string name) {
  std::lock_guard<std::mutex> lock(mutex_);
  journal_ = std::move(file);
  name_ = std::move(name);
}

void SimArSensor::RenderLocked() {
  auto ap = ap_.lock();
  uint32_t w = ap ? ap->Word(0x2000) : 0, h = ap ? ap->Word(0x2002) : 0;
  if (w == 0 || h == 0) {
    w = kind_ == ArKind::AR0522 ? 2592 : 4208;
    h = kind_ == ArKind::AR0522 ? 1944 : 3120;
  }
  jpeg_ = ap && (ap->Word(0x2012) & 0xFF) == 0x01;
  // A full 2592 x 1944 request to an AR0522 becomes 1296 x 972 here, while a smaller request keeps
  // its size.
  if (ap && (ap->Word(0x2014) & 0x0F) == 2 && !jpeg_) {
    // Binned: the output is at most half the pixel array.
    const uint32_t fullW = kind_ == ArKind::AR0522 ? 2592 : 4208, fullH = kind_ == ArKind::AR0522 ? 1944 : 3120;
    w = std::min(w, fullW / 2);
    h = std::min(h, fullH / 2);
  }
  if (jpeg_ && ap && ap->Word(0x2032) != 0) w = ap->Word(0x2032);
  frameWidth_ = w;
  frameHeight_ = h;
  // The light callback runs with mutex_ held, so it must not call the sensor's public methods.
  const Illumination light = light_ ? light_() : Illumination{1.0, 1.0, 1.0};
  // At 10000 microseconds, a scene value of 255 with unit light and gain comes out at
  // kLevelAt10ms, which is 30.
  const double scale = ExposureLocked() / 10000.0 * kLevelAt10ms / 255.0;
  double gain[4];
  for (int c = 0; c < 4; ++c) gain[c] = GainLocked(c);
  auto sceneAt = [&](uint32_t x, uint32_t y) -> double {
    if (scene_.empty()) return 64.0 + 160.0 * x / std::max<uint32_t>(w - 1, 1);
    // Nearest-neighbour scaling; the product is taken in 64 bits so that large sizes cannot
    // overflow it.
    const uint32_t sx = static_cast<uint32_t>(static_cast<uint64_t>(x) * sceneWidth_ / w);
    const uint32_t sy = static_cast<uint32_t>(static_cast<uint64_t>(y) * sceneHeight_ / h);
    return scene_[static_cast<size_t>(sy) * sceneWidth_ + sx];
  };
  auto level = [&](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  const double intensity[4] = {light.red, light.green, light.green, light.blue};
  if (jpeg_) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const double s = sceneAt(x, y) * scale;
        uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
        // RGB has one green sample, which uses the Gr gain; the Gb gain has no effect on a JPEG.
        p[0] = level(s * light.red * gain[0]);
        p[1] = level(s * light.green * gain[1]);
        p[2] = level(s * light.blue * gain[3]);
      }
    frame_ = EncodeJpeg(rgb, w, h);
  } else {
    frame_.assign(static_cast<size_t>(w) * h, 0);
    // Bayer order as the drivers read it: Gb B on even rows, R Gr on odd
    // ones.
    static constexpr int kSite[4] = {2, 3, 0, 1};
    // Everything that is constant over the frame is folded into one factor per channel, leaving
    // one multiplication per pixel.
    double factor[4];
    for (int c = 0; c < 4; ++c) factor[c] = scale * intensity[c] * gain[c];
    if (scene_.empty()) {
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const int c = kSite[(y & 1) * 2 + (x & 1)];
          frame_[static_cast<size_t>(y) * w + x] = level(sceneAt(x, y) * factor[c]);
        }
    } else {
      // The scene's column of each frame column, worked out once a frame.
      std::vector<uint32_t> column(w);
      for (uint32_t x = 0; x < w; ++x) column[x] = static_cast<uint32_t>(static_cast<uint64_t>(x) * sceneWidth_ / w);
      for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* scene =
            scene_.data() + static_cast<size_t>(static_cast<uint64_t>(y) * sceneHeight_ / h) * sceneWidth_;
        uint8_t* out = frame_.data() + static_cast<size_t>(y) * w;
        const double even = factor[kSite[(y & 1) * 2]], odd = factor[kSite[(y & 1) * 2 + 1]];
        for (uint32_t x = 0; x < w; ++x) {
          const double v = scene[column[x]] * ((x & 1) ? odd : even);
          // Rounds and clips as level does, without its per-pixel calls.
          out[x] = v >= 254.5 ? 255 : v <= 0 ? 0 : static_cast<uint8_t>(v + 0.5);
        }
      }
    }
    // Written before Deliver halves a short frame, so the mean covers the whole picture.
    if (!journal_.empty() && !frame_.empty()) {
      uint64_t sum = 0;
      for (const uint8_t v : frame_) sum += v;
      std::ostringstream line;
      line << "ar frame " << name_ << " exposure " << ExposureLocked() << " gains " << gain[0] << ' ' << gain[1]
           << ' ' << gain[2] << ' ' << gain[3] << " mean " << static_cast<double>(sum) / frame_.size();
      AppendJournal(journal_, line.str());
    }
  }
  ++rendered_;
}

FrameSource::Outcome SimArSensor::Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes) *bytes = 0;
  auto ap = ap_.lock();
  if (!(RegLocked(kResetRegister) & kStreamBit) || (ap && !ap->Running())) return Outcome::Pending;
  const bool shortFrame = faultThisFrame_ && fault_ == FrameFault::Short;
  // A new frame starts after Restart or once the last one has been read to its end. A read never
  // spans two frames: 5038848 bytes read in blocks of 1048576 end with a block of 844544. A short
  // frame is not followed by another until Restart; reads past its end complete with 0 bytes.
  if (fresh_ || (!shortFrame && at_ >= frame_.size())) {
    fresh_ = false;
    at_ = 0;
    faultThisFrame_ = faultCount_ > 0;
    if (faultThisFrame_) --faultCount_;
    RenderLocked();
    if (faultThisFrame_ && fault_ == FrameFault::Short) frame_.resize(frame_.size() / 2);
  }
  // Late and Failed leave at_ where it is, so the same frame keeps giving this answer, at no
  // further cost to faultCount_, until Restart.
  if (faultThisFrame_ && fault_ == FrameFault::Late) return Outcome::Pending;
  if (faultThisFrame_ && fault_ == FrameFault::Failed) return Outcome::Failed;
  if (jpeg_ && !(faultThisFrame_ && fault_ == FrameFault::Short)) {
    // A JPEG read is one transfer of the whole buffer, padded after the
    // picture's last byte.
    const size_t n = std::min<size_t>(length, frame_.size());
    if (out) {
      std::memcpy(out, frame_.data(), n);
      std::memset(out + n, 0, length - n);
    }
    // The frame counts as used up even if the buffer was too small for it; the rest is dropped and
    // the next call renders anew.
    at_ = frame_.size();
    if (bytes) *bytes = length;
    return Outcome::Complete;
  }
  const size_t n = std::min<size_t>(length, frame_.size() - std::min(at_, frame_.size()));
  if (n && out) std::memcpy(out, frame_.data() + at_, n);
  at_ += n;
  if (bytes) *bytes = static_cast<uint32_t>(n);
  return Outcome::Complete;
}

// Only marks a frame as due; registers, scene and pending fault count are kept, and the rendering
// happens in the next Deliver.
void SimArSensor::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  fresh_ = true;
  at_ = 0;
}

ArBoardParts AddArSensor(Board& board, ArKind kind, bool withActuator) {
  ArBoardParts parts;
  parts.sensor = std::make_shared<SimArSensor>(kind);
  if (withActuator) parts.actuator = std::make_shared<RegisterChip>(0x100, 0x00);
  board.AddChip(0x36, parts.sensor);
  // The co-processor needs the finished sensor and the actuator, which may be null, so it is made
  // after them, and only then can the sensor be attached to it.
  parts.coProcessor = AddCoProcessor(board, parts.sensor, parts.actuator);
  parts.sensor->Attach(parts.coProcessor);
  board.SetFrameSource(parts.sensor);
  return parts;
}

}  // namespace platform::simboard
