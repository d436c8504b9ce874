// Probability and verdict of a key-point pattern check from its inliers:
// first the total against the totals learnt in teaching (and the resolution
// mix of the taught samples), then cell by cell for the patterns that need
// it. In update-teach mode the learnt thresholds are lowered instead and
// written back into the element description.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/patterns/PatternJsonForms.h"

namespace keypoints {

// Per-cell working data of the cell checks, one entry per cell record.
struct CellWork {
  std::vector<std::vector<cv::KeyPoint>> inlierPoints;
  std::vector<int32_t> presentCounts;
  std::vector<int32_t> predictedCounts;
  // The fuller cell rules: the inliers of each cell as reference key-point
  // indices, the key points hidden under a text field that are not inliers,
  // the predicted count and whether the cell passed.
  std::vector<std::vector<int32_t>> currentInliers;
  std::vector<uint64_t> covered;
  std::vector<uint64_t> predicted;
  std::vector<uint8_t> passed;
};

class KeyPointsDecision {
 public:
  virtual ~KeyPointsDecision() = default;

  void setup(const cv::Mat& sample, const cv::Mat& rawSample, const cv::Mat& reference, int32_t resolution,
             const std::vector<cv::KeyPoint>& inlierPoints, cv::Point2f offset, int32_t imageResolution);
  // Always 0; an empty flag list leaves every output as it was.
  int32_t decide(bool& passed, bool shiftOutside, bool updateMode, Json::Value& description,
                 const std::vector<int64_t>& flags, std::vector<patterns::CellRecord> cellRecords,
                 int32_t& probability, std::vector<cv::Rect>& badRects);
  int32_t getTotalProbability(int32_t inliers);
  // -1 without cell records, else 0.
  int32_t getProbabilityByCells(int32_t& probability, const std::vector<int64_t>& flags,
                                std::vector<int64_t>& badCells, bool fewSamples);

  // The cell checks. These plain forms judge a cell by the inliers among
  // its key points (L1) against its learnt lower count (f0), with a margin
  // of 2, or 5 under degradation; a richer key-point manager overrides them.
  virtual void predictCellCounts(int32_t inliers, const std::vector<int64_t>& flags, CellWork& work);
  virtual void checkStableCells(CellWork& work, std::vector<int64_t>& badCells);
  virtual void checkPoorCells(int32_t inliers, CellWork& work, std::vector<int64_t>& badCells);

  Json::Value params;
  std::vector<patterns::CellRecord> cells;
  cv::Mat sampleImage;
  cv::Mat referenceImage;
  cv::Mat rawSampleImage;
  int32_t resolution = 0;
  int32_t imageResolution = 0;
  cv::Point2f offset;
  std::vector<cv::KeyPoint> keyPoints;
  std::vector<cv::Rect> cellRects;
  std::vector<cv::Rect> searchRects;
  std::vector<cv::Rect> movedRects;
  bool updateMode = false;
  bool degradation = false;
  bool rewritten = false;
  // "expertMode": the learnt lower counts of the cells are widened first.
  bool expertMode = false;
  // Relaxed or safe mode of the check: the total threshold is lowered as for
  // a page of another resolution class.
  bool relaxed = false;

 private:
  void checkCells(bool stable, CellWork& work, std::vector<int64_t>& badCells);
};

}  // namespace keypoints
