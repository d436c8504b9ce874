// Hole layouts of perforated numbers: a layout pattern or one character as
// signs with physical widths, signs as pixel positions and 8-bit template
// signals, and the correlation peaks found, filtered and grouped into evenly
// spaced runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

namespace perforation {

struct PerforationSign {
  char character = '_';  // '_' a gap, 'C' a hole in the per-hole layouts, else the mask character
  float width = 0;       // metres
  int32_t x = 0;         // pixels
  int32_t pixelWidth = 0;
};

struct TemplatePeak {
  uint64_t position = 0;
  float score = 0;
};

// The reading context of one perforated field.
struct Perforation {
  Json::Value settings;  // "font", "baseSize", "baseSizeSpace", "mask"
  Json::Value font;      // the font entry of "Perforation.json"
  float horizontalScale = 1.0f;
  float verticalScale = 1.0f;
  int32_t resolution = 7000;
  std::vector<std::string> patterns;

  int32_t dotCount(char cls) const;
  float gapFactor(char cls) const;
  float baseSize() const;
  float baseSizeSpace() const;
  // The width of one character of the class, in metres.
  float characterWidth(char cls) const;
  std::vector<PerforationSign> getHorSignParse() const;
  std::vector<PerforationSign> getHorSignDots(const std::string& pattern) const;
  std::vector<PerforationSign> getSymbolSigns(int32_t count, bool horizontal, bool classC) const;
  std::vector<PerforationSign> getVerSignParse() const;
  static std::string trimPattern(const std::string& pattern);
  int32_t widestPatternWidth() const;
  uint32_t peakWindow() const;
};

// The non-gap signs with their x and width in pixels at `scale` px/m.
std::vector<PerforationSign> signsToPixels(const std::vector<PerforationSign>& signs, int32_t scale);
// The 8-bit template: 255 over holes and characters, 0 over gaps; one row
// when horizontal, else one column.
cv::Mat renderSigns(const std::vector<PerforationSign>& signs, int32_t scale, bool horizontal);
// Peaks of the normalised correlation of the template over the signal above
// the threshold, at least `window` apart from the run's maximum.
void findPeaks(const cv::Mat& signal, const cv::Mat& templ, float threshold, uint32_t window,
               std::vector<TemplatePeak>& peaks);
// Drops peaks too close or a last one too far, and fills a single missing
// peak with the midpoint; 0, or -1 for fewer than two peaks (list kept).
int32_t filterPeakSpacing(std::vector<TemplatePeak>& peaks);
// The spacings of neighbouring peaks; false for an empty list.
bool peakSpacings(const std::vector<TemplatePeak>& peaks, std::vector<int32_t>& spacings);
// The start of the first run of `count` peaks spaced as the median (within
// 2); 0 or -1.
int32_t findEvenRun(const std::vector<TemplatePeak>& peaks, int32_t count, int32_t& start);
// The start of `count` evenly spaced peaks after dropping peaks at either
// end whose spacing is off the median by more than 5 %; 0 or -1.
int32_t findEvenRunTrimmed(const std::vector<TemplatePeak>& peaks, int32_t count, int32_t& start);

}  // namespace perforation
