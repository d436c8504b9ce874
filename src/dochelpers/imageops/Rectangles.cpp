// Integer rectangle operations.
#include "dochelpers/imageops/Rectangles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <json/value.h>

#include "common/text/StringUtils.h"
#include "dochelpers/fields/rel_rect.h"

cv::Rect& RectFromLTRB(cv::Rect& out, const TRect& edges) {
  out = cv::Rect(edges.left, edges.top, edges.right - edges.left, edges.bottom - edges.top);
  return out;
}

TRect& RectToLTRB(TRect& out, const cv::Rect& rect) {
  out = TRect{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  return out;
}

void ScaleRect(cv::Rect& rect, float factor) {
  if (rect.width == 0 || rect.height == 0) return;
  auto scaled = [factor](int v) { return static_cast<int>(std::lround(static_cast<float>(v) * factor)); };
  rect = cv::Rect(scaled(rect.x), scaled(rect.y), scaled(rect.width), scaled(rect.height));
}

TRect& ClipLTRBToSize(TRect& out, const TRect& edges, cv::Size size) {
  out = TRect{0, 0, 0, 0};
  if (edges.left == edges.right) return out;
  if (edges.top == edges.bottom && size.width != 0 && size.height != 0) return out;
  // The edges may be a record's values anywhere in the 32-bit range: the
  // rectangle is cut to the image in 64 bits, what is kept lies within it.
  cv::Rect clipped;
  if (edges.top != edges.bottom && size.width != 0 && size.height != 0) {
    const int64_t x0 = std::max<int64_t>(edges.left, 0);
    const int64_t x1 = std::min<int64_t>(edges.right, size.width);
    const int64_t y0 = std::max<int64_t>(std::min(edges.top, edges.bottom), 0);
    const int64_t y1 = std::min<int64_t>(std::max(edges.top, edges.bottom), size.height);
    if (x1 > x0 && y1 > y0)
      clipped = cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
  }
  if (edges.top < edges.bottom) {
    out = TRect{clipped.x, clipped.y, clipped.x + clipped.width, clipped.y + clipped.height};
  } else {
    out = TRect{clipped.x, clipped.y + clipped.height, clipped.x + clipped.width, clipped.y};
  }
  return out;
}

int32_t GetFieldRectFromRelRect(const Json::Value& field, cv::Size size, int32_t scale,
                                cv::Rect& out) {
  if (!field.isObject()) return 1;
  const Json::Value& member = field["relRect"];
  const std::string text = member.isString() ? member.asString() : std::string();
  if (text.empty()) return 1;
  int32_t quad[4] = {0, 0, 0, 0};
  StringUtils::ParseIntQuad(text, quad);
  TRect pixels{};
  RelRectToAbsolute(TRect{quad[0], quad[1], quad[2], quad[3]}, scale, size.height, pixels);
  TRect clipped{};
  ClipLTRBToSize(clipped, pixels, size);
  if (clipped.right == clipped.left || clipped.bottom == clipped.top) return 1;
  out = cv::Rect(clipped.left, size.height - clipped.bottom, clipped.right - clipped.left,
                 clipped.bottom - clipped.top);
  return 0;
}

int32_t MergeRectsIfNear(cv::Rect& first, const cv::Rect& second, double factor) {
  const int margin = static_cast<int>(std::max(1.0, factor) * 2.0);
  const cv::Rect grown(first.x - margin / 2, first.y - margin / 2, first.width + margin,
                       first.height + margin);
  const int overlapWidth = std::min(second.x + second.width, grown.x + grown.width) -
                           std::max(grown.x, second.x);
  const int overlapHeight = std::min(second.y + second.height, grown.y + grown.height) -
                            std::max(grown.y, second.y);
  if (overlapWidth < 1 || overlapHeight < 1) return 0;
  const int left = std::min(first.x, second.x);
  const int top = std::min(first.y, second.y);
  const int right = std::max(first.x + first.width, second.x + second.width);
  const int bottom = std::max(first.y + first.height, second.y + second.height);
  first = cv::Rect(left, top, right - left, bottom - top);
  return 1;
}

void MergeNearRects(std::vector<cv::Rect>& rects, double factor) {
  for (size_t i = 0; i < rects.size(); ++i) {
    size_t j = i + 1;
    while (j < rects.size()) {
      if (MergeRectsIfNear(rects[i], rects[j], factor) == 1) {
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }
}
