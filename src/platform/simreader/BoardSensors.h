// The camera sensors of the simulated board: the MT9F002 and the MT9J003 as
// the reader's I2C bus and frame FIFO see them. Each is a file of 16-bit
// registers (high byte first; 0x0100, 0x0103 and 0x0104 take one byte) with
// its chip identifier at 0x0000 and 0x3000, a soft reset (0x0103), the streaming bit
// (0x0004 of 0x301A), and a frame source that renders 8-bit raw Bayer frames
// of the output size in 0x034C x 0x034E from a brightness model: each pixel
// is the scene's level times the light's intensity in its colour channel
// times the integration time (coarse lines in 0x3012 times the line length
// in 0x300C, plus 0x3014, over the pixel clock the PLL divider 0x0304 gives)
// times the colour gain of its channel, clipped at 255. A read collected
// while the sensor does not stream stays pending (a late frame); short,
// late and failed frames come on demand.
//
// The MT9J003 adds its revision register (0x31FE, 0x0032 unless set), a
// pixel clock from its PLL registers (a 12 MHz input times 0x0306 over
// 0x0304, 0x0302 and 0x0300) and colour gains whose low seven bits carry
// the code as (code - 64) & 0x7F: codes 0..63 multiply by (code + 15) / 78,
// the bits from 8 up by their value over 16 (when not 0).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

enum class MicronKind { MT9F002, MT9J003 };

// A light's intensity in the red, green and blue channels (1: the level of
// the scene at 10 ms integration and unit gain is `kLevelAt10ms` times it).
struct Illumination {
  double red = 0, green = 0, blue = 0;
};

class MicronSensor : public I2cChip, public FrameSource {
 public:
  static constexpr double kLevelAt10ms = 30.0;

  explicit MicronSensor(MicronKind kind, uint16_t chipId = 0);

  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) override;
  void Restart() override;

  // A grey scene (row-major, one byte a pixel), scaled to the frame; the
  // default is a grey card (25 % to 35 %) on the left half and a
  // ramp of equal steps in log level from 4 % to 100 % on the right.
  void SetScene(std::vector<uint8_t> grey, uint32_t width, uint32_t height);
  // The light falling on the scene now (white when not set).
  void SetIllumination(std::function<Illumination()> light);

  // Faults: the next `count` frames are delivered short (half their bytes),
  // never (pending), or fail; register reads answer nothing while set.
  enum class FrameFault { None, Short, Late, Failed };
  void SetFrameFault(FrameFault fault, uint32_t count);
  void SetFailReads(bool on);
  // The MT9J003's revision register (kept over soft resets).
  void SetRevision(uint16_t revision);
  // The pixel clock the registers give, in MHz.
  double PixelClockMHz() const;

  uint16_t Reg(uint16_t reg) const;
  bool Streaming() const;
  // Every register write as (register, value), in order.
  std::vector<std::pair<uint16_t, uint16_t>> Writes() const;
  void ClearWrites();
  uint32_t FramesRendered() const;
  uint32_t SoftResets() const;
  // The integration time the registers give, in microseconds.
  double IntegrationMicroseconds() const;

 private:
  void ResetLocked();
  void RenderLocked();
  double GainLocked(int channel) const;  // 0 R, 1 Gr, 2 Gb, 3 B
  double ClockLocked() const;

  mutable std::mutex mutex_;
  MicronKind kind_;
  uint16_t chipId_;
  uint16_t revision_ = 0x0032;
  std::map<uint16_t, uint16_t> regs_;
  std::vector<std::pair<uint16_t, uint16_t>> writes_;
  std::vector<uint8_t> scene_;
  uint32_t sceneWidth_ = 0, sceneHeight_ = 0;
  std::function<Illumination()> light_;
  std::vector<uint8_t> frame_;
  size_t at_ = 0;
  bool fresh_ = true;
  FrameFault fault_ = FrameFault::None;
  uint32_t faultCount_ = 0;
  bool faultThisFrame_ = false;
  bool failReads_ = false;
  uint32_t rendered_ = 0, softResets_ = 0;
};

// Puts the sensor on the board at its address (0x10) and makes it the
// board's frame source.
std::shared_ptr<MicronSensor> AddMicronSensor(Board& board, MicronKind kind, uint16_t chipId = 0);

}  // namespace platform::simboard
