// The cell decision of the key-point manager's check. It takes the plain
// key-point decision and replaces its cell checks with the fuller rules: a
// cell's expected inliers are predicted from where the total lies between the
// learnt totals, key points hidden under text fields count as present, and a
// cell that falls short is only reported when its image content also fails a
// template test against the reference (with the learnt per-cell scores of
// template matching when the pattern has them).
//
// Cell record fields as the reference stores them:
//   f0 teachMin, f1 teachMax, f2 meanInliers, f3 totalAtMin, f4 totalAtMax,
//   flag stable, f6 cellIndex, f7 strongKeyPoints, L1 keyPointIndices,
//   L2 keyPointStability.
// The base's grid lists are used as: cellRects the grid over the reference,
// searchRects the grid moved into the crop and grown by 5 mm, movedRects the
// grid moved into the crop; sampleImage is the preprocessed crop,
// rawSampleImage the crop, referenceImage the reference.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "authenticity/keypoints/KeyPointsDecision.h"

namespace keypoints {

class KeyPointsCellDecision : public KeyPointsDecision {
 public:
  // Reference key points whose place moved by the offset lies in one of the
  // rectangles go to excludedKeyPoints. Always 0.
  int32_t markExcludedKeyPoints(const std::vector<cv::KeyPoint>& points, cv::Point2f offset,
                                const std::vector<cv::Rect>& rects);
  // The learnt template-matching cells with their 7-mm grid over the
  // reference, the same cells centred in the crop and grown by 5 mm, and the
  // top-left corners of those.
  void setTemplateCells(const std::vector<patterns::CellRecord>& records);
  // Per cell: the current inliers, the covered count and the predicted count.
  // Always 0.
  int32_t predictCellInliers(int32_t total, const std::vector<int64_t>& flags, CellWork& work);
  // Whether the reference's cut around the cell is found in the crop's cut
  // with a score at or above the threshold (or the learnt cell score).
  bool checkCellTemplate(int64_t index, float threshold) const;

  void predictCellCounts(int32_t inliers, const std::vector<int64_t>& flags, CellWork& work) override;
  void checkStableCells(CellWork& work, std::vector<int64_t>& badCells) override;
  void checkPoorCells(int32_t inliers, CellWork& work, std::vector<int64_t>& badCells) override;

  std::vector<uint64_t> excludedKeyPoints;
  std::vector<patterns::CellRecord> templateCells;
  std::vector<cv::Rect> templateGrid;
  std::vector<cv::Rect> templateSearchCells;
  std::vector<cv::Point> templatePoints;
};

// Normalised correlation coefficient of the template at its best place in
// the image (MatchTemplateLocate, mode 0): the larger of the magnitudes of
// the lowest and highest scores; 0 when either is empty or the template is
// larger than the image. Colour images are compared in grey.
float matchTemplateInRect(const cv::Mat& templ, const cv::Mat& image);

// Margin by which a stable cell may fall short of its predicted count: two
// for every five predicted, or with "degradation" five for every five and
// five more (12 predicted: 4, or 15).
uint64_t stableCellMargin(uint64_t predicted, bool degradation);

}  // namespace keypoints
