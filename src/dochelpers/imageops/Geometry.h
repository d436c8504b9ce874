// Copying, cropping, resizing, rotating and flipping 8-bit images
// (conventions in Histograms.h).
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

int32_t CopyMat(const cv::Mat& src, cv::Mat& dst);
// The part of the rectangle inside the image, copied (an empty destination
// when nothing is left). Always 0.
int32_t CropMat(const cv::Mat& src, cv::Mat& dst, const cv::Rect& rect);
// Bilinear resize; -1 for an empty source, a size without area, or an empty
// result.
int32_t ResizeMat(const cv::Mat& src, cv::Mat& dst, cv::Size size);
// Scales the image in place by b / a (nothing when that is 1); -1 for an
// empty image or a zero a or b. A ratio that leaves no pixel empties the image.
int32_t ResizeByRatio(cv::Mat& image, int32_t a, int32_t b);
// Turns by `angle` degrees counter-clockwise about the centre, keeping the
// source's size; uncovered pixels take the border colour. -1 for an empty source.
int32_t RotateMat(const cv::Mat& src, cv::Mat& dst, double angle, double centreX, double centreY,
                  const cv::Scalar& border);
// Turns about the centre by `angle` degrees (counter-clockwise) on a canvas
// grown to the turned bounding box; bilinear, black border. Always 0.
int32_t RotateMatExpanding(const cv::Mat& src, float angle, cv::Mat& dst);
// Turns the rows upside down in place; -1 for an empty image.
int32_t FlipMatVertically(cv::Mat& image);
// Quarter turns by a multiple of 90 degrees, whole turns taken off: 90 (or
// -270, 450) clockwise, 180 (or -180), 270 (or -90) counter-clockwise, 0 (or
// 360, 720) a copy (nothing when the destination already holds the source's
// pixels). The source may be the destination. 0, or -1 for an angle that is
// no multiple of 90, the destination then left as it was.
int32_t RotateMatByRightAngle(const cv::Mat& src, cv::Mat& dst, int32_t angle);

// Unit vector along the longer side of a rotated rectangle: the edge from its
// first corner (OpenCV's corner order) to the second, or to the fourth when
// that edge is strictly longer. A vector of (almost) no length is returned
// as it is.
cv::Point2f getRotatedRectMainAxis(const cv::RotatedRect& rect);
