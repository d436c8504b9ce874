// The colour filters of the module that turn a colour image into a
// one-channel mask in which the ink is dark, over the module-wide colour
// point classifier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/mrz_records.h"

namespace halvorex {

#pragma pack(push, 1)
// The call record of the security-pattern filter (the caller's memory; the
// bytes between the fields are not read).
struct PatternFilterParams {
  uint8_t reserved0[8];
  int32_t Light;  // light of the second image; 128 narrows the carry-over
  uint8_t reserved1[4];
  TRect PatternRect;  // in the second image, top-down, right and bottom exclusive
  int32_t Tolerance;  // 0 or less: 40; above 255: 255
  uint8_t reserved2[20];
  int32_t PointCount;
  const void* Points;  // PointCount positions (x, y) in the first image, top-down
};
#pragma pack(pop)
static_assert(offsetof(PatternFilterParams, Light) == 8 && offsetof(PatternFilterParams, PatternRect) == 16 &&
              offsetof(PatternFilterParams, Tolerance) == 32 && offsetof(PatternFilterParams, PointCount) == 56 &&
              offsetof(PatternFilterParams, Points) == 60);

// Mean colour of the 3 x 3 neighbourhood of (x, y) (top-down) of a
// bottom-up 24-bit image, over the pixels inside the image; -666002 for a
// position outside it.
int32_t MeanColor3x3(const uint8_t* image, int32_t step, IppiSize size, int32_t x, int32_t y, uint8_t* r, uint8_t* g,
                     uint8_t* b);

// The mask of a security pattern in the first image and, when src2 and
// dst2 are given, in the second. 0, -666001 (missing argument), -666002
// (grey output: no positions or too little contrast), -666003 (pattern
// rectangle outside the second image), or the failing step's status.
int32_t ippExecuteColorFiltrForPatterns(const PatternFilterParams* params, const uint8_t* src1, int32_t src1Step,
                                        IppiSize size1, uint8_t* dst1, int32_t dst1Step, const uint8_t* src2,
                                        int32_t src2Step, IppiSize size2, uint8_t* dst2, int32_t dst2Step);

}  // namespace halvorex
