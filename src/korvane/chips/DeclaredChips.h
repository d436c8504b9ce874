// The camera-chip drivers whose register work is not built yet. Each keeps
// the answers the reader object and the light controllers rely on (the
// light-init flag, the fast calibration of the drivers that have none) and
// refuses the rest: `Initialize` answers -1, so a reader whose chip needs
// one of them fails to initialise instead of running on the base chip's
// defaults; driver commands answer -2. The MT9F002 and MT9J003 drivers are
// built (their own headers, included here for the reader object).
#pragma once

#include "korvane/chips/CamMT9F002.h"
#include "korvane/chips/CamMT9J003.h"
#include "korvane/chips/CamOV5640_2.h"
#include "korvane/chips/VideoChip.h"

namespace ci {

// The answer of a driver that is not built.
inline constexpr int32_t kDriverNotBuilt = -1;

template <bool LightInitFlag, bool FastCalibrationIsNoOp>
class DeclaredChip : public CCamVideoChip {
 public:
  int32_t Initialize(korvane::hw::IReaderDevice*, const uint8_t*) override { return kDriverNotBuilt; }
  int32_t ExecuteCommand(int32_t, void*) override { return -2; }
  int32_t FastCalibrateV(void*) override { return FastCalibrationIsNoOp ? 0 : kDriverNotBuilt; }
  bool GetLightInitFlag() override { return LightInitFlag; }
};

class CCamMT9T001 : public DeclaredChip<true, false> {};
class CCamMT9P031 : public DeclaredChip<true, false> {};
class CCamAR0522 : public DeclaredChip<false, true> {};
class CCamAR1335 : public DeclaredChip<false, true> {};
class CCamAR1335_2 : public DeclaredChip<false, true> {};
class CCamAR1820HS : public DeclaredChip<false, true> {};

}  // namespace ci
