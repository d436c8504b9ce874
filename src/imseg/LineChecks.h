// Checks and refinements of a field's image and recognised lines: the
// contrast test that decides whether a field is read at all, the widening of
// each line's ends by the text-segmentation image, and the font check of
// each line against the font the description expects.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "imseg/FieldModel.h"

namespace imseg {

enum class FieldContrast {
  None,    // no spread between the dark and the bright levels: skip the field
  Narrow,  // a spread below the engine's minimum: the field keeps no mask
  Enough,
};

// The contrast of a one-channel 8-bit field image: the dark count is
// (h / 3) * trunc(h) pixels, `textHeight` being the description's text
// height in its stored unit, the bright count 5 % of the pixels. An empty or
// multi-channel image has no contrast.
FieldContrast fieldContrast(const cv::Mat& image, float textHeight, int32_t minimumRange);

// The top-down rectangle of a non-empty line whose symbol rows count from
// the bottom of an image of `imageRows` rows: from the first symbol's left
// to the last symbol's right edge, rows from the first symbol.
cv::Rect lineImageRect(const LineRecord& line, int32_t imageRows);

// The new left (`towardsLeft`) or right edge of a line in a segmentation
// crop: columns are scanned from `start` outwards; a column's brightness is
// the mean of its brightest 10 % of pixels (0 in a crop of fewer than ten
// rows). Within half the crop height of the start every column above 200
// moves the edge to it; beyond, the edge follows column by column and stops
// at the first column of 200 or less. The left edge is the column itself,
// the right edge one past it; `start` itself when nothing moves it.
int32_t widenedEdge(const cv::Mat& segmentation, int32_t start, bool towardsLeft);

// The text-segmentation image of a crop: false when none is available.
using SegmentationSource = std::function<bool(const cv::Mat& crop, cv::Mat& segmentation)>;
// The font identifier of a line image (rows bottom-up): false when none.
using FontSource = std::function<bool(const cv::Mat& line, int32_t& fontId)>;

// Widens both ends of every non-empty line of a field in its white-light
// image (symbol rows bottom-up, `white` top-down): the line rectangle is
// clipped, padded by round(2a) columns and round(0.25a) rows (a the clipped
// height), clipped again, and its segmentation image moves the first
// symbol's left and the last symbol's right edge.
void widenLineEnds(std::vector<LineRecord>& lines, const cv::Mat& white, const SegmentationSource& segment);

// The font of every non-empty line of the field image: the line rectangle
// clipped, padded by round(0.25a) on all sides and clipped again, flipped to
// bottom-up rows and classified: one entry per non-empty line, in line
// order, with 0 when the classifier gives no identifier.
struct LineFont {
  size_t lineIndex = 0;
  int32_t fontId = 0;
};
std::vector<LineFont> classifyLineFonts(const std::vector<LineRecord>& lines, const cv::Mat& image,
                                        const FontSource& classify);

// The module-backed sources (the text-segmentation and font-classifier
// module through the orchestrator).
SegmentationSource moduleSegmentation();
FontSource moduleFontClassifier();

}  // namespace imseg
