// Geometric distortions of page images for the recognition stability test:
// borders cut off or added per side, an optional half turn, the result
// resized back to the original size.
#pragma once

#include <cstdint>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "results/rcl_holder.h"

namespace recpass {

// The distortion of one image (rows in any order; "t" is the first row):
// "l", "t", "r", "b" percentages of the width or height, negative to cut that
// share off, positive to add a replicated border of it; a value below -99
// counts as 0, and an axis whose two sides are both negative and together
// below -99 is left unchanged; "turn" turns by 180 degrees. The result has
// the input's size. An empty image gives an empty result.
cv::Mat distortImage(const cv::Mat& image, const Json::Value& distortion);

// The out holder gets every container of the input that is not a raw image
// by reference, and for every raw image (1) with pixels an owned new raw
// image at the same resolution made by distortImage (the stored rows run
// bottom-up, so "t" applies to the last stored rows). 0, or 2 when a raw
// image cannot be read.
int32_t applyImageDistortion(const Json::Value& distortion, const TResultContainerList* input,
                             common::container::RclHolder& out);

}  // namespace recpass
