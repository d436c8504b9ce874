// The decoded-image record of the codecs and the conversions of bit depth.
//
// Images cross the codecs as TRawImageContainer records: a 1064-byte bitmap
// information block (header and a 256-entry palette) and bottom-up pixel rows
// padded to 4 bytes, colour in blue-green-red order. Every block made here is
// recorded in the allocation registry.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/ContainerRecords.h"
#include "imaging/DibPixels.h"

namespace imaging {

// Lights whose images are kept or made 8-bit grey (infrared lights and the
// grey white light).
inline constexpr uint32_t kGreyLightMask = 0x1300A158;
inline bool IsGreyLight(uint32_t light) { return (light & kGreyLightMask) != 0; }

// Dots per inch to pixels per metre: d * 100 as an integer over 2.54,
// truncated (300 -> 11811, 72 -> 2834).
inline int32_t DpiToPixelsPerMetre(int64_t dpi) { return static_cast<int32_t>(static_cast<double>(dpi * 100) / 2.54); }
// Pixels per metre to dots per inch: p / 100 * 2.54, truncated (11811 -> 299).
inline int32_t PixelsPerMetreToDpi(int64_t ppm) { return static_cast<int32_t>(static_cast<double>(ppm) / 100.0 * 2.54); }

// Fills the first 256 palette entries with the grey ramp (entry i = i, i, i, 0).
void SetGreyPalette(BITMAPINFO* info);

// Largest picture a decoder makes (16384 x 16384): a few header bytes from
// outside must not commit gigabytes and minutes of work.
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;

// A new image record with a zeroed header block (grey palette whatever the
// depth) and `size` zeroed pixel bytes; null when it cannot be allocated or
// holds more than kMaxImagePixels pixels.
TRawImageContainer* CreateRawImage(uint32_t bitsPerPixel, int32_t width, int32_t height, uint32_t size,
                                   int32_t xResolution, int32_t yResolution);

// The same with pixel bytes left as they come: for a decoder that writes
// every byte, row padding included.
TRawImageContainer* CreateRawImageToFill(uint32_t bitsPerPixel, int32_t width, int32_t height, uint32_t size,
                                         int32_t xResolution, int32_t yResolution);

// The image a writer reads rows of from the bottom up: the image itself, or
// for a top-down bitmap (negative height) a copy of it with its rows in
// bottom-up order, kept while this object lives. The caller's image is not
// changed. get() is null when the copy cannot be had (no memory).
class BottomUpImage {
 public:
  explicit BottomUpImage(const TRawImageContainer* image);
  BottomUpImage(const BottomUpImage&) = delete;
  BottomUpImage& operator=(const BottomUpImage&) = delete;
  const TRawImageContainer* get() const { return image_; }

 private:
  const TRawImageContainer* image_;
  TRawImageContainer copy_{};
  BITMAPINFO info_{};
  std::vector<uint8_t> rows_;
};

// Releases the three blocks of an image record through the registry.
void ReleaseRawImageRecord(TRawImageContainer* image);

// The image record of a raw-image container with a header and pixels, or null.
TRawImageContainer* RawImageOf(const TResultContainer* container);

// Puts an image into a container as a raw image.
void AttachRawImage(TResultContainer* container, TRawImageContainer* image);

// Converts any depth to 8-bit grey into the destination; false when an
// argument is missing. 24 and 32 bits use OpenCV's colour conversion, the
// other depths (g * 587 + r * 299 + b * 114 + 500) / 1000.
bool ConvertToGray8(const BITMAPINFO* source, const uint8_t* sourceBits, BITMAPINFO* target, uint8_t* targetBits);

// Exchanges the first and third byte of every 24- or 32-bit pixel in place.
void SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height, uint32_t bitsPerPixel);

// 0 done or nothing to do; 1 no raw image, or the conversion failed.
int32_t ConvertContainerToGray8(TResultContainer* container);
int32_t ConvertContainerTo24Bit(TResultContainer* container);

// Keeps 8-bit grey and 24-bit images, makes grey-palette images under a grey
// light 8-bit grey and everything else 24-bit. 0, or 5 without a raw image.
int32_t NormalizeContainerImage(TResultContainer* container);

// Releases the image of a raw-image container and clears its buffer.
void ReleaseRawImage(TResultContainer* container);

}  // namespace imaging
