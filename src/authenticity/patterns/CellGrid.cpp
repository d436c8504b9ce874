/*
 * Plain rectangle arithmetic without shared state: results depend on the arguments alone and are
 * returned or written into the rectangles, lists and images passed in. tileCells makes a list of
 * cells that expandCellRects can turn into search areas; the other functions stand on their own.
 * Clipping is done by intersecting with the image or area.
 */
#include "authenticity/patterns/CellGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Rectangles.h"

namespace patterns {
namespace {

bool SumOverflows(int64_t a, int64_t b) {
  const int64_t s = a + b;
  return s > std::numeric_limits<int32_t>::max() || s < std::numeric_limits<int32_t>::min();
}

cv::Rect ClipToImage(const cv::Rect& r, const cv::Mat& image) {
  if (r.width <= 0 || r.height <= 0 || image.cols <= 0 || image.rows <= 0) return {};
  return r & cv::Rect(0, 0, image.cols, image.rows);
}

}  // namespace

// Appends to out without clearing it, column by column. A cell as wide or as high as the image
// gives one rectangle over the whole image instead.
int32_t tileCells(const cv::Mat& image, cv::Size cell, int32_t s, std::vector<cv::Rect>& out) {
  const int cols = image.cols;
  const int rows = image.rows;
  const int w = cell.width;
  const int h = cell.height;
  if (w >= cols || h >= rows) {
    out.emplace_back(0, 0, cols, rows);
    return 0;
  }
  const int step = std::max(1, s / 2);
  for (int x = 0; x < cols; x += step) {
    if (x + w >= cols) continue;
    for (int y = 0; y < rows; y += step) {
      if (y + h >= rows) continue;
      cv::Rect c(x, y, w, h);
      cv::Rect extra(0, 0, 0, 0);
      // No second full cell fits to the right. With 100 columns, w 40 and a step of 20, x = 20
      // leaves 80 columns, more than 60, and gets a strip at 60 of width 39; x = 40 leaves 60 and
      // is stretched to width 59. Both end at 99.
      if (x + 2 * w >= cols) {
        if (cols - x > 1.5 * w) extra = cv::Rect(x + w, y, std::abs(cols - (x + w) - 1), h);
        else c.width = std::abs(cols - x - 1);
      }
      if (y + 2 * h >= rows) {
        if (rows - y > 1.5 * h) {
          // Without a strip to the right, the one below takes the cell's x and its possibly
          // stretched width. Otherwise the strip keeps its x and moves to the corner, as a cell
          // has one extra at most.
          if (extra.x == 0 && extra.width == 0) {
            extra.x = x;
            extra.width = c.width;
          }
          extra.y = y + h;
          extra.height = std::abs(rows - (y + h) - 1);
        } else {
          c.height = std::abs(rows - y - 1);
        }
      }
      out.push_back(c);
      if (extra.x + extra.width != 0 && extra.y + extra.height != 0) out.push_back(extra);
    }
  }
  return 0;
}

std::vector<cv::Rect> expandCellRects(const std::vector<cv::Rect>& cells, cv::Size image, cv::Point2f offset,
                                      int32_t resolution) {
  // Multiplied in 64 bits against overflow, fraction dropped: 4000 gives 20 pixels, 11811 gives
  // 59.
  const int32_t e = static_cast<int32_t>(static_cast<int64_t>(resolution) * 5 / 1000);
  std::vector<cv::Rect> out;
  out.reserve(cells.size());
  for (const cv::Rect& c : cells) {
    const float sx = static_cast<float>(c.x) + offset.x;
    const float sy = static_cast<float>(c.y) + offset.y;
    const auto trunc = [](float v) {
      // Casting a float outside the int range is undefined. NaN fails the comparisons too and
      // becomes 0.
      if (!(v > -2147483520.0f && v < 2147483520.0f)) return v > 0 ? std::numeric_limits<int32_t>::max() : 0;
      return static_cast<int32_t>(v);
    };
    const int32_t fx = trunc(sx);
    const int32_t fy = trunc(sy);
    // Clamping the corner to 0 does not shorten the size: x 10, width 100 and e 20 give x 0 and
    // width 140 in a wide enough image.
    cv::Rect r(std::max<int64_t>(0, static_cast<int64_t>(fx) - e), std::max<int64_t>(0, static_cast<int64_t>(fy) - e),
               static_cast<int>(std::min<int64_t>(image.width - 1, static_cast<int64_t>(c.width) + 2 * e)),
               static_cast<int>(std::min<int64_t>(image.height - 1, static_cast<int64_t>(c.height) + 2 * e)));
    if (SumOverflows(r.x, r.width)) {
      r.x = fx;
      r.width = c.width;
    }
    if (SumOverflows(r.y, r.height)) {
      r.y = fy;
      r.height = c.height;
    }
    out.push_back(r);
  }
  return out;
}

int32_t mmRectToImageRect(const cv::Rect& d, int32_t resolution, cv::Size image, cv::Rect& out) {
  out = d;
  ScaleRect(out, static_cast<float>(resolution) / 1000.0f);
  // In an image 1000 high, y 100 and height 200 give 700. The max keeps y from going negative when
  // the rectangle reaches past the image.
  out.y = std::max(out.y + out.height, image.height) - out.y - out.height;
  if (out.width != 0 && out.height != 0 && image.width != 0 && image.height != 0)
    out &= cv::Rect(0, 0, image.width, image.height);
  else
    out = cv::Rect(0, 0, 0, 0);
  return 0;
}

int32_t InflateRectWithinImage(cv::Rect& rect, cv::Size image, int32_t margin) {
  if (image.width <= 0 || image.height <= 0 || rect.width <= 0 || rect.height <= 0) return -1;
  const cv::Rect bounds(0, 0, image.width, image.height);
  cv::Rect g(rect.x - margin, rect.y - margin, rect.width + 2 * margin, rect.height + 2 * margin);
  cv::Rect c = g & bounds;
  // Only rows are shifted after the clip; lost columns stay lost. In an image 100 high, y 80,
  // height 15 and margin 10 reach row 105, so the start moves up by 5 to 65.
  if (c.height != g.height) {
    const int l = std::abs(g.height - c.height);
    g.y = rect.y != 0 ? rect.y - margin - l : rect.y - margin + l;
    c = g & bounds;
  }
  if (c.width <= 3 || c.height <= 3) return -1;
  rect = c;
  return 0;
}

int32_t clipRectsToRect(std::vector<cv::Rect>& rects, const cv::Rect& area) {
  std::vector<cv::Rect> kept;
  for (const cv::Rect& p : rects) {
    const cv::Rect i = p & area;
    if (i.width <= 0 || i.height <= 0) continue;
    const int x = i.x - area.x;
    const int y = i.y - area.y;
    const int w = x + i.width < area.width ? i.width : area.width - 1;
    const int h = y + i.height < area.height ? i.height : area.height - 1;
    kept.emplace_back(x, y, w, h);
  }
  rects.swap(kept);
  return 0;
}

int32_t cropAroundRect(const cv::Rect& inner, const cv::Rect& outer, cv::Mat& a, cv::Mat& b) {
  // Widths 200 and 100 give 25 pixels on all four sides. An inner rectangle wider than the outer
  // makes k negative and shrinks the crop.
  const int k = static_cast<int>((outer.width - inner.width) * 0.25);
  const cv::Rect r1 = ClipToImage(cv::Rect(inner.x - k, inner.y - k, inner.width + 2 * k, inner.height + 2 * k), a);
  const cv::Rect r2 = ClipToImage(outer, b);
  cv::Mat cropA, cropB;
  // The crops are independent, and 0 is returned even when one is left out.
  if (r1.area() > 0 && CropMat(a, cropA, r1) == 0 && !cropA.empty()) a = cropA;
  if (r2.area() > 0 && CropMat(b, cropB, r2) == 0 && !cropB.empty()) b = cropB;
  return 0;
}

}  // namespace patterns
