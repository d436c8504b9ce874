// Infrared-invisible print: an object that shows under white light and
// vanishes under infrared. Away from the portrait the taught reference must
// be present in the white and absent in the infrared image; on the portrait
// the object is a row of repeated symbols that must run on under the
// portrait with the same step, phase and height.
#pragma once

#include <vector>

#include <json/value.h>

#include "authenticity/patterns/elements/UniquePattern.h"
#include "results/records/authenticity_records.h"

namespace patterns {

// Pattern centres of a correlation map (or one-row profile) above 0.65,
// sorted by x and moved by o; -1 when none.
int32_t FindPatternPeaks(const cv::Mat& map, int32_t a, cv::Point2f ref, cv::Point2f o,
                         std::vector<cv::Point2f>& points);
// Mean of the n values nearest the mean of all.
float RobustMean(std::vector<float> values, size_t n);
// Step s (in: the estimate) and phase of a row of pattern points about r.
int32_t EstimatePatternStep(const std::vector<cv::Point2f>& points, cv::Point2f r, cv::Point2f& s, cv::Point2f& phase);
// Whether the band shows blank paper where the pattern should run.
bool IsPatternMissing(const cv::Mat& band, int32_t w, int32_t n);
// Correlation maps of the reference in the band: both orientations, and upside down.
void BuildPatternMatchMaps(const cv::Mat& band, const cv::Mat& reference, cv::Mat& m1, cv::Mat& m2);
// Whether the search rectangle lies on the portrait by half its area or more.
bool IRTakesPhotoPath(const cv::Rect& search, const cv::Rect& portrait);
// Teach rule of the presence path: "threshOk" := pi when pi exceeds it by more than 10.
void IRPresenceTeach(float pi, Json::Value& desc);
// The presence-path verdict with pi and pw in percent.
void IRPresenceVerdict(float pi, float pw, int32_t threshold, bool glare, bool critical,
                       TAuthenticityImageElement& element);
// The photo-path verdict from the measured differences.
struct SymbolRowMeasure {
  bool badStep = false;
  float badStepResidual = 0.0f;
  float percentShiftX = 0.0f;
  float percentShiftY = 0.0f;
  float deffStep = 0.0f;
};
void IRSymbolRowVerdict(const SymbolRowMeasure& m, TAuthenticityImageElement& element);

class CIRInvisiblePattern : public CUniquePattern {
 public:
  ~CIRInvisiblePattern();
  int32_t reset() override;
  // 0 when the check ran; -17002 missing or invalid input; -17005 the
  // reference has no grey form; -1 the photo path cannot estimate the step.
  int32_t IRInvisiblePattern(Json::Value& desc, TAuthenticityImageElement& element);
  // The photo path on the white image W at descResolution.
  int32_t IRInvisPattern(const cv::Mat& w, const cv::Mat& e, const cv::Rect& p, int32_t id,
                         TAuthenticityImageElement& element);
  // Rows of the pattern left and right of the portrait, and the bound above them.
  void LocatePatternRows(cv::Mat& m1, cv::Mat& m2, int32_t& a, int32_t& b, int32_t& c) const;

  int32_t descResolution = 0;
  cv::Mat maps[7];
  // The portrait at descResolution, top-down on the white image.
  cv::Rect portrait;
};

}  // namespace patterns
