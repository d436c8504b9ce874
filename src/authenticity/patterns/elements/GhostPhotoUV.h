// Ghost photo: a second, smaller copy of the portrait printed in ink that
// shows under UV light, compared with the portrait under white light by a
// blurred template match and, for a borderline score, by key points.
#pragma once

#include <functional>

#include <json/value.h>

#include "authenticity/patterns/elements/UniquePattern.h"
#include "results/records/authenticity_records.h"

namespace patterns {

// Frame handling of an elliptic or rectangular ghost photo: the grey crop g
// and template T are changed in place; 0 when the ghost area was found.
int32_t MaskGhostPhotoEllipse(cv::Mat& g, cv::Mat& t, cv::Size size, int32_t frame);
int32_t FitGhostPhotoRectangle(cv::Mat& g, cv::Mat& t, cv::Size size, int32_t frame);

// The lower bound above which the key-point comparison is tried.
float GhostPhotoRescueFloor(int32_t threshold);
// The inliers needed to lift the probability to the threshold.
int32_t GhostPhotoRescueInliers(int32_t threshold);
// The probability after the key-point rescue: lifted to the threshold when
// it lies between the rescue floor and the threshold and `inliers` (asked
// only then) reaches the count needed.
float GhostPhotoRescue(float probability, int32_t threshold, const std::function<int32_t()>& inliers);
// Teach rule, then verdict; the slot gets "ElementResult" and "ElementDiagnose".
void GhostPhotoVerdict(float probability, Json::Value& desc, bool teach, TAuthenticityImageElement& element);

class CGhostPhotoUV : public CUniquePattern {
 public:
  ~CGhostPhotoUV();
  int32_t reset() override;
  int32_t loadImages() override;
  // 0 when the check ran (or no portrait template could be made), -17002
  // missing or invalid input, -17005 template larger than the search area.
  int32_t GhostPhotoUV(Json::Value& desc, TAuthenticityImageElement& element, common::log::function_scope& log);
  // The portrait crop C and its blurred, ghost-sized template T.
  int32_t getPortraitTemplate(const cv::Rect& ghost, int32_t ppm, const cv::Mat& white, cv::Mat& crop,
                              cv::Mat& templ) const;

  cv::Mat uvMat;
  cv::Mat whiteMat;
  cv::Mat irMat;
};

}  // namespace patterns
