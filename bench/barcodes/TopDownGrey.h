// The grey pixels of a decoded page, top row first, as the readers and the
// reference library are given them in the barcode benchmarks.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "results/image/mat_raw_image.h"

inline cv::Mat TopDownGrey(const TResultContainer& c) {
  const cv::Mat view = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c.buffer));
  cv::Mat top, grey;
  cv::flip(view, top, 0);
  if (top.channels() == 3) cv::cvtColor(top, grey, cv::COLOR_BGR2GRAY);
  else if (top.channels() == 4) cv::cvtColor(top, grey, cv::COLOR_BGRA2GRAY);
  else grey = top.clone();
  return grey;
}
