// The sensor registers the MT9F002 and MT9J003 drivers name: the standard
// camera-control registers (mode, reset, hold, data format, clock tree,
// output size and scaling) and the two vendor registers of integration time
// and reset control (also the AR1820HS driver's reset register). The first
// three carry one byte; all others two.
#pragma once

#include <cstdint>

namespace ci {

inline constexpr uint16_t kModeSelect = 0x0100;
inline constexpr uint16_t kSoftwareReset = 0x0103;
inline constexpr uint16_t kGroupedParameterHold = 0x0104;
inline constexpr uint16_t kCsiDataFormat = 0x0112;
inline constexpr uint16_t kVtPixClkDiv = 0x0300;
inline constexpr uint16_t kVtSysClkDiv = 0x0302;
inline constexpr uint16_t kPrePllClkDiv = 0x0304;
inline constexpr uint16_t kPllMultiplier = 0x0306;
inline constexpr uint16_t kOpPixClkDiv = 0x0308;
inline constexpr uint16_t kOpSysClkDiv = 0x030A;
inline constexpr uint16_t kXOutputSize = 0x034C;
inline constexpr uint16_t kYOutputSize = 0x034E;
inline constexpr uint16_t kScalingMode = 0x0400;
inline constexpr uint16_t kScaleM = 0x0404;
inline constexpr uint16_t kCoarseIntegrationTime = 0x3012;
inline constexpr uint16_t kResetRegister = 0x301A;

inline constexpr bool IsOneByteRegister(uint16_t reg) {
  return reg == kModeSelect || reg == kSoftwareReset || reg == kGroupedParameterHold;
}

}  // namespace ci
