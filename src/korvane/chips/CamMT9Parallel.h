// What the MT9P031 and MT9T001 drivers share: sensors on the parallel bus
// of an FX2 or FX3 controller, 8-bit register numbers with 16-bit values,
// a shadow of registers 0x00-0x4F, one FIFO frame read with its time-out,
// the calibration table restore with its two-stage light mapping, the frame
// analysis, the brightness and colour steps, the per-light calibration and
// the small exposure nudge. The two drivers add their reset, video modes,
// frame timing, exposure setter and bad-frame ladder.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/chips/VideoChip.h"

namespace hwdeviceqzt {
class IFirmware;
}

namespace ci {

// The record of `ReadRegs`: reads `reg` length / 2 times into `buffer`,
// each value low byte first.
struct Mt9RegisterRead {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  uint8_t reg = 0;
};

// The record of `WriteRegs`: 3-byte entries {register, two value bytes}.
struct Mt9RegisterList {
  const uint8_t* entries = nullptr;
  uint32_t length = 0;
};

// The record of `FastCalibrateV`.
struct FastCalibrateRequest {
  uint8_t nCommand = 0;
  int32_t* pExposure = nullptr;
  uint32_t nLevel = 0;
};

// The statistics of one analysed frame.
struct Mt9FrameStats {
  double up = 0;
  int32_t avr = 0;
  int32_t centre = 0;
  uint32_t r = 0, gr = 0, b = 0, gb = 0;
};

// The answer of a frame read that delivered no usable frame.
inline constexpr int32_t kMt9NoFrame = -13;

// The colour-gain registers: green on red rows, blue, red, green on blue rows.
inline constexpr uint8_t kGainGreenRed = 0x2B, kGainBlue = 0x2C, kGainRed = 0x2D, kGainGreenBlue = 0x2E;

class CCamMT9Parallel : public CCamVideoChip {
 public:
  static constexpr uint8_t kShadowWords = 0x50;

  int32_t GetVersion(uint32_t* version, uint32_t* second) override;
  int32_t GetVideoMode() override { return videoMode_; }
  int32_t ReadRegs(void* record) override;
  int32_t WriteRegs(const void* record) override;
  // The value is high byte << 8 | low byte.
  int32_t ReadReg(uint16_t reg, uint16_t* value) override;
  int32_t WriteReg(uint16_t reg, uint16_t value) override;
  int32_t RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gainStep, int32_t camera) override;
  int32_t CalibrateV(void* record) override;
  int32_t FastCalibrateV(void* record) override;
  // Total bad frames, bad frames in a row, the divider (or recovery stage).
  int32_t GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) override;
  bool GetLightInitFlag() override { return true; }

  // The internal word write: high byte first, the shadow below 0x50; the
  // timing model is not recomputed.
  int32_t WriteRegWord(uint8_t reg, uint16_t value);
  virtual int32_t SensorReset() = 0;
  virtual void UpdateFrameTiming() = 0;
  virtual void CalculateAndSetExpose(uint32_t exposure) = 0;

  // One read attempt; 0, -4, -13 or -31 (and on the MT9T001 the code of a
  // failing firmware or FIFO request).
  int32_t GetRawFrameInternal(uint8_t* buffer, uint32_t length);
  // The read time-out for the current exposure and frame time.
  uint32_t ComputeTimeout();

  // The calibration steps. `highlightLevel` is the first level counted as
  // a highlight.
  int32_t GetFrameAndAnalyse(uint8_t* buffer, uint32_t size, int32_t width, int32_t height, Mt9FrameStats* out,
                             int32_t highlightLevel = 240);
  // The statistics of a frame already in the buffer; `margin` is the
  // fraction of width and height left out around the centre region.
  static void AnalyseFrame(const uint8_t* buffer, uint32_t size, int32_t width, int32_t height,
                           int32_t highlightLevel, double margin, Mt9FrameStats* out);
  int32_t CalibrateBrightness(double tolerance, int32_t target, double highlightTarget, int32_t level, double up,
                              uint8_t* gain, uint16_t* exposure, bool fixedGain);
  int32_t CalibrateWB(int32_t avr, int32_t r, int32_t gr, int32_t b, int32_t gb, uint8_t* red, uint8_t* greenRed,
                      uint8_t* blue, uint8_t* greenBlue);

  // The colour-gain register word of gain index `g` and colour code `code`.
  uint16_t GainWord(uint32_t g, uint32_t code) const;
  // The light the table is searched under, and the light after stage A.
  struct LightKey {
    uint32_t stageA = 0;
    uint32_t key = 0;
    uint32_t step = 1;
    bool uvPair = false;
    bool fellBack = false;
  };
  LightKey MapLight(int32_t videoMode, int32_t lightMode, int32_t gainStep) const;

  // The driver's state as the tests and the reader object read it.
  uint16_t Shadow(uint8_t reg) const { return reg < kShadowWords ? regShadow_[reg] : 0; }
  uint8_t FreqDivider() const { return freqDivider_; }
  void SetFreqDivider(uint8_t d) { freqDivider_ = d; }
  double ExposeCoefficient() const { return exposeCoeff_; }
  int32_t BusType() const { return busType_; }
  uint16_t DeviceWord() const { return i2cAddress_; }
  uint32_t Exposure() const { return exposure_; }
  void SetExposureField(uint32_t e) { exposure_ = e; }
  uint32_t ExposeDelay() const { return exposeDelay_; }
  uint32_t TotalFrameTime() const { return totalFrameTime_; }
  void SetTotalFrameTime(uint32_t t) { totalFrameTime_ = t; }
  uint32_t Timeout() const { return timeout_; }
  uint8_t ConsecutiveBadFrames() const { return simBadFrames_; }
  uint32_t TotalBadFrames() const { return totalBadFrames_; }
  int32_t DeviceType() const { return deviceType_; }
  // The row time of the current registers in microseconds (MT9P031 model).
  double RowTimeMicros() const { return rowTimeMicros_; }

 protected:
  CCamMT9Parallel(const char* name, bool t001);

  // The shared start of `Initialize`: services, lock, device type, shadow
  // and table; -2, -32 or -11 on a missing part.
  int32_t BindReader(korvane::hw::IReaderDevice* device, const uint8_t* record);
  // A register transfer of two bytes, high first.
  int32_t PutWord(uint8_t reg, uint16_t value);
  int32_t GetWord(uint8_t reg, uint8_t bytes[2]);
  // The colour-gain registers from their shadows (the ladders' re-write).
  void RewriteColourGains();
  // The four colour-gain registers in the calibration's order.
  int32_t WriteCalibrationGains(uint8_t gain, uint8_t red, uint8_t blue, uint8_t greenRed, uint8_t greenBlue);
  bool FindExact(uint32_t videoMode, uint32_t light, uint32_t* index) const;
  void Sleep(int64_t ms);
  int64_t NowNs();

  const char* name_;
  bool t001_;
  hwdeviceqzt::IFirmware* firmware_ = nullptr;
  int32_t videoMode_ = 0;
  int32_t deviceType_ = 0;
  int32_t busType_ = 3;
  uint8_t freqDivider_ = 0;
  uint8_t highSpeed_ = 0;
  uint8_t wideBus_ = 0;
  uint8_t initFreqDivider_ = 0;
  uint16_t i2cAddress_;
  uint16_t regShadow_[kShadowWords] = {};
  uint32_t exposeDelay_ = 0;
  uint32_t totalFrameTime_ = 1000;
  uint32_t exposure_ = 860;
  // 0 until the first read (instead of the construction time): the reads
  // and exposure changes wait out the delay after a read, and before the
  // first one there is none to wait after.
  int64_t readEnd_ = 0;
  int64_t readStart_ = 0;
  uint32_t timeout_ = 3000;
  double exposeCoeff_ = 1.4;
  uint8_t simBadFrames_ = 0;
  uint32_t totalBadFrames_ = 0;
  uint8_t forceVideoMode_ = 0;
  uint8_t lowBits_ = 0;
  std::vector<uint8_t> wideBuffer_;
  double rowTimeMicros_ = 0;
  // The brightness search state.
  uint16_t prevExposure_ = 0;
  uint8_t prevGain_ = 0;
  int32_t prevError_ = 0;
};

}  // namespace ci
