// The parameters of a high-resolution etalon derived from its pattern image.
#pragma once

#include <cstdint>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

namespace patterns {

class CPatterns;

// Writes "hue", "hueDisp" and "areaPercent" of the pattern into its entry
// from the pattern image (used as scratch): the hue at the entry's "points"
// (rows counted from the lower edge) or of the bright part, the binarisation
// level lowered by "sensLevel". 0; -17005 for an empty image or entry,
// -17009 for a "channel" outside 1..7, -17002 without "resolution" or with
// an empty point list.
int32_t ComputeEtalonHR(CPatterns& engine, cv::Mat& image, Json::Value& entry);

// Whether the image (its green plane for colour) has a usable brightness
// spread: the levels where the 1 % tails from either end are passed meet
// above 0 or lie apart.
bool HasUsableBrightnessSpread(const cv::Mat& image);

}  // namespace patterns
