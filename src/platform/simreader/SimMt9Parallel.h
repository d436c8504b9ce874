// The parallel-bus sensors of the simulated board: the MT9P031 and the
// MT9T001 as the reader's I2C bus and the controller's FIFO see them. Each
// is a file of 16-bit registers at 8-bit numbers (high byte first) with its
// chip identifier at 0x00, and a frame source that renders raw Bayer frames
// of the programmed window ((0x04 + 1) x (0x03 + 1) over the skipping of
// 0x23 and 0x22) from a brightness model: each pixel is the scene's level
// times the light's intensity in its colour channel times the integration
// time (shutter rows in 0x09, with 0x08 above it on the MT9T001, times the
// row time the pixel clock gives: the MT9P031's PLL in 0x10-0x12 and the
// divider 0x0A, the MT9T001's 48 MHz divided by 0x0A) times the gain of its
// channel's register (0x2B Gr, 0x2C B, 0x2D R, 0x2E Gb: bits 5..0 in
// eighths, bit 6 doubling, digital gain (1 + bits 14..8 / 8)), clipped.
// On a wide bus every pixel is two bytes of a 10-bit sample (low byte: the
// sample's upper eight bits; bits 0-1 of the high byte: its lowest two).
// Short, late, failed and device-failed frames come on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/simreader/BoardSensors.h"
#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

enum class Mt9Kind { MT9P031, MT9T001 };

// The FX2 firmware's FIFO status register (bit 1: empty).
inline constexpr uint16_t kFx2FifoStatusRegister = 0xE6A7;

class SimMt9Parallel : public I2cChip, public FrameSource {
 public:
  static constexpr double kLevelAt10ms = MicronSensor::kLevelAt10ms;

  explicit SimMt9Parallel(Mt9Kind kind);

  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) override;
  void Restart() override;

  void SetIllumination(std::function<Illumination()> light);
  // A grey scene (row-major, one byte a pixel) scaled to the frame; the
  // default is a grey card on the left half and a log ramp on the right.
  void SetScene(std::vector<uint8_t> grey, uint32_t width, uint32_t height);
  // Two bytes a pixel (the MT9T001 board with 16 data lines).
  void SetWideBus(bool on);

  // The next `count` frames come short (`shortBytes` fewer), never, failed
  // or with the device's general failure.
  enum class FrameFault { None, Short, Late, Failed, DeviceFailed };
  void SetFrameFault(FrameFault fault, uint32_t count, uint32_t shortBytes = 100);
  // Writes of these registers fail.
  void FailWritesOf(std::set<uint8_t> registers);

  uint16_t Reg(uint8_t reg) const;
  std::vector<std::pair<uint8_t, uint16_t>> Writes() const;
  void ClearWrites();
  uint32_t FramesRendered() const;
  // The model's view of the registers.
  double PixelClockMHz() const;
  double RowTimeMicros() const;
  double IntegrationMicros() const;
  // The gain register `reg` decoded.
  double GainOf(uint8_t reg) const;

 private:
  double PixelClockLocked() const;
  double RowTimeLocked() const;
  double IntegrationLocked() const;
  double GainLocked(uint8_t reg) const;
  void RenderLocked();

  mutable std::mutex mutex_;
  Mt9Kind kind_;
  uint16_t regs_[256] = {};
  std::vector<std::pair<uint8_t, uint16_t>> writes_;
  std::set<uint8_t> failWrites_;
  std::vector<uint8_t> scene_;
  uint32_t sceneWidth_ = 0, sceneHeight_ = 0;
  std::function<Illumination()> light_;
  bool wide_ = false;
  std::vector<uint8_t> frame_;
  size_t at_ = 0;
  bool fresh_ = true;
  FrameFault fault_ = FrameFault::None;
  uint32_t faultCount_ = 0, shortBytes_ = 100;
  bool faultThisFrame_ = false;
  uint32_t rendered_ = 0;
};

// Puts the sensor on the board at the 7-bit address of `word` (0x48, 0x5D),
// makes it the frame source and marks the FX2 FIFO empty.
std::shared_ptr<SimMt9Parallel> AddMt9Parallel(Board& board, Mt9Kind kind);
// The FX2 FIFO status the firmware reads: busy (never empty) or empty.
void SetFx2FifoBusy(Board& board, bool busy);

}  // namespace platform::simboard
