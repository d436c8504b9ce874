// Measurements of the optically variable ink check: the infrared level
// range of a crop, the hue window of a hue histogram, the combined share of
// the white and axial windows and the colour decision against the limits
// of a pattern description.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

namespace keypoints {

// Result codes of the ink check.
enum OviCode : int32_t {
  kOviPassed = 1,
  kOviTemplateLow = 22,
  kOviInfraredWeak = 90,
  kOviAreaSmall = 91,
  kOviHueOutside = 93,
  kOviShareSmall = 94,
  kOviWindowWide = 95,
};

// Highest minus lowest level present (1 when they are equal and not 0);
// false, range 0, for an empty image or a range below 1.
bool OviLevelRange(const cv::Mat& grey, int32_t& range);

struct OviHueWindow {
  int32_t position = -1;  // the window covers bins position + 1 .. position + width
  double percent = 0.0;
  int32_t width = 0;
};
// The narrowest window (5..59 bins, circular over bins 1..255) holding more
// than 75 % of `count`; width 60 and the fullest 59-bin window otherwise.
OviHueWindow FindOviHueWindow(const std::vector<int32_t>& histogram, int32_t count);

// The colour lists of one light: percent, index, width, combined.
struct OviColourLists {
  std::vector<float> percent;
  std::vector<int32_t> index;
  std::vector<int32_t> width;
  std::vector<int32_t> combined;
};

// The ink of an infrared crop (255) by its isodata level, when the levels
// between 0.1 % from below and 5 % from above span more than 49; false
// otherwise (mask left empty).
bool OviInkMask(const cv::Mat& grey, cv::Mat& mask);
// The pixel area of the mask's outer objects larger than minMm2 square
// millimetres at `resolution` pixels per metre.
int32_t OviTotalInkArea(const cv::Mat& mask, double minMm2, int32_t resolution);
// The share outside the common window of the white and axial hue
// histograms: 0 unless both windows hold more than 74 %, 100 when the window
// bounds leave nothing in common.
int32_t OviCombinedShare(double percentW, double percentA, int32_t countW, int32_t countA, int32_t lo, int32_t hi,
                         int32_t width, const std::vector<int32_t>& histW, const std::vector<int32_t>& histA);

// Whether the hue window [left, right] runs over the end of the scale.
bool OviHueWindowWraps(int32_t left, int32_t right, const Json::Value& desc);
// The decision for light "W" or "Ax": code becomes 93, 95 or 94 when the
// first measured index, width or percent breaks the description's limits;
// unchanged otherwise or for an empty index list.
void DecideOviColour(const Json::Value& desc, const char* light, const OviColourLists& lists, int32_t& code);

}  // namespace keypoints
