// The region preprocessing: a rectangle of a source image cut out, turned,
// inverted, mirrored, filtered, toned and scaled into the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imageprim/ipp_types.h"

namespace halvorex {

#pragma pack(push, 4)
// The layout is fixed by the packing and the asserts below: ten 4-byte fields, two 2-byte fields
// and one more 4-byte field make 48 bytes.
struct PreprocRoiOptions {
  // 0 keeps the source depth; any other value gives an 8-bit result.
  int32_t ColorMode;
  // Any positive value runs one 3x3 median pass.
  int32_t Median;
  int32_t SmoothLevel;
  int32_t SharpenLevel;
  int32_t TeacherRef;
  // 0 leaves contrast alone, 128 selects automatic levels.
  int32_t Contrast;
  // Degrees; only exactly 90, 180 and 270 turn the image.
  float Angle;
  // 0 inverts the image.
  int32_t NoInvert;
  int32_t Mirror;
  int32_t Reserved1;
  uint16_t BackgroundWindow;
  // 0 turns flattening off; BackgroundWindow is then not used.
  uint16_t BackgroundFlags;
  int32_t Reserved2;
};
#pragma pack(pop)
static_assert(sizeof(PreprocRoiOptions) == 48);
static_assert(offsetof(PreprocRoiOptions, Angle) == 24 && offsetof(PreprocRoiOptions, BackgroundWindow) == 40 &&
              offsetof(PreprocRoiOptions, BackgroundFlags) == 42);

// dst receives 8-bit grey.
int32_t PreprocImageRoi(const uint8_t* src, int32_t srcStep, IppiSize srcSize, const IppiRect* rect, int32_t bits,
                        uint8_t* dst, int32_t dstStep, int32_t grayMode, int32_t median, int32_t smooth,
                        int32_t sharpen, int32_t unused, int32_t contrast);
int32_t PreprocImageRoiStruct(const uint8_t* src, int32_t srcStep, IppiSize srcSize, const IppiRect* rect,
                              int32_t bits, uint8_t* dst, int32_t dstStep, const PreprocRoiOptions* options);
// Ignores the background fields.
int32_t PreprocResizeImageRoiStruct(const uint8_t* src, int32_t srcStep, IppiSize srcSize, const IppiRect* rect,
                                    int32_t bits, uint8_t* dst, int32_t dstStep, IppiSize dstSize,
                                    const PreprocRoiOptions* options);
// Honours the background fields, and copies instead of resizing when the turned region already has
// dstSize.
int32_t PreprocResizeImageRoiStructExt(const uint8_t* src, int32_t srcStep, IppiSize srcSize, const IppiRect* rect,
                                       int32_t bits, uint8_t* dst, int32_t dstStep, IppiSize dstSize,
                                       const PreprocRoiOptions* options);
// Reduces colour fringes of a 24-bit image in place; level 0..4.
int32_t ChromaticAberrationDecreaser(uint8_t* data, int32_t step, IppiSize size, int32_t level);

}  // namespace halvorex
