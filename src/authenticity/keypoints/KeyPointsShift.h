// The translation that carries a taught pattern's key points onto a
// sample's: four-pair draws scored by their inliers, then a refinement over
// all matches; each sample point keeps at most one inlier. The shift is
// compared with what teaching learnt, and in teaching the residuals and the
// shift go into the statistics.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/KeyPointsDetector.h"

namespace keypoints {

struct MatchPair {
  float referenceX = 0.0f;
  float referenceY = 0.0f;
  float sampleX = 0.0f;
  float sampleY = 0.0f;
  float distance = 0.0f;
};

// One pair per match whose indexes lie inside both lists, in match order.
void buildMatchPairs(const std::vector<cv::KeyPoint>& reference, const std::vector<cv::KeyPoint>& sample,
                     const std::vector<cv::DMatch>& matches, std::vector<MatchPair>& pairs);

class KeyPointsShift {
 public:
  KeyPointsShift(const Json::Value& description, int32_t mode, RandomSource random = RandomSource());

  // translation: 3x3 (CV_64F); bits: one per reference key point. Too few
  // matches or inliers leave both untouched.
  void evaluate(const std::vector<cv::KeyPoint>& reference, const std::vector<cv::KeyPoint>& sample,
                const std::vector<cv::DMatch>& allMatches, const std::vector<cv::DMatch>& selectedMatches,
                cv::Mat& translation, std::vector<uint8_t>& bits);
  // Over the selected pairs, refined over all pairs; bits end over all pairs.
  cv::Point2f estimateShift(std::vector<uint8_t>& bits, int32_t& count);
  int32_t countInliers(int32_t countMode, const std::vector<MatchPair>& pairs, cv::Point2f shift,
                       std::vector<uint8_t>& bits);
  bool isShiftOutside(cv::Point2f shift) const;

  std::vector<MatchPair> selectedPairs;
  std::vector<MatchPair> allPairs;
  // Reference key point of each of the all pairs.
  std::vector<int32_t> allQueryIndexes;
  Json::Value params;
  Json::Value stats;
  int32_t mode = 1;
  bool outside = false;

 private:
  int32_t draw();

  RandomSource random_;
  uint32_t state_ = 0;
};

// A new key-point pattern element over the rectangle, as teaching starts it.
void makeDefaultKeyPointElement(const cv::Rect& rect, Json::Value& description);

}  // namespace keypoints
