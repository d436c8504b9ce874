// Image geometry.
#include "dochelpers/imageops/Geometry.h"

#include <cmath>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

int32_t CopyMat(const cv::Mat& src, cv::Mat& dst) {
  if (!src.empty()) src.copyTo(dst);
  return 0;
}

int32_t CropMat(const cv::Mat& src, cv::Mat& dst, const cv::Rect& rect) {
  if (src.empty()) return 0;
  const cv::Rect inside = rect & cv::Rect(0, 0, src.cols, src.rows);
  if (inside.empty()) {
    dst = cv::Mat();
    return 0;
  }
  cv::Mat part;
  src(inside).copyTo(part);
  dst = part;
  return 0;
}

int32_t ResizeMat(const cv::Mat& src, cv::Mat& dst, cv::Size size) {
  if (src.empty() || size.width <= 0 || size.height <= 0) return -1;
  cv::resize(src, dst, size, 0, 0, cv::INTER_LINEAR);
  return dst.empty() ? -1 : 0;
}

int32_t ResizeByRatio(cv::Mat& image, int32_t a, int32_t b) {
  if (image.empty() || a == 0 || b == 0) return -1;
  const double ratio = static_cast<double>(b) / static_cast<double>(a);
  if (std::fabs(ratio - 1.0) < std::numeric_limits<double>::epsilon()) return 0;
  cv::Mat resized;
  const int32_t status =
      ResizeMat(image, resized, cv::Size(static_cast<int>(image.cols * ratio),
                                         static_cast<int>(image.rows * ratio)));
  image = resized;
  return status;
}

int32_t RotateMat(const cv::Mat& src, cv::Mat& dst, double angle, double centreX, double centreY,
                  const cv::Scalar& border) {
  if (src.empty()) return -1;
  const cv::Mat m = cv::getRotationMatrix2D(
      cv::Point2f(static_cast<float>(centreX), static_cast<float>(centreY)), angle, 1.0);
  cv::Mat turned;
  cv::warpAffine(src, turned, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
  dst = turned;
  return 0;
}

int32_t RotateMatExpanding(const cv::Mat& src, float angle, cv::Mat& dst) {
  cv::Mat copy = src.clone();
  cv::Point2f c(static_cast<float>(copy.cols) * 0.5f, static_cast<float>(copy.rows) * 0.5f);
  cv::Mat m = cv::getRotationMatrix2D(c, angle, 1.0);
  cv::Rect box = cv::RotatedRect(c, cv::Size2f(static_cast<float>(copy.cols),
                                               static_cast<float>(copy.rows)), angle)
                     .boundingRect();
  m.at<double>(0, 2) += box.width * 0.5 - c.x;
  m.at<double>(1, 2) += box.height * 0.5 - c.y;
  cv::warpAffine(copy, dst, m, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(0, 0, 0, 0));
  return 0;
}

int32_t FlipMatVertically(cv::Mat& image) {
  if (image.empty()) return -1;
  cv::flip(image, image, 0);
  return 0;
}

int32_t RotateMatByRightAngle(const cv::Mat& src, cv::Mat& dst, int32_t angle) {
  // Whole turns are taken off first, so the turn back of a field turned by
  // -90 (360 + 90 = 450) is the quarter turn it stands for. An angle that
  // is no multiple of 90 is refused with the destination left as it was,
  // rather than created in the source's size and handed back unwritten.
  if (angle % 90 != 0) return -1;
  const int32_t turn = (angle % 360 + 360) % 360;
  if (turn == 0) {
    if (dst.data != src.data) src.copyTo(dst);
    return 0;
  }
  cv::Mat turned;
  switch (turn) {
    case 90:  // clockwise
      cv::transpose(src, turned);
      cv::flip(turned, turned, 1);
      break;
    case 180:
      cv::flip(src, turned, -1);
      break;
    default:  // 270: counter-clockwise
      cv::transpose(src, turned);
      cv::flip(turned, turned, 0);
      break;
  }
  dst = turned;
  return 0;
}

cv::Point2f getRotatedRectMainAxis(const cv::RotatedRect& rect) {
  cv::Point2f p[4];
  rect.points(p);
  cv::Point2f v = p[1] - p[0];
  const cv::Point2f w = p[3] - p[0];
  if (w.dot(w) > v.dot(v)) v = w;
  const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y);
  if (len > 2.220446049250313e-16) v = cv::Point2f(float(v.x / len), float(v.y / len));
  return v;
}
