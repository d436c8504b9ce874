// Row length and 16-bit colour masks of device-independent-bitmap rows.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

namespace imaging {

// Row length in bytes of a bitmap row: ((width * bits + 31) / 32) * 4.
inline uint32_t DibStride(uint32_t width, uint32_t bitsPerPixel) {
  return static_cast<uint32_t>(((static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32) * 4);
}

// Reads the red and green masks of a 16-bit bitmap and splits one pixel into
// blue, green and red.
struct Rgb16Masks {
  uint32_t red;
  uint32_t green;
};
Rgb16Masks ReadRgb16Masks(const BITMAPINFO* info);
void SplitRgb16(uint16_t pixel, Rgb16Masks masks, uint8_t* blue, uint8_t* green, uint8_t* red);

}  // namespace imaging
