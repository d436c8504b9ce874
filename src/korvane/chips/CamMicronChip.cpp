/*
 * Register access, frame reading and light calibration shared by two sensor families, told apart
 * by f002_. BindServices has to succeed first, since it fetches the lock and the bus interfaces
 * that the rest relies on. Frames pass from ReadOneFrame through the retries of GetRawFrame to
 * GetFrameAndAnalyse, which reduces them to brightness and colour figures. CalibrateV feeds those
 * figures back into exposure and gains until they reach a target, then appends a row to settings_.
 * Later calibrations start from earlier rows, so the order in which lights are calibrated affects
 * the result.
 */
#include "korvane/chips/CamMicronChip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "korvane/CameraTables.h"
#include "korvane/chips/MicronRegisters.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool In(std::initializer_list<uint32_t> values, uint32_t v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// The light a stored row is looked up under (the same mapping as the
// settings search of the base chip).
uint32_t LookupLight(uint32_t light) {
  // Several lights share one row: 7 finds the row of light 1, and 4 and 18 both find that of 18.
  switch (light) {
    case 7: return 1;
    case 10: return 2;
    case 13: return 4;
    case 4:
    case 18: return 18;
    default: return light;
  }
}

// Extra receive room of the MT9F002's frame reads.
constexpr uint32_t kReceiveSlack = 2192;
// Bounds each calibration loop, so a target that cannot be reached does not keep the device busy
// for good.
constexpr uint8_t kCalibrationIterations = 50;

}  // namespace

// Collects the interfaces of the reader, stopping at the first one missing. A failed dynamic_cast
// gives null, so a wrong type is reported like an absent service. The lock can be taken only late,
// because it comes from the USB device.
int32_t CCamMicronChip::BindServices(korvane::hw::IReaderDevice* device, const uint8_t* record) {
  if (!device) return kBadArgument;
  reader_ = device;
  usb_ = dynamic_cast<IUsbDevice*>(device->GetUsbDevice());
  if (!usb_) return kNoInterface;
  i2c_ = dynamic_cast<II2C*>(device->GetI2C());
  if (!i2c_) return kNoInterface;
  memory_ = dynamic_cast<IMemory*>(device->GetMemory());
  if (!memory_) return kNoInterface;
  port_ = device->GetPort();
  if (!port_) return kNoInterface;
  firmware_ = device->GetFirmware();
  if (!firmware_) return kNoInterface;
  lock_ = usb_->GetLock();
  if (!lock_) return kNoDeviceLock;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("{}::Initialize: START, parameters ok", name_);
  deviceType_ = 0;
  // The record starts with the device type in four bytes; memcpy makes no demand on its alignment.
  // A null record leaves type 0.
  if (record) std::memcpy(&deviceType_, record, 4);
  // Unused rows hold all ones. settingsCount_ alone says how many rows are valid.
  std::memset(static_cast<void*>(settings_), 0xFF, sizeof settings_);
  settingsCount_ = 0;
  // Zero allows GetRawFrame its one sensor reset again.
  freqDivider_ = 0;
  uint16_t version[3] = {};
  usb_->GetParam(1, version);
  // Version 1.4 keeps 0x0010; 1.5 or 2.0 selects 0x0510.
  deviceWord_ = version[0] > 1 || version[1] > 4 ? 0x0510 : 0x0010;
  if (usb_->IsFx3()) {
    uint8_t speed = 0;
    usb_->GetParam(6, &speed);
    interfaceKind_ = speed == 4 ? 1 : 2;
  } else {
    uint8_t nonEhci = 0;
    usb_->GetParam(5, &nonEhci);
    interfaceKind_ = nonEhci != 0 ? 3 : 4;
  }
  return 0;
}

// Writes a register in the width it has: the low byte alone for one-byte registers, otherwise high
// byte first, so 0x1234 goes out as 0x12, 0x34.
int32_t CCamMicronChip::Put(uint16_t reg, uint16_t value) {
  if (!i2c_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r;
  if (IsOneByteRegister(reg)) {
    const uint8_t byte = static_cast<uint8_t>(value);
    r = i2c_->WriteReg(deviceWord_, reg, &byte, 1);
  } else {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    r = i2c_->WriteReg(deviceWord_, reg, bytes, 2);
  }
  // The shadow follows only writes that succeeded, so it shows what the sensor accepted and not
  // what was asked for.
  if (r == 0) {
    lastWritten_ = value;
    if (uint16_t* slot = ShadowSlot(reg)) *slot = value;
  }
  return r;
}

// Reads two bytes, high byte first. On failure *value keeps what the caller had in it.
int32_t CCamMicronChip::Get(uint16_t reg, uint16_t* value) {
  if (!i2c_ || !lock_ || !value) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t bytes[2] = {};
  const int32_t r = i2c_->ReadReg(deviceWord_, reg, bytes, 2);
  if (r == 0) *value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  return r;
}

// Changes some bits of a register and keeps the rest. Clearing 0x00F0 and setting 0x0010 turns
// 0x12A5 into 0x1215; a bit in both masks ends up set. The result is non-zero if either the read
// or the write failed.
int32_t CCamMicronChip::Modify(uint16_t reg, uint16_t clear, uint16_t set) {
  uint16_t value = 0;
  const int32_t r = Get(reg, &value);
  if (r != 0) value = lastWritten_;
  value = static_cast<uint16_t>((value & ~clear) | set);
  return r | Put(reg, value);
}

// Gives 0 for a register without a slot, which looks the same as a stored 0. The const_cast is
// needed because ShadowSlot is not const; nothing is changed through the pointer.
uint16_t CCamMicronChip::Shadow(uint16_t reg) const {
  uint16_t* slot = const_cast<CCamMicronChip*>(this)->ShadowSlot(reg);
  return slot ? *slot : 0;
}

int32_t CCamMicronChip::ReadReg(uint16_t reg, uint16_t* value) {
  if (!value) return kBadArgument;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return Get(reg, value);
}

// Unlike Put, this leaves lastWritten_ alone, so an access by the host does not change the value
// Modify falls back on.
int32_t CCamMicronChip::WriteReg(uint16_t reg, uint16_t value) {
  if (!lock_ || !i2c_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Always two bytes, as the host's register access sends them.
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  const int32_t r = i2c_->WriteReg(deviceWord_, reg, bytes, 2);
  if (r == 0)
    if (uint16_t* slot = ShadowSlot(reg)) *slot = value;
  return r;
}

// Register 0 holds the version, high byte first. sensorId is set to 0 even when the read fails,
// while *version is then left alone.
int32_t CCamMicronChip::GetVersion(uint32_t* version, uint32_t* sensorId) {
  if (!version) return kBadArgument;
  if (!lock_ || !i2c_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t bytes[2] = {};
  const int32_t r = i2c_->ReadReg(deviceWord_, 0x0000, bytes, 2);
  if (r == 0) *version = static_cast<uint32_t>(bytes[0]) * 256 + bytes[1];
  if (sensorId) *sensorId = 0;
  return r;
}

int32_t CCamMicronChip::GetVideoMode() {
  if (!lock_) return currentMode_;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return currentMode_;
}

int32_t CCamMicronChip::GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) {
  if (!bad || !consecutive || !divider) return kBadArgument;
  *bad = totalBad_;
  *consecutive = consecutiveBad_;
  *divider = freqDivider_;
  return 0;
}

// Makes one attempt at a frame. On a failure it counts the frame as bad and restarts the FIFO,
// leaving the choice between retrying and giving up to GetRawFrame.
int32_t CCamMicronChip::ReadOneFrame(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0) return kBadArgument;
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // The MT9F002 receives into a buffer of its own with some slack; the
  // MT9J003 straight into the caller's.
  std::vector<uint8_t> receive;
  uint8_t* target = buffer;
  if (f002_) {
    receive.assign(static_cast<size_t>(length) + kReceiveSlack, 0);
    target = receive.data();
  }
  // The transfer is queued before the stream is switched on, so that the first bytes already have
  // a buffer waiting. The stream goes off again whatever the wait returned.
  int32_t r = usb_->AsyncReadFile(target, length, false);
  uint32_t got = 0;
  if (r == 0) {
    const uint8_t trigger = 0x1F;
    usb_->SendCommand(&trigger, 1, nullptr, 0);
    Put(kResetRegister, streamOn_);
    r = usb_->GetResultsBlocked(frameTimeout_, &got);
    Put(kResetRegister, streamOff_);
  }
  if (f002_) std::memcpy(buffer, target, length);
  // What did not arrive is never left stale.
  if (got < length) std::memset(buffer + got, 0, length - got);
  if (got != length || r != 0) {
    // A short frame is a bad frame, and so is any failed transfer: both go
    // to the caller's ladder, which bounds the retries.
    ++consecutiveBad_;
    ++totalBad_;
    // A short frame from a successful transfer needs a code of its own. Other codes pass through,
    // so that GetRawFrame can recognise a device failure.
    if (r == 0) r = kBadFrame;
    // Stop, abort and start, with pauses between them, drop what is left of the broken transfer
    // before the next attempt. Of their results, only kFifoOrRegisterFailed replaces the code of
    // the frame.
    int32_t f = StopFifo();
    if (f == kFifoOrRegisterFailed) return kFifoOrRegisterFailed;
    Pause(60);
    f = AbortRead();
    if (f == kFifoOrRegisterFailed) return kFifoOrRegisterFailed;
    Pause(60);
    f = StartFifo();
    if (f == kFifoOrRegisterFailed) return kFifoOrRegisterFailed;
    Pause(50);
  }
  return r;
}

// Retries in steps: first the exposure coefficient grows to at least 1.5, then two bad frames in a
// row cause one sensor reset, and after that kBadFrameBudget bad frames end the call. Device and
// driver failures are returned at once, since repeating would not help.
int32_t CCamMicronChip::GetRawFrame(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0) {
    CiLog("{}::GetRawFrame: Invalid parameter", name_);
    return kBadArgument;
  }
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("{}::GetRawFrame: Current FreqDiv = {}", name_, freqDivider_);
  for (;;) {
    int32_t r = ReadOneFrame(buffer, length);
    if (r == 0) {
      consecutiveBad_ = 0;
      return 0;
    }
    if (r == kDeviceFailure) {
      CiLog("{}::GetRawFrame: Device ERROR, maybe it is disconnected ", name_);
      return kDeviceFailure;
    }
    if (r == kFifoOrRegisterFailed) {
      CiLog("{}::GetRawFrame: Driver returns error during calling DeviceIoControl function", name_);
      return kFifoOrRegisterFailed;
    }
    const uint8_t n = consecutiveBad_;
    if (n == 0) continue;
    // Each increase clears the count, so the next steps see only frames read with the larger
    // coefficient. From 1.0, one increase is enough.
    if (exposeCoefficient_ < 1.5) {
      exposeCoefficient_ += 0.5;
      consecutiveBad_ = 0;
      CiLog("{}::GetRawFrame: increase expose coefficient", name_);
      continue;
    }
    if (n == 1) continue;
    if (freqDivider_ == 0) {
      // The reset passes through a mode of its own: the mode the frames
      // were asked in comes back afterwards.
      const int32_t mode = currentMode_;
      SensorReset();
      Pause(100);
      // Non-zero from here on, so the reset is not repeated in this call or in later ones until
      // BindServices clears it.
      freqDivider_ = 1;
      // Without the force, SetVideoMode could take the mode as already set and leave the freshly
      // reset sensor unprogrammed.
      forceMode_ = 1;
      r = SetVideoMode(mode);
      if (r != 0) return r;
      RestoreAfterReset();
      consecutiveBad_ = 0;
      CiLog("{}::GetRawFrame: m_nFreqDivider = 1;", name_);
      continue;
    }
    if (n >= kBadFrameBudget) {
      // The caller gets a black image along with the error.
      Pause(20);
      std::memset(buffer, 0, length);
      CiLog("{}::GetRawFrame: Can't get frame", name_);
      return kNoFrameAfterRetries;
    }
  }
}

int32_t CCamMicronChip::GetFrameAndAnalyse(uint8_t* buffer, uint32_t size, uint32_t width, uint32_t height,
                                           FrameStatistics* out) {
  return GetFrameAndAnalyse(buffer, size, width, height, out, deviceType_);
}

// Reads a frame and reduces it to a share of bright pixels, an average per colour and, for one
// family, the average of the centre. On a failed read *out holds its defaults, not figures from an
// earlier frame.
int32_t CCamMicronChip::GetFrameAndAnalyse(uint8_t* buffer, uint32_t size, uint32_t width, uint32_t height,
                                           FrameStatistics* out, uint32_t deviceType) {
  if (!buffer || !out || size == 0) return kBadArgument;
  *out = FrameStatistics{};
  const int32_t r = GetRawFrame(buffer, size);
  if (r != 0) {
    CiLog("{}::GetFrameAndAnalyse: ERROR - could not get frame {}", name_, r);
    return r;
  }
  // The product is taken in 64 bits and capped by size, so the histogram stays inside the buffer
  // even if width and height describe a larger image.
  const uint64_t pixels = std::min<uint64_t>(static_cast<uint64_t>(width) * height, size);
  uint64_t histogram[256] = {};
  for (uint64_t i = 0; i < pixels; ++i) ++histogram[buffer[i]];
  uint64_t bright = 0, dark = 0;
  for (int v = 240; v < 256; ++v) bright += histogram[v];
  for (int v = 0; v <= 69; ++v) dark += histogram[v];
  // The bright share is taken from the pixels that are not dark. With 1000 pixels, 600 of them
  // below 70 and 100 at 240 or above, it is 100 / 400 = 0.25. When under a fifth of the image is
  // lit, the share is reported as 0.
  const double lit = static_cast<double>(size) - static_cast<double>(dark);
  if (lit / size < 0.2)
    out->brightRatio = 0;
  else
    out->brightRatio = static_cast<double>(bright) / (size == dark ? 1.0 : lit);
  // Channel sums over the pixels above 70: index by (row parity, column
  // parity): 0 R, 1 Gr, 2 Gb, 3 B.
  const int channel[2][2] = {{f002_ ? 0 : 1, f002_ ? 1 : 0}, {f002_ ? 2 : 3, f002_ ? 3 : 2}};
  uint64_t sum[4] = {}, count[4] = {};
  for (uint32_t y = 0; y < height && static_cast<uint64_t>(y) * width < pixels; ++y) {
    const uint8_t* row = buffer + static_cast<size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v = row[x];
      if (v <= 70) continue;
      const int c = channel[y & 1][x & 1];
      sum[c] += v;
      ++count[c];
    }
  }
  // The added one avoids a division by zero and gives 0 for a colour with no pixel above 70. It
  // lowers the average slightly: 99 pixels of 200 give 19800 / 100 = 198.
  out->red = static_cast<int32_t>(sum[0] / (count[0] + 1));
  out->greenRed = static_cast<int32_t>(sum[1] / (count[1] + 1));
  out->greenBlue = static_cast<int32_t>(sum[2] / (count[2] + 1));
  out->blue = static_cast<int32_t>(sum[3] / (count[3] + 1));
  // An average of the four colour averages, so a colour with few lit pixels weighs as much as the
  // others.
  out->mean = (out->red + out->greenBlue + out->blue + out->greenRed) / 4;
  if (!f002_) {
    // Leaves out a border on each side: an image 1000 wide counts columns 100 to 899. Unlike the
    // colour sums, this average includes dark pixels. With f002_ it is not computed, and TargetFor
    // never asks for it there.
    const double border = deviceType == 21 ? 0.13 : 0.10;
    const auto x0 = static_cast<uint32_t>(width * border), y0 = static_cast<uint32_t>(height * border);
    const uint32_t x1 = width - x0, y1 = height - y0;
    uint64_t total = 0, n = 0;
    for (uint32_t y = y0; y < y1 && static_cast<uint64_t>(y + 1) * width <= pixels; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        total += buffer[static_cast<size_t>(y) * width + x];
        ++n;
      }
    out->centreMean = n ? static_cast<int32_t>(total / n) : 0;
  }
  CiLog("{}::GetFrameAndAnalyse:  Up = {:5.6f} AVR = {:3} R:{:<3} B:{:<3} Gr:{:<3} Gb:{:<3}", name_, out->brightRatio,
        out->mean, out->red, out->blue, out->greenRed, out->greenBlue);
  return 0;
}

// Makes one white-balance step towards equal colour averages. Returns 0 when each colour is within
// 2 of the mean, and 1 when a gain was changed and a new frame has to be measured.
int32_t CCamMicronChip::CalibrateWB(int32_t mean, int32_t red, int32_t greenRed, int32_t blue, int32_t greenBlue,
                                    uint16_t* gainRed, uint16_t* gainGreenRed, uint16_t* gainBlue,
                                    uint16_t* gainGreenBlue) {
  if (!gainRed || !gainGreenRed || !gainBlue || !gainGreenBlue) return kBadArgument;
  if (std::abs(red - mean) <= 2 && std::abs(greenBlue - mean) <= 2 && std::abs(blue - mean) <= 2 &&
      std::abs(greenRed - mean) <= 2)
    return 0;
  const double m = mean;
  const double rm = red ? red : 1, grm = greenRed ? greenRed : 1, bm = blue ? blue : 1, gbm = greenBlue ? greenBlue : 1;
  // Computed gains end up between 9 and 112; anything below 10 becomes 9.
  auto limit = [](double v) -> uint16_t {
    if (v > 112) return 112;
    if (v < 10) return 9;
    return static_cast<uint16_t>(v);
  };
  // Treats brightness as proportional to gain + 15. A green gain of 40 with average 100 and mean
  // 120 becomes 55 * 1.2 - 15 = 51.
  const uint16_t nGr = limit(std::trunc((*gainGreenRed + 15) * m / grm - 15));
  const uint16_t nGb = limit(std::trunc((*gainGreenBlue + 15) * m / gbm - 15));
  // Red and blue are rounded where green is cut: gain 40, average 120 and mean 100 give 30.83,
  // which becomes 31 here but 30 for green.
  const uint16_t nR = limit(std::trunc((*gainRed + 15) * m / rm - 15 + 0.5));
  const uint16_t nB = limit(std::trunc((*gainBlue + 15) * m / bm - 15 + 0.5));
  if (nR != *gainRed || nB != *gainBlue || nGr != *gainGreenRed || nGb != *gainGreenBlue) {
    *gainRed = nR;
    *gainBlue = nB;
    *gainGreenRed = nGr;
    *gainGreenBlue = nGb;
    CiLog("{}::CalibrateWB: gR:{:<3} gB:{:<3} gGr:{:<3} gGb:{:<3}", name_, nR, nB, nGr, nGb);
    return 1;
  }
  const int32_t d[4] = {mean - red, mean - blue, mean - greenRed, mean - greenBlue};
  if (std::all_of(d, d + 4, [](int32_t v) { return std::abs(v) <= 2; })) {
    CiLog("{}::CalibrateWB: COLOR CALIBRATION OK", name_);
    return 0;
  }
  // Reached when rounding or the limits left the gains as they were. The colour furthest from the
  // mean then moves by one, so the search cannot stand still: differences of 1, -6, 3 and 2 lower
  // the blue gain. On a tie the earlier entry wins.
  uint16_t* gains[4] = {gainRed, gainBlue, gainGreenRed, gainGreenBlue};
  int largest = 0;
  for (int i = 1; i < 4; ++i)
    if (std::abs(d[i]) > std::abs(d[largest])) largest = i;
  uint16_t& g = *gains[largest];
  if (d[largest] > 0)
    g = static_cast<uint16_t>(g + 1 > 112 ? 112 : g + 1);
  else
    g = static_cast<uint16_t>(g <= 1 ? 0 : g - 1);
  CiLog("{}::CalibrateWB: gR:{:<3} gB:{:<3} gGr:{:<3} gGb:{:<3}", name_, *gainRed, *gainBlue, *gainGreenRed,
        *gainGreenBlue);
  return 1;
}

// Compares the light as given, without LookupLight. The first matching row wins, and *index is
// untouched when there is none.
bool CCamMicronChip::FindExact(uint32_t videoMode, uint32_t light, uint32_t* index) const {
  for (uint64_t i = 0; i < settingsCount_ && i < kSettingsRows; ++i)
    if (settings_[i].videoMode == videoMode && settings_[i].lightMode == light) {
      *index = static_cast<uint32_t>(i);
      return true;
    }
  return false;
}

// Chooses starting exposure and gains for a light L and video mode M. Values that no rule touches
// keep the defaults of the caller, and later rules override earlier ones. preset means that the
// gains are already known, so the colour search is skipped; endNow means that this light is not
// calibrated in this mode.
void CCamMicronChip::CalibrationTables(uint32_t L, uint32_t M, uint16_t& E, uint16_t& G, uint16_t gains[4],
                                       bool& preset, bool& endNow) {
  // gains: R, B, Gr, Gb.
  auto setAll = [&](uint16_t v) { std::fill(gains, gains + 4, v); };
  // Keeps the low byte of each stored gain and marks the gains as known.
  auto takeLow = [&](uint32_t index) {
    const SettingsRow& row = settings_[index];
    gains[0] = row.red & 0xFF;
    gains[1] = row.blue & 0xFF;
    gains[2] = row.greenRed & 0xFF;
    gains[3] = row.greenBlue & 0xFF;
    preset = true;
  };
  auto fromExact = [&](uint32_t mode, uint32_t light) {
    uint32_t i = 0;
    if (FindExact(mode, light, &i)) takeLow(i);
  };
  auto fromLookup = [&](uint32_t mode, uint32_t light) {
    uint32_t i = 0;
    if (FindExact(mode, LookupLight(light), &i)) takeLow(i);
  };
  const bool dt21 = deviceType_ == 21;
  if (f002_) {
    if (M == 21) {
      // This mode is calibrated for light 2 alone. For other lights CalibrateV returns 0 without
      // saving a row.
      if (L != 2) {
        endNow = true;
        return;
      }
      E = 150;
      preset = true;
      setAll(16);
      return;
    }
    if (M == 19) {
      E = 150;
      G = 15;
      // A row of mode 7 serves as a first choice; if mode 22 has a matching row, the rules below
      // replace these gains.
      fromLookup(7, L);
    }
    if (In({3, 4, 5, 6, 11, 12, 13}, L)) fromExact(22, 1);
    if (In({8, 9, 10}, L)) fromExact(22, 2);
    if (L == 3) E = 800;
    if (L == 4 || L == 13) E = 400;
    if (L == 2) {
      preset = true;
      setAll(16);
    }
    return;
  }
  if (M == 28) {
    // As with mode 21 of the other family, only light 2 is calibrated here.
    if (L != 2) {
      endNow = true;
      return;
    }
    G = 0x1000;
    E = 130;
    preset = true;
    setAll(40);
    return;
  }
  // Lights 1, 2 and 22 return at once and skip the shared rules below. The rows saved for 1 and 2
  // in this mode are what those rules read for many other lights, so these two belong first.
  if (M == 24) {
    switch (L) {
      case 1: E = dt21 ? 200 : 330; return;
      case 2:
        E = dt21 ? 1000 : 1500;
        preset = true;
        setAll(40);
        return;
      case 3: E = dt21 ? 210 : 410; break;
      case 30: E = dt21 ? 660 : 1050; break;
      case 13: E = dt21 ? 700 : 1050; break;
      case 25:
      case 26: E = 2100; break;
      case 8:
      case 9: E = 1500; break;
      case 5:
      case 6: E = 300; break;
      case 22: E = 3000; return;
      case 23:
      case 24: G = 0x1800; break;
      default: E = 150; break;
    }
  } else if (M == 25) {
    G = 0x1800;
    switch (L) {
      case 1: E = dt21 ? 40 : 170; break;
      case 2: E = dt21 ? 250 : 770; break;
      case 3: E = dt21 ? 45 : 200; break;
      case 30: E = dt21 ? 160 : 680; break;
      case 8:
      case 9: E = 1500; break;
      case 5:
      case 6: E = 720; break;
      case 25:
      case 26: E = 750; break;
      case 23:
      case 24:
        E = 60;
        G = 0x1000;
        break;
      case 13: E = dt21 ? 160 : 550; break;
      case 22: E = dt21 ? 960 : 1400; break;
      default: E = 150; break;
    }
    // Mode 25 starts from the gains found in mode 24 for the same light, so mode 24 has to be
    // calibrated before it.
    fromLookup(24, L);
  }
  // If the row of light 1 is not there yet, gains and preset stay as they are and the colours are
  // not marked as known.
  if (In({3, 4, 5, 6, 11, 12, 13, 23, 24, 30}, L)) fromExact(24, 1);
  if (In({8, 9, 10, 25, 26}, L)) {
    fromExact(24, 2);
    // Applies whether or not a row was found; preset still depends on the row.
    if (L == 25 || L == 26) setAll(20);
  }
  if (L == 4) E = 400;
  // Prefers the row of light 30 over that of light 1 taken above. Its gains are copied whole, not
  // cut to the low byte.
  if (L == 3) {
    uint32_t i = 0;
    if (FindExact(24, 30, &i)) {
      const SettingsRow& row = settings_[i];
      gains[0] = row.red;
      gains[1] = row.blue;
      gains[2] = row.greenRed;
      gains[3] = row.greenBlue;
      preset = true;
    }
  }
  if (L == 2) {
    preset = true;
    setAll(40);
  }
}

namespace {

// What the brightness search aims at. centre selects the average of the image centre in place of
// the colour mean.
struct Target {
  int32_t mean;
  double ratio;
  double tolerance;
  bool centre;
};

// The first matching rule wins, so the order matters: light 3 aims at 150 even on device type 12,
// which otherwise aims at 180.
Target TargetFor(bool f002, uint32_t L, uint32_t M, bool preset, uint32_t deviceType) {
  if (In({4, 11, 12, 13}, L)) return {150, 0, 0.025, false};
  if (L == 3) return {150, 0, 0.025, !f002};
  if (!f002 && L == 30) return {230, 0, 0.025, true};
  if (deviceType == 12) return {180, 0, 0.025, false};
  // One step of 20 per light: 18 aims at 150, 20 at 190 and 22 at 230.
  if (L >= 18 && L <= 22) return {static_cast<int32_t>(20 * L) - 210, 0, 0.025, false};
  if (!f002 && M == 28) return {deviceType == 21 ? 80 : 90, 0, 0.025, true};
  const bool infrared = L == 2 || (L >= 8 && L <= 10);
  if (f002 && deviceType == 4) {
    if (preset) return {230, infrared ? 0.01 : 0.05, 0.005, false};
    return {180, 0, 0.005, false};
  }
  // Once the gains are known, the aim is a brighter image with a set share of bright pixels.
  // Without preset the last rule applies: 200 and no such share.
  if (preset && infrared) return {240, 0.07, 0.005, false};
  if (!f002 && preset && L == 25) return {240, deviceType == 21 ? 0.25 : 0.45, 0.005, false};
  if (!f002 && preset && L == 26) return {240, deviceType == 21 ? 0.15 : 0.45, 0.005, false};
  if (!f002 && preset && (L == 23 || L == 24)) return {240, 0.2, 0.005, false};
  if (preset) return {240, 0.15, 0.005, false};
  return {200, 0, 0.005, false};
}

// One step of the colour search: the gains proposed after a frame and how far the colours of that
// frame were from its mean.
struct ColourSlot {
  uint16_t gains[4] = {};
  int32_t deviation = 0;
};

}  // namespace

// Calibrates one light in one video mode and appends the result to settings_. Working through the
// stages, it searches the brightness first, then the colours if they are not yet known, and then
// the brightness again because new gains change it. A failure while applying gains or reading
// frames returns its code and saves nothing.
int32_t CCamMicronChip::CalibrateV(void* record) {
  if (!record) {
    CiLog("{}::CalibrateV: Invalid parameter", name_);
    return kBadArgument;
  }
  if (!lock_) return kBadArgument;
  CalibrationStep step{};
  // record must hold a complete CalibrationStep; copying it avoids any demand on its alignment.
  std::memcpy(&step, record, sizeof step);
  const uint32_t L = step.light, M = step.videoMode;
  uint16_t E = f002_ ? 600 : 150;
  uint16_t G = f002_ ? 63 : 0x1C00;
  uint16_t gains[4];  // R, B, Gr, Gb
  std::fill(gains, gains + 4, static_cast<uint16_t>(f002_ ? 63 : 5));
  bool preset = false;
  ClearBrightnessState();
  // Deferred because the two families take the lock at different points; the guard still releases
  // it on every return.
  std::unique_lock<std::recursive_mutex> guard(*lock_, std::defer_lock);
  if (f002_) {
    guard.lock();
    CiLog("{}::CalibrateV: -------Light = {}", name_, L);
    if (currentMode_ != static_cast<int32_t>(M)) {
      SetVideoMode(static_cast<int32_t>(M));
      CiLog("{}::CalibrateV: setVideoMode - {}", name_, M);
    }
  } else {
    CiLog("{}::CalibrateV: -------Light = {}     ", name_, L);
  }
  bool endNow = false;
  CalibrationTables(L, M, E, G, gains, preset, endNow);
  if (endNow) return 0;
  if (settingsCount_ >= kSettingsRows) {
    // Nothing is measured for a row that could not be kept.
    CiLog("{}::CalibrateV: ERROR - the settings table is full ({} rows)", name_, kSettingsRows);
    return kTableFull;
  }

  const auto start = std::chrono::steady_clock::now();
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  int32_t result = korvane::GetVideoModeSize(static_cast<int32_t>(M), &width, &height, &size);
  if (result != 0) return result;
  std::vector<uint8_t> frame(size);
  if (!f002_) {
    guard.lock();
    if (currentMode_ != static_cast<int32_t>(M)) {
      result = SetVideoMode(static_cast<int32_t>(M));
      CiLog("{}::CalibrateV: setVideoMode - {}", name_, M);
    }
  }

  enum class Stage { Brightness, AfterBrightness, Colour, Save };
  Stage next = Stage::Brightness;
  // Known gains lead from brightness straight to saving.
  bool colourDone = preset;
  uint8_t iterations = 0;
  const bool derivedFamily = L >= 18 && L <= 22;

  // Light 18 reuses the exposure of light 4 and skips the brightness search. Without such a row it
  // is calibrated like any other light.
  if (L == 18) {
    uint32_t i = 0;
    if (FindExact(M, 4, &i)) {
      const SettingsRow& row = settings_[i];
      E = row.exposure;
      if (f002_) {
        G = row.gain;
      } else {
        gains[0] = row.red;
        gains[1] = row.blue;
        gains[2] = row.greenRed;
        gains[3] = row.greenBlue;
        // The brightness loop that would send the exposure is skipped on this path, and the colour
        // loop sends gains only.
        SetExpose(E);
        const int32_t r = ApplyGains(G, gains[0], gains[1], gains[2], gains[3]);
        if (r != 0) {
          CiLog("{}::WriteReg Error - {}", name_, r);
          return r;
        }
        result = r;
      }
      next = Stage::AfterBrightness;
    }
  } else if (L >= 19 && L <= 22 && settingsCount_ > 0) {
    // Lights 19 to 21 lie between the rows of 18 and 22, so both of those have to be calibrated
    // before them.
    uint32_t i22 = 0, i18 = 0;
    const uint16_t e22 = FindExact(M, 22, &i22) ? settings_[i22].exposure : 0;
    if (FindExact(M, 18, &i18)) {
      const SettingsRow& row = settings_[i18];
      const uint16_t X = row.exposure;
      if (L == 22) {
        if (f002_) {
          const double factor = deviceType_ == 4 ? 1.8 : 1.2;
          int32_t k = static_cast<int32_t>(X * factor) - X;
          // The increase is cut to a multiple of 4: with factor 1.2, an exposure of 407 grows by
          // 81, cut to 80, and becomes 487.
          k = k / 4 * 4;
          E = static_cast<uint16_t>(X + k);
        }
      } else {
        // Moves a quarter of the way per light. With 400 at light 18 and 600 at light 22, lights
        // 19, 20 and 21 get 450, 500 and 550.
        E = static_cast<uint16_t>(X + (static_cast<int32_t>(e22) - X) / 4 * static_cast<int32_t>(L - 18));
      }
      gains[0] = row.red & 0xFF;
      gains[1] = row.blue & 0xFF;
      gains[2] = row.greenRed & 0xFF;
      gains[3] = row.greenBlue & 0xFF;
      if (f002_) {
        const double c = row.gain & 0xFF;
        // Gain grows by an eighth of the base per light: 64 becomes 80 at light 20. What exceeds
        // 112 is turned into exposure: 90 at light 22 would be 135, so the gain stays at 112 and
        // the exposure grows by 23 * 70 = 1610.
        double g = c * (1 + 0.125 * (L - 18));
        if (g > 112) {
          const auto k = static_cast<int32_t>(g - 112);
          if (k != 0) {
            CiLog("{}::CalibrateMicron9: Correct Expose Value = {}", name_, k);
            E = static_cast<uint16_t>(E + 70 * k);
          }
          g = 112;
        }
        G = static_cast<uint16_t>(static_cast<uint32_t>(g) & 0xFF);
      }
      // Light 22 still goes through the brightness search, with its colours fixed. Lights 19 to 21
      // are saved as computed, without taking a frame.
      if (L == 22) {
        colourDone = true;
        next = Stage::Brightness;
      } else {
        next = Stage::Save;
      }
    }
  }

  // The last three proposals of the colour search, kept to notice when it goes round in a circle.
  ColourSlot history[3];
  // Runs until Save. The colour stage is entered at most once: it ends either with colourDone set
  // or by going directly to Save.
  for (;;) {
    if (next == Stage::Brightness) {
      do {
        ++iterations;
        SetExpose(E);
        // Gains are put back to 127 in every round for this light, so only the exposure can move.
        if (f002_ && L == 2) {
          G = 127;
          std::fill(gains, gains + 4, static_cast<uint16_t>(127));
        }
        int32_t r = ApplyGains(G, gains[0], gains[1], gains[2], gains[3]);
        if (!f002_) Pause(150);
        if (r != 0) {
          CiLog("{}::SetGain Error - {}", name_, M);
          return r;
        }
        CiLog("{}::Calibrate:Set Params  Expose:{:<6}  GainR:{:<3} GainB:{:<3} GainGr:{:<3} GainGb:{:<3}", name_, E,
              gains[0], gains[1], gains[2], gains[3]);
        FrameStatistics s;
        r = GetFrameAndAnalyse(frame.data(), size, static_cast<uint32_t>(width), static_cast<uint32_t>(height), &s);
        if (r != 0) {
          CiLog("{}::Calibrate: Get Frame ERROR = {}", name_, r);
          return r;
        }
        result = 0;
        // preset may have changed since the first pass, and the target with it: for light 1 in an
        // ordinary mode the first pass can aim at 200 and the second at 240.
        const Target t = TargetFor(f002_, L, M, preset, deviceType_);
        const int32_t measured = t.centre ? s.centreMean : s.mean;
        // Adjusts G and E in place for the next round; 0 means that the target is met. Running out
        // of rounds is not an error, and the last values are then used.
        if (CalibrateBrightness(t.tolerance, t.mean, t.ratio, measured, s.brightRatio, &G, &E) == 0) {
          CiLog("{}::CalibrateMicron: OK", name_);
          break;
        }
      } while (iterations < kCalibrationIterations);
      next = Stage::AfterBrightness;
    }
    if (next == Stage::AfterBrightness) {
      if (colourDone)
        next = Stage::Save;
      else
        next = L == 1 || L == 2 || derivedFamily ? Stage::Colour : Stage::Save;
    }
    if (next == Stage::Colour) {
      CiLog("{}::CalibrateMicron: COLOR CALIBRATION", name_);
      // The counter is shared with the brightness loop and not reset on the way back: after 12
      // colour rounds, the second brightness pass has 38 left.
      iterations = 0;
      for (;;) {
        ++iterations;
        int32_t r = ApplyGains(G, gains[0], gains[1], gains[2], gains[3]);
        if (r != 0) {
          CiLog("{}::SetGain Error - {}", name_, M);
          return r;
        }
        CiLog("{}::CalibrateWB:Set Params  GainR:{:<3} GainB:{:<3} GainGr:{:<3} GainGb:{:<3}", name_, gains[0],
              gains[1], gains[2], gains[3]);
        FrameStatistics s;
        r = GetFrameAndAnalyse(frame.data(), size, static_cast<uint32_t>(width), static_cast<uint32_t>(height), &s);
        if (r != 0) {
          CiLog("{}::Calibrate: Get Frame ERROR = {}", name_, r);
          return r;
        }
        result = 0;
        const int32_t wb = CalibrateWB(s.mean, s.red, s.greenRed, s.blue, s.greenBlue, &gains[0], &gains[2],
                                       &gains[1], &gains[3]);
        if (wb == 0) {
          colourDone = true;
          // Marking the gains as known sends the search back to brightness. Lights 18 to 22 skip
          // that pass and are saved directly.
          if (!derivedFamily) preset = true;
          next = preset ? Stage::Brightness : Stage::Save;
          break;
        }
        const int32_t d = std::abs(s.mean - s.red) + std::abs(s.mean - s.greenRed) + std::abs(s.mean - s.blue) +
                          std::abs(s.mean - s.greenBlue);
        bool repeat = false;
        for (const ColourSlot& slot : history)
          if (std::equal(gains, gains + 4, slot.gains)) repeat = true;
        if (repeat) {
          CiLog("{}::Calibrate: STOP COLOR (REPEAT)", name_);
          colourDone = true;
          // The newest slot holds the gains this frame was taken with, but the deviation of the
          // frame before. If this frame came out better, those gains are kept in place of the
          // repeated proposal.
          if (history[2].deviation > d) std::copy(history[2].gains, history[2].gains + 4, gains);
          if (!derivedFamily) preset = true;
          next = preset ? Stage::Brightness : Stage::Save;
          break;
        }
        history[0] = history[1];
        history[1] = history[2];
        std::copy(gains, gains + 4, history[2].gains);
        history[2].deviation = d;
        if (iterations >= kCalibrationIterations) {
          next = preset ? Stage::Brightness : Stage::Save;
          break;
        }
      }
    }
    if (next == Stage::Save) break;
  }

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (f002_)
    CiLog("{}::Calibrate: ALL TIME = {} Ex = {} Gain = {} R = {} Gr = {} B = {} Gb = {} ", name_, ms.count(), E, G,
          gains[0], gains[2], gains[1], gains[3]);
  else
    CiLog("{}::Calibrate: ALL TIME = {} Ex = {} Gain = {} R = {} Gr = {} B = {} Gb = {}", name_, ms.count(), E, G,
          gains[0], gains[2], gains[1], gains[3]);
  CiLog("CReaderDevice::Calibrate: Save data to the table");
  // The index is within the table because a full table was refused before measuring. The count
  // goes up only after the row is filled.
  SettingsRow& row = settings_[settingsCount_];
  row.videoMode = M;
  // Light 13 is stored as 4, which is how RestoreLightKey looks it up and where light 18 finds its
  // starting row.
  row.lightMode = L == 13 ? 4 : L;
  row.gain = G;
  row.blue = gains[1];
  row.red = gains[0];
  row.greenBlue = gains[3];
  row.greenRed = gains[2];
  row.exposure = E;
  ++settingsCount_;
  return result;
}

// Translates a light into the key its row was saved under. For light 18 the gain level picks one
// of the graded rows: level 3 gives 20, and levels above 5 stay at 22.
uint32_t CCamMicronChip::RestoreLightKey(int32_t lightMode, uint32_t gainLevel) {
  switch (lightMode) {
    case 4:
    case 11:
    case 12:
    case 13: return 4;
    case 17: return 1;
    case 27: return 2;
    case 18: return gainLevel <= 5 ? 17 + gainLevel : 22;
    default: return static_cast<uint32_t>(lightMode);
  }
}

// The exposure is passed separately and logged in place of row.exposure, so the log can show a
// value that differs from the stored one.
void CCamMicronChip::LogRestoredRow(const SettingsRow& row, uint16_t exposure) const {
  const char* driver = name_;
  CiLog("{}::RestoreSettings:    Exposure = {} * 100 us", driver, exposure);
  CiLog("{}::RestoreSettings:    Gain = {:#X}   (0-87)", driver, row.gain);
  CiLog("{}::RestoreSettings:    Blue = {:#X}", driver, row.blue);
  CiLog("{}::RestoreSettings:    Red = {:#X}", driver, row.red);
  CiLog("{}::RestoreSettings:    GreenBlue = {:#X}", driver, row.greenBlue);
  CiLog("{}::RestoreSettings:    GreenRed = {:#X}", driver, row.greenRed);
}

}  // namespace ci
