// Variable pattern: an area whose luminescence under UV or axial white light
// shows a given hue over a given share of its surface; on the portrait it is
// judged as photo luminescence, against a fifth of the share and, failing
// that, by the luminescent shapes of the taught reference.
#pragma once

#include <json/value.h>

#include "authenticity/patterns/elements/UniquePattern.h"
#include "results/records/authenticity_records.h"

namespace patterns {

// The verdict of share a (percent) against the threshold at the element's
// resolution: 0 with the slot's verdict written, or -17023 with nothing
// written (a share above 1 % below 12000 pixels per metre).
int32_t VariablePatternVerdict(double a, double threshold, int32_t resolution, TAuthenticityImageElement& element);
// The hue window of "hue" and "hueDisp" (degrees) on the 0-179 hue plane:
// 255 (or the kept value without wrap) where the hue lies in the window.
// Values of the plane outside the window become 0; with wrap the plane is
// 255 inside the window.
void ApplyHueWindow(cv::Mat& hue, int32_t hueDegrees, int32_t dispersionDegrees, bool& wrapped);

class CVariablePattern : public CUniquePattern {
 public:
  ~CVariablePattern();
  int32_t reset() override;
  // 0 with a written result; -17002 no reference; -17023 resolution too low
  // for a verdict; -17009 bad "channel"; -1 for an empty working image.
  int32_t CheckVariablePattern(const cv::Mat& working, const cv::Mat& photo, Json::Value& desc,
                               TAuthenticityImageElement& element, common::log::function_scope& log);
  int32_t CheckPhotoLuminescence(Json::Value& desc, TAuthenticityImageElement& element, int32_t threshold,
                                 common::log::function_scope& log);

  cv::Mat photoImage;
  cv::Mat workingImage;
  cv::Mat darkMask;
  bool bright = false;
  cv::Mat huePlane;
  cv::Mat lightnessPlane;
  cv::Mat saturationPlane;
  bool listedDocument = false;
  bool photoOverlap = false;
  int32_t listedProbabilityThreshold = 70;
  int32_t probabilityThreshold = 55;
  int32_t minimumResolution = 12000;
  double darkShare = 0.33;

  void makeDarkMask();
  int32_t makeHueMask(const Json::Value& desc);
  double hueAreaPercent(const Json::Value& desc) const;
  int32_t writeResult(const Json::Value& desc, TAuthenticityImageElement& element);
  int32_t backgroundLevel(int32_t mode) const;
  int32_t templatesProbability(const Json::Value& desc, int32_t p) const;

 private:
  bool effectiveBright_ = false;
};

}  // namespace patterns
