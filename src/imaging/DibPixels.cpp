/*
 * Settles the channel masks of a 16-bit bitmap, then uses them to widen a pixel's channels to
 * eight bits.
 */
#include "imaging/DibPixels.h"

#include <cstring>

namespace imaging {

Rgb16Masks ReadRgb16Masks(const BITMAPINFO* info) {
  uint32_t words[2];
  std::memcpy(words, info->bmiColors, sizeof(words));
  Rgb16Masks masks{words[0], words[1]};
  if (masks.green != 0x3E0 && masks.green != 0x7E0) masks.green = 0x3E0;
  if (masks.red != 0x7C00 && masks.red != 0xF800) masks.red = 0x7C00;
  return masks;
}

// Low bits stay zero: with masks 0x7C00 and 0x3E0, pixel 0x7FFF gives 248 for each channel.
void SplitRgb16(uint16_t pixel, Rgb16Masks masks, uint8_t* blue, uint8_t* green, uint8_t* red) {
  *blue = static_cast<uint8_t>(pixel * 8);
  *green = static_cast<uint8_t>((pixel & masks.green) >> (masks.green == 0x3E0 ? 2 : 3));
  *red = static_cast<uint8_t>((pixel & masks.red) >> (masks.red == 0x7C00 ? 7 : 8));
}

}  // namespace imaging
