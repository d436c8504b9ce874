/*
 * Sets up and runs the camera sensor by writing its registers through the inherited Put and
 * Modify. Initialize binds the services, loads the settings, resets the sensor and restarts the
 * FIFO, going on only while the step before returned 0. A video mode has to be set before
 * SetExpose can write anything, because exposure is turned into sensor rows with the line length
 * held in shadow_. SetGain and SetExpose remember what they were given so that RestoreAfterReset
 * can write it again. CalibrateBrightness touches no register: it proposes the next gain and
 * exposure from the present and previous measurements.
 */
#include "korvane/chips/CamMT9F002.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/files/FilesystemUtils.h"
#include "korvane/chips/MicronRegisters.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/CamPort.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The lock and the path are function-local statics, built on first use, so they are ready even for
// a call made during static initialisation. LensPathOverride hands out a bare reference, so use it
// only while holding this lock.
std::mutex& LensPathLock() {
  static std::mutex m;
  return m;
}
std::string& LensPathOverride() {
  static std::string path;
  return path;
}

// First and last columns and rows are inclusive. Mode 22 reads 4527 - 144 + 1 = 4384 columns and
// 3319 - 32 + 1 = 3288 rows, exactly its output size, so it runs with scaling 0.
struct ModeTiming {
  int32_t mode;
  uint16_t firstColumn, lastColumn, firstRow, lastRow, readMode, scaling, scale, width, height;
  // Index 0 applies with no divider, index 1 with any non-zero one: mode 22 goes from 5200 to 5888
  // for the line and from 4000 to 4512 for the frame.
  uint16_t line[2], frame[2];  // by frequency divider
};

constexpr ModeTiming kModes[] = {
    {1, 144, 4749, 32, 3317, 0x08C3, 2, 17, 2048, 1536, {5200, 4952}, {4000, 4000}},
    {3, 144, 1168, 32, 800, 0x0041, 0, 16, 1024, 768, {1360, 4952}, {4000, 4000}},
    {12, 144, 4749, 32, 3317, 0x08C3, 2, 27, 1280, 960, {1360, 4952}, {4000, 4000}},
    {22, 144, 4527, 32, 3319, 0x0041, 0, 16, 4384, 3288, {5200, 5888}, {4000, 4512}},
};

// Start address of each run of twenty coefficients. LoadLensCorrection also compares a data file's
// optional "registers" list with these.
constexpr uint16_t kLensRuns[5] = {0x3600, 0x3640, 0x3680, 0x36C0, 0x3700};

// The words go one after another to the same register, 0x30EA, so their order matters, and the
// closing zero is sent too: it is not an end mark.
constexpr uint16_t kPowerContext[70] = {
    0xF873, 0x08AA, 0x3219, 0x3219, 0x3219, 0x3200, 0x3200, 0x3200, 0x3200, 0x3200, 0x1769, 0xA6F3, 0xA6F3, 0xA6F3,
    0xA6F3, 0xA6F3, 0xA6F3, 0xA6F3, 0xAFF3, 0xFA64, 0xFA64, 0xFA64, 0xF164, 0xFA64, 0xFA64, 0xFA64, 0xF164, 0x276E,
    0x18CF, 0x18CF, 0x18CF, 0x28CF, 0x18CF, 0x18CF, 0x18CF, 0x18CF, 0x2363, 0x2363, 0x2352, 0x2363, 0x2363, 0x2363,
    0x2352, 0x2352, 0xA394, 0xA394, 0x8F8F, 0xA3D4, 0xA394, 0xA394, 0x8F8F, 0x8FCF, 0xDC23, 0xDC63, 0xDC63, 0xDC23,
    0xDC23, 0xDC63, 0xDC63, 0xDC23, 0x0F73, 0x85C0, 0x85C0, 0x85C0, 0x85C0, 0x85C0, 0x85C0, 0x85C0, 0x85C4, 0x0000};

// Accepts only a string of six characters starting with 0x: "0x0550" passes, while "0x550" and the
// plain number 1360 are refused. *out is written only on success.
bool ParseWord(const nlohmann::json& v, uint16_t* out) {
  if (!v.is_string()) return false;
  const std::string s = v.get<std::string>();
  if (s.size() != 6 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(s.c_str() + 2, &end, 16);
  if (!end || *end != 0) return false;
  *out = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

void SetLensCorrectionPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(LensPathLock());
  LensPathOverride() = path;
}

// Words are stored as they are parsed, so a false return can leave the array partly filled. Use
// the coefficients only after true, as LoadSensorCorrection does.
bool LoadLensCorrection(uint16_t coefficients[100]) {
  std::string path;
  {
    // The path is copied under the lock and the lock released, so reading the file does not hold
    // up SetLensCorrectionPath.
    std::lock_guard<std::mutex> lock(LensPathLock());
    path = LensPathOverride();
  }
  if (path.empty()) path = ::FilesystemUtils::ResolveDataFilePath(kLensCorrectionFile);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed JSON gives a discarded value, which fails the is_object
  // test below instead of throwing.
  const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!doc.is_object() || !doc.contains("runs") || !doc["runs"].is_array() || doc["runs"].size() != 5) return false;
  // The address list is optional, but when present it must match kLensRuns in order, so a table
  // laid out for other registers is refused.
  if (doc.contains("registers")) {
    const auto& registers = doc["registers"];
    if (!registers.is_array() || registers.size() != 5) return false;
    for (size_t i = 0; i < 5; ++i) {
      uint16_t reg = 0;
      if (!ParseWord(registers[i], &reg) || reg != kLensRuns[i]) return false;
    }
  }
  for (size_t run = 0; run < 5; ++run) {
    const auto& values = doc["runs"][run];
    if (!values.is_array() || values.size() != 20) return false;
    for (size_t i = 0; i < 20; ++i)
      if (!ParseWord(values[i], &coefficients[run * 20 + i])) return false;
  }
  return true;
}

// One slot per register address from 0x3000 to 0x305F, so 0x300C is slot 12. Other registers have
// no shadow and get null.
uint16_t* CCamMT9F002::ShadowSlot(uint16_t reg) {
  return reg >= 0x3000 && reg <= 0x305F ? &shadow_[reg - 0x3000] : nullptr;
}

int32_t CCamMT9F002::Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) {
  int32_t r = BindServices(device, record);
  if (r != 0) return r;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Clearing the shadow makes the line length zero, so SetExpose skips its write until a new one
  // is recorded.
  std::memset(shadow_, 0, sizeof shadow_);
  r = LoadSettings();
  if (r == 0) r = SensorReset();
  if (r == 0) r = StopFifo();
  if (r == 0) r = AbortRead();
  if (r == 0) r = StartFifo();
  CiLog("CCamMT9F002::Initialize: END({})", r);
  return r;
}

int32_t CCamMT9F002::SetVideoMode(int32_t mode) {
  // Setting the present mode again costs no bus traffic unless forceMode_ asks for it. That flag
  // is cleared below, so it forces one pass.
  if (mode == currentMode_ && forceMode_ == 0) return 0;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Under the hold the sensor takes the new values together at its release, so no frame mixes two
  // modes. Both the supported and the unsupported path reach that release.
  int32_t r = Put(kGroupedParameterHold, 1);
  const ModeTiming* m = nullptr;
  for (const ModeTiming& t : kModes)
    if (t.mode == mode) m = &t;
  if (m) {
    const int d = freqDivider_ ? 1 : 0;
    // Results are ORed together so that one failed write does not stop the rest. Only zero or
    // non-zero is meaningful, since several error codes may be mixed.
    r |= Put(0x3004, m->firstColumn);
    r |= Put(0x3008, m->lastColumn);
    r |= Put(0x3002, m->firstRow);
    r |= Put(0x3006, m->lastRow);
    r |= Put(0x3040, m->readMode);
    r |= Put(kScalingMode, m->scaling);
    r |= Put(kScaleM, m->scale);
    r |= Put(kXOutputSize, m->width);
    r |= Put(kYOutputSize, m->height);
    r |= Put(0x3010, 148);
    r |= Put(0x300C, m->line[d]);
    r |= Put(0x300A, m->frame[d]);
    // This change of bit 3 is undone by the call with swapped masks below; the writes to 0x1008
    // and 0x100A have to stay between the two.
    r |= Modify(kResetRegister, 0x0008, 0);
    r |= Put(0x1008, 688);
    r |= Put(0x100A, 530);
    r |= Modify(kResetRegister, 0, 0x0008);
  } else {
    CiLog("CCamMT9F002::SetVideoMode: ERROR - video mode {} is not supported", mode);
    r |= kFailure;
  }
  r |= Put(kGroupedParameterHold, 0);
  currentMode_ = mode;
  forceMode_ = 0;
  return r;
}

int32_t CCamMT9F002::SetGain(uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Put(kGroupedParameterHold, 1);
  // Only the low seven bits of a gain reach the register, on top of the fixed 0x1C00: 0x45 gives
  // 0x1C45 and 0x90 gives 0x1C10.
  r |= Put(0x305A, static_cast<uint16_t>(0x1C00 + (red & 0x7F)));
  r |= Put(0x3058, static_cast<uint16_t>(0x1C00 + (blue & 0x7F)));
  r |= Put(0x305C, static_cast<uint16_t>(0x1C00 + (greenBlue & 0x7F)));
  r |= Put(0x3056, static_cast<uint16_t>(0x1C00 + (greenRed & 0x7F)));
  r |= Put(kGroupedParameterHold, 0);
  // Kept unmasked, and in a different order from the parameters, which is why RestoreAfterReset
  // passes indices 3, 0, 2, 1.
  lastGains_[0] = red;
  lastGains_[1] = greenRed;
  lastGains_[2] = greenBlue;
  lastGains_[3] = blue;
  gainsSet_ = true;
  return r;
}

void CCamMT9F002::SetExpose(uint32_t exposure) {
  if (!lock_) return;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Remembered before the line-length test, so an exposure that had to be skipped can still be
  // written by RestoreAfterReset.
  currentExposure_ = exposure;
  const uint32_t lineLength = shadow_[0x300C - 0x3000];
  if (lineLength == 0) {
    // No video mode yet: the integration time would divide by zero.
    CiLog("CCamMT9F002::SetExpose: SKIP - no line length before a video mode is set");
    return;
  }
  // Exposure counts 100 us steps and the clock is in MHz, so the product is in pixel clocks. At 96
  // MHz, exposure 100 is 960000 clocks; less 1316 from register 0x3014 and divided by a line of
  // 5200, that gives 184 rows.
  const uint32_t lines = (pixelClock_ * exposure * 100u - shadow_[0x3014 - 0x3000]) / lineLength;
  Put(kGroupedParameterHold, 1);
  Put(kCoarseIntegrationTime, static_cast<uint16_t>(lines & 0xFFFF));
  Put(kGroupedParameterHold, 0);
}

void CCamMT9F002::RestoreAfterReset() {
  // Without this test a reset before any SetGain would write four zero gains.
  if (gainsSet_) SetGain(lastGains_[3], lastGains_[0], lastGains_[2], lastGains_[1]);
  SetExpose(currentExposure_);
}

int32_t CCamMT9F002::RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t gainLevel, int32_t) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamMT9F002::RestoreSettings: START");
  // The unsigned cast sends a negative level to the top: -1 becomes a huge number and is cut to
  // 10.
  uint32_t g = static_cast<uint32_t>(gainLevel);
  if (g == 0) g = 1;
  if (g > 10) g = 10;
  const uint32_t key = RestoreLightKey(lightMode, g);
  CiLog("CCamMT9F002::RestoreSettings: Calibration data for Video Mode {:#X} and Light Mode {:#X}  (Gain = {}) ",
        videoMode, key, g);
  uint32_t index = 0;
  // A missing calibration row is logged but answered with 0, and the gains and exposure stay as
  // they were.
  if (!FindSettingsRow(static_cast<uint32_t>(videoMode), key, &index)) {
    CiLog("CCamMT9F002::RestoreSettings: ERROR - Calibration data was not found");
    return 0;
  }
  const SettingsRow row = settings_[index];
  LogRestoredRow(row, row.exposure);
  currentExposure_ = row.exposure;
  SetGain(row.blue, row.red, row.greenBlue, row.greenRed);
  SetExpose(row.exposure);
  return 0;
}

// The one supported command writes four zero bytes, so out must have room for them.
int32_t CCamMT9F002::ExecuteCommand(int32_t code, void* out) {
  if (code != VEC_GET_JPEG_MODE) return kBadArgument;
  if (!out) return kBadArgument;
  const uint32_t zero = 0;
  std::memcpy(out, &zero, 4);
  return 0;
}

// Returns 0 once the measurement is within tolerance, leaving *gain and *exposure alone; otherwise
// it stores the next pair to try and returns the signed error. The caller applies the pair,
// measures again and calls back.
int32_t CCamMT9F002::CalibrateBrightness(double t, int32_t T, double U, int32_t A, double u, uint16_t* gain,
                                         uint16_t* exposure) {
  if (!gain || !exposure) return kBadArgument;
  // Both previous values at zero, as ClearBrightnessState leaves them, mark the start of a run.
  const bool first = prevGain_ == 0 && prevExpose_ == 0;
  double g = *gain, e = *exposure;
  auto clampWord = [](double v) { return static_cast<uint16_t>(std::clamp(std::trunc(v), 0.0, 65535.0)); };
  auto save = [&] {
    prevGain_ = *gain;
    prevExpose_ = *exposure;
  };
  auto signChange = [&](double err) { return (prevError_ < 0 && 0 < err) || (err < 0 && 0 < prevError_); };
  // The target lies between the last two tries, so each is weighted by the other's error. Exposure
  // 100 with error 30, then 120 with error -10, gives (120 * 30 + 100 * 10) / 40 = 115. The old
  // values are copied out before save() overwrites them.
  auto interpolate = [&](double err) {
    const double a = std::abs(static_cast<double>(prevError_)), b = std::abs(err);
    const double pg = prevGain_, pe = prevExpose_;
    save();
    g = (g * a + pg * b) / (a + b);
    e = (e * a + pe * b) / (a + b);
  };
  // The exposure never drops below 1, because scaling could not move it away from 0.
  auto finish = [&](int32_t err) {
    if (err == 0) err = 1;  // not met: never reported as success
    *gain = clampWord(g);
    *exposure = std::max<uint16_t>(1, clampWord(e));
    prevError_ = err;
    return err;
  };
  if (U <= 0) {
    const int32_t err = T - A;
    if (t > std::abs(err / 100.0)) {
      CiLog("CCamMT9F002::CalibrateBrightness: CALIBRATION OK");
      return 0;
    }
    // Gain moves half as far as exposure: an error of 51 gives factors 1.2 and 1.1, taking
    // exposure 100 to 120 and gain 40 to 44.
    const double eF = 1 + err / 255.0, gF = 1 + err * 0.5 / 255.0;
    if (signChange(err)) {
      interpolate(err);
    } else {
      save();
      const double product = std::trunc(g * gF);
      g = first ? static_cast<double>(static_cast<uint32_t>(product) & 0xFF) : product;
      e = std::trunc(e * eF);
    }
    if (g < 12) g = 12;
    return finish(err);
  }
  // A highlight ratio is wanted but practically no highlights were measured, so the mean level
  // steers instead. This branch cannot report success.
  if (u < 0.001) {
    const int32_t err = T - A;
    const double eF = 1 + err / 255.0, gF = 1 + err * 0.5 / 255.0;
    if (signChange(err)) {
      interpolate(err);
    } else {
      save();
      e = std::trunc(e * eF);
      if (err >= 0) {
        const double s = std::floor(g * gF - g);
        // The opening step adds at least 3 and later ones at most 3. With factor 1.1, gain 20
        // becomes 23 at first and 22 later; gain 60 becomes 66 and 63.
        g += first ? std::max(s, 3.0) : std::min(s, 3.0);
      }
      g = std::clamp(std::trunc(g), 12.0, 112.0);
    }
    return finish(err);
  }
  const double err = (U - u) * 100;
  if (10 * t > std::abs(U * 100 - u * 100)) {
    CiLog("CCamMT9F002::CalibrateBrightness: CALIBRATION OK");
    return 0;
  }
  // Within 25 points the exposure step is four times as strong per point: an error of 10 gives
  // factor 1.4, an error of 30 gives 1.3.
  const double eF = std::abs(err) < 25 ? 1 + err / 25 : 1 + err / 100;
  const double gF = 1 + err / 130;
  if (signChange(err)) {
    interpolate(err);
  } else {
    save();
    e = std::trunc(e * eF);
    // Gain rises by at most 3 and falls by exactly 3, or stays when the computed change is under
    // one step. From 40, an error of 13 leads to 43 and one of -13 to 37.
    const double s = std::trunc(g * gF - g);
    if (err > 0)
      g += std::min(s, 3.0);
    else if (s != 0)
      g -= 3;
  }
  g = std::clamp(std::trunc(g), 12.0, 112.0);
  // An error that rounds to zero is sent on as 1 or -1, so it does not read as success and keeps
  // its sign for the next signChange.
  return finish(static_cast<int32_t>(std::lround(err)) != 0 ? static_cast<int32_t>(std::lround(err))
                                                             : (err > 0 ? 1 : -1));
}

int32_t CCamMT9F002::SensorLoadParralelSetup() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Modify(kResetRegister, 0, 0x0090);
  r |= Put(0x31AE, 0x0301);
  r |= Modify(kResetRegister, 0, 0x1000);
  r |= Modify(0x3064, 0x0100, 0);
  r |= Modify(kResetRegister, 0x0010, 0);
  r |= Modify(kResetRegister, 0, 0x0080);
  r |= Put(0x306E, 0xD880);
  CiLog("CCamMT9F002::SensorLoadParralelSetup: END, nRes = {:x}", r);
  return r;
}

// Writes 0x0010 to the reset register before and after the table, with a pause each time.
// Coefficient 3 of run 2 is element 43 and goes to 0x3680 + 6 = 0x3686.
int32_t CCamMT9F002::LoadSensorCorrection() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Put(kResetRegister, 0x0010);
  Pause(100);
  r |= Put(kResetRegister, 0x0010);
  uint16_t coefficients[100] = {};
  if (LoadLensCorrection(coefficients)) {
    for (int run = 0; run < 5; ++run)
      for (int i = 0; i < 20; ++i)
        r |= Put(static_cast<uint16_t>(kLensRuns[run] + 2 * i), coefficients[run * 20 + i]);
    r |= Put(0x3782, 0x0920);
    r |= Put(0x3784, 0x0820);
    r |= Put(0x37C0, 0);
    r |= Put(0x37C2, 0);
    r |= Put(0x37C4, 0);
    r |= Put(0x37C6, 0);
    // Written last, so the correction is switched on only after its coefficients are in place.
    r |= Put(0x3780, 0x8000);
  } else {
    // Without its table the correction stays off rather than running on
    // coefficients nobody chose.
    CiLog("CCamMT9F002::LoadSensor Correction Fun: ERROR - no lens-correction table ({})", kLensCorrectionFile);
    r |= kFailure;
  }
  r |= Put(kResetRegister, 0x0010);
  Pause(100);
  CiLog("CCamMT9F002::LoadSensor Correction Fun: END, nRes = {:x}", r);
  return r;
}

int32_t CCamMT9F002::SensorLoadPowerContext() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r = Put(0x3EDA, 0xE525);
  r |= Put(0x30E8, 0x0000);
  for (const uint16_t word : kPowerContext) r |= Put(0x30EA, word);
  r |= Put(0x3176, 0x8000);
  r |= Put(0x3EDA, 0xE525);
  CiLog("CCamMT9F002::SensorLoadPowerContext: END, nRes = {:x}", r);
  return r;
}

// The results up to the port write are dropped, so a missing lens table is logged but does not
// make the reset, or Initialize, fail.
int32_t CCamMT9F002::SensorReset() {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  lastWritten_ = 0;
  Put(kSoftwareReset, 1);
  Pause(50);
  LoadSensorCorrection();
  SensorLoadPowerContext();
  Put(0x301E, 0x000F);
  SensorLoadParralelSetup();
  Put(0x3064, 0x0805);
  Put(kResetRegister, 0x10D8);
  Pause(100);
  Put(kScalingMode, 0x0000);
  Put(kVtPixClkDiv, 0x0008);
  Put(kVtSysClkDiv, 0x0001);
  const bool fast = interfaceKind_ == 1;
  // Without a port the error is kept in r, yet the register sequence still runs to its end.
  int32_t r = port_ ? port_->Write(kPortGpio, fast ? 0x80000 : 0, 0x80000) : kNoInterface;
  // Must agree with the divider written next: 4 instead of 8 doubles the clock, 96 against 48.
  // SetExpose computes with this value.
  pixelClock_ = fast ? 96 : 48;
  r |= Put(kPrePllClkDiv, fast ? 4 : 8);
  r |= Put(kPllMultiplier, 0x0080);
  r |= Put(kOpPixClkDiv, 0x0008);
  r |= Put(kOpSysClkDiv, 0x0001);
  r |= Put(kCsiDataFormat, 0x0C0C);
  r |= Put(kGroupedParameterHold, 1);
  r |= Put(kModeSelect, 0);
  r |= Put(0x3176, 0x4000);
  r |= Put(0x3016, 0x0111);
  r |= Modify(0x3178, 0x0030, 0);
  r |= Modify(0x3178, 0x00C0, 0);
  r |= Modify(0x3178, 0x0600, 0);
  r |= Modify(0x3178, 0x0800, 0);
  r |= Modify(0x3EE8, 0x0010, 0);
  r |= Modify(0x30D4, 0, 0x6000);
  r |= Put(0x30EE, 0x0020);
  r |= Put(0x3018, 0x0000);
  r |= Put(0x3014, 0x0524);
  r |= Modify(0x3EE4, 0, 0x00C0);
  r |= Modify(kResetRegister, 0x0002, 0);
  Pause(150);
  r |= Put(0x30E8, 0x8001);
  r |= Modify(0x317C, 0x2000, 0);
  r |= Modify(0x3EE8, 0x0001, 0);
  r |= Modify(0x3EEA, 0x0010, 0);
  r |= Modify(0x3EEA, 0x0020, 0);
  r |= Modify(0x3EEA, 0x0040, 0);
  r |= Modify(0x3EE8, 0x0C00, 0);
  r |= Modify(0x3EE8, 0x0300, 0);
  r |= Modify(kResetRegister, 0, 0x0002);
  r |= Put(kGroupedParameterHold, 0);
  r |= Put(kResetRegister, 0x10D8);
  // Sets bit 2 for 100 ms and drops it again, leaving the register at 0x10D8.
  r |= Put(kResetRegister, 0x10DC);
  Pause(100);
  r |= Put(kResetRegister, 0x10D8);
  r |= Put(kCoarseIntegrationTime, 0x0510);
  CiLog("CCamMT9F002::SensorReset: END, nRes = {:x}", r);
  return r;
}

}  // namespace ci
