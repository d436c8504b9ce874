// Geometry shared by the pattern checks: the overlapping cell grid over a
// pattern image, cells moved into a sample and widened into search areas,
// description rectangles (millimetres, y from the page's lower edge) turned
// into image pixels, growing a rectangle inside an image, cutting a list of
// rectangles to an area and a paired crop of two images. Rectangles are
// (x, y, width, height); image sizes (columns, rows).
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace patterns {

// Cells of `cell` size every s / 2 pixels; the last column and row of
// cells are stretched to the edge or followed by a strip. Returns 0.
int32_t tileCells(const cv::Mat& image, cv::Size cell, int32_t s, std::vector<cv::Rect>& out);
// The cells moved by the offset and grown by 5 millimetres at `resolution`
// pixels per metre, limited to the image.
std::vector<cv::Rect> expandCellRects(const std::vector<cv::Rect>& cells, cv::Size image, cv::Point2f offset,
                                      int32_t resolution);
// A description rectangle scaled to pixels, its y axis turned top-down and
// clipped to the image. Returns 0.
int32_t mmRectToImageRect(const cv::Rect& d, int32_t resolution, cv::Size image, cv::Rect& out);
// Grows the rectangle by the margin inside the image, moving it back by what
// the clip took off vertically; -1 (unchanged) for a degenerate input or a
// result of 3 pixels or less either way.
int32_t InflateRectWithinImage(cv::Rect& rect, cv::Size image, int32_t margin);
// Each rectangle cut to the area and made relative to it; empty ones go.
int32_t clipRectsToRect(std::vector<cv::Rect>& rects, const cv::Rect& area);
// `a` cropped around `inner` grown by a quarter of the width difference,
// `b` cropped to `outer`; an empty crop leaves its image. Returns 0.
int32_t cropAroundRect(const cv::Rect& inner, const cv::Rect& outer, cv::Mat& a, cv::Mat& b);

}  // namespace patterns
