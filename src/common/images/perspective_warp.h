// A perspective warp with bilinear interpolation and a constant border, the
// library's to the last bit.
#pragma once

#include <opencv2/core.hpp>

namespace common::images {

// cv::warpPerspective(source, out, homography, size, INTER_LINEAR,
// BORDER_CONSTANT, borderValue), pixel for pixel: the library's source
// places (the inverted matrix in double precision, each block of columns of
// its tiling started from its first column, rounded to 5 fraction bits)
// worked out two at a time, then interpolated by the library's remap a few
// rows at a time, so that the places and the pixels they give stay in the
// cache. A matrix that is not finite, or whose denominator comes near 0 or
// changes sign over the output, an output that would share bytes with the
// source, and other unusual arguments go to the library itself.
void WarpPerspectiveLinear(const cv::Mat& source, cv::Mat& out, const cv::Mat& homography, cv::Size size,
                           const cv::Scalar& borderValue = cv::Scalar());

}  // namespace common::images
