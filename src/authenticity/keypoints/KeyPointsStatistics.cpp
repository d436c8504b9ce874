/*
 * Turns lists of inlier counts into whole-number limits that tolerate scatter, and paints a
 * pattern's cells and key points onto an image. The functions share no state, return 0 whatever
 * the input and hand their results back through reference arguments. The teacher takes each cell's
 * lower and upper points from here, and the limits of the whole pattern. Spreads are integers, so
 * a small scatter can count as none; two of the limit functions therefore work with a minimum
 * share of the mean.
 */
#include "authenticity/keypoints/KeyPointsStatistics.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "dochelpers/imageops/Profiles.h"

namespace keypoints {

namespace {

void meanAndSpread(const std::vector<int32_t>& values, float& mean, int32_t& spread) {
  mean = 0.0f;
  spread = 0;
  computeMeanStdDev(values, &mean, &spread);
}

std::vector<int32_t> xsOf(const std::vector<cv::Point>& points) {
  std::vector<int32_t> xs;
  xs.reserve(points.size());
  for (const cv::Point& p : points) xs.push_back(p.x);
  return xs;
}

}  // namespace

int32_t KeyPointsStatistics::getInliersLimits(const std::vector<int32_t>& counts, int32_t& low, int32_t& high,
                                              int32_t& mean) {
  float m = 0.0f;
  int32_t s = 0;
  meanAndSpread(counts, m, s);
  mean = static_cast<int32_t>(m);
  {
    common::log::function_scope fs("Patterns: KeyPointsStatistics");
    fs.log("p_mean = {}, localStd = {}", mean, s);
  }
  // With more than 10 counts, mean 400 and spread 120, three spreads would put the low limit at
  // 40. A smallest count of 250 gives 225 instead, while the high limit is still 760.
  if (mean > 200 && counts.size() > 10 && s > mean * 0.25) {
    low = static_cast<int32_t>(*std::min_element(counts.begin(), counts.end()) * 0.9);
    high = static_cast<int32_t>(3.0 * s + mean);
  } else {
    // Nearly equal counts still get a margin: mean 100 with spread 5 uses 15, giving 55 to 145. A
    // spread above a third of the mean makes the low limit negative; getInliersThreshold replaces
    // such a value.
    const int32_t spread = std::max(s, static_cast<int32_t>(mean * 0.15));
    low = 0;
    high = 0;
    if (m != 0.0f) {
      low = static_cast<int32_t>(m - 3.0 * spread);
      high = static_cast<int32_t>(3.0 * spread + m);
    }
  }
  mean = static_cast<int32_t>(m);
  return 0;
}

int32_t KeyPointsStatistics::getLowerPoint(std::vector<cv::Point>& points, int32_t& x, int32_t& y) {
  if (points.empty()) return 0;
  std::stable_sort(points.begin(), points.end(), [](const cv::Point& a, const cv::Point& b) { return a.x < b.x; });
  x = points.front().x;
  y = points.front().y;
  for (const cv::Point& p : points)
    if (p.x == x) y = std::min(y, p.y);
  if (x == 0) return 0;
  float m = 0.0f;
  int32_t s = 0;
  meanAndSpread(xsOf(points), m, s);
  // For 20, 22 and 24 the mean is 22 and the spread used is 2, so the limit is 14 and x drops from
  // 20 to 14. y keeps the value found beside the smallest x.
  const int32_t limit = static_cast<int32_t>(m - 4.0 * std::max(s, static_cast<int32_t>(m * 0.1)));
  x = std::min(x, std::max(limit, 0));
  return 0;
}

int32_t KeyPointsStatistics::getUpperPoint(std::vector<cv::Point>& points, int32_t& x, int32_t& y) {
  if (points.empty()) return 0;
  std::stable_sort(points.begin(), points.end(), [](const cv::Point& a, const cv::Point& b) { return a.x > b.x; });
  x = points.front().x;
  y = points.front().y;
  for (const cv::Point& p : points)
    if (p.x == x) y = std::max(y, p.y);
  float m = 0.0f;
  int32_t s = 0;
  meanAndSpread(xsOf(points), m, s);
  // Mean 30 with spread 5 caps a largest count of 60 at 50, while a largest count of 45 stays as
  // it is.
  x = std::min(x, static_cast<int32_t>(4.0 * s + m));
  return 0;
}

int32_t drawKeyPointsMap(cv::Mat& image, const std::vector<cv::KeyPoint>& points,
                         const std::vector<patterns::CellRecord>& cells) {
  if (image.cols <= 0 || image.rows <= 0 || points.empty()) return 0;
  auto valid = [&](int32_t index) { return index >= 0 && static_cast<size_t>(index) < points.size(); };
  for (const patterns::CellRecord& cell : cells) {
    std::vector<cv::Point2f> positions;
    for (int32_t index : cell.L1)
      if (valid(index)) positions.push_back(points[static_cast<size_t>(index)].pt);
    if (positions.empty()) continue;
    cv::Point2f centre;
    float radius = 0.0f;
    cv::minEnclosingCircle(positions, centre, radius);
    const cv::Scalar colour = cell.flag != 0 ? cv::Scalar(0, 255, 0, 0) : cv::Scalar(255, 255, 255, 0);
    cv::circle(image, cv::Point(cvRound(centre.x), cvRound(centre.y)), static_cast<int>(radius), colour, 1,
               cv::LINE_8);
  }
  const int channels = image.channels();
  if (channels != 1 && channels != 3) return 0;
  for (const patterns::CellRecord& cell : cells) {
    for (size_t k = 0; k < cell.L1.size(); ++k) {
      const int32_t index = cell.L1[k];
      if (!valid(index)) continue;
      // A point without a presence value reads as 0 and is therefore not drawn.
      const int32_t m = k < cell.L2.size() ? cell.L2[k] : 0;
      if (m < 10) continue;
      cv::Scalar colour;
      if (channels == 1) colour = cv::Scalar(m < 85 ? 50 : (m <= 97 ? 150 : 255));
      else colour = m < 85 ? cv::Scalar(255, 0, 0) : (m <= 97 ? cv::Scalar(16, 233, 253) : cv::Scalar(0, 255, 0));
      const cv::Point2f& p = points[static_cast<size_t>(index)].pt;
      cv::circle(image, cv::Point(cvRound(p.x), cvRound(p.y)), 2, colour, 2, cv::LINE_8);
    }
  }
  return 0;
}

}  // namespace keypoints
