// What the MT9F002 and MT9J003 drivers share: the services taken from the
// reader object, the sensor's registers over the I2C bus with a shadow of
// the last values written, one frame read with FIFO recovery, the bad-frame
// ladder of `GetRawFrame`, and the per-light calibration search
// (`CalibrateV`) with its frame analysis and colour step. The drivers add
// their video modes, their reset sequence, exposure and gain writes and
// their brightness step.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/chips/ChipSupport.h"
#include "korvane/chips/VideoChip.h"

namespace ci {

class IPort;

// The record `CalibrateV` receives from the reader object.
struct CalibrationStep {
  uint32_t light;
  uint32_t videoMode;
  uint32_t camera;
};

// The statistics of one analysed frame.
struct FrameStatistics {
  double brightRatio = 0;
  int32_t mean = 0;
  int32_t centreMean = 0;  // the MT9J003's mean of the frame's central part
  int32_t red = 0, greenRed = 0, blue = 0, greenBlue = 0;
};

// The results of the driver commands.
inline constexpr int32_t kNoFrameAfterRetries = -13;
inline constexpr int32_t kTableFull = -2;

// The driver command that reports the JPEG mode (`VEC_GET_JPEG_MODE`) is
// one of the chip command codes.

// Bad frames in a row that end `GetRawFrame` after the recovery reset.
inline constexpr uint8_t kBadFrameBudget = 6;

class CCamMicronChip : public CCamVideoChip {
 public:
  int32_t Uninitialize() override { return 0; }
  int32_t GetVersion(uint32_t* version, uint32_t* sensorId) override;
  int32_t GetVideoMode() override;
  int32_t GetRawFrame(uint8_t* buffer, uint32_t length) override;
  int32_t ReadReg(uint16_t reg, uint16_t* value) override;
  int32_t WriteReg(uint16_t reg, uint16_t value) override;
  int32_t CalibrateV(void* record) override;
  int32_t GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) override;

  // The register-level power-up of the sensor.
  virtual int32_t SensorReset() = 0;
  // Exposure in units of 100 µs; writes the coarse integration time.
  virtual void SetExpose(uint32_t exposure) = 0;
  // One frame transfer with FIFO recovery.
  int32_t ReadOneFrame(uint8_t* buffer, uint32_t length);

  // The calibration steps.
  int32_t GetFrameAndAnalyse(uint8_t* buffer, uint32_t size, uint32_t width, uint32_t height, FrameStatistics* out);
  // Tolerance, target mean, target bright ratio, measured mean and ratio,
  // in/out gain and exposure: 0 when the target is met, else the error.
  virtual int32_t CalibrateBrightness(double tolerance, int32_t target, double targetRatio, int32_t measured,
                                      double measuredRatio, uint16_t* gain, uint16_t* exposure) = 0;
  // 0 when the channels are balanced, else non-zero after changing the gains.
  int32_t CalibrateWB(int32_t mean, int32_t red, int32_t greenRed, int32_t blue, int32_t greenBlue, uint16_t* gainRed,
                      uint16_t* gainGreenRed, uint16_t* gainBlue, uint16_t* gainGreenBlue);

  // The driver's state, as the tests and the reader object read it.
  uint16_t Shadow(uint16_t reg) const;
  uint8_t FreqDivider() const { return freqDivider_; }
  double ExposeCoefficient() const { return exposeCoefficient_; }
  uint32_t InterfaceKind() const { return interfaceKind_; }
  uint8_t PixelClock() const { return pixelClock_; }
  uint16_t DeviceWord() const { return deviceWord_; }
  uint32_t CurrentExposure() const { return currentExposure_; }
  uint32_t DeviceType() const { return deviceType_; }
  uint32_t TotalBadFrames() const { return totalBad_; }
  uint8_t ConsecutiveBadFrames() const { return consecutiveBad_; }

 protected:
  // The settings-table light a restore looks up for a light mode: the
  // white family (4, 11-13) as 4, 17 as 1, 27 as 2, 18 by the gain level
  // (18 + level - 1 up to level 5, else 22); other modes as they are.
  static uint32_t RestoreLightKey(int32_t lightMode, uint32_t gainLevel);
  // The restored row in the log, each line under the driver's name.
  void LogRestoredRow(const SettingsRow& row, uint16_t exposure) const;
  // `name` heads every log line ("CCamMT9F002").
  CCamMicronChip(const char* name, bool mt9f002, uint16_t streamOn, uint16_t streamOff)
      : name_(name), f002_(mt9f002), streamOn_(streamOn), streamOff_(streamOff) {}

  // The shared part of `Initialize`, up to the reset: services, lock,
  // device type, settings storage, device word and interface kind.
  int32_t BindServices(korvane::hw::IReaderDevice* device, const uint8_t* record);
  // The slot of a register in the shadow, null outside it.
  virtual uint16_t* ShadowSlot(uint16_t reg) = 0;
  // Puts the settings the sensor had back after the recovery reset.
  virtual void RestoreAfterReset() = 0;
  // The colour gains of the calibration (the MT9J003 also the global gain).
  virtual int32_t ApplyGains(uint16_t gain, uint16_t red, uint16_t blue, uint16_t greenRed, uint16_t greenBlue) = 0;
  virtual void ClearBrightnessState() = 0;

  // Register access with the device word; one byte for 0x0100, 0x0103 and
  // 0x0104. A successful write updates the shadow and the sequence's last
  // written value.
  int32_t Put(uint16_t reg, uint16_t value);
  int32_t Get(uint16_t reg, uint16_t* value);
  // Read-modify-write; a failed read changes the last value written.
  int32_t Modify(uint16_t reg, uint16_t clear, uint16_t set);
  // The first settings row of exactly that video mode and light.
  bool FindExact(uint32_t videoMode, uint32_t light, uint32_t* index) const;

  const char* name_;
  bool f002_;
  uint16_t streamOn_, streamOff_;
  korvane::hw::IFirmware* firmware_ = nullptr;
  IPort* port_ = nullptr;
  int32_t currentMode_ = 0;
  uint32_t deviceType_ = 0;
  uint8_t freqDivider_ = 0;
  uint16_t deviceWord_ = 0x0510;
  uint32_t currentExposure_ = 860;
  uint32_t frameTimeout_ = 3000;
  double exposeCoefficient_ = 1.4;
  uint8_t consecutiveBad_ = 0;
  uint32_t totalBad_ = 0;
  uint8_t forceMode_ = 0;
  uint32_t interfaceKind_ = 3;
  uint8_t pixelClock_ = 48;
  uint16_t lastWritten_ = 0;
  // Whether `SetGain` ran: the recovery writes no gains before it.
  bool gainsSet_ = false;

 private:
  void CalibrationTables(uint32_t light, uint32_t mode, uint16_t& exposure, uint16_t& gain, uint16_t gains[4],
                         bool& preset, bool& endNow);
};

}  // namespace ci
