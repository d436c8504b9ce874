// Conditioning of a pattern area before its key points are detected, by the
// light it was taken under: smoothing and equalisation under white and
// infrared light, contrast-limited equalisation and removal of the luminous
// background under ultraviolet and the other luminescence lights, and the
// ink mask of optically variable ink patterns. Also the test whether a cell
// has structure enough to be binarised.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

namespace keypoints {

class KeyPointsPreprocessor {
 public:
  KeyPointsPreprocessor(const std::vector<cv::Rect>& exclusions, const Json::Value& description);

  // Always 0; an empty input leaves the output untouched.
  int32_t preprocessImage(const cv::Mat& in, cv::Mat& out) const;
  // Subtracts a 25-millimetre box-blurred background from an image with
  // luminous areas wide enough apart; otherwise copies. Always 0.
  int32_t deleteBackground(const cv::Mat& in, cv::Mat& out) const;

  std::vector<cv::Rect> exclusionRects;
  Json::Value description;
  double mm = 0.0;
  bool modeFlag = false;
};

// A one-channel 8-bit image whose isodata binarisation covers between 15 %
// and 90 % of it, with a grey range of 50 levels or more.
bool isBinarizable(const cv::Mat& image);

// Dark ink under infrared light: the image thresholded inverted at its
// isodata level (255 at or below it) when its 0.1 % and 5 % tail levels lie
// 50 levels or more apart; -1 (mask untouched) otherwise or for an image
// that is not one-channel 8-bit.
int32_t infraredInkMask(const cv::Mat& infrared, cv::Mat& mask);

}  // namespace keypoints
