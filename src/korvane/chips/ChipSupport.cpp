#include "korvane/chips/ChipSupport.h"

#include <thread>

namespace ci {

int64_t SteadyChipClock::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadyChipClock::SleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SteadyChipClock::WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t ms,
                              const std::function<bool()>& ready) {
  return condition.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), ready);
}

int64_t VirtualChipClock::NowNs() {
  std::lock_guard<std::mutex> guard(mutex_);
  return now_;
}

void VirtualChipClock::SleepMs(int64_t ms) {
  if (ms <= 0) return;
  std::lock_guard<std::mutex> guard(mutex_);
  now_ += ms * 1000000;
  slept_ += ms;
}

bool VirtualChipClock::WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t ms,
                               const std::function<bool()>& ready) {
  if (ready()) return true;
  // Give a notifying thread a real moment, then let the whole wait pass.
  condition.wait_for(lock, std::chrono::milliseconds(1), ready);
  if (ready()) return true;
  SleepMs(ms);
  return ready();
}

void VirtualChipClock::AdvanceNs(int64_t ns) {
  std::lock_guard<std::mutex> guard(mutex_);
  now_ += ns;
}

int64_t VirtualChipClock::SleptMs() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return slept_;
}

ChipClock& DefaultChipClock() {
  static SteadyChipClock clock;
  return clock;
}

ChipClock& CCamVideoChip::Clock() { return clock_ ? *clock_ : DefaultChipClock(); }

int32_t AppendSettingsEntry(CCamVideoChip& chip, const SettingsRow& row) {
  const uint64_t count = chip.SettingsCount();
  if (count >= kSettingsRows) return -2;
  chip.Settings()[count] = row;
  chip.SetSettingsCount(count + 1);
  return 0;
}

std::array<uint8_t, 15> MipiConfigWire(const korvane::SensorInterfacePreset& c) {
  const uint16_t feedback = c.pllFeedbackDivider, clock = c.masterClockControl, width = c.horizontalResolution,
                 delay = c.fifoDelay;
  return {c.dataFormat,
          c.dataLanes,
          c.pllPreDivider,
          static_cast<uint8_t>(feedback >> 8),
          static_cast<uint8_t>(feedback),
          c.pllOutputRange,
          c.csiClockDivider,
          c.parallelClockDivider,
          static_cast<uint8_t>(clock >> 8),
          static_cast<uint8_t>(clock),
          c.masterClockReferenceDivider,
          static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(width),
          static_cast<uint8_t>(delay >> 8),
          static_cast<uint8_t>(delay)};
}

const char* ChipCommandName(int32_t code) {
  static const char* const kNames[] = {"",
                                       "VEC_SET_CAMERA",
                                       "VEC_GET_CAMERA",
                                       "VEC_SET_AUTO_FOCUS",
                                       "VEC_SET_FOCUS",
                                       "VEC_GET_FOCUS",
                                       "VEC_GET_WHITE_IR_FOCUS_COEFF",
                                       "VEC_SET_LAST_LIGHT_TIME",
                                       "VEC_SET_JPEG_MODE",
                                       "VEC_GET_JPEG_MODE",
                                       "VEC_SET_TEST_MODE",
                                       "VEC_SET_THREAD_MODE",
                                       "VEC_GET_THREAD_MODE",
                                       "VEC_SET_SKIP_FRAME_FLAG",
                                       "VEC_SET_LOW_BITS",
                                       "VEC_GET_BOARD_VER",
                                       "VEC_GET_CALIBRATION_VERSION",
                                       "VEC_FORCE_BAD_FRAME",
                                       "VEC_GET_FREQ_DIVIDER",
                                       "VEC_SET_EXPOSURE",
                                       "VEC_GET_EXPOSURE",
                                       "VEC_GET_CAMERA_TEMP"};
  return IsChipCommandCode(code) ? kNames[code] : "";
}

int32_t FocusLightFamily(int32_t light) {
  switch (light) {
    case 3: case 4: case 5: case 6: case 7: case 13: case 14: case 18: case 23: case 24:
      return 1;
    case 8: case 9: case 10: case 15: case 25: case 26:
      return 2;
    default:
      return light;
  }
}

}  // namespace ci
