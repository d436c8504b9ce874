// Small OpenCV geometry operations shared by several processing modules:
// blobs of a binary mask, fitting one rectangle into another, perspective
// transforms between rectangles, warping with a border and a debug drawing.
// Sizes are (width, height) in pixels; rectangles are left, top, right,
// bottom.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "results/records/geometry_records.h"

// Binary threshold, 7x7 erosion, then dilation by a square of
// trunc(6 x scale) - 1 pixels, all in place; nothing for an empty image.
void CleanBinaryMask(cv::Mat& image, double threshold, double maxValue, double scale);

// The rotated rectangles of the outer blobs of a cleaned mask whose area,
// truncated, is greater than `minArea`. The image is changed in place.
std::vector<cv::RotatedRect> FindBlobRects(cv::Mat& image, int32_t minArea);

// The source scaled to fit the destination, keeping its aspect ratio, and
// centred; all zero unless every size is positive.
TRectF FitRectInto(cv::Size source, cv::Size destination);

// The 3x3 transform mapping the corners of `from` onto those of `to`: by a
// least-squares homography with `robust`, else the exact four-point form.
cv::Mat PerspectiveBetweenRects(const TRectF& from, const TRectF& to, bool robust);

// The inverse by singular value decomposition; empty for an empty matrix.
cv::Mat invertMatrix(const cv::Mat& matrix);

// Resizes to `intermediate` (bilinear), then warps by `transform` into
// `output` with replicated borders; empty for empty inputs or a zero area.
cv::Mat ResizeAndWarp(const cv::Mat& image, const cv::Mat& transform, cv::Size intermediate,
                      cv::Size output);

// Warps the image, fitted and centred, into `output` of `destination` size;
// the border replicates the edge unless the colour's second to fourth
// components are not all 0, then it is filled with the colour. Returns the
// transform (empty for an empty image, which leaves `output` unchanged).
cv::Mat WarpImageWithBorder(const cv::Mat& image, cv::Size destination, cv::Mat& output,
                            const cv::Scalar& border);

// The map resized to the network size and warped by the inverse transform
// to the image size (both bilinear, border replicated); empty when the map
// or the transform is empty or a size has no area.
cv::Mat WarpMaskBack(const cv::Mat& map, const cv::Mat& inverse, cv::Size network, cv::Size image);

// Stamp regions of a one-channel 8-bit mask (changed in place): above 150
// becomes 255, the rest 0; eroded once with a 7 x 7 square, dilated once with
// an 8 x 8 one; the outer contours whose area, truncated, exceeds minArea
// give their minimum-area rotated rectangles, in contour order.
std::vector<cv::RotatedRect> FindStampRegions(cv::Mat& mask, int32_t minArea);

// The transform from a rectangle of the destination's aspect ratio that
// covers the whole source, centred on it, onto the destination inset by
// the margins (fractions of its width and height). Empty when a size is not
// positive.
cv::Mat CoverPerspective(cv::Size source, cv::Size destination, cv::Point2f margins);

// Draws the closed polygon in red with each corner's index, on a colour
// image (a grey one is converted in place); nothing for an empty image or
// fewer than four points.
void DrawNumberedPolygon(cv::Mat& image, const std::vector<cv::Point2f>& points);
