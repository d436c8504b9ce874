// Key-point comparison of a taught pattern image with a sample of the same
// pattern at the same resolution: FAST corners with binary descriptors,
// matched by brute force, and the number of matches that agree on one
// translation.
#pragma once

#include <cstdint>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

namespace patterns {

// The count of matches of the sample (second) against the reference (first)
// that agree on one shift; 0 when fewer than 5 matches remain or a
// descriptor set is empty. desc is read only ("checkColor").
int32_t CountKeyPointInliers(const Json::Value& desc, const cv::Mat& reference, const cv::Mat& sample);

// The contrast-equalisation clip limit: 4 when "checkColor" is present and
// false, else 3.
double KeyPointInlierClipLimit(const Json::Value& desc);
// The detector parameters of the translation step for a sample image.
Json::Value KeyPointInlierShiftParameters(const cv::Mat& sample);
// The number of matches the translation step takes: the nearest 100 at most.
size_t KeyPointInlierMatchLimit();

}  // namespace patterns
