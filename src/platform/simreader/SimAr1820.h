// The AR1820HS camera sensor of the simulated board, as the reader's I2C bus
// (address 0x37) and frame FIFO see it. A file of 16-bit registers (high
// byte first; 0x0100, 0x0103 and 0x0104 take one byte) whose version
// registers 0x0000 and 0x3000 answer 0x0050, the streaming bit (0x0004 of
// 0x301A), and a frame source that renders raw Bayer frames (rows: green-red
// and red, then blue and green-blue) of the output size in 0x034C x 0x034E,
// 8-bit or, with 0x0112 = 0x0C0C, packed 12-bit (two samples in three
// bytes). A pixel is the scene's level times the light of its colour channel
// times a lens falloff towards the corners times the integration time
// (0x3012 lines of 0x300C pixels at the clock of the PLL registers 0x0300,
// 0x0304 and 0x0306) times its colour register's gain (bits 7-15 in 1/64,
// the low seven bits coarse 2^(c-1) and fine 32 / (32 - f)); with 0x3780
// bit 15 set the sensor multiplies each channel by its 5 x 5 shading
// polynomial (0x3600 + 0x40 j + 10 c + 2 i, x and y from the centre in
// 0x3782 / 0x3784, in half-widths). The temperature unit reads 0 at 0x30B2
// until 0x30B4 starts it. Short, late and failed frames come on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/simreader/BoardSensors.h"
#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

class Ar1820Sensor : public I2cChip, public FrameSource {
 public:
  static constexpr uint8_t kAddress = 0x37;
  static constexpr uint16_t kVersion = 0x0050;
  // The 8-bit level of a unit scene under unit light at 10 ms, unit gains
  // and no falloff.
  static constexpr double kLevelAt10ms = 40.0;

  Ar1820Sensor();

  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) override;
  void Restart() override;

  // A grey scene (row-major, one byte a pixel) scaled to the frame; the
  // default is an even grey of level 0.6.
  void SetScene(std::vector<uint8_t> grey, uint32_t width, uint32_t height);
  void SetIllumination(std::function<Illumination()> light);
  // The lens: relative illumination 1 / (1 + k r^2), r the distance from
  // the centre over the half-diagonal (default k = 0.4).
  void SetFalloff(double k);
  // Called once for every frame rendered (a test's clock moves a frame on).
  void SetFrameHook(std::function<void()> hook);
  void SetTemperature(double celsius);

  enum class FrameFault { None, Short, Late, Failed };
  void SetFrameFault(FrameFault fault, uint32_t count);
  void SetFailWrites(bool on);
  void SetFailReads(bool on);

  uint16_t Reg(uint16_t reg) const;
  bool Streaming() const;
  std::vector<std::pair<uint16_t, uint16_t>> Writes() const;
  void ClearWrites();
  uint32_t FramesRendered() const;
  // The bytes delivered of the last frame, and one of its samples (12-bit
  // in the 12-bit format).
  uint32_t LastFrameBytes() const;
  uint16_t LastFrameSample(uint32_t x, uint32_t y) const;
  // The integration time the registers give, in microseconds.
  double IntegrationMicroseconds() const;

 private:
  uint32_t GetLocked(uint16_t reg) const;
  double PixelClockLocked() const;
  double ChannelGainLocked(uint16_t reg) const;
  void RenderLocked();

  mutable std::mutex mutex_;
  std::map<uint16_t, uint16_t> regs_;
  std::vector<std::pair<uint16_t, uint16_t>> writes_;
  std::vector<uint8_t> scene_;
  uint32_t sceneWidth_ = 0, sceneHeight_ = 0;
  std::function<Illumination()> light_;
  std::function<void()> hook_;
  double falloff_ = 0.4;
  double celsius_ = 41.5;
  bool temperatureOn_ = false;
  std::vector<uint8_t> frame_;
  size_t at_ = 0;
  bool fresh_ = true;
  FrameFault fault_ = FrameFault::None;
  uint32_t faultCount_ = 0;
  bool faultThisFrame_ = false;
  bool failWrites_ = false, failReads_ = false;
  uint32_t rendered_ = 0;
  uint32_t delivered_ = 0;
  uint32_t frameWidth_ = 0;
  bool frameTwelve_ = false;
};

// Puts the sensor on the board at 0x37 and makes it the frame source.
std::shared_ptr<Ar1820Sensor> AddAr1820Sensor(Board& board);

}  // namespace platform::simboard
