// The two symbol detectors: one works on hints made from stroke-width
// components, the other scores an image patch with a forest first; both end
// with the exact guard-pattern search. Also the symbol patches, the hint
// area beside a component, rectangle growth and the small operations on
// detection quadrilaterals.
#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>

#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/GuardPatterns.h"
#include "barcodes/pdf417reader/Records.h"

namespace pdf417reader {

DetectionQuad makeDetection();
std::array<cv::Point2f, 4> detectionFromCorners(const cv::RotatedRect& rect);
DetectionQuad detectionFromRect(const cv::Rect& rect);
cv::RotatedRect rectFromDetection(const DetectionQuad& quad);

// The kinds to search for when `knownKinds` are already known.
int32_t kindsToSearch(int32_t knownKinds);

class ISymbolDetectorOnHints {
 public:
  virtual ~ISymbolDetectorOnHints() = default;
  virtual bool detect(int32_t knownKinds, const SymbolHint& hint, const SMat& image, const cv::RotatedRect& area,
                      SymbolRegion& out) = 0;
  // The same with the area one of two: a detector that reads more of it
  // than the exact search does has it chosen first.
  virtual bool detectInEither(int32_t knownKinds, const SymbolHint& hint, const SMat& image, const AreaChoice& area,
                              SymbolRegion& out) {
    return detect(knownKinds, hint, image, area.chosen(), out);
  }
};

class SymbolDetectorOnHints : public ISymbolDetectorOnHints {
 public:
  bool detect(int32_t knownKinds, const SymbolHint& hint, const SMat& image, const cv::RotatedRect& area,
              SymbolRegion& out) override;
  // The area goes to the exact search as it is, chosen only if the search
  // wants it.
  bool detectInEither(int32_t knownKinds, const SymbolHint& hint, const SMat& image, const AreaChoice& area,
                      SymbolRegion& out) override;

  float growth = 5.0f;
  float thinGrowth = 100.0f;
  double thinAspect = 0.06;

 private:
  bool detectOn(int32_t knownKinds, const SymbolHint& hint, const SMat& image, const cv::RotatedRect& area,
                const AreaChoice* choice, SymbolRegion& out);
};

// A hint patch the model scores: twice the hint, turned upright, 60 x 20.
class SymbolPatch : public SymbolHint {
 public:
  SymbolPatch(const cv::Mat& image, const cv::RotatedRect& r);
  void features(cv::Mat& out) const override;
  double endOverlap(const cv::RotatedRect& r) const override;

  cv::Point2f axis;
  double moduleHint = 0.0;
  cv::Mat patch;
};

class MLSymbolDetector : public ISymbolDetectorOnHints, public ISorter {
 public:
  bool detect(int32_t knownKinds, const SymbolHint& hint, const SMat& image, const cv::RotatedRect& area,
              SymbolRegion& out) override;

  float scoreThreshold = 0.3f;
  double thinAspect = 0.1;
};

bool findExactPattern(const cv::RotatedRect& rect, const cv::Rect& bounds, const cv::Mat& image,
                      const cv::RotatedRect& area, SymbolRegion& out);
void hintAreaFromComponent(double factor, const cv::RotatedRect& rect, cv::Point2f direction, const cv::Mat& texture,
                           cv::RotatedRect& out);
// The two areas hintAreaFromComponent chooses from: the rectangle stretched
// along `direction`, moved by `factor` times its long side one way (`plus`)
// and the other (`minus`).
void hintAreasBeside(double factor, const cv::RotatedRect& rect, cv::Point2f direction, cv::RotatedRect& plus,
                     cv::RotatedRect& minus);
// Whether hintAreaFromComponent chooses `plus`: its texture's mean is the
// higher.
bool texturePicksPlus(const cv::RotatedRect& plus, const cv::RotatedRect& minus, const cv::Mat& texture);
void growSide(cv::Point2f direction, float factor, cv::RotatedRect& rect);
void growAcrossWithin(cv::Point2f direction, float factor, cv::RotatedRect& rect, const cv::Rect& bounds);
void growWithin(double factor, cv::RotatedRect& rect, const cv::Rect& bounds);

}  // namespace pdf417reader
