// The glare-free integral image: frame after frame, one white picture of the
// document is kept and its glare spots are filled from frames that are clean
// there.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "results/rcl_holder.h"

struct IntegralImageState {
  cv::Mat image;       // the kept picture, three channels
  cv::Mat mask;        // glare still in `image` (255), maybe narrowed to text fields
  cv::Mat sourceMask;  // the full glare mask of the frame that last became `image`
  int32_t glareArea = 0;
};

// -1 when the frame has no white (6) raw image with a picture, else 0.
int updateIntegralImage(common::container::RclHolder& frame, IntegralImageState& state);

namespace imagemanipulation {

void makeGlareMask(const cv::Mat& picture, cv::Mat& mask);
// The description's text-field rectangles in pixels of the frame.
std::vector<cv::Rect> getTextRects(common::container::RclHolder& holder);
void filterMaskByRects(const std::vector<cv::Rect>& rects, cv::Mat& mask);
// Fills the target's glare (where `glare` is set) from clean, non-black
// source pixels and clears the target mask there.
void uniteImages(const cv::Mat& source, const cv::Mat& sourceMask, cv::Mat& target, cv::Mat& targetMask,
                 const cv::Mat& glare);

}  // namespace imagemanipulation
