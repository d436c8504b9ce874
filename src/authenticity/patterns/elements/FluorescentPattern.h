// Fluorescent object: the page under white light compared with the page
// under white and UV light together; the object's share of the area and its
// shape against the taught reference decide.
#pragma once

#include <json/value.h>

#include "authenticity/patterns/elements/UniquePattern.h"
#include "results/records/authenticity_records.h"

namespace patterns {

// Raises the score to the first of the seven largest blobs of the mask whose
// match in the reference beats it. Returns 0.
int32_t FindBestBlobMatch(const cv::Mat& reference, const cv::Mat& mask, float& score);
// The verdict of b object pixels among `total` with the best shape score
// found against "threshOk" / 100.
void FluorescentVerdict(int64_t b, int64_t total, float shapeScore, float shapeThreshold,
                        TAuthenticityImageElement& element);

class CFluorescentPattern : public CUniquePattern {
 public:
  ~CFluorescentPattern() { CUniquePattern::reset(); }
  // 0 with a verdict; -1 missing images, reference or resolution; -17002 an
  // unusable image or rectangle.
  int32_t CheckFluorescentPattern(const TResultContainerList* list, const Json::Value& desc,
                                  TAuthenticityImageElement& element);
};

}  // namespace patterns
