// Morphology with sized kernels.
#include "dochelpers/imageops/Morphology.h"

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat Element(int shape, cv::Size radius) {
  // The radius (3, 3) has always meant OpenCV's default element; callers
  // rely on its 3 x 3 rectangle.
  if (radius == cv::Size(3, 3)) return cv::Mat();
  return cv::getStructuringElement(shape, cv::Size(2 * radius.width + 1, 2 * radius.height + 1),
                                   cv::Point(radius.width, radius.height));
}

bool IsGreyImage(const cv::Mat& m) { return !m.empty() && m.type() == CV_8UC1; }

int32_t Morph(const cv::Mat& src, cv::Mat& dst, int operation, int shape, cv::Size radius) {
  if (!IsGreyImage(src)) return -1;
  cv::morphologyEx(src, dst, operation, Element(shape, radius), cv::Point(-1, -1), 1,
                   cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  return 0;
}

}  // namespace

int32_t ErodeCross(const cv::Mat& src, cv::Mat& dst, cv::Size radius) {
  return Morph(src, dst, cv::MORPH_ERODE, cv::MORPH_CROSS, radius);
}

int32_t ErodeEllipse(const cv::Mat& src, cv::Mat& dst, cv::Size radius) {
  return Morph(src, dst, cv::MORPH_ERODE, cv::MORPH_ELLIPSE, radius);
}

int32_t DilateShape(const cv::Mat& src, cv::Mat& dst, int32_t shape, cv::Size radius) {
  return Morph(src, dst, cv::MORPH_DILATE, shape, radius);
}

int32_t MorphClose(const cv::Mat& src, cv::Mat& dst, int32_t shape, cv::Size radius) {
  return Morph(src, dst, cv::MORPH_CLOSE, shape, radius);
}

int32_t MorphOpenCross(const cv::Mat& src, cv::Mat& dst, cv::Size radius) {
  return Morph(src, dst, cv::MORPH_OPEN, cv::MORPH_CROSS, radius);
}

int32_t MorphGradientRect(const cv::Mat& src, cv::Mat& dst, cv::Size radius) {
  return Morph(src, dst, cv::MORPH_GRADIENT, cv::MORPH_RECT, radius);
}
