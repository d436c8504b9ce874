// Pattern seen in transmitted light (a watermark or see-through register):
// the taught reference searched in the element's area of the transmitted or
// transmitted-infrared page image.
#pragma once

#include <json/value.h>

#include "authenticity/patterns/elements/UniquePattern.h"
#include "results/records/authenticity_records.h"

namespace patterns {

// The verdict of a presence p (percent) against the threshold; the slot's
// "LightIndex" chooses the low-contrast diagnose (23 for 64, else 5).
void TransPatternVerdict(float p, float threshold, bool lowContrast, bool glare, bool critical,
                         TAuthenticityImageElement& element);

class CTransPattern : public CUniquePattern {
 public:
  ~CTransPattern();
  int32_t reset() override;
  int32_t loadImages() override;
  // 0 with the slot filled; -17002 no image of the light, no usable header,
  // bad "rect" or no search rectangle; -17006 no reference or a failed crop;
  // -17005 no histogram or result images.
  int32_t CheckTransPattern(Json::Value& desc, TAuthenticityImageElement& element, common::log::function_scope& log);

  cv::Mat transmittedMat;
  cv::Mat transmittedIrMat;
};

}  // namespace patterns
