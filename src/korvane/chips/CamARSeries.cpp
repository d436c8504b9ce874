#include "korvane/chips/CamARSeries.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "korvane/chips/AveragedFrame.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using hwdeviceqzt::CiLog;
using hwdeviceqzt::kBadArgument;

namespace {

constexpr int32_t kInvalidVideoMode = -19712;
constexpr int32_t kNoUsableFrame = -13;

}  // namespace

CCamARSeries::CCamARSeries(ArVariant variant, const char* name) : variant_(variant), name_(name) {
  if (variant_ == ArVariant::AR1335_2) skipFrame_ = 0;
  // The sensor's global gain per index: four steps, then two, then one.
  uint32_t i = 0;
  for (uint16_t v = 0x2010; v <= 0x2020; v += 4) globalGainTable_[i++] = v;
  for (uint16_t v = 0x2022; v <= 0x2030; v += 2) globalGainTable_[i++] = v;
  for (uint16_t v = 0x2031; v <= 0x203F; ++v) globalGainTable_[i++] = v;
}

std::unique_lock<std::recursive_mutex> CCamARSeries::Hold() {
  if (!lock_) return {};
  return std::unique_lock<std::recursive_mutex>(*lock_);
}

// ---------------------------------------------------------------- registers

int32_t CCamARSeries::WriteRegSensor(uint16_t reg, const uint16_t* values, uint32_t count) {
  if (!values || count == 0) return kBadArgument;
  auto hold = Hold();
  const int32_t r = ap_.WriteRegSensor(sensorAddress_, reg, values, count);
  CiLog("{}::WriteRegSensor: reg = {:#06x}, value = {:#06x}, count = {}, res = {}", name_, reg, values[0], count, r);
  return r;
}

int32_t CCamARSeries::ReadRegSensor(uint16_t reg, uint16_t* value) {
  if (!value) return kBadArgument;
  auto hold = Hold();
  const int32_t r = ap_.ReadRegSensor(sensorAddress_, reg, value, 1);
  CiLog("{}::ReadRegSensor: reg = {:#06x}, value = {:#06x}, res = {}", name_, reg, *value, r);
  return r;
}

int32_t CCamARSeries::WriteRegICP(uint16_t reg, const uint16_t* values, uint32_t count) {
  if (!values || count == 0) return kBadArgument;
  auto hold = Hold();
  const int32_t r = ap_.WriteRegICP(reg, values, count);
  CiLog("{}::WriteRegICP: reg = {:#06x}, value = {:#06x}, count = {}, res = {}", name_, reg, values[0], count, r);
  return r;
}

int32_t CCamARSeries::WriteRegICP(const uint32_t* value) {
  if (!value) return kBadArgument;
  auto hold = Hold();
  const int32_t r = ap_.WriteRegICP32(0x60E8, value, 1);
  CiLog("{}::WriteRegICP: reg = 0x60e8, value = {:#010x}, res = {}", name_, *value, r);
  return r;
}

int32_t CCamARSeries::ReadRegICP(uint16_t reg, uint16_t* value) {
  if (!value) return kBadArgument;
  auto hold = Hold();
  const int32_t r = ap_.ReadRegICP(reg, value, 1);
  CiLog("{}::ReadRegICP: reg = {:#06x}, value = {:#06x}, res = {}", name_, reg, *value, r);
  return r;
}

int32_t CCamARSeries::ReadReg(uint16_t reg, uint16_t* value) {
  if (!value) return kBadArgument;
  auto hold = Hold();
  return ReadRegSensor(reg, value);
}

int32_t CCamARSeries::WriteReg(uint16_t reg, uint16_t value) {
  auto hold = Hold();
  return WriteRegSensor(reg, &value, 1);
}

int32_t CCamARSeries::WriteRegICP(uint16_t reg, uint16_t value) {
  auto hold = Hold();
  return WriteRegICP(reg, &value, 1);
}

int32_t CCamARSeries::GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) {
  if (!bad || !consecutive || !divider) return kBadArgument;
  auto hold = Hold();
  *bad = static_cast<uint32_t>(totalBadFrames_);
  *consecutive = simBadFrames_;
  *divider = freqDivider_;
  return 0;
}

int32_t CCamARSeries::GetVideoModeFor(int32_t, int32_t* mode) {
  if (!mode) return kBadArgument;
  *mode = variant_ == ArVariant::AR0522 ? 7 : variant_ == ArVariant::AR1335 ? 54 : 50;
  return 0;
}

void CCamARSeries::Gains(uint16_t out[5]) const {
  out[0] = gain_;
  out[1] = blueGain_;
  out[2] = redGain_;
  out[3] = greenBlue_;
  out[4] = greenRed_;
}

// ----------------------------------------------------------------- exposure

int32_t CCamARSeries::CoprocessorCalculateAndSetExpose(int32_t exposure) {
  auto hold = Hold();
  const uint32_t micro = static_cast<uint32_t>(exposure) * 100u;
  int32_t r = ap_.WriteRegICP32(0x500C, &micro, 1);
  CiLog("{}::CoprocessorCalculateAndSetExpose: exposure = {} * 100 us, res = {}", name_, exposure, r);
  if (variant_ == ArVariant::AR0522) {
    int32_t frameTime = 0;
    if (r == 0) {
      exposure_ = exposure;
      uint32_t f = 0;
      r = ap_.ReadRegICP32(0x00E0, &f, 1);
      if (r != 0) f = 0;
      frameTime = exposure / 10.0 > f / 1000.0 ? static_cast<int32_t>(exposure / 10.0 + 1) : static_cast<int32_t>(f / 1000.0 + 5);
    }
    totalFrameTime_ = frameTime;
    skipFrame_ = 1;
    return r;
  }
  exposure_ = exposure;
  uint32_t f = 0;
  const int32_t read = ap_.ReadRegICP32(0x00E0, &f, 1);
  if (read != 0) f = 0;
  r |= read;
  const int32_t frameTime =
      exposure / 10.0 > f / 1000.0 ? static_cast<int32_t>(exposure / 10.0 + 1) : static_cast<int32_t>(f / 1000.0 + 5);
  const uint32_t ticks = static_cast<uint32_t>(frameTime) * 256000u;
  r |= WriteRegICP(&ticks);
  totalFrameTime_ = r == 0 ? frameTime : 0;
  return r;
}

int32_t CCamARSeries::SensorCalculateAndSetExpose(int32_t exposure) {
  auto hold = Hold();
  uint16_t vt = 0, pre = 0, mult = 0, line = 0;
  int32_t r = ReadRegSensor(0x0300, &vt);
  r |= ReadRegSensor(0x0304, &pre);
  r |= ReadRegSensor(0x0306, &mult);
  r |= ReadRegSensor(0x300C, &line);
  int32_t frameTime = 0;
  if (r == 0 && vt != 0 && pre != 0 && line != 0) {
    const double clock = static_cast<double>(mult) * 24.0 * 2.0 / pre / vt;
    // The register holds 16 bits: a longer exposure is the longest it takes.
    const double wanted = exposure * 100.0 * clock / line;
    const uint16_t rows = static_cast<uint16_t>(wanted >= 65535.0 ? 65535 : wanted <= 0 ? 0 : static_cast<int64_t>(wanted));
    r |= WriteRegSensor(0x0104, 1);
    r |= WriteRegSensor(0x3012, rows);
    r |= WriteRegSensor(0x0104, 0);
    if (r == 0) {
      exposure_ = exposure;
      uint16_t length = 0;
      r |= ReadRegSensor(0x300C, &line);
      r |= ReadRegSensor(0x300A, &length);
      if (r == 0 && clock > 0) {
        frameTime = static_cast<int32_t>(static_cast<double>(length) * line / (clock * 1000.0));
        if (frameTime < exposure / 10) frameTime = exposure / 10;
      }
    }
    CiLog("{}::SensorCalculateAndSetExpose: exposure = {} * 100 us, rows = {}, frame = {} ms", name_, exposure, rows,
          frameTime);
  } else if (r == 0) {
    // A sensor without its clock registers set cannot be timed.
    r = hwdeviceqzt::kFailure;
  }
  totalFrameTime_ = r == 0 ? frameTime : 0;
  return r;
}

int32_t CCamARSeries::ovSetManualFocus(uint16_t focus) {
  if (focus == focus_) {
    CiLog("{}::ovSetManualFocus: Focus is the same, return", name_);
    return 0;
  }
  auto hold = Hold();
  const uint16_t value = focus & 0xFF;
  const int32_t r = ap_.WriteRegICP(0x505C, &value, 1);
  focus_ = focus;
  CiLog("{}::ovSetManualFocus: focus = {}, res = {}", name_, focus, r);
  return r;
}

int32_t CCamARSeries::SetICPsettings(int32_t light) {
  CiLog("{}::SetICPsettings: Light = {}", name_, light);
  uint16_t v[4];
  switch (light) {
    case 2: case 8: case 9: case 10: case 25: case 26: case 27: v[0] = 0x0000; v[1] = 0x1000; v[2] = 0x0900; v[3] = 0x0432; break;
    case 3: case 30: v[0] = 0x1000; v[1] = 0x1E00; v[2] = 0x4000; v[3] = 0x0402; break;
    case 1: v[0] = 0x0800; v[1] = 0x1000; v[2] = 0x1000; v[3] = 0x0432; break;
    default: v[0] = 0x0800; v[1] = 0x1000; v[2] = 0x2000; v[3] = 0x0432; break;
  }
  auto hold = Hold();
  const uint16_t regs[4] = {0x7006, 0x700A, 0x52CC, 0x52CA};
  int32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= WriteRegICP(regs[i], &v[i], 1);
  return r;
}

int32_t CCamARSeries::SetGainWB(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed) {
  auto hold = Hold();
  int32_t r = 0;
  if (variant_ == ArVariant::AR1335_2) {
    if (gain >= 28) {
      // The table has 28 steps; a larger index is refused, nothing written.
      CiLog("{}::SetGainWB: ERROR - gain index {} out of range", name_, gain);
      return kBadArgument;
    }
    r |= WriteRegSensor(0x305E, globalGainTable_[gain]);
    const uint16_t regs[4] = {0x3056, 0x3058, 0x305A, 0x305C};
    const uint16_t gains[4] = {greenRed, blue, red, greenBlue};
    for (int i = 0; i < 4; ++i) {
      uint16_t word = 0;
      ReadRegSensor(regs[i], &word);
      r |= WriteRegSensor(regs[i], static_cast<uint16_t>((word & 0x7F) | (gains[i] << 7)));
    }
  } else {
    int32_t c = 0, f = 0;
    const double g = gain;
    if (gain > 16) {
      const double ratio = static_cast<double>(gain / 16);
      if (variant_ == ArVariant::AR0522) {
        c = static_cast<int32_t>(std::log2(ratio));
        f = static_cast<int32_t>(32.0 - std::pow(2.0, c) * 32.0 * 16.0 / g);
      } else {
        c = static_cast<int32_t>(std::log2(ratio) + 1.0);
        f = static_cast<int32_t>(32.0 - std::pow(2.0, c - 1) * 32.0 * 16.0 / g);
      }
    } else if (variant_ == ArVariant::AR1335) {
      c = 1;
    }
    const uint16_t a = static_cast<uint16_t>(16 * c + f);
    r |= WriteRegSensor(0x0104, 1);
    r |= WriteRegSensor(0x305E, static_cast<uint16_t>(0x2000 + a));
    r |= WriteRegSensor(0x3056, static_cast<uint16_t>(128 * greenRed + a));
    r |= WriteRegSensor(0x3058, static_cast<uint16_t>(128 * blue + a));
    r |= WriteRegSensor(0x305A, static_cast<uint16_t>(128 * red + a));
    r |= WriteRegSensor(0x305C, static_cast<uint16_t>(128 * greenBlue + a));
    r |= WriteRegSensor(0x0104, 0);
  }
  gain_ = gain;
  blueGain_ = blue;
  redGain_ = red;
  greenBlue_ = greenBlue;
  greenRed_ = greenRed;
  return r;
}

// ------------------------------------------------------------ colour matrix

bool CCamARSeries::Record(uint32_t index, SpecificRecord* out) const {
  if (!out || index >= kSpecificRecords) return false;
  std::memcpy(out, specificData_ + index * sizeof(SpecificRecord), sizeof(SpecificRecord));
  return true;
}

bool CCamARSeries::StoreRecord(uint32_t index, const SpecificRecord& record) {
  if (index >= kSpecificRecords) return false;
  std::memcpy(specificData_ + index * sizeof(SpecificRecord), &record, sizeof(SpecificRecord));
  return true;
}

int32_t CCamARSeries::SetSpecificValues(const void* entry) {
  if (!entry) return kBadArgument;
  const auto* e = static_cast<const ColorMatrixEntry*>(entry);
  if (!e->matrix) return kBadArgument;
  const int32_t light = MapLightB(e->lightMode);
  uint32_t index = 0;
  bool found = false;
  for (uint64_t i = 0; i < settingsCount_ && i < kSettingsRows; ++i) {
    const SettingsRow& row = settings_[i];
    if (row.videoMode == static_cast<uint32_t>(e->videoMode) && row.lightMode == static_cast<uint32_t>(light) &&
        row.level == e->camera) {
      index = static_cast<uint32_t>(i);
      found = true;
      break;
    }
  }
  if (!found) return 1;
  SpecificRecord record{};
  if (!Record(index, &record)) {
    // The block holds 14 records; an entry past them has nowhere to keep
    // its matrix.
    CiLog("{}::WriteColorCorrectionMat: entry {} has no record in the block", name_, index);
    return 1;
  }
  record.bColorMatrix = 1;
  const float* m = e->matrix;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) record.aColorMatrix[4 * r + c] = m[3 * (2 - c) + (2 - r)];
    record.aColorMatrix[4 * r + 3] = 0.0f;
  }
  StoreRecord(index, record);
  return 0;
}

int32_t CCamARSeries::GetSpecificValues(void* request) {
  if (!request) return kBadArgument;
  auto* q = static_cast<ColorMatrixRequest*>(request);
  int32_t light = korvane::GetLightModeByFlags(q->lightFlags, static_cast<uint32_t>(deviceType_));
  if (q->secondLight != 0) {
    if (light == 1) light = 23;
    else if (light == 2) light = 25;
  }
  if (specificVersion_ == 0) return 3;
  if (!q->camera || (*q->camera != 1 && *q->camera != 2) || !q->matrix) return 2;
  light = MapLightB(light);
  for (uint32_t i = 0; i < kSpecificRecords; ++i) {
    SpecificRecord record{};
    Record(i, &record);
    if (record.nLightMode != light || record.nCamera != *q->camera) continue;
    if (record.bColorMatrix != 1) return 1;
    std::memcpy(q->matrix, record.aColorMatrix, sizeof record.aColorMatrix);
    return 0;
  }
  return 2;
}

// -------------------------------------------------------------- video modes

int32_t CCamARSeries::Bridge(const uint8_t* command, uint32_t length, const char* what) {
  if (!usb_) return kBadArgument;
  auto hold = Hold();
  const int32_t r = usb_->SendCommand(command, length, nullptr, 0);
  CiLog("{}::{}: res = {}", name_, what, r);
  return r;
}

int32_t CCamARSeries::cxGPIFLoad() {
  if (!usb_) return kBadArgument;
  auto hold = Hold();
  if (busWidth_ == 2) {
    CiLog("{}::cxGPIFLoad: eBusWidth is the same = {}", name_, busWidth_);
    return 0;
  }
  const uint8_t command[3] = {0x30, 2, 0x01};
  const int32_t r = Bridge(command, 3, "cxGPIFLoad");
  Pause(200);
  // The width is recorded whatever the bridge answered: the status goes back
  // to the caller, and later mode switches do not send the load again.
  busWidth_ = 2;
  return r;
}

int32_t CCamARSeries::cxMIPISleep() {
  const uint8_t command[2] = {0x28, 0x03};
  return Bridge(command, 2, "cxMIPISleep");
}

int32_t CCamARSeries::cxMIPIWakeUp() {
  const uint8_t command[2] = {0x28, 0x02};
  return Bridge(command, 2, "cxMIPIWakeUp");
}

int32_t CCamARSeries::cxMIPIConfig(const korvane::SensorInterfacePreset& config, uint16_t width) {
  korvane::SensorInterfacePreset sent = config;
  if (width != 0) sent.horizontalResolution = width;
  const auto wire = MipiConfigWire(sent);
  uint8_t command[17] = {0x28, 0x01};
  std::memcpy(command + 2, wire.data(), wire.size());
  return Bridge(command, sizeof command, "cxMIPIConfig");
}

int32_t CCamARSeries::GetVideoMode() {
  auto hold = Hold();
  return videoMode_;
}

int32_t CCamARSeries::FullModeSequence(uint16_t sensorMode, uint16_t reg201C, uint16_t reg2020,
                                       const uint16_t window[4], bool reset301A) {
  int32_t r = WriteRegICP(0x200C, 0x1000);
  r |= ap_.InitOutputSizeBySensor();
  if (reset301A) r |= WriteRegSensor(0x301A, 0x000C);
  r |= ap_.SetSensorMode(sensorMode);
  const uint16_t pair[2] = {reg201C, 0};
  r |= WriteRegICP(0x201C, pair, 2);
  r |= WriteRegICP(0x2020, reg2020);
  r |= ap_.SetControlByte(0x81);
  r |= WriteRegSensor(0x3004, window[0]);
  r |= WriteRegSensor(0x3002, window[2]);
  r |= WriteRegSensor(0x3008, window[1]);
  r |= WriteRegSensor(0x3006, window[3]);
  uint16_t control = 0;
  r |= ReadRegICP(0x1000, &control);
  r |= WriteRegICP(0x1000, static_cast<uint16_t>(control | 0x2000));
  return r;
}

int32_t CCamARSeries::SetVideoMode(int32_t mode) {
  if (mode == videoMode_ && forceVideoMode_ == 0) return 0;
  switch (variant_) {
    case ArVariant::AR0522: return SetVideoModeAR0522(mode);
    case ArVariant::AR1335: return SetVideoModeAR1335(mode);
    default: return SetVideoModeAR1335_2(mode);
  }
}

int32_t CCamARSeries::SetVideoModeAR0522(int32_t mode) {
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  if (korvane::GetVideoModeSize(mode, &width, &height, &size) != 0) {
    CiLog("{}::SetVideoMode: Invalid video mode!", name_);
    return kInvalidVideoMode;
  }
  auto hold = Hold();
  int32_t r = cxGPIFLoad();
  r |= cxMIPISleep();
  korvane::GetSensorInterfacePreset(2, &mipiConfig_);
  r |= cxMIPIConfig(mipiConfig_, static_cast<uint16_t>(width));
  static constexpr uint16_t kWindow[4] = {4, 2595, 4, 1947};
  if (mode == 7) {
    r |= FullModeSequence(1, 64, 0x0700, kWindow, true);
  } else if (mode == 19) {
    r |= FullModeSequence(2, 32, 0x0E00, kWindow, true);
  } else if (mode == 23) {
    if (!ap_.OutputSizeSet()) {
      r |= ap_.SetSensorMode(0);
      r |= ap_.SetOutputSize(1920, 1080);
      r |= WriteRegICP(0x2032, static_cast<uint16_t>(ap_.JpegOutput() ? 1920 : 0));
    }
  } else {
    // A size without a sequence programs nothing beyond the receiver width.
    CiLog("{}::SetVideoMode: mode {} has no sequence", name_, mode);
    r = kBadArgument;
  }
  cxMIPIWakeUp();
  forceVideoMode_ = 0;
  // The mode is recorded also on -2 or a failed access: the receiver was
  // already configured for its width, so the next switch back must program
  // the sensor and the receiver again instead of answering "same mode".
  skipFrame_ = 1;
  videoMode_ = mode;
  CiLog("{}::SetVideoMode: mode = {}, res = {}", name_, mode, r);
  return r;
}

int32_t CCamARSeries::SetVideoModeAR1335(int32_t mode) {
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  if (korvane::GetVideoModeSize(mode, &width, &height, &size) != 0) {
    CiLog("{}::SetVideoMode: Invalid video mode!", name_);
    return kInvalidVideoMode;
  }
  auto hold = Hold();
  int32_t r = cxGPIFLoad();
  r |= cxMIPISleep();
  korvane::GetSensorInterfacePreset(2, &mipiConfig_);
  r |= cxMIPIConfig(mipiConfig_, static_cast<uint16_t>(width));
  static constexpr uint16_t kWindow[4] = {16, 4191, 0, 3119};
  if (mode == 53) {
    r |= FullModeSequence(0, 24, 0x0A00, kWindow, false);
  } else if (mode == 54) {
    r |= FullModeSequence(2, 24, 0x1900, kWindow, false);
  } else if (mode == 23) {
    if (!ap_.OutputSizeSet()) {
      r |= ap_.SetOutputSize(1920, 1080);
      r |= WriteRegICP(0x2032, static_cast<uint16_t>(ap_.JpegOutput() ? 1920 : 0));
    }
  } else {
    CiLog("{}::SetVideoMode: mode {} has no sequence", name_, mode);
    r = kBadArgument;
  }
  cxMIPIWakeUp();
  forceVideoMode_ = 0;
  // Recorded also on -2 or a failure, as on the AR0522.
  SensorCalculateAndSetExpose(exposure_);
  videoMode_ = mode;
  CiLog("{}::SetVideoMode: mode = {}, res = {}", name_, mode, r);
  return r;
}

int32_t CCamARSeries::SetVideoModeAR1335_2(int32_t mode) {
  struct Mode {
    int32_t mode;
    uint16_t width, height, sensorMode;
    bool writesSensorMode;
  };
  static constexpr Mode kModes[4] = {
      {23, 1920, 1080, 0, false}, {49, 4200, 3120, 0, true}, {50, 2100, 1560, 2, true}, {51, 3360, 2496, 0, true}};
  const Mode* m = nullptr;
  for (const Mode& k : kModes)
    if (k.mode == mode) m = &k;
  auto hold = Hold();
  int32_t r = cxGPIFLoad();
  r |= cxMIPISleep();
  korvane::GetSensorInterfacePreset(2, &mipiConfig_);
  if (m) {
    r |= cxMIPIConfig(mipiConfig_, m->width);
    if (!ap_.OutputSizeSet()) {
      if (m->writesSensorMode) r |= ap_.SetSensorMode(m->sensorMode);
      r |= ap_.SetOutputSize(m->width, m->height);
      r |= WriteRegICP(0x2032, static_cast<uint16_t>(ap_.JpegOutput() ? m->width : 0));
    }
  }
  cxMIPIWakeUp();
  forceVideoMode_ = 0;
  if (!m) {
    CiLog("{}::SetVideoMode: mode {} has no sequence", name_, mode);
    r = kBadArgument;
  }
  // Recorded also on -2 or a failure, as on the AR0522.
  CoprocessorCalculateAndSetExpose(exposure_);
  videoMode_ = mode;
  CiLog("{}::SetVideoMode: mode = {}, res = {}", name_, mode, r);
  return r;
}

// ------------------------------------------------------------------- frames

int32_t CCamARSeries::GetRawFrameInternal(uint8_t* buffer, uint32_t length) {
  if (!buffer || !usb_ || length < 8) return kBadArgument;
  const bool jpeg = ap_.JpegOutput();
  uint8_t* target = jpeg ? buffer + 4 : buffer;
  auto hold = Hold();
  int32_t s = usb_->AsyncReadFile(target, length, jpeg);
  if (s == hwdeviceqzt::kFailure) {
    // The transport refuses reads of a device that is gone.
    CiLog("{}::GetRawFrameInternal: device disconnected", name_);
    return hwdeviceqzt::kDisconnected;
  }
  const uint8_t trigger[1] = {0x1F};
  usb_->SendCommand(trigger, 1, nullptr, 0);
  uint32_t got = 0;
  if (variant_ == ArVariant::AR0522) {
    timeout_ = static_cast<int32_t>(exposeCoeff_ * 2 * totalFrameTime_);
    CiLog("{}::GetRawFrameInternal: TIMEOUT = {}, m_dExposeCoeff = {}, m_nTotalFrameTime = {}", name_, timeout_,
          exposeCoeff_, totalFrameTime_);
  } else {
    timeout_ = 3000;
  }
  if (s == 0) s = usb_->GetResultsBlocked(static_cast<uint32_t>(timeout_ < 0 ? 0 : timeout_), &got);
  ++framesRead_;
  bool good = false;
  if (!jpeg) {
    // A transfer that reported any error is no good frame even when the
    // count came whole: it takes the FIFO reset and still answers its error.
    good = s != hwdeviceqzt::kBadFrame && got == length && s == 0;
  } else if (s != hwdeviceqzt::kBadFrame) {
    bool startOfScan = false;
    uint32_t end = 0;
    for (uint32_t i = 4; i + 2 <= length; ++i) {
      if (buffer[i] != 0xFF) continue;
      if (buffer[i + 1] == 0xDA) startOfScan = true;
      if (buffer[i + 1] == 0xD9) {
        end = i;
        break;
      }
    }
    const uint32_t jpegLength = end ? end - 2 : 0;
    std::memcpy(buffer, &jpegLength, 4);
    good = jpegLength != 0 && startOfScan && s == 0;
    if (!good) CiLog("{}::GetRawFrameInternal: Can't Find start and end of frame", name_);
  }
  if (good) return s;
  ++simBadFrames_;
  ++totalBadFrames_;
  const int32_t a = StopFifo();
  Pause(50);
  const int32_t b = AbortRead();
  Pause(50);
  const int32_t c = StartFifo();
  Pause(50);
  if (a == hwdeviceqzt::kFifoOrRegisterFailed || b == hwdeviceqzt::kFifoOrRegisterFailed ||
      c == hwdeviceqzt::kFifoOrRegisterFailed)
    return hwdeviceqzt::kFifoOrRegisterFailed;
  // A frame that came short or without its markers is no frame, even when
  // the transfer itself reported no error.
  if (s == 0 || s == hwdeviceqzt::kBadFrame || s == -46) return kNoUsableFrame;
  return s;
}

int32_t CCamARSeries::GetRawFrames(uint8_t** buffers, uint32_t length, uint32_t count) {
  if (variant_ == ArVariant::AR1335_2) return 0;
  if (!buffers || count > 255) return kBadArgument;
  return GetAveragedFrame([this](uint8_t* b, uint32_t n) { return GetRawFrame(b, n); }, buffers[0], length,
                          static_cast<uint8_t>(count));
}

int32_t CCamARSeries::GetRawFrame(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0) return kBadArgument;
  // Failed reads of one call are bounded: after this many the last
  // result is the answer.
  constexpr int kMaxFailedReads = 10;
  int frameCntr = 1;
  int exitDo = 1;
  int failed = 0;
  bool lateLightsSkipped = false;
  int32_t r = 0;
  if (variant_ != ArVariant::AR1335_2) WriteRegSensor(0x301A, 0x040E);
  while (frameCntr != 0) {
    --frameCntr;
    auto hold = Hold();
    CiLog("{}::GetRawFrame: FreqDiv = {}, bExitDo = {}, m_nSimBadFrames = {}, frameCntr = {}", name_, freqDivider_,
          exitDo, simBadFrames_, frameCntr);
    for (;;) {
      if (forceVideoMode_) {
        if (variant_ == ArVariant::AR0522) CiLog("{}::GetRawFrame: ReSetVideoMode", name_);
        r = SetVideoMode(videoMode_);
        if (r != 0) break;
      }
      const int64_t start = Clock().NowMs();
      r = GetRawFrameInternal(buffer, length);
      if (variant_ != ArVariant::AR1335_2)
        CiLog("{}::GetRawFrame: frame read in {} ms", name_, Clock().NowMs() - start);
      if (r == 0) {
        exitDo = 0;
        if (variant_ == ArVariant::AR1335_2 && frameCntr == 0 && skipFrame_ == 0 && !lateLightsSkipped) {
          const int64_t d = std::llabs(Clock().NowNs() - lightOn_.tTime) / 1000000;
          if (totalFrameTime_ * exposeCoeff_ > static_cast<double>(d)) {
            // Once a call: the frames read meanwhile settle the light.
            skipFrame_ = 1;
            lateLightsSkipped = true;
            CiLog("{}::GetRawFrame: Late lights, skip one more frame", name_);
          }
        }
        break;
      }
      if (r == hwdeviceqzt::kFifoOrRegisterFailed || r == hwdeviceqzt::kDriverCallFailed) {
        CiLog("{}::GetRawFrame: nRes = {}", name_,
              r == hwdeviceqzt::kFifoOrRegisterFailed ? "RE_DriverReguest" : "RE_FirmwareResponse");
        frameCntr = 0;
        skipFrame_ = 0;
        exitDo = 0;
        break;
      }
      if (r == hwdeviceqzt::kDisconnected || ++failed >= kMaxFailedReads) {
        // A gone device, or too many failed reads: no frame this call.
        CiLog("{}::GetRawFrame: ERROR - giving up, nRes = {}", name_, r);
        frameCntr = 0;
        skipFrame_ = 0;
        exitDo = 0;
        break;
      }
      if (variant_ != ArVariant::AR1335_2 && simBadFrames_ > 2) {
        CiLog("{}::GetRawFrame: ERROR: nRes = {}", name_, r);
        if (variant_ == ArVariant::AR1335)
          CiLog("{}::GetRawFrame: Can't get frame. Re-set video mode and try again", name_);
        frameCntr = 1;
        skipFrame_ = 1;
        exitDo = 1;
        forceVideoMode_ = 1;
        break;
      }
      if (exitDo == 0) break;
    }
    if (skipFrame_) {
      frameCntr = 3;
      skipFrame_ = 0;
      exitDo = 1;
    }
  }
  simBadFrames_ = 0;
  return r;
}

// ----------------------------------------------------------- initialisation

int32_t CCamARSeries::Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) {
  if (!device) return kBadArgument;
  reader_ = device;
  usb_ = dynamic_cast<hwdeviceqzt::IUsbDevice*>(device->GetUsbDevice());
  if (!usb_) return hwdeviceqzt::kNoInterface;
  if (variant_ == ArVariant::AR0522) usb_->GetParam(2, &productId_);
  lock_ = usb_->GetLock();
  if (!lock_) return hwdeviceqzt::kNoDeviceLock;
  memory_ = dynamic_cast<hwdeviceqzt::IMemory*>(device->GetMemory());
  i2c_ = dynamic_cast<hwdeviceqzt::II2C*>(device->GetI2C());
  firmware_ = device->GetFirmware();
  port_ = device->GetPort();
  if (!memory_ || !i2c_ || !firmware_ || !port_) return hwdeviceqzt::kNoInterface;
  newFirmware_ = false;
  if (record) {
    std::memcpy(&deviceType_, record, 4);
    newFirmware_ = record[10] != 0;
    initFlag_ = record[10];
  }
  const bool ar0522 = variant_ == ArVariant::AR0522;
  sensorAddress_ = !newFirmware_ ? 0x36 : ar0522 ? 0xC036 : 0x4236;
  ap_.Setup(i2c_, sensorAddress_, newFirmware_, ar0522 ? 0x0E : 0x0C);
  if (ar0522) {
    korvane::hw::ILight* light = device->GetLightController(false);
    uint16_t version = 0;
    if (!light || light->GetVersion(&version, false) != 0 || version < 0x2D0B) ap_.SetDevice(0x073C);
  }
  auto hold = Hold();
  CiLog("{}::Initialize: START, device type = {}, new firmware = {}", name_, deviceType_, newFirmware_ ? 1 : 0);
  std::memset(static_cast<void*>(settings_), 0xFF, sizeof settings_);
  settingsCount_ = 0;
  freqDivider_ = 0;
  if (ar0522) focus_ = 0;
  uint8_t version[6] = {};
  uint8_t byte = 0;
  int32_t r = usb_->GetParam(1, version);
  if (r == 0) r = usb_->GetParam(5, &byte);
  if (r == 0) r = usb_->GetParam(6, &byte);
  if (r != 0) return r;
  const bool fx3 = usb_->IsFx3();
  CiLog("{}::Initialize: FX3 = {}", name_, fx3 ? 1 : 0);
  r = CCamVideoChip::LoadSettings();
  if (r != 0) return r;
  int32_t specific = 0;
  if (variant_ != ArVariant::AR1335_2) {
    specific = LoadSpecificCalibration();
    specificRecords_ = specificData_;
  }
  uint32_t portValue = 0x00100010;
  r = RWDirPortFX3(0x001000FD, 0xFFFFFFFF) | RWPortFX3(&portValue, false, 0xFFFFFFFF) | specific;
  if (r != 0) return r;
  r = SensorReset();
  if (r != 0) {
    CiLog("{}::Initialize: ERROR - SensorReset = {}", name_, r);
    return r;
  }
  r = StopFifo();
  r |= AbortRead();
  r |= StartFifo();
  CiLog("{}::Initialize: END({})", name_, r);
  return r;
}

int32_t CCamARSeries::StartCoProcessor() {
  uint16_t state = 0;
  if (ap_.ReadRegICP(0x6002, &state, 1) == 0 && state == 0xFFFF) {
    // A running firmware stays: loading again would reset the chip.
    CiLog("{}::SensorReset: co-processor already runs", name_);
    return 0;
  }
  const char* name = nullptr;
  uint32_t expected = 0;
  if (variant_ == ArVariant::AR0522) {
    const bool a = productId_ == 0xE2BA || productId_ == 0xE3BA;
    name = a ? kAr0522ImageA : kAr0522ImageB;
    expected = a ? kAr0522ImageABytes : kAr0522ImageBBytes;
  } else {
    uint32_t size = 0;
    memory_->GetAvailableMemory(&size);
    const bool a = size < 400000;
    name = a ? kAr1335ImageA : kAr1335ImageB;
    expected = a ? kAr1335ImageABytes : kAr1335ImageBBytes;
  }
  std::vector<uint8_t> image;
  const int32_t loaded = hwdeviceqzt::LoadFirmwareImage(name, image);
  if (loaded != 0 || image.size() != expected) {
    CiLog("{}::SensorReset: ERROR - co-processor image {} is not installed or fails its manifest ({})", name_, name,
          loaded);
    return hwdeviceqzt::kFailure;
  }
  CoProcessorImage record;
  record.data = image.data();
  record.length = static_cast<uint32_t>(image.size());
  record.bootLength = kArImageBootLength;
  CiLog("{}::SensorReset: loading {} ({} bytes)", name_, name, record.length);
  return ap_.CoProcessorInit(&record);
}

int32_t CCamARSeries::DriverCheck() {
  uint16_t word = 0;
  ReadRegICP(0x6008, &word);
  WriteRegICP(0x6008, static_cast<uint16_t>(word & ~0x0002));
  uint8_t answer = 0;
  const int32_t r = ap_.ReadRegAct(0, &answer);
  ReadRegICP(0x6008, &word);
  WriteRegICP(0x6008, static_cast<uint16_t>(word & ~0x0002));
  if (word & 0x0002) CiLog("{}::SensorReset: DRV201 doesn't respond!", name_);
  return r;
}

int32_t CCamARSeries::SensorReset() {
  auto hold = Hold();
  CiLog("{}::SensorReset: START", name_);
  const bool ar0522 = variant_ == ArVariant::AR0522;
  const bool second = variant_ == ArVariant::AR1335_2;
  int32_t r = RWDirPortFX3(0x10, 0x10);
  uint32_t low = 0, high = 0x10;
  r |= RWPortFX3(&low, false, 0x10);
  Pause(100);
  r |= RWPortFX3(&high, false, 0x10);
  uint32_t size = 0;
  r |= memory_->GetAvailableMemory(&size);
  r |= StartCoProcessor();
  r |= StartFifo();
  Pause(60);
  r |= EOFCommand(ap_.JpegOutput());
  Pause(60);
  r |= WriteRegICP(0x5100, 0x1150);
  if (ar0522) {
    r |= WriteRegSensor(0x5102, 0);
    r |= WriteRegSensor(0x5104, 0);
  }
  r |= WriteRegICP(0x5002, 0x0290);
  if (second) {
    const int32_t w = WriteRegICP(0x100C, 0x0003);
    if (w == 0) ap_.SetLast100C(3);
    r |= w;
  } else {
    r |= WriteRegICP(0x502C, 0x0000);
  }
  r |= WriteRegICP(0x549A, 0xFC00);
  r |= ap_.ClearFlag2010();
  r |= ap_.SetFlags52CA();
  r |= ap_.ClearFlags5440();
  if (ar0522) {
    r |= WriteRegICP(0x7006, 0x1000);
    r |= WriteRegICP(0x700A, 0x1000);
    r |= WriteRegICP(0x7010, 0x1800);
    r |= ap_.SetFocusRange();
    uint16_t word = 0;
    r |= ReadRegICP(0x604E, &word);
    r |= WriteRegICP(0x604E, static_cast<uint16_t>((word & 0xFF1C) | 0x001C));
    r |= DriverCheck();
    r |= ap_.SetMode5058(3);
    ovSetManualFocus(75);
  } else {
    r |= WriteRegICP(0x7006, 0x0800);
    r |= WriteRegICP(0x700A, 0x1000);
    r |= WriteRegICP(0x700C, 0x0000);
    r |= WriteRegICP(0x7010, 0x0000);
  }
  Pause(500);
  forceVideoMode_ = 1;
  r |= SetVideoMode(videoMode_);
  if (variant_ != ArVariant::AR1335) {
    uint8_t header[4] = {};
    const int32_t h = memory_->Read(hwdeviceqzt::MR_LSCStatus, header, 4, 0);
    if (h == 0 && header[0] == 1) {
      const int32_t a = WriteRegSensor(0x3780, 0x0000);
      const int32_t b = LSCCommands(4);
      const int32_t c = WriteRegSensor(0x3780, 0x8000);
      CiLog("{}::SensorReset: lens shading applied ({}, {}, {})", name_, a, b, c);
    } else {
      CiLog("{}::SensorReset: no lens-shading table ({})", name_, h);
    }
  }
  if (ar0522) {
    ChipCameraParam focus;
    focus.nValue = 180;
    ExecuteCommand(VEC_SET_FOCUS, &focus);
    r |= WriteRegSensor(0x3780, 0x0000);
    r |= WriteRegSensor(0x3782, 0x0500);
    r |= WriteRegSensor(0x3784, 0x0400);
  } else if (variant_ == ArVariant::AR1335) {
    uint16_t word = 0;
    r |= ReadRegSensor(0x3040, &word);
    r |= WriteRegSensor(0x3040, static_cast<uint16_t>(word & 0x3FFF));
    r |= WriteRegSensor(0x3780, 0x0000);
    r |= WriteRegSensor(0x3782, 0x0834);
    r |= WriteRegSensor(0x3784, 0x0618);
  }
  if (!second) {
    uint16_t reset = 0;
    r |= ReadRegSensor(0x301A, &reset);
    r |= WriteRegSensor(0x301A, static_cast<uint16_t>(reset & ~0x0008));
    r |= WriteRegSensor(0x301E, 0x0000);
    r |= WriteRegSensor(0x301A, reset);
    for (uint16_t reg = 0x37C0; reg <= 0x37C6; reg += 2) r |= WriteRegSensor(reg, 0x0000);
  }
  if (variant_ == ArVariant::AR1335) {
    for (uint16_t base = 0x3600; base <= 0x3700; base += 0x40)
      for (uint16_t a = base; a <= base + 8; a += 2)
        for (uint16_t k = 0; k < 4; ++k) r |= WriteRegSensor(static_cast<uint16_t>(a + 10 * k), 0);
    for (uint16_t reg : {0x3600, 0x360A, 0x3614, 0x361E}) r |= WriteRegSensor(reg, 16);
  }
  CiLog("{}::SensorReset: END({})", name_, r);
  return r;
}

int32_t CCamARSeries::LSCCommands(int32_t kind) {
  if (kind != 4 || !memory_) return kBadArgument;
  auto hold = Hold();
  uint8_t header[4] = {};
  int32_t r = memory_->Read(hwdeviceqzt::MR_LSCStatus, header, 4, 0);
  if (r != 0 || header[0] != 1) {
    CiLog("{}::LSCCommands: no table ({})", name_, r);
    return r;
  }
  const uint32_t count = header[1] | static_cast<uint32_t>(header[2]) << 8;
  const bool wideValue = header[3] & 1, wideRegister = header[3] & 2;
  const uint32_t entry = 2 + (wideValue ? 1 : 0) + (wideRegister ? 1 : 0);
  std::vector<uint8_t> list(static_cast<size_t>(count) * entry);
  if (list.empty()) return 0;
  r = memory_->Read(hwdeviceqzt::MR_LSCData, list.data(), static_cast<uint32_t>(list.size()), 0);
  if (r != 0) {
    CiLog("{}::LSCCommands: ERROR - list read {}", name_, r);
    return r;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = list.data() + static_cast<size_t>(i) * entry;
    uint16_t reg = p[0];
    if (wideRegister) reg = static_cast<uint16_t>(reg | p[1] << 8);
    const uint8_t* v = p + (wideRegister ? 2 : 1);
    uint16_t value = v[0];
    if (wideValue) value = static_cast<uint16_t>(value | v[1] << 8);
    r = WriteRegSensor(reg, value);
  }
  CiLog("{}::LSCCommands: END({}), {} entries", name_, r, count);
  return r;
}

// ---------------------------------------------------------- settings restore

int32_t CCamARSeries::MapLightA(int32_t light, int32_t step) const {
  const int32_t g = step <= 0 ? 1 : step > 10 ? 10 : step;
  if (light == 4 || light == 11 || light == 12 || light == 13) return 4;
  if (light == 17) return 1;
  if (light == 18) return g <= 5 ? 17 + g : 22;
  if (light == 3 && g == 6) return 30;
  if (light == 39 && variant_ != ArVariant::AR1335_2) return 1;
  return light;
}

int32_t CCamARSeries::MapLightB(int32_t light) {
  switch (light) {
    case 7: return 1;
    case 10: return 2;
    case 13: return 4;
    case 4:
    case 18: return 18;
    default: return light;
  }
}

bool CCamARSeries::FindRow(uint32_t videoMode, int32_t light, uint32_t* index) const {
  for (uint64_t i = 0; i < settingsCount_ && i < kSettingsRows; ++i) {
    if (settings_[i].videoMode == videoMode && settings_[i].lightMode == static_cast<uint32_t>(light)) {
      *index = static_cast<uint32_t>(i);
      return true;
    }
  }
  return false;
}

bool CCamARSeries::FindShading(int32_t light, uint8_t camera, SpecificRecord* out) const {
  for (uint32_t i = 0; i < kSpecificRecords; ++i) {
    SpecificRecord record{};
    Record(i, &record);
    if (record.nLightMode != light || record.nCamera != camera) continue;
    if (record.bShading != 1) return false;
    *out = record;
    return true;
  }
  return false;
}

int32_t CCamARSeries::WriteShading(const SpecificRecord& record) {
  int32_t r = 0;
  for (int k = 0; k < 5; ++k) {
    uint16_t block[20];
    for (int c = 0; c < 4; ++c)
      for (int j = 0; j < 5; ++j) block[5 * c + j] = static_cast<uint16_t>(record.aShading[5 * k + j]);
    r |= WriteRegSensor(static_cast<uint16_t>(0x3600 + 0x40 * k), block, 20);
  }
  r |= WriteRegSensor(0x3780, 0x8000);
  CiLog("{}::RestoreSettings: Shading LSC LOADED, LSC enabled", name_);
  return r;
}

int32_t CCamARSeries::RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gainStep, int32_t camera) {
  auto hold = Hold();
  CiLog("{}::RestoreSettings: START", name_);
  const bool second = variant_ == ArVariant::AR1335_2;
  if (lightMode == 0 && !second) {
    CiLog("{}::RestoreSettings: Light OFF - return", name_);
    return 0;
  }
  const int32_t g = gainStep <= 0 ? 1 : gainStep > 10 ? 10 : gainStep;
  int32_t r = 0;
  if (!second) r |= WriteRegSensor(0x301A, 0x8008);
  if (variant_ == ArVariant::AR0522) {
    if (camera != 1 && camera != 2) {
      // A camera with no restore record to compare with is answered as a
      // bad argument, after the 0x8008 write, instead of being thrown: no
      // exception leaves the chip interface.
      CiLog("{}::RestoreSettings: ERROR - camera {} out of range", name_, camera);
      return kBadArgument;
    }
    const LastRestore& last = lastRestore_[camera - 1];
    if (last.nVideoMode == videoMode && last.nLightMode == lightMode && last.nGainStep == gainStep &&
        last.nCamera == camera) {
      CiLog("{}::RestoreSettings: Mode is the same - return", name_);
      return r;
    }
  }
  const uint32_t lookupMode = variant_ == ArVariant::AR0522   ? 7u
                              : variant_ == ArVariant::AR1335 ? 53u
                                                              : static_cast<uint32_t>(videoMode);
  const int32_t a = MapLightA(lightMode, gainStep);
  const int32_t light = MapLightB(a);
  CiLog("{}::RestoreSettings: Calibration data for video mode {:#X} and light mode {:#X} (Gain = {})", name_,
        lookupMode, a, g);
  uint32_t index = 0;
  const bool found = FindRow(lookupMode, light, &index);
  if (!found) {
    CiLog("{}::RestoreSettings: ERROR - Calibration data was not found", name_);
    if (second) {
      skipFrame_ = 1;
      return 0;
    }
  } else {
    const SettingsRow row = settings_[index];
    CiLog("{}::RestoreSettings: Exposure = {} * 100 us", name_, row.exposure);
    CiLog("{}::RestoreSettings: Gain = {:#X}   (0-87)", name_, row.gain);
    CiLog("{}::RestoreSettings: WB QX = {:#X}", name_, row.blue);
    CiLog("{}::RestoreSettings: WB QY = {:#X}", name_, row.red);
    CiLog("{}::RestoreSettings: GreenBlue = {:#X}", name_, row.greenBlue);
    CiLog("{}::RestoreSettings: GreenRed = {:#X}", name_, row.greenRed);
    if (variant_ == ArVariant::AR0522) {
      CiLog("{}::SetICPsettings: Light = {}", name_, a);
      r |= WriteRegICP(0x7006, 0x1000);
      r |= WriteRegICP(0x700A, 0x1000);
      r |= WriteRegICP(0x52CC, 0x0000);
    } else {
      r |= SetICPsettings(a);
    }
    exposure_ = row.exposure;
    uint16_t e = row.exposure;
    if (lightMode == 3 && g != 6) {
      uint32_t uv = 0;
      const uint16_t e30 = FindRow(lookupMode, 30, &uv) ? settings_[uv].exposure : settings_[0].exposure;
      e = static_cast<uint16_t>(e + (g - 1) * ((static_cast<int32_t>(e30) - static_cast<int32_t>(e)) / 5));
      CiLog("{}::RestoreSettings: nGainUV = {} (1-10)", name_, g);
      CiLog("{}::RestoreSettings: nExposure = {} * 100 us", name_, e);
    } else if (lightMode == 39 && !second) {
      e = static_cast<uint16_t>(e * 1.5);
      CiLog("{}::RestoreSettings: nExposure = {} * 100 us", name_, e);
    }
    const int32_t gains = SetGainWB(row.gain, row.blue, row.red, row.greenBlue, row.greenRed);
    if (variant_ == ArVariant::AR0522) r |= gains;
    if (second) {
      CoprocessorCalculateAndSetExpose(e);
    } else if (skipFrame_) {
      r |= WriteRegSensor(0x301A, 0x040C);
      const int32_t x = CoprocessorCalculateAndSetExpose(e);
      if (variant_ == ArVariant::AR0522) r |= x;
    } else {
      const int32_t x = SensorCalculateAndSetExpose(e);
      if (variant_ == ArVariant::AR0522) r |= x;
    }
  }
  if (variant_ == ArVariant::AR0522 || (variant_ == ArVariant::AR1335 && specificVersion_ != 0)) {
    r |= WriteRegSensor(0x3780, 0x0000);
    SpecificRecord record{};
    if (specificVersion_ != 0 && FindShading(light, static_cast<uint8_t>(camera), &record)) r |= WriteShading(record);
  } else if (variant_ == ArVariant::AR1335) {
    skipFrame_ = 1;
  }
  if (!second) r |= WriteRegSensor(0x301A, 0x040C);
  if (variant_ == ArVariant::AR0522 && r == 0)
    lastRestore_[camera - 1] = LastRestore{videoMode, lightMode, gainStep, static_cast<uint8_t>(camera)};
  if (second) skipFrame_ = 1;
  CiLog("{}::RestoreSettings: END({})", name_, r);
  return r;
}

// ----------------------------------------------------------------- commands

int32_t CCamARSeries::JpegSwitch(int32_t param) {
  const bool on = param != 0;
  int32_t r = StartFifo();
  Pause(50);
  r |= EOFCommand(on);
  const int32_t control = ap_.SetControlByte(on ? 1 : 0x8A);
  if (control == 0) {
    ap_.SetJpegOutput(on);
    ap_.ClearOutputSize();
  }
  r |= control;
  Pause(50);
  if (r == 0) {
    forceVideoMode_ = 1;
    r = SetVideoMode(videoMode_);
  }
  const uint16_t value = on ? 1 : 3;
  if (ap_.WriteRegICP(0x100C, &value, 1) == 0) ap_.SetLast100C(value);
  return r;
}

int32_t CCamARSeries::ReadTemperature(float* out) {
  uint16_t v = 0;
  ReadRegSensor(0x3124, &v);
  if (v != 0) {
    *out = static_cast<float>(v / 10.0);
  } else {
    WriteRegSensor(0x3126, 0);
    WriteRegSensor(0x3126, 0x11);
  }
  CiLog("{}::ExecuteCommand: {}, temperature = {}", name_, ChipCommandName(VEC_GET_CAMERA_TEMP), *out);
  return 0;
}

int32_t CCamARSeries::ExecuteCommand(int32_t code, void* param) {
  if (!IsChipCommandCode(code)) return kBadArgument;
  auto hold = Hold();
  const bool ar0522 = variant_ == ArVariant::AR0522;
  const bool second = variant_ == ArVariant::AR1335_2;
  switch (code) {
    case VEC_SET_AUTO_FOCUS:
    case VEC_SET_FOCUS:
    case VEC_GET_FOCUS: {
      if (!ar0522) return kBadArgument;
      auto* p = static_cast<ChipCameraParam*>(param);
      // The camera byte is not used here, but a byte naming no camera of
      // a reader is refused like everywhere else.
      if (!p || p->nCamera > 2) return kBadArgument;
      if (code == VEC_SET_AUTO_FOCUS) {
        auto inner = Hold();
        const int32_t r = ap_.SetMode5058(p->nValue == 1 ? 5 : 3);
        autoFocus_ = p->nValue == 1;
        return r;
      }
      if (code == VEC_SET_FOCUS) return ovSetManualFocus(p->nValue);
      if (!p->pResult) return kBadArgument;
      // This driver fills no focus table: every light answers the focus
      // last written.
      *p->pResult = focus_;
      return 0;
    }
    case VEC_SET_LAST_LIGHT_TIME: {
      if (!param) return kBadArgument;
      LightTimeRecord record;
      std::memcpy(&record, param, sizeof record);
      lightOn_.tTime = record.steadyNanoseconds;
      lightOn_.nLightMode = record.mode;
      CiLog("{}::ExecuteCommand: {}", name_, ChipCommandName(code));
      return 0;
    }
    case VEC_SET_JPEG_MODE: {
      if (!param) return kBadArgument;
      int32_t value = 0;
      std::memcpy(&value, param, 4);
      CiLog("{}::ExecuteCommand: {}, param = {}", name_, ChipCommandName(code), value);
      const int32_t r = JpegSwitch(value);
      if (r != 0) CiLog("{}::ExecuteCommand: ERROR!", name_);
      return r;
    }
    case VEC_GET_JPEG_MODE: {
      if (!param) return kBadArgument;
      const int32_t value = ap_.JpegOutput() ? 1 : 0;
      std::memcpy(param, &value, 4);
      return 0;
    }
    case VEC_SET_SKIP_FRAME_FLAG: {
      if (!param) return kBadArgument;
      int32_t value = 0;
      std::memcpy(&value, param, 4);
      skipFrame_ = value != 0 ? 1 : 0;
      CiLog("{}::ExecuteCommand: {}, param = {}", name_, ChipCommandName(code), value);
      return 0;
    }
    case VEC_SET_LOW_BITS:
      if (second) return kBadArgument;
      if (!param) return kBadArgument;
      CiLog("{}::ExecuteCommand: {}, param = {}", name_, ChipCommandName(code), *static_cast<uint8_t*>(param));
      return 0;
    case VEC_GET_CALIBRATION_VERSION: {
      if (second) return kBadArgument;
      if (!param) return kBadArgument;
      const int32_t value = specificVersion_ != 0 ? static_cast<int32_t>(specificVersion_) : 4;
      std::memcpy(param, &value, 4);
      return 0;
    }
    case VEC_GET_CAMERA_TEMP:
      if (variant_ == ArVariant::AR1335) return kBadArgument;
      if (!param) return kBadArgument;
      return ReadTemperature(static_cast<float*>(param));
    default:
      return kBadArgument;
  }
}

}  // namespace ci
