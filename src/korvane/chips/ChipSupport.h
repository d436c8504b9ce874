// What every camera-chip driver shares: the clock the drivers wait on (the
// steady clock on a reader, a virtual one in tests), the append to the
// calibrated settings table, the wire form of the bridge's MIPI receiver
// record, and the chip command codes with their parameter records and the
// light families of the focus table. Log lines go through
// `hwdeviceqzt::CiLog` ("CI", "Class::Operation: text", information level).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "korvane/CameraTables.h"
#include "korvane/chips/VideoChip.h"
#include "korvane/hw/lights/LightTime.h"

namespace ci {

// Time and waits of a driver. Times are steady-clock nanoseconds.
class ChipClock {
 public:
  virtual ~ChipClock() = default;
  virtual int64_t NowNs() = 0;
  int64_t NowMs() { return NowNs() / 1000000; }
  virtual void SleepMs(int64_t ms) = 0;
  // Waits on `condition` until `ready` holds or `ms` passed; the answer is
  // `ready()` at the end. `lock` is held on entry and on return.
  virtual bool WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t ms,
                       const std::function<bool()>& ready) = 0;
};

// The steady clock and real sleeps.
class SteadyChipClock final : public ChipClock {
 public:
  int64_t NowNs() override;
  void SleepMs(int64_t ms) override;
  bool WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& ready) override;
};

// A clock that moves only when a driver sleeps or waits (or a test
// advances it): a wait whose condition does not hold moves the clock by
// the whole wait. Safe to share between threads.
class VirtualChipClock final : public ChipClock {
 public:
  explicit VirtualChipClock(int64_t startNs = 1000000000) : now_(startNs) {}
  int64_t NowNs() override;
  void SleepMs(int64_t ms) override;
  bool WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& ready) override;
  void AdvanceNs(int64_t ns);
  // The sum of all sleeps and waits so far, in ms.
  int64_t SleptMs() const;

 private:
  mutable std::mutex mutex_;
  int64_t now_;
  int64_t slept_ = 0;
};

// The process's steady clock, the default of every driver.
ChipClock& DefaultChipClock();

// Appends one row to a driver's settings table: 0; -2 when the table
// already holds its 60 rows (nothing stored).
int32_t AppendSettingsEntry(CCamVideoChip& chip, const SettingsRow& row);

// The 15 bytes the bridge's configure command carries: the receiver fields
// in order, every 16-bit field high byte first.
std::array<uint8_t, 15> MipiConfigWire(const korvane::SensorInterfacePreset& config);

// Chip command codes (`ExecuteCommand`).
enum ChipCommand : int32_t {
  VEC_SET_CAMERA = 1,
  VEC_GET_CAMERA = 2,
  VEC_SET_AUTO_FOCUS = 3,
  VEC_SET_FOCUS = 4,
  VEC_GET_FOCUS = 5,
  VEC_GET_WHITE_IR_FOCUS_COEFF = 6,
  VEC_SET_LAST_LIGHT_TIME = 7,
  VEC_SET_JPEG_MODE = 8,
  VEC_GET_JPEG_MODE = 9,
  VEC_SET_TEST_MODE = 10,
  VEC_SET_THREAD_MODE = 11,
  VEC_GET_THREAD_MODE = 12,
  VEC_SET_SKIP_FRAME_FLAG = 13,
  VEC_SET_LOW_BITS = 14,
  VEC_GET_BOARD_VER = 15,
  VEC_GET_CALIBRATION_VERSION = 16,
  VEC_FORCE_BAD_FRAME = 17,
  VEC_GET_FREQ_DIVIDER = 18,
  VEC_SET_EXPOSURE = 19,
  VEC_GET_EXPOSURE = 20,
  VEC_GET_CAMERA_TEMP = 21,
};
static_assert(VEC_SET_LAST_LIGHT_TIME == kVideoSetLastLightTime);

// Codes outside 1..21 are refused before anything else (no lock taken).
inline bool IsChipCommandCode(int32_t code) { return code >= VEC_SET_CAMERA && code <= VEC_GET_CAMERA_TEMP; }

// The name a command is logged with ("VEC_SET_JPEG_MODE"); "" outside 1..21.
const char* ChipCommandName(int32_t code);

// Parameter of codes 1, 3, 4, 5, 19 and 20.
struct ChipCameraParam {
  uint8_t nCamera = 0;
  uint16_t nValue = 0;
  uint16_t* pResult = nullptr;
};

// Answer of code 6: per camera the infrared focus position minus the white
// one.
struct FocusCoeffRecord {
  uint8_t nFirstIndex = 0;
  uint8_t nSecondIndex = 0;
  int32_t nDelta[2] = {};
  uint8_t nCameraCount = 0;
};

// The light family a focus-table entry is kept under: white 1 for lights 3-7,
// 13, 14, 18, 23, 24; infrared 2 for 8-10, 15, 25, 26; any other light is its
// own family.
int32_t FocusLightFamily(int32_t light);

}  // namespace ci
