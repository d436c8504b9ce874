// The MT9F002 camera-chip driver (chip identifiers 0x2E00 and 0x2E01): the
// sensor behind the reader's USB bridge, its registers over the I2C bus,
// raw Bayer frames through the frame FIFO. Video modes 1, 3, 12 and 22, each
// with a normal and a slowed timing; the slowed one after a recovery reset.
#pragma once

#include <cstdint>
#include <string>

#include "korvane/chips/CamMicronChip.h"

namespace ci {

// The lens-correction table's data file (100 coefficients); tests and the
// installer may point elsewhere, empty restores the default.
inline constexpr const char* kLensCorrectionFile = "MT9F002LensCorrection.json";
void SetLensCorrectionPath(const std::string& path);
// Loads the 100 coefficients; false when the file is missing or malformed.
bool LoadLensCorrection(uint16_t coefficients[100]);

class CCamMT9F002 : public CCamMicronChip {
 public:
  CCamMT9F002() : CCamMicronChip("CCamMT9F002", true, 0x10DC, 0x10D8) {}

  int32_t Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) override;
  int32_t SetVideoMode(int32_t mode) override;
  int32_t RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gain, int32_t camera) override;
  int32_t GetVideoModeFor(int32_t, int32_t*) override { return 0; }
  int32_t ExecuteCommand(int32_t code, void* out) override;
  bool GetLightInitFlag() override { return true; }

  int32_t SensorReset() override;
  int32_t SensorLoadParralelSetup();
  int32_t LoadSensorCorrection();
  int32_t SensorLoadPowerContext();
  void SetExpose(uint32_t exposure) override;
  int32_t SetGain(uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed);
  int32_t CalibrateBrightness(double tolerance, int32_t target, double targetRatio, int32_t measured,
                              double measuredRatio, uint16_t* gain, uint16_t* exposure) override;

  // The last colour gains: red, green-red, green-blue, blue.
  const uint16_t* LastGains() const { return lastGains_; }

 protected:
  uint16_t* ShadowSlot(uint16_t reg) override;
  void RestoreAfterReset() override;
  int32_t ApplyGains(uint16_t, uint16_t red, uint16_t blue, uint16_t greenRed, uint16_t greenBlue) override {
    return SetGain(blue, red, greenBlue, greenRed);
  }
  void ClearBrightnessState() override { prevExpose_ = prevGain_ = 0, prevError_ = 0; }

 private:
  uint16_t shadow_[96] = {};
  uint16_t lastGains_[4] = {};
  uint16_t prevExpose_ = 0, prevGain_ = 0;
  int32_t prevError_ = 0;
};

}  // namespace ci
