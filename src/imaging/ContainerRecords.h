// The result-model records the imaging library fills and reads, and the
// result type and light codes it acts on.
#pragma once

#include <cstdint>

#include "results/result_container.h"
#include "results/result_types.h"

namespace imaging {

inline constexpr uint32_t kResultRawImage = results::rt::RawImage;
inline constexpr uint32_t kResultFileImage = results::rt::FileImage;
inline constexpr uint32_t kResultRawUncroppedImage = results::rt::RawUncroppedImage;
inline constexpr uint32_t kResultByteArray = 64;  // encoded image bytes handed to the imaging module

inline constexpr uint32_t kLightWhiteFull = 6;
inline constexpr uint32_t kLightWhiteGray = 0x2000000;

}  // namespace imaging
