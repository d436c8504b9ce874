// The stripe-target sensor with a camera window: the camera sees a target
// of three bright stripes inside the reader while the glass is free. At
// calibration the sensor finds the target in a full XGA frame and has the
// chip deliver only a 256 x 64 window around it; each sample then judges
// the window's column profile, and two hidden samples in a row report a
// document, the first visible one its removal.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/sensors/FamilySensor.h"
#include "korvane/sensors/StripeProfile.h"

namespace ci {

class IVideoChip;

class CCamSensorQKx8M : public FamilySensor {
 public:
  static constexpr int32_t VM_XGA = 3;
  static constexpr int32_t VM_VDQK64 = 11;
  static constexpr uint32_t kXgaBytes = 1024 * 768;
  static constexpr uint32_t kWindowBytes = 256 * 64;

  CCamSensorQKx8M();
  ~CCamSensorQKx8M() override;

  int32_t Initialize(korvane::hw::IReaderDevice* device, bool prepare) override;
  int32_t Uninitialize() override;
  int32_t RunSensor() override;
  int32_t StopSensor() override;
  int32_t ReloadTimer() override { return 0; }
  int32_t SwitchRFID(int32_t code, void* data) override;

  // Where the calibration found the target in the XGA frame.
  int32_t TargetX() const { return targetX_; }
  int32_t TargetY() const { return targetY_; }

 protected:
  int32_t GetStateReal(int32_t* out) override;
  const PollingConstants& Polling() const override;

 private:
  int32_t PrepareThread();
  int32_t Calibrate();

  IVideoChip* videoChip_ = nullptr;
  std::vector<uint8_t> frame_;
  int32_t history_[2] = {0, 0};
  int32_t historyIndex_ = 0;
  int32_t targetX_ = 0, targetY_ = 0;
};

}  // namespace ci
