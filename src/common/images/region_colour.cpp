#include "common/images/region_colour.h"

#include <opencv2/imgproc.hpp>

namespace {

// Pixels of at least this saturation (0..255) and of a lightness away from
// both ends count as coloured; a region with more than the share of them is
// chromatic. Tuned on the rendered light sets: printed colour inks lie well
// above, grey print and paper well below.
constexpr int kMinSaturation = 70;
constexpr int kMinLightness = 35;
constexpr int kMaxLightness = 225;
constexpr double kColouredShare = 0.12;

}  // namespace

int32_t classifyRegionHls(const cv::Mat& image, uint32_t& flag, int32_t mode) {
  if (image.empty() || image.channels() != 3 || image.depth() != CV_8U || mode != 1) return -1;
  cv::Mat hls;
  cv::cvtColor(image, hls, cv::COLOR_BGR2HLS);
  int64_t coloured = 0;
  for (int y = 0; y < hls.rows; ++y) {
    const cv::Vec3b* row = hls.ptr<cv::Vec3b>(y);
    for (int x = 0; x < hls.cols; ++x) {
      const int l = row[x][1], s = row[x][2];
      if (s >= kMinSaturation && l >= kMinLightness && l <= kMaxLightness) ++coloured;
    }
  }
  flag = static_cast<double>(coloured) > kColouredShare * static_cast<double>(hls.total()) ? 1u : 0u;
  return 0;
}
