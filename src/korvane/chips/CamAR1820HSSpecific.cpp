// The AR1820HS manufacturer's calibration: per light a settings row for
// the full mode (exposure, gain, red and blue) from two photometry passes,
// the illuminated area under white light, a lens-shading polynomial for
// the white, infrared and coaxial lights, and a colour matrix for the
// ultraviolet ones, kept in the specific-calibration block.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "korvane/CameraTables.h"
#include "korvane/chips/ArCalibration.h"
#include "korvane/chips/CamAR1820HS.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

constexpr int32_t kFullMode = 38;
constexpr uint16_t kStartGreen = 64;
constexpr uint8_t kShadingLowest = 55;
constexpr uint8_t kMaskThreshold = 48;

bool OneOf(int32_t v, std::initializer_list<int32_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); }
bool Ultraviolet(int32_t light) { return light == 3 || light == 30; }
bool Balanced(int32_t light) { return !Ultraviolet(light) && !OneOf(light, {2, 8, 9, 10, 15, 25, 26, 27}); }
bool ShadingLight(int32_t light) { return OneOf(light, {1, 2, 23, 24, 25, 26}); }

struct Target {
  int32_t level;
  float percentile;
};

Target PhotometryTarget(int32_t light, int32_t deviceType) {
  if (light >= 18 && light <= 22) return {(20 * light - 210) / 2, 50};
  if (light == 27) return {deviceType == 21 ? 170 : 150, 97};
  if (OneOf(light, {1, 2, 3, 23, 24, 25, 26, 30})) return {200, 97};
  if (OneOf(light, {4, 11, 12})) return {50, 50};
  return {240, 97};
}

constexpr float kUltravioletMatrix[12] = {1.5123f,  -0.3969f, -0.1154f, 0, -0.2915f, 1.59f,
                                          -0.2986f, 0,        -0.0984f, -0.1622f, 1.2606f, 0};

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

uint16_t CCamAR1820HS::MeasureBayerPlaneLevel(const uint8_t* frame, int32_t width, int32_t height, float percentile) {
  // The largest of the four planes, whatever their colours.
  return arcal::GetBayerLevel(frame, width, height, percentile);
}

int32_t CCamAR1820HS::CalibrateLinearPhotometry(int32_t videoMode, uint16_t gain, uint16_t* exposure, uint16_t* blue,
                                                uint16_t* red, uint16_t green, int32_t target, float percentile,
                                                bool balance) {
  if (!exposure || !blue || !red || target <= 0 || target > 0xFFFF) return kBadArgument;
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size);
  if (r != 0) return r;
  r = 0;
  if (videoMode_ != videoMode) {
    r = SetVideoMode(videoMode);
    CiLog("CCamAR1820HS::CalibrateWBiterative: setVideoMode - {} ", videoMode);
  }
  r |= SetGainsAndBalance(gain, *blue, *red, green, green);
  if (r != 0) {
    CiLog("CCamAR1820HS::CalibrateWB:WriteReg Error - {}", r);
    return r;
  }
  r = SetExposure(*exposure);
  skipFrame_ = 1;
  if (r != 0) {
    CiLog("CCamAR1820HS::CalibrateWB:WriteReg Error - {}", r);
    return r;
  }
  arcal::WbSearch search;
  search.width = width;
  search.height = height;
  search.level = static_cast<uint16_t>(target);
  search.percentile = percentile;
  search.ultraviolet = !balance;
  search.tolerance = 5;
  search.maxAdjustments = 20;
  search.logPrefix = "CCamAR1820HS::";
  // Red on even rows (odd columns), blue on odd rows (even columns).
  search.redPlane = arcal::ArPlane::Blue;
  search.bluePlane = arcal::ArPlane::Red;
  search.scaleLastExposure = false;
  search.darkColourFails = false;
  const uint32_t frameBytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  arcal::FrameIo io;
  io.setExposure = [this](uint16_t e) {
    const int32_t s = SetExposure(e);
    skipFrame_ = 1;
    return s;
  };
  io.grabFrame = [this, frameBytes](uint8_t* frame) {
    CiLog("CCamAR1820HS::CalibrateWB: decomposition");
    return GetRawFrame(frame, frameBytes);
  };
  return arcal::IterateExposureAndWB(search, io, *exposure, *blue, *red);
}

int32_t CCamAR1820HS::CalibrateMask(int32_t, int32_t videoMode, int32_t) {
  CiLog("CCamAR1820HS::CalibrateMask: START");
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size);
  if (r != 0) return r;
  if (settingsCount_ >= kSettingsRows) return kBadArgument;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height, 0);
  r = 0;
  if (videoMode_ != videoMode) {
    r = SetVideoMode(videoMode);
    CiLog("CCamAR1820HS::CalibrateMask: setVideoMode - {} ", videoMode);
  }
  const SettingsRow row = settings_[settingsCount_];
  r |= SetGainsAndBalance(row.gain, row.blue, row.red, row.greenBlue, row.greenRed);
  r |= SetExposure(row.exposure);
  r |= DisableShadingCorrection();
  if (r != 0) {
    CiLog("CCamAR1820HS::CalibrateMask: Set parameters ERROR - {}", r);
    return r;
  }
  Clock().SleepMs(300);
  r = GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  if (r != 0) {
    CiLog("CCamAR1820HS::CalibrateMask: GetRawFrame ERROR - {}", r);
    return r;
  }
  // The red plane (even rows, odd columns) above the threshold.
  mask_ = arcal::FindMask(frame.data(), width, height, kMaskThreshold);
  CiLog("CCamAR1820HS::CalibrateMask: END");
  return 0;
}

int32_t CCamAR1820HS::CalibrateGreenShading(int32_t, int32_t videoMode, int32_t, uint16_t coefficients[25],
                                            bool ultraviolet) {
  if (!coefficients) return kBadArgument;
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size);
  if (r != 0) return r;
  // An empty mask, or one outside the plane, has nothing to fit.
  if (!arcal::MaskFitsPlane(mask_, width, height)) {
    CiLog("CCamAR1820HS::CalibrateGreenShading: no usable mask {{{}, {}, {}, {}}}", mask_.x, mask_.y, mask_.width,
          mask_.height);
    return kBadArgument;
  }
  if (settingsCount_ >= kSettingsRows) return kBadArgument;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height, 0);
  if (videoMode_ != videoMode) {
    r = SetVideoMode(videoMode);
    if (r != 0) return r;
    CiLog("CCamAR1820HS::CalibrateWBiterative: setVideoMode - {} ", videoMode);
  }
  const SettingsRow row = settings_[settingsCount_];
  r = SetGainsAndBalance(row.gain, row.blue, row.red, row.greenBlue, row.greenRed);
  r |= SetExposure(row.exposure);
  skipFrame_ = 1;
  r |= DisableShadingCorrection();
  if (r != 0) {
    CiLog("CCamAR1820HS::CalibrateGreenShading: Set parameters ERROR - {}", r);
    return r;
  }
  r = GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  if (r != 0) {
    CiLog("CCamAR1820HS::CalibrateGreenShading: GetRawFrame ERROR - {}", r);
    return r;
  }
  return arcal::FitGreenShading(frame.data(), ShadingFitFor(width, height, ultraviolet, mask_), coefficients);
}

arcal::ShadingFit CCamAR1820HS::ShadingFitFor(int32_t width, int32_t height, bool ultraviolet,
                                              const arcal::MaskRect& mask) {
  arcal::ShadingFit fit;
  fit.width = width;
  fit.height = height;
  fit.ultraviolet = ultraviolet;
  fit.lowest = kShadingLowest;
  fit.ultravioletPlane = arcal::ArPlane::Red;  // blue: odd rows, even columns
  fit.topLeftNegative = true;                  // the sensor's x and y grow right and down
  fit.mask = mask;
  fit.logPrefix = "CCamAR1820HS::";
  return fit;
}

int32_t CCamAR1820HS::CalibrateSpecificCalibration(int32_t light, int32_t videoMode, int32_t selectorArg,
                                                   const void*) {
  CiLog("CCamAR1820HS::CalibrateSpecificCalibration:LIGHTMODE - {} ", light);
  if (videoMode != kFullMode) {
    specificVersion_ = ar1820::kSpecificVersion;
    return 0;
  }
  const uint64_t k = settingsCount_;
  // Row k and record k go together; the block holds 14 records.
  if (k >= kAr1820SpecificRecords || k >= kSettingsRows) {
    CiLog("CCamAR1820HS::CalibrateSpecificCalibration: no record left for row {}", k);
    return kBadArgument;
  }
  const uint8_t selector = static_cast<uint8_t>(selectorArg);
  const bool uv = Ultraviolet(light);
  const bool balance = Balanced(light);
  const Target target = PhotometryTarget(light, deviceType_);
  uint16_t exposure = 400, blue = 64, red = 64, gain = 0;
  if (uv) {
    uint32_t white = 0;
    const uint16_t key = selector;
    if (FindSettingsRow(kFullMode, 1, &white, &key)) {
      blue = settings_[white].blue;
      red = settings_[white].red;
      CiLog("CCamAR1820HS::CalibrateSpecificCalibration: Copy WB from White Light = {}", light);
    }
  }
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  int32_t r = korvane::GetVideoModeSize(kFullMode, &width, &height, &size);
  if (r != 0) return r;
  r = DisableShadingCorrection();
  r |= WriteSensorRegister(0x3782, static_cast<uint16_t>(width / 2));
  r |= WriteSensorRegister(0x3784, static_cast<uint16_t>(height / 2));
  uint16_t control = 0;
  r |= ReadSensorRegister(0x301A, &control);
  r |= WriteSensorRegister(0x301A, static_cast<uint16_t>(control & ~0x0008));
  r |= WriteSensorRegister(0x301E, 0);
  r |= WriteSensorRegister(0x301A, control);
  if (r != 0) return r;

  r = CalibrateLinearPhotometry(kFullMode, gain, &exposure, &blue, &red, kStartGreen, target.level, target.percentile,
                                balance);
  if (r != 0) return r;
  CiLog("CCamAR1820HS::CalibrateSpecificCalibration: nAnalogGain =  {}, nExp =  {}, nBlueGain = {}, nRedGain = {}, "
        "nGreenGain = {}",
        gain, exposure, blue, red, kStartGreen);
  SettingsRow& row = settings_[k];
  row.videoMode = kFullMode;
  row.lightMode = static_cast<uint32_t>(light);
  row.level = selector;
  row.exposure = exposure;
  row.gain = gain;
  row.red = red;
  row.blue = blue;
  row.greenBlue = kStartGreen;
  row.greenRed = kStartGreen;

  if (light == 1) {
    r = CalibrateMask(light, kFullMode, selector);
    if (r != 0) return r;
  }
  uint8_t* record = specificData_ + k * kAr1820SpecificRecordBytes;
  if (ShadingLight(light)) {
    uint16_t coefficients[25] = {};
    r = CalibrateGreenShading(light, kFullMode, selector, coefficients, uv);
    if (r != 0) return r;
    CiLog("CCamAR1820HS::CalibrateSpecificCalibration:CalibrateGreenShading - Result: {} ", 0);
    record[ar1820::kRecordShadingValid] = 1;
    for (int i = 0; i < 25; ++i) PutLe16(record + ar1820::kRecordShading + 2 * i, coefficients[i]);
    LoadShadingPolynomial(coefficients);  // as the restore loads it; results not checked
    CiLog("CCamAR1820HS::CalibrateSpecificCalibration: Shading LSC LOADED, LSC enabled");
  } else {
    CiLog("CCamAR1820HS::CalibrateSpecificCalibration:No Green Shading for this light mode: {} ", light);
    record[ar1820::kRecordShadingValid] = 0;
  }

  const uint16_t limit = uv ? 32 : 256;
  if (arcal::ConvertExposure(limit, gain, exposure)) {
    CiLog("CCamAR1820HS::CalibrateSpecificCalibration: Exposure changed to = {}", exposure);
    CiLog("CCamAR1820HS::CalibrateSpecificCalibration: Gain changed to = {}", gain);
  }
  r = CalibrateLinearPhotometry(kFullMode, gain, &exposure, &blue, &red, kStartGreen, target.level, target.percentile,
                                balance);
  if (r != 0) return r;
  CiLog("CCamAR1820HS::CalibrateSpecificCalibration: nAnalogGain =  {}, nExp =  {}, nBlueGain = {}, nRedGain = {}, "
        "nGreenGain = {}",
        gain, exposure, blue, red, kStartGreen);

  record[ar1820::kRecordVideoMode] = kFullMode;
  record[ar1820::kRecordLight] = static_cast<uint8_t>(light);
  record[ar1820::kRecordSelector] = selector;
  if (uv) {
    record[ar1820::kRecordMatrixValid] = 1;
    std::memcpy(record + ar1820::kRecordMatrix, kUltravioletMatrix, sizeof kUltravioletMatrix);
  }
  // Light 30 keeps eight times its exposure; a product beyond the 16-bit
  // field is stored as its largest value instead of wrapping to a short one.
  const uint32_t stored = light == 30 ? static_cast<uint32_t>(exposure) * 8 : exposure;
  row.exposure = static_cast<uint16_t>(std::min<uint32_t>(stored, 0xFFFF));
  row.gain = gain;
  row.red = red;
  row.blue = blue;
  row.greenBlue = kStartGreen;
  row.greenRed = kStartGreen;
  settingsCount_ = k + 1;
  specificVersion_ = ar1820::kSpecificVersion;
  return 0;
}

int32_t CCamAR1820HS::GetColorCorrectionMat(uint32_t lightFlags, float out[12], uint8_t alternate,
                                            const uint8_t* selector) {
  if (!out) return kBadArgument;
  int32_t light = korvane::GetLightModeByFlags(lightFlags, static_cast<uint32_t>(deviceType_));
  if (alternate) {
    if (light == 1) light = 23;
    else if (light == 2) light = 25;
  }
  if (specificVersion_ == 0) return 3;
  const int32_t folded = ar1820::FoldLookupLight(light);
  for (uint32_t k = 0; k < kAr1820SpecificRecords; ++k) {
    const uint8_t* record = specificData_ + k * kAr1820SpecificRecordBytes;
    if (record[ar1820::kRecordLight] != folded) continue;
    if (selector && record[ar1820::kRecordSelector] != *selector) continue;
    if (record[ar1820::kRecordMatrixValid] != 1) return 1;
    std::memcpy(out, record + ar1820::kRecordMatrix, 12 * sizeof(float));
    return 0;
  }
  return 2;
}

int32_t CCamAR1820HS::SetColorCorrectionMat(const float matrix[9], int32_t light, int32_t videoMode,
                                            int32_t selector) {
  if (!matrix) return kBadArgument;
  const uint16_t key = static_cast<uint16_t>(selector);
  uint32_t index = 0;
  // The row lookup folds the light itself (13 onto 4, 4 onto 18, ...);
  // folding it here first would fold 13 twice, onto 18. Only rows whose
  // record lies inside the block can hold a matrix.
  if (!FindSettingsRow(static_cast<uint32_t>(videoMode), static_cast<uint32_t>(light), &index, &key) ||
      index >= kAr1820SpecificRecords)
    return 1;
  uint8_t* record = specificData_ + index * kAr1820SpecificRecordBytes;
  record[ar1820::kRecordMatrixValid] = 1;
  float stored[12];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) stored[4 * r + c] = matrix[3 * (2 - c) + (2 - r)];
    stored[4 * r + 3] = 0;
  }
  std::memcpy(record + ar1820::kRecordMatrix, stored, sizeof stored);
  return 0;
}

int32_t CCamAR1820HS::GetSpecificValues(void* query) {
  auto* q = static_cast<ColorMatrixQuery*>(query);
  if (!q || !q->matrix) return kBadArgument;
  uint8_t selector = 0;
  if (q->variant) selector = static_cast<uint8_t>(*q->variant);
  float out[12];
  const int32_t r = GetColorCorrectionMat(q->light, out, static_cast<uint8_t>(q->flags), q->variant ? &selector : nullptr);
  if (r == 0) std::memcpy(q->matrix, out, sizeof out);
  return r;
}

int32_t CCamAR1820HS::SetSpecificValues(const void* entry) {
  const auto* e = static_cast<const Ar1820ColorMatrixEntry*>(entry);
  if (!e || !e->matrix) return kBadArgument;
  return SetColorCorrectionMat(e->matrix, e->light, e->videoMode, e->selector);
}

}  // namespace ci
