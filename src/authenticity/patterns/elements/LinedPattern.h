// Lined pattern: an area printed with a known number of fine parallel lines;
// the lines are counted across horizontal scan strips and the share of
// strips with the expected count is reported.
#pragma once

#include <vector>

#include <json/value.h>

#include "authenticity/patterns/elements/UniquePattern.h"
#include "results/records/authenticity_records.h"

namespace patterns {

// Edges of a one-row profile of dark lines on a light ground.
class LineEdgeDetector {
 public:
  // -1 for a profile that is neither one row nor one column, -2 without an
  // edge, 0 otherwise. x: half the expected line width in pixels.
  int32_t detect(const cv::Mat& profile, float x);

  int32_t threshold = 20;
  std::vector<float> positions;
  std::vector<int32_t> strengths;
  std::vector<int32_t> gaps;  // hundredths of a pixel
  std::vector<int32_t> midValues;

 private:
  std::vector<int32_t> derivative(const std::vector<float>& p) const;
  int32_t findEdges(const std::vector<int32_t>& d);
  void resolveSameSign(const std::vector<int32_t>& d);
  void correctPitch(float x, size_t length);
  int32_t edgeMidValues(const std::vector<float>& p);
};

// The credit of one strip: k lines counted, a expected.
double LinedStripCredit(int32_t k, int32_t a);
// Gaps between 50 x mm and 200 x mm (or the bounds given) counted from the
// second one, each counted gap skipping the next.
int32_t CountLineGaps(const std::vector<int32_t>& gaps, float low, float high);
// The verdict of percentage p against "threshOk" t.
void LinedPatternVerdict(int32_t p, int32_t t, bool critical, TAuthenticityImageElement& element);

class CLinedPattern : public CUniquePattern {
 public:
  ~CLinedPattern();
  int32_t reset() override;
  int32_t loadImages() override;
  // 0 with a verdict; -17002 no source image, bad "rect" or no search rectangle.
  int32_t LinedPattern(Json::Value& desc, TAuthenticityImageElement& element, common::log::function_scope& log);
  // The percentage 0..100 of strips whose count matches, or -1.
  int32_t measureLines(const cv::Mat& grey, int32_t expected, int32_t& percent);

  const TRawImageContainer* sourceImage = nullptr;
  cv::Mat uvMat;
  cv::Mat whiteMat;
};

}  // namespace patterns
