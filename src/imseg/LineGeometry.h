// Geometry of recognised text lines: a line set up from one box or from
// symbol rectangles, several lines of a field joined into one with
// separators, symbol boxes mapped from a scaled and rotated field image back
// to image coordinates, and the suppression of ruled lines on field images.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace imseg {

// A box in image pixels with its bottom below its top.
struct LineBox {
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
  int32_t top = 0;
};

struct LineCandidate {
  int32_t code = 0;
  float probability = 0.0f;
};

struct LinePosition {
  LineBox box;
  int32_t firstMetric = 0;
  std::vector<LineCandidate> candidates;
};

// Thirteen values, each INT_MAX while unset; `top` and `bottom` are the
// ones written here.
struct LineMetrics {
  int32_t values[13] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX,
                        INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX};
  int32_t& top() { return values[0]; }
  int32_t& bottom() { return values[1]; }
  // The rows of the line's lower and upper edge (the tenth and eleventh values).
  int32_t& baseLineBottom() { return values[9]; }
  int32_t& baseLineTop() { return values[10]; }
  int32_t baseLineBottom() const { return values[9]; }
  int32_t baseLineTop() const { return values[10]; }
};

struct RecognizedLine {
  std::vector<LinePosition> positions;
  std::vector<LineMetrics> metrics;
};

// Exactly one position (a new one with `box` when there was none) and one
// metrics record whose top and bottom are the box's.
void setSingleLine(RecognizedLine& line, const LineBox& box);
// One position per rectangle (x, y + height, x + width, y); one metrics
// record from the first rectangle. An empty list leaves no position and the
// metrics as they were.
void setPositionsFromRects(RecognizedLine& line, const std::vector<cv::Rect>& rects);
// The lines one after the other, a "^" position between two of them; 0.
int32_t joinLines(RecognizedLine& line, const std::vector<RecognizedLine>& lines);
// A symbol box of the field image scaled by `scale` and turned by `angle`
// (90, 180, 270; anything else is upright) as a rectangle of the image.
cv::Rect mapSymbolRect(const cv::Rect& field, const LineBox& box, float scale, int32_t angle);

// The symbol boxes of one field in image coordinates (x1, y1, x2, y2).
struct FieldSymbolBoxes {
  int32_t angle = 0;
  cv::Vec4i fieldBox;
  std::vector<cv::Vec4i> symbolBoxes;
};
// A field of the document's field list: its rectangle and, once recognised,
// the rotation of its image and the symbol boxes in it.
struct RecognizedFieldBoxes {
  cv::Rect rect;
  bool recognised = false;
  int32_t angle = 0;
  std::vector<LineBox> symbols;
};
// Entry i of `out` for field i when that field has a result; other entries
// stay as they are (`out` grows to the field count).
void collectSymbolBoxes(const std::vector<RecognizedFieldBoxes>& fields, float scale,
                        std::vector<FieldSymbolBoxes>& out);

// Brightens long straight dark lines (1 or 4 horizontal, 2 or 8 vertical, 3
// or 12 both) by a closing with a line kernel whose inverted, mean-centred
// result is added back; 0, or -1 for an empty image. Other directions leave
// `output` untouched.
int32_t suppressLines(const cv::Mat& image, int32_t direction, int32_t size, cv::Mat& output);
// The kernel of one pass: `horizontal` k x 1, else 3 x (2 b + 1).
cv::Size lineKernelSize(const cv::Mat& image, int32_t size, bool horizontal);

}  // namespace imseg
