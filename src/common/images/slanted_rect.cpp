// Cutting a slanted text area out of an image.
#include "common/images/slanted_rect.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

void cutSlantedRect(const cv::Mat& image, int x, int y, int width, int height, double angleDegrees, cv::Mat& output) {
  if (width <= 0 || height <= 0 || image.empty()) return;
  const double shift = height * std::tan(angleDegrees * CV_PI / 180.0);
  const cv::Point2f source[3] = {{static_cast<float>(x - shift), static_cast<float>(y)},
                                 {static_cast<float>(x + width - shift), static_cast<float>(y)},
                                 {static_cast<float>(x), static_cast<float>(y + height)}};
  const cv::Point2f target[3] = {{0.0f, 0.0f}, {static_cast<float>(width), 0.0f}, {0.0f, static_cast<float>(height)}};
  cv::warpAffine(image, output, cv::getAffineTransform(source, target), cv::Size(width, height), cv::INTER_LINEAR,
                 cv::BORDER_REPLICATE);
}
