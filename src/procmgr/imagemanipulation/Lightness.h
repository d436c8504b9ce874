// Pixel arithmetic of the ultraviolet torch: the ambient-free ultraviolet
// picture, and the dull-paper and light-background tests.
#pragma once

#include <array>
#include <cstdint>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "results/rcl_holder.h"

// The ultraviolet picture minus the white picture at the same exposure,
// after the most common colour offset, with dark objects lowered and the
// brightness scaled by the exposure value of `params` ("exposureTime",
// "sensorSensitivity"). 0 with `out` set; 1 refused (sizes or types differ,
// the pictures are not 8-bit colour, or they hardly differ). An `out` of the
// pictures' size and type is written where it is.
int equalizeLightness(const cv::Mat& white, const cv::Mat& ultraviolet, const Json::Value& params, cv::Mat& out);
// The most common difference ultraviolet - white per channel (in steps of
// 3), over every second row and column; `share` is the part of those pixels
// that differ strongly.
std::array<int32_t, 3> findMostCommonColorDelta(const cv::Mat& white, const cv::Mat& ultraviolet, float& share);
// Lowers the difference where the ultraviolet picture is dark.
void removeBlackObjects(const cv::Mat& ultraviolet, cv::Mat& difference);

namespace imagemanipulation {

// Mean of the channel values between the low and (1 - high) percentiles of
// a three-channel picture; 0 for anything else.
float percentileMean(const cv::Mat& picture, double lowFraction, double highFraction);
// True for paper that glows bright and saturated under the torch; `skip`
// tells that the picture is to be left without equalisation.
bool detectDullPaper(const cv::Mat& ultraviolet, bool& skip);
// True when most page pictures have a background brighter than the
// document.
bool isLightBackground(common::container::RclHolder& page);

}  // namespace imagemanipulation
