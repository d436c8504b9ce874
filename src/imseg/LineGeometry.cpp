/*
 * Builds and joins recognised lines, carries symbol boxes from a scaled and turned field image
 * back to image coordinates, and weakens ruled lines by morphology. Positions refer to metrics
 * records by the index firstMetric, which joinLines shifts while it appends the records of several
 * lines. collectSymbolBoxes sends the boxes of recognised fields through mapSymbolRect, and
 * suppressLines runs one or two passes whose kernel comes from lineKernelSize.
 */
#include "imseg/LineGeometry.h"

#include <opencv2/imgproc.hpp>

namespace imseg {

namespace {

void oneMetricsRecord(RecognizedLine& line, int32_t top, int32_t bottom) {
  // Resizing keeps a first record that is already there, so its values other than top and bottom
  // survive.
  line.metrics.resize(1);
  line.metrics[0].top() = top;
  line.metrics[0].bottom() = bottom;
}

}  // namespace

void setSingleLine(RecognizedLine& line, const LineBox& box) {
  if (line.positions.empty()) {
    LinePosition p;
    p.box = box;
    line.positions.push_back(p);
  }
  line.positions.resize(1);
  oneMetricsRecord(line, box.top, box.bottom);
}

void setPositionsFromRects(RecognizedLine& line, const std::vector<cv::Rect>& rects) {
  line.positions.clear();
  for (const cv::Rect& r : rects) {
    LinePosition p;
    p.box = {r.x, r.y + r.height, r.x + r.width, r.y};
    line.positions.push_back(p);
  }
  if (!rects.empty()) oneMetricsRecord(line, rects[0].y, rects[0].y + rects[0].height);
}

int32_t joinLines(RecognizedLine& line, const std::vector<RecognizedLine>& lines) {
  // The positions are emptied but the metrics are kept and appended to, so `line` must not be an
  // element of `lines`.
  line.positions.clear();
  for (const RecognizedLine& part : lines) {
    const int32_t before = static_cast<int32_t>(line.metrics.size());
    line.metrics.insert(line.metrics.end(), part.metrics.begin(), part.metrics.end());
    for (LinePosition p : part.positions) {
      // Indices into the part's own records become indices into the joined list: with three
      // records before it, index 0 becomes 3.
      p.firstMetric += before;
      line.positions.push_back(std::move(p));
    }
    LinePosition separator = line.positions.empty() ? LinePosition() : line.positions.back();
    separator.box.left = separator.box.right + 2;
    separator.box.right = separator.box.left + 6;
    // This is the index of the first record the next part will append, so the separator after the
    // last part would point past the end; it is removed after the loop.
    separator.firstMetric = static_cast<int32_t>(line.metrics.size());
    separator.candidates = {{'^', 0.95f}};
    line.positions.push_back(std::move(separator));
  }
  if (!line.positions.empty()) line.positions.pop_back();
  return 0;
}

cv::Rect mapSymbolRect(const cv::Rect& field, const LineBox& box, float scale, int32_t angle) {
  // `scale` must not be zero. A 200 x 40 field at (100, 50) with scale 0.5 gives W 100; at 90
  // degrees a box with left 10, right 20, top 5, bottom 15 becomes x 100 + 170 = 270, y 70, 20 x
  // 20.
  const int W = static_cast<int>(static_cast<float>(field.width) * scale);
  const int H = static_cast<int>(static_cast<float>(field.height) * scale);
  const float inverse = 1.0f / scale;
  auto down = [inverse](int v) { return static_cast<int>(static_cast<float>(v) * inverse); };
  const int L = box.left, B = box.bottom, R = box.right, T = box.top;
  switch (angle) {
    case 90:
      return {field.x + down(W - B), field.y + down(L), down(B - T), down(R - L)};
    case 180:
      return {field.x + down(W - R), field.y + down(H - B), down(R - L), down(B - T)};
    case 270:
      return {field.x + down(T), field.y + down(H - R), down(B - T), down(R - L)};
    default:
      return {field.x + down(L), field.y + down(T), down(R - L), down(B - T)};
  }
}

void collectSymbolBoxes(const std::vector<RecognizedFieldBoxes>& fields, float scale,
                        std::vector<FieldSymbolBoxes>& out) {
  if (out.size() < fields.size()) out.resize(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    const RecognizedFieldBoxes& f = fields[i];
    if (!f.recognised) continue;
    FieldSymbolBoxes record;
    record.angle = f.angle;
    record.fieldBox = {f.rect.x, f.rect.y, f.rect.x + f.rect.width, f.rect.y + f.rect.height};
    for (const LineBox& b : f.symbols) {
      const cv::Rect r = mapSymbolRect(f.rect, b, scale, f.angle);
      record.symbolBoxes.emplace_back(r.x, r.y, r.x + r.width, r.y + r.height);
    }
    out[i] = std::move(record);
  }
}

cv::Size lineKernelSize(const cv::Mat& image, int32_t size, bool horizontal) {
  // A size that does not fit into half the image falls back to 30. Size 10 gives 36 x 1
  // horizontally (35 made even) and 3 x 21 vertically.
  const int32_t b = size >= 1 && size < image.rows / 2 && size < image.cols / 2 ? size : 30;
  if (horizontal) {
    const int32_t k = 7 * b / 2;
    return {k + k % 2, 1};
  }
  return {3, 2 * b + 1};
}

namespace {

void suppressPass(const cv::Mat& input, bool horizontal, int32_t size, cv::Mat& output) {
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, lineKernelSize(input, size, horizontal));
  cv::Mat closed;
  // The closing fills dark strokes shorter than the kernel, so long dark lines are what remains;
  // inverted, they lie above the mean and brighten the input when added.
  cv::morphologyEx(input, closed, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
  cv::Mat inverse;
  cv::bitwise_not(closed, inverse);
  cv::Mat centred;
  cv::subtract(inverse, cv::mean(inverse), centred, cv::noArray(), inverse.type());
  cv::add(input, centred, output, cv::noArray(), input.type());
}

}  // namespace

int32_t suppressLines(const cv::Mat& image, int32_t direction, int32_t size, cv::Mat& output) {
  if (image.empty()) return -1;
  switch (direction) {
    case 1:
    case 4:
      suppressPass(image, true, size, output);
      break;
    case 2:
    case 8:
      suppressPass(image, false, size, output);
      break;
    case 3:
    case 12:
      suppressPass(image, true, size, output);
      // The second pass works on the result of the first; the clone keeps its input apart from the
      // output it writes.
      if (!output.empty()) suppressPass(output.clone(), false, size, output);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace imseg
