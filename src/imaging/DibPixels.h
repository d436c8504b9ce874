// Pixel-row routines over device-independent-bitmap rows (bottom-up, rows
// padded to 4 bytes) that the codecs and the pixel-buffer commands use.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

namespace imaging {

// Row length in bytes of a bitmap row: ((width * bits + 31) / 32) * 4.
inline uint32_t DibStride(uint32_t width, uint32_t bitsPerPixel) {
  return static_cast<uint32_t>(((static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32) * 4);
}

// Converts every pixel to blue, green, red (1, 4 and 8 bits through the
// palette, 16 bits by the colour masks after the header, 24 copied, 32 its
// first three bytes, other depths black). False when an argument is missing.
bool ConvertDibTo24Bit(const BITMAPINFO* source, const uint8_t* sourceBits, const BITMAPINFO* target,
                       uint8_t* targetBits);

// The pixel-buffer routines behind commands 13 to 16; 2 for bad arguments.
int32_t ResizeImageData(const uint8_t* source, int32_t bitsPerPixel, int32_t sourceWidth, int32_t sourceHeight,
                        uint8_t* target, int32_t targetWidth, int32_t targetHeight, bool linear);
int32_t CropImageData(uint8_t* data, int32_t bitsPerPixel, int32_t* width, int32_t* height, int32_t left,
                      int32_t top, int32_t right, int32_t bottom);
int32_t FlipImageData(uint8_t* data, int32_t bitsPerPixel, int32_t width, int32_t height, int32_t kind);
int32_t RotateImageData(uint8_t* data, int32_t bitsPerPixel, int32_t* width, int32_t* height, int32_t kind);

// Reads the red and green masks of a 16-bit bitmap and splits one pixel into
// blue, green and red.
struct Rgb16Masks {
  uint32_t red;
  uint32_t green;
};
Rgb16Masks ReadRgb16Masks(const BITMAPINFO* info);
void SplitRgb16(uint16_t pixel, Rgb16Masks masks, uint8_t* blue, uint8_t* green, uint8_t* red);

}  // namespace imaging
