// Completion of a page's image set after acquisition.
#pragma once

#include <memory>

#include "devices/ScannedImages.h"

namespace lumtar {

// Light codes of the completion images.
inline constexpr uint32_t kLightWhiteTop = 2;
inline constexpr uint32_t kLightWhiteSide = 4;
inline constexpr uint32_t kLightWhiteFull = 6;
inline constexpr uint32_t kLightIrFull = 24;
inline constexpr uint32_t kLightWhiteFront = 0x800000;
inline constexpr uint32_t kLightIrFront = 0x1000000;
inline constexpr uint32_t kLightWhiteGray = 0x2000000;
inline constexpr uint32_t kLightOvd = 0x4000000;

}  // namespace lumtar
