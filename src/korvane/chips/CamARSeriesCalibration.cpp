// The calibration of the AR-series drivers: the AR0522 and AR1335 find the
// exposure and white balance of a light with the shared exposure search,
// fit and load the lens shading and keep it with a colour matrix in the
// specific calibration; the AR1335_2 runs a brightness loop on the
// exposure alone, a colour loop on its 16-bit colour gains and a second
// brightness loop, and copies its video-mode-50 result into other modes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "korvane/chips/CamARSeries.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/ReaderHardware.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;
using korvane::hw::kBadArgument;
using korvane::hw::kNotAvailable;

namespace {

// A full table, or a specific record past the block's last.
constexpr int32_t kNoFreeEntry = -2;

// CalibrateV copies the caller's untyped buffer straight into this, so the order of the three
// 32-bit fields and their total of 12 bytes are part of the calling convention.
struct Step {
  uint32_t light, videoMode, camera;
};

// The goal of one exposure search. Both numbers go together to CalibrateWBiterative, so a level is
// only meaningful with the percentile it was chosen for.
struct Target {
  uint16_t level;
  float percentile;
};

bool OneOf(int32_t v, std::initializer_list<int32_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); }
// These lights start from the colour gains of light 1 instead of neutral ones, and in the specific
// calibration they take a fixed colour matrix.
bool Ultraviolet(int32_t light) { return light == 3 || light == 30; }
// For these lights the searched blue and red gains can be dropped in favour of the green gain. The
// set shares no light with Ultraviolet, so the order of the two tests does not matter.
bool GreyLight(int32_t light) { return OneOf(light, {2, 8, 9, 10, 15, 25, 26, 27}); }
// Saturates at both ends: 1600 passes unchanged, 72000 becomes 65535 and a negative value becomes
// 0.
uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// AR0522's CalibrateV.
Target FirstTargetAR0522(int32_t light) {
  // Lights 18 to 22 form a ladder with a step of 10: light 18 gives (360 - 210) / 2 = 75 and light
  // 22 gives (440 - 210) / 2 = 115, both at the median.
  if (light >= 18 && light <= 22) return {static_cast<uint16_t>((20 * light - 210) / 2), 50};
  if (OneOf(light, {4, 11, 12})) return {50, 50};
  return {240, 99};
}

// AR1335's CalibrateV and the first pass of both specific calibrations.
Target FirstTarget(int32_t light, int32_t deviceType) {
  if (light >= 18 && light <= 22) return {static_cast<uint16_t>((20 * light - 210) / 2), 50};
  // The only target that depends on the device type: 170 on type 21 and 150 on the rest.
  if (light == 27) return {static_cast<uint16_t>(deviceType == 21 ? 170 : 150), 99};
  if (OneOf(light, {1, 2, 3, 23, 24, 25, 26, 30})) return {200, 97};
  if (OneOf(light, {4, 11, 12})) return {50, 50};
  return {240, 99};
}

// The second pass of AR1335's specific calibration.
Target SecondTargetAR1335(int32_t light) {
  // Twice the level of the first pass, at percentile 97 instead of 50: light 18 goes from 75 to
  // 150 and light 22 from 115 to 230.
  if (light >= 18 && light <= 22) return {static_cast<uint16_t>(150 + 20 * (light - 18)), 97};
  if (light == 27) return {150, 97};
  if (light == 1) return {240, 99};
  if (OneOf(light, {8, 9, 23, 24, 25, 26})) return {200, 80};
  return {240, 97};
}

// The fixed colour matrices of the ultraviolet lights, row by row.
constexpr uint32_t kUvMatrixAR0522[9] = {0x3FAB3D08, 0x3D06C227, 0xBEBDCC64, 0xBEA87FCC, 0x3FEB81D8,
                                         0xBF02C3CA, 0xBE81FF2E, 0xBC8C154D, 0x3FA2B021};
// Held as the bit patterns of floats, which std::bit_cast turns back without rounding. An edit has
// to supply a bit pattern, not a number.
constexpr uint32_t kUvMatrixAR1335[9] = {0x3FA1A027, 0x3D35DCC6, 0xBE9D2F1B, 0xBEDA29C7, 0x3FDE075F,
                                         0xBE9E00D2, 0xBE7923A3, 0xBDC04EA5, 0x3FAB295F};

}  // namespace

uint16_t CCamARSeries::GetBayerLevel(const uint8_t* frame, int32_t width, int32_t height, float percentile) {
  return arcal::GetBayerLevel(frame, width, height, percentile);
}

// Brings the sensor to a known state before a search. Writing 0 to 0x3780 switches the lens
// shading off, so a correction loaded by an earlier calibration does not colour the new
// measurement.
int32_t CCamARSeries::PrepareSensor() {
  const bool ar0522 = variant_ == ArVariant::AR0522;
  // Status codes are OR-ed over a group of writes, so a nonzero result tells that something failed
  // but need not equal any single error code.
  int32_t r = WriteRegSensor(0x3780, 0);
  r |= WriteRegSensor(0x3782, ar0522 ? 0x0500 : 0x0834);
  r |= WriteRegSensor(0x3784, ar0522 ? 0x0400 : 0x0618);
  if (r != 0) return r;
  uint16_t reset = 0;
  // Register 0x301E is written while bit 3 of 0x301A is clear, and the value read at the start
  // then goes back. The three writes must stay in this order, and the other bits of 0x301A are
  // kept.
  r = ReadRegSensor(0x301A, &reset);
  r |= WriteRegSensor(0x301A, static_cast<uint16_t>(reset & ~0x0008));
  r |= WriteRegSensor(0x301E, 0);
  r |= WriteRegSensor(0x301A, reset);
  return r;
}

// exposure, blue and red carry the start values in and the result out, while gain and green stay
// fixed for the whole search. The method sets mode, gains and first exposure itself, then hands
// the iteration to the shared search through two callbacks.
int32_t CCamARSeries::CalibrateWBiterative(int32_t videoMode, uint16_t gain, uint16_t& exposure, uint16_t& blue,
                                           uint16_t& red, uint16_t green, uint16_t level, float percentile,
                                           bool ultraviolet) {
  if (variant_ == ArVariant::AR1335_2) return kNotAvailable;
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size);
  if (r != 0) return r;
  if (GetVideoMode() != videoMode) {
    r = SetVideoMode(videoMode);
    CiLog("{}::CalibrateWBiterative: setVideoMode - {} ", name_, videoMode);
    if (r != 0) {
      CiLog("{}::CalibrateWB:WriteReg Error - {}", name_, r);
      return r;
    }
  }
  r = SetGainWB(gain, blue, red, green, green);
  if (r != 0) {
    CiLog("{}::CalibrateWB:WriteReg Error - {}", name_, r);
    return r;
  }
  const bool ar1335 = variant_ == ArVariant::AR1335;
  // The same callable sets the first exposure and each later one the search asks for. On the
  // AR1335 each change also sets skipFrame_, where the AR0522 instead waits once, after the first
  // exposure.
  auto setExposure = [this, ar1335](uint16_t e) {
    const int32_t s = CoprocessorCalculateAndSetExpose(e);
    if (ar1335) skipFrame_ = 1;
    return s;
  };
  r = setExposure(exposure);
  if (!ar1335) Pause(300);
  if (r != 0) {
    CiLog("{}::CalibrateWB:WriteReg Error - {}", name_, r);
    return r;
  }
  const uint32_t length = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  arcal::FrameIo io;
  io.setExposure = setExposure;
  // The buffer comes from the search and is taken to hold width times height bytes, one per pixel,
  // matching the sizes passed in below.
  io.grabFrame = [this, length](uint8_t* frame) { return GetRawFrame(frame, length); };
  arcal::WbSearch search;
  search.width = width;
  search.height = height;
  search.level = level;
  search.percentile = percentile;
  search.ultraviolet = ultraviolet;
  search.failAtLimit = ar1335;
  search.logPrefix = std::string(name_) + "::";
  return arcal::IterateExposureAndWB(search, io, exposure, blue, red);
}

// Takes one raw frame with the gains and exposure of settings_[settingsCount_], the slot just past
// the last counted entry. The caller must have written that slot before, or the frame is taken
// with whatever it held. frame, width and height are outputs.
int32_t CCamARSeries::MeasureSetUp(int32_t videoMode, const char* procedure, bool shadingOff, bool sensorExposure,
                                   std::vector<uint8_t>& frame, int32_t& width, int32_t& height) {
  uint32_t size = 0;
  int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size);
  if (r != 0) return r;
  // The entry being built sits at the count; a full table has none.
  if (settingsCount_ >= kSettingsRows) return kNoFreeEntry;
  frame.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  const bool ar1335 = variant_ == ArVariant::AR1335;
  // The procedure name is more than log text: on the AR1335 this comparison decides how the frame
  // is awaited, so renaming the string at the call changes the timing.
  const bool shading = std::strcmp(procedure, "CalibrateGreenShading") == 0;
  if (GetVideoMode() != videoMode) {
    r = SetVideoMode(videoMode);
    CiLog("{}::{}: setVideoMode - {} ", name_, ar1335 && shading ? "CalibrateWBiterative" : procedure, videoMode);
    if (r != 0) return r;
  }
  const SettingsRow row = settings_[settingsCount_];
  r = SetGainWB(row.gain, row.blue, row.red, row.greenBlue, row.greenRed);
  // The mask measurement of the AR1335 sets the exposure by the sensor's own route. The other
  // measurements go through the coprocessor, as the search does.
  r |= sensorExposure ? SensorCalculateAndSetExpose(row.exposure) : CoprocessorCalculateAndSetExpose(row.exposure);
  if (ar1335 && shading) skipFrame_ = 1;
  // With the correction on, the frame would show an already levelled field, and the fit would find
  // too little falloff to correct.
  if (shadingOff) r |= WriteRegSensor(0x3780, 0);
  if (r != 0) {
    CiLog("{}::{}: Set parameters ERROR - {}", name_, procedure, r);
    return r;
  }
  // Either the skipFrame_ mark above or this wait is used, so that the new settings have taken
  // effect in the frame that is read.
  if (!(ar1335 && shading)) Pause(300);
  r = GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  if (r != 0) CiLog("{}::{}: GetRawFrame ERROR - {}", name_, procedure, r);
  return r;
}

// Finds the borders of the usable field and leaves them in rcMask_, from where
// CalibrateGreenShading reads them. On an error rcMask_ keeps its former value. Light and camera
// do not enter into it, because the slot being built already holds the settings.
int32_t CCamARSeries::CalibrateMask(int32_t, int32_t videoMode, int32_t) {
  if (variant_ == ArVariant::AR1335_2) return kNotAvailable;
  CiLog("{}::CalibrateMask: START", name_);
  std::vector<uint8_t> frame;
  int32_t width = 0, height = 0;
  const int32_t r = MeasureSetUp(videoMode, "CalibrateMask", true, variant_ == ArVariant::AR1335, frame, width, height);
  if (r != 0) return r;
  arcal::MaskBorders b;
  rcMask_ = arcal::FindMask(frame.data(), width, height, 48, &b);
  CiLog("{}::CalibrateMask: borders left - {}, right - {}, top - {}, bottom - {},", name_, b.left, b.right, b.top,
        b.bottom);
  CiLog("{}::CalibrateMask: END", name_);
  return 0;
}

// Fits the 25 shading codes to one frame taken with the shading off. It only computes them:
// loading them into the sensor and keeping them in the record is left to the caller.
int32_t CCamARSeries::CalibrateGreenShading(int32_t, int32_t videoMode, int32_t, uint16_t codes[25],
                                            bool ultraviolet) {
  if (variant_ == ArVariant::AR1335_2) return kNotAvailable;
  if (!codes) return kBadArgument;
  std::vector<uint8_t> frame;
  int32_t width = 0, height = 0;
  const int32_t r = MeasureSetUp(videoMode, "CalibrateGreenShading", true, false, frame, width, height);
  if (r != 0) return r;
  arcal::ShadingFit fit;
  fit.width = width;
  fit.height = height;
  fit.ultraviolet = ultraviolet;
  fit.lowest = variant_ == ArVariant::AR1335 ? 30 : 35;
  // Within the specific calibration only light 1 renews this mask, so the fits of later lights
  // work inside the borders found for light 1.
  fit.mask = rcMask_;
  fit.logPrefix = std::string(name_) + "::";
  CiLog("{}::CalibrateGreenShading: Calibrate {} channel LSC", name_, ultraviolet ? "BLUE" : "GREEN");
  return arcal::FitGreenShading(frame.data(), fit, codes);
}

int32_t CCamARSeries::CalibrateV(void* step) {
  if (!step) return kBadArgument;
  // memcpy lets the caller's buffer have any alignment. It must hold at least the 12 bytes of
  // Step.
  Step s;
  std::memcpy(&s, step, sizeof(s));
  const int32_t light = static_cast<int32_t>(s.light), videoMode = static_cast<int32_t>(s.videoMode);
  // Only the low 8 bits of the camera number survive, since the table entry keeps it in that
  // width.
  const auto camera = static_cast<uint8_t>(s.camera);
  if (variant_ == ArVariant::AR1335_2) return CalibrateVSecond(light, videoMode, camera);
  return CalibrateVSeries(light, videoMode, camera);
}

// Runs one search from fixed start values and appends the result as a new table entry. On the
// AR1335 a mode other than 53 returns 0 without adding an entry, so 0 alone does not prove that
// the table has grown.
int32_t CCamARSeries::CalibrateVSeries(int32_t light, int32_t videoMode, uint8_t camera) {
  const bool ar0522 = variant_ == ArVariant::AR0522;
  if (ar0522) {
    CiLog("{}::CalibrateV: START: LIGHTMODE - {} ", name_, light);
  } else {
    if (videoMode != 53) {
      CiLog("{}::CalibrateV: Changed VideoMode, set to VM_MP13_2, received {}", name_, videoMode);
      return 0;
    }
    if (GetVideoMode() != 53) {
      const int32_t r = SetVideoMode(53);
      CiLog("{}::CalibrateV: setVideoMode - {} ", name_, r);
      if (r != 0) return r;
    }
  }
  if (settingsCount_ >= kSettingsRows) {
    CiLog("{}::CalibrateV: the calibration table is full", name_);
    return kNoFreeEntry;
  }
  uint16_t exposure = 200, blue = 64, red = 64, green = 64;
  const Target target = ar0522 ? FirstTargetAR0522(light) : FirstTarget(light, deviceType_);
  const bool uv = Ultraviolet(light);
  if (uv) {
    bool copied = false;
    // Looks for the entry of light 1 with the same mode and camera and takes the first match.
    // Light 1 therefore has to be calibrated before lights 3 and 30; without it the search starts
    // from the neutral 64.
    for (uint64_t i = 0; i < settingsCount_ && !copied; ++i)
      if (settings_[i].videoMode == static_cast<uint32_t>(videoMode) && settings_[i].lightMode == 1 &&
          settings_[i].level == camera) {
        blue = settings_[i].blue;
        red = settings_[i].red;
        copied = true;
      }
    CiLog("{}::CalibrateV: Copy WB from White Light = {}", name_, copied ? 1 : 0);
  }
  int32_t r = PrepareSensor();
  if (r != 0) return r;
  // The last argument tells the search that the light is ultraviolet. exposure, blue and red are
  // overwritten with the result.
  r = CalibrateWBiterative(videoMode, 16, exposure, blue, red, 64, target.level, target.percentile, uv);
  if (r != 0) return r;
  CiLog("{}::CalibrateV: nAnalogGain =  {}, nExp =  {}, nBlueGain = {}, nRedGain = {}, nGreenGain = {}", name_, 16,
        exposure, blue, red, green);
  // In this method only the AR0522 evens out the gains, to 64 each. The AR1335 keeps what the
  // search found here and evens them out only in the specific calibration.
  if (ar0522 && GreyLight(light)) {
    blue = red = green;
    CiLog("{}::CalibrateV: Set whiteBalance R=G=B for light = {}", name_, light);
  }
  // The eightfold exposure is kept to the entry's 16 bits (the longest it
  // holds) instead of wrapping round; so in the specific calibration too.
  if (!ar0522 && light == 30) exposure = Clamp16(static_cast<int64_t>(exposure) * 8);
  SettingsRow row;
  row.videoMode = static_cast<uint32_t>(videoMode);
  row.lightMode = static_cast<uint32_t>(light);
  row.gain = 16;
  row.blue = blue;
  row.red = red;
  row.greenBlue = green;
  row.greenRed = green;
  row.exposure = exposure;
  // The level field carries the camera number, and the ultraviolet lookup above matches on it.
  row.level = camera;
  return AppendSettingsEntry(*this, row);
}

int32_t CCamARSeries::CalibrateSpecificCalibration(int32_t light, int32_t videoMode, int32_t camera,
                                                   const void* image) {
  // The second AR1335 family has no specific calibration: it answers as
  // every driver without one does.
  if (variant_ == ArVariant::AR1335_2)
    return CCamVideoChip::CalibrateSpecificCalibration(light, videoMode, camera, image);
  const bool ar0522 = variant_ == ArVariant::AR0522;
  // Each chip has one mode that is calibrated, 7 or 53. Any other mode skips the whole block, yet
  // still sets specificVersion_ and returns 0.
  const int32_t mode = ar0522 ? 7 : 53;
  CiLog("{}::CalibrateSpecificCalibration: LIGHTMODE - {} ", name_, light);
  if (videoMode == mode) {
    // The count stays fixed until the very end, so the slot at this index serves as working space.
    // An early return leaves the count alone, and the half-built entry is not counted.
    const uint64_t count = settingsCount_;
    // The entry and its record go to the slot at the count: a full table
    // or a record past the block's last is refused before measuring.
    if (count >= kSettingsRows || count >= kSpecificRecords) {
      CiLog("{}::CalibrateSpecificCalibration: ERROR - no free entry ({} in the table)", name_, count);
      return kNoFreeEntry;
    }
    uint16_t gain = 16, exposure = 200, blue = 64, red = 64;
    const uint16_t green = 64;
    // On the AR0522 this differs from its CalibrateV: light 1 aims at level 200, percentile 97
    // here, against 240 and 99 there.
    const Target first = FirstTarget(light, deviceType_);
    const bool uv = Ultraviolet(light);
    const auto cam = static_cast<uint8_t>(camera);
    if (uv) {
      bool copied = false;
      for (uint64_t i = 0; i < count; ++i)
        if (settings_[i].videoMode == static_cast<uint32_t>(mode) && settings_[i].lightMode == 1 &&
            settings_[i].level == cam) {
          blue = settings_[i].blue;
          red = settings_[i].red;
          copied = true;
          break;
        }
      CiLog("{}::CalibrateSpecificCalibration: Copy WB from White Light = {}", name_, copied ? 1 : 0);
    }
    int32_t width = 0, height = 0;
    uint32_t size = 0;
    int32_t r = korvane::GetVideoModeSize(mode, &width, &height, &size);
    if (r != 0) return r;
    r = PrepareSensor();
    if (r != 0) return r;
    // The first pass runs with the shading off, as PrepareSensor left it. It gives an exposure fit
    // for measuring the mask and the shading; the values that are finally kept come from the
    // second pass.
    r = CalibrateWBiterative(mode, gain, exposure, blue, red, green, first.level, first.percentile, uv);
    if (r != 0) return r;
    CiLog("{}::CalibrateSpecificCalibration: first pass: nExp = {}, nBlueGain = {}, nRedGain = {}", name_, exposure,
          blue, red);
    SettingsRow row;
    row.videoMode = static_cast<uint32_t>(mode);
    row.lightMode = static_cast<uint32_t>(light);
    row.gain = gain;
    row.blue = blue;
    row.red = red;
    row.greenBlue = green;
    row.greenRed = green;
    row.exposure = exposure;
    row.level = cam;
    // Has to come before the mask and shading steps, because MeasureSetUp reads its gains and
    // exposure from this slot.
    settings_[count] = row;
    SpecificRecord record{};
    Record(static_cast<uint32_t>(count), &record);
    record.nVideoMode = static_cast<uint8_t>(mode);
    record.nLightMode = static_cast<uint8_t>(light);
    record.nCamera = cam;
    StoreRecord(static_cast<uint32_t>(count), record);

    // Comes before the shading fit, which reads the mask found here.
    if (light == 1) CalibrateMask(light, mode, camera);
    // The AR1335 fits a shading for every light. The AR0522 does so for six lights, none of them
    // ultraviolet, and otherwise goes on with the shading switched off.
    if (!ar0522 || OneOf(light, {1, 2, 23, 24, 25, 26})) {
      uint16_t codes[25] = {};
      r = CalibrateGreenShading(light, mode, camera, codes, uv);
      if (r != 0) return r;
      CiLog("{}::CalibrateGreenShading - Result: {} ", name_, r);
      record.bShading = 1;
      // The cast keeps the 16 bits and only changes how they are read: code 0xFFFF is stored as
      // -1.
      for (int i = 0; i < 25; ++i) record.aShading[i] = static_cast<int16_t>(codes[i]);
      for (const auto& [reg, value] : arcal::ShadingRegisterWrites(codes)) {
        r |= WriteRegSensor(reg, value);
        CiLog("{}::CalibrateGreenShading: WriteReg: reg = {:#X}, data = {:#X}", name_, reg, value);
      }
      for (uint16_t reg : {0x37C0, 0x37C2, 0x37C4, 0x37C6}) r |= WriteRegSensor(reg, 0);
      // The correction is enabled after all its coefficients are written. CalibrateGreenShading
      // left 0x3780 at 0, so the sensor does not apply a partly loaded set in between.
      r |= WriteRegSensor(0x3780, 0x8000);
      if (r != 0) return r;
      CiLog("{}::CalibrateSpecificCalibration: Shading LSC LOADED, LSC enabled", name_);
    } else {
      CiLog("{}::CalibrateSpecificCalibration:No Green Shading for this light mode: {} ", name_, light);
      record.bShading = 0;
    }

    // The limit handed to ConvertExposure: 32 or 256 on the AR0522 and 64 or 512 on the AR1335,
    // the smaller one for ultraviolet light.
    const uint16_t limit = ar0522 ? (uv ? 32 : 256) : (uv ? 64 : 512);
    auto convert = [&]() { arcal::ConvertExposure(limit, gain, exposure); };
    const Target second = ar0522 ? first : SecondTargetAR1335(light);
    // The order differs by chip. The AR0522 converts gain and exposure first, so its second pass
    // searches with the converted gain. The AR1335 searches at gain 16 and converts the finished
    // result below, so converting early would change what its second pass measures.
    if (ar0522) convert();
    r = CalibrateWBiterative(mode, gain, exposure, blue, red, green, second.level, second.percentile, uv);
    if (r != 0) return r;
    CiLog("{}::CalibrateSpecificCalibration: second pass: nAnalogGain = {}, nExp = {}, nBlueGain = {}, nRedGain = {}",
          name_, gain, exposure, blue, red);
    if (!ar0522) convert();

    record.nVideoMode = static_cast<uint8_t>(mode);
    record.nLightMode = static_cast<uint8_t>(light);
    record.nCamera = cam;
    uint16_t g = green;
    if (uv) {
      // Kept to the entry's 16 bits rather than wrapped, as in CalibrateV.
      if (light == 30) exposure = Clamp16(static_cast<int64_t>(exposure) * 8);
      // The eightfold exposure for light 30 applies to both chips here, whereas CalibrateV leaves
      // the AR0522 out. It follows the conversion, so the limit used there does not bound the
      // stored value.
      record.bColorMatrix = 1;
      const uint32_t* bits = ar0522 ? kUvMatrixAR0522 : kUvMatrixAR1335;
      for (int i = 0; i < 3; ++i) {
        // Spreads the 3 by 3 matrix over rows of four with a zero last column: for i = 1 and j =
        // 2, element 5 of the source lands at index 6.
        for (int j = 0; j < 3; ++j) record.aColorMatrix[4 * i + j] = std::bit_cast<float>(bits[3 * i + j]);
        record.aColorMatrix[4 * i + 3] = 0.0f;
      }
    } else if (GreyLight(light)) {
      blue = red = g;
      CiLog("{}::CalibrateSpecificCalibration: Set whiteBalance R=G=B for light = {}", name_, light);
    }
    row.gain = gain;
    row.blue = blue;
    row.red = red;
    row.greenBlue = g;
    row.greenRed = g;
    row.exposure = exposure;
    settings_[count] = row;
    StoreRecord(static_cast<uint32_t>(count), record);
    // Raised last, once entry and record are both in place, so the count never covers a slot that
    // is still being built.
    settingsCount_ = count + 1;
  }
  specificVersion_ = 0x81000001;
  return 0;
}

// ------------------------------------------------------------------ AR1335_2

int32_t CCamARSeries::CalibrateBrightness(double tolerance, double target, double highlightTarget, double level,
                                          double up, uint16_t& exposure) {
  // One step of the brightness loop: it compares one measurement with the goal and changes
  // exposure in place. A return of 0 tells the caller to stop; any other value is the remaining
  // error. prevExposure_ and prevError_ carry the previous step from call to call, and the caller
  // must zero both before a new run.
  auto store = [&exposure](double v) { exposure = static_cast<uint16_t>(static_cast<int64_t>(v)); };
  // Draws a straight line between the last two measurements and goes to its zero, weighting each
  // exposure by the error of the other. With error 30 at exposure 100 and -10 at 200, it gives
  // (200 * 30 + 100 * 10) / 40 = 175.
  auto interpolate = [&](double p, double q) {
    const uint16_t before = exposure;
    store((static_cast<double>(exposure) * p + static_cast<double>(prevExposure_) * q) / (p + q));
    prevExposure_ = before;
  };
  auto step = [&](double factor) {
    const uint16_t before = exposure;
    store(exposure * factor);
    prevExposure_ = before;
  };
  // True only when both errors are nonzero and of opposite sign, meaning the goal lies between the
  // two exposures. This also keeps the divisor p + q in interpolate above zero.
  auto signChange = [&](double d) { return prevError_ != 0 && d != 0 && ((prevError_ < 0) != (d < 0)); };
  // Works on the mean level when no highlight share is asked for, or when under 0.1 percent of the
  // lit pixels are highlights. In the second case the mean only leads the exposure towards the
  // range where highlights can be counted, so the tolerance test is left out.
  if (highlightTarget <= 0 || up < 0.001) {
    const double d = target - level;
    // The tolerance is in hundreds of levels: 0.025 accepts an error of up to 2 whole levels, 0.02
    // only 1.
    if (highlightTarget <= 0 && tolerance > std::abs(d) / 100) {
      CiLog("{}::CalibrateBrightness: CALIBRATION OK", name_);
      return 0;
    }
    // Scales the exposure by the error relative to full scale: target 200 at level 98 gives 1 +
    // 102 / 255 = 1.4, so exposure 100 becomes 140.
    const double h = 1 + d / 255;
    if (prevExposure_ == 0) {
      step(h);
    } else if (signChange(d)) {
      interpolate(std::abs(static_cast<double>(prevError_)), std::abs(d));
    } else if (highlightTarget <= 0) {
      const uint16_t before = exposure;
      uint16_t next = static_cast<uint16_t>(static_cast<int64_t>(exposure * h));
      // Cutting to a whole number can hold a short exposure still: 10 * 1.05 gives 10 again. On
      // the next call the result equals prevExposure_ and is pushed on to 11. The same test breaks
      // a swing between two values.
      if (next == prevExposure_) next = static_cast<uint16_t>(next + (h > 1 ? 1 : -1));
      exposure = next;
      prevExposure_ = before;
    } else {
      step(h);
    }
    prevError_ = static_cast<int32_t>(d);
    return prevError_;
  }
  // The highlight error in percentage points: a goal of 0.05 with 0.01 measured gives 4.
  const double b = (highlightTarget - up) * 100;
  if (tolerance * 10 > std::abs(highlightTarget * 100 - up * 100)) {
    CiLog("{}::CalibrateBrightness: CALIBRATION OK", name_);
    return 0;
  }
  // Small errors are amplified four times as strongly as large ones: 4 points give a factor of
  // 1.16, while -40 points give 0.6. Below 25 points the factor stays above 0, and the larger
  // errors use the gentler slope so that it stays positive as well.
  const double v = std::abs(b) < 25 ? 1 + b / 25 : 1 + b / 100;
  if (prevExposure_ == 0 || !signChange(b))
    step(v);
  else
    interpolate(std::abs(static_cast<double>(prevError_)), std::abs(b));
  prevError_ = static_cast<int32_t>(b);
  return prevError_;
}

// One step of the colour loop. It returns 0 when all four channels lie within 2 levels of their
// mean avr, and 1 when another frame is needed. The four gains are changed in place and kept
// within 0 to 383.
int32_t CCamARSeries::CalibrateWB(int32_t avr, int32_t red, int32_t greenRed, int32_t blue, int32_t greenBlue,
                                  uint16_t& gainRed, uint16_t& gainGreenRed, uint16_t& gainBlue,
                                  uint16_t& gainGreenBlue) {
  constexpr int32_t kMax = 383;
  auto near = [avr](int32_t x) { return std::abs(avr - x) <= 2; };
  if (near(red) && near(greenRed) && near(blue) && near(greenBlue)) return 0;
  // A channel without signal counts as 1, which keeps the divisions below defined and drives its
  // gain up sharply.
  const int32_t R = red == 0 ? 1 : red, Gr = greenRed == 0 ? 1 : greenRed, B = blue == 0 ? 1 : blue,
                Gb = greenBlue == 0 ? 1 : greenBlue;
  // Scales each code by mean over channel: code 128 with mean 100 and channel 80 becomes 160. The
  // product is formed in 64 bits and clamped before it is narrowed.
  auto scaled = [avr](uint16_t code, int32_t x) {
    return static_cast<uint16_t>(std::clamp<int64_t>(static_cast<int64_t>(code) * avr / x, 0, kMax));
  };
  const uint16_t nR = scaled(gainRed, R), nGr = scaled(gainGreenRed, Gr), nB = scaled(gainBlue, B),
                 nGb = scaled(gainGreenBlue, Gb);
  // As long as scaling moves at least one code, all four are taken. The single steps further down
  // are reached only when rounding or the bounds leave every code as it was, as with 20 * 103 /
  // 100, which is 20 again.
  if (nR != gainRed || nGr != gainGreenRed || nB != gainBlue || nGb != gainGreenBlue) {
    gainRed = nR;
    gainGreenRed = nGr;
    gainBlue = nB;
    gainGreenBlue = nGb;
    CiLog("{}::CalibrateWB: gR:{:<3} gB:{:<3} gGr:{:<3} gGb:{:<3}", name_, gainRed, gainBlue, gainGreenRed,
          gainGreenBlue);
    return 1;
  }
  if (near(R) && near(Gr) && near(B) && near(Gb)) {
    CiLog("{}::CalibrateWB: Color calibration - OK", name_);
    return 0;
  }
  // One code by one: the channel furthest from the mean, the first of
  // blue, greenBlue, greenRed, red on a tie.
  const int32_t d[4] = {avr - B, avr - Gb, avr - Gr, avr - R};
  uint16_t* gains[4] = {&gainBlue, &gainGreenBlue, &gainGreenRed, &gainRed};
  int largest = 0;
  for (int i = 1; i < 4; ++i)
    if (std::abs(d[i]) > std::abs(d[largest])) largest = i;
  uint16_t& g = *gains[largest];
  // A channel darker than the mean gains one code, a brighter one loses one. At the bounds the
  // code stays put and the result is still 1, so the caller needs its own way to end the loop.
  if (d[largest] > 0)
    g = static_cast<uint16_t>(g + 1 > kMax ? kMax : g + 1);
  else
    g = static_cast<uint16_t>(g == 0 ? 0 : g - 1);
  CiLog("{}::CalibrateWB: gR:{:<3} gB:{:<3} gGr:{:<3} gGb:{:<3}", name_, gainRed, gainBlue, gainGreenRed,
        gainGreenBlue);
  return 1;
}

namespace {

// up is a share from 0 to 1; the other values are pixel levels. avr is the mean of the four
// channel averages, not of the whole frame.
struct SecondMeasure {
  double up = 0;
  int32_t avr = 0, centre = 0;
  int32_t red = 0, greenRed = 0, blue = 0, greenBlue = 0;
};

// The frame statistics of the AR1335_2's calibration: the share of the lit
// pixels at 240 and above (0 when under a fifth of the frame is lit), the
// centre's mean, and the channel averages over the pixels above 70 with
// counters starting at 1.
SecondMeasure AnalyseSecond(const uint8_t* frame, int32_t width, int32_t height, int32_t deviceType) {
  SecondMeasure m;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  uint64_t histogram[256] = {};
  // Starting at 1 avoids a division by zero: a channel with no pixel above 70 yields 0 / 1 = 0. In
  // a large frame the extra count hardly lowers the average.
  uint64_t sum[4] = {}, count[4] = {1, 1, 1, 1};
  // 0 Gb (even, even), 1 B (even, odd), 2 R (odd, even), 3 Gr (odd, odd).
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = frame + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t v = row[x];
      ++histogram[v];
      // The histogram above has already taken the pixel, so dark pixels still count there. Level
      // 70 itself belongs to the lit pixels but not to the channel averages.
      if (v <= 70) continue;
      const int c = (y & 1) * 2 + (x & 1);
      sum[c] += v;
      ++count[c];
    }
  }
  uint64_t bright = 0, dark = 0;
  for (int v = 240; v < 256; ++v) bright += histogram[v];
  for (int v = 0; v <= 69; ++v) dark += histogram[v];
  const double lit = static_cast<double>(pixels - dark);
  // The fifth also guards the division, since an entirely dark frame has lit at 0. Of 1000 pixels,
  // 150 lit give 0 whatever their level, while 500 lit with 25 bright give 0.05.
  m.up = lit / pixels < 0.2 ? 0 : bright / lit;
  m.greenBlue = static_cast<int32_t>(sum[0] / count[0]);
  m.blue = static_cast<int32_t>(sum[1] / count[1]);
  m.red = static_cast<int32_t>(sum[2] / count[2]);
  m.greenRed = static_cast<int32_t>(sum[3] / count[3]);
  m.avr = (m.red + m.greenRed + m.blue + m.greenBlue) / 4;
  // The share cut off on each side before the centre is averaged: at 0.15 a width of 1000 leaves
  // columns 150 to 849.
  const double margin = OneOf(deviceType, {21, 34, 68}) ? 0.15 : OneOf(deviceType, {53, 54}) ? 0.12 : 0.1;
  const auto x0 = static_cast<int32_t>(width * margin), y0 = static_cast<int32_t>(height * margin);
  uint64_t total = 0, n = 0;
  for (int32_t y = y0; y < height - y0; ++y)
    for (int32_t x = x0; x < width - x0; ++x) {
      total += frame[static_cast<size_t>(y) * width + x];
      ++n;
    }
  m.centre = n ? static_cast<int32_t>(total / n) : 0;
  return m;
}

// One round of the colour stage. The order of the gains has to match both the array the stage
// compares with and the indexes it restores from.
struct ColourSet {
  uint16_t gains[4] = {};  // red, greenRed, greenBlue, blue
  int32_t deviation = 0;
};

}  // namespace

// Takes start values from earlier entries where it can, then runs brightness, colour and once more
// brightness, and appends one entry. Many lights build on others, so the order of calibration
// matters: 1 before 4, 11, 12, 13, 30 and 39, 30 before 3, 2 before 8, 9 and 10, and 24 before 23.
int32_t CCamARSeries::CalibrateVSecond(int32_t light, int32_t videoMode, uint8_t) {
  constexpr int32_t kIterations = 50;
  uint16_t exposure = 100, gain = 0, blue = 128, red = 128, greenBlue = 64, greenRed = 64;
  // wbKnown says that the colour gains are established, which also selects the brightness goal.
  // settled says that no colour stage is to follow the next brightness loop.
  bool wbKnown = false, settled = false;
  // Both live in the object and would otherwise carry over from the previous light. An exposure of
  // 0 marks that there is no earlier step to interpolate from.
  prevExposure_ = 0;
  prevError_ = 0;
  ColourSet history[3];
  CiLog("{}::CalibrateV: Light = {}", name_, light);
  const auto mode = static_cast<uint32_t>(videoMode);
  int32_t status = 0;
  const int64_t start = Clock().NowMs();

  // The mask cuts each colour code to its low 8 or 9 bits, or keeps all 16. The gain and exposure
  // of the entry are not touched.
  auto takeColours = [&](uint32_t index, uint16_t mask) {
    const SettingsRow& row = settings_[index];
    blue = row.blue & mask;
    red = row.red & mask;
    greenBlue = row.greenBlue & mask;
    greenRed = row.greenRed & mask;
  };
  // Light 13 is stored as light 4, so the later lookup of light 4 finds it too. A failed append is
  // returned first; otherwise status comes out, which carries an error of the mode change to the
  // caller even though the entry has been written.
  auto save = [&]() -> int32_t {
    CiLog("{}::Calibrate: ALL TIME = {} Ex = {} Gain = {} R = {} Gr = {} B = {} Gb = {}", name_,
          Clock().NowMs() - start, exposure, gain, red, greenRed, blue, greenBlue);
    CiLog("{}::CalibrateV: Save data to the table", name_);
    SettingsRow row;
    row.videoMode = mode;
    row.lightMode = static_cast<uint32_t>(light == 13 ? 4 : light);
    row.gain = gain;
    row.blue = blue;
    row.red = red;
    row.greenBlue = greenBlue;
    row.greenRed = greenRed;
    row.exposure = exposure;
    const int32_t r = AppendSettingsEntry(*this, row);
    return r != 0 ? r : status;
  };

  if (settingsCount_ >= kSettingsRows) {
    CiLog("{}::CalibrateV: the calibration table is full", name_);
    return kNoFreeEntry;
  }
  // The other modes take the finished values of mode 50 without measuring. If mode 50 has no entry
  // for the mapped light, the full calibration below runs instead.
  if (videoMode != 50) {
    uint32_t index = 0;
    if (FindRow(50, MapLightB(light), &index)) {
      takeColours(index, 0xFF);
      gain = settings_[index].gain;
      exposure = settings_[index].exposure;
      return save();
    }
  }
  const int32_t icp = SetICPsettings(light);
  // Table A.
  uint32_t index = 0;
  // Sets the start exposure and, where an earlier entry exists, the colours. A light that finds
  // its source has wbKnown set and skips the colour stage; one that does not starts from the
  // defaults and balances its own colours.
  switch (light) {
    case 2:
      blue = red = 64;
      exposure = 3000;
      wbKnown = true;
      break;
    case 30:
      exposure = 360;
      if (FindRow(mode, 1, &index)) takeColours(index, 0xFF), wbKnown = true;
      break;
    case 3:
      exposure = 40;
      if (FindRow(mode, 30, &index)) takeColours(index, 0xFFFF), wbKnown = true;
      break;
    case 22: exposure = 400; break;
    case 39:
      exposure = 160;
      if (FindRow(mode, 1, &index)) takeColours(index, 0xFF), wbKnown = true;
      break;
    case 4:
    case 11:
    case 12:
    case 13:
      if (FindRow(mode, 1, &index)) {
        takeColours(index, 0xFF);
        wbKnown = true;
        if (light == 11 || light == 12) exposure = 200;
      }
      break;
    case 23:
      if (FindRow(mode, 24, &index)) {
        takeColours(index, 0xFFFF);
        exposure = settings_[index].exposure;
        gain = settings_[index].gain;
        wbKnown = true;
      }
      break;
    case 8:
    case 9:
    case 10:
      if (FindRow(mode, 2, &index)) takeColours(index, 0x1FF), wbKnown = true;
      break;
    case 25:
    case 26:
      exposure = 600;
      if (FindRow(mode, 2, &index)) takeColours(index, 0x1FF), wbKnown = true;
      blue = red = greenBlue = greenRed = 64;
      break;
    case 27:
      // The entry of light 2 only has to exist here; none of its values are read.
      if (FindRow(mode, 2, &index)) {
        exposure = 600;
        blue = red = 128;
        greenBlue = greenRed = 64;
        wbKnown = true;
      }
      break;
    default: break;
  }
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  status = korvane::GetVideoModeSize(videoMode, &width, &height, &size);
  // The ICP result is checked only here, together with the size, so a failure of either ends the
  // call before the mode is changed.
  if (status != 0 || icp != 0) {
    CiLog("{}::CalibrateV: Unable to convert VM({}) to size!", name_, videoMode);
    return status | icp;
  }
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height, 0);
  if (videoMode != GetVideoMode()) {
    status |= SetVideoMode(videoMode);
    CiLog("{}::CalibrateV: SetVideoMode - {}", name_, videoMode);
  }
  bool skipLoop = false;
  // Same-mode derivations.
  if (light == 18 && FindRow(mode, 4, &index)) {
    const int32_t e = CoprocessorCalculateAndSetExpose(settings_[index].exposure);
    exposure = settings_[index].exposure;
    if (e != 0) {
      CiLog("{}::CalibrateV: CalculateAndSetExpose ERROR - {}!", name_, videoMode);
      return status | e;
    }
    takeColours(index, 0xFFFF);
    const int32_t g = SetGainWB(gain, blue, red, greenBlue, greenRed);
    if (g != 0) {
      CiLog("{}::CalibrateV: SetGain ERROR - {}", name_, videoMode);
      return g;
    }
    settled = wbKnown;
    skipLoop = true;
  } else if (light >= 19 && light <= 22 && FindRow(mode, 18, &index)) {
    const uint16_t e18 = settings_[index].exposure;
    uint32_t i22 = 0;
    const uint16_t e22 = FindRow(mode, 22, &i22) ? settings_[i22].exposure : 0;
    takeColours(index, 0xFF);
    if (light < 22) {
      // Lights 19 to 21 are interpolated between the entries of 18 and 22 without a frame, so
      // those two come first. With 200 and 400 the quarter step is 50, giving 250, 300 and 350.
      exposure = static_cast<uint16_t>(e18 + (light - 18) * ((static_cast<int32_t>(e22) - e18) / 4));
      return save();
    }
    // Only light 22 gets here. With the colours of light 18 in hand it needs just its own
    // brightness loop.
    settled = true;
  } else {
    settled = wbKnown;
  }

  // One iteration counter for the call: the colour stage restarts it at 1
  // and the brightness loop after it goes on from the colour stage's count.
  int32_t counter = 0;
  // Repeats setting, measuring and correcting until the goal is met. Running out of iterations
  // also returns 0, so the last exposure is then kept as the result and only hardware errors end
  // the calibration.
  auto brightnessLoop = [&]() -> int32_t {
    CiLog("{}::CalibrateV: BRIGHTNESS CALIBRATION", name_);
    for (;;) {
      ++counter;
      int32_t r = CoprocessorCalculateAndSetExpose(exposure);
      if (r != 0) {
        CiLog("{}::CalibrateV: CalculateAndSetExpose ERROR - {}!", name_, videoMode);
        return status | r;
      }
      r = SetGainWB(gain, blue, red, greenBlue, greenRed);
      if (r != 0) {
        CiLog("{}::CalibrateV: SetGain ERROR - {}!", name_, videoMode);
        return r;
      }
      skipFrame_ = 1;
      CiLog("{}::Calibrate:Set Params  Expose:{:<6}  GainR:{:<3} GainB:{:<3} GainGr:{:<3} GainGb:{:<3}", name_,
            exposure, red, blue, greenRed, greenBlue);
      Pause(100);
      r = GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size()));
      if (r != 0) {
        CiLog("{}::CalibrateV: GetFrameAndAnalyse ERROR - {}!", name_, r);
        return r;
      }
      const SecondMeasure m = AnalyseSecond(frame.data(), width, height, deviceType_);
      CiLog("{}::GetFrameAndAnalyse: AVR = {}, AVRUV = {}, Up = {:.4f}", name_, m.avr, m.centre, m.up);
      // The first matching branch below decides. The level lights and lights 3 and 30 come before
      // the wbKnown test, so their goals never change. Lights 1 and 24 first aim at a plain mean
      // of 200 and get their final goal once the colours are known.
      double tolerance = 0.005, target = 230, highlight = 0.05, level = m.avr;
      if (OneOf(light, {4, 11, 12, 13}))
        tolerance = 0.025, target = 150, highlight = 0;
      else if (light == 3)
        tolerance = 0.025, target = 150, highlight = 0, level = m.centre;
      else if (light == 30)
        tolerance = 0.025, target = 240, highlight = 0, level = m.centre;
      else if (light >= 18 && light <= 22)
        tolerance = 0.025, target = 20 * light - 210, highlight = 0;
      else if (!wbKnown)
        tolerance = 0.02, target = 200, highlight = 0;
      else if (light == 2)
        target = 210, highlight = 0.01;
      else if (OneOf(light, {8, 9, 10, 23, 24, 25, 26}))
        target = 190, highlight = 0;
      // level is the mean of the channel averages, except for lights 3 and 30, which are judged by
      // the centre of the frame.
      if (CalibrateBrightness(tolerance, target, highlight, level, m.up, exposure) == 0) {
        CiLog("{}::CalibrateV: Calibrate OK", name_);
        return 0;
      }
      if (counter >= kIterations) return 0;
    }
  };

  // The lights of the level steps keep the exposure their brightness loop
  // found: balancing their colours does not call for a second loop.
  const bool levelLight = light >= 18 && light <= 22;
  bool again = false;
  // Runs at most twice: the first colour stage sets settled, so a second round ends right after
  // its brightness loop. That round is needed because changed colour gains shift the brightness.
  do {
    again = false;
    if (!skipLoop) {
      const int32_t r = brightnessLoop();
      if (r != 0) return r;
    }
    skipLoop = false;
    if (settled) break;
    CiLog("{}::CalibrateV: COLOR CALIBRATION", name_);
    // If the stage ends at 12, the following brightness loop counts on from 13 and has 38
    // measurements left up to the limit of 50.
    for (counter = 1;; ++counter) {
      int32_t r = SetGainWB(gain, blue, red, greenBlue, greenRed);
      if (r != 0) {
        CiLog("{}::CalibrateV: CalculateAndSetExpose or SetGain ERROR - {}!", name_, videoMode);
        return r;
      }
      r = GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size()));
      if (r != 0) {
        CiLog("{}::Calibrate: Get Frame ERROR = {}", name_, r);
        return r;
      }
      const SecondMeasure m = AnalyseSecond(frame.data(), width, height, deviceType_);
      // Changes the gains in place; they reach the sensor at the top of the next round.
      if (CalibrateWB(m.avr, m.red, m.greenRed, m.blue, m.greenBlue, red, greenRed, blue, greenBlue) == 0) {
        if (!levelLight) wbKnown = true;
        break;
      }
      const int32_t d = std::abs(m.avr - m.red) + std::abs(m.avr - m.greenRed) + std::abs(m.avr - m.blue) +
                        std::abs(m.avr - m.greenBlue);
      const uint16_t now[4] = {red, greenRed, greenBlue, blue};
      bool repeat = false;
      // Codes that match one of the last three rounds mean the stage is going in a circle and will
      // not get closer by repeating.
      for (const ColourSet& set : history)
        if (std::equal(now, now + 4, set.gains)) repeat = true;
      if (repeat) {
        CiLog("{}::Calibrate: STOP COLOR (REPEAT)", name_);
        // The frame just measured was taken with history[2].gains, while history[2].deviation
        // belongs to the frame before it. If the new deviation is smaller, say 7 after 9, those
        // gains brought an improvement and are restored; otherwise the new codes stay.
        if (history[2].deviation > d) {
          red = history[2].gains[0];
          greenRed = history[2].gains[1];
          greenBlue = history[2].gains[2];
          blue = history[2].gains[3];
        }
        if (!levelLight) wbKnown = true;
        break;
      }
      // Drops the oldest round and puts the newest at index 2, which the restore above relies on.
      history[0] = history[1];
      history[1] = history[2];
      std::copy(now, now + 4, history[2].gains);
      history[2].deviation = d;
      if (counter >= kIterations) break;
    }
    settled = true;
    // A fixed starting point for the second brightness loop of these two lights. The others go on
    // from the exposure found so far.
    if (light == 1) exposure = 150;
    if (light == 24) exposure = 40;
    again = wbKnown;
  } while (again);
  return save();
}

}  // namespace ci
