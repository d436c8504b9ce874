// Key points of a pattern image: FAST corners (9 of 16) described by binary
// descriptors of a smoothed patch, behind the pattern's contrast gate and
// exclusion mask, and the brute-force matching of a sample's descriptors
// against a reference's with the per-key-point weights learnt in teaching.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace keypoints {

// Detector and descriptor codes of a description.
constexpr int32_t kDetectorFast = 0;
constexpr int32_t kDescriptorBrief = 505;

// Non-negative pseudo-random integers (0 to 32767) for the shift estimation's
// draws. An empty source means a generator seeded afresh for every
// estimation, so the same input always gives the same verdict.
using RandomSource = std::function<int32_t()>;

class KeyPointsDetector {
 public:
  // mode: 0 teach statistics, 1 check, 2 check and update the learnt limits.
  KeyPointsDetector(const Json::Value& description, int32_t mode, const cv::Mat& exclusionMask = cv::Mat());

  // -1 for an image without pixels; a detector code other than FAST gives no
  // key points. "lowContrast" sets the FAST threshold to 15 or 50 first.
  int32_t detect(const cv::Mat& image, const cv::Mat& mask, int32_t detectorCode, std::vector<cv::KeyPoint>& out);
  // -1 for an empty image. Key points too near the border for the patch are
  // dropped; another descriptor code leaves the descriptors alone.
  int32_t compute(const cv::Mat& image, int32_t descriptorCode, std::vector<cv::KeyPoint>& points,
                  cv::Mat& descriptors);
  // Contrast gate, detection (on the image padded by 30 pixels when
  // addBorder is set), the exclusion mask and description. The points end
  // in unpadded image coordinates; the description takes the detector's
  // parameters. Always 0.
  int32_t detectAndCompute(const cv::Mat& image, bool addBorder, std::pair<int32_t, int32_t> codes,
                           std::vector<cv::KeyPoint>& points, cv::Mat& descriptors, Json::Value& description);
  // Drops the points whose place, moved back by the margin, lies inside the
  // exclusion mask on a byte other than 255.
  void filterByMask(std::vector<cv::KeyPoint>& points, int32_t margin) const;

  // Shift and inliers of the matches (query = reference, train = sample).
  // Fewer than 5 selected matches: 0 and nothing touched; -1 for an empty
  // description. flags gets one 0/1 entry per reference key point and the
  // counter grows by the inliers.
  int32_t estimateInliers(const std::vector<cv::KeyPoint>& reference, const std::vector<cv::KeyPoint>& sample,
                          const std::vector<cv::DMatch>& allMatches, const std::vector<cv::DMatch>& selectedMatches,
                          cv::Mat& translation, std::vector<int64_t>& flags, int64_t& counter);

  Json::Value params;
  int32_t mode = 1;
  Json::Value stats;
  bool outside = false;
  cv::Mat exclusionMask;
  RandomSource random;
};

// One match per query row by L2 brute force; all in query order, selected the
// nearest (at most 100, or those within maxDistance when it is not 0). -1
// when either matrix is empty.
int32_t matchDescriptors(const cv::Mat& query, const cv::Mat& train, double maxDistance,
                         std::vector<cv::DMatch>& all, std::vector<cv::DMatch>& selected);
// As matchDescriptors, preferring among more than 100 matches those whose
// query key point has a weight above 60, then ordering by weight.
int32_t matchDescriptorsWeighted(const cv::Mat& query, const cv::Mat& train, const std::vector<int32_t>& weights,
                                 std::vector<cv::DMatch>& all, std::vector<cv::DMatch>& selected);
void selectMatches(const std::vector<cv::DMatch>& sorted, double maxDistance, std::vector<cv::DMatch>& selected);
// Highest weight of the query key point first; an empty weight list or match
// list changes nothing.
void orderMatchesByWeight(const std::vector<int32_t>& weights, std::vector<cv::DMatch>& matches);
// A taught reference read back from a store: -1 when it has more key points
// than descriptor rows (or no descriptors), which no match may index; else 0.
int32_t checkStoredReference(const std::vector<cv::KeyPoint>& points, const cv::Mat& descriptors);
void extractDescriptorRow(const cv::Mat& matrix, int32_t row, cv::Mat& out);
void stackDescriptorRows(const std::vector<cv::Mat>& rows, cv::Mat& out);

}  // namespace keypoints
