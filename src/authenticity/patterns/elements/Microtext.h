// Microtext: printing too fine to reproduce, seen only on a high-resolution
// image; the taught reference and the sample are compared by the matches
// that agree on one translation, against a bound that grows with the area.
#pragma once

#include <json/value.h>

#include "authenticity/patterns/elements/UniquePattern.h"
#include "results/records/authenticity_records.h"

namespace patterns {

// The inlier bound of an area of width x height description units when the
// check runs at r pixels per metre and the reference was taught at descRes.
int32_t MicrotextThreshold(int32_t width, int32_t height, int32_t r, int32_t descResolution);

class CMicrotext : public CUniquePattern {
 public:
  ~CMicrotext() { CUniquePattern::reset(); }
  // Puts the image of the element's light into its slot: 0 found, 1 not.
  int32_t initialize(const TResultContainerList* list, const Json::Value& desc, common::log::function_scope& log);
  // 0 with the slot filled; -1 without image, reference or resolution;
  // -17002 for a "rect" outside 1-200.
  int32_t CheckMicrotext(const Json::Value& desc, TAuthenticityImageElement& element);
};

}  // namespace patterns
