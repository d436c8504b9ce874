// Filters, arithmetic and drawing.
#include "dochelpers/imageops/Filters.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

int32_t BlurAtReducedScale(cv::Mat& image, double factor, cv::Size kernel, cv::Point anchor) {
  if (image.empty() || !(factor > 0.0)) return 1;
  const double width = image.cols / factor;
  const double height = image.rows / factor;
  if (width < 1.0 || height < 1.0) return 1;
  cv::Mat small;
  cv::resize(image, small, cv::Size(static_cast<int>(width), static_cast<int>(height)), 0, 0,
             cv::INTER_LINEAR);
  cv::blur(small, small, kernel, anchor, cv::BORDER_REFLECT_101);
  cv::Mat restored;
  cv::resize(small, restored, image.size(), 0, 0, cv::INTER_LINEAR);
  restored.copyTo(image);
  return 0;
}

int32_t GaussianBlurMat(const cv::Mat& src, cv::Mat& dst, cv::Size kernel, double sigmaX,
                        double sigmaY) {
  if (src.empty()) return -1;
  cv::GaussianBlur(src, dst, kernel, sigmaX, sigmaY, cv::BORDER_REFLECT_101);
  return 0;
}

int32_t ClaheMat(cv::Mat src, cv::Mat& dst, double clipLimit, cv::Size tiles) {
  if (src.empty()) return -1;
  cv::createCLAHE(clipLimit, tiles)->apply(src, dst);
  return 0;
}

int32_t SobelEdges(const cv::Mat& src, cv::Mat& dst, int32_t type) {
  if (src.empty()) return -1;
  const int depth = src.depth();
  switch (type) {
    case 0: cv::Sobel(src, dst, depth, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101); break;
    case 1: cv::Sobel(src, dst, depth, 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101); break;
    case 2: {
      cv::Mat dy, dx;
      cv::Sobel(src, dy, depth, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
      cv::Sobel(src, dx, depth, 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101);
      cv::add(dx, dy, dst);
      break;
    }
    default: break;
  }
  return dst.empty() ? -1 : 0;
}

int32_t SobelMagnitudeApprox(const cv::Mat& src, cv::Mat& dst) {
  cv::Mat dx, dy, absX, absY;
  cv::Sobel(src, dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101);
  cv::Sobel(src, dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
  cv::convertScaleAbs(dx, absX);
  cv::convertScaleAbs(dy, absY);
  cv::addWeighted(absX, 0.5, absY, 0.5, 0, dst);
  return 0;
}

int32_t BitwiseOrInPlace(const cv::Mat& first, cv::Mat& second) {
  if (first.empty() || second.empty()) return 0;
  cv::bitwise_or(first, second, second);
  return 0;
}

int32_t BitwiseAndInPlace(const cv::Mat& first, cv::Mat& second) {
  if (first.empty() || second.empty()) return 0;
  cv::bitwise_and(first, second, second);
  return 0;
}

int32_t SubtractInPlace(cv::Mat& image, const cv::Scalar& value) {
  if (!image.empty()) cv::subtract(image, value, image);
  return 0;
}

int32_t InvertInPlace(cv::Mat& image) {
  if (!image.empty()) cv::bitwise_not(image, image);
  return 0;
}

int32_t FillMat(cv::Mat& image, int32_t value) {
  if (!image.empty()) image.setTo(cv::Scalar::all(value));
  return 0;
}

int32_t AddConstantBorder(const cv::Mat& src, cv::Mat& dst, int32_t top, int32_t bottom,
                          int32_t left, int32_t right) {
  if (src.empty()) return 0;
  cv::copyMakeBorder(src, dst, top, bottom, left, right, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return 0;
}

int32_t DrawPointMarker(cv::Mat image, cv::Point centre, const cv::Scalar& colour) {
  if (image.empty()) return -1;
  cv::circle(image, centre, 1, colour, 2, cv::LINE_8, 0);
  return 0;
}
