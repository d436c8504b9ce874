// Field contrast, line-end widening by text segmentation and the line font
// check.
#include "imseg/LineChecks.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/images/image_content_checks.h"
#include "dochelpers/imageops/Histograms.h"

namespace imseg {

FieldContrast fieldContrast(const cv::Mat& image, float textHeight, int32_t minimumRange) {
  if (image.empty() || image.channels() != 1 || image.depth() != CV_8U) return FieldContrast::None;
  std::vector<int32_t> counts;
  if (CalcHistogram(image, counts, 256, 0, 256) != 0 || counts.size() != 256) return FieldContrast::None;
  // A height that is not finite counts as 0, so it cannot reach the clamp as NaN, which std::clamp
  // would pass on to the integer cast.
  const double h = std::isfinite(textHeight) ? static_cast<double>(textHeight) : 0.0;
  // A height of 30.5 gives 30.5 / 3 * 30 = 305 pixels.
  const double darkCount = (h / 3.0) * std::trunc(h);
  const double pixels = static_cast<double>(image.total());
  // Counts are bounded by the image's pixels, which keeps the conversion in
  // range whatever the description holds.
  const int32_t dark = static_cast<int32_t>(std::clamp(darkCount, 0.0, pixels));
  const int32_t bright = static_cast<int32_t>(0.05 * pixels);
  int32_t low = 0, high = 0, range = 0;
  if (HistogramSpreadOfArray(counts.data(), dark, bright, &low, &high, &range) != 0) return FieldContrast::None;
  return range < minimumRange ? FieldContrast::Narrow : FieldContrast::Enough;
}

// Accepts the first symbol's top and bottom in either order. A line without symbols gives an empty
// rectangle. No row is added to the height, so rows 40 and 60 of 100 give y = 40 and height 20.
cv::Rect lineImageRect(const LineRecord& line, int32_t imageRows) {
  if (line.symbols.empty()) return cv::Rect();
  const RecordRect& first = line.symbols.front().rect;
  const RecordRect& last = line.symbols.back().rect;
  const int32_t top = std::max(first.top, first.bottom);
  const int32_t bottom = std::min(first.top, first.bottom);
  return cv::Rect(first.left, imageRows - top, last.right - first.left, top - bottom);
}

namespace {

// Mean of the brightest tenth of the column's pixels; 0 for fewer than ten
// rows.
double columnBrightness(const cv::Mat& grey, int32_t column) {
  const int32_t count = grey.rows / 10;
  if (count <= 0) return 0.0;
  std::vector<uint8_t> levels(static_cast<size_t>(grey.rows));
  for (int32_t r = 0; r < grey.rows; ++r) levels[static_cast<size_t>(r)] = grey.at<uint8_t>(r, column);
  // Only the leading `count` levels need sorting, for instance 2 of 25 rows.
  std::partial_sort(levels.begin(), levels.begin() + count, levels.end(), std::greater<uint8_t>());
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i) sum += levels[static_cast<size_t>(i)];
  return sum / count;
}

// A one-channel 8-bit image is returned without copying and shares its pixels with the input, so
// the result should only be read. Other depths are saturated, not scaled: 300 becomes 255.
cv::Mat greyOf(const cv::Mat& image) {
  if (image.empty()) return cv::Mat();
  cv::Mat grey;
  if (image.channels() == 3)
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  else if (image.channels() == 4)
    cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
  else
    grey = image;
  if (grey.depth() != CV_8U) grey.convertTo(grey, CV_8U);
  return grey;
}

// Clipping comes last, so padding shrinks at the image border.
cv::Rect padded(const cv::Rect& r, int32_t columns, int32_t rows, const cv::Rect& bounds) {
  return cv::Rect(r.x - columns, r.y - rows, r.width + 2 * columns, r.height + 2 * rows) & bounds;
}

}  // namespace

int32_t widenedEdge(const cv::Mat& segmentation, int32_t start, bool towardsLeft) {
  const cv::Mat grey = greyOf(segmentation);
  if (grey.empty()) return start;
  const int32_t reach = grey.rows / 2;
  const int32_t step = towardsLeft ? -1 : 1;
  // The first column looked at: left of the left edge, or the right edge's
  // own column (one past the line).
  int32_t column = towardsLeft ? start - 1 : start;
  int32_t edge = start;
  // The distance counts from the start and is not reset by text. In a crop 40 rows high, scanning
  // right from column 100, gaps are passed over up to column 119, and the first column without
  // text from 120 on stops the scan. A start outside the crop ends the loop at once and is
  // returned unchanged.
  for (int32_t distance = 0; column >= 0 && column < grey.cols; ++distance, column += step) {
    const bool text = columnBrightness(grey, column) > 200.0;
    if (text)
      edge = towardsLeft ? column : column + 1;
    else if (distance >= reach)
      break;
  }
  return edge;
}

void widenLineEnds(std::vector<LineRecord>& lines, const cv::Mat& white, const SegmentationSource& segment) {
  if (white.empty() || !segment) return;
  const cv::Rect bounds(0, 0, white.cols, white.rows);
  for (LineRecord& line : lines) {
    if (line.symbols.empty()) continue;
    const cv::Rect clipped = lineImageRect(line, white.rows) & bounds;
    if (clipped.empty()) continue;
    const double a = clipped.height;
    const cv::Rect crop = padded(clipped, static_cast<int32_t>(std::lround(2.0 * a)),
                                 static_cast<int32_t>(std::lround(0.25 * a)), bounds);
    if (crop.empty()) continue;
    cv::Mat segmentation;
    // The source receives a copy, so it cannot alter the white image. Sizes must match because the
    // segmentation's columns are mapped back by adding crop.x alone.
    if (!segment(white(crop).clone(), segmentation) || segmentation.size() != crop.size()) continue;
    SymbolRecord& first = line.symbols.front();
    SymbolRecord& last = line.symbols.back();
    const int32_t left = crop.x + widenedEdge(segmentation, first.rect.left - crop.x, true);
    const int32_t right = crop.x + widenedEdge(segmentation, last.rect.right - crop.x, false);
    first.rect.left = left;
    last.rect.right = right;
    // The alternative rectangle has to follow when it is in use, or the two would disagree about
    // the line's end.
    if (first.useAltRect) first.altRect.left = left;
    if (last.useAltRect) last.altRect.right = right;
  }
}

std::vector<LineFont> classifyLineFonts(const std::vector<LineRecord>& lines, const cv::Mat& image,
                                        const FontSource& classify) {
  std::vector<LineFont> fonts;
  if (image.empty() || !classify) return fonts;
  const cv::Rect bounds(0, 0, image.cols, image.rows);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].symbols.empty()) continue;
    LineFont font;
    // Lines without symbols get no entry, so the position in `fonts` may differ from the position
    // in `lines`; this index links them.
    font.lineIndex = i;
    const cv::Rect clipped = lineImageRect(lines[i], image.rows) & bounds;
    if (!clipped.empty()) {
      const int32_t pad = static_cast<int32_t>(std::lround(0.25 * clipped.height));
      const cv::Rect crop = padded(clipped, pad, pad, bounds);
      cv::Mat stored;
      cv::flip(image(crop), stored, 0);
      int32_t id = 0;
      // A line outside the image or a failed classification keeps the default 0, and its entry is
      // still added.
      if (classify(stored, id)) font.fontId = id;
    }
    fonts.push_back(font);
  }
  return fonts;
}

// The module call signals success with a zero result, so it is negated to fit the true-on-success
// rule of the source.
SegmentationSource moduleSegmentation() {
  return [](const cv::Mat& crop, cv::Mat& segmentation) {
    return !common::images::TransformImageByModule(crop, segmentation);
  };
}

// The result is negated here too, and the identifier is written straight into the caller's
// variable.
FontSource moduleFontClassifier() {
  return [](const cv::Mat& line, int32_t& fontId) { return !common::images::GetFontIdOfImage(line, &fontId); };
}

}  // namespace imseg
