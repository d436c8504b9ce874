// Plane extractors of the calibration image creation.
#pragma once

#include <cstdint>

#include "results/result_container.h"

namespace colorcompensation {

// One plane (0 red, 1 green, 2 blue) of an 8-bit mosaic of the Bayer kind:
// green at full size (the pair's green sample in both pixels), red and blue
// at half size.
int splitBayerPlane(const TRawImageContainer* mosaic, int plane, int32_t bayerKind, TRawImageContainer* output);
// One channel (0 red, 1 green, 2 blue) of a 24-bit image.
int splitRgbChannel(const TRawImageContainer* image, int channel, TRawImageContainer* output);

}  // namespace colorcompensation
