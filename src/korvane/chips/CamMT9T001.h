// The MT9T001 camera-chip driver (3 megapixels, 2048 x 1536) on the
// parallel bus of an FX2 or FX3 controller: the bus-width probe and the
// 16-bit GPIF image, the reset by recovery stage, video modes 1, 3, 11, 13,
// 15 and 23 with their blanking, the frame-time model, the exposure setter
// with its pixel-clock halving, standby for the document sensors, the
// window of mode 11 and the five-stage bad-frame ladder. On a wide bus the
// 16-bit samples become bytes through the 10-bit tone table or by their low
// byte.
#pragma once

#include <cstdint>

#include "korvane/chips/CamMT9Parallel.h"

namespace ci {

class CCamMT9T001 : public CCamMT9Parallel {
 public:
  CCamMT9T001() : CCamMT9Parallel("CCamMT9T001", true) {}

  int32_t Initialize(korvane::hw::IReaderDevice* device, const uint8_t* record) override;
  int32_t SetVideoMode(int32_t mode) override;
  int32_t GetRawFrame(uint8_t* buffer, uint32_t length) override;
  // Standby while a document sensor watches (device types 4 and 36 only).
  int32_t SetModeFlag(uint8_t on) override;
  // Detection frame modes 0, 1, 2: video modes 15, 1, 3.
  int32_t GetVideoModeFor(int32_t frameMode, int32_t* videoMode) override;
  int32_t ExecuteCommand(int32_t code, void* param) override;
  int32_t SetWindow(int32_t x, int32_t y, int32_t width, int32_t height) override;

  int32_t SensorReset() override;
  void UpdateFrameTiming() override;
  void CalculateAndSetExpose(uint32_t exposure) override;
  int32_t cxGPIFLoad();

  bool WideBus() const { return wideBus_ != 0; }
  bool HighSpeed() const { return highSpeed_ != 0; }
  bool Standby() const { return standby_ != 0; }
  bool LowBits() const { return lowBits_ != 0; }
  const int32_t* Window() const { return window_; }

 private:
  uint8_t standby_ = 0;
  int32_t window_[4] = {0, 0, 256, 64};
};

}  // namespace ci
