// The OV5640 sensors of the simulated board and the CX3 MIPI bridge in
// front of them.
//
// `SimOv5640` is a file of byte registers at 16-bit addresses (the chip
// identifier 0x5640 at 0x300A), an auto-focus mailbox (a command written to
// 0x3022 is acknowledged at once by clearing 0x3023; command 0x1A moves the
// lens to 0x3028) and a frame source. Raw frames are 8-bit BGGR Bayer frames
// of the output size in 0x3808-0x380B rendered from a grey scene: each pixel
// is the scene's level times the light's intensity in its colour channel
// times the exposure (rows in 0x3500-0x3502, a sixteenth of a row a unit,
// times the row time its PLL and line length give) over `kReferenceUs`,
// times the analogue gain 0x350A-0x350B over 16 (codes below 16 give unity:
// the analogue stage does not attenuate) and the channel's white balance
// gain 0x3400-0x3405 over 0x400, clipped at 255. With bit 0 of 0x3406
// clear (the power-on state) the sensor balances white itself: it picks the
// gains that bring red and blue of the grey scene to green's level under
// the present light, and 0x3400-0x3405 read back those gains. The image is
// mirrored when bits 1-2 of 0x3821 are set and flipped when bits 1-2 of
// 0x3820 are set (0x3821 bit 5, JPEG output, inverts the vertical bits);
// 0x503D bit 7 replaces the scene with a test ramp; 0x5000 bit 7 (lens
// correction) lifts the corners back to the centre's level of a vignetted
// scene. With JPEG output (0x3821 bit 5) a read carries the grey image
// encoded as JPEG and zero padding. Faults on demand: short reads, a JPEG
// without its end marker or its scan, and a mute camera (no write is taken).
//
// `SimCx3Bridge` takes the bridge's vendor requests: it records the frame
// trigger (0x1F), the MIPI configure, wake-up and sleep (0x28), the I2C
// bursts (0x29, handed to the sensor at their device word) and the GPIF
// loads (0x30). With two sensors, the controller's GPIO line 23 picks the
// one whose frames the bridge passes on: high (the power-on state) the
// sensor at 0x73C, low the one at 0x73D.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/simreader/BoardSensors.h"
#include "platform/simreader/SimBoard.h"

namespace platform::simboard {

class SimOv5640 : public I2cChip, public FrameSource {
 public:
  // The exposure at which a white scene level comes out as it is.
  static constexpr double kReferenceUs = 85000.0;

  SimOv5640();

  uint32_t Read(int32_t reg, uint8_t* out, uint32_t length) override;
  bool Write(int32_t reg, const uint8_t* data, uint32_t length) override;
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) override;
  void Restart() override;

  void SetScene(std::vector<uint8_t> grey, uint32_t width, uint32_t height);
  void SetIllumination(std::function<Illumination()> light);
  // Darkening towards the corners (0 none, 0.3: corners at 70 %) that the
  // lens correction takes out.
  void SetVignetting(double amount);

  // Hold keeps a read waiting (up to 5 s) until `ReleaseHold`.
  enum class FrameFault { None, Short, NoEndMarker, NoScan, Hold };
  void SetFrameFault(FrameFault fault, uint32_t count);
  void SetMute(bool on);
  void ReleaseHold();
  // Each rendered raw frame appends "ov5640 frame <name> exposure <µs> gain
  // <x> expected <mean>" to this file (the board's journal), so a test on
  // the far side of the loaded library sees what the model rendered.
  void SetJournal(std::string file, std::string name);

  uint8_t Reg(uint16_t reg) const;
  // Every byte written through the register interface as (register, value).
  std::vector<std::pair<uint16_t, uint8_t>> Writes() const;
  void ClearWrites();
  // Bursts as (first register, byte count).
  std::vector<std::pair<uint16_t, uint32_t>> Bursts() const;
  uint16_t FocusPosition() const;
  uint32_t FramesRendered() const;
  // What the registers give: exposure in µs, analogue gain, output size.
  double ExposureMicroseconds() const;
  double AnalogueGain() const;
  uint32_t Width() const;
  uint32_t Height() const;
  bool JpegOutput() const;
  // The mean level a raw frame of the present settings has (no clipping
  // taken into account where the scene stays below 255).
  double ExpectedMean() const;
  // Exposure rows as the register triple holds them (bits 19-4 of
  // 0x3500-0x3502) and the line and frame lengths 0x380C-0x380D and
  // 0x380E-0x380F.
  uint32_t ExposureRows() const;
  uint32_t LineLength() const;
  uint32_t FrameLength() const;

  // A burst from the bridge: `data` starts at `reg`.
  bool Burst(uint16_t reg, const uint8_t* data, uint32_t length);

 private:
  uint8_t R(uint16_t reg) const { return regs_[reg]; }
  double ExposureUsLocked() const;
  double RowTimeUsLocked() const;
  double SceneAt(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const;
  void RenderLocked();
  double ChannelGainLocked(int channel) const;  // 0 B, 1 G, 2 R
  double AnalogueGainLocked() const;
  // Register 0x3406 bit 0 clear: the sensor balances white itself.
  bool OwnWhiteBalanceLocked() const;
  uint16_t OwnWhiteBalanceGainLocked(int channel) const;
  double ExpectedMeanLocked() const;

  mutable std::mutex mutex_;
  std::vector<uint8_t> regs_;
  std::vector<std::pair<uint16_t, uint8_t>> writes_;
  std::vector<std::pair<uint16_t, uint32_t>> bursts_;
  uint32_t at_ = 0;
  std::vector<uint8_t> scene_;
  uint32_t sceneWidth_ = 0, sceneHeight_ = 0;
  std::function<Illumination()> light_;
  double vignetting_ = 0;
  std::vector<uint8_t> frame_;
  bool fresh_ = true;
  size_t frameAt_ = 0;
  FrameFault fault_ = FrameFault::None;
  uint32_t faultCount_ = 0;
  bool mute_ = false;
  std::condition_variable held_;
  uint32_t rendered_ = 0;
  std::string journal_, name_;
};

class SimCx3Bridge : public VendorHook {
 public:
  struct Command {
    uint8_t code = 0;          // 0x1F, 0x28, 0x29 or 0x30
    std::vector<uint8_t> bytes;  // what followed the code
  };

  bool Vendor(uint8_t request, bool write, uint16_t value, uint16_t index, const uint8_t* data, uint32_t length,
              bool* handled) override;

  void AttachSensor(uint16_t word, std::shared_ptr<SimOv5640> sensor);
  std::vector<Command> Commands() const;
  void ClearCommands();
  int32_t GpifImage() const;
  bool Awake() const;
  std::vector<uint8_t> MipiConfig() const;
  // The next `count` commands of that code fail.
  void FailCommands(uint8_t code, uint32_t count);
  // The sensor whose frames pass (device word 0x73C or 0x73D).
  uint16_t SelectedWord() const;
  std::shared_ptr<SimOv5640> SelectedSensor() const;
  // A frame start for every sensor.
  void RestartSensors();

 private:
  mutable std::mutex mutex_;
  std::map<uint16_t, std::shared_ptr<SimOv5640>> sensors_;
  std::vector<Command> commands_;
  std::vector<uint8_t> burst_;
  int32_t gpif_ = -1;
  bool awake_ = false;
  std::vector<uint8_t> config_;
  uint8_t failCode_ = 0;
  uint32_t failCount_ = 0;
  uint16_t selected_ = 0x073C;
};

struct Ov5640Board {
  std::shared_ptr<SimOv5640> camera1, camera2;
  std::shared_ptr<SimCx3Bridge> bridge;
};

// Puts one or two sensors on the board (device words 0x73C and 0x73D) with
// the bridge in front of them; the frame source is camera 1, or with two
// cameras the one the bridge has selected.
Ov5640Board AddOv5640(Board& board, bool twoCameras);

}  // namespace platform::simboard
