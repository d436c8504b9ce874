// Whether a colour region is chromatic or grey, from its hue, lightness and
// saturation planes.
#pragma once

#include <cstdint>

namespace cv {
class Mat;
}

// -1 for an empty or non-colour image; otherwise 0, with `flag` set to 1
// when enough of the region's pixels are saturated colour (neither near
// black nor near white), else 0. `mode` 1 is the only classification.
int32_t classifyRegionHls(const cv::Mat& image, uint32_t& flag, int32_t mode = 1);
