// Integer rectangles in edge form (left, top, right, bottom) and
// origin-size form (cv::Rect): conversion, scaling, clipping, merging of
// nearby rectangles and the pixel rectangle of a field's relative rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/types.hpp>

#include "results/records/geometry_records.h"

namespace Json {
class Value;
}

// (left, top, right - left, bottom - top).
cv::Rect& RectFromLTRB(cv::Rect& out, const TRect& edges);
// (x, y, x + width, y + height).
TRect& RectToLTRB(TRect& out, const cv::Rect& rect);
// Each value times the factor, rounded half away from zero; a rectangle
// without width or height stays as it is.
void ScaleRect(cv::Rect& rect, float factor);
// The edge rectangle clipped to (0, 0, width, height), keeping its vertical
// orientation (top below bottom stays so); all zero when nothing is left.
TRect& ClipLTRBToSize(TRect& out, const TRect& edges, cv::Size size);
// The pixel rectangle of the field description's "relRect" text (fractions of
// the page width in units of 1e-9, y upward) on an image of `size` whose
// width in pixels is `scale`, clipped to the image, in bottom-up row order.
// 0 on success; 1 for an absent, empty or degenerate rectangle (`out` untouched).
int32_t GetFieldRectFromRelRect(const Json::Value& field, cv::Size size, int32_t scale,
                                cv::Rect& out);
// When the second rectangle touches the first grown by a margin of
// max(1, factor) x 2 pixels, the first becomes the union of both: 1; else 0.
int32_t MergeRectsIfNear(cv::Rect& first, const cv::Rect& second, double factor);
// One pass of MergeRectsIfNear over the list: each element absorbs and erases
// the later elements near it.
void MergeNearRects(std::vector<cv::Rect>& rects, double factor);
