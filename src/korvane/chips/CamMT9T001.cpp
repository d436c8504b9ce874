/*
 * Drives one parallel-bus camera sensor: it finds out how the board is wired, resets the sensor,
 * programs video modes and shutter, and reads frames. Timing and exposure are computed from
 * regShadow_, a copy of the registers, so no register is read back for them. Each reset has to be
 * followed by a forced SetVideoMode, then the colour gains, then CalculateAndSetExpose, because
 * each step builds on the one before. GetRawFrame runs that sequence itself, stepping freqDivider_
 * up to slow the sensor as bad frames repeat. The stage is kept between calls, and the recursive
 * lock lets these methods call one another.
 */
#include "korvane/chips/CamMT9T001.h"

#include <algorithm>
#include <cstring>

#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

// Starting values for the register copy, as register and value pairs. They give the timing
// formulas a full frame of 0x05FF + 1 = 1536 rows by 0x07FF + 1 = 2048 columns before a video mode
// has been set.
constexpr std::pair<uint8_t, uint16_t> kPowerOn[] = {{0x01, 0x0014}, {0x02, 0x0020}, {0x03, 0x05FF},
                                                     {0x04, 0x07FF}, {0x05, 0x008E}, {0x06, 0x0019},
                                                     {0x07, 0x0002}, {0x09, 0x0619}, {0x1E, 0xC040}};

struct Blanking {
  uint16_t horizontal, vertical;
};

// Picks the row part of the line length from bits 4 and 5 of register 0x22. Mode 3 writes 0x0011
// and gets 673; mode 15 writes 0x0033 and gets 999, as 0x20 would too.
uint32_t RowConstant(uint16_t r22) {
  const uint32_t f = r22 & 0x30;
  return f == 0 ? 331 : f == 0x10 ? 673 : 999;
}
// The column counterpart, from the same bits of register 0x23: 0x0011 gives 22 and 0x0033 gives
// 14.
uint32_t ColumnConstant(uint16_t r23) {
  const uint32_t f = r23 & 0x30;
  return f == 0 ? 38 : f == 0x10 ? 22 : 14;
}

}  // namespace

// Brings the sensor up in a fixed order: bind, find the bus type, load settings, probe the bus
// width, reset, restart the FIFO. A failing step ends the call with its code. A zero from
// BindReader has to mean that lock_ is set, since it is dereferenced at once.
int32_t CCamMT9T001::Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) {
  const int32_t bound = BindReader(device, record);
  if (bound != 0) return bound;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  for (const auto& [reg, value] : kPowerOn) regShadow_[reg] = value;
  // A non-null record must hold at least nine bytes. The ninth is the lowest recovery stage that
  // SensorReset will run at.
  initFreqDivider_ = record ? record[8] : 0;
  freqDivider_ = 0;
  uint16_t version[3] = {};
  usb_->GetParam(1, version);
  // The version is compared by parts: 1.4 keeps 0x005D, while 1.5 and 2.0 select 0x045D.
  i2cAddress_ = version[0] > 1 || version[1] > 4 ? 0x045D : 0x005D;
  uint8_t hs = 0, variant = 0;
  usb_->GetParam(5, &hs);
  highSpeed_ = hs;
  const bool fx3 = usb_->IsFx3();
  usb_->GetParam(6, &variant);
  // The four codes keep FX3 (1, 2) apart from the other controller (3, 4). SetVideoMode gives code
  // 2 a blanking of its own in mode 1.
  if (fx3)
    busType_ = variant == 4 ? 1 : 2;
  else
    busType_ = hs != 0 ? 3 : 4;
  const uint32_t alt = hs == 1 ? 3 : 1;
  usb_->SetParam(12, &alt);
  int32_t r = LoadSettings();
  if (r != 0) return r;
  // The width has to be settled before SensorReset, which puts it into the top bit of register
  // 0x0A.
  wideBus_ = 0;
  if (fx3) {
    // Bits 9 and 10 of the GPIO port read low on a board with 16 data lines.
    RWDirPortFX3(0x04000201, 0xFFFFFFFF);
    uint32_t value = 0;
    RWPortFX3(&value, false, 0x04000201);
    uint32_t port = 0;
    RWPortFX3(&port, true, 0);
    if ((port & 0x00000600) == 0) {
      wideBus_ = 1;
      cxGPIFLoad();
    }
  }
  if ((r = SensorReset()) != 0) return r;
  if ((r = StopFifo()) != 0) return r;
  if ((r = AbortRead()) != 0) return r;
  if ((r = StartFifo()) != 0) return r;
  UpdateFrameTiming();
  CiLog("CCamMT9T001::Initialize: END, wide bus = {}", wideBus_);
  return 0;
}

// Sends the three-byte command that switches the controller to the wide bus, then waits 200 ms,
// after a failed command too.
int32_t CCamMT9T001::cxGPIFLoad() {
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t command[3] = {0x30, 0x01, 0x01};
  const int32_t r = usb_->SendCommand(command, 3, nullptr, 0);
  Sleep(200);
  CiLog("CCamMT9T001::cxGPIFLoad: eBusWidth = {}", 1);
  CiLog("CCamMT9T001::cxGPIFLoad: END, res = {:x}", r);
  return r;
}

// Pulses register 0x0D and then rewrites the few registers set here. Window, blanking and shutter
// are not among them, so callers reprogram those afterwards.
int32_t CCamMT9T001::SensorReset() {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  DisableInterrupts();
  // Codes are ORed together: non-zero says that some write failed, but the number may be a mix of
  // several codes.
  int32_t r = WriteRegWord(0x0D, 0x0001);
  Sleep(50);
  r |= WriteRegWord(0x0D, 0x0000);
  Sleep(15);
  r |= WriteRegWord(0x07, 0x0002);
  Sleep(5);
  r |= WriteRegWord(0x1E, 0x8140);
  Sleep(5);
  r |= WriteRegWord(0x49, 0x0002);
  // The start stage only ever slows the sensor down: a ladder already past
  // it keeps its own stage.
  if (initFreqDivider_ > freqDivider_) freqDivider_ = initFreqDivider_;
  // Bit 15 marks the wide bus and the low bits choose the pixel clock. Stage 3 on a wide bus
  // writes 0x8001, stage 4 on a narrow one 0x0002.
  const uint16_t wide = wideBus_ ? 0x8000 : 0;
  const uint8_t s = freqDivider_;
  if (s > 3)
    r |= WriteRegWord(0x0A, wide | 0x0002);
  else if (s == 2 || s == 3)
    r |= WriteRegWord(0x0A, wide | 0x0001);
  else if (s == 0 && wideBus_)
    r |= WriteRegWord(0x0A, 0x8000);
  CiLog("CCamMT9T001::SensorReset: END, nRes = {:x}", r);
  return r;
}

// Programs window, binning and blanking for a mode, then recomputes the timing. Asking for the
// current mode costs nothing, so a caller that has just reset the sensor must set forceVideoMode_
// first: videoMode_ still names the old mode although its registers are gone.
int32_t CCamMT9T001::SetVideoMode(int32_t mode) {
  if (mode == videoMode_ && !forceVideoMode_) {
    CiLog("CCamMT9T001::SetVideoMode: skip, already set");
    return 0;
  }
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Register 0x07 holds 3 while the window changes and goes back to 2 at the end, for an
  // unsupported mode as well, so the sensor is not left in the changing state.
  int32_t r = WriteRegWord(0x07, 0x0003);
  const uint8_t s = freqDivider_;
  const bool hs = highSpeed_ != 0;
  const bool s02 = s == 0 || s == 2, s34 = s == 3 || s == 4;
  struct {
    uint16_t rowStart, columnStart, rowSize, columnSize, rowMode, columnMode;
  } w{};
  Blanking b{};
  bool supported = true;
  switch (mode) {
    case 1:
      // Sizes are written as count minus one, so 0x05FF means 1536 rows.
      w = {0x0014, 0x0020, 0x05FF, 0x07FF, 0x0000, 0x0000};
      b = s02 ? Blanking{0x008B, 0x0018} : s34 ? Blanking{0x07FF, 0x0019} : Blanking{0x0600, 0x0019};
      // Later lines override earlier ones. At stage 0 with high speed set, mode 1 first gets
      // 0x008B, then 0x0500, and with busType_ 2 it ends at 0x0200.
      if (hs && s02) b = {0x0500, 0x0019};
      if (busType_ == 2 && s == 0) b = {0x0200, 0x0019};
      break;
    case 3:
      w = {0x0014, 0x0020, 0x05FF, 0x07FF, 0x0011, 0x0011};
      b = s02 ? Blanking{0x0024, 0x0007} : s34 ? Blanking{0x07FF, 0x0050} : Blanking{0x0300, 0x0019};
      if (hs && s02) b = {0x0250, 0x0019};
      break;
    case 11:
    case 13:
      // The origin of window_ counts sensor pixels, its size output pixels, which is why only the
      // size is doubled for the halving of 0x0011. The default 256 x 64 window gives a columnSize
      // of 511 and a rowSize of 127.
      if (mode == 11)
        w = {static_cast<uint16_t>(window_[1] + 0x0014), static_cast<uint16_t>(window_[0] + 0x0020),
             static_cast<uint16_t>(2 * window_[3] - 1), static_cast<uint16_t>(2 * window_[2] - 1), 0x0011, 0x0011};
      else
        w = {0x0228, 0x0120, 0x01F3, 0x05FF, 0x0000, 0x0000};
      b = s02 ? Blanking{0x0025, 0x0003} : Blanking{0x0100, 0x0019};
      if (hs && s <= 2) b = {0x0250, 0x0019};
      break;
    case 15:
      w = {0x0014, 0x0020, 0x05FF, 0x07FF, 0x0033, 0x0033};
      b = s02 ? Blanking{0x0024, 0x0007} : Blanking{0x0250, 0x0019};
      if (hs && s02) b = {0x0250, 0x0019};
      break;
    case 23:
      // 0x0437 and 0x077F stand for 1080 rows and 1920 columns.
      w = {0x00F8, 0x0060, 0x0437, 0x077F, 0x0000, 0x0000};
      b = s02 ? Blanking{0x008B, 0x0018} : Blanking{0x0600, 0x0019};
      if (hs && s <= 1) b = {0x0300, 0x0019};
      break;
    default:
      supported = false;
      CiLog("CCamMT9T001::SetVideoMode: Invalid video mode!");
      break;
  }
  if (supported) {
    r |= WriteRegWord(0x01, w.rowStart);
    r |= WriteRegWord(0x02, w.columnStart);
    r |= WriteRegWord(0x03, w.rowSize);
    r |= WriteRegWord(0x04, w.columnSize);
    r |= WriteRegWord(0x22, w.rowMode);
    r |= WriteRegWord(0x23, w.columnMode);
    r |= WriteRegWord(0x05, b.horizontal);
    r |= WriteRegWord(0x06, b.vertical);
  }
  r |= WriteRegWord(0x07, 0x0002);
  UpdateFrameTiming();
  // An unsupported code is not kept: a repeat is refused again.
  if (supported) videoMode_ = mode;
  // A force lasts for one call.
  forceVideoMode_ = 0;
  return supported ? r : (r | kBadArgument);
}

// Rebuilds frame time (ms), row time (microseconds) and the long-exposure delay from the register
// copy. With the power-on values the row length is 142 + 38 + 331 + 2048 = 2559 clocks; over 1562
// rows at 48 MHz that is 83274 microseconds, stored as 83 ms.
void CCamMT9T001::UpdateFrameTiming() {
  if (!lock_) return;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint16_t* R = regShadow_;
  // The low three bits plus one are the divisor: 0x0011 turns 1536 rows into 768.
  const uint32_t N = (R[0x03] + 1u) / ((R[0x22] & 7) + 1u);
  const uint32_t C = (R[0x04] + 1u) / ((R[0x23] & 7) + 1u);
  const uint32_t K = RowConstant(R[0x22]), Q = ColumnConstant(R[0x23]);
  const uint32_t P = std::max(R[0x05] + Q + K + C, K);
  const uint64_t S = static_cast<uint32_t>(R[0x08]) << 16 | R[0x09];
  const uint32_t F = (R[0x0A] & 1) ? 24 : (R[0x0A] & 2) ? 12 : 48;
  uint32_t delay = 0;
  // A delay is needed only when the shutter is longer than the frame. For 2000 rows of 2559 clocks
  // at 48 MHz it is two shutter times, 213 ms, plus 16, so 229 ms.
  if (R[0x06] + 1u + N < S) delay = static_cast<uint32_t>((2 * static_cast<uint64_t>(P) * S / F) / 1000 + 16);
  // Stamped only when the delay turns from zero to non-zero; CalculateAndSetExpose counts its wait
  // from here.
  if (exposeDelay_ == 0 && delay != 0) readStart_ = NowNs();
  exposeDelay_ = delay;
  totalFrameTime_ = static_cast<uint32_t>((static_cast<uint64_t>(P) * (R[0x06] + 1u + N) / F) / 1000);
  rowTimeMicros_ = static_cast<double>(P) / F;
}

// Turns an exposure in units of 100 microseconds into a shutter width in rows, halving the pixel
// clock first when the exposure reaches a full frame time.
void CCamMT9T001::CalculateAndSetExpose(uint32_t exposure) {
  if (!lock_) return;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint16_t* R = regShadow_;
  const uint32_t rK = RowConstant(R[0x22]), cK = ColumnConstant(R[0x23]);
  const uint32_t C = (R[0x04] + 1u) / ((R[0x23] & 7) + 1u);
  const uint32_t rows = (R[0x03] + 1u) / ((R[0x22] & 7) + 1u);
  const uint32_t X = std::max(R[0x05] + cK + rK + C, rK);
  const uint32_t tenths = (X * (R[0x06] + 1u + rows) - rK + 132) / 10;
  // Frame time at full clock in the unit of exposure; 625 / 3 is the 20.83 ns clock period times
  // ten. The power-on registers give 832, so 83.2 ms and longer use the halved clock.
  const auto FT = static_cast<uint32_t>(tenths * (625.0 / 3) / 100000);
  // From stage 2 on the ladder has fixed the clock, and it must not be raised again here.
  if (freqDivider_ < 2) {
    const bool halved = R[0x0A] == 0x0001 || R[0x0A] == 0x8001;
    if (exposure >= FT && !halved)
      WriteRegWord(0x0A, wideBus_ ? 0x8001 : 0x0001);
    else if (exposure < FT && halved)
      WriteRegWord(0x0A, wideBus_ ? 0x8000 : 0x0000);
  }
  if (readStart_ != 0) {
    // Waits out what is left of a long exposure before the shutter changes: with a delay of 229 ms
    // and 100 ms gone, it sleeps 129.
    const int64_t d = (NowNs() - readStart_) / 1000000;
    if (d >= 0 && d < static_cast<int64_t>(exposeDelay_)) Sleep(exposeDelay_ - d);
  }
  const uint32_t cb = R[0x23] & 0x30;
  const uint32_t dMin = cb == 0 ? 316 : cb == 0x10 ? 632 : 948;
  // This floor is higher than the one in UpdateFrameTiming and matters for narrow windows. A
  // 256-column window in mode 11 with blanking 0x0025 adds up to 988 clocks, so 632 + 673 = 1305
  // is used.
  const uint32_t P = std::max(R[0x05] + cK + rK + C, dMin + rK);
  const uint32_t dv = R[0x0A] & 0x7FFF;
  // Clock period in hundredths of a nanosecond, chosen from register 0x0A after the possible
  // switch above.
  const double H = dv == 1 ? 12500.0 / 3 : dv == 2 ? 25000.0 / 3 : 6250.0 / 3;
  const double F = dv == 1 || dv == 2 ? 0.91 : 1.0;
  // In 64 bits: long exposures do not wrap.
  const double clocks = static_cast<double>(static_cast<uint64_t>(exposure) * 100000) / H * 100 + rK - 132.0;
  // At full clock with the power-on registers, exposure 500 is 2400199 clocks; divided by 2559 and
  // cut, that makes 937 rows. The result is held within 1 to 65535 to fit the register.
  double sw = std::trunc(std::trunc(clocks / P) * F);
  if (sw < 1) sw = 1;
  const auto SW = static_cast<uint16_t>(std::min(sw, 65535.0));
  const int32_t r = WriteRegWord(0x09, SW);
  if (r != 0) CiLogAt(1, "CCamMT9T001::CalculateAndSetExpose: ERROR - shutter width {} not written ({})", SW, r);
  exposure_ = exposure;
  // The delay depends on the shutter register, so the timing is computed again after the write.
  UpdateFrameTiming();
}

// Reads until a frame is good or the ladder is used up. The exposure coefficient grows first, then
// stages 1 to 4 slow the sensor, and at stage 4 the device is restarted until the count passes 5.
int32_t CCamMT9T001::GetRawFrame(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0 || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (standby_) SetModeFlag(0);
  const uint16_t wide = wideBus_ ? 0x8000 : 0;
  auto end = [](int32_t r) {
    CiLog("CCamMT9T001::GetRawFrame: End, nRes={:x}", r);
    return r;
  };
  // The common re-programming of a stage step; a failing 0x0A write or
  // video mode ends the call with its code.
  auto reprogram = [&](int32_t pixelClock, bool logFailures, int32_t* failed) {
    SensorReset();
    // A negative clock leaves register 0x0A as SensorReset set it.
    if (pixelClock >= 0) {
      const int32_t w = WriteRegWord(0x0A, static_cast<uint16_t>(wide | pixelClock));
      if (w != 0) {
        if (logFailures) CiLog("CCamMT9T001::GetRawFrame: 1 ");
        *failed = w;
        return false;
      }
    }
    forceVideoMode_ = 1;
    const int32_t m = SetVideoMode(videoMode_);
    if (m != 0) {
      if (logFailures) CiLog("CCamMT9T001::GetRawFrame: 2 ");
      *failed = m;
      return false;
    }
    RewriteColourGains();
    // Comes last because the shutter width is worked out from the window, blanking and clock just
    // programmed.
    CalculateAndSetExpose(exposure_);
    return true;
  };
  for (;;) {
    CiLog("CCamMT9T001::GetRawFrame: Current FreqDiv = {}, simbad = {}", freqDivider_, simBadFrames_);
    const int32_t r = GetRawFrameInternal(buffer, length);
    if (r == 0) {
      simBadFrames_ = 0;
      return end(0);
    }
    if (r == kDeviceFailure) {
      // The fallback can happen once: highSpeed_ is 1 from then on, so a second device failure
      // ends the call.
      if (highSpeed_ == 1) {
        CiLog("CCamMT9T001::GetRawFrame: Device ERROR, maybe it is disconnected ");
        return end(kDeviceFailure);
      }
      highSpeed_ = 1;
      usb_->SetParam(5, &highSpeed_);
      ReInitialize();
      Sleep(50);
      int32_t failed = 0;
      if (!reprogram(-1, false, &failed)) return end(failed);
      simBadFrames_ = 0;
      CiLog("CCamMT9T001::GetRawFrame: Change Alt interface ");
      continue;
    }
    if (r == kFifoOrRegisterFailed) {
      CiLog("CCamMT9T001::GetRawFrame: Driver returns error during calling DeviceIoControl function");
      return end(kFifoOrRegisterFailed);
    }
    if (r != kMt9NoFrame) {
      CiLog("CCamMT9T001::GetRawFrame: Device ERROR, maybe it is disconnected ");
      return end(r);
    }
    const uint8_t s = simBadFrames_;
    const uint8_t stage = freqDivider_;
    int32_t failed = 0;
    if (s >= 1 && exposeCoeff_ < 1.5) {
      exposeCoeff_ += 0.5;
      simBadFrames_ = 0;
      CiLog("CCamMT9T001::GetRawFrame: expose coefficient + ");
    } else if (s >= 2 && stage == 0) {
      // Set before reprogramming, since SensorReset and SetVideoMode both choose their values by
      // the stage.
      freqDivider_ = 1;
      if (!reprogram(-1, false, &failed)) return end(failed);
      simBadFrames_ = 0;
      CiLog("CCamMT9T001::GetRawFrame: Set Max Vsync ");
    } else if (s >= 2 && (stage == 1 || stage == 2)) {
      // Stages 2 and 3 share the halved clock and differ in blanking: without high speed, mode 1
      // goes from 0x008B to 0x07FF.
      freqDivider_ = stage + 1;
      if (!reprogram(0x0001, false, &failed)) return end(failed);
      simBadFrames_ = 0;
      CiLog(stage == 1 ? "CCamMT9T001::GetRawFrame: Set 24 Mhz"
                       : "CCamMT9T001::GetRawFrame: Set 24 Mhz and HSYNC freq div =3");
    } else if (s >= 2 && stage == 3) {
      CiLog("CCamMT9T001::GetRawFrame: reInit ");
      ReInitialize();
      Sleep(30);
      freqDivider_ = 4;
      if (!reprogram(0x0002, true, &failed)) return end(failed);
      Sleep(20);
      simBadFrames_ = 0;
      CiLog("CCamMT9T001::GetRawFrame: Set 12 Mhz and HSYNC again");
    } else if (stage == 4 && s >= 2 && s <= 5) {
      // simBadFrames_ is deliberately not cleared in this branch; the growing count is what ends
      // the retries.
      CiLog("CCamMT9T001::GetRawFrame: reInit ");
      ReInitialize();
      Sleep(150);
      SensorReset();
      Sleep(150);
      const int32_t w = WriteRegWord(0x0A, static_cast<uint16_t>(wide | 0x0002));
      if (w != 0) {
        CiLog("CCamMT9T001::GetRawFrame: 1 ");
        return end(w);
      }
      forceVideoMode_ = 1;
      const int32_t m = SetVideoMode(videoMode_);
      if (m != 0) {
        CiLog("CCamMT9T001::GetRawFrame: 2 ");
        return end(m);
      }
      Sleep(100);
      RewriteColourGains();
      CalculateAndSetExpose(exposure_);
      Sleep(500);
      CiLog("CCamMT9T001::GetRawFrame: Set 12 Mhz and HSYNC again");
    } else if (s >= 4) {
      CiLog("CCamMT9T001::GetRawFrame: bad frame ");
      // The caller gets a black image together with the error, not part of a frame.
      std::memset(buffer, 0, length);
      return end(kMt9NoFrame);
    }
  }
}

// Other device types report success and do nothing. Waking takes 150 ms, which GetRawFrame spends
// itself when it finds the sensor in standby.
int32_t CCamMT9T001::SetModeFlag(uint8_t on) {
  if (deviceType_ != 4 && deviceType_ != 36) return 0;
  if (!lock_) return 0;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (on) {
    WriteRegWord(0x07, 0x0000);
    standby_ = 1;
  } else {
    WriteRegWord(0x07, 0x0002);
    standby_ = 0;
    Sleep(150);
  }
  return 0;
}

// An unknown frameMode still returns 0 and leaves *videoMode as it was, so the caller has to
// preset it.
int32_t CCamMT9T001::GetVideoModeFor(int32_t frameMode, int32_t* videoMode) {
  if (!videoMode) return 0;
  if (frameMode == 0) *videoMode = 15;
  if (frameMode == 1) *videoMode = 1;
  if (frameMode == 2) *videoMode = 3;
  return 0;
}

// Stores the window without checking it or touching the sensor. It is used the next time mode 11
// is programmed.
int32_t CCamMT9T001::SetWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
  window_[0] = x;
  window_[1] = y;
  window_[2] = width;
  window_[3] = height;
  return 0;
}

// param points to four bytes for VEC_GET_JPEG_MODE and to one byte for the other two commands.
int32_t CCamMT9T001::ExecuteCommand(int32_t code, void* param) {
  if (!IsChipCommandCode(code)) return kBadArgument;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  switch (code) {
    case VEC_GET_JPEG_MODE: {
      if (!param) return kBadArgument;
      const int32_t off = 0;
      std::memcpy(param, &off, 4);
      return 0;
    }
    case VEC_SET_LOW_BITS: {
      // On a narrow bus the command succeeds without effect, even with a null param.
      if (!wideBus_) return 0;
      if (!param) return kBadArgument;
      const uint8_t value = *static_cast<const uint8_t*>(param);
      if (value == lowBits_) {
        CiLog("CCamMT9T001::ChangeLowBits: Mode is the same");
      } else {
        lowBits_ = value;
      }
      CiLog("CCamMT9T001::ExecuteCommand: {} = {}", ChipCommandName(code), lowBits_);
      return 0;
    }
    case VEC_GET_BOARD_VER:
      if (!param) return kBadArgument;
      *static_cast<uint8_t*>(param) = wideBus_;
      CiLog("CCamMT9T001::ExecuteCommand: {} = {}", ChipCommandName(code), wideBus_);
      return 0;
    default:
      return kBadArgument;
  }
}

}  // namespace ci
