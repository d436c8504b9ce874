/*
 * Brings the sensor up over USB, programs its clock, window and shutter, and keeps frames coming
 * when transfers fail. Register writes go through WriteRegWord, and the timing code works from
 * regShadow_ instead of reading the sensor back, so the shadow has to match what was written.
 * Initialize comes first: it binds the reader, seeds the shadow and copies the clock table of the
 * bus. freqDivider_ indexes that table and SensorReset applies the entry. After a recovery reset
 * the video mode, colour gains and exposure go back in that order, because the exposure is
 * computed from the mode's row length.
 */
#include "korvane/chips/CamMT9P031.h"

#include <algorithm>
#include <cstring>

#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

// A row gives 24 / n * m / p1 MHz, halved when the divider is 1, by the formula UpdateFrameTiming
// uses. Entries 0 to 4 fall through 48, 42, 36, 27 and 24 MHz; the last two stay at 24 MHz and ask
// for longer blanking instead.
constexpr Mt9ClockRecord kClocksSlow[7] = {{16, 2, 4, 0, 0}, {28, 2, 8, 0, 0}, {24, 2, 8, 0, 0}, {18, 2, 8, 0, 0},
                                           {16, 2, 8, 0, 0}, {16, 2, 8, 1, 0}, {16, 2, 8, 1, 0}};
// Entry 2 runs the PLL at 48 MHz and its divider of 1 halves that; along the table the pixel clock
// is 48, 36, 24, 21, 24, 24 and 24 MHz.
constexpr Mt9ClockRecord kClocksFx2High[7] = {{16, 2, 4, 0, 0}, {24, 2, 8, 1, 0}, {16, 2, 4, 1, 1}, {28, 2, 8, 1, 1},
                                              {16, 2, 8, 1, 0}, {16, 2, 4, 1, 1}, {16, 2, 8, 1, 0}};
// The pixel clock goes 96, 80, 64, 48, 48, 42 and 42 MHz along this table.
constexpr Mt9ClockRecord kClocksFx3[7] = {{24, 3, 2, 0, 0}, {20, 3, 2, 0, 0}, {16, 3, 2, 0, 0}, {16, 2, 4, 0, 0},
                                          {16, 2, 4, 1, 0}, {28, 2, 8, 0, 0}, {28, 2, 8, 0, 0}};

// Power-on values of the registers the driver reads before writing them.
constexpr std::pair<uint8_t, uint16_t> kPowerOn[] = {
    {0x01, 0x0036}, {0x02, 0x0010}, {0x03, 0x0797}, {0x04, 0x0A1F}, {0x05, 0x0000}, {0x06, 0x0019},
    {0x07, 0x1F82}, {0x09, 0x0797}, {0x10, 0x0050}, {0x11, 0x6404}, {0x1E, 0x4006}, {0x20, 0x0040},
    {0x2B, 0x0008}, {0x2C, 0x0008}, {0x2D, 0x0008}, {0x2E, 0x0008}};

// Row and column sizes are stored less one. In rowMode and columnMode the low three bits are the
// skip and bits 4 and 5 the binning, as UpdateFrameTiming decodes them. A new mode also needs its
// rule handled in SetVideoMode, where an unknown letter takes the branch of mode 23.
struct ModeRow {
  int32_t mode;
  uint16_t rowStart, columnStart, rowSize, columnSize, rowMode, columnMode, readMode2;
  char rule;  // '1', '3', '7', '9' (19), 'L' (21), 'N' (23)
  bool binned;
};

// Mode 7 reads 0x0797 + 1 = 1944 rows by 0x0A1F + 1 = 2592 columns. Mode 19 covers the same window
// with skip 1, giving 972 x 1296, and mode 21 with skip 3, giving 486 x 648.
constexpr ModeRow kModes[] = {
    {1, 0x0102, 0x0120, 0x05FF, 0x07FF, 0x0000, 0x0000, 0x0040, '1', false},
    {3, 0x0014, 0x0020, 0x05FF, 0x07FF, 0x0011, 0x0011, 0x0040, '3', true},
    {7, 0x0036, 0x0010, 0x0797, 0x0A1F, 0x0000, 0x0000, 0x0040, '7', false},
    {19, 0x0036, 0x0010, 0x0797, 0x0A1F, 0x0011, 0x0011, 0x0060, '9', true},
    {21, 0x0036, 0x0010, 0x0797, 0x0A1F, 0x0033, 0x0033, 0x0060, 'L', true},
    {23, 0x00F8, 0x0060, 0x0437, 0x077F, 0x0000, 0x0000, 0x0040, 'N', false},
    {30, 0x0042, 0x0020, 0x077F, 0x09FF, 0x0000, 0x0000, 0x0040, '7', false},
};

// Entry i of either value list below belongs to register i here, so the three arrays must keep one
// order and length. The numbers are not contiguous: 0x7D is left out.
constexpr uint8_t kTuningRegisters[15] = {0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
                                          0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7E, 0x7F};
constexpr uint16_t kTuningFull[15] = {0x0079, 0x7800, 0x7800, 0x0300, 0x0300, 0x3C00, 0x4E3D, 0x4E3D,
                                      0x774F, 0x7900, 0x7900, 0x7800, 0x7800, 0x7800, 0x7800};
constexpr uint16_t kTuningBinned[15] = {0x005C, 0x5B00, 0x5900, 0x0200, 0x0200, 0x2800, 0x3E29, 0x3E29,
                                        0x583F, 0x5B00, 0x5A00, 0x5900, 0x5900, 0x5900, 0x5900};
constexpr std::pair<uint8_t, uint16_t> kTuningTail[] = {
    {0x29, 0x0481}, {0x3E, 0x0087}, {0x3F, 0x0007}, {0x41, 0x0003}, {0x48, 0x0018}, {0x5F, 0x1C16}};

struct Blanking {
  uint16_t horizontal, vertical;
};

}  // namespace

// Bus types 2 and 4 share the slow table. Each table must hold seven entries, since Initialize
// copies that many without asking.
const Mt9ClockRecord* CCamMT9P031::ClockTableFor(int32_t busType) {
  if (busType == 1) return kClocksFx3;
  if (busType == 3) return kClocksFx2High;
  return kClocksSlow;
}

int32_t CCamMT9P031::Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) {
  const int32_t bound = BindReader(device, record);
  if (bound != 0) return bound;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // BindReader has just zeroed the shadow. Without these values SetVideoMode would build register
  // 0x07 from 0, and the timing formulas would start from an empty window.
  for (const auto& [reg, value] : kPowerOn) regShadow_[reg] = value;
  uint32_t flags = 0;
  // With the four bytes BindReader takes from the front, a non-null record must hold at least
  // eight bytes.
  if (record) std::memcpy(&flags, record + 4, 4);
  uint16_t version[3] = {};
  usb_->GetParam(1, version);
  // Register traffic uses this address from here on, so it has to replace the constructor's value
  // before SensorReset writes anything.
  i2cAddress_ = 0x0448;
  uint8_t hs = 0, variant = 0;
  usb_->GetParam(5, &hs);
  const bool fx3 = usb_->IsFx3();
  usb_->GetParam(6, &variant);
  if (fx3)
    busType_ = variant == 4 ? 1 : 2;
  else
    busType_ = hs != 0 ? 3 : 4;
  const uint32_t alt = hs == 1 ? 3 : 1;
  usb_->SetParam(12, &alt);
  // A set bit 29 in the flags turns the wide blanking off, and an FX3 does not use it at all.
  wideBlanking_ = (flags & 0x20000000) == 0 && !fx3 ? 1 : 0;
  std::copy(ClockTableFor(busType_), ClockTableFor(busType_) + 7, clockTable_);
  // The chain stops at the first failure, so the sensor is reset only once the settings are loaded
  // and the FIFO and any pending read are stopped.
  int32_t r = LoadSettings();
  if (r == 0) r = StopFifo();
  if (r == 0) r = AbortRead();
  if (r == 0) r = SensorReset();
  if (r != 0) {
    CiLog("CCamMT9P031::Initialize: END, nRes = {:x}", r);
    return r;
  }
  UpdateFrameTiming();
  CiLog("CCamMT9P031::Initialize: END, nRes = {:x}", 0);
  return 0;
}

// The results are OR-ed together: zero means each step succeeded, while a non-zero value may blend
// several codes. The shadow is not cleared, which is what lets the gains be replayed after a
// reset.
int32_t CCamMT9P031::SensorReset() {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  DisableInterrupts();
  int32_t r = WriteRegWord(0x0B, 0x0002);
  r |= WriteRegWord(0x0B, 0x0003);
  r |= WriteRegWord(0x07, 0x0000);
  r |= WriteRegWord(0x0B, 0x0001);
  r |= WriteRegWord(0x0D, 0x0001);
  Sleep(50);
  r |= WriteRegWord(0x0D, 0x0000);
  Sleep(50);
  const Mt9ClockRecord& c = Clock(freqDivider_);
  r |= WriteRegWord(0x0A, c.divider);
  r |= WriteRegWord(0x10, 0x0051);
  // N and P1 are written less one: the entry {16, 2, 4} puts 0x1001 here and 3 into register 0x12.
  r |= WriteRegWord(0x11, static_cast<uint16_t>(c.m << 8 | (c.n - 1)));
  r |= WriteRegWord(0x12, static_cast<uint16_t>(c.p1 - 1));
  r |= WriteRegWord(0x0B, 0x0002);
  r |= WriteRegWord(0x0B, 0x0003);
  r |= WriteRegWord(0x07, 0x1F82);
  Sleep(10);
  // 0x0051 above powered the PLL; this value also switches the sensor over to it, after the pause
  // that lets it lock.
  r |= WriteRegWord(0x10, 0x0053);
  Sleep(150);
  r |= WriteRegWord(0x0B, 0x0001);
  r |= WriteRegWord(0x1E, 0x4306);
  Sleep(10);
  r |= WriteRegWord(0x49, 0x0002);
  Sleep(300);
  r |= StartFifo();
  Sleep(50);
  CiLog("CCamMT9P031::SensorReset: END, nRes = {:x}", r);
  return r;
}

int32_t CCamMT9P031::SetVideoMode(int32_t mode) {
  CiLog("CCamMT9P031::SetVideoMode: USB device speed {}", busType_);
  // A repeat of the mode in force costs no bus traffic. After a reset the sensor has lost the mode
  // although videoMode_ still names it, so GetRawFrame sets forceVideoMode_ to get past this line.
  if (mode == videoMode_ && !forceVideoMode_) return 0;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Bit 0 holds register changes back until it is cleared at the end, so window, skip and blanking
  // take effect together and no frame is read with half of them.
  int32_t r = WriteRegWord(0x07, regShadow_[0x07] | 0x0001);
  const ModeRow* row = nullptr;
  for (const ModeRow& m : kModes)
    if (m.mode == mode) row = &m;
  if (row) {
    const bool flag = Clock(freqDivider_).longBlanking != 0;
    const bool wide = wideBlanking_ != 0;
    uint16_t readMode2 = row->readMode2;
    if (mode == 19) readMode2 = (busType_ == 3 || busType_ == 4) && wide ? 0x0040 : 0x0060;
    Blanking b{};
    switch (row->rule) {
      case '7':
        if (busType_ == 4)
          b = flag ? Blanking{0x0550, 0x0008} : wide ? Blanking{0x0450, 0x0008} : Blanking{0x0250, 0x0008};
        else if (busType_ == 3)
          b = flag ? Blanking{0x0750, 0x0018} : Blanking{0x0450, 0x0018};
        else if (busType_ == 1)
          b = {0x0050, 0x0008};
        else
          b = flag ? Blanking{0x0450, 0x0008} : Blanking{0x01D0, 0x0018};
        break;
      case '9':
        if (busType_ == 4)
          b = flag ? Blanking{0x0600, 0x0008} : wide ? Blanking{0x0500, 0x0008} : Blanking{0x0250, 0x0008};
        else if (busType_ == 3)
          b = flag || wide ? Blanking{0x0600, 0x0008} : Blanking{0x0250, 0x0008};
        else if (busType_ == 1)
          b = {0x0250, 0x0018};
        else
          b = flag ? Blanking{0x0450, 0x0008} : Blanking{0x0050, 0x0018};
        break;
      case '1':
        // Later assignments win here: on bus type 3 the last line decides, whatever the clock
        // entry's flag says.
        b = {0x008B, 0x0018};
        if (flag) b = {0x0450, 0x0019};
        if (busType_ == 3) b = {0x0550, 0x0019};
        break;
      case '3':
        b = {0x0024, 0x0007};
        if (flag) b = {0x0250, 0x0019};
        if (busType_ == 3) b = {0x0250, 0x0019};
        break;
      case 'L':
        b = {0x0250, 0x0008};
        if (flag) b = {0x0750, 0x0008};
        if (busType_ == 3) b.horizontal = 0x0750;
        break;
      default:  // 23
        b = {0x0450, 0x0018};
        if (flag) b = {0x0750, 0x0019};
        if (busType_ == 3) b = {0x0750, 0x0019};
        break;
    }
    r |= WriteRegWord(0x01, row->rowStart);
    r |= WriteRegWord(0x02, row->columnStart);
    r |= WriteRegWord(0x03, row->rowSize);
    r |= WriteRegWord(0x04, row->columnSize);
    r |= WriteRegWord(0x22, row->rowMode);
    r |= WriteRegWord(0x23, row->columnMode);
    r |= WriteRegWord(0x20, readMode2);
    r |= WriteRegWord(0x05, b.horizontal);
    r |= WriteRegWord(0x06, b.vertical);
    const uint16_t* tuning = row->binned ? kTuningBinned : kTuningFull;
    for (int i = 0; i < 15; ++i) r |= WriteRegWord(kTuningRegisters[i], tuning[i]);
    for (const auto& [reg, value] : kTuningTail) r |= WriteRegWord(reg, value);
  } else {
    CiLog("CCamMT9P031::SetVideoMode: Invalid video mode!");
  }
  r |= WriteRegWord(0x07, regShadow_[0x07] & ~0x0001);
  // An unsupported code is not kept: a repeat is refused again instead of
  // answered as the mode in force.
  if (row) videoMode_ = mode;
  forceVideoMode_ = 0;
  UpdateFrameTiming();
  return row ? r : (r | kBadArgument);
}

// Worked from the shadow, for mode 7 on the FX3 table's entry 0: f is 96 MHz, W 1296, H 972 and P
// 450 + 1296 = 1746, so a row lasts 2 * 1746 / 96 = 36.375 µs. With a shutter inside the frame,
// totalFrameTime_ becomes 142 ms.
void CCamMT9P031::UpdateFrameTiming() {
  const uint16_t* R = regShadow_;
  const uint32_t W = (R[0x04] + 1u) / (2u * (R[0x23] & 7) + 2);
  const uint32_t H = (R[0x03] + 1u) / (2u * (R[0x22] & 7) + 2);
  const uint32_t b = (R[0x22] >> 4) & 3;
  const uint32_t cb = R[0x23] & 0x30;
  // The shortest blanking grows with binning: mode 21 has 3 in both fields, so 420 + 346 * 3 =
  // 1458.
  const uint32_t hbMin = (cb == 0 ? 450 : cb == 0x10 ? 430 : 420) + 346 * b;
  double f = 24.0 / ((R[0x11] & 0x3F) + 1) * (R[0x11] >> 8) / ((R[0x12] & 0x3F) + 1);
  if (R[0x0A] != 0) f /= 2.0 * R[0x0A];
  const double t = f == 0 ? 1.0 / 48 : 1.0 / f;
  const uint32_t P = std::max(std::max<uint32_t>(R[0x05] + 1u, hbMin) + W, 486 + 346 * b);
  const double T = 2 * t * P;
  rowTimeMicros_ = T;
  const uint32_t S = std::max<uint32_t>(R[0x09], 1);
  // A shutter longer than the frame stretches the vertical blanking by the surplus rows; at least
  // 8 are counted.
  uint32_t E = S > 2 * H ? S - 2 * H : 0;
  E = std::max<uint32_t>(E, 8);
  // The subtraction is done in double because a blanking below 7 would wrap as unsigned; a
  // negative delay ends as 0.
  const double vb = static_cast<double>(R[0x06]) - 7;
  exposeDelay_ = static_cast<uint32_t>(std::max(0.0, static_cast<double>(static_cast<int64_t>(vb * T)) / 1000));
  totalFrameTime_ = static_cast<uint32_t>(2 * (std::max<uint32_t>(R[0x06], E) + 1 + 2 * H) * T / 1000);
}

void CCamMT9P031::CalculateAndSetExpose(uint32_t exposure) {
  // The shutter is left alone until exposeDelay_ milliseconds have passed since the last read
  // ended. A readEnd_ of 0 means there was no read yet.
  if (readEnd_ != 0) {
    const int64_t d = (NowNs() - readEnd_) / 1000000;
    if (d >= 0 && d < static_cast<int64_t>(exposeDelay_)) {
      CiLog("CCamMT9P031::CalculateAndSetExpose: m_nExposeDelay - {} ms", exposeDelay_);
      CiLog("CCamMT9P031::CalculateAndSetExpose: nTriggerTime - {} ms", d);
      CiLog("CCamMT9P031::CalculateAndSetExpose: Sleep - {} ms", exposeDelay_ - d);
      Sleep(exposeDelay_ - d);
    }
  }
  if (!lock_) return;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint16_t* R = regShadow_;
  double f = 24.0 / ((R[0x11] & 0x3F) + 1) * (R[0x11] >> 8) / ((R[0x12] & 0x3F) + 1);
  if (R[0x0A] != 0) f /= 2.0 * R[0x0A];
  const double t = f == 0 ? 1.0 / 48 : 1.0 / f;
  const uint32_t rb = (R[0x22] >> 4) & 3, cb = R[0x23] & 0x30, cs = R[0x23] & 7;
  const uint32_t hbMin = (cb == 0 ? 450 : cb == 0x10 ? 430 : 420) + 346 * rb;
  const uint32_t W = (R[0x04] + 1u) / (2 * (cs + 1));
  const uint32_t P = std::max(std::max<uint32_t>(R[0x05] + 1u, hbMin) + W, 346 * rb + 486);
  // Exposure counts 100 µs units, hence the factor 100; the sum is divided by the row time. With
  // the 36.375 µs row above, 140 gives (4.4 + 14000) / 36.375, truncated to 385 rows.
  const double sw = ((416.0 * rb + 426) * t + static_cast<double>(exposure) * 100) / (2 * P * t);
  const auto SW = static_cast<uint16_t>(std::min(sw, 65535.0));
  const int32_t r = WriteRegWord(0x09, SW);
  if (r != 0) CiLogAt(1, "CCamMT9P031::CalculateAndSetExpose: ERROR - shutter width {} not written ({})", SW, r);
  exposure_ = exposure;
  // The shutter width feeds the frame time, on which the next read's timeout is based.
  UpdateFrameTiming();
}

int32_t CCamMT9P031::GetRawFrame(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0 || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  for (;;) {
    CiLog("CCamMT9P031::GetRawFrame: Current FreqDiv = {}", freqDivider_);
    CiLog("CCamMT9P031::GetRawFrame: Current simbad = {}", simBadFrames_);
    CiLog("CCamMT9P031::GetRawFrame: Current totalbads = {}", totalBadFrames_);
    const int32_t r = GetRawFrameInternal(buffer, length);
    CiLog("CCamMT9P031::GetRawFrame: frame fetch result {}", r);
    if (r == 0) {
      simBadFrames_ = 0;
      return 0;
    }
    if (r == kDeviceFailure) {
      // The alternate interface is changed at most once: with bus type 3 already in force the
      // failure goes to the caller.
      if (busType_ == 3) {
        CiLog("CCamMT9P031::GetRawFrame: Device ERROR, maybe it is disconnected ");
        return kDeviceFailure;
      }
      busType_ = 3;
      const uint8_t hs = 1;
      usb_->SetParam(5, &hs);
      ReInitialize();
      Sleep(50);
      SensorReset();
      forceVideoMode_ = 1;
      const int32_t m = SetVideoMode(videoMode_);
      if (m != 0) return m;
      RewriteColourGains();
      CalculateAndSetExpose(exposure_);
      simBadFrames_ = 0;
      CiLog("CCamMT9P031::GetRawFrame: Change Alt interface ");
      continue;
    }
    if (r == kFifoOrRegisterFailed) {
      CiLog("CCamMT9P031::GetRawFrame: Driver returns error during calling DeviceIoControl function");
      return kFifoOrRegisterFailed;
    }
    if (r != kMt9NoFrame) {
      // A device that went away or refused the read: nothing to recover.
      CiLog("CCamMT9P031::GetRawFrame: Device ERROR, maybe it is disconnected ");
      return r;
    }
    const uint8_t s = simBadFrames_;
    // This ends the loop once the last clock entry is reached, since the counters are no longer
    // cleared there and the sixth bad frame in a row gets here.
    if (s > 5) {
      CiLog("CCamMT9P031::GetRawFrame: frame fetch return unknown error, exit");
      return kMt9NoFrame;
    }
    // More waiting time is tried before a slower clock: a coefficient of 1.0 becomes 1.5 and the
    // count of consecutive bad frames starts again.
    if (s >= 1 && exposeCoeff_ < 1.5) {
      exposeCoeff_ += 0.5;
      simBadFrames_ = 0;
      CiLog("CCamMT9P031::GetRawFrame: increase expose coefficient");
      continue;
    }
    // A single bad frame is simply retried; two in a row, or more than two in total, move to the
    // next clock entry.
    if (!(s >= 2 || totalBadFrames_ > 2)) continue;
    const bool stepped = freqDivider_ < 6;
    if (stepped) ++freqDivider_;
    SensorReset();
    Sleep(100);
    forceVideoMode_ = 1;
    const int32_t m = SetVideoMode(videoMode_);
    if (m != 0) return m;
    Sleep(100);
    RewriteColourGains();
    CalculateAndSetExpose(exposure_);
    WriteRegWord(0x0B, 0x0001);
    Sleep(100);
    CiLog("CCamMT9P031::GetRawFrame: m_nFreqDivider = {}", freqDivider_);
    if (stepped) {
      simBadFrames_ = 0;
      totalBadFrames_ = 0;
    }
  }
}

// Other frame modes leave the output untouched and still answer 0.
int32_t CCamMT9P031::GetVideoModeFor(int32_t frameMode, int32_t* videoMode) {
  if (!videoMode) return 0;
  if (frameMode == 0) *videoMode = 21;
  if (frameMode == 1) *videoMode = 7;
  if (frameMode == 2) *videoMode = 19;
  return 0;
}

// The one command answered is VEC_GET_JPEG_MODE, with a four-byte 0; the others are refused.
int32_t CCamMT9P031::ExecuteCommand(int32_t code, void* param) {
  if (!IsChipCommandCode(code)) return kBadArgument;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (code == VEC_GET_JPEG_MODE) {
    if (!param) return kBadArgument;
    const int32_t off = 0;
    std::memcpy(param, &off, 4);
    return 0;
  }
  return kBadArgument;
}

}  // namespace ci
