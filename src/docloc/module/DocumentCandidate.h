// A candidate outline of the classic detector and the document positions
// made from it; the orientation test against a reference position and the
// small measures applied to positions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/types.hpp>

#include "results/records/document_position_records.h"

namespace docloc {

struct LineGroup;

struct CandidateSide {
  int32_t coveredLength = -1;
  float coverageRatio = 1.0f;
  int32_t overhangLength = 0;
  float overhangRatio = 0;
  const LineGroup* group = nullptr;
};

struct DocumentCandidate {
  float width = 0, height = 0;
  bool scored = false;
  float probability = 0, combinedProbability = 0, penaltySum = 0;
  float probabilityByProportion = 0, probabilityBySize = 0;
  int32_t format = 3;
  float cornerDeviation = 0, deviationSum = 0;
  bool mrzInRange = false, mrzFit = false;
  float mrzCornerFit = 0, mrzPositionFit = 0;
  float mrzPositionTerm = 0, mrzCornerTerm = 0, sizeTerm = 0, uncoveredTerm = 0, overhangTerm = 0,
        uncoveredPlusOverhang = 0, contourTerm = 0;
  float angle = 0;
  uint8_t sharedContours = 0, imageBorderSides = 0;
  std::array<CandidateSide, 4> sides{};
  // Slots 1 to 4: left-bottom, right-bottom, right-top, left-top.
  std::array<cv::Point2f, 4> corners{};
  cv::Point2f centre{};

  // One record, or two ID-3 pages for a spread (format 5), scaled by 1 / s
  // and given the perspective flag; appended to `out`.
  void toBoundsResults(const TBoundsResult* reference, float scale, bool perspective,
                       std::vector<TBoundsResult>& out);
};

using CandidatePtr = std::shared_ptr<DocumentCandidate>;

// toBoundsResults of every candidate into `out`, emptied first.
void toBoundsResultsAll(std::vector<CandidatePtr>& candidates, const TBoundsResult* reference, float scale,
                        bool perspective, std::vector<TBoundsResult>& out);

// True when the record fits the reference better turned by 180 degrees
// (its LeftBottom and RightBottom nearer the reference's when swapped).
bool fitsTurned(const std::array<cv::Point2f, 4>& corners, const TBoundsResult& reference);
// Swaps LeftTop with RightBottom and LeftBottom with RightTop.
void turnHalf(TBoundsResult& position);

// The record with Dpi 0, Center, Inverse and ResultStatus 0 and its height
// snapped to the format's aspect when within tolerance; `out` holds it alone.
void snapToFormatAspect(const TBoundsResult& position, std::vector<TBoundsResult>& out, bool perspective);
// 1 when every corner lies on the image border; 0 for an angle more than 2
// degrees from a right angle.
float borderCoverageScore(const TBoundsResult& position, int32_t imageWidth, int32_t imageHeight);
// The largest deviation of a side from the nearest multiple of 90 degrees.
float quadrangleSkew(const TBoundsResult& position);
// Corners of `second` nearer than `distance` to a corner of `first` take its value.
void snapQuadCorners(const std::array<cv::Point2f, 4>& first, std::array<cv::Point2f, 4>& second, float distance);

}  // namespace docloc
