// Grey-level measures over a rectangle of an 8-bit image, done with the
// bound image-primitive library: the dark and bright levels that a share of
// the pixels reaches, and the box of the dark pixels.
#pragma once

#include <cstdint>

#include "quorzel/ipp_binding.h"

namespace quorzel {

// Calls a bound image primitive; ippStsNullPtrErr while it is not bound.
template <typename Fn, typename... Args>
IppStatus CallIpp(Fn* fn, Args... args) {
  return fn ? fn(args...) : ippStsNullPtrErr;
}

// Over the region's 256-level histogram, with n = round(width x height x
// percent / 100): dark = the smallest level at which the count from level 0
// reaches n, bright = the largest level at which the count from 255 down
// reaches n (255 when never), range = bright - dark + 1. 0; -1 for no image
// or a region past the row stride (outputs 0); else the library's status.
int32_t RectLevelRange(const uint8_t* pixels, int32_t stride, IppiRect region, int32_t percent, int32_t* range,
                       int32_t* dark, int32_t* bright);

// The box, relative to the region, of the pixels at or below `threshold`:
// rows and columns whose ink count exceeds `min_count` (0 counts as 1),
// a neighbour with exactly that count taken in; a box beyond the limits is
// cut at an inner gap near its edges. 0; -8 for no image or box or a region
// past the row stride; else the library's status.
int32_t InkBoundingBox(const uint8_t* pixels, int32_t stride, IppiRect region, int32_t threshold, int32_t min_count,
                       IppiRect* box, int32_t max_width, int32_t max_height);

}  // namespace quorzel
