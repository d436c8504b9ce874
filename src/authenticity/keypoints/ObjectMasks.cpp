#include "authenticity/keypoints/ObjectMasks.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace keypoints {

namespace {

cv::Mat greyOf(const cv::Mat& crop) {
  cv::Mat g;
  if (crop.channels() == 3) cv::cvtColor(crop, g, cv::COLOR_BGR2GRAY);
  else if (crop.channels() == 4) cv::cvtColor(crop, g, cv::COLOR_BGRA2GRAY);
  else if (crop.channels() == 1) g = crop;
  else cv::extractChannel(crop, g, 0);
  if (g.depth() != CV_8U) g.convertTo(g, CV_8U);
  return g;
}

// The lowest level whose count from the top reaches `share` of the pixels.
int32_t levelFromTop(const cv::Mat& grey, double share) {
  int hist[256] = {};
  for (int r = 0; r < grey.rows; ++r) {
    const uint8_t* p = grey.ptr<uint8_t>(r);
    for (int c = 0; c < grey.cols; ++c) ++hist[p[c]];
  }
  const double want = share * static_cast<double>(grey.total());
  double sum = 0;
  for (int v = 255; v > 0; --v) {
    sum += hist[v];
    if (sum >= want) return v;
  }
  return 0;
}

}  // namespace

int32_t buildBrightMask(const cv::Mat& crop, const cv::Rect& size, const cv::Rect& region, cv::Mat& out) {
  if (crop.empty()) return -1;
  const cv::Size s = size.empty() ? crop.size() : size.size();
  out = cv::Mat::zeros(s, CV_8UC1);
  cv::Rect r = region.empty() ? cv::Rect(0, 0, s.width, s.height) : region;
  r &= cv::Rect(0, 0, std::min(s.width, crop.cols), std::min(s.height, crop.rows));
  if (r.empty()) return 0;
  const cv::Mat grey = greyOf(crop(r));
  cv::Mat part = out(r);
  cv::Mat top;
  cv::compare(grey, 250, top, cv::CMP_GE);
  part |= top;
  cv::Mat channel = grey;
  if (crop.channels() >= 3) {
    std::vector<cv::Mat> planes;
    cv::split(crop(r), planes);
    double best = -1;
    for (const cv::Mat& p : planes) {
      const double m = cv::mean(p)[0];
      if (m > best) {
        best = m;
        channel = p;
      }
    }
    if (channel.depth() != CV_8U) channel.convertTo(channel, CV_8U);
  }
  const int32_t level = std::clamp(levelFromTop(channel, 0.01), 170, 250);
  cv::Mat second;
  cv::compare(channel, level, second, cv::CMP_GE);
  part |= second;
  return 0;
}

int32_t segmentObjects(const cv::Mat& crop, const cv::Mat& bright, double coverage, int64_t area, cv::Mat& out) {
  if (crop.empty()) return -1;
  const cv::Mat grey = greyOf(crop);
  cv::Mat small;
  const cv::Size reduced(std::max(1, grey.cols / 4), std::max(1, grey.rows / 4));
  cv::resize(grey, small, reduced, 0, 0, cv::INTER_AREA);
  const double side = std::sqrt(static_cast<double>(std::max<int64_t>(area, 1)));
  int k = static_cast<int>(std::clamp(side / 20.0, 1.0, 99.0));
  k = 2 * k + 1;
  cv::Mat background;
  cv::blur(small, background, cv::Size(k, k));
  cv::resize(background, background, grey.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat diff;
  cv::subtract(grey, background, diff);
  const double share = std::clamp(coverage, 0.0, 100.0) / 100.0;
  int32_t level = levelFromTop(diff, share);
  level = std::max(level, 1);
  cv::compare(diff, level, out, cv::CMP_GE);
  if (!bright.empty() && bright.size() == out.size() && bright.type() == CV_8UC1) out |= bright;
  return 0;
}

int32_t findObjectRects(const cv::Mat& binary, std::vector<cv::Rect>& rects, int32_t minArea) {
  if (binary.empty()) return -1;
  cv::Mat plane = binary;
  if (plane.channels() != 1) cv::extractChannel(binary, plane, 0);
  if (plane.depth() != CV_8U) plane.convertTo(plane, CV_8U);
  const cv::Rect inner(static_cast<int>(0.04f * plane.cols + 2), static_cast<int>(0.04f * plane.rows + 2),
                       static_cast<int>(0.92f * plane.cols - 4), static_cast<int>(0.92f * plane.rows - 4));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(plane.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  for (const auto& contour : contours) {
    const double area = cv::contourArea(contour);
    if (area < minArea) continue;
    const cv::Rect box = cv::boundingRect(contour);
    if ((box & inner) != box && area < 2.0 * minArea) continue;
    const bool overlaps =
        std::any_of(rects.begin(), rects.end(), [&](const cv::Rect& listed) { return (listed & box).area() > 0; });
    if (!overlaps) rects.push_back(box);
  }
  return 0;
}

}  // namespace keypoints
