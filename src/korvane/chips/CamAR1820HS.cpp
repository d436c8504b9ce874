/*
 * Drives the camera sensor over I2C and fetches its frames over USB, from the reset sequence
 * through the video modes to restoring stored light settings. Register writes that succeed are
 * mirrored in shadow_, and later code reads that mirror for the pixel clock and for keeping bits
 * unchanged. Initialize must succeed first, because it stores the interface pointers and the
 * device lock that the register, USB and frame methods need. Restoring settings or changing the
 * bit depth only marks work in skipFrame_ and reapply_; GetRawFrame acts on both. The lock is
 * recursive because locked methods call one another. specificVersion_ selects between two ways of
 * restoring settings and encoding gains.
 */
#include "korvane/chips/CamAR1820HS.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "common/config/ConfigCategory.h"
#include "common/config/TavrinConfig.h"
#include "korvane/FrameConversion.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/chips/MicronRegisters.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/HWDevice.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

// Written as 1 before and as 0 after a set of registers that belong together, so exposure, gains
// and window geometry each change as one group.
constexpr uint16_t kGroupHold = 0x0104;
constexpr uint16_t kShadingControl = 0x3780;
// Registers from this address up are not mirrored in shadow_, so code that keeps old bits by
// reading shadow_ must stay below it.
constexpr uint16_t kFirstUnshadowed = 0x3FE2;
// GetDeviceFrameSnapshot turns a bad or busy frame into this status once the FIFO has been
// restarted. GetRawFrame does not treat it as final, so it leads to another attempt.
constexpr int32_t kNoFrame = -13;
constexpr int32_t kBusyFrame = -46;

// Register tables as (register, value), written one transfer each.
constexpr uint16_t kOutput8[][2] = {{0x0308, 0x0008}, {0x0112, 0x0808}, {0x3172, 0x0286}};
constexpr uint16_t kOutput12[][2] = {{0x0308, 0x000C}, {0x0112, 0x0C0C}, {0x3172, 0x4286}};
constexpr uint16_t kMipiTiming[][2] = {{0x31B0, 0x0078}, {0x31B2, 0x004F}, {0x31B4, 0x2390}, {0x31B6, 0x1389},
                                       {0x31B8, 0x2013}, {0x31BA, 0x1861}, {0x31BC, 0x058A}};
constexpr uint16_t kAnalogue[][2] = {{0x3ED2, 0x449D}, {0x3EDC, 0x01C9}, {0x3EE0, 0x1558}, {0x3EC8, 0x0074},
                                     {0x3ED8, 0x60A0}, {0x3ECC, 0x7386}, {0x3F1A, 0x0F04}, {0x3F44, 0x0C0C},
                                     {0x3F3A, 0x002D}, {0x3EDA, 0x2162}, {0x3EF2, 0x6457}, {0x3154, 0x0A60},
                                     {0x3120, 0x0000}};

// The sensor set-up: single writes, then block writes, the sequencer
// (0x3D00..0x3DFE), the second sequencer page (0x3E00..0x3EC6 with
// 0x3E7A..0x3E88 twice) and the closing writes.
constexpr uint16_t kSetupSingles[][2] = {
    {0x3042, 0x0004}, {0x30C0, 0xA000}, {0x30D4, 0x3000}, {0x30D6, 0x6800}, {0x30DA, 0x0060}, {0x30DC, 0x0080},
    {0x30EE, 0x3138}, {0x316A, 0x0000}, {0x316C, 0x0400}, {0x316E, 0x0400}, {0x3170, 0x236E}, {0x3172, 0x0286},
    {0x3174, 0x0000}, {0x3176, 0x9000}, {0x3178, 0x0000}, {0x3180, 0xF800}, {0x317A, 0x416E}};
constexpr uint16_t kSetupBlocks[][2] = {
    {0x317C, 0xE104}, {0x3ED0, 0x00FF}, {0x3ED4, 0x50C8}, {0x3EDE, 0x00E0}, {0x3EE0, 0x3558}, {0x3EE2, 0x8A3C},
    {0x3EE4, 0x2B79}, {0x3EE6, 0xF87A}, {0x3EEA, 0x6400}, {0x3EEC, 0x0400}, {0x3EEE, 0x0000}, {0x3EF0, 0x043F},
    {0x3EFA, 0xA484}, {0x3EFA, 0xA484}, {0x3EFC, 0x2020}, {0x3EFE, 0x9096}, {0x3F20, 0x0249}, {0x3F26, 0x4428},
    {0x3F2C, 0x111D}, {0x3F32, 0x1104}, {0x3F38, 0x1328}, {0x3F2F, 0x1123}, {0x3F38, 0x1328}, {0x3ECE, 0xA8A6}};
constexpr uint16_t kSequencer[128] = {
    0x0465, 0xB8FF, 0xFFFF, 0xFFFF, 0x3804, 0x0005, 0x170E, 0x2180,
    0x4180, 0x5C00, 0xC081, 0x5D80, 0x5A80, 0x5780, 0x200B, 0x8150,
    0x3301, 0x8500, 0xC082, 0x6064, 0x4281, 0x658A, 0x6580, 0x6E87,
    0x6E84, 0x5F9F, 0x6897, 0x5888, 0x5994, 0x5B80, 0x5B89, 0x5881,
    0x5A81, 0x5980, 0x5980, 0x5AD6, 0x5980, 0x59F0, 0x5081, 0x6480,
    0x6480, 0x6AAE, 0x4D85, 0x7A83, 0x6A82, 0x6B80, 0x5845, 0x0600,
    0x439F, 0x0028, 0xA206, 0x0058, 0x7B6B, 0x6852, 0x67A8, 0x6764,
    0x6465, 0x65F7, 0x5283, 0x5E80, 0x6964, 0x8064, 0x826A, 0x967A,
    0xA26A, 0x8058, 0x806B, 0x8241, 0x8140, 0x8140, 0x8041, 0x8042,
    0x827B, 0x8106, 0xC817, 0x0080, 0x200C, 0x8018, 0x0C83, 0x448E,
    0x6B20, 0x3069, 0x803B, 0x0480, 0x4481, 0x06C8, 0x8042, 0x4182,
    0x4080, 0x4080, 0x4180, 0x4281, 0x5E82, 0x06C8, 0x8844, 0x9444,
    0x8106, 0xC880, 0x4241, 0x8240, 0x7000, 0x3804, 0x0005, 0x170E,
    0x2380, 0x4180, 0x5C00, 0xC081, 0x5D80, 0x5A80, 0x5780, 0x200B,
    0x00C0, 0x8050, 0x3301, 0x8142, 0x8361, 0x8160, 0x6482, 0x658A,
    0x6580, 0x6E82, 0x5F81, 0x5580, 0x6E86, 0x5590, 0x598B, 0x6887,
};
constexpr uint16_t kSequencer2[100] = {
    0x5B80, 0x5B8C, 0x5A85, 0x5AA2, 0x5584, 0x55B0, 0x5581, 0x558A,
    0x5580, 0x55D9, 0x5081, 0x6480, 0x6480, 0x6AAE, 0x4D93, 0x7ACA,
    0x6A82, 0x6B80, 0x5845, 0x0600, 0x439F, 0x4384, 0x0600, 0x587B,
    0x6B68, 0x5267, 0x8345, 0xA367, 0x6464, 0x6565, 0xFF95, 0x5285,
    0x6964, 0x8064, 0x826A, 0x967A, 0xA26A, 0x8058, 0x806B, 0x9641,
    0x8240, 0x8240, 0x4C45, 0x847B, 0x8219, 0x0080, 0x200C, 0x8018,
    0x0C93, 0x6B20, 0x3069, 0x803B, 0x0487, 0x4580, 0x4C40, 0x7000,
    0x8040, 0x4CBD, 0x000E, 0xBE44, 0x8844, 0xBC78, 0x0900, 0x8904,
    0x8080, 0x0240, 0x8609, 0x008E, 0x0900, 0x8002, 0x4080, 0x0480,
    0x887D, 0x7E86, 0x0900, 0xBA43, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFBE,
    0x41A6, 0x4291, 0x794C, 0x40BF, 0x7000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000,
};
constexpr uint16_t kSequencer2RepeatFirst = 0x3E7A, kSequencer2RepeatLast = 0x3E88;
constexpr uint16_t kSetupClosing[][2] = {
    {0x3180, 0xBFFF}, {0x3F38, 0x1328}, {0x3F3F, 0x0001}, {0x3EE8, 0x1100}, {0x3ED6, 0x786B}, {0x3F3C, 0x0001},
    {0x30D2, 0x000C}, {0x31E0, 0x0741}, {0x31E6, 0x1000}, {0x3F04, 0x0002}, {0x3F06, 0x0004}, {0x3F08, 0x0008},
    {0x3F10, 0x0303}, {0x3F12, 0x0303}, {0x3F14, 0x0101}, {0x3F16, 0x0204}, {0x3F1C, 0x0080}};

// The video modes.
struct ModeTiming {
  // One row holds all that SetVideoMode needs for a mode. The window ends are inclusive: the full
  // mode runs from column 4 to 4899, which is 4896 columns, and from row 8 to 3687, which is 3680
  // rows.
  int32_t mode;
  uint16_t width, height;
  uint16_t xStart, xEnd, yStart, yEnd;
  uint16_t readMode;
  uint32_t frameLines;
  // Line lengths for 8-bit and 12-bit output; the E3 variants are taken when the high byte of USB
  // parameter 2 is 0xE3. They are the values before ScaleTiming stretches them.
  uint32_t line8, line8E3, line12, line12E3;
};
constexpr ModeTiming kModes[] = {
    {0x26, 4896, 3680, 4, 4899, 8, 3687, 0x0041, 4006, 9216, 9216, 14800, 14800},
    {0x27, 2448, 1840, 8, 4901, 8, 3693, 0x28C3, 2400, 30200, 6000, 40900, 8000},
    {0x28, 1224, 920, 16, 4905, 8, 3681, 0x29C7, 1200, 12200, 5000, 20400, 5000},
};
constexpr uint16_t kFullReadMode = 0x0041;

// Answers null for a mode that is not in the table, so callers must test the pointer before using
// it.
const ModeTiming* FindMode(int32_t mode) {
  for (const ModeTiming& m : kModes)
    if (m.mode == mode) return &m;
  return nullptr;
}

// The mode analogue tables: 0x3F0A, 0x3F0C, 0x3F1E, 0x3F40, 0x3F42, 0x3F18.
constexpr uint16_t kModeAnalogueRegisters[6] = {0x3F0A, 0x3F0C, 0x3F1E, 0x3F40, 0x3F42, 0x3F18};
// Indexed by 12-bit output first, then by full read mode, then by the position in
// kModeAnalogueRegisters; the order of the six values must match that list.
constexpr uint16_t kModeAnalogue[2][2][6] = {
    {{0x0302, 0x0403, 0x0004, 0x0909, 0x0303, 0x0304}, {0x0505, 0x0D07, 0x000E, 0x1414, 0x0C0C, 0x0604}},
    {{0x0302, 0x0403, 0x000E, 0x0909, 0x0303, 0x0304}, {0x0303, 0x0B05, 0x0032, 0x1414, 0x0C0C, 0x0704}},
};

// Slows the sensor after bad frames: divider 1 gives one and a half times the value, 2 gives
// twice, anything else leaves it alone. The cap matters because callers cast to 16 bits. A line
// length of 40900 becomes 61350 with divider 1, but 81800 with divider 2, which is held at 65535
// instead of wrapping to 16264.
uint32_t ScaleTiming(uint32_t value, uint8_t divider) {
  uint32_t v = value;
  if (divider == 1)
    v = static_cast<uint32_t>(static_cast<double>(value) * 1.5);
  else if (divider == 2)
    v = value * 2;
  return v > 0xFFFF ? 0xFFFF : v;
}

// Light folding of a restore request: the request's light and intensity
// onto the light a calibration stored (stage A) ...
int32_t FoldRequestLight(int32_t light, int32_t* intensity, bool specific) {
  // The folding can also change the intensity, so callers must use the intensity left behind for
  // their later exposure steps, not the one requested.
  switch (light) {
    case 4:
    case 11:
    case 12:
    case 13:
      return 4;
    case 17:
      return 1;
    case 39:
      return specific ? 1 : 39;
    case 18:
      // Each of the first five intensities has a light number of its own: 1 gives 18, 3 gives 20
      // and 5 gives 22. Higher ones share 22. The formula relies on the intensity having been
      // clamped to at least 1.
      return *intensity > 5 ? 22 : 17 + *intensity;
    case 3:
      // Intensity 6 has a stored row of its own, light 30. Other intensities start from row 3 and
      // have their exposure interpolated by the restore methods.
      return *intensity == 6 ? 30 : 3;
    case 27:
      return specific ? 27 : 2;
    case 33:
    case 34:
      // Only two steps remain for these lights on the table path. RestoreSettingsTable then
      // quarters the exposure for step 1 and leaves it whole for step 2.
      if (!specific && *intensity > 2) *intensity = 2;
      return light;
    default:
      return light;
  }
}

// Keeps the intensity within 1 to 10, so 0 becomes 1 and 14 becomes 10. The light folding and the
// interpolation with (level - 1) count on that range.
int32_t ClampIntensity(int32_t intensity) {
  if (intensity < 1) return 1;
  return intensity > 10 ? 10 : intensity;
}

// A missing key, another value or a standard exception from the configuration all count as
// switched off, so a configuration problem cannot make the sensor reset fail.
bool ReadTemperatureDebugSetting() {
  try {
    const ConfigCategory product =
        common::TavrinConfig::GetMakerCategories().GetCategory(common::TavrinConfig::ProductCategoryName());
    return product.HasValue("ImageSensorTempDebug") && product.GetIntValue("ImageSensorTempDebug") == 1;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// The light the stored rows and records are kept under (stage B of the
// restore's folding).
int32_t ar1820::FoldLookupLight(int32_t light) {
  // A single pass, not a repeated one: 13 gives 4, although 4 itself gives 18. Requests for 11, 12
  // or 13 have already been folded to 4 by FoldRequestLight, so through the restore they end at
  // 18.
  switch (light) {
    case 7: return 1;
    case 10: return 2;
    case 13: return 4;
    case 4:
    case 18: return 18;
    default: return light;
  }
}

CCamAR1820HS::CCamAR1820HS() = default;

// ---- Initialisation and the sensor reset ----

int32_t CCamAR1820HS::Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) {
  // The interfaces are collected in local variables and checked before any member is set, so a
  // device lacking one of them leaves the object as it was. A missing lock has its own status,
  // apart from the missing interfaces.
  if (!device) return kBadArgument;
  auto* usb = dynamic_cast<IUsbDevice*>(device->GetUsbDevice());
  std::recursive_mutex* lock = usb ? usb->GetLock() : nullptr;
  auto* memory = dynamic_cast<hwdeviceqzt::IMemory*>(device->GetMemory());
  auto* i2c = dynamic_cast<hwdeviceqzt::II2C*>(device->GetI2C());
  korvane::hw::IFirmware* firmware = device->GetFirmware();
  IPort* port = device->GetPort();
  if (!usb) return kNoInterface;
  if (!lock) return kNoDeviceLock;
  if (!memory || !i2c || !firmware || !port) return kNoInterface;
  reader_ = device;
  usb_ = usb;
  lock_ = lock;
  memory_ = memory;
  i2c_ = i2c;
  firmware_ = firmware;
  port_ = port;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamAR1820HS::Initialize: START, parameters ok");
  // Fills the table with 0xFF before LoadSettings, so rows from an earlier device cannot remain
  // behind.
  std::memset(static_cast<void*>(settings_), 0xFF, sizeof settings_);
  settingsCount_ = 0;
  deviceType_ = 0;
  if (record) std::memcpy(&deviceType_, record, sizeof deviceType_);
  m_nFreqDivider = 0;
  sensorAddress_ = 0x737;
  // A failure here ends the start-up at once, while the result of the specific calibration is
  // combined with the port set-up and checked after both port calls.
  int32_t r = LoadSettings();
  if (r != 0) return r;
  r = LoadSpecificCalibration();
  specific_ = specificData_;
  r |= RWDirPortFX3(0x81, 0xFFFFFFFF);
  uint32_t portValue = 1;
  r |= RWPortFX3(&portValue, false, 0xFFFFFFFF);
  if (r != 0) return r;
  r = SensorReset();
  if (r != 0) return r;
  // The FIFO is stopped and pending reads are aborted before it starts again, so the first frame
  // does not begin with old data. The recovery after a bad frame uses the same order.
  r = StopFifo();
  if (r != 0) return r;
  r = AbortRead();
  if (r != 0) return r;
  return StartFifo();
}

// Goes through the whole table even when a write fails. The results are ORed together, so a
// nonzero answer tells that something failed but may be a mixture of several status codes.
int32_t CCamAR1820HS::WriteTable(const uint16_t (*pairs)[2], uint32_t count) {
  int32_t r = 0;
  for (uint32_t i = 0; i < count; ++i) r |= WriteSensorRegister(pairs[i][0], pairs[i][1]);
  return r;
}

// Also records the bit depth in outputBits_, from which SetVideoMode later picks the analogue
// table. It therefore has to run before ModeAnalogueTable there.
int32_t CCamAR1820HS::WriteOutputFormat(bool twelveBits) {
  const int32_t r = twelveBits ? WriteTable(kOutput12, 3) : WriteTable(kOutput8, 3);
  outputBits_ = twelveBits ? 12 : 8;
  return r;
}

// SetVideoMode passes full only for the read mode 0x0041, which among the table's modes is the one
// of 0x26.
int32_t CCamAR1820HS::ModeAnalogueTable(bool twelveBits, bool full) {
  int32_t r = 0;
  const uint16_t* values = kModeAnalogue[twelveBits ? 1 : 0][full ? 1 : 0];
  for (int i = 0; i < 6; ++i) r |= WriteSensorRegister(kModeAnalogueRegisters[i], values[i]);
  return r;
}

// Works in stages, and the early ones return kFailure before the next begins, so the sensor tables
// are not sent to a chip whose clock set-up failed. The order counts: the clock registers come
// first, and the stored shading list is replayed last, over the finished set-up.
int32_t CCamAR1820HS::SensorReset() {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  ChipClock& clock = Clock();
  // Reset, PLL and the 8-bit output.
  int32_t r = WriteSensorRegister(kResetRegister, 0x0019);
  // The pauses give the sensor time after the reset bit is set and again after it is cleared,
  // before further registers are written.
  clock.SleepMs(10);
  r |= WriteSensorRegister(kResetRegister, 0x0018);
  clock.SleepMs(10);
  r |= WriteSensorRegister(kResetRegister, 0x0218);
  static constexpr uint16_t kPll[][2] = {{0x3064, 0x5800}, {0x0300, 0x0003}, {0x0302, 0x0001},
                                         {0x0304, 0x0003}, {0x0306, 0x0060}, {0x030A, 0x0001}};
  r |= WriteTable(kPll, 6);
  r |= WriteOutputFormat(false);
  if (r != 0) return kFailure;
  if (WriteTable(kMipiTiming, 7) != 0) return kFailure;
  cxGPIFLoad();
  // Streaming set-up, the colour gains at unity, the sensor set-up table.
  static constexpr uint16_t kStream[][2] = {{0x306E, 0x0000}, {0x30D4, 0x0002}, {0x30DE, 0x0000},
                                            {0x31AE, 0x0204}, {0x31BE, 0x2003}, {0x303E, 0x0000},
                                            {0x0202, 0x0BB8}, {0x301A, 0x0210}, {0x301E, 0x0000}};
  r = WriteTable(kStream, 9);
  const uint16_t reset = 0x0218, unity = 0x2001;
  // This goes through the block writer with a count of 1, which sends the same two bytes as a
  // single write and updates the mirror in the same way.
  r |= WriteSensorRegisterBlock(kResetRegister, &reset, 1, false);
  for (const uint16_t reg : {0x3056, 0x3058, 0x305A, 0x305C})
    r |= WriteSensorRegisterBlock(reg, &unity, 1, false);
  r |= WriteTable(kSetupSingles, 17);
  for (const auto& p : kSetupBlocks) r |= WriteSensorRegisterBlock(p[0], &p[1], 1, false);
  for (uint32_t i = 0; i < 128; ++i)
    r |= WriteSensorRegisterBlock(static_cast<uint16_t>(0x3D00 + 2 * i), &kSequencer[i], 1, false);
  for (uint32_t i = 0; i < 100; ++i) {
    const auto reg = static_cast<uint16_t>(0x3E00 + 2 * i);
    r |= WriteSensorRegisterBlock(reg, &kSequencer2[i], 1, false);
    // On reaching 0x3E88, entry 68, the eight registers from 0x3E7A are written again from entries
    // 61 to 68. The loop then goes on at 0x3E8A.
    if (reg == kSequencer2RepeatLast)
      for (uint16_t again = kSequencer2RepeatFirst; again <= kSequencer2RepeatLast; again += 2)
        r |= WriteSensorRegisterBlock(again, &kSequencer2[(again - 0x3E00) / 2], 1, false);
  }
  for (const auto& p : kSetupClosing) r |= WriteSensorRegisterBlock(p[0], &p[1], 1, false);
  if (r != 0) return kFailure;
  // Column correction, the analogue table, the digital scaler.
  r = WriteSensorRegister(0x3160, 0x00EC);
  r |= WriteSensorRegister(0x3166, 0x0327);
  r |= WriteSensorRegister(0x3168, 0x0000);
  WriteTable(kAnalogue, 13);
  static constexpr uint16_t kScaler[][2] = {
      {0x0400, 0x0000}, {0x0404, 0x0010}, {0x0408, 0x1010}, {0x040A, 0x0210}, {0x306E, 0x0000}};
  for (const auto& p : kScaler) r |= WriteSensorRegisterBlock(p[0], &p[1], 1, false);
  // Computed from the mirror, which the clock table filled earlier in this method: 96 x 24 x 2 / 3
  // / 3 gives 512. SetExposure uses it as clocks per microsecond. The divisors are nonzero here
  // because a failed clock write has already returned.
  pixelClock_ = shadow_[0x0306] * 24.0 * 2 / shadow_[0x0304] / shadow_[0x0300];
  // The stored shading list.
  uint8_t header[4] = {};
  LSCCommands(1, header, 4);
  // Shading is switched off while the stored list is replayed and switched on afterwards. Clearing
  // the first header byte does not stop the replay, because command 4 reads the header afresh from
  // the device memory.
  if (header[0] == 1) {
    header[0] = 0;
    LSCCommands(2, header, 4);
    LSCCommands(4, header, 4);
    header[0] = 1;
    LSCCommands(2, header, 4);
  }
  if (ReadTemperatureDebugSetting()) temperatureDebug_ = 1;
  CiLog("CCamAR1820HS::SensorReset: END, nRes = {:x}", r);
  return r;
}

// ---- Register access ----

int32_t CCamAR1820HS::WriteSensorRegister(uint16_t reg, uint16_t value) {
  // The value goes out high byte first, so 0x071C is sent as 07 then 1C. The mirror changes only
  // when the bus reports success, so it keeps the last value that was accepted.
  if (!i2c_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  const int32_t r = i2c_->WriteReg(sensorAddress_, reg, bytes, 2);
  if (r == 0 && reg < kFirstUnshadowed) shadow_[reg] = value;
  return r;
}

// The mirror entry is replaced by the byte alone; a 16-bit value held for the same register
// earlier is not merged with it.
int32_t CCamAR1820HS::WriteSensorRegisterByte(uint16_t reg, uint8_t value) {
  if (!i2c_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const int32_t r = i2c_->WriteReg(sensorAddress_, reg, &value, 1);
  if (r == 0 && reg < kFirstUnshadowed) shadow_[reg] = value;
  return r;
}

// The values fill consecutive 16-bit registers, two addresses apart: 20 values from 0x3600 end at
// 0x3626. Byte mode takes exactly one value and sends its low byte. Nothing is mirrored if the
// transfer fails.
int32_t CCamAR1820HS::WriteSensorRegisterBlock(uint16_t start, const uint16_t* values, uint32_t count, bool byteMode) {
  if (!values || count == 0 || (byteMode && count > 1)) return kBadArgument;
  if (!i2c_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  int32_t r;
  if (byteMode) {
    const auto byte = static_cast<uint8_t>(values[0]);
    r = i2c_->WriteReg(sensorAddress_, start, &byte, 1);
  } else {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
    for (uint32_t i = 0; i < count; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(values[i] >> 8);
      bytes[2 * i + 1] = static_cast<uint8_t>(values[i]);
    }
    r = i2c_->WriteReg(sensorAddress_, start, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  if (r == 0) {
    for (uint32_t i = 0; i < count; ++i) {
      // Worked out in 32 bits, so a block near the top of the address range cannot wrap round and
      // overwrite low mirror entries.
      const uint32_t reg = start + 2u * i;
      if (reg < kFirstUnshadowed) shadow_[reg] = values[i];
    }
  }
  return r;
}

// The output is zeroed before the transfer, so after a failure the caller sees 0 and not an old
// number. SetExposure and the temperature code test for that 0.
int32_t CCamAR1820HS::ReadSensorRegister(uint16_t reg, uint16_t* value) {
  if (!value) return kBadArgument;
  *value = 0;
  if (!i2c_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t bytes[2] = {};
  const int32_t r = i2c_->ReadReg(sensorAddress_, reg, bytes, 2);
  if (r == 0) *value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  return r;
}

// Unlike ReadSensorRegister, this leaves the caller's value untouched when the read fails.
int32_t CCamAR1820HS::ReadReg(uint16_t reg, uint16_t* value) {
  if (!value || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint16_t v = 0;
  const int32_t r = ReadSensorRegister(reg, &v);
  if (r == 0) *value = v;
  return r;
}

int32_t CCamAR1820HS::WriteReg(uint16_t reg, uint16_t value) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return WriteSensorRegister(reg, value);
}

// Reads register 0 straight from the bus and joins its bytes high first. The optional second
// version is set to 0 whether or not the read succeeds, while the first is written only on
// success.
int32_t CCamAR1820HS::GetVersion(uint32_t* version, uint32_t* secondVersion) {
  if (!version || !i2c_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint8_t bytes[2] = {};
  const int32_t r = i2c_->ReadReg(sensorAddress_, 0x0000, bytes, 2);
  if (r == 0) *version = static_cast<uint32_t>(bytes[0]) * 256 + bytes[1];
  if (secondVersion) *secondVersion = 0;
  return r;
}

// ---- Exposure, gains, shading ----

int32_t CCamAR1820HS::SetExposure(int32_t exposure) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint16_t lineLength = 0, frameLines = 0;
  // Without the line length the integration time stays as it was.
  uint16_t lines = shadow_[0x3012];
  if (ReadSensorRegister(0x300C, &lineLength) == 0 && lineLength != 0) {
    // The exposure is in units of 100 microseconds and the register counts lines. With exposure
    // 100, a clock of 512 and a line length of 9216 this gives 100 x 100 x 512 / 9216 = 555.6, cut
    // to 555 lines.
    const double l = static_cast<double>(exposure) * 100.0 * pixelClock_ / lineLength;
    // An integration longer than the register holds is held at its largest
    // line count: its low 16 bits alone would give a short exposure for a
    // long one. A negative one is 0.
    lines = l <= 0 ? 0 : l >= 65535.0 ? 0xFFFF : static_cast<uint16_t>(l);
  }
  WriteSensorRegisterByte(kGroupHold, 1);
  WriteSensorRegister(0x3012, lines);
  WriteSensorRegisterByte(kGroupHold, 0);
  // Kept as requested, in time and not in lines, because SetVideoMode needs it to work out the
  // line count again for another line length.
  exposure_ = exposure;
  int32_t r = ReadSensorRegister(0x300C, &lineLength);
  r |= ReadSensorRegister(0x300A, &frameLines);
  // The frame period in milliseconds is the longer of read-out and exposure; the frame timeout and
  // the late-light test are built on it. 4006 lines of 9216 clocks at 512 take 72 ms. Exposure 100
  // is 10 ms, so 72 stands, while exposure 1000 is 100 ms and takes its place.
  const auto byLines = static_cast<uint32_t>(static_cast<double>(frameLines) * lineLength / (pixelClock_ * 1000.0));
  const uint32_t byExposure = exposure > 0 ? static_cast<uint32_t>(exposure / 10) : 0;
  framePeriodMs_ = r != 0 ? 0 : byLines > byExposure ? byLines : byExposure;
  return r;
}

// Packs the gain for the table path: the low four bits move up by three and the upper part plus
// one goes below them. Gain 0x25 has fine 5 and coarse 3, which makes 0x2B.
int32_t CCamAR1820HS::SetGains(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue, uint16_t greenRed) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  const auto fine = static_cast<uint16_t>(gain & 0x0F);
  const auto coarse = static_cast<uint16_t>((gain >> 4) + 1);
  // A colour gain occupies bit 7 and up. The seven bits below come from the mirror, so they keep
  // the value of the last accepted write.
  auto colour = [this](uint16_t reg, uint16_t value) {
    return static_cast<uint16_t>((shadow_[reg] & 0x007F) | static_cast<uint16_t>(value << 7));
  };
  int32_t r = WriteSensorRegisterByte(kGroupHold, 1);
  r |= WriteSensorRegister(0x305E, static_cast<uint16_t>((shadow_[0x305E] & 0xFF80) | (fine << 3) | coarse));
  r |= WriteSensorRegister(0x3056, colour(0x3056, greenRed));
  r |= WriteSensorRegister(0x3058, colour(0x3058, blue));
  r |= WriteSensorRegister(0x305A, colour(0x305A, red));
  r |= WriteSensorRegister(0x305C, colour(0x305C, greenBlue));
  r |= WriteSensorRegisterByte(kGroupHold, 0);
  // Remembered so that ReapplyAfterBadFrames can send the same gains again; gainsSet_ tells it
  // that there are gains to send.
  gain_ = gain, blue_ = blue, red_ = red, greenBlue_ = greenBlue, greenRed_ = greenRed;
  gainsSet_ = true;
  return r;
}

// Encodes the gain for the specific calibration, with 16 as the lowest effective gain. Each
// doubling raises the coarse part by one, and the fine part covers 0 to 15 in between. Gain 96
// gives coarse 3, from log2 of 12, and fine 32 - 4 x 512 / 96 = 10.67, cut to 10. Register 0x305E
// then receives 10 x 8 + 3 = 83.
int32_t CCamAR1820HS::SetGainsAndBalance(uint16_t gain, uint16_t blue, uint16_t red, uint16_t greenBlue,
                                         uint16_t greenRed) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint16_t coarse = 1, fine = 0;
  if (gain > 16) {
    const auto eighths = static_cast<uint16_t>(gain >> 3);
    coarse = static_cast<uint16_t>(std::log2(static_cast<double>(eighths)));
    const double f = 32.0 - std::pow(2.0, coarse - 1.0) * 32.0 * 16.0 / gain;
    fine = static_cast<uint16_t>(static_cast<int32_t>(static_cast<float>(f)));
  }
  // Unlike in SetGains, every colour register also carries the fine and coarse parts. A colour
  // value of 64 at gain 16 gives (64 x 16 + 0) x 8 + 1 = 0x2001, the unity value SensorReset
  // writes.
  auto colour = [&](uint16_t value) { return static_cast<uint16_t>((value * 16 + fine) * 8 + coarse); };
  int32_t r = WriteSensorRegisterByte(kGroupHold, 1);
  r |= WriteSensorRegister(0x305E, static_cast<uint16_t>(fine * 8 + coarse));
  r |= WriteSensorRegister(0x3056, colour(greenRed));
  r |= WriteSensorRegister(0x3058, colour(blue));
  r |= WriteSensorRegister(0x305A, colour(red));
  r |= WriteSensorRegister(0x305C, colour(greenBlue));
  r |= WriteSensorRegisterByte(kGroupHold, 0);
  gain_ = gain, blue_ = blue, red_ = red, greenBlue_ = greenBlue, greenRed_ = greenRed;
  gainsSet_ = true;
  return r;
}

// Both answer the bus result as it is rather than its low 16 bits: a failure
// stays negative, as do the results it is ORed into by the restore and the
// calibration.
int32_t CCamAR1820HS::DisableShadingCorrection() { return WriteSensorRegister(kShadingControl, 0x0000); }
int32_t CCamAR1820HS::EnableShadingCorrection() { return WriteSensorRegister(kShadingControl, 0x8000); }

// The record starts with a four-byte header: a flag, the entry count low byte first, and a format
// byte. Command 1 reads the header, 2 switches the correction by the flag, 3 stores a list and 4
// replays the stored list into the sensor. Other commands do nothing and answer 0.
int32_t CCamAR1820HS::LSCCommands(int32_t command, uint8_t* record, uint32_t recordLength) {
  if (!record || recordLength < 4) return kBadArgument;
  if (!memory_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  auto listBytes = [](const uint8_t* header) {
    const uint32_t count = header[1] | static_cast<uint32_t>(header[2]) << 8;
    // An entry has one address byte and one value byte, and format bits 0 and 1 each add a byte
    // for wide values and wide addresses. With both set, 100 entries take 400 bytes.
    return count * (2u + (header[3] & 1u) + ((header[3] >> 1) & 1u));
  };
  int32_t r = 0;
  switch (command) {
    case 1:
      r = memory_->Read(MR_LSCStatus, record, 4, 0);
      break;
    case 2:
      r = WriteSensorRegister(kShadingControl, record[0] != 0 ? 0x8000 : 0x0000);
      break;
    case 3: {
      const uint32_t length = listBytes(record);
      // The caller's record must hold the header and the whole list its count announces; otherwise
      // nothing is written.
      if (recordLength < 4 + length) {
        r = kBadArgument;
        break;
      }
      r = memory_->Write(MR_LSCData, record + 4, length, 0);
      // The header is stored after the list and only if that succeeded, so a new header does not
      // announce data that failed to arrive.
      if (r == 0) r = memory_->Write(MR_LSCStatus, record, 4, 0);
      break;
    }
    case 4: {
      uint8_t header[4] = {};
      r = memory_->Read(MR_LSCStatus, header, 4, 0);
      // Without a valid list there is nothing to replay, which is not an error: the answer is the
      // status of the header read.
      if (r != 0 || header[0] != 1) break;
      const uint32_t length = listBytes(header);
      std::vector<uint8_t> list(length);
      r = length ? memory_->Read(MR_LSCData, list.data(), length, 0) : 0;
      if (r != 0) break;
      const bool wideValues = header[3] & 1, wideAddresses = header[3] & 2;
      for (size_t at = 0; at < list.size();) {
        uint16_t reg = list[at++];
        // List numbers are stored low byte first, the opposite of the order on the sensor bus. The
        // unchecked steps stay inside the list because its length was computed from the same two
        // format bits.
        if (wideAddresses) reg = static_cast<uint16_t>(reg | list[at++] << 8);
        uint16_t value = list[at++];
        if (wideValues) value = static_cast<uint16_t>(value | list[at++] << 8);
        r = WriteSensorRegisterBlock(reg, &value, 1, false);
      }
      break;
    }
    default:
      r = 0;
  }
  CiLog("CCamAR1820HS::LSCCommands: END, nRes = {:x}", r);
  return r;
}

// ---- Controller requests ----

int32_t CCamAR1820HS::Vendor(const uint8_t* bytes, uint32_t length) {
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return usb_->SendCommand(bytes, length, nullptr, 0);
}

int32_t CCamAR1820HS::cxGPIFLoad() {
  constexpr int32_t kBusWidth = 2;
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // The request and its 200 ms pause are skipped once the width is on record, so a later sensor
  // reset does not repeat them.
  if (gpifBusWidth_ == kBusWidth) {
    CiLog("CCamAR1820HS::cxGPIFLoad: eBusWidth is the same = {}", kBusWidth);
    return 0;
  }
  const uint8_t request[3] = {0x30, 0x02, 0x01};
  const int32_t r = Vendor(request, 3);
  Clock().SleepMs(200);
  CiLog("CCamAR1820HS::cxGPIFLoad: eBusWidth = {}", kBusWidth);
  gpifBusWidth_ = kBusWidth;
  CiLog("CCamAR1820HS::cxGPIFLoad: END, nRes = {:x}", r);
  return r;
}

int32_t CCamAR1820HS::cxMIPIConfig(const korvane::SensorInterfacePreset& preset, uint16_t width) {
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamAR1820HS::cxMIPIConfig");
  // Only the copy receives the width of the mode, so the caller's preset stays as it was. The
  // request is two command bytes followed by the 15 bytes of the preset.
  korvane::SensorInterfacePreset sent = preset;
  sent.horizontalResolution = width;
  const std::array<uint8_t, 15> wire = MipiConfigWire(sent);
  uint8_t request[17] = {0x28, 0x01};
  std::memcpy(request + 2, wire.data(), wire.size());
  const int32_t r = Vendor(request, sizeof request);
  CiLog("CCamAR1820HS::cxMIPIConfig: END, nRes = {:x}", r);
  return r;
}

int32_t CCamAR1820HS::cxMIPIWakeUp() {
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamAR1820HS::cxMIPIWakeUp");
  const uint8_t request[2] = {0x28, 0x02};
  const int32_t r = Vendor(request, 2);
  CiLog("CCamAR1820HS::cxMIPIWakeUp: END, nRes = {:x}", r);
  return r;
}

int32_t CCamAR1820HS::cxMIPISleep() {
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  CiLog("CCamAR1820HS::cxMIPISleep");
  const uint8_t request[2] = {0x28, 0x03};
  const int32_t r = Vendor(request, 2);
  CiLog("CCamAR1820HS::cxMIPISleep: END, nRes = {:x}", r);
  return r;
}

// ---- Video modes ----

int32_t CCamAR1820HS::SetVideoMode(int32_t mode) {
  if (!lock_) return kBadArgument;
  {
    // The shortcut reads the mode and the flag under the chip lock, so a
    // frame request changing them on another thread is seen whole.
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    // Selecting the current mode again costs nothing unless reapply_ is set. A changed bit depth
    // or divider must set that flag, or it would never reach the sensor.
    if (mode == videoMode_ && reapply_ == 0) return 0;
  }
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  ChipClock& clock = Clock();
  int32_t r = WriteSensorRegister(kResetRegister, 0x10D8);
  if (lowBits_ && usb_ && usb_->GetHWDevice()) {
    usb_->GetHWDevice()->ResetPipeHW();
    clock.SleepMs(50);
  }
  cxMIPISleep();
  korvane::GetSensorInterfacePreset(2, &preset_);
  uint16_t product = 0;
  // The high byte of this USB parameter chooses the line length. For 8-bit output in mode 0x27 it
  // is 6000 with 0xE3 and 30200 otherwise.
  const bool e3 = usb_ && usb_->GetParam(2, &product) == 0 && (product >> 8) == 0xE3;
  const ModeTiming* m = FindMode(mode);
  uint16_t readMode = 0;
  if (m) {
    cxMIPIConfig(preset_, m->width);
    WriteOutputFormat(lowBits_ != 0);
    readMode = m->readMode;
    const bool twelve = lowBits_ != 0;
    const uint32_t line = twelve ? (e3 ? m->line12E3 : m->line12) : (e3 ? m->line8E3 : m->line8);
    // Both timings are stretched by the current divider, which is how slowing down after bad
    // frames reaches the sensor.
    const auto frameLines = static_cast<uint16_t>(ScaleTiming(m->frameLines, m_nFreqDivider));
    const auto lineLength = static_cast<uint16_t>(ScaleTiming(line, m_nFreqDivider));
    const uint16_t pair[2] = {static_cast<uint16_t>(twelve ? 76 : 112), static_cast<uint16_t>(twelve ? 616 : 908)};
    // The geometry is sent only if the opening write to the reset register succeeded. The group
    // hold keeps the sensor from running with a window from one mode and timing from another.
    if (r == 0) {
      r = WriteSensorRegisterByte(kGroupHold, 1);
      r |= WriteSensorRegister(0x3004, m->xStart);
      r |= WriteSensorRegister(0x3002, m->yStart);
      r |= WriteSensorRegister(0x3008, m->xEnd);
      r |= WriteSensorRegister(0x3006, m->yEnd);
      r |= WriteSensorRegister(0x034C, m->width);
      r |= WriteSensorRegister(0x034E, m->height);
      r |= WriteSensorRegister(0x3040, m->readMode);
      r |= WriteSensorRegister(0x300A, frameLines);
      r |= WriteSensorRegister(0x3F00, pair[0]);
      r |= WriteSensorRegister(0x3F02, pair[1]);
      r |= WriteSensorRegister(0x300C, lineLength);
      r |= WriteSensorRegisterByte(kGroupHold, 0);
    }
  } else {
    r |= kBadArgument;
  }
  ModeAnalogueTable(outputBits_ >= 12, readMode == kFullReadMode);
  cxMIPIWakeUp();
  // With low bits on, the FIFO is restarted as well. An early return here leaves videoMode_ and
  // reapply_ unchanged, so a pending reapplication stays pending.
  if (lowBits_) {
    if (StopFifo() == kFifoOrRegisterFailed) return kFifoOrRegisterFailed;
    clock.SleepMs(50);
    if (AbortRead() == kFifoOrRegisterFailed) return kFifoOrRegisterFailed;
    clock.SleepMs(50);
    if (StartFifo() == kFifoOrRegisterFailed) return kFifoOrRegisterFailed;
  }
  // The line length may have changed, so the same time needs another line count. Exposure 100 at
  // clock 512 is 555 lines of 9216 but 169 lines of 30200. The call also renews the frame period
  // on which the timeouts depend.
  SetExposure(exposure_);
  r |= WriteSensorRegister(kResetRegister, 0x071C);
  clock.SleepMs(50);
  videoMode_ = mode;
  reapply_ = 0;
  return r;
}

int32_t CCamAR1820HS::GetVideoMode() {
  if (!lock_) return videoMode_;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return videoMode_;
}

// Class 0 selects the smallest mode, 1 the full frame and 2 the half-size one. An unknown class
// also answers 0 and leaves the mode untouched, so callers should preset it.
int32_t CCamAR1820HS::GetVideoModeFor(int32_t sizeClass, int32_t* mode) {
  if (!mode) return kBadArgument;
  switch (sizeClass) {
    case 0: *mode = 0x28; break;
    case 1: *mode = 0x26; break;
    case 2: *mode = 0x27; break;
    default: break;
  }
  return 0;
}

// ---- Frames ----

int32_t CCamAR1820HS::GetDeviceFrameSnapshot(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0) return kBadArgument;
  if (!usb_ || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  ChipClock& clock = Clock();
  // The length counts 8-bit pixels. With low bits on, two pixels arrive in three bytes, so 2448 x
  // 1840 = 4504320 pixels need 6756480 bytes. They go to a buffer of their own and are unpacked
  // afterwards.
  const uint32_t expected = lowBits_ ? static_cast<uint32_t>(static_cast<uint64_t>(length) * 3 / 2) : length;
  std::vector<uint8_t> packed;
  uint8_t* target = buffer;
  if (lowBits_) {
    packed.assign(expected, 0);
    target = packed.data();
  }
  // The read is queued before the trigger command goes out, so it is already waiting when the
  // frame starts to arrive.
  int32_t r = usb_->AsyncReadFile(target, expected, false);
  uint32_t received = 0;
  if (r == 0) {
    const uint8_t trigger = 0x1F;
    usb_->SendCommand(&trigger, 1, nullptr, 0);
    // Allows twice the frame period, scaled by the exposure coefficient: 72 ms with a coefficient
    // of 1.5 gives 216 ms. GetRawFrame raises the coefficient when frames fail.
    frameTimeoutMs_ = static_cast<uint32_t>(framePeriodMs_ * (exposureCoefficient_ * 2));
    r = usb_->GetResultsBlocked(frameTimeoutMs_, &received);
  }
  if (lowBits_) {
    const ModeTiming* m = FindMode(videoMode_);
    // Unpacks only if the mode is known and its pixels fit into the caller's buffer.
    if (m && static_cast<uint64_t>(m->width) * m->height <= length)
      korvane::UnpackRaw12(packed.data(), buffer, m->width, m->height);
  }
  if (received != expected || r == kBadFrame) {
    // A short frame is bad even when the read itself reports success.
    if (r == 0) r = kBadFrame;
    // This counter covers the current GetRawFrame call, which clears it at its end and uses it to
    // choose the next remedy. The total below keeps growing and is only reported.
    ++m_nSimBadFrames;
    ++totalBadFrames_;
    if (StopFifo() == kFifoOrRegisterFailed) return kFifoOrRegisterFailed;
    clock.SleepMs(50);
    if (AbortRead() == kFifoOrRegisterFailed) return kFifoOrRegisterFailed;
    clock.SleepMs(50);
    if (StartFifo() == kFifoOrRegisterFailed) return kFifoOrRegisterFailed;
    clock.SleepMs(50);
    // Bad and busy frames become the status that is tried again. Others, such as a lost device,
    // pass through unchanged so that GetRawFrame can stop on them.
    if (r == kBadFrame || r == kBusyFrame) r = kNoFrame;
  }
  if (temperatureDebug_) {
    uint16_t reading = 0;
    r |= ReadSensorRegister(0x30B2, &reading);
    float celsius = 0.0f;
    // The reading is in tenths of a degree, so 423 is 42.3. A 0 is taken to mean that the unit is
    // not running, and the two writes start it for a later frame.
    if (reading != 0) {
      celsius = static_cast<float>(reading) / 10.0f;
      CiLog("CCamAR1820HS::GetDeviceFrameSnapshot: Sensor Temperature = {:03.2f}", celsius);
    } else {
      r |= WriteSensorRegister(0x30B4, 0x0000);
      r |= WriteSensorRegister(0x30B4, 0x0011);
      r |= ReadSensorRegister(0x30B2, &reading);
      CiLog("CCamAR1820HS::GetDeviceFrameSnapshot: Sensor Temperature = not measured, unit started");
    }
  }
  return r;
}

// The divider is stored first because SetVideoMode reads it, and reapply_ is set because the mode
// itself does not change. The gains follow in the encoding that fits the active calibration, then
// the exposure.
int32_t CCamAR1820HS::ReapplyAfterBadFrames(uint8_t divider) {
  m_nFreqDivider = divider;
  reapply_ = 1;
  const int32_t r = SetVideoMode(videoMode_);
  if (r != 0) return r;
  // The remembered gains, once there are any: before the first setter the
  // sensor keeps its reset gains rather than all-zero colour gains.
  if (gainsSet_) {
    if (specificVersion_ == 0)
      SetGains(gain_, blue_, red_, greenBlue_, greenRed_);
    else
      SetGainsAndBalance(gain_, blue_, red_, greenBlue_, greenRed_);
  }
  SetExposure(exposure_);
  CiLog("CCamAR1820HS::GetRawFrame: m_nFreqDivider = {}", divider);
  return 0;
}

// Repeats until a frame arrives or the remedies are used up. Each pass takes one frame, and a set
// skipFrame_ adds a pass that overwrites it. The coefficient and the divider are not reset here,
// so later calls keep the slower settings.
int32_t CCamAR1820HS::GetRawFrame(uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0 || !lock_) return kBadArgument;
  int32_t passes = 1;
  bool more = true;
  int32_t r = 0;
  if (specificVersion_ != 0) WriteSensorRegister(kResetRegister, 0x040E);
  while (passes != 0) {
    --passes;
    std::unique_lock<std::recursive_mutex> guard(*lock_);
    CiLog("CCamAR1820HS::GetRawFrame: Current FreqDiv = {}, bExitDo = {}, m_nSimBadFrames = {}, frameCntr = {}",
          m_nFreqDivider, more ? 1 : 0, m_nSimBadFrames, passes);
    do {
      if (reapply_) {
        r = SetVideoMode(videoMode_);
        if (r != 0) break;
      }
      r = GetDeviceFrameSnapshot(buffer, length);
      if (r == 0) {
        if (skipFrame_ == 0 && specificVersion_ == 0) {
          // A frame counts as late when the light changed less than one scaled frame period ago,
          // since it may have been exposed partly under the old light. With 72 ms and a
          // coefficient of 1, a change 50 ms ago discards the frame.
          const int64_t elapsed = std::llabs((Clock().NowNs() - lastLightNs_) / 1000000);
          if (static_cast<double>(framePeriodMs_) * exposureCoefficient_ > static_cast<double>(elapsed)) {
            skipFrame_ = 1;
            CiLog("CCamAR1820HS::GetRawFrame: Late lights, skip one more frame");
          }
        }
        more = false;
        break;
      }
      if (r == kDeviceFailure) {
        CiLog("CCamAR1820HS::GetRawFrame: Device ERROR, maybe it is disconnected");
        more = false;
        break;
      }
      if (r == kFifoOrRegisterFailed) {
        CiLog("CCamAR1820HS::GetRawFrame: Driver returns error during calling DeviceIoControl function");
        more = false;
        break;
      }
      const uint8_t n = m_nSimBadFrames;
      // The remedies grow with the count. Starting from coefficient 1 and divider 0, the first bad
      // frame raises the coefficient to 1.5, the second sets divider 1 and the third divider 2.
      // The fourth and fifth just try again, and the sixth gives up with a zeroed buffer.
      if (n >= 1 && exposureCoefficient_ < 1.5) {
        exposureCoefficient_ += 0.5;
        CiLog("CCamAR1820HS::GetRawFrame: increase expose coefficient");
      } else if (n >= 2 && m_nFreqDivider < 2) {
        const int32_t f = ReapplyAfterBadFrames(static_cast<uint8_t>(m_nFreqDivider + 1));
        if (f != 0) {
          r = f;
          more = false;
          break;
        }
      } else if (n >= 6 && m_nFreqDivider == 2) {
        r = kNoFrame;
        more = false;
        std::memset(buffer, 0, length);
        CiLog("CCamAR1820HS::GetRawFrame: Can't get frame");
        break;
      }
    } while (more);
    if (skipFrame_) {
      // Cleared before the extra pass, so one request discards one frame. The late-light test may
      // set it again for the next one.
      skipFrame_ = 0;
      passes = 1;
    }
  }
  m_nSimBadFrames = 0;
  return r;
}

// When the reading is 0 the caller's value stays as it was and the measuring unit is started, so a
// later call can deliver a temperature. Callers should therefore initialise the value.
int32_t CCamAR1820HS::GetSensorTemperature(float* celsius) {
  if (!celsius) return kBadArgument;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  uint16_t reading = 0;
  int32_t r = ReadSensorRegister(0x30B2, &reading);
  if (reading != 0) {
    *celsius = static_cast<float>(reading) / 10.0f;
  } else {
    r |= WriteSensorRegister(0x30B4, 0x0000);
    r |= WriteSensorRegister(0x30B4, 0x0011);
    r |= ReadSensorRegister(0x30B2, &reading);
  }
  CiLog("CCamAR1820HS::GetSensorTemperature: Sensor Temperature = {:03.2f}", *celsius);
  return r;
}

int32_t CCamAR1820HS::GetFrameCounters(uint32_t* totalBad, uint32_t* bad, uint32_t* divider) {
  if (!totalBad || !bad || !divider) return kBadArgument;
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  *totalBad = totalBadFrames_;
  *bad = m_nSimBadFrames;
  *divider = m_nFreqDivider;
  return 0;
}

// ---- Device commands ----

int32_t CCamAR1820HS::ExecuteCommand(int32_t code, void* data) {
  if (!IsChipCommandCode(code)) return kBadArgument;
  // Codes this chip does not handle are refused before the data pointer is looked at, so the
  // second switch needs only the six accepted ones.
  switch (code) {
    case VEC_SET_LAST_LIGHT_TIME:
    case VEC_GET_JPEG_MODE:
    case VEC_SET_SKIP_FRAME_FLAG:
    case VEC_SET_LOW_BITS:
    case VEC_GET_CALIBRATION_VERSION:
    case VEC_GET_CAMERA_TEMP:
      break;
    default:
      return kBadArgument;
  }
  if (!data || !lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  switch (code) {
    case VEC_SET_LAST_LIGHT_TIME: {
      int64_t ns = 0;
      // Data is copied byte by byte here and in most other cases, so the caller's pointer needs no
      // particular alignment.
      std::memcpy(&ns, data, sizeof ns);
      lastLightNs_ = ns;
      CiLog("CCamAR1820HS::ExecuteCommand: VEC_SET_LAST_LIGHT_TIME");
      return 0;
    }
    case VEC_GET_JPEG_MODE: {
      const int32_t zero = 0;
      std::memcpy(data, &zero, sizeof zero);
      CiLog("CCamAR1820HS::ExecuteCommand: VEC_GET_JPEG_MODE");
      return 0;
    }
    case VEC_SET_SKIP_FRAME_FLAG: {
      int32_t v = 0;
      std::memcpy(&v, data, sizeof v);
      skipFrame_ = v != 0 ? 1 : 0;
      CiLog("CCamAR1820HS::ExecuteCommand: VEC_SET_SKIP_FRAME_FLAG");
      return 0;
    }
    case VEC_SET_LOW_BITS: {
      const uint8_t v = *static_cast<const uint8_t*>(data);
      if (v == lowBits_) {
        CiLog("CCamAR1820HS::ChangeLowBits: Mode is the same");
      } else {
        lowBits_ = v;
        // The new bit depth is not sent now. The next SetVideoMode or GetRawFrame sees the flag
        // and sets the mode again.
        reapply_ = 1;
      }
      CiLog("CCamAR1820HS::ExecuteCommand: VEC_SET_LOW_BITS = {}", v);
      return 0;
    }
    case VEC_GET_CALIBRATION_VERSION: {
      // A device without a specific calibration reports version 4, so 0 is never answered.
      const uint32_t version = specificVersion_ != 0 ? specificVersion_ : 4u;
      std::memcpy(data, &version, sizeof version);
      return 0;
    }
    default: {  // VEC_GET_CAMERA_TEMP
      float celsius = 0.0f;
      // The caller's number is loaded first, because GetSensorTemperature leaves it alone when no
      // measurement is ready; the caller then gets its own value back.
      std::memcpy(&celsius, data, sizeof celsius);
      GetSensorTemperature(&celsius);
      std::memcpy(data, &celsius, sizeof celsius);
      CiLog("CCamAR1820HS::ExecuteCommand: VEC_GET_CAMERA_TEMP");
      return 0;
    }
  }
}

// ---- Restore of the stored settings ----

int32_t CCamAR1820HS::RestoreSettings(int32_t videoMode, int32_t lightMode, int32_t intensity, int32_t selector) {
  if (!lock_) return kBadArgument;
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // The calibration version decides the path. The table path does not use the selector, and the
  // other one keeps only its low eight bits.
  if (specificVersion_ != 0)
    return RestoreSettingsNew(videoMode, lightMode, intensity, static_cast<uint8_t>(selector));
  return RestoreSettingsTable(videoMode, lightMode, intensity);
}

namespace {

void LogRow(const SettingsRow& row, bool balance) {
  CiLog("CCamAR1820HS::RestoreSettings: Exposure = {} * 100 us", row.exposure);
  CiLog("CCamAR1820HS::RestoreSettings: Gain = {:#X}   (0-87)", row.gain);
  if (balance) {
    CiLog("CCamAR1820HS::RestoreSettings: WB QX = {:#X}", row.blue);
    CiLog("CCamAR1820HS::RestoreSettings: WB QY = {:#X}", row.red);
  } else {
    CiLog("CCamAR1820HS::RestoreSettings: Blue = {:#X}", row.blue);
    CiLog("CCamAR1820HS::RestoreSettings: Red = {:#X}", row.red);
  }
  CiLog("CCamAR1820HS::RestoreSettings: GreenBlue = {:#X}", row.greenBlue);
  CiLog("CCamAR1820HS::RestoreSettings: GreenRed = {:#X}", row.greenRed);
}

}  // namespace

// Looks up the row for the requested mode and light and sends its gains and exposure. A missing
// row still answers 0 and leaves the sensor settings alone, but the next frame is discarded in
// that case too.
int32_t CCamAR1820HS::RestoreSettingsTable(int32_t videoMode, int32_t lightMode, int32_t intensity) {
  CiLog("CCamAR1820HS::RestoreSettings: START");
  int32_t level = ClampIntensity(intensity);
  const int32_t light = FoldRequestLight(lightMode, &level, false);
  CiLog("CCamAR1820HS::RestoreSettings: Calibration data for video mode {:#X} and light mode {:#X} (Gain = {})",
        videoMode, light, level);
  uint32_t index = 0;
  // The row lookup applies the lookup folding of the light itself.
  if (!FindSettingsRow(static_cast<uint32_t>(videoMode), static_cast<uint32_t>(light), &index)) {
    CiLog("CCamAR1820HS::RestoreSettings: ERROR - Calibration data was not found");
    skipFrame_ = 1;
    return 0;
  }
  const SettingsRow row = settings_[index];
  LogRow(row, false);
  uint16_t exposure = row.exposure;
  exposure_ = exposure;
  if (lightMode == 3 && level != 6) {
    uint32_t uvIndex = 0;
    if (!FindSettingsRow(static_cast<uint32_t>(videoMode), 30, &uvIndex)) uvIndex = 0;
    // Row 3 holds the exposure for level 1 and row 30 the one for level 6, so a fifth of the
    // difference is one level. With 100 and 200 the step is 20: level 4 gives 160 and level 10
    // extrapolates to 280.
    const int32_t step = (static_cast<int32_t>(settings_[uvIndex].exposure) - row.exposure) / 5;
    exposure = static_cast<uint16_t>(exposure + (level - 1) * step);
    CiLog("CCamAR1820HS::RestoreSettings: nGainUV = {} (1-10)", level);
    CiLog("CCamAR1820HS::RestoreSettings: nExposure = {} * 100 us", exposure);
  }
  // The low step of these two lights uses a quarter of the stored exposure, so 400 becomes 100.
  if ((lightMode == 33 || lightMode == 34) && level == 1) exposure = static_cast<uint16_t>(exposure >> 2);
  SetGains(row.gain, row.blue, row.red, row.greenBlue, row.greenRed);
  SetExposure(exposure);
  // The frame in progress may still carry the old settings, so GetRawFrame discards the first one
  // after a restore.
  skipFrame_ = 1;
  return 0;
}

// One set of 25 coefficients for the four colour channels: five blocks of
// 20 from 0x3600, the channel offsets cleared, the correction on.
int32_t CCamAR1820HS::LoadShadingPolynomial(const uint16_t coefficients[25]) {
  int32_t r = 0;
  for (int j = 0; j < 5; ++j) {
    uint16_t run[20];
    // The same five coefficients are repeated for the four channels, ten addresses apart. For
    // block 1, coefficients 5 to 9 go to 0x3640, 0x364A, 0x3654 and 0x365E.
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 5; ++i) run[c * 5 + i] = coefficients[5 * j + i];
    r |= WriteSensorRegisterBlock(static_cast<uint16_t>(0x3600 + 0x40 * j), run, 20, false);
  }
  for (const uint16_t reg : {0x37C0, 0x37C2, 0x37C4, 0x37C6}) r |= WriteSensorRegister(reg, 0);
  r |= EnableShadingCorrection();
  return r;
}

// Always takes the row of the full mode, whatever mode is requested, and adapts its exposure. It
// then sets up the shading correction from the matching calibration record. Light 0 returns before
// anything is written.
int32_t CCamAR1820HS::RestoreSettingsNew(int32_t videoMode, int32_t lightMode, int32_t intensity, uint8_t selector) {
  CiLog("CCamAR1820HS::RestoreSettingsNew: START");
  if (lightMode == 0) {
    CiLog("CCamAR1820HS::RestoreSettings: Light OFF - return");
    return 0;
  }
  constexpr int32_t kFullMode = 0x26;
  WriteSensorRegister(kResetRegister, 0x8008);
  int32_t level = ClampIntensity(intensity);
  const int32_t light = FoldRequestLight(lightMode, &level, true);
  CiLog("CCamAR1820HS::RestoreSettings: Calibration data for video mode {:#X} and light mode {:#X} (Gain = {})",
        kFullMode, light, level);
  // The records are compared byte for byte, so they need the fully folded light: a request for 12
  // becomes 4 and then 18.
  const int32_t lookup = ar1820::FoldLookupLight(light);
  uint32_t index = 0;
  // The row lookup folds the light itself; the records are scanned with the
  // folded light below.
  if (!FindSettingsRow(kFullMode, static_cast<uint32_t>(light), &index)) {
    CiLog("CCamAR1820HS::RestoreSettings: ERROR - Calibration data was not found");
  } else {
    const SettingsRow row = settings_[index];
    LogRow(row, true);
    uint16_t exposure = row.exposure;
    exposure_ = exposure;
    if (lightMode == 3 && level != 6) {
      uint32_t uvIndex = 0;
      if (!FindSettingsRow(kFullMode, 30, &uvIndex)) uvIndex = 0;
      const int32_t step = (static_cast<int32_t>(settings_[uvIndex].exposure) - row.exposure) / 5;
      exposure = static_cast<uint16_t>(exposure + (level - 1) * step);
      CiLog("CCamAR1820HS::RestoreSettings: nGainUV = {} (1-10)", level);
      CiLog("CCamAR1820HS::RestoreSettings: nExposure = {} * 100 us", exposure);
    } else if (lightMode == 39) {
      // Light 39 was folded onto the row of light 1 and uses one and a half times its exposure, so
      // 200 becomes 300.
      exposure = static_cast<uint16_t>(exposure * 1.5);
      CiLog("CCamAR1820HS::RestoreSettings: nExposure = {} * 100 us", exposure);
    }
    // The stored exposure belongs to the full mode and the other modes use half of it, applied
    // after the adjustments above: 300 becomes 150.
    if (videoMode != kFullMode) exposure = static_cast<uint16_t>(exposure >> 1);
    SetGainsAndBalance(row.gain, row.blue, row.red, row.greenBlue, row.greenRed);
    SetExposure(exposure);
  }
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  korvane::GetVideoModeSize(kFullMode, &width, &height, &size);
  // The correction goes off before its centre and coefficients change. It comes back on only
  // through LoadShadingPolynomial, so without a usable record it stays off.
  int32_t r = DisableShadingCorrection();
  r |= WriteSensorRegister(0x3782, static_cast<uint16_t>(width / 2));
  r |= WriteSensorRegister(0x3784, static_cast<uint16_t>(height / 2));
  uint16_t control = 0;
  r |= ReadSensorRegister(kResetRegister, &control);
  // Register 0x301E is written while bit 3 of the reset register is clear; the value read before
  // is put back afterwards.
  r |= WriteSensorRegister(kResetRegister, static_cast<uint16_t>(control & ~0x0008));
  r |= WriteSensorRegister(0x301E, 0);
  r |= WriteSensorRegister(kResetRegister, control);
  r |= WriteSensorRegister(0x3044, 0x8580);
  r |= WriteSensorRegister(0x3042, 0x0004);
  // Only the records the block holds are scanned.
  for (uint32_t k = 0; k < kAr1820SpecificRecords; ++k) {
    const uint8_t* rec = specificData_ + k * kAr1820SpecificRecordBytes;
    // Light and selector must both match. The first match ends the scan even if its shading is not
    // valid, so a later duplicate is never used.
    if (rec[ar1820::kRecordLight] != lookup || rec[ar1820::kRecordSelector] != selector) continue;
    if (rec[ar1820::kRecordShadingValid] == 1) {
      uint16_t coefficients[25];
      for (int i = 0; i < 25; ++i)
        coefficients[i] = static_cast<uint16_t>(rec[ar1820::kRecordShading + 2 * i] |
                                                rec[ar1820::kRecordShading + 2 * i + 1] << 8);
      r |= LoadShadingPolynomial(coefficients);
      CiLog("CCamAR1820HS::RestoreSettings: Shading LSC LOADED, LSC enabled");
    } else {
      CiLog("CCamAR1820HS::RestoreSettings:    Failed loading Shading LSC - switch LSC off");
    }
    break;
  }
  r |= WriteSensorRegister(kResetRegister, 0x040C);
  return r;
}

}  // namespace ci
