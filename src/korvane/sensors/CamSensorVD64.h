// The stripe-target sensor with a software window: the camera delivers
// 1536 x 500 frames; the target of three stripes is found once in a full
// frame, and each sample judges the 256 x 128 rectangle at that place.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/sensors/FamilySensor.h"
#include "korvane/sensors/StripeProfile.h"

namespace ci {

class IVideoChip;

class CCamSensorVD64 : public FamilySensor {
 public:
  static constexpr int32_t VM_RVD64 = 13;
  static constexpr int kWidth = 1536, kHeight = 500;
  static constexpr uint32_t kFrameBytes = kWidth * kHeight;

  CCamSensorVD64();
  ~CCamSensorVD64() override;

  int32_t Initialize(korvane::hw::IReaderDevice* device, bool prepare) override;
  int32_t Uninitialize() override;
  int32_t RunSensor() override;
  int32_t StopSensor() override;
  int32_t ReloadTimer() override { return 0; }
  int32_t SwitchRFID(int32_t code, void* data) override;

  int32_t TargetX() const { return targetX_; }
  int32_t TargetY() const { return targetY_; }

 protected:
  int32_t GetStateReal(int32_t* out) override;
  const PollingConstants& Polling() const override;

 private:
  int32_t FindTarget();
  int32_t PrepareThread();
  int32_t Calibrate();
  bool TestTarget();

  IVideoChip* videoChip_ = nullptr;
  std::vector<uint8_t> frame_;
  int32_t targetX_ = 0, targetY_ = 0;
  int32_t history_[2] = {0, 0};
  int32_t historyIndex_ = 0;
};

}  // namespace ci
