// The MT9J003 camera-chip driver (chip identifier 0x2C01): built like the
// MT9F002 driver, with video modes 24, 25 and 28, a shadow of every
// register below 0x3ECE, a global gain beside the colour gains and the UV
// light's gain interpolation. The frame arrives straight in the caller's
// buffer. The sensor comes up on the parallel port with the pixel clock of
// the reader's link (80 MHz on the FX3 link of interface code 4, else 40)
// and the lens correction the reader stores, or the built-in one; the
// exposure goes in as coarse rows of the mode's line length, each colour
// gain as a code beside the common gain bits.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/chips/CamMicronChip.h"

namespace ci {

class CCamMT9J003 : public CCamMicronChip {
 public:
  static constexpr uint16_t kShadowEnd = 0x3ECE;
  // `SensorReset` on a sensor revision this set-up does not fit.
  static constexpr int32_t kUnknownRevision = -19;

  CCamMT9J003() : CCamMicronChip("CCamMT9J003", false, 0x10D4, 0x10D0), shadow_(kShadowEnd, 0) {}

  int32_t Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) override;
  int32_t SetVideoMode(int32_t mode) override;
  int32_t RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gain, int32_t camera) override;
  int32_t GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) override;
  // Frame modes of the full-video sensor 0, 1 and 2: video modes 28, 24, 25.
  int32_t GetVideoModeFor(int32_t frameMode, int32_t* videoMode) override;
  int32_t ExecuteCommand(int32_t code, void* out) override;
  int32_t FastCalibrateV(void*) override { return 0; }
  bool GetLightInitFlag() override { return false; }

  // Soft reset, parallel output, the clock tree of the reader's link, the
  // recommended register changes, a pass through video mode 24 and the
  // lens correction (the stored list, else the built-in one). -19 when the
  // sensor's revision (0x31FE) is neither 3 nor 0x32.
  int32_t SensorReset() override;
  int32_t SensorLoadParralelSetup();
  int32_t SensorLoadDefaultRegisterChanges();
  // 1: the 4-byte lens-correction header into `data`; 2: correction on
  // (`data[0]` != 0) or off; 4: the stored list to the sensor; other
  // commands answer 0.
  int32_t LSCCommands(int32_t command, uint8_t* data);
  // The built-in lens correction: 106 writes.
  int32_t LoadSensorCorrection();

  // Exposure in units of 100 µs as coarse integration rows; nothing is
  // written before a video mode gave the line length.
  void CalculateAndSetExpose(int32_t exposure);
  void SetExpose(uint32_t exposure) override { CalculateAndSetExpose(static_cast<int32_t>(exposure)); }
  // The common gain bits with each colour code as (code - 64) & 0x7F.
  int32_t SetGainWB(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed);
  int32_t SetGain(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed) {
    return SetGainWB(gain, blue, red, greenBlue, greenRed);
  }

  using CCamMicronChip::GetFrameAndAnalyse;
  // One frame's statistics; `deviceType` 21 takes the wider centre margin.
  int32_t GetFrameAndAnalyse(uint8_t* buffer, uint32_t size, int32_t width, int32_t height, double* up, int32_t* avr,
                             int32_t* centre, uint32_t* red, uint32_t* greenRed, uint32_t* blue, uint32_t* greenBlue,
                             int32_t unused, int32_t deviceType);
  // One exposure step (the gain is the caller's): 0 when the target is met.
  int32_t CalibrateBrightness(double tolerance, int32_t target, double targetRatio, int32_t measured,
                              double measuredRatio, uint16_t* gain, uint16_t* exposure) override;
  // One colour step over codes 9..63 (single steps 0..63), offset 15.
  int32_t CalibrateWB(int32_t mean, int32_t red, int32_t greenRed, int32_t blue, int32_t greenBlue, uint16_t* gainRed,
                      uint16_t* gainGreenRed, uint16_t* gainBlue, uint16_t* gainGreenBlue) override;

  // Global, blue, red, green-blue, green-red as last passed to `SetGainWB`.
  const uint16_t* LastGains() const { return lastGains_; }
  // The brightness search state: exposure before the last step, its error.
  uint16_t PrevExposure() const { return prevExpose_; }
  int32_t PrevError() const { return prevError_; }
  void SetBrightnessState(uint16_t exposure, int32_t error) { prevExpose_ = exposure, prevError_ = error; }

 protected:
  uint16_t* ShadowSlot(uint16_t reg) override { return reg < kShadowEnd ? &shadow_[reg] : nullptr; }
  void RestoreAfterReset() override;
  int32_t ApplyGains(uint16_t gain, uint16_t red, uint16_t blue, uint16_t greenRed, uint16_t greenBlue) override {
    return SetGainWB(gain, blue, red, greenBlue, greenRed);
  }
  void ClearBrightnessState() override { prevExpose_ = 0, prevError_ = 0; }

 private:
  // A two-byte write whatever the register (the stored correction list).
  int32_t PutWord(uint16_t reg, uint16_t value);

  std::vector<uint16_t> shadow_;
  uint16_t lastGains_[5] = {};
  uint16_t prevExpose_ = 0;
  int32_t prevError_ = 0;
};

}  // namespace ci
