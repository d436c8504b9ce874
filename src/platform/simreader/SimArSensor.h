// The onsemi AR0522 and AR1335 sensors of the simulated board, behind the
// board's image co-processor: a file of 16-bit registers (high byte first)
// with the chip identifier at 0x3000, the reset and streaming register
// 0x301A, the PLL (0x0300 pixel-clock divider, 0x0304 pre-divider, 0x0306
// multiplier), the line and frame lengths 0x300C and 0x300A, the coarse
// integration 0x3012, the colour and global gains 0x3056-0x305E (colour
// gain in bits 15..7, 64 = 1; analogue gain in bits 6..0) and the
// temperature sensor (0x3124 in tenths of a degree once 0x3126 has enabled
// it). As the frame source it renders 8-bit raw frames of the
// co-processor's output size (at most half the array in sensor mode 2),
// in the Bayer order Gb B / R Gr, from a grey scene, or a colour JPEG of
// the scene while the co-processor's output byte asks for JPEG: each level
// is the scene times the light's intensity in its colour channel times the
// exposure (the co-processor's 0x500C when set, else the sensor's
// integration) times the channel's gain, clipped.
// Reached through the co-processor's pass-through or directly at 0x36;
// a DRV201 focus actuator answers, or not, behind the co-processor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/simreader/BoardCoProcessor.h"
#include "platform/simreader/BoardSensors.h"
#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

enum class ArKind { AR0522, AR1335 };

class SimArSensor : public RegisterChip, public FrameSource {
 public:
  static constexpr double kLevelAt10ms = 30.0;

  explicit SimArSensor(ArKind kind);

  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) override;
  void Restart() override;

  // The co-processor in front (its output size, output byte and exposure).
  void Attach(std::weak_ptr<Ap1302> coProcessor);
  // A grey scene (row-major, one byte a pixel), scaled to the frame; the
  // default is a ramp from dark on the left to bright on the right.
  void SetScene(std::vector<uint8_t> grey, uint32_t width, uint32_t height);
  void SetIllumination(std::function<Illumination()> light);
  void SetTemperature(double celsius);
  // Each rendered raw frame appends "ar frame <name> exposure <µs> gains
  // <R> <Gr> <Gb> <B> mean <level>" to this file (the board's journal), so
  // a test on the far side of the loaded library sees what was rendered.
  void SetJournal(std::string file, std::string name);

  // The next `count` frames are delivered short, never (pending) or fail.
  enum class FrameFault { None, Short, Late, Failed };
  void SetFrameFault(FrameFault fault, uint32_t count);

  uint16_t Reg(uint16_t reg) const;
  void SetReg(uint16_t reg, uint16_t value);
  std::vector<std::pair<uint16_t, uint16_t>> Writes() const;
  std::vector<uint16_t> WritesOf(uint16_t reg) const;
  void ClearWrites();
  uint32_t FramesRendered() const;
  // The exposure and the gain of a channel (0 R, 1 Gr, 2 Gb, 3 B) the
  // registers give.
  double ExposureMicroseconds() const;
  double ChannelGain(int channel) const;
  // The last frame's size and whether it was JPEG.
  uint32_t FrameWidth() const;
  uint32_t FrameHeight() const;
  bool LastFrameJpeg() const;

 private:
  uint16_t RegLocked(uint16_t reg) const;
  double ExposureLocked() const;
  double GainLocked(int channel) const;
  void RenderLocked();

  mutable std::mutex mutex_;
  ArKind kind_;
  std::map<uint16_t, uint16_t> regs_;
  std::vector<std::pair<uint16_t, uint16_t>> writes_;
  std::weak_ptr<Ap1302> ap_;
  std::vector<uint8_t> scene_;
  uint32_t sceneWidth_ = 0, sceneHeight_ = 0;
  std::function<Illumination()> light_;
  double temperature_ = 31.5;
  std::vector<uint8_t> frame_;
  uint32_t frameWidth_ = 0, frameHeight_ = 0;
  bool jpeg_ = false;
  size_t at_ = 0;
  bool fresh_ = true;
  FrameFault fault_ = FrameFault::None;
  uint32_t faultCount_ = 0;
  bool faultThisFrame_ = false;
  uint32_t rendered_ = 0;
  uint32_t address_ = 0;
  std::string journal_, name_;
};

struct ArBoardParts {
  std::shared_ptr<SimArSensor> sensor;
  std::shared_ptr<Ap1302> coProcessor;
  std::shared_ptr<RegisterChip> actuator;  // null when the DRV201 does not answer
};

// Puts the sensor at 0x36, the co-processor with its reset line in front
// of it, and (when `withActuator`) the DRV201 behind the co-processor;
// the sensor becomes the board's frame source.
ArBoardParts AddArSensor(Board& board, ArKind kind, bool withActuator = true);

}  // namespace platform::simboard
