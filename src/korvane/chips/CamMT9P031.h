// The MT9P031 camera-chip driver (5 megapixels, 2592 x 1944) on the
// parallel bus of an FX2 or FX3 controller: the clock table chosen by the
// connection, the reset with its PLL programming, video modes 1, 3, 7, 19,
// 21, 23 and 30 with their blanking and tuning lists, the row-time model,
// the shutter-width setter and the bad-frame ladder that walks the clock
// table down.
#pragma once

#include <cstdint>

#include "korvane/chips/CamMT9Parallel.h"

namespace ci {

// One clock setting: PLL multiplier M, input divider N, output divider P1,
// the long-blanking flag and the pixel-clock divider.
struct Mt9ClockRecord {
  uint8_t m, n, p1, longBlanking, divider;
};

class CCamMT9P031 : public CCamMT9Parallel {
 public:
  CCamMT9P031() : CCamMT9Parallel("CCamMT9P031", false) {}

  int32_t Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) override;
  int32_t SetVideoMode(int32_t mode) override;
  int32_t GetRawFrame(uint8_t* buffer, uint32_t length) override;
  // Detection frame modes 0, 1, 2: video modes 21, 7, 19.
  int32_t GetVideoModeFor(int32_t frameMode, int32_t* videoMode) override;
  int32_t ExecuteCommand(int32_t code, void* param) override;

  int32_t SensorReset() override;
  void UpdateFrameTiming() override;
  void CalculateAndSetExpose(uint32_t exposure) override;

  const Mt9ClockRecord& Clock(uint8_t index) const { return clockTable_[index < 7 ? index : 6]; }
  bool WideBlanking() const { return wideBlanking_ != 0; }
  // The clock table of a bus type.
  static const Mt9ClockRecord* ClockTableFor(int32_t busType);

 private:
  Mt9ClockRecord clockTable_[7] = {};
  uint8_t wideBlanking_ = 0;
};

}  // namespace ci
