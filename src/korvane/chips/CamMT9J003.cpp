/*
 * Sets up and runs the camera sensor and computes its exposure, gain and white-balance steps.
 * SensorReset checks the sensor revision, programs clocks and default registers, selects video
 * mode 24 and then loads a lens correction, either the list stored in the reader or the built-in
 * table. SetVideoMode supplies the line length that CalculateAndSetExpose needs to turn time into
 * rows. The two calibration methods write no registers; they return 0 when the measurement fits
 * and otherwise change the caller's values for another round. Register work is done under one
 * recursive lock, since these methods call each other while holding it.
 */
#include "korvane/chips/CamMT9J003.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvane/chips/MicronRegisters.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

// The sensor's revision register: 3 and 0x32 are the parts this set-up fits.
constexpr uint16_t kRevision = 0x31FE;
constexpr uint16_t kLscEnable = 0x3780;
constexpr uint16_t kFineIntegrationTime = 0x3014;
constexpr uint16_t kLineLength = 0x300C;
// The FX3 GPIO line that selects the fast pixel clock.
constexpr uint32_t kFastClockLine = 0x80000;

// The stored lens-correction header.
struct LscHeader {
  uint8_t valid;
  uint16_t count;
  uint8_t flags;
};

// Bytes 1 and 2 are the entry count, low byte first. The bytes 1, 100, 0, 3 mean a valid list of
// 100 entries with both flag bits set.
LscHeader DecodeHeader(const uint8_t h[4]) {
  return {h[0], static_cast<uint16_t>(h[1] | h[2] << 8), h[3]};
}

// Built-in lens correction: five banks of twenty coefficients.
constexpr uint16_t kLscBanks[5] = {0x3600, 0x3640, 0x3680, 0x36C0, 0x3700};
// Row b, column i goes to kLscBanks[b] + 2 * i, as each register is two bytes wide: 0xB66D in row
// 1, column 4 lands on 0x3648.
constexpr uint16_t kLscCoefficients[5][20] = {
    {0x0550, 0xF60A, 0xFE46, 0x746B, 0x7A6E, 0x0170, 0xAD09, 0xA769, 0x1DEC, 0x380E,
     0x0170, 0xAFA9, 0x7949, 0x3BEC, 0x3AAE, 0x0210, 0xE68A, 0x314B, 0x6E4B, 0x4AEE},
    {0xD9EA, 0xDF0A, 0xF9EA, 0x62CA, 0xB66D, 0xC52B, 0x0966, 0x452C, 0x9F2B, 0x854E,
     0x444B, 0xB0E9, 0x8E2D, 0x9229, 0xB7AC, 0x34AB, 0xD94A, 0xC40D, 0x00EC, 0xEB8A},
    {0x012D, 0x0B8B, 0x4E0E, 0x3D4D, 0x3F2F, 0x14CD, 0x3B89, 0xA1AE, 0x6C0D, 0x4070,
     0x3C0C, 0x4C0B, 0x544D, 0x59CD, 0x0590, 0x69AC, 0x422B, 0x716D, 0x790C, 0x782F},
    {0xA80D, 0xE0EC, 0xC1EF, 0xE46C, 0x6AEF, 0xCF4A, 0xB2CD, 0xF4EF, 0x3CEC, 0x71EF,
     0xB4AD, 0xA02D, 0x798A, 0x27A9, 0xA34C, 0xF40D, 0xD16B, 0x1A4D, 0xBEAD, 0x81AD},
    {0x2A2F, 0x37AA, 0x2190, 0x8ECE, 0x628C, 0x3ACE, 0x0CAD, 0x1E11, 0xAE0E, 0xE7F0,
     0x2D2F, 0x226B, 0x536F, 0xBB6D, 0xC16D, 0x59CF, 0xA2CC, 0x22EF, 0x09AB, 0x760E},
};

struct RegisterValue {
  uint16_t reg, value;
};

// The sensor's recommended register changes, in order.
constexpr RegisterValue kDefaultChanges[] = {
    {0x316C, 0x0429}, {0x3174, 0x8000}, {0x3E40, 0xDC05}, {0x3E42, 0x6E22}, {0x3E44, 0xDC22},
    {0x3E46, 0xFF00}, {0x3ED4, 0xF998}, {0x3ED6, 0x9789}, {0x3EDE, 0xE41A}, {0x3EE0, 0xA43F},
    {0x3EE2, 0xA4BF}, {0x3EEC, 0x1221}, {0x3EEE, 0x1224},
};

struct ModeTiming {
  int32_t mode;
  uint16_t readMode, width, height, reg3178, reg30D4;
  uint16_t line[2], frame[2];  // by frequency divider
};

// The modes share one sensor window, set in SetVideoMode, and differ in how far it is reduced:
// 3664 x 2744 in full, 1832 x 1372 at half and 916 x 686 at a quarter of each side.
constexpr ModeTiming kModes[] = {
    {24, 0x0241, 3664, 2744, 0x0000, 0xB080, {3776, 4608}, {2892, 3488}},
    {25, 0x3AC3, 1832, 1372, 0x0070, 0x9080, {1920, 2688}, {1463, 1536}},
    {28, 0x3BC7, 916, 686, 0x0070, 0x9080, {1022, 2688}, {784, 1536}},
};

}  // namespace

// BindServices has to succeed before lock_ is dereferenced. After that the first failing step ends
// the chain and its code is returned.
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

int32_t CCamMT9J003::SensorLoadParralelSetup() {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Modify(kResetRegister, 0, 0x0090);
  r |= Put(0x31AE, 0x0301);
  r |= Modify(kResetRegister, 0, 0x1000);
  r |= Modify(0x3064, 0x0100, 0);
  r |= Modify(kResetRegister, 0x0010, 0);
  r |= Modify(kResetRegister, 0, 0x0080);
  CiLog("CCamMT9J003::SensorLoadParralelSetup: END, nRes = {:x}", r);
  return r;
}

// These are starting values only: SetVideoMode later replaces the 0xE41A written to 0x3EDE with
// 0xE412.
int32_t CCamMT9J003::SensorLoadDefaultRegisterChanges() {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = 0;
  for (const RegisterValue& c : kDefaultChanges) r |= Put(c.reg, c.value);
  CiLog("CCamMT9J003::SensorLoadDefaultRegisterChanges: END, nRes = {:x}", r);
  return r;
}

// Command 1 reads the four-byte header into data, 2 switches the correction by data[0], and 4
// loads the stored list and ignores data. Other commands do nothing and return 0.
int32_t CCamMT9J003::LSCCommands(int32_t command, uint8_t* data) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = 0;
  switch (command) {
    case 1:
      r = data && memory_ ? memory_->Read(MR_LSCStatus, data, 4, 0) : kBadArgument;
      break;
    case 2:
      r = data ? Put(kLscEnable, data[0] != 0 ? 0x8000 : 0x0000) : kBadArgument;
      break;
    case 4: {
      if (!memory_) {
        r = kBadArgument;
        break;
      }
      uint8_t raw[4] = {};
      r = memory_->Read(MR_LSCStatus, raw, 4, 0);
      const LscHeader h = DecodeHeader(raw);
      // A header that is not marked valid is no error: nothing is loaded and the result stays 0.
      if (r != 0 || h.valid != 1) break;
      const bool wideValues = h.flags & 1, wideRegisters = h.flags & 2;
      // Register and value take one byte each, plus one for each wide flag. With both flags set an
      // entry is 4 bytes, so 100 entries need a 400-byte read.
      const size_t entry = 2u + (wideValues ? 1u : 0u) + (wideRegisters ? 1u : 0u);
      std::vector<uint8_t> list(entry * h.count);
      if (list.empty()) {
        // Nothing to read: an empty list loads nothing.
        break;
      }
      r = memory_->Read(MR_LSCData, list.data(), static_cast<uint32_t>(list.size()), 0);
      // A list that could not be read is not written: its bytes are not the
      // stored correction, and the read's failure stays the answer instead
      // of the last write's success.
      if (r != 0) break;
      std::vector<uint16_t> registers(h.count), values(h.count);
      const uint8_t* at = list.data();
      // Entries are packed without padding, register before value, and two-byte fields have the
      // low byte first. The pointer therefore moves by the width just read.
      for (uint32_t i = 0; i < h.count; ++i) {
        registers[i] = wideRegisters ? static_cast<uint16_t>(at[0] | at[1] << 8) : at[0];
        at += wideRegisters ? 2 : 1;
        values[i] = wideValues ? static_cast<uint16_t>(at[0] | at[1] << 8) : at[0];
        at += wideValues ? 2 : 1;
      }
      for (uint32_t i = 0; i < h.count; ++i) r = PutWord(registers[i], values[i]);
      break;
    }
    default: break;
  }
  CiLog("CCamMT9J003::LSCCommands: END, nRes = {:x}", r);
  return r;
}

// The fallback table for a reader that holds no valid list. The enable register is written after
// all coefficients, so the correction does not start on a partly filled table.
int32_t CCamMT9J003::LoadSensorCorrection() {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Put(kResetRegister, 0x0010);
  Clock().SleepMs(100);
  r |= Put(kResetRegister, 0x0010);
  for (int bank = 0; bank < 5; ++bank)
    for (int i = 0; i < 20; ++i)
      r |= Put(static_cast<uint16_t>(kLscBanks[bank] + 2 * i), kLscCoefficients[bank][i]);
  r |= Put(0x3782, 0x07FE);
  r |= Put(0x3784, 0x044A);
  r |= Put(kLscEnable, 0x8000);
  r |= Put(kResetRegister, 0x0010);
  Clock().SleepMs(100);
  CiLog("CCamMT9J003::LoadSensor Correction Fun: END, nRes = {:x}", r);
  return r;
}

// Sends the value high byte first, so 0x0550 goes out as 05 50, the reverse of the order in the
// stored list. The shadow changes only after a successful write, so a failed one does not alter
// what later calculations read.
int32_t CCamMT9J003::PutWord(uint16_t reg, uint16_t value) {
  if (!i2c_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  const int32_t r = i2c_->WriteReg(deviceWord_, reg, bytes, 2);
  if (r == 0)
    if (uint16_t* slot = ShadowSlot(reg)) *slot = value;
  return r;
}

int32_t CCamMT9J003::SensorReset() {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Forgetting the mode is what lets SetVideoMode(24) below do its work; if 24 were still recorded
  // and no force was set, it would return at once and leave the reset sensor without its timing.
  currentMode_ = 0;
  uint16_t revision = 0;
  int32_t r = Get(kRevision, &revision);
  if (r != 0) {
    CiLog("CCamMT9J003::SensorReset: ERROR - the revision could not be read, nRes = {:x}", r);
    return r;
  }
  // Checked before anything is written, so an unknown sensor is left untouched.
  if (revision != 0x0003 && revision != 0x0032) {
    CiLog("CCamMT9J003::SensorReset: ERROR - unknown sensor revision {:#x}", revision);
    return kUnknownRevision;
  }
  // Reset, parallel output and the start-up of the reset register: their
  // results do not decide the outcome, the sequence below does.
  Put(kSoftwareReset, 0x01);
  Clock().SleepMs(50);
  SensorLoadParralelSetup();
  Put(kResetRegister, 0x10D8);
  Clock().SleepMs(100);
  Put(kResetRegister, 0x10D0);
  Put(0x301E, 0x0002);
  Put(kResetRegister, 0x10D8);
  // The clock tree: the FX3 link of interface code 4 takes the 80 MHz
  // pixel clock, every other link 40 MHz.
  const bool fast = interfaceKind_ == 1;
  // Both system dividers double on the slow link, which halves the pixel clock. pixelClock_ below
  // has to follow them, because the exposure calculation relies on it.
  Put(kVtPixClkDiv, 0x0004);
  Put(kPrePllClkDiv, 0x0003);
  Put(kVtSysClkDiv, fast ? 0x0001 : 0x0002);
  Put(kOpSysClkDiv, fast ? 0x0001 : 0x0002);
  r = port_ ? port_->Write(kPortGpio, fast ? kFastClockLine : 0, kFastClockLine) : kBadArgument;
  pixelClock_ = fast ? 80 : 40;
  r |= Put(kPllMultiplier, 0x0050);
  r |= Put(kOpPixClkDiv, 0x0008);
  r |= Put(kCsiDataFormat, 0x0C0C);
  r |= Put(0x3016, 0x0111);
  SensorLoadDefaultRegisterChanges();
  r |= Put(0x3064, 0x0805);
  r |= Put(kGroupedParameterHold, 0x01);
  r |= Put(0x3018, 0x0000);
  // The 0x0002 bit is changed for 150 ms and put back by the call with swapped masks.
  r |= Modify(kResetRegister, 0x0002, 0);
  Clock().SleepMs(150);
  r |= Modify(kResetRegister, 0, 0x0002);
  r |= Put(kGroupedParameterHold, 0x00);
  r |= Put(kResetRegister, 0x10D8);
  // Runs after the general set-up because it overwrites some of those registers and provides the
  // first line length. Its result is not merged into r.
  SetVideoMode(24);
  // Bit 2 is raised for 100 ms and then dropped, so the reset ends with the register at 0x10D8.
  r |= Put(kResetRegister, 0x10DC);
  Clock().SleepMs(100);
  r |= Put(kResetRegister, 0x10D8);
  r |= Put(kCoarseIntegrationTime, 0x0015);
  // The lens correction: the list the reader keeps, else the built-in one.
  uint8_t header[4] = {};
  const int32_t h = LSCCommands(1, header);
  // The stored list is written with the correction switched off and switched on afterwards, so no
  // frame is corrected with a mix of old and new coefficients. The outcome of this part does not
  // change r.
  if (h == 0 && header[0] == 1) {
    uint8_t off = 0, on = 1;
    LSCCommands(2, &off);
    LSCCommands(4, nullptr);
    LSCCommands(2, &on);
  } else {
    LoadSensorCorrection();
  }
  CiLog("CCamMT9J003::SensorReset: END, nRes = {:x}", r);
  return r;
}

int32_t CCamMT9J003::SetVideoMode(int32_t mode) {
  // A repeated mode is skipped unless forceMode_ is set, and the flag is used up by the pass it
  // forces.
  if (mode == currentMode_ && forceMode_ == 0) return 0;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // The hold lets the whole mode take effect at once. The unsupported-mode path passes through the
  // release below as well.
  int32_t r = Put(kGroupedParameterHold, 1);
  const ModeTiming* m = nullptr;
  for (const ModeTiming& t : kModes)
    if (t.mode == mode) m = &t;
  if (m) {
    // Any non-zero divider selects the second timing; for mode 24 that means a line of 4608
    // instead of 3776 and a frame of 3488 instead of 2892.
    const int d = freqDivider_ ? 1 : 0;
    // The limits are inclusive: columns 112 to 3775 make 3664 and rows 8 to 2751 make 2744, the
    // full output of mode 24. The smaller modes read the same area through another read mode.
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

void CCamMT9J003::CalculateAndSetExpose(int32_t exposure) {
  if (!lock_) return;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Recorded even if the write below is skipped, so RestoreAfterReset can try again once a line
  // length is known.
  currentExposure_ = static_cast<uint32_t>(exposure);
  const uint16_t lineLength = shadow_[kLineLength];
  if (lineLength == 0) {
    // No video mode has set the line length yet: no row count to write.
    CiLog("CCamMT9J003::CalculateAndSetExpose: SKIP - no line length before a video mode is set");
    return;
  }
  // Exposure is in 100 us steps and the clock in MHz, which gives pixel clocks; 64 bits keep the
  // product from overflowing. Exposure 100 at 80 MHz is 800000 clocks; less the fine time of 522
  // and divided by a line of 3776, that is 211 rows.
  const int64_t product = static_cast<int64_t>(exposure) * pixelClock_ * 100;
  const double rows = std::trunc((static_cast<double>(product) - shadow_[kFineIntegrationTime]) / lineLength);
  // Beyond the register's range the longest (or shortest) time is kept.
  const auto coarse = static_cast<uint16_t>(std::clamp(rows, 0.0, 65535.0));
  Put(kGroupedParameterHold, 0x01);
  Put(kCoarseIntegrationTime, coarse);
  Put(kGroupedParameterHold, 0x00);
}

int32_t CCamMT9J003::SetGainWB(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Subtracting 64 and keeping seven bits turns codes 0 to 63 into 64 to 127. Code 40 becomes 104,
  // or 0x68, and with gain 0x1000 the register gets 0x1068.
  auto compose = [gain](uint16_t code) { return static_cast<uint16_t>(((code - 64) & 0x7F) | gain); };
  int32_t r = Put(kGroupedParameterHold, 0x01);
  r |= Put(0x305A, compose(red));
  r |= Put(0x3058, compose(blue));
  r |= Put(0x305C, compose(greenBlue));
  r |= Put(0x3056, compose(greenRed));
  r |= Put(kGroupedParameterHold, 0x00);
  // The codes are stored as passed in, before compose, so a later restore does not apply the
  // offset twice.
  lastGains_[0] = gain;
  lastGains_[1] = blue;
  lastGains_[2] = red;
  lastGains_[3] = greenBlue;
  lastGains_[4] = greenRed;
  gainsSet_ = true;
  return r;
}

void CCamMT9J003::RestoreAfterReset() {
  // Skipped while no gains were ever set, so a reset does not write zeros as if they had been
  // chosen.
  if (gainsSet_) SetGain(lastGains_[0], lastGains_[1], lastGains_[2], lastGains_[3], lastGains_[4]);
  SetExpose(currentExposure_);
}

int32_t CCamMT9J003::RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gainLevel, int32_t) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamMT9J003::RestoreSettings: START");
  // Levels end up between 1 and 10. A negative one turns into a large unsigned number and so
  // becomes 10.
  uint32_t g = static_cast<uint32_t>(gainLevel);
  if (g == 0) g = 1;
  if (g > 10) g = 10;
  // UV (3) at the top gain level has a row of its own (30).
  const uint32_t key = lightMode == 3 ? (g == 6 ? 30u : 3u) : RestoreLightKey(lightMode, g);
  CiLog("CCamMT9J003::RestoreSettings: Calibration data for Video Mode {:#X} and Light Mode {:#X}  (Gain = {}) ",
        videoMode, key, g);
  uint32_t index = 0;
  // With no matching row the call still returns 0 and leaves gains and exposure unchanged; only
  // the log tells.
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
    // Row 3 is level 1 and row 30 is level 6, five steps apart. With exposures 100 and 600 the
    // step is 100, so level 3 gets 300 and level 10 runs on to 1000. The division drops the
    // remainder: a difference of 503 also gives 100.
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

// Takes the lock round the base class's read when there is one; before that the base method is
// called without it.
int32_t CCamMT9J003::GetFrameCounters(uint32_t* bad, uint32_t* consecutive, uint32_t* divider) {
  if (!lock_) return CCamMicronChip::GetFrameCounters(bad, consecutive, divider);
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return CCamMicronChip::GetFrameCounters(bad, consecutive, divider);
}

// An unknown frame mode also returns 0 but leaves *videoMode as it was, so the caller should set
// it beforehand.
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
  // Only this one code in the accepted range is served. It writes four bytes to out.
  if (code != VEC_GET_JPEG_MODE || !out) return kBadArgument;
  const uint32_t zero = 0;
  std::memcpy(out, &zero, 4);
  return 0;
}

// Adapts the separate output pointers to the overload that fills one statistics structure. Width
// and height must be positive because they are cast to unsigned.
int32_t CCamMT9J003::GetFrameAndAnalyse(uint8_t* buffer, uint32_t size, int32_t width, int32_t height, double* up,
                                        int32_t* avr, int32_t* centre, uint32_t* red, uint32_t* greenRed,
                                        uint32_t* blue, uint32_t* greenBlue, int32_t, int32_t deviceType) {
  if (!up || !avr || !centre || !red || !greenRed || !blue || !greenBlue || width <= 0 || height <= 0)
    return kBadArgument;
  FrameStatistics s;
  const int32_t r = GetFrameAndAnalyse(buffer, size, static_cast<uint32_t>(width), static_cast<uint32_t>(height), &s,
                                       static_cast<uint32_t>(deviceType));
  *up = s.brightRatio;
  *avr = s.mean;
  // On failure the caller's centre value is kept, while the other outputs are overwritten in
  // either case.
  if (r == 0) *centre = s.centreMean;
  *red = static_cast<uint32_t>(s.red);
  *greenRed = static_cast<uint32_t>(s.greenRed);
  *blue = static_cast<uint32_t>(s.blue);
  *greenBlue = static_cast<uint32_t>(s.greenBlue);
  return r;
}

// Adjusts exposure only; the gain argument is not used. It compares mean levels when no highlight
// target is given or hardly any highlight was measured, and highlight shares otherwise.
// prevExpose_ and prevError_ carry the last try into the next call.
int32_t CCamMT9J003::CalibrateBrightness(double tolerance, int32_t target, double highlightTarget, int32_t level,
                                         double up, uint16_t*, uint16_t* exposure) {
  if (!exposure) return kBadArgument;
  const uint16_t before = *exposure;
  double x = before;
  // Stored values keep to the exposure's 16 bits (saturating).
  auto store = [&](double v) { *exposure = static_cast<uint16_t>(std::clamp(std::trunc(v), 0.0, 65535.0)); };
  // Saves the exposure as it was on entry, so it may run after store. What matters is that
  // anything needing the older prevExpose_ reads it first.
  auto remember = [&] { prevExpose_ = before; };
  auto signChange = [&](double error) { return (prevError_ < 0 && error > 0) || (prevError_ > 0 && error < 0); };
  // Opposite signs mean the target lies between the last two exposures, so each is weighted by the
  // other's error. From 100 with error 30 and 120 with error -10 the result is (120 * 30 + 100 *
  // 10) / 40 = 115.
  auto interpolate = [&](double w) {
    const double p = std::abs(static_cast<double>(prevError_));
    store((x * p + prevExpose_ * w) / (p + w));
    remember();
  };
  auto ok = [] {
    CiLog("CCamMT9J003::CalibrateBrightness: CALIBRATION OK");
    return 0;
  };
  if (highlightTarget <= 0 || up < 0.001) {
    const double d = static_cast<double>(target) - level;
    const bool caseA = highlightTarget <= 0;
    // Only a mean-level run can finish here. When a highlight target exists but nothing bright was
    // seen, the tolerance is not consulted.
    if (caseA && tolerance > std::abs(d / 100)) return ok();
    // An error of 51 levels scales the exposure by 1.2, so 100 becomes 120.
    const double g = 1 + d / 255;
    if (prevExpose_ == 0) {
      remember();
      store(x * g);
    } else if (signChange(d)) {
      interpolate(std::abs(d));
    } else if (caseA) {
      double next = std::trunc(x * g);
      // Truncation can stall a small exposure: 2 * 1.2 gives 2 again. If that equals the previous
      // try, it is pushed one step in the wanted direction, here to 3. The test has to come before
      // remember().
      if (next == prevExpose_) next += g > 1 ? 1 : -1;
      remember();
      store(next);
    } else {
      store(x * g);
      remember();
    }
    prevError_ = static_cast<int32_t>(d);
    return prevError_;
  }
  const double b = (highlightTarget - up) * 100;
  // The tolerance is multiplied by ten and compared in percentage points: 0.5 accepts a highlight
  // share less than 5 points off.
  if (tolerance * 10 > std::abs(highlightTarget * 100 - up * 100)) return ok();
  // Close to the target each point counts four times as much: 10 points short gives about 1.4, 40
  // points over about 0.6.
  const double v = std::abs(b) < 25 ? 1 + b / 25 : 1 + b / 100;
  if (prevExpose_ == 0) {
    remember();
    store(x * v);
  } else if (signChange(b)) {
    interpolate(std::abs(b));
  } else {
    store(x * v);
    remember();
  }
  prevError_ = static_cast<int32_t>(b);
  return prevError_;
}

// Moves the four colour codes until each channel is within 2 levels of the mean. Returns 0 when
// that holds and 1 after changing a code, so the caller applies the codes, measures again and
// calls back.
int32_t CCamMT9J003::CalibrateWB(int32_t mean, int32_t red, int32_t greenRed, int32_t blue, int32_t greenBlue,
                                 uint16_t* gainRed, uint16_t* gainGreenRed, uint16_t* gainBlue,
                                 uint16_t* gainGreenBlue) {
  if (!gainRed || !gainGreenRed || !gainBlue || !gainGreenBlue) return kBadArgument;
  if (std::abs(red - mean) <= 2 && std::abs(greenRed - mean) <= 2 && std::abs(blue - mean) <= 2 &&
      std::abs(greenBlue - mean) <= 2)
    return 0;
  // A channel with no lit pixel counts as level 1.
  const int32_t r1 = red ? red : 1, gr1 = greenRed ? greenRed : 1, b1 = blue ? blue : 1,
                gb1 = greenBlue ? greenBlue : 1;
  const double m = mean;
  // Keeps a computed code within 9 to 63.
  auto limit = [](double v) -> uint16_t {
    const double t = std::trunc(v);
    if (t > 63) return 63;
    if (t < 10) return 9;
    return static_cast<uint16_t>(t);
  };
  // Treats a channel's level as proportional to its code plus 15. Code 40 at level 104 with mean
  // 100 gives 55 * 100 / 104 - 15 = 37.9. Red and blue are rounded, giving 38; the greens below
  // are truncated, giving 37.
  const uint16_t nR = limit((*gainRed + 15) * m / r1 - 15 + 0.5);
  const uint16_t nB = limit((*gainBlue + 15) * m / b1 - 15 + 0.5);
  const uint16_t nGr = limit((*gainGreenRed + 15) * m / gr1 - 15);
  const uint16_t nGb = limit((*gainGreenBlue + 15) * m / gb1 - 15);
  auto logCodes = [&] {
    CiLog("CCamMT9J003::CalibrateWB: gR:{:<3} gB:{:<3} gGr:{:<3} gGb:{:<3}", *gainRed, *gainBlue, *gainGreenRed,
          *gainGreenBlue);
  };
  if (nR != *gainRed || nB != *gainBlue || nGr != *gainGreenRed || nGb != *gainGreenBlue) {
    *gainRed = nR;
    *gainBlue = nB;
    *gainGreenRed = nGr;
    *gainGreenBlue = nGb;
    logCodes();
    return 1;
  }
  // Reached when the formula changes no code, through rounding or a limit. The differences use the
  // levels with zero raised to 1, so this test can pass where the opening one failed: mean 3 and
  // level 0 differ by 3 there but by 2 here.
  const int32_t d[4] = {mean - r1, mean - b1, mean - gr1, mean - gb1};
  if (std::all_of(d, d + 4, [](int32_t v) { return std::abs(v) <= 2; })) {
    CiLog("CCamMT9J003::CalibrateWB: COLOR CALIBRATION OK");
    return 0;
  }
  uint16_t* codes[4] = {gainRed, gainBlue, gainGreenRed, gainGreenBlue};
  int largest = 0;
  // The strict comparison keeps the earlier channel on a tie, in the order red, blue, green-red,
  // green-blue.
  for (int i = 1; i < 4; ++i)
    if (std::abs(d[i]) > std::abs(d[largest])) largest = i;
  uint16_t& c = *codes[largest];
  // A single step on the worst channel breaks the standstill: up if it is darker than the mean,
  // down if brighter. For differences 3, -5, 2, 0 the blue code drops by one. The code stays
  // within 0 to 63.
  if (d[largest] > 0)
    c = static_cast<uint16_t>(c + 1 > 63 ? 63 : c + 1);
  else
    c = static_cast<uint16_t>(c == 0 ? 0 : c - 1);
  logCodes();
  return 1;
}

}  // namespace ci
