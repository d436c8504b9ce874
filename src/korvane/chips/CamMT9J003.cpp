#include "korvane/chips/CamMT9J003.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "korvane/chips/MicronRegisters.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct ModeTiming {
  int32_t mode;
  uint16_t readMode, width, height, reg3178, reg30D4;
  uint16_t line[2], frame[2];  // by frequency divider
};

constexpr ModeTiming kModes[] = {
    {24, 0x0241, 3664, 2744, 0x0000, 0xB080, {3776, 4608}, {2892, 3488}},
    {25, 0x3AC3, 1832, 1372, 0x0070, 0x9080, {1920, 2688}, {1463, 1536}},
    {28, 0x3BC7, 916, 686, 0x0070, 0x9080, {1022, 2688}, {784, 1536}},
};

}  // namespace

int32_t CCamMT9J003::Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) {
  int32_t r = BindServices(device, record);
  if (r != 0) return r;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  r = LoadSettings();
  if (r == 0) r = SensorReset();
  if (r == 0) r = StopFifo();
  if (r == 0) r = AbortRead();
  if (r == 0) r = StartFifo();
  CiLog("CCamMT9J003::Initialize: END({})", r);
  return r;
}

int32_t CCamMT9J003::SensorReset() {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Soft reset, streaming off, the clock tree for the reader's link and
  // the data format; the video mode sets the rest.
  int32_t r = Put(kSoftwareReset, 1);
  Pause(50);
  const bool fast = interfaceKind_ == 1;
  r |= Put(kGroupedParameterHold, 1);
  r |= Put(kModeSelect, 0);
  r |= Put(kResetRegister, streamOff_);
  r |= Put(kVtPixClkDiv, 0x0008);
  r |= Put(kVtSysClkDiv, 0x0001);
  r |= Put(kPrePllClkDiv, fast ? 4 : 8);
  r |= Put(kPllMultiplier, 0x0080);
  r |= Put(kOpPixClkDiv, 0x0008);
  r |= Put(kOpSysClkDiv, 0x0001);
  r |= Put(kCsiDataFormat, 0x0C0C);
  r |= Put(kGroupedParameterHold, 0);
  pixelClock_ = fast ? 96 : 48;
  CiLog("CCamMT9J003::SensorReset: END, nRes = {:x}", r);
  return r;
}

int32_t CCamMT9J003::SetVideoMode(int32_t mode) {
  if (mode == currentMode_ && forceMode_ == 0) return 0;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Put(kGroupedParameterHold, 1);
  const ModeTiming* m = nullptr;
  for (const ModeTiming& t : kModes)
    if (t.mode == mode) m = &t;
  if (m) {
    const int d = freqDivider_ ? 1 : 0;
    r |= Put(0x3004, 112);
    r |= Put(0x3008, 3775);
    r |= Put(0x3002, 8);
    r |= Put(0x3006, 2751);
    r |= Put(0x3040, m->readMode);
    r |= Put(kScalingMode, 0);
    r |= Put(kScaleM, 16);
    r |= Put(kXOutputSize, m->width);
    r |= Put(kYOutputSize, m->height);
    r |= Put(0x3010, 72);
    r |= Put(0x3014, 522);
    r |= Put(0x306E, 0xD880);
    r |= Put(0x3178, m->reg3178);
    r |= Put(0x3EDE, 0xE412);
    r |= Put(0x3170, 0x0071);
    r |= Put(0x30D4, m->reg30D4);
    r |= Put(0x300C, m->line[d]);
    r |= Put(0x300A, m->frame[d]);
  } else {
    CiLog("CCamMT9J003::SetVideoMode: ERROR - video mode {} is not supported", mode);
    r |= kBadArgument;
  }
  r |= Put(kGroupedParameterHold, 0);
  currentMode_ = mode;
  forceMode_ = 0;
  return r;
}

void CCamMT9J003::SetExpose(uint32_t exposure) {
  if (!lock_) return;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  currentExposure_ = exposure;
  const double lineLength = shadow_[0x300C];
  if (lineLength == 0) {
    CiLog("CCamMT9J003::SetExpose: SKIP - no line length before a video mode is set");
    return;
  }
  const double lines = std::trunc((static_cast<double>(pixelClock_) * exposure * 100 - shadow_[0x3014]) / lineLength);
  Put(kGroupedParameterHold, 1);
  Put(kCoarseIntegrationTime, static_cast<uint16_t>(static_cast<int64_t>(lines) & 0xFFFF));
  Put(kGroupedParameterHold, 0);
}

int32_t CCamMT9J003::SetGain(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  auto compose = [gain](uint16_t colour) { return static_cast<uint16_t>((gain & 0xFF00) | (colour & 0x7F)); };
  int32_t r = Put(kGroupedParameterHold, 1);
  r |= Put(0x305A, compose(red));
  r |= Put(0x3058, compose(blue));
  r |= Put(0x305C, compose(greenBlue));
  r |= Put(0x3056, compose(greenRed));
  r |= Put(kGroupedParameterHold, 0);
  lastGains_[0] = gain;
  lastGains_[1] = blue;
  lastGains_[2] = red;
  lastGains_[3] = greenBlue;
  lastGains_[4] = greenRed;
  gainsSet_ = true;
  return r;
}

void CCamMT9J003::RestoreAfterReset() {
  if (gainsSet_) SetGain(lastGains_[0], lastGains_[1], lastGains_[2], lastGains_[3], lastGains_[4]);
  SetExpose(currentExposure_);
}

int32_t CCamMT9J003::RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gainLevel, int32_t) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamMT9J003::RestoreSettings: START");
  uint32_t g = static_cast<uint32_t>(gainLevel);
  if (g == 0) g = 1;
  if (g > 10) g = 10;
  // UV (3) at the top gain level has a row of its own (30).
  const uint32_t key = lightMode == 3 ? (g == 6 ? 30u : 3u) : RestoreLightKey(lightMode, g);
  CiLog("CCamMT9J003::RestoreSettings: Calibration data for Video Mode {:#X} and Light Mode {:#X}  (Gain = {}) ",
        videoMode, key, g);
  uint32_t index = 0;
  if (!FindSettingsRow(static_cast<uint32_t>(videoMode), key, &index)) {
    CiLog("CCamMT9J003::RestoreSettings: ERROR - Calibration data was not found");
    return 0;
  }
  const SettingsRow row = settings_[index];
  uint16_t exposure = row.exposure;
  LogRestoredRow(row, exposure);
  if (lightMode == 3 && g != 6) {
    uint32_t uv = 0;
    if (!FindExact(static_cast<uint32_t>(videoMode), 30, &uv)) uv = 0;
    const int32_t step = (static_cast<int32_t>(settings_[uv].exposure) - exposure) / 5;
    exposure = static_cast<uint16_t>(exposure + static_cast<int32_t>(g - 1) * step);
    CiLog("CCamMT9J003::RestoreSettings:    nGainUV = {} (1-10)", g);
    CiLog("CCamMT9J003::RestoreSettings:    Exposure = {} * 100 us", exposure);
  }
  currentExposure_ = exposure;
  SetGain(row.gain, row.blue, row.red, row.greenBlue, row.greenRed);
  SetExpose(exposure);
  return 0;
}

int32_t CCamMT9J003::GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) {
  if (!lock_) return CCamMicronChip::GetFrameCounters(bad, consecutive, divider);
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return CCamMicronChip::GetFrameCounters(bad, consecutive, divider);
}

int32_t CCamMT9J003::GetVideoModeFor(int32_t frameMode, int32_t* videoMode) {
  if (!videoMode) return kBadArgument;
  switch (frameMode) {
    case 0: *videoMode = 28; break;
    case 1: *videoMode = 24; break;
    case 2: *videoMode = 25; break;
    default: break;
  }
  return 0;
}

int32_t CCamMT9J003::ExecuteCommand(int32_t code, void* out) {
  if (code < 1 || code > 21) return kBadArgument;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (code != VEC_GET_JPEG_MODE || !out) return kBadArgument;
  const uint32_t zero = 0;
  std::memcpy(out, &zero, 4);
  return 0;
}

int32_t CCamMT9J003::CalibrateBrightness(double t, int32_t T, double U, int32_t A, double u, uint16_t*,
                                         uint16_t* exposure) {
  if (!exposure) return kBadArgument;
  double e = *exposure;
  auto signChange = [&](double err) { return (prevError_ < 0 && 0 < err) || (err < 0 && 0 < prevError_); };
  auto step = [&](double err, double eF) {
    if (signChange(err)) {
      const double a = std::abs(static_cast<double>(prevError_)), b = std::abs(err);
      const double pe = prevExpose_;
      prevExpose_ = *exposure;
      e = (e * a + pe * b) / (a + b);
    } else {
      prevExpose_ = *exposure;
      e = std::trunc(e * eF);
    }
  };
  auto finish = [&](int32_t err) {
    if (err == 0) err = 1;  // not met: never reported as success
    *exposure = static_cast<uint16_t>(std::clamp(std::trunc(e), 1.0, 65535.0));
    prevError_ = err;
    return err;
  };
  if (U <= 0 || u < 0.001) {
    const int32_t err = T - A;
    if (U <= 0 && t > std::abs(err / 100.0)) {
      CiLog("CCamMT9J003::CalibrateBrightness: CALIBRATION OK");
      return 0;
    }
    step(err, 1 + err / 255.0);
    return finish(err);
  }
  const double err = (U - u) * 100;
  if (10 * t > std::abs(U * 100 - u * 100)) {
    CiLog("CCamMT9J003::CalibrateBrightness: CALIBRATION OK");
    return 0;
  }
  step(err, std::abs(err) < 25 ? 1 + err / 25 : 1 + err / 100);
  const auto rounded = static_cast<int32_t>(std::lround(err));
  return finish(rounded != 0 ? rounded : (err > 0 ? 1 : -1));
}

}  // namespace ci
