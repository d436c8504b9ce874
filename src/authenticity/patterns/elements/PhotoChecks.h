// The two portrait checks run after the element walk. Both report a defect
// only: they fill the slot and return 0 when they find one, 1 when the
// portrait looks sound.
#pragma once

#include <json/value.h>

#include "authenticity/patterns/elements/UniquePattern.h"
#include "results/records/authenticity_records.h"

namespace patterns {

// The portrait printed in infrared-absorbing ink must not look the same
// under infrared as under white light.
class CPhotoCrossCorr : public CUniquePattern {
 public:
  CPhotoCrossCorr(const TRawImageContainer* white, const TRawImageContainer* infrared);
  ~CPhotoCrossCorr();
  int32_t reset() override;
  int32_t loadImages() override;
  // -17002 no list or portrait field; 0 unusable images (slot unchanged) or
  // a strong correlation (slot filled); 1 otherwise.
  int32_t check(const TResultContainerList* list, TAuthenticityImageElement& element);

  cv::Mat whiteMat;
  cv::Mat irMat;
};

// A score above this is a strong correlation.
inline constexpr float kPhotoCrossCorrLimit = 0.89f;
// The correlation verdict of a score: true when it is reported.
bool PhotoCorrelationReported(float score);

// A luminescent halo around the portrait under UV light.
class CPhotoHalo {
 public:
  CPhotoHalo(const cv::Mat& infrared, const cv::Mat& white, const cv::Mat& uv, int32_t resolution);
  // -17002 no list, portrait field or image; 0 a halo (slot filled); 1 otherwise.
  int32_t check(const TResultContainerList* list, TAuthenticityImageElement& element);

  // The portrait mask and the edge band of the region of the white image.
  void buildHaloMasks(const cv::Rect& region, cv::Mat& portrait, cv::Mat& band) const;
  static bool hasContrast(const cv::Mat& grey);
  // The dilation kernel size of a resolution.
  static int32_t kernelSize(int32_t resolution);

  cv::Mat irMat;
  cv::Mat whiteMat;
  cv::Mat uvMat;
  int32_t resolution = 0;
};

}  // namespace patterns
