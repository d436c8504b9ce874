// The camera-chip drivers of the readers whose onsemi sensor (AR0522 or
// AR1335) sits behind an AP1302 image co-processor, with a CX3 MIPI bridge
// between the co-processor and the host: `ci::CCamAR0522`, `ci::CCamAR1335`
// and `ci::CCamAR1335_2` (a second AR1335 reader family). The three are
// near clones; the family class holds every operation and each driver is
// the family with its variant. Register access goes through the
// co-processor object (sensor registers directly on the bus when the
// reader's firmware is new, else through the co-processor's pass-through
// registers); frames are read synchronously through the bridge.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "korvane/CameraTables.h"
#include "korvane/chips/ArCalibration.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/chips/VideoChip.h"
#include "korvane/hw/bus/AP1302.h"

namespace ci {

enum class ArVariant { AR0522, AR1335, AR1335_2 };

// The co-processor images in the firmware store, by the condition that
// chooses each.
inline constexpr const char* kAr0522ImageA = "ap1302-ar0522-a.img";  // product 0xE2BA or 0xE3BA
inline constexpr const char* kAr0522ImageB = "ap1302-ar0522-b.img";  // any other product
inline constexpr const char* kAr1335ImageA = "ap1302-ar1335-a.img";  // memory under 400000 bytes
inline constexpr const char* kAr1335ImageB = "ap1302-ar1335-b.img";  // memory of 400000 bytes or more
inline constexpr uint32_t kAr0522ImageABytes = 79804;
inline constexpr uint32_t kAr0522ImageBBytes = 79872;
inline constexpr uint32_t kAr1335ImageABytes = 78164;
inline constexpr uint32_t kAr1335ImageBBytes = 78208;
inline constexpr uint32_t kArImageBootLength = 192;

// One record of the specific calibration as the AR drivers lay it over the
// 3040-byte block: 204 bytes, 14 whole records in the block.
#pragma pack(push, 1)
struct SpecificRecord {
  uint8_t nVideoMode;
  uint8_t nLightMode;
  uint8_t nCamera;
  uint8_t bShading;
  uint8_t unused4;
  uint8_t bColorMatrix;
  int16_t aShading[25];
  uint8_t unused56[100];
  float aColorMatrix[12];
};
#pragma pack(pop)
static_assert(sizeof(SpecificRecord) == 204);
inline constexpr uint32_t kSpecificRecords = kSpecificDataBytes / sizeof(SpecificRecord);
static_assert(kSpecificRecords == 14);

// The request last restored, per camera (AR0522).
struct LastRestore {
  int32_t nVideoMode = 0;
  int32_t nLightMode = 0;
  int32_t nGainStep = 1;
  uint8_t nCamera = 1;
};

// Slot 35's record (the reader's colour-matrix query): the light flags,
// the 48-byte output (three rows of four floats), the second-light flag
// and the camera.
struct ColorMatrixRequest {
  uint32_t lightFlags;
  uint8_t* matrix;
  uint32_t secondLight;
  const uint32_t* camera;
};

// Slot 36's record: a 3 x 3 matrix in row order for an entry's light,
// video mode and camera.
struct ColorMatrixEntry {
  const float* matrix;
  int32_t lightMode;
  int32_t videoMode;
  uint8_t camera;
};

// The light-time record of chip command 7 as the driver keeps it.
struct ArLightTime {
  int64_t tTime = 0;
  int32_t nLightMode = 0;
};

class CCamARSeries : public CCamVideoChip {
 public:
  // Slots 0-48 (the ones this family answers itself).
  int32_t Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) override;
  int32_t Uninitialize() override { return 0; }
  int32_t SetVideoMode(int32_t mode) override;
  int32_t GetVideoMode() override;
  int32_t GetRawFrame(uint8_t* buffer, uint32_t length) override;
  int32_t ReadRegs(void*) override { return 0; }
  int32_t WriteRegs(const void*) override { return 0; }
  int32_t ReadReg(uint16_t reg, uint16_t* value) override;
  int32_t WriteReg(uint16_t reg, uint16_t value) override;
  int32_t ReadRegICP(uint16_t reg, uint16_t* value) override;
  int32_t WriteRegICP(uint16_t reg, uint16_t value) override;
  int32_t RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gainStep, int32_t camera) override;
  int32_t FastCalibrateV(void*) override { return 0; }
  int32_t SetModeFlag(uint8_t) override { return 0; }
  int32_t GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) override;
  int32_t GetVideoModeFor(int32_t use, int32_t* mode) override;
  int32_t ExecuteCommand(int32_t code, void* param) override;
  int32_t SetProtectNoise(bool) override { return 0; }
  int32_t CalibrateFocus(void*) override { return -1; }
  int32_t LoadSettings(void*) override { return -1; }
  void DisableExtraMode() override {}
  void EnableExtraMode() override {}
  // The byte-wise mean of `count` frames into buffers[0]; the AR1335_2
  // family keeps the base answer.
  int32_t GetRawFrames(uint8_t** buffers, uint32_t length, uint32_t count) override;
  int32_t GetExposureSeries(void*) override { return -1; }
  int32_t CalibrateUVbalance(void*) override { return -1; }
  int32_t SetSpecificEntry(void*) override { return -1; }
  int32_t GetSpecificValues(void* request) override;
  int32_t SetSpecificValues(const void* entry) override;
  int32_t CalibrateLinearPhotometry(void*) override { return -1; }
  int32_t EqualizeParameters(void*) override { return -1; }
  int32_t SetWindow(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  bool GetLightInitFlag() override { return false; }

  // Register paths (each under the chip lock; the co-processor's status).
  int32_t WriteRegSensor(uint16_t reg, const uint16_t* values, uint32_t count);
  int32_t WriteRegSensor(uint16_t reg, uint16_t value) { return WriteRegSensor(reg, &value, 1); }
  int32_t ReadRegSensor(uint16_t reg, uint16_t* value);
  int32_t WriteRegICP(uint16_t reg, const uint16_t* values, uint32_t count);
  // The 32-bit co-processor register 0x60E8 (AR1335, AR1335_2).
  int32_t WriteRegICP(const uint32_t* value);

  // Exposure in 100 µs units through the co-processor, or through the
  // sensor's own integration time (AR0522, AR1335).
  int32_t CoprocessorCalculateAndSetExpose(int32_t exposure);
  int32_t SensorCalculateAndSetExpose(int32_t exposure);
  int32_t ovSetManualFocus(uint16_t focus);
  int32_t SetICPsettings(int32_t light);
  // AR0522, AR1335: gain code and four colour gains; AR1335_2: an index
  // into the global-gain table in place of the code.
  int32_t SetGainWB(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed);

  // The bridge.
  int32_t cxGPIFLoad();
  int32_t cxMIPISleep();
  int32_t cxMIPIWakeUp();
  int32_t cxMIPIConfig(const korvane::SensorInterfacePreset& config, uint16_t width);

  int32_t GetRawFrameInternal(uint8_t* buffer, uint32_t length);
  int32_t SensorReset();
  int32_t LSCCommands(int32_t kind);

  // The light mapping of the settings lookup: stage A (with the gain step)
  // and stage B.
  int32_t MapLightA(int32_t light, int32_t step) const;
  static int32_t MapLightB(int32_t light);

  // State, for the reader device's own checks and the tests.
  ArVariant Variant() const { return variant_; }
  AP1302& CoProcessor() { return ap_; }
  uint16_t SensorAddress() const { return sensorAddress_; }
  int32_t Exposure() const { return exposure_; }
  int32_t TotalFrameTime() const { return totalFrameTime_; }
  int32_t Timeout() const { return timeout_; }
  uint8_t SkipFrame() const { return skipFrame_; }
  void SetSkipFrame(uint8_t on) { skipFrame_ = on; }
  uint8_t ForceVideoMode() const { return forceVideoMode_; }
  void SetForceVideoMode(uint8_t on) { forceVideoMode_ = on; }
  int32_t BusWidth() const { return busWidth_; }
  uint16_t Focus() const { return focus_; }
  uint16_t ProductId() const { return productId_; }
  int32_t DeviceType() const { return deviceType_; }
  const korvane::SensorInterfacePreset& MipiConfig() const { return mipiConfig_; }
  const LastRestore& LastRestoreOf(int camera) const { return lastRestore_[camera == 2 ? 1 : 0]; }
  const ArLightTime& LightOn() const { return lightOn_; }
  bool AutoFocus() const { return autoFocus_; }
  uint16_t GainIndexValue(uint32_t index) const { return index < 28 ? globalGainTable_[index] : 0; }
  void Gains(uint16_t out[5]) const;
  // The record at `index` inside the specific-calibration block (a copy),
  // and its store; false outside the 14 records.
  bool Record(uint32_t index, SpecificRecord* out) const;
  bool StoreRecord(uint32_t index, const SpecificRecord& record);
  uint32_t FramesRead() const { return framesRead_; }

  // Calibration of one light in one video mode (slots 12 and 28). The
  // record of CalibrateV is {light, video mode, camera}, three uint32.
  int32_t CalibrateV(void* step) override;
  int32_t CalibrateSpecificCalibration(int32_t light, int32_t videoMode, int32_t camera, const void* image) override;
  // The measuring steps (AR0522, AR1335): the exposure search with its
  // white balance, the illuminated area and the lens-shading fit; mask and
  // shading measure with the gains and exposure of the entry being built
  // (the one at the table's count, written but not yet counted).
  static uint16_t GetBayerLevel(const uint8_t* frame, int32_t width, int32_t height, float percentile);
  int32_t CalibrateWBiterative(int32_t videoMode, uint16_t gain, uint16_t& exposure, uint16_t& blue, uint16_t& red,
                               uint16_t green, uint16_t level, float percentile, bool ultraviolet);
  int32_t CalibrateMask(int32_t light, int32_t videoMode, int32_t camera);
  int32_t CalibrateGreenShading(int32_t light, int32_t videoMode, int32_t camera, uint16_t codes[25], bool ultraviolet);
  const arcal::MaskRect& Mask() const { return rcMask_; }
  // The AR1335_2 steps: the exposure-only brightness step (0 when the
  // target is met, else the error it stepped on) and the 16-bit colour
  // gains' balance step (0 when balanced).
  int32_t CalibrateBrightness(double tolerance, double target, double highlightTarget, double level, double up,
                              uint16_t& exposure);
  int32_t CalibrateWB(int32_t avr, int32_t red, int32_t greenRed, int32_t blue, int32_t greenBlue, uint16_t& gainRed,
                      uint16_t& gainGreenRed, uint16_t& gainBlue, uint16_t& gainGreenBlue);
  void SetBrightnessState(uint16_t prevExposure, int32_t prevError) {
    prevExposure_ = prevExposure;
    prevError_ = prevError;
  }

 protected:
  CCamARSeries(ArVariant variant, const char* name);

 private:
  std::unique_lock<std::recursive_mutex> Hold();
  int32_t Bridge(const uint8_t* command, uint32_t length, const char* what);
  int32_t SetVideoModeAR0522(int32_t mode);
  int32_t SetVideoModeAR1335(int32_t mode);
  int32_t SetVideoModeAR1335_2(int32_t mode);
  int32_t FullModeSequence(uint16_t sensorMode, uint16_t reg201C, uint16_t reg2020, const uint16_t window[4],
                           bool reset301A);
  int32_t StartCoProcessor();
  int32_t DriverCheck();
  int32_t WriteShading(const SpecificRecord& record);
  int32_t JpegSwitch(int32_t param);
  int32_t ReadTemperature(float* out);
  // The first settings row of the video mode and the already mapped light.
  bool FindRow(uint32_t videoMode, int32_t light, uint32_t* index) const;
  bool FindShading(int32_t light, uint8_t camera, SpecificRecord* out) const;
  void Pause(int64_t ms) { Clock().SleepMs(ms); }

  const ArVariant variant_;
  const char* const name_;
  AP1302 ap_;
  korvane::hw::IFirmware* firmware_ = nullptr;
  IPort* port_ = nullptr;
  uint8_t* specificRecords_ = nullptr;
  uint8_t forceVideoMode_ = 0;
  double exposeCoeff_ = 1.4;
  int32_t busWidth_ = -1;
  int32_t deviceType_ = 0;
  int32_t videoMode_ = 23;
  korvane::SensorInterfacePreset mipiConfig_{};
  uint16_t sensorAddress_ = 0x36;
  int32_t exposure_ = 540;
  uint8_t freqDivider_ = 0;
  uint16_t gain_ = 0, blueGain_ = 0, redGain_ = 0, greenBlue_ = 0, greenRed_ = 0;
  ArLightTime lightOn_;
  uint8_t simBadFrames_ = 0;
  uint8_t skipFrame_ = 1;
  int32_t timeout_ = 3000;
  int32_t totalBadFrames_ = 0;
  int32_t totalFrameTime_ = 1000;
  uint16_t focus_ = 0;
  uint16_t productId_ = 0;
  bool autoFocus_ = false;
  bool newFirmware_ = false;
  LastRestore lastRestore_[2];
  uint16_t globalGainTable_[28] = {};
  uint32_t framesRead_ = 0;
  // Calibration state.
  arcal::MaskRect rcMask_{};
  uint16_t prevExposure_ = 0;
  int32_t prevError_ = 0;
  int32_t CalibrateVSeries(int32_t light, int32_t videoMode, uint8_t camera);
  int32_t CalibrateVSecond(int32_t light, int32_t videoMode, uint8_t camera);
  int32_t PrepareSensor();
  int32_t MeasureSetUp(int32_t videoMode, const char* procedure, bool shadingOff, bool sensorExposure,
                       std::vector<uint8_t>& frame, int32_t& width, int32_t& height);
};

class CCamAR0522 : public CCamARSeries {
 public:
  CCamAR0522() : CCamARSeries(ArVariant::AR0522, "CCamAR0522") {}
};

class CCamAR1335 : public CCamARSeries {
 public:
  CCamAR1335() : CCamARSeries(ArVariant::AR1335, "CCamAR1335") {}
};

class CCamAR1335_2 : public CCamARSeries {
 public:
  CCamAR1335_2() : CCamARSeries(ArVariant::AR1335_2, "CCamAR1335_2") {}
  // This family keeps no colour matrices.
  int32_t GetSpecificValues(void*) override { return -1; }
  int32_t SetSpecificValues(const void*) override { return -1; }
};

}  // namespace ci
