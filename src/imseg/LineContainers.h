// Moving a field between the recognition object and the line set the
// pipeline stages visit: removing lines, building the output lines with their
// symbol boxes, reading the field's text and confidence, turning a field
// upside down, taking text lines read by another source, and the contrast
// enhancement of line images.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "imseg/BidiSettings.h"
#include "imseg/TextLines.h"

namespace imseg {

// Languages written right to left.
const std::set<int64_t>& rtlLcids();

// Keeps the per-line lists (dump contexts, sequences, line images, scales,
// steps, offsets) of the lines whose sequence the predicate refuses, in
// order; the line rectangles stay as they are.
void removeLinesIf(RichTextLines& lines, const std::function<bool(const CTCSequence&)>& predicate);

// One output line per line that has both a rectangle and a sequence,
// appended to the field's output lines. Right-to-left fields write their
// display-order text to "outputText_afterSemantics.txt" of the line's dump
// folder; probabilities below 0.9 are raised to 0.9; symbols without a box
// get one from their position and the line height.
void buildOutputLines(RichTextLines& lines, TextLinesData& field, const BidiSettings& bidi);
// The same with the engine's Bidi settings.
void buildOutputLines(RichTextLines& lines, TextLinesData& field);

// One entry per symbol: the symbol, then its alternatives, all with the
// symbol's rectangle (an empty rectangle past the end of `rects`).
void symbolsToCandidates(const CTCSequence& sequence, const std::vector<cv::Rect>& rects,
                         std::vector<SymbolCandidates>& out);

// The first candidates as UTF-16 units, lines joined by "^".
std::u16string fieldText(const TextLinesData& field);
size_t lineCount(const TextLinesData& field);
// The mean probability of the first candidates of all lines; 0 for none.
float meanProbability(const TextLinesData& field);

// A field held bottom up: its images and, per line, two corners
// (x1, y1, x2, y2) in bottom-up coordinates.
struct BottomUpField {
  cv::Mat image;
  cv::Mat whiteImage;
  std::vector<cv::Vec4i> lines;
};
TextLinesData makeTopDownField(const BottomUpField& source);

// The field image turned by 180 degrees (the second image stays), the line
// rectangles mapped and their order reversed, the output lines emptied.
void rotateField180(TextLinesData& field);

// A text line read by another source, in field-image coordinates.
struct ExternalTextLine {
  cv::Rect rect;
  std::string text;  // UTF-8
};
// Takes every external line that lies at least 75 % inside `fieldRect`,
// one candidate per character of the engine's character set with boxes
// dividing the line evenly; the taken lines leave `external`. -1 when there
// is no external line, else 0.
int32_t takeExternalLines(std::vector<ExternalTextLine>& external, const cv::Rect& fieldRect, LineSymbols& out);

// The characters of `text` that the engine's symbol tables know, in order;
// the text unchanged while the tables are empty.
std::u16string FilterByCharacterSet(const std::u16string& text);

// Contrast-limited adaptive histogram equalisation, clip limit 1, tiles of
// about 48 pixels; colour images on the lightness of Lab.
void enhanceContrast(cv::Mat& image);

// Whether an 8-bit image has a dark background, from its grey histogram.
bool isDarkBackground(const cv::Mat& image);

}  // namespace imseg
