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

void roughSearchAroundRegion(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                             const cv::Mat& gradY, const SymbolRegion& regionA, const SymbolRegion& regionB,
                             std::vector<DetectionQuad>& out);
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
