// Teaching of a key-point pattern from its samples: the stable key points
// that recur across the samples (each sample in turn matched against all
// others, candidates brought into the first sample's frame, confirmed by the
// other samples, thinned per small grid cell and counted again), the cells
// over the pattern with their per-cell inlier limits, the total inlier
// threshold, and the grouping of the samples by an all-with-all comparison.
//
// Sample lists: KP[i] are the key points of sample i, D[i] its descriptor
// rows in the same order. Sample 0 fixes the coordinate frame.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/patterns/PatternJsonForms.h"

namespace keypoints {

using KeyPointLists = std::vector<std::vector<cv::KeyPoint>>;
using DescriptorLists = std::vector<cv::Mat>;

// Per-cell inlier record as the reference stores it (see
// KeyPointsCellDecision.h for the meaning of its fields).
using CellInliersParams = patterns::CellRecord;

struct CellKeyPoints {
  int32_t cellIndex = 0;
  std::vector<int32_t> keyPointIndices;
};

struct CellStability {
  int32_t cellIndex = 0;
  std::vector<int32_t> stability;
};

struct SampleCellInliers {
  int32_t totalInliers = 0;
  std::vector<int32_t> cellInliers;
};

struct PointHits {
  float x = 0.0f;
  float y = 0.0f;
  int32_t hits = 0;
};

struct KeyPointMatch {
  cv::KeyPoint keyPoint;
  bool matched = false;
  int32_t referenceSample = 0;
  int32_t keyPointIndex = 0;
};

// One entry per compared sample: the reference's key points with their
// inlier flags when the sample agreed (15 inliers or more), else empty.
using MatchRecords = std::vector<std::vector<KeyPointMatch>>;

// Inlier count of the matches when at least this many agree.
constexpr int32_t kAgreeingInliers = 15;

// The cells over a pattern's template image that hold learnt key points.
class InliersCellMap {
 public:
  InliersCellMap(int32_t scale, const cv::Mat& templateImage, const KeyPointsDetector& estimator);

  // Grid cells of `cellSize` pixels every (cellSize + 1) / 2 pixels, each
  // key point given to one cell, small cells absorbed by large neighbours;
  // empty cells go.
  void buildCells(const cv::Mat& image, const std::vector<cv::KeyPoint>& keyPoints,
                  const std::vector<int32_t>& stability, int32_t cellSize);
  void makeCellsDisjoint();
  void absorbNearbyKeyPoints(float radius, bool smallCellsOnly, const std::vector<cv::KeyPoint>& keyPoints);
  // One entry per sample 1 .. n-1 whose match with the learnt key points
  // gives 15 inliers or more: its total and its count per cell.
  void countCellInliersPerSample(const KeyPointLists& kp, const std::vector<cv::KeyPoint>& keyPoints,
                                 const DescriptorLists& d, const std::vector<int32_t>& stability,
                                 const cv::Mat& descriptorImg, std::vector<SampleCellInliers>& out);
  // Per grid cell of size (radius, radius) the key points inside it, each
  // with its stability (its response when there is no stability list) and
  // its index; cells without key points are left out.
  struct GridPoint {
    int32_t index = 0;
    int32_t stability = 0;
  };
  void collectGridKeyPoints(int32_t radius, const std::vector<cv::KeyPoint>& keyPoints,
                            const std::vector<int32_t>& stability, std::vector<std::vector<GridPoint>>& out) const;
  // The grey levels of the 21 x 21 patch round the point span 30 levels or
  // more between its 10 % tails.
  bool hasLocalContrast(const cv::KeyPoint& point) const;

  int32_t scale = 0;
  cv::Mat templateImage;
  std::vector<CellKeyPoints> cells;
  std::vector<CellStability> cellStability;
  std::vector<cv::Rect> cellRects;
  KeyPointsDetector estimator;
};

class KeyPointsTeacher {
 public:
  KeyPointsTeacher(const std::vector<KeyPointsSample>& samples, double scale, const Json::Value& params);

  // Teaches (or, in group mode, groups) the samples of the pattern `key`.
  // The keys taught are left in params; the groups in the three lists.
  // Always 0.
  int32_t getInliersMap(int32_t key, bool groupMode, cv::Mat& templateImage, Json::Value& params);

  // Stable key points.
  void formStableKeyPointsByBatches(InliersCellMap& map, const KeyPointLists& kp, const DescriptorLists& d,
                                    KeyPointLists& batchKeyPoints, DescriptorLists& batchDescriptors,
                                    std::vector<int32_t>& stability);
  void formingInliersStat(InliersCellMap& map, const KeyPointLists& kp, const DescriptorLists& d,
                          std::vector<cv::KeyPoint>& keyPointsOut, cv::Mat& descriptorsOut,
                          std::vector<int32_t>& stability);
  void matchSampleWithAll(int32_t r, const KeyPointLists& kp, const DescriptorLists& d, MatchRecords& records,
                          std::vector<cv::Point2f>& shifts);
  void matchAgainstSamples(int32_t r, const KeyPointLists& kp, const DescriptorLists& d,
                           const std::vector<cv::KeyPoint>& reference, const cv::Mat& referenceDescriptors,
                           MatchRecords& records, std::vector<cv::Point2f>& shifts);
  void collectReferencePoints(const MatchRecords& records, const DescriptorLists& d, cv::Point2f shift);
  int32_t getEtalonInliers(const KeyPointLists& kp, const DescriptorLists& d, const cv::Mat& candidates,
                           std::vector<PointHits>& hits);
  void filterByMaxStable(const InliersCellMap& map, std::vector<cv::KeyPoint>& keyPoints,
                         std::vector<int32_t>& stability, cv::Mat& descriptors, int32_t radius);
  void countStability(const std::vector<cv::KeyPoint>& keyPoints, const cv::Mat& descriptors, const KeyPointLists& kp,
                      const DescriptorLists& d, std::vector<int32_t>& stability);
  void mergeAllMaps(const InliersCellMap& map, const KeyPointLists& batchKeyPoints,
                    const DescriptorLists& batchDescriptors, const KeyPointLists& kp, const DescriptorLists& d,
                    std::vector<cv::KeyPoint>& keyPointsOut, cv::Mat& descriptorsOut, std::vector<int32_t>& stability);

  // Cells and thresholds. -1 when fewer than two samples agree or a cell
  // has no data.
  int32_t formingCellStruct(const std::vector<CellKeyPoints>& cells, const std::vector<CellStability>& cellStability,
                            const std::vector<SampleCellInliers>& samples);
  // A cell whose top-left or bottom-right corner lies inside an exclusion
  // rectangle is never stable.
  static void markExcludedCells(const std::vector<cv::Rect>& cellRects, const std::vector<cv::Rect>& excluded,
                                std::vector<CellInliersParams>& cells);
  void getInliersThreshold(const std::vector<cv::KeyPoint>& keyPoints, const KeyPointLists& kp,
                           const DescriptorLists& d, const cv::Mat& descriptorImg,
                           const std::vector<int32_t>& stability, int32_t& threshold, int32_t& mean);

  // Grouping: the inlier counts of every sample against every other, sample
  // 0 left out (row p, column q stand for samples p + 1 and q + 1).
  void statAllWithAllSamples(const KeyPointLists& kp, const DescriptorLists& d,
                             std::vector<std::vector<uint64_t>>& matrix);
  int32_t splitSampleGroups(std::vector<std::vector<uint64_t>> matrix);

  // Sample positions of every batch of n samples: ten at a time, the later
  // batches led by sample 0; the last sample takes no part.
  static std::vector<std::vector<int32_t>> batchPositions(int32_t n);
  // Radius in pixels of the per-cell thinning at `scale` pixels per
  // millimetre, in a batch and in the merge of batches.
  static int32_t batchFilterRadius(double scale, bool hdPattern);
  static int32_t mergeFilterRadius(double scale);
  // Cell size in pixels from "sensLevel" and "hdPattern".
  static int32_t cellSizePixels(const Json::Value& params, double scale, int32_t& cellSizeFactor);

  std::vector<KeyPointsSample> m_samples;
  std::vector<cv::KeyPoint> m_keyPoints;
  std::vector<cv::Mat> m_descriptors;
  cv::Mat m_descriptorImg;
  double m_scale = 0.0;
  int32_t m_cellSize = 0;
  std::vector<CellInliersParams> m_cellParams;
  KeyPointsDetector m_estimator;
  Json::Value m_params;
  std::vector<cv::Rect> m_excludedRects;
  std::vector<uint64_t> m_sampleInliers;
  std::vector<int32_t> m_representatives;
  std::vector<int32_t> m_members;
  std::vector<int32_t> m_outliers;
};

}  // namespace keypoints
