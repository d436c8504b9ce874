// The calibration request of command 4 and the building of the reader
// object's calibration configuration.
#pragma once

#include <cstdint>

#include "korvane/hw/ReaderHardware.h"

namespace korvane {

using hw::CALIBRATION_CONFIG;

// The parameter of command 4.
struct CALIBRATE_FX {
  hw::CalibrationProgress pCallback;
  uint32_t nLights;  // 0 is refused; more than 16 are cut to 16
  uint32_t pad;
  int32_t* pLight;  // light flags of each entry
};
static_assert(sizeof(CALIBRATE_FX) == 24);

// The video modes command 4 calibrates for a chip; false for a chip it
// does not know.
bool FillCalibrationVideoModes(uint32_t deviceType, uint32_t chip, uint32_t chip2, CALIBRATION_CONFIG& config);
// The light-mode list of command 4 from the caller's light flags; -19618
// when it would not fit the 32 entries.
int32_t BuildCalibrationLightList(const uint32_t* flags, uint32_t count, uint32_t deviceType, uint32_t chip,
                                  CALIBRATION_CONFIG& config);
// The configuration of command 56 from the reader's own identity.
void FillPreCalibrationConfig(uint32_t deviceType, uint32_t installedLights, uint32_t chip, uint32_t chip2,
                              CALIBRATION_CONFIG& config);

}  // namespace korvane
