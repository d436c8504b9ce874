// What a light controller tells the video chip after a light change: the
// moment of the change (steady clock) and the mode set.
#pragma once

#include <chrono>
#include <cstdint>

namespace ci {

inline constexpr int32_t kVideoSetLastLightTime = 7;

struct LightTimeRecord {
  int64_t steadyNanoseconds;
  int32_t mode;
};

template <typename Chip>
void TellLightTime(Chip* chip, int32_t mode) {
  if (!chip) return;
  LightTimeRecord record{
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count(),
      mode};
  chip->ExecuteCommand(kVideoSetLastLightTime, &record);
}

}  // namespace ci
