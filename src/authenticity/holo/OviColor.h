// Colour measurement of optically variable ink: the printed object is found
// by a grey template of its darkest colour channel, made into a mask and
// its hue measured on the 0-179 hue circle of an HLS conversion; the hue
// range of an element grows across frames on that circle.
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>

namespace holo {

// First-frame state of an ink element.
struct OviState {
  cv::Mat templ;
  int32_t hueMax = -1;
  int32_t hueMin = -1;
};

// The hue of the object on a BGR crop. An empty `templ` is the first frame:
// the template is made from the crop (darkest qualifying channel) and
// returned in it. Later frames match the template in each channel; the
// score must exceed `threshold`. `shapeFound` tells whether the template
// was matched (or made). 0 when a hue was measured, else -1.
int32_t getObjectMaskAndColor(const cv::Mat& crop, cv::Mat& templ, float threshold, int32_t& hue, bool& shapeFound,
                              bool lowSaturation);
// Makes `image` a binary object mask (dark pixels, masked by saturation);
// 0 when enough pixels remain, -1 for glare, no contrast or too few pixels.
int32_t refineObjectMask(cv::Mat& image, const cv::Mat& saturation, float score, float areaFraction,
                         bool lowSaturation);
// The peak of the circularly smoothed histogram of hue + 1 under the mask
// (180 read as 0). -1 when the sizes differ or the histogram is empty.
int32_t dominantHue(const cv::Mat& mask, cv::Mat& hue, int32_t& out);

// Distance of two hues on the circle of 180 units.
int32_t hueDistance(int32_t a, int32_t b);
// The width of a hue range on the circle.
int32_t hueRangeWidth(int32_t lo, int32_t hi);
// Widens [lo, hi] by the hue h, with the rules for ranges that pass through
// 0; returns the new width.
int32_t updateHueRange(int32_t& lo, int32_t& hi, int32_t h);

}  // namespace holo
