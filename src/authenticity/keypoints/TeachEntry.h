// Teaching of key-point patterns from the samples collected by the
// key-point manager: the taught parameters of one pattern (template
// thresholds, learnt key points, inlier map and thresholds, shift limits,
// hue of the sample colours, sample count and ink results), and the split of
// every pattern's samples into representatives, members and outliers.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>

#include "authenticity/keypoints/KeyPointsManager.h"

namespace keypoints {

namespace teach {

// Teaches the pattern `key`: 0 when it was taught (result holds its taught
// parameters, light its light code) or has no parameters (result and light
// untouched), -1 when its resolution is 0.
int32_t getStatResults(CKeyPointsManager& manager, int32_t key, Json::Value& result, int32_t& light);

// Appends the sample groups of every pattern, sorted and without repeats.
// 0, or -1 when a pattern has resolution 0. The parameter objects stay as
// they are.
int32_t getSampleGroups(CKeyPointsManager& manager, std::vector<int32_t>& representatives,
                        std::vector<int32_t>& members, std::vector<int32_t>& outliers);

}  // namespace teach

// Hue of the sample colours of the pattern and its spread, in degrees. The
// outputs keep their values when there is no colour: 0 when the pattern had
// an (empty) colour list, -1 when it had none.
int32_t getHueStatistics(CKeyPointsManager& manager, int32_t key, int32_t& hue, int32_t& hueDisp);

}  // namespace keypoints
