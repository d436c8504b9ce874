#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace nuvex {

// The pages detector places a page's corners to a few of its input pixels,
// several image pixels at full size. Each side of the found outline is moved
// onto the straight contrast edge the image shows near it: along the side,
// profiles across it are searched for the outermost strong transition, and a
// line fitted through the positions that agree (most of the side's length)
// replaces the side. A side without such an edge keeps its place. The corners
// are the crossings of the adjacent sides, in the outline's own order.
// Returns true when at least one side moved.
bool refinePageEdges(const cv::Mat& image, std::vector<cv::Point2f>& quad);

// Boxes of the page's grey picture (8-bit grey, BGR or BGRA), smoothed as the
// edge search smooths it: pixel for pixel what the smoothing of the whole
// picture gives there. Each box is cut to the page; a window is empty when
// nothing is left of its box or the picture is not one of those kinds.
std::vector<cv::Mat> smoothedGreyWindows(const cv::Mat& image, const std::vector<cv::Rect>& boxes);

// The box of a page of `page`'s size that the samples of a profile read:
// steps from..to along `normal` from `base`, each sample bilinear between
// the four pixels around its place (places off the page held at its edge).
// Empty when from > to.
cv::Rect profileBox(cv::Size page, cv::Point2f base, cv::Point2f normal, int from, int to);

}  // namespace nuvex
