// Colour stripe: a printed band whose luminescence under UV light shows in
// known colour planes; the band is found across the element's area and the
// share of its length that shows is measured.
#pragma once

#include <vector>

#include <json/value.h>

#include "authenticity/patterns/elements/UniquePattern.h"
#include "results/records/authenticity_records.h"

namespace patterns {

// The colour planes (0 blue, 1 green, 2 red) a "channel" value names.
std::vector<int32_t> SelectColourPlanes(int32_t channel);
// The default threshold of a plane count: 75 for one, 33 n - 10 for more.
int32_t DefaultStripThreshold(size_t planes);
// First and last entry of the band in a one-row or one-column mask (-1, -1
// when there is none), widened with `widen`.
void FindStripRun(const cv::Mat& mask, bool single, bool widen, int32_t& s, int32_t& e);
// 0 no stripe colour, 1 plain, 2 undecided.
int32_t ClassifyStripColour(const cv::Mat& strip, int32_t channel);
int32_t AccumulateStripProfile(const cv::Mat& plane, cv::Mat& profile, bool single);
cv::Mat StripPlaneProfile(cv::Mat plane);
// 0 with the window [s, e], 1 when it is too narrow.
int32_t FindProfileWindow(const cv::Mat& profile, int32_t& s, int32_t& e);

class ColorStrip : public CUniquePattern {
 public:
  ~ColorStrip() { ColorStrip::reset(); }
  int32_t reset() override;
  int32_t loadImages() override;
  // 0 with a verdict, -1 without one.
  int32_t CheckColorStrip(Json::Value& desc, const cv::Mat& stripe, cv::Point offset,
                          TAuthenticityImageElement& element, common::log::function_scope& log);

  cv::Mat uvMat;
};

}  // namespace patterns
