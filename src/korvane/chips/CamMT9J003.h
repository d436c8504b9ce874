// The MT9J003 camera-chip driver (chip identifier 0x2C01): built like the
// MT9F002 driver, with video modes 24, 25 and 28, a shadow of every
// register below 0x3ECE, a global gain beside the colour gains and the UV
// light's gain interpolation. The frame arrives straight in the caller's
// buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/chips/CamMicronChip.h"

namespace ci {

class CCamMT9J003 : public CCamMicronChip {
 public:
  static constexpr uint16_t kShadowEnd = 0x3ECE;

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

  int32_t SensorReset() override;
  void SetExpose(uint32_t exposure) override;
  int32_t SetGain(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed);
  int32_t CalibrateBrightness(double tolerance, int32_t target, double targetRatio, int32_t measured,
                              double measuredRatio, uint16_t* gain, uint16_t* exposure) override;

  // Global, blue, red, green-blue, green-red as last passed to `SetGain`.
  const uint16_t* LastGains() const { return lastGains_; }

 protected:
  uint16_t* ShadowSlot(uint16_t reg) override { return reg < kShadowEnd ? &shadow_[reg] : nullptr; }
  void RestoreAfterReset() override;
  int32_t ApplyGains(uint16_t gain, uint16_t red, uint16_t blue, uint16_t greenRed, uint16_t greenBlue) override {
    return SetGain(gain, blue, red, greenBlue, greenRed);
  }
  void ClearBrightnessState() override { prevExpose_ = 0, prevError_ = 0; }

 private:
  std::vector<uint16_t> shadow_;
  uint16_t lastGains_[5] = {};
  uint16_t prevExpose_ = 0;
  int32_t prevError_ = 0;
};

}  // namespace ci
