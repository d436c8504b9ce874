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

#include "results/records/visual_field_records.h"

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

// One glyph of a hole font.
struct PerforationGlyph {
  uint16_t code = 0;
  int32_t holes = 0;
  cv::Mat mask;  // h rows; 160 for a hole, 0 elsewhere

  // The best agreement of the cropped hole matrix with the mask over every
  // placement, as a share of the mask's pixels; 0 for an empty mask.
  float matchScore(const cv::Mat& dots) const;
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
  // The width of a space: (2 N - 1) holes, N the letter columns (the digit
  // columns for a font without letters).
  float spaceWidth() const;
  std::vector<PerforationSign> getHorSignParse() const;
  std::vector<PerforationSign> getHorSignDots(const std::string& pattern) const;
  std::vector<PerforationSign> getSymbolSigns(int32_t count, bool horizontal, bool classC) const;
  std::vector<PerforationSign> getVerSignParse() const;
  static std::string trimPattern(const std::string& pattern);
  int32_t widestPatternWidth() const;
  uint32_t peakWindow() const;

  // Field location on the prepared grey image (rows top-down): the hole
  // rows first, then the horizontal extent of each layout pattern by the
  // whole-pattern and the char-by-char method. On 0 the context holds the
  // chosen layout in "mask" and the measured scales. Otherwise -1, 7 (no
  // field rows), 8 (no layout located) or a dilation code.
  int32_t locateField(const cv::Mat& image, cv::Rect& rect);
  int32_t locateFieldV(const cv::Mat& image, cv::Rect& band);
  int32_t locateFieldHEntirely(const std::string& pattern, const cv::Mat& band, cv::Rect& rect, float& score);
  // `leftOut`, when given, receives the number of character peaks the
  // pattern leaves out although they continue its run at the median spacing
  // (`evenPeaksLeftOut`): holes found that the layout does not account for.
  int32_t locateFieldHCharByChar(const std::string& pattern, const cv::Mat& band, cv::Rect& rect, float& score,
                                 int32_t* leftOut = nullptr);

  // Reads the located field character by character into one line of the
  // output field: 0, 5 (unreadable or improbable), 6 (tops not aligned) or
  // the code of a failed symbol location.
  int32_t recognizeSymbols(const std::vector<PerforationGlyph>& glyphs, const cv::Mat& image, const cv::Rect& field,
                           bool removeColour, TDocVisualExtendedField& output) const;
  // The box of one character's holes in its cell along one direction: 0,
  // -1, 9 (vertical) or 10 (horizontal) without an even run of holes.
  int32_t locateSymbol(const cv::Mat& cell, int32_t holes, bool classD, bool horizontal, cv::Rect& box,
                       float& score) const;
  // The holes of one character of class `cls` in its box, matched into the
  // symbol's candidates over falling count limits, with one more pass on
  // the colour-removed image when two glyphs tie; the passes made.
  int32_t readSymbolHoles(const std::vector<PerforationGlyph>& glyphs, const cv::Mat& symbolImage, char cls,
                          bool removeColour, TSymbolResult& symbol) const;
  int32_t locateSymbolByTemplate(const cv::Mat& cell, int32_t holes, bool classD, bool horizontal, cv::Rect& box,
                                 float& score) const;
};

// One trial of the field location.
struct FieldLocation {
  int32_t code = 0;
  cv::Rect rect;
  float score = 0;
  Perforation context;
  // Char-by-char trials: the evenly spaced character peaks the pattern
  // leaves out.
  int32_t peaksLeftOut = 0;
};

struct PatternTrials {
  FieldLocation charByChar;
  FieldLocation entirely;
};

// The best normalised correlation (TM_CCOEFF_NORMED) of the template over
// the signal and where it lies; false when the template does not fit.
bool bestTemplateMatch(const cv::Mat& signal, const cv::Mat& templ, float& value, cv::Point& at);
// The rows of a strip against a column template: 0 with the matching rows,
// -1 when the template does not fit.
int32_t matchStrip(const cv::Mat& strip, const cv::Mat& templ, cv::Rect& rect, float& score);
// The trial to keep over the patterns in their order: 0, or 8 when no trial
// located its pattern.
int32_t chooseLocation(const std::vector<PatternTrials>& trials, FieldLocation& chosen);

// The hole matrix cut to the rows and columns holding a hole; empty unless
// the holes span at least two rows and two columns.
cv::Mat cropDots(const cv::Mat& holes);
// Up to four candidates of the glyphs fitting the mask character ("C" no
// digits, "D" digits only, else all), best first; "?" at 30 when none
// scores 0.3.
void matchGlyphs(const std::vector<PerforationGlyph>& glyphs, const cv::Mat& holes, char maskCharacter,
                 TSymbolResult& symbol);
// Repairs at most two tops that leave their neighbours by more than 5
// pixels: 0, or -1 for no tops or three and more off.
int32_t alignSymbolTops(std::vector<int32_t>& tops);
bool hasStrongContrast(const cv::Mat& image);
void edgeLevels(const cv::Mat& image, int32_t& low, int32_t& high);
cv::Mat toGrayRemovingColor(const cv::Mat& image);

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
// The peaks outside the run of `count` peaks from `start` that continue it
// on either side at the median spacing (within the 5 % of
// `findEvenRunTrimmed`); 0 when the run is not within the list.
int32_t evenPeaksLeftOut(const std::vector<TemplatePeak>& peaks, int32_t start, int32_t count);

}  // namespace perforation
