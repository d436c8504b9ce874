// Rough detection: rotated rectangles proposed next to or between known guard
// regions are pulled onto the busiest texture by an energy fit, the distinct
// results become detection quadrilaterals.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "barcodes/pdf417reader/Records.h"

namespace pdf417reader {

class RoughDetection : public ISortable, public IScalable {
 public:
  RoughDetection();
  void features(cv::Mat& out) const override;
  double endOverlap(const cv::RotatedRect& r) const override;
  void scale(double factor) override;

  double score = 0.0;
  int32_t serial = 0;
  std::vector<cv::Point> points;
};

struct EnergyRectParams {
  int32_t dimensions = 4;
  int32_t iterations = 10;
  double sizeFactor = 0.06;
};

// What a rough search fits: the rectangles proposed, the directions tried
// and the points every fitted rectangle must hold (texture pixels).
struct RoughSearchPlan {
  std::vector<cv::RotatedRect> candidates;
  std::vector<cv::Point2f> directions;
  std::vector<cv::Point> mustContain;
};
// Whether fitting the plan makes at least one detection (it makes one for
// each proposed rectangle and attempt).
bool roughSearchFits(const RoughSearchPlan& plan);

// The search next to a known region (regionA, else regionB), in two steps:
// the plan (false when the region or the texture leaves nothing to fit),
// then its fits as detections at scale 1.0, highest score first.
bool planRoughSearchAroundRegion(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                                 const cv::Mat& gradY, const SymbolRegion& regionA, const SymbolRegion& regionB,
                                 RoughSearchPlan& plan);
std::vector<DetectionQuad> fitAroundRegion(const RoughSearchPlan& plan, const SMat& texture);
// Both steps, the fits added to `out` (sorted again as a whole).
void roughSearchAroundRegion(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                             const cv::Mat& gradY, const SymbolRegion& regionA, const SymbolRegion& regionB,
                             std::vector<DetectionQuad>& out);
// The search between a start and a stop region, in two steps: the plan
// (false when either is missing), then its fits at scale 1.0, added to `out`
// in the order of their scores.
bool planRoughSearchBetweenRegions(const SMat& texture, const SymbolRegion& start, const SymbolRegion& stop,
                                   RoughSearchPlan& plan);
void fitBetweenRegions(const RoughSearchPlan& plan, const SMat& texture, std::vector<RoughDetection>& out);
// Both steps; when `out` already holds detections that contain both regions,
// only those are kept and nothing is fitted.
void roughSearchBetweenRegions(const SMat& texture, const SymbolRegion& start, const SymbolRegion& stop,
                               std::vector<RoughDetection>& out);
void collectRoughDetections(const std::vector<cv::RotatedRect>& candidates, const std::vector<cv::Point2f>& directions,
                            const SMat& texture, const std::vector<cv::Point>& mustContain,
                            std::vector<RoughDetection>& out);
void widenRoughDetection(RoughDetection& detection);
DetectionQuad toDetectionQuad(RoughDetection detection);
// `integral`: the texture's CV_64F summed-area table when the caller keeps
// one for several fits; made here otherwise.
void refineRectByEnergy(const EnergyRectParams& params, const std::vector<cv::Point2f>& directions,
                        const cv::Mat& texture, RoughDetection& record, const cv::Mat* integral = nullptr);
cv::Point2f principalAxis(const cv::Mat& a, const cv::Mat& b, const cv::Mat& weights);
// A rotated rectangle brought inside a W x H image.
cv::RotatedRect clipRotatedRect(const cv::RotatedRect& rect, cv::Size image);

}  // namespace pdf417reader
