/*
 * Reads frames from a parallel-bus sensor, stores and restores exposure and gains per video mode
 * and light, and calibrates them by measuring frames. Derived drivers supply the mode, reset and
 * shutter code, while t001_ selects the constants of one of two chips. CalibrateV loops over
 * setting gains, GetFrameAndAnalyse and a correction step, then appends a row to settings_;
 * RestoreSettings later finds that row and writes it to the sensor. BindReader must succeed first,
 * as it supplies the lock, the bus pointers and an empty shadow. Bad frames are counted here, and
 * GetRawFrame in the derived class decides how to recover.
 */
#include "korvane/chips/CamMT9Parallel.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "korvane/CameraTables.h"
#include "korvane/FrameConversion.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/Firmware.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

bool In(std::initializer_list<uint32_t> values, uint32_t v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// Truncated toward zero and held inside the field's range.
uint8_t Sat8(double v) {
  // Written as a negation so that a NaN also ends as 0; converting a NaN or an out-of-range double
  // to an integer is undefined.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}
uint16_t Sat16(double v) {
  if (!(v > 0)) return 0;
  if (v >= 65535) return 65535;
  return static_cast<uint16_t>(v);
}

// Zero has no sign here, so a previous error of 0 does not lead to interpolation.
bool OppositeSigns(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// Stage B of the light mapping (the table's own light codes).
uint32_t StageB(uint32_t light) {
  // Light 4 is looked up under row 18. Lights 11, 12 and 13 end there too when they come through
  // MapLight, which turns them into 4 first; passed in directly, 13 gives 4.
  switch (light) {
    case 7: return 1;
    case 10: return 2;
    case 13: return 4;
    case 4:
    case 18: return 18;
    default: return light;
  }
}

constexpr uint8_t kCalibrationIterations = 50;
// The result of a read whose device went away.
constexpr int32_t kDeviceGone = -48;

}  // namespace

CCamMT9Parallel::CCamMT9Parallel(const char* name, bool t001)
    : name_(name), t001_(t001), i2cAddress_(t001 ? 0x005D : 0x0048) {}

// Zero and negative waits return at once, so callers may pass a computed remainder.
void CCamMT9Parallel::Sleep(int64_t ms) {
  if (ms > 0) Clock().SleepMs(ms);
}

int64_t CCamMT9Parallel::NowNs() { return Clock().NowNs(); }

// Each interface and the lock are checked before a member is assigned, so a failed bind leaves the
// driver as it was. The members are plain pointers obtained through the reader, which has to stay
// alive while the driver is used.
int32_t CCamMT9Parallel::BindReader(korvane::hw::IReaderDevice* device, const uint8_t* record) {
  if (!device) return kBadArgument;
  auto* usb = dynamic_cast<IUsbDevice*>(device->GetUsbDevice());
  auto* i2c = dynamic_cast<II2C*>(device->GetI2C());
  auto* memory = dynamic_cast<IMemory*>(device->GetMemory());
  auto* firmware = dynamic_cast<hwdeviceqzt::IFirmware*>(device->GetFirmware());
  if (!usb || !i2c || !memory || !firmware) return kNoInterface;
  std::recursive_mutex* lock = usb->GetLock();
  if (!lock) return kNoDeviceLock;
  reader_ = device;
  usb_ = usb;
  i2c_ = i2c;
  memory_ = memory;
  firmware_ = firmware;
  lock_ = lock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("{}::Initialize: START, parameters ok", name_);
  deviceType_ = 0;
  if (record) std::memcpy(&deviceType_, record, 4);
  std::memset(regShadow_, 0, sizeof regShadow_);
  // The fill does not mark rows as free; the count of 0 below is what keeps FindExact from looking
  // at them.
  std::memset(static_cast<void*>(settings_), 0xFF, sizeof settings_);
  settingsCount_ = 0;
  // Clock stepping starts again at the table's first entry.
  freqDivider_ = 0;
  return 0;
}

// Register writes in this file end here. The sensor takes the high byte first, so 0x1234 goes out
// as 0x12, 0x34.
int32_t CCamMT9Parallel::PutWord(uint8_t reg, uint16_t value) {
  if (!i2c_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  const int32_t r = i2c_->WriteReg(i2cAddress_, reg, bytes, 2);
  // The shadow follows accepted writes only, so it still describes the sensor after a failed one.
  if (r == 0 && reg < kShadowWords) regShadow_[reg] = value;
  return r;
}

int32_t CCamMT9Parallel::GetWord(uint8_t reg, uint8_t bytes[2]) {
  if (!i2c_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return i2c_->ReadReg(i2cAddress_, reg, bytes, 2);
}

int32_t CCamMT9Parallel::WriteRegWord(uint8_t reg, uint16_t value) { return PutWord(reg, value); }

// The version comes from register 0. On a failed read *version keeps its old value, while the
// second word is set to 0 either way.
int32_t CCamMT9Parallel::GetVersion(uint32_t* version, uint32_t* second) {
  if (!version) return kBadArgument;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t bytes[2] = {};
  const int32_t r = GetWord(0x00, bytes);
  if (r == 0) *version = static_cast<uint32_t>(bytes[0]) << 8 | bytes[1];
  if (second) *second = 0;
  return r;
}

// Reads the same register again for each two bytes of length; it does not step through addresses.
int32_t CCamMT9Parallel::ReadRegs(void* record) {
  if (!record || !lock_) return kBadArgument;
  // Copied out instead of cast, so the caller's record needs no particular alignment.
  Mt9RegisterRead request;
  std::memcpy(&request, record, sizeof request);
  if (!request.buffer && request.length != 0) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // With an odd length the last byte stays untouched. Values are stored low byte first: a register
  // holding 0x1234 fills 0x34, 0x12.
  for (uint32_t i = 0; i + 1 < request.length; i += 2) {
    uint8_t bytes[2] = {};
    const int32_t r = GetWord(request.reg, bytes);
    if (r != 0) return r;
    request.buffer[i] = bytes[1];
    request.buffer[i + 1] = bytes[0];
  }
  return 0;
}

int32_t CCamMT9Parallel::WriteRegs(const void* record) {
  if (!record || !lock_) return kBadArgument;
  Mt9RegisterList list;
  std::memcpy(&list, record, sizeof list);
  if (!list.entries && list.length != 0) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Entries are three bytes, the register and its value, and an incomplete entry at the end is
  // ignored. On a failure the entries already written stay in force.
  for (uint32_t i = 0; i + 3 <= list.length; i += 3) {
    const uint8_t* e = list.entries + i;
    // The MT9P031's entries carry the high byte first, the MT9T001's the low.
    const uint16_t value = t001_ ? static_cast<uint16_t>(e[2] << 8 | e[1]) : static_cast<uint16_t>(e[1] << 8 | e[2]);
    const int32_t r = PutWord(e[0], value);
    if (r != 0) return r;
    // Register 0x09 is the shutter width, from which the frame time is derived.
    if (e[0] == 0x09) UpdateFrameTiming();
  }
  return 0;
}

int32_t CCamMT9Parallel::ReadReg(uint16_t reg, uint16_t* value) {
  // Registers above 0xFF were refused above, so the cast below cannot cut off a part of the
  // address.
  if (!value || reg > 0xFF || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t bytes[2] = {};
  const int32_t r = GetWord(static_cast<uint8_t>(reg), bytes);
  if (r == 0) *value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  return r;
}

int32_t CCamMT9Parallel::WriteReg(uint16_t reg, uint16_t value) {
  if (reg > 0xFF || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = PutWord(static_cast<uint8_t>(reg), value);
  if (r == 0 && reg == 0x09) UpdateFrameTiming();
  return r;
}

int32_t CCamMT9Parallel::GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) {
  if (!bad || !consecutive || !divider) return kBadArgument;
  *bad = totalBadFrames_;
  *consecutive = simBadFrames_;
  *divider = freqDivider_;
  return 0;
}

// The loop needs the four gain registers to be consecutive, with green-red lowest and green-blue
// highest. The values come from the shadow, which outlives a sensor reset.
void CCamMT9Parallel::RewriteColourGains() {
  for (uint8_t reg = kGainGreenRed; reg <= kGainGreenBlue; ++reg) WriteRegWord(reg, regShadow_[reg]);
}

uint32_t CCamMT9Parallel::ComputeTimeout() {
  // exposure_ counts 100 µs units, so this is milliseconds: 140 gives 14. With a frame time of 142
  // ms and a coefficient of 1.0 the timeout is 156 ms.
  const uint32_t e = exposure_ / 10;
  uint32_t t;
  if (e == 0)
    t = static_cast<uint32_t>((static_cast<double>(totalFrameTime_) + 5) * exposeCoeff_);
  else if (e < 30 && totalFrameTime_ < 15)
    t = (e + totalFrameTime_) * 2;
  else
    t = static_cast<uint32_t>((static_cast<double>(e) + totalFrameTime_) * exposeCoeff_);
  // Short timeouts get half as much again: 5 ms of exposure with a 10 ms frame gives 30, raised to
  // 45.
  if (t < 100) t = static_cast<uint32_t>(t * 1.5);
  timeout_ = t;
  return t;
}

// Answers 0 for a complete frame, kMt9NoFrame for a bad one that may be retried, kDeviceFailure
// when the alternate interface should change, and kDeviceGone when the device has left.
int32_t CCamMT9Parallel::GetRawFrameInternal(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0 || !usb_ || !lock_ || !firmware_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (t001_) CiLog("{}::GetRawFrameInternal: Start", name_);
  // 1. Empty the FIFO.
  for (int attempt = 0; attempt < 5; ++attempt) {
    uint8_t empty = 0;
    int32_t r = firmware_->GetFifoFlag(&empty);
    if (t001_ && r != 0) {
      CiLog("{}::GetRawFrameInternal: Error nRes = {:x} ", name_, r);
      return r;
    }
    if (empty) break;
    r = StartFifo();
    // The two chips differ in strictness: with t001_ a failure of any kind ends the read,
    // otherwise only kFifoOrRegisterFailed does.
    if (t001_ ? r != 0 : r == kFifoOrRegisterFailed) {
      if (t001_) CiLog("{}::GetRawFrameInternal: Error nRes = {:x} ", name_, r);
      return r;
    }
    Sleep(50);
    CiLog("{}::GetRawFrameInternal: clean FIFO ", name_);
    // Restarting the FIFO alone has not emptied it by the fourth attempt, so the pending read is
    // aborted and the FIFO stopped and started. If the fifth attempt fails as well, the read goes
    // ahead regardless.
    if (attempt == 3) {
      for (int k = 0; k < 3; ++k) {
        r = k == 0 ? AbortRead() : k == 1 ? StopFifo() : StartFifo();
        if (t001_ ? r != 0 : r == kFifoOrRegisterFailed) {
          if (t001_) CiLog("{}::GetRawFrameInternal: Error nRes = {:x}", name_, r);
          return r;
        }
      }
      Sleep(50);
      CiLog(t001_ ? "{}::GetRawFrameInternal: Abort Pipe" : "{}::GetRawFrameInternal: Reset Pipe", name_);
    }
    if (attempt == 4) CiLog("{}::GetRawFrameInternal: clean FIFO isn't clean", name_);
  }
  // 2. The exposure delay since the last read.
  const int64_t since = t001_ ? readStart_ : readEnd_;
  // Without an earlier read the elapsed time counts as endless, so there is no wait.
  const int64_t elapsed = since == 0 ? INT64_MAX : (NowNs() - since) / 1000000;
  if (elapsed >= 0 && elapsed < static_cast<int64_t>(exposeDelay_)) {
    const int64_t wait = exposeDelay_ - elapsed;
    if (t001_) {
      CiLog("{}::GetRawFrameInternal: wait Time start, {}", name_, wait);
      Sleep(wait);
      CiLog("{}::GetRawFrameInternal: wait Time end", name_);
    } else {
      Sleep(wait);
      CiLog("{}::GetRawFrameInternal: Sleep - {}ms", name_, wait);
    }
  }
  // 3. Slow clocks get more time.
  if (!t001_) {
    if (freqDivider_ >= 2) Sleep(20);
  } else {
    if (regShadow_[0x0A] & 0x0002) Sleep(20);
    if (highSpeed_ == 1 && freqDivider_ != 0) Sleep(freqDivider_);
  }
  // 4. The bulk read.
  const bool wide = t001_ && wideBus_;
  uint8_t* target = buffer;
  uint32_t expected = length;
  // On the wide bus each pixel arrives in two bytes, so the transfer goes to a buffer of twice the
  // length and is converted into the caller's at the end.
  if (wide) {
    wideBuffer_.resize(static_cast<size_t>(length) * 2);
    target = wideBuffer_.data();
    expected = length * 2;
  }
  // The read is queued before the sensor is told to start a frame, so the first data already finds
  // a transfer waiting.
  int32_t r = usb_->AsyncReadFile(target, expected, false);
  if (t001_) {
    readStart_ = NowNs();
    CiLog("{}::GetRawFrameInternal: Async read", name_);
  }
  if (r != 0) {
    // A device that cannot queue a read is gone: no ladder can help.
    CiLog("{}::GetRawFrameInternal: Device disconnected ({})", name_, r);
    return kDeviceGone;
  }
  ComputeTimeout();
  // 5. The FX3's GPIF starts on request.
  if (busType_ == 1 || busType_ == 2) {
    const uint8_t start = 0x1F;
    usb_->SendCommand(&start, 1, nullptr, 0);
    if (t001_) CiLog("{}::GetRawFrameInternal: Start GPIF", name_);
  }
  // 6. Restart the sensor's frame.
  if (t001_) {
    WriteRegWord(0x0B, 0x0001);
    CiLog("{}::GetRawFrameInternal: Current TIMEOUT = {}", name_, timeout_);
  } else {
    // Bit 2 is set and cleared again to form one trigger pulse; leaving it set would give the next
    // frame no edge.
    WriteRegWord(0x0B, 0x0004);
    WriteRegWord(0x0B, 0x0000);
  }
  // 7. Wait for the data.
  uint32_t got = 0;
  r = usb_->GetResultsBlocked(timeout_, &got);
  // Stamped for failed reads too, because the waits before the next shutter change count from
  // here.
  readEnd_ = NowNs();
  if (r == kDisconnected) {
    CiLog("{}::GetRawFrameInternal: Device disconnected", name_);
    return kDeviceGone;
  }
  bool bad = r != 0;
  // A transfer that reports success but delivers another length is also a bad frame.
  if (got != expected && r != kDeviceFailure) {
    if (!t001_) CiLog("{}::GetRawFrameInternal: improper length  get {}, need {}", name_, got, expected);
    bad = true;
  }
  if (bad) {
    ++simBadFrames_;
    ++totalBadFrames_;
    // The FIFO stops before the pending read is aborted, so no new data arrives meanwhile, and it
    // is started last for the next attempt.
    for (int k = 0; k < 3; ++k) {
      const int32_t f = k == 0 ? StopFifo() : k == 1 ? AbortRead() : StartFifo();
      if (f == kFifoOrRegisterFailed) return kFifoOrRegisterFailed;
      Sleep(60);
    }
    if (!t001_ && simBadFrames_ > 1) Sleep(20);
    if (r == kDeviceFailure) {
      CiLog("{}::GetRawFrameInternal: need to change Alt interface", name_);
      return kDeviceFailure;
    }
    return kMt9NoFrame;
  }
  if (wide) {
    // A transfer that cannot be converted is no frame; its code ends the
    // read without the bad-frame recovery, which cannot help here.
    const int32_t c = lowBits_ ? korvane::CompandTransfer10(wideBuffer_.data(), expected, buffer)
                               : korvane::TruncateTransfer16(wideBuffer_.data(), expected, buffer);
    if (c != 0) {
      CiLog("{}::GetRawFrameInternal: ERROR - 16-bit transfer not converted ({})", name_, c);
      return c;
    }
  }
  return 0;
}

// The colour code sits in bits 8 to 13 and the analog gain below it. Without t001_, gain 7 with
// code 5 gives 0x050F. From 24 on, bit 6 doubles the low field, which keeps the scale continuous:
// 23 gives 0x1F (31) and 24 gives 0x50 (16 doubled, 32).
uint16_t CCamMT9Parallel::GainWord(uint32_t g, uint32_t code) const {
  uint32_t analog;
  if (t001_)
    analog = g <= 55 ? (g + 8) & 0x3F : (g + 40) & 0x7F;
  else
    analog = g < 24 ? (g + 8) & 0x3F : (g + 56) & 0x7F;
  return static_cast<uint16_t>((code & 0x3F) << 8 | analog);
}

// With duplicate rows the lowest index wins. *index is written only on a match.
bool CCamMT9Parallel::FindExact(uint32_t videoMode, uint32_t light, uint32_t* index) const {
  for (uint64_t i = 0; i < settingsCount_ && i < kSettingsRows; ++i)
    if (settings_[i].videoMode == videoMode && settings_[i].lightMode == light) {
      *index = static_cast<uint32_t>(i);
      return true;
    }
  return false;
}

// Turns the caller's light and gain step into the row to look up, and notes whether light 27 fell
// back to 2 and whether light 3 has a partner row 30.
CCamMT9Parallel::LightKey CCamMT9Parallel::MapLight(int32_t videoMode, int32_t lightMode, int32_t gainStep) const {
  LightKey k;
  k.step = gainStep < 1 ? 1 : gainStep > 10 ? 10 : static_cast<uint32_t>(gainStep);
  const auto M = static_cast<uint32_t>(videoMode);
  uint32_t a = static_cast<uint32_t>(lightMode);
  uint32_t index = 0;
  if (In({4, 11, 12, 13}, a))
    a = 4;
  else if (a == 17 || (a == 39 && !t001_))
    a = 1;
  else if (a == 18)
    a = k.step <= 5 ? 17 + k.step : 22;
  else if (a == 27 && !FindExact(M, 27, &index)) {
    CiLog("{}::RestoreSettings: Old calibration, back to previous", name_);
    k.fellBack = true;
    a = 2;
  }
  // With both rows present, step 6 means row 30 itself and the other steps are computed from the
  // pair in RestoreSettings.
  if (a == 3 && FindExact(M, 30, &index)) {
    k.uvPair = true;
    if (k.step == 6) a = 30;
  }
  k.stageA = a;
  k.key = StageB(a);
  return k;
}

// Looks up the calibrated row, adjusts it for the gain step and writes gains before exposure.
// Without a matching row nothing is written and the answer is still 0.
int32_t CCamMT9Parallel::RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gainStep, int32_t) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (t001_) {
    const int64_t d = readEnd_ == 0 ? INT64_MAX : (NowNs() - readEnd_) / 1000000;
    const int64_t threshold = highSpeed_ == 1 ? 8 : 5;
    CiLog("{}::RestoreSettings: nFrameTime = {}", name_, d);
    // A read that ended less than 8 ms ago at high speed, or 5 ms otherwise, is given the
    // threshold less 1 ms before the gains change.
    if (d >= 0 && d < threshold) {
      CiLog("{}::RestoreSettings: wait Time start {}", name_, threshold - 1);
      Sleep(threshold - 1);
      CiLog("{}::RestoreSettings: wait Time end", name_);
    }
  }
  CiLog("{}::RestoreSettings: START", name_);
  const LightKey k = MapLight(videoMode, lightMode, gainStep);
  CiLog("{}::RestoreSettings: Calibration data for Video Mode {:#X} and Light Mode {:#X} (Gain = {}) ", name_,
        videoMode, k.stageA, k.step);
  uint32_t index = 0;
  if (!FindExact(static_cast<uint32_t>(videoMode), k.key, &index)) {
    CiLog("{}::RestoreSettings: ERROR - Calibration data was not found", name_);
    return 0;
  }
  const SettingsRow& row = settings_[index];
  uint32_t E = row.exposure;
  uint32_t G = row.gain;
  uint32_t blue = row.blue, red = row.red, greenBlue = row.greenBlue, greenRed = row.greenRed;
  CiLog("{}::RestoreSettings:    Exposure = {} * 100 us", name_, E);
  CiLog("{}::RestoreSettings:    Gain = {:#X}", name_, G);
  CiLog("{}::RestoreSettings:    Blue = {:#X}", name_, blue);
  CiLog("{}::RestoreSettings:    Red = {:#X}", name_, red);
  CiLog("{}::RestoreSettings:    GreenBlue = {:#X}", name_, greenBlue);
  CiLog("{}::RestoreSettings:    GreenRed = {:#X}", name_, greenRed);
  const uint32_t g = k.step;
  if (lightMode == 3 && !k.uvPair) {
    if (t001_) {
      CiLog("{}::RestoreSettings: nGainUV = {} (1-10)", name_, g);
      E += 70 * (g - 1);
      G += 4 * (g - 1);
      if (G > 55) {
        E += 70 * (G - 55);
        G = 55;
      }
    } else {
      // Gain is capped at 55 and the surplus moves into exposure. In mode 7 a gain of 50 at step 4
      // becomes 59: exposure gains 20 * 3 = 60 for the step and 60 * 4 = 240 for the four gain
      // units cut off.
      E += (videoMode == 19 ? 11 : 20) * (g - 1);
      G += 3 * (g - 1);
      if (G > 55) {
        E += 60 * (G - 55);
        G = 55;
      }
    }
    CiLog("{}::RestoreSettings: new Exposure = {}, Gain = {}", name_, E, G);
  } else if (lightMode == 3 && k.uvPair && g != 6) {
    uint32_t i30 = 0;
    FindExact(static_cast<uint32_t>(videoMode), 30, &i30);
    const int32_t e30 = settings_[i30].exposure, e = static_cast<int32_t>(E);
    // Straight line through both rows, with row 30 at step 6: exposures 300 and 500 give 300 + 2 *
    // 40 = 380 at step 3. Steps 7 to 10 continue the line past row 30.
    E = static_cast<uint16_t>(e + static_cast<int32_t>(g - 1) * ((e30 - e) / 5));
    CiLog("{}::RestoreSettings: new Exposure = {}, Gain = {}", name_, E, G);
  } else if (lightMode == 17) {
    // The row's values are all replaced here, yet the lookup above must still have found light 1's
    // row.
    E = (t001_ ? 4000 : 4096) + 200 * g;
    G = 63;
    blue = red = greenBlue = greenRed = 63;
  }
  // Light 27 ran on the row of light 2 here, so the exposure is cut to 70 percent for this device
  // type.
  if (t001_ && lightMode == 27 && deviceType_ == 1 && k.fellBack) E = static_cast<uint32_t>(E * 0.7);
  const uint8_t regs[4] = {kGainBlue, kGainRed, kGainGreenBlue, kGainGreenRed};
  const uint32_t codes[4] = {blue, red, greenBlue, greenRed};
  int32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    const uint16_t word = GainWord(G, codes[i]);
    // Gains the shadow already shows are skipped to save bus traffic.
    if (word != regShadow_[regs[i]]) result |= WriteRegWord(regs[i], word);
  }
  CalculateAndSetExpose(E);
  return result;
}

int32_t CCamMT9Parallel::GetFrameAndAnalyse(uint8_t* buffer, uint32_t size, int32_t width, int32_t height,
                                            Mt9FrameStats* out, int32_t highlightLevel) {
  // The product is taken in 64 bits, so large dimensions cannot wrap past the size check.
  if (!buffer || !out || width <= 0 || height <= 0 || size < static_cast<uint64_t>(width) * height)
    return kBadArgument;
  *out = Mt9FrameStats{};
  const int32_t r = GetRawFrame(buffer, size);
  if (r != 0) {
    CiLog("{}::GetFrameAndAnalyse: ERROR - could not get frame {}", name_, r);
    return r;
  }
  AnalyseFrame(buffer, size, width, height, highlightLevel, deviceType_ == 20 || deviceType_ == 21 ? 0.13 : 0.1, out);
  CiLog("{}::GetFrameAndAnalyse:  Up = {:5.6f} AVR = {:3} Centre = {:3} R:{:<3} B:{:<3} Gr:{:<3} Gb:{:<3}", name_,
        out->up, out->avr, out->centre, out->r, out->b, out->gr, out->gb);
  return 0;
}

// Measures the share of highlights, the mean of the centre and the mean of each colour channel.
// Pixels below 70 count as background for the highlight share.
void CCamMT9Parallel::AnalyseFrame(const uint8_t* buffer, uint32_t size, int32_t width, int32_t height,
                                   int32_t highlightLevel, double margin, Mt9FrameStats* out) {
  *out = Mt9FrameStats{};
  if (!buffer || width <= 0 || height <= 0 || size < static_cast<uint64_t>(width) * height) return;
  const cv::Mat view(height, width, CV_8UC1, const_cast<uint8_t*>(buffer));
  cv::Mat hist;
  const int channels[1] = {0};
  const int bins[1] = {256};
  const float range[2] = {0, 256};
  const float* ranges[1] = {range};
  cv::calcHist(&view, 1, channels, cv::Mat(), hist, 1, bins, ranges, true, false);
  // A level of 256 is allowed and leaves the highlight sum at 0.
  const int level = std::clamp(highlightLevel, 0, 256);
  double upper = 0, low = 0;
  for (int v = level; v < 256; ++v) upper += hist.at<float>(v);
  for (int v = 0; v < 70; ++v) low += hist.at<float>(v);
  const double n = size;
  // A frame with less than a fifth of its pixels at 70 or above reports no highlights. Otherwise
  // the share is of the brighter pixels only: of 1,000,000 with 400,000 dark, 30,000 highlights
  // give 0.05.
  if ((n - low) / n < 0.2)
    out->up = 0;
  else
    out->up = upper / (n == low ? 1.0 : n - low);
  // A margin of 0.1 on a width of 1000 cuts 100 columns from each side.
  const double m = margin;
  const int x = static_cast<int>(width * m), y = static_cast<int>(height * m);
  if (width - 2 * x > 0 && height - 2 * y > 0)
    out->centre = static_cast<int32_t>(cv::mean(view(cv::Rect(x, y, width - 2 * x, height - 2 * y)))[0]);
  // Even row: Gr on even columns, R on odd; odd row: B on even, Gb on odd.
  // Each row adds to its two channels without branches.
  uint64_t sum[4] = {}, count[4] = {};  // R, Gr, B, Gb
  for (int row = 0; row < height; ++row) {
    const uint8_t* p = buffer + static_cast<size_t>(row) * width;
    // 32 bits suffice for one row, as a sum is at most 255 times the width; the frame totals are
    // kept in 64 bits.
    uint32_t s0 = 0, s1 = 0, n0 = 0, n1 = 0;  // even and odd columns
    int col = 0;
    for (; col + 1 < width; col += 2) {
      const uint32_t a = p[col], b = p[col + 1];
      const uint32_t la = a > 70, lb = b > 70;
      s0 += a * la;
      n0 += la;
      s1 += b * lb;
      n1 += lb;
    }
    // An odd width leaves one more even column, which belongs to the first sum.
    if (col < width && p[col] > 70) {
      s0 += p[col];
      ++n0;
    }
    const int even = (row & 1) ? 2 : 1, odd = (row & 1) ? 3 : 0;
    sum[even] += s0;
    count[even] += n0;
    sum[odd] += s1;
    count[odd] += n1;
  }
  // The added 1 keeps a channel without bright pixels from dividing by zero; its mean is then 0.
  out->r = static_cast<uint32_t>(sum[0] / (count[0] + 1));
  out->gr = static_cast<uint32_t>(sum[1] / (count[1] + 1));
  out->b = static_cast<uint32_t>(sum[2] / (count[2] + 1));
  out->gb = static_cast<uint32_t>(sum[3] / (count[3] + 1));
  out->avr = static_cast<int32_t>((out->r + out->b + out->gr + out->gb) / 4);
}

// Makes one search step: reads the current gain and exposure, replaces them with the next guess
// and returns the error, or 0 when the target is met. The previous pair and its error live in
// members that must be zeroed before a new search.
int32_t CCamMT9Parallel::CalibrateBrightness(double tolerance, int32_t target, double highlightTarget, int32_t level,
                                             double up, uint8_t* gain, uint16_t* exposure, bool fixedGain) {
  if (!gain || !exposure) return kBadArgument;
  const uint8_t g0 = *gain;
  const uint16_t e0 = *exposure;
  const uint8_t pg = prevGain_;
  const uint16_t pe = prevExposure_;
  const bool first = pg == 0 && pe == 0;
  const int32_t limitBC = t001_ ? 60 : 40;
  // The values that came in are kept, not the new guess, because the error just measured belongs
  // to them.
  auto remember = [&] {
    prevGain_ = g0;
    prevExposure_ = e0;
  };
  // With a fixed gain only the exposure moves.
  auto setGain = [&](double v) {
    if (!fixedGain) *gain = Sat8(v);
  };
  auto limitGain = [&](int32_t limit) {
    if (!fixedGain && *gain > limit) *gain = static_cast<uint8_t>(limit);
  };
  // Each pair is weighted with the other one's error, which lands where the line between them
  // crosses zero. Exposure 100 with error 30, then 160 with error -10, gives (160 * 30 + 100 * 10)
  // / 40 = 145.
  auto interpolate = [&](double p, double q) {
    setGain((g0 * p + pg * q) / (p + q));
    *exposure = Sat16((e0 * p + pe * q) / (p + q));
  };
  auto ok = [&] {
    CiLog("{}::CalibrateBrightness: CALIBRATION OK", name_);
    return 0;
  };
  int32_t error;
  if (highlightTarget <= 0) {
    const int32_t d = target - level;
    // A tolerance of 0.025 accepts a mean within 2 grey levels of the target.
    if (tolerance > std::abs(d) / 100.0) return ok();
    // Exposure takes the full correction and gain a half or a quarter of it. For target 180 and
    // level 129, d is 51: exposure 140 becomes 168, and without t001_ gain 7 becomes 7.7,
    // truncated to 7.
    const double h = 1 + d / 255.0, l = 1 + d * (t001_ ? 0.25 : 0.5) / 255.0;
    if (!first && OppositeSigns(prevError_, d)) {
      interpolate(std::abs(prevError_), std::abs(d));
    } else {
      setGain(g0 * l);
      *exposure = Sat16(e0 * h);
    }
    remember();
    if (t001_) limitGain(60);
    error = d;
    if (t001_ && *exposure > 3500) *exposure = 3500;
    // The new guess equals the pair tried one step earlier, so the search would swing between two
    // settings; 0 ends it.
    if (t001_ && *exposure == pe && *gain == pg) error = 0;
  } else if (up < 0.001) {
    // Too few highlights to steer by, so the mean level leads until some appear.
    const int32_t d = target - level;
    const double h = 1 + d / 255.0, l = 1 + d * (t001_ ? 0.25 : 0.5) / 255.0;
    const int32_t delta = static_cast<int32_t>(g0 * l) - g0;
    if (first) {
      // On the first step a gain change of 0 to 3 is rounded up to 3, while other changes apply in
      // full.
      setGain(delta >= 0 && delta <= 3 ? g0 + 3 : g0 + delta);
      *exposure = Sat16(e0 * h);
      limitGain(limitBC);
    } else if (!t001_ && OppositeSigns(prevError_, d)) {
      interpolate(std::abs(prevError_), std::abs(d));
    } else {
      // Later steps raise the gain by at most 3 and otherwise lower it by 3, not below 0.
      setGain(delta >= 0 ? g0 + std::min(delta, 3) : std::max(g0 - 3, 0));
      *exposure = Sat16(e0 * h);
      limitGain(limitBC);
    }
    remember();
    error = d;
  } else {
    // b is the missing highlight share in percentage points: a target of 0.15 with 0.05 measured
    // gives 10.
    const double b = (highlightTarget - up) * 100;
    if (tolerance * 10 > std::abs(highlightTarget * 100 - up * 100)) return ok();
    // Near the target the exposure reacts four times as strongly: b = 10 gives a factor of 1.4.
    double v = std::abs(b) < 25 ? 1 + b / 25 : 1 + b / 100;
    // One step cannot take more than 60 percent off the exposure: b = -20 would otherwise give
    // 0.2.
    if (t001_ && v < 0.4) v = 0.4;
    const double k = 1 + b / (t001_ ? 100.0 : 130.0);
    const int32_t delta = static_cast<int32_t>(g0 * k) - g0;
    if (first || !OppositeSigns(prevError_, b)) {
      if (b > 0)
        setGain(g0 + std::min(delta, 3));
      else if (delta < 0)
        setGain(std::max(g0 - 3, 0));
      limitGain(limitBC);
      *exposure = Sat16(e0 * v);
    } else {
      interpolate(std::abs(prevError_), std::abs(b));
      if (!t001_) limitGain(40);
    }
    remember();
    error = static_cast<int32_t>(b);
  }
  if (t001_ && *exposure > 3500) *exposure = 3500;
  prevError_ = error;
  return error;
}

// Moves each channel towards the common mean. Answers 0 when all four are within 2 levels of it,
// leaving the codes alone, and 1 after a step.
int32_t CCamMT9Parallel::CalibrateWB(int32_t avr, int32_t r, int32_t gr, int32_t b, int32_t gb, uint8_t* red,
                                     uint8_t* greenRed, uint8_t* blue, uint8_t* greenBlue) {
  if (!red || !greenRed || !blue || !greenBlue) return kBadArgument;
  if (std::abs(r - avr) <= 2 && std::abs(gr - avr) <= 2 && std::abs(b - avr) <= 2 && std::abs(gb - avr) <= 2) return 0;
  // A channel without pixels above the floor has the average 0: it counts
  // as 1, so the step raises its code instead of dividing by zero.
  const double m = avr;
  const double R = r > 0 ? r : 1, GR = gr > 0 ? gr : 1, B = b > 0 ? b : 1, GB = gb > 0 ? gb : 1;
  auto code = [](double v) -> uint8_t {
    v = std::trunc(v);
    if (v > 15) return 15;
    if (v < 0) return 0;
    return static_cast<uint8_t>(v);
  };
  // Gain is proportional to code + 8. With code 5, mean 120 and channel 100, 13 * 1.2 - 8 is 7.6:
  // red and blue add 0.5 and give 8, while the greens are truncated to 7.
  const uint8_t nr = code((*red + 8) * m / R - 8 + 0.5);
  const uint8_t nb = code((*blue + 8) * m / B - 8 + 0.5);
  const uint8_t ngr = code((*greenRed + 8) * m / GR - 8);
  const uint8_t ngb = code((*greenBlue + 8) * m / GB - 8);
  if (nr != *red || nb != *blue || ngr != *greenRed || ngb != *greenBlue) {
    *red = nr;
    *blue = nb;
    *greenRed = ngr;
    *greenBlue = ngb;
  } else {
    // Rounding left the codes as they were, so the channel furthest off moves by one; otherwise
    // the next frame would repeat this one. On a tie the earlier in the order red, blue,
    // green-red, green-blue is taken.
    const int32_t d[4] = {avr - r, avr - b, avr - gr, avr - gb};
    uint8_t* codes[4] = {red, blue, greenRed, greenBlue};
    int largest = 0;
    for (int i = 1; i < 4; ++i)
      if (std::abs(d[i]) > std::abs(d[largest])) largest = i;
    uint8_t& c = *codes[largest];
    if (d[largest] > 0)
      c = static_cast<uint8_t>(std::min(c + 1, 15));
    else
      c = static_cast<uint8_t>(std::max(c - 1, 0));
  }
  CiLog("{}::CalibrateWB: gR:{:<3} gB:{:<3} gGr:{:<3} gGb:{:<3}", name_, *red, *blue, *greenRed, *greenBlue);
  return 1;
}

// Unlike RestoreSettings this writes all four registers even if the shadow already matches, and
// OR-s the results.
int32_t CCamMT9Parallel::WriteCalibrationGains(uint8_t gain, uint8_t red, uint8_t blue, uint8_t greenRed,
                                               uint8_t greenBlue) {
  int32_t r = WriteRegWord(kGainBlue, GainWord(gain, blue));
  r |= WriteRegWord(kGainRed, GainWord(gain, red));
  r |= WriteRegWord(kGainGreenRed, GainWord(gain, greenRed));
  r |= WriteRegWord(kGainGreenBlue, GainWord(gain, greenBlue));
  return r;
}

namespace {

// A highlight of 0 makes CalibrateBrightness steer by the mean, and centre selects the centre mean
// instead of the channel average.
struct BrightnessTarget {
  double tolerance;
  int32_t target;
  double highlight;
  bool centre;
};

// The first matching line wins, so the order of the tests is part of the table.
BrightnessTarget TableB(bool t001, uint32_t L, bool wbKnown, int32_t deviceType, uint16_t lightVersion) {
  if (In({4, 11, 12, 13}, L)) return {0.025, 150, 0, false};
  if (L == 3) return {0.025, 150, 0, true};
  if (L == 30) return {0.025, 222, 0, true};
  if (deviceType == 12) return {0.025, t001 && L == 2 ? 195 : 180, 0, false};
  // The target rises by 20 per light, from 150 at 18 to 230 at 22.
  if (L >= 18 && L <= 22) return {0.025, static_cast<int32_t>(20 * L) - 210, 0, false};
  if (L == 27) return {0.025, t001 ? 150 : 170, 0, false};
  if (!t001 && (L == 14 || L == 15)) return {0.025, !wbKnown ? 150 : L == 14 ? 40 : 60, 0, true};
  // Until the colour codes are known only a plain mean of 180 is aimed at; the highlight targets
  // below apply afterwards.
  if (!wbKnown) return {t001 ? 0.005 : 0.02, 180, 0, false};
  const bool infrared = In({2, 8, 9, 10}, L);
  if (deviceType == 4) {
    const bool low = infrared || (t001 && (L == 25 || L == 26));
    return {0.005, 230, low ? 0.01 : 0.05, false};
  }
  double h;
  if (infrared)
    h = 0.07;
  else if (L == 25 || L == 26) {
    if (!t001)
      h = deviceType == 20 || deviceType == 21 ? 0.15 : 0.45;
    else if (deviceType == 21)
      h = 0.15;
    else if (deviceType == 20)
      h = lightVersion > 0x2B05 ? 0.15 : 0.25;
    else
      h = deviceType == 36 ? 0.35 : 0.45;
  } else if (L == 23 || L == 24) {
    h = t001 && deviceType == 20 && lightVersion < 0x2B06 ? 0.3 : 0.1;
  } else {
    h = t001 ? 0.05 : 0.15;
  }
  return {0.005, 240, h, false};
}

// The used flag tells an empty history slot from a real set of zero codes.
struct ColourSet {
  uint8_t red = 0, greenRed = 0, greenBlue = 0, blue = 0;
  int32_t deviation = 0;
  bool used = false;
};

}  // namespace

// Calibrates one light in one video mode. Start values come from rows measured earlier, then
// brightness and colour passes alternate until both settle, and the result is appended. The
// reference video mode (1 with t001_, else 7) has to be done before the modes and lights that
// borrow its colours.
int32_t CCamMT9Parallel::CalibrateV(void* record) {
  if (!record || !lock_) return kBadArgument;
  struct {
    uint32_t light, video, camera;
  } step{};
  std::memcpy(&step, record, sizeof step);
  const uint32_t L = step.light;
  const auto M = static_cast<int32_t>(step.video);
  const auto UM = step.video;
  const uint32_t reference = t001_ ? 1 : 7;
  uint16_t E = t001_ ? 210 : 140;
  uint8_t G = t001_ ? 33 : 7;
  uint8_t cBlue = t001_ ? 8 : 5, cRed = cBlue, cGreenBlue = cBlue, cGreenRed = cBlue;
  bool wbKnown = false, settled = false, fixedGain = false;
  // CalibrateBrightness recognises its first step by zeros here; values from another light would
  // make it interpolate wrongly.
  prevExposure_ = 0;
  prevGain_ = 0;
  prevError_ = 0;
  uint16_t lightVersion = 0;
  if (t001_) {
    korvane::hw::ILight* light = reader_ ? reader_->GetLightController(true) : nullptr;
    if (light)
      light->GetVersion(&lightVersion, false);
    else
      CiLog("{}::CalibrateV: no light unit, light version 0", name_);
  }
  CiLog("{}::CalibrateV: -------Light = {}", name_, L);
  if (M == (t001_ ? 15 : 21) && L != 27) return 0;

  // Table A: the presets.
  uint32_t i = 0;
  auto copyColours = [&](const SettingsRow& row) {
    cBlue = static_cast<uint8_t>(row.blue);
    cRed = static_cast<uint8_t>(row.red);
    cGreenBlue = static_cast<uint8_t>(row.greenBlue);
    cGreenRed = static_cast<uint8_t>(row.greenRed);
  };
  if (L == 27) {
    E = 50;
    // Gain and colours are taken over, leaving only the exposure to search.
    if (FindExact(reference, t001_ ? 27 : 2, &i)) {
      copyColours(settings_[i]);
      G = static_cast<uint8_t>(settings_[i].gain);
      fixedGain = true;
    }
  }
  wbKnown = fixedGain;
  // This mode borrows the colour codes measured for the same light in the reference mode, so no
  // colour pass is needed.
  if (M == (t001_ ? 3 : 19) && L != 27) {
    E = t001_ ? 50 : 150;
    G = t001_ ? 38 : 15;
    if (FindExact(reference, StageB(L), &i)) {
      copyColours(settings_[i]);
      wbKnown = true;
    }
  }
  if (UM == reference && In({4, 5, 6, 11, 12, 13, 23, 24, 30}, L) && FindExact(reference, 1, &i)) {
    copyColours(settings_[i]);
    wbKnown = true;
  }
  const bool infraredFamily = t001_ ? In({8, 9, 10, 25, 26}, L) : In({8, 9, 10, 15, 25, 26}, L);
  if (UM == reference && infraredFamily && FindExact(reference, 2, &i)) {
    copyColours(settings_[i]);
    wbKnown = true;
  }
  if (L == 3) {
    E = t001_ ? 800 : 300;
    // Light 3 shares gain and colours with light 30 so that RestoreSettings can interpolate
    // exposure alone; light 30 therefore has to be calibrated first.
    if (FindExact(UM, 30, &i)) {
      copyColours(settings_[i]);
      G = static_cast<uint8_t>(settings_[i].gain);
      fixedGain = true;
      wbKnown = true;
    }
  }
  if (L == 30) E = t001_ ? 900 : 500;
  if (L == 4 || L == 13) E = 400;
  if (L == 2) {
    wbKnown = true;
    if (t001_) cRed = 7;
  }

  if (settingsCount_ >= kSettingsRows) {
    // Nothing is measured for an entry that could not be kept.
    CiLog("{}::CalibrateV: ERROR - the calibration table is full ({} entries)", name_, kSettingsRows);
    return kBadArgument;
  }
  const int64_t start = NowNs();
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  int32_t status = korvane::GetVideoModeSize(M, &width, &height, &size);
  if (status != 0) return status;
  std::vector<uint8_t> frame(size);
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // A failure here is carried in status and reported together with the first gain write.
  if (M != videoMode_) {
    status = SetVideoMode(M);
    CiLog("{}::CalibrateV: setVideoMode - {}", name_, M);
  }

  // A colour pass that settles goes back to Brightness, since new colour codes change the level;
  // Save leaves the loop.
  enum class Stage { Brightness, Colour, Save };
  Stage next = Stage::Brightness;
  const bool derived = L >= 18 && L <= 22;
  // Starts from the exposure and gain of light 4 and goes straight to the colour pass, which is
  // skipped if the colours are already known.
  if (L == 18 && FindExact(UM, 4, &i)) {
    E = settings_[i].exposure;
    G = static_cast<uint8_t>(settings_[i].gain);
    CalculateAndSetExpose(E);
    const int32_t r = status | WriteCalibrationGains(G, cRed, cBlue, cGreenRed, cGreenBlue);
    if (r != 0) {
      CiLog("{}::WriteReg Error - {}", name_, M);
      return r;
    }
    status = 0;
    settled = wbKnown;
    next = Stage::Colour;
  } else if (L >= 19 && L <= 22 && FindExact(UM, 18, &i)) {
    const SettingsRow& r18 = settings_[i];
    const int32_t e18 = r18.exposure;
    uint32_t i22 = 0;
    const int32_t e22 = FindExact(UM, 22, &i22) ? settings_[i22].exposure : 0;
    const int32_t k = static_cast<int32_t>(L) - 18;
    int32_t e;
    if (L == 22) {
      double f;
      if (t001_)
        f = In({4, 17, 36, 56}, static_cast<uint32_t>(deviceType_)) ? 1.8 : 1.37;
      else
        f = deviceType_ == 4 ? 1.8 : 1.2;
      // The increase is rounded down to a multiple of 4: exposure 150 with factor 1.2 rises by 30,
      // cut to 28, so light 22 starts at 178.
      const int32_t d = (static_cast<int32_t>(e18 * f) - e18) / 4 * 4;
      e = e18 + d;
    } else {
      // Lights 19, 20 and 21 stand one, two and three quarters of the way from row 18 to row 22.
      e = e18 + k * ((e22 - e18) / 4);
    }
    // Gain grows by an eighth per light: 20 becomes 25 for light 20. What exceeds the limit is
    // traded for 70 units of exposure per gain unit.
    double x = r18.gain * (1 + 0.125 * k);
    const double limit = t001_ ? 60 : 40;
    if (x > limit) {
      const int32_t excess =
          t001_ ? static_cast<int32_t>(static_cast<uint8_t>(static_cast<int32_t>(x))) - 60 : static_cast<int32_t>(x - 40);
      CiLog("CReaderDevice::CalibrateMicron: Correct Expose Value = {}", excess);
      e += 70 * excess;
      x = limit;
    }
    E = static_cast<uint16_t>(e);
    if (t001_ && E > 3000) E = 3000;
    G = static_cast<uint8_t>(x);
    copyColours(r18);
    // Light 22 is still measured, with its gain held, whereas 19 to 21 are saved as computed
    // without taking a frame.
    if (L == 22) {
      settled = true;
      fixedGain = true;
    } else {
      next = Stage::Save;
    }
  } else {
    settled = wbKnown;
  }

  uint8_t counter = 0;
  ColourSet history[3];
  const int32_t analyseLevel = t001_ && deviceType_ == 4 ? 230 : 240;
  while (next != Stage::Save) {
    if (next == Stage::Brightness) {
      do {
        ++counter;
        CalculateAndSetExpose(E);
        const int32_t r = status | WriteCalibrationGains(G, cRed, cBlue, cGreenRed, cGreenBlue);
        status = 0;
        if (r != 0) {
          CiLog("{}::WriteReg Error - {}", name_, M);
          return r;
        }
        Mt9FrameStats s;
        const int32_t f = GetFrameAndAnalyse(frame.data(), size, width, height, &s, analyseLevel);
        if (f != 0) {
          CiLog("{}::Calibrate: Get Frame ERROR = {}", name_, f);
          return f;
        }
        // Chosen anew on each turn because wbKnown differs between the passes before and after the
        // colour pass.
        const BrightnessTarget t = TableB(t001_, L, wbKnown, deviceType_, lightVersion);
        if (CalibrateBrightness(t.tolerance, t.target, t.highlight, t.centre ? s.centre : s.avr, s.up, &G, &E,
                                fixedGain) == 0) {
          CiLog("{}::CalibrateMicron: OK", name_);
          break;
        }
      } while (counter < kCalibrationIterations);
      next = Stage::Colour;
    }
    if (next != Stage::Colour) break;
    const bool colourLight = t001_ ? In({1, 2, 18, 19, 20, 21, 22}, L) : In({1, 2, 14, 18, 19, 20, 21, 22}, L);
    // Known colours, or a light without a colour pass, end the work here and the row is saved.
    if (settled || !colourLight) break;
    CiLog("{}::CalibrateMicron: COLOR CALIBRATION", name_);
    // The brightness pass that may follow goes on from this counter, so both share the 50 turns.
    counter = 1;
    for (ColourSet& h : history) h = ColourSet{};
    // Running out of turns therefore saves the last codes instead of failing.
    next = Stage::Save;
    for (;;) {
      int32_t r = WriteCalibrationGains(G, cRed, cBlue, cGreenRed, cGreenBlue);
      if (r != 0) {
        CiLog("{}::WriteReg Error - {}", name_, M);
        return r;
      }
      Mt9FrameStats s;
      r = GetFrameAndAnalyse(frame.data(), size, width, height, &s, 240);
      if (r != 0) {
        CiLog("{}::Calibrate: Get Frame ERROR = {}", name_, r);
        return r;
      }
      const int32_t wb = CalibrateWB(s.avr, static_cast<int32_t>(s.r), static_cast<int32_t>(s.gr),
                                     static_cast<int32_t>(s.b), static_cast<int32_t>(s.gb), &cRed, &cGreenRed, &cBlue,
                                     &cGreenBlue);
      if (wb == 0) {
        settled = true;
        if (!derived) {
          wbKnown = true;
          next = Stage::Brightness;
        }
        break;
      }
      // Deviation of the frame just taken, measured before the step CalibrateWB made.
      const int32_t D = std::abs(s.avr - static_cast<int32_t>(s.r)) + std::abs(s.avr - static_cast<int32_t>(s.gr)) +
                        std::abs(s.avr - static_cast<int32_t>(s.b)) + std::abs(s.avr - static_cast<int32_t>(s.gb));
      bool repeat = false;
      for (const ColourSet& h : history)
        if (h.used && h.red == cRed && h.greenRed == cGreenRed && h.greenBlue == cGreenBlue && h.blue == cBlue)
          repeat = true;
      if (repeat) {
        CiLog("{}::Calibrate: STOP COLOR (REPEAT)", name_);
        settled = true;
        if (!derived) wbKnown = true;
        const ColourSet& newest = history[2];
        // history[2] holds the codes this frame was taken with, beside the deviation of the frame
        // before. If D is smaller, those codes improved the picture and are kept in place of the
        // step just proposed.
        if (newest.used && newest.deviation > D) {
          cRed = newest.red;
          cGreenRed = newest.greenRed;
          cGreenBlue = newest.greenBlue;
          cBlue = newest.blue;
        }
        if (wbKnown) next = Stage::Brightness;
        break;
      }
      history[0] = history[1];
      history[1] = history[2];
      history[2] = ColourSet{cRed, cGreenRed, cGreenBlue, cBlue, D, true};
      if (counter >= kCalibrationIterations) break;
      ++counter;
    }
  }

  CiLog("{}::Calibrate: ALL TIME = {} Ex = {} Gain = {} R = {} Gr = {} B = {} Gb = {}", name_,
        (NowNs() - start) / 1000000, E, G, cRed, cGreenRed, cBlue, cGreenBlue);
  CiLog(t001_ ? "CReaderDevice::Calibrate: Save data to the table" : "{}::Calibrate: Save data to the table", name_);
  SettingsRow row;
  row.videoMode = UM;
  row.lightMode = L == 13 ? 4 : L;
  row.exposure = E;
  row.gain = G;
  row.red = cRed;
  row.blue = cBlue;
  row.greenBlue = cGreenBlue;
  row.greenRed = cGreenRed;
  // The level is not measured here, so the value already in the slot about to be filled is kept.
  // The full-table check above keeps this index in range.
  row.level = settings_[settingsCount_].level;
  const int32_t appended = AppendSettingsEntry(*this, row);
  if (appended != 0) return appended;
  // Still non-zero only if the mode change failed and no gains were written afterwards, as for
  // lights 19 to 21.
  return status;
}

// Nudges the current exposure by hand, without touching the table. A null record or an unbound
// driver answers 0 as well.
int32_t CCamMT9Parallel::FastCalibrateV(void* record) {
  if (!record || !lock_) return 0;
  FastCalibrateRequest request;
  std::memcpy(&request, record, sizeof request);
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("{}::FastCalibrateV: START", name_);
  // The exposure is never lowered below 0.
  auto lower = [this](uint32_t by) { CalculateAndSetExpose(exposure_ > by ? exposure_ - by : 0); };
  switch (request.nCommand) {
    case 0:
      // Levels 205 to 215 are left alone; below them the exposure rises by 1 ms and above them it
      // drops by 2 ms.
      if (request.nLevel < 205) {
        CalculateAndSetExpose(exposure_ + 10);
      } else if (request.nLevel >= 216) {
        lower(20);
        Sleep(50);
      }
      break;
    case 1:
      if (request.pExposure) *request.pExposure = static_cast<int32_t>(exposure_);
      break;
    case 2:
      CalculateAndSetExpose(exposure_ + 10);
      Sleep(10);
      break;
    case 3:
      lower(t001_ ? 60 : 20);
      Sleep(50);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace ci
