// Robust limits of the inlier counts learnt from taught samples, for the
// whole pattern and per cell, and the diagnostic map of a pattern's cells
// and key points.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "authenticity/patterns/PatternJsonForms.h"

namespace keypoints {

class KeyPointsStatistics {
 public:
  // Mean ± three spreads (a spread of at least 15 % of the mean); a wide
  // spread of many large counts gives 90 % of the smallest as the low limit.
  static int32_t getInliersLimits(const std::vector<int32_t>& counts, int32_t& low, int32_t& high, int32_t& mean);
  // The smallest count (with the smallest second value) widened by four
  // spreads, never below 0.
  static int32_t getLowerPoint(std::vector<cv::Point>& points, int32_t& x, int32_t& y);
  // The largest count (with the largest second value) capped at four spreads
  // above the mean.
  static int32_t getUpperPoint(std::vector<cv::Point>& points, int32_t& x, int32_t& y);
};

// Cells as circles round their key points (green when stable), key points
// by how often they were inliers (L2 presence): 10-84 %, 85-97 %, above 97 %.
int32_t drawKeyPointsMap(cv::Mat& image, const std::vector<cv::KeyPoint>& points,
                         const std::vector<patterns::CellRecord>& cells);

}  // namespace keypoints
