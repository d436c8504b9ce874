// Stroke width transform: every pixel on a ray across a dark stroke, from one
// edge to the opposite one, gets the stroke's width; a direction map records
// which way the stroke was crossed.
#pragma once

#include <opencv2/core.hpp>

namespace pdf417reader {

// Sobel derivatives in x and y (aperture 3) as 32-bit floats.
void sobelGradients(const cv::Mat& image, cv::Mat& gx, cv::Mat& gy);
// The mean of the absolute values of a one-channel 32-bit float image, read
// in place (other images through an absolute copy). For whole numbers (the
// derivatives of an 8-bit image) the sum is exact and the mean is the image
// library's mean of the absolute image to the last bit.
double meanAbsolute(const cv::Mat& image);
// widthMap: 32-bit float, prepared by the caller (negative = unset);
// directionMap: re-created as two-channel 32-bit float zeros.
void strokeWidthTransform(const cv::Mat& edges, const double& minWidth, const double& maxWidth, const cv::Mat& gx,
                          const cv::Mat& gy, cv::Mat& widthMap, cv::Mat& directionMap);
// One ray from (x0, y0) along (dx, dy); writes it when it is accepted.
void castStrokeRay(int x0, int y0, float dx, float dy, const cv::Mat& edges, double minWidth, double maxWidth,
                   const cv::Mat& gx, const cv::Mat& gy, cv::Mat& widthMap, cv::Mat& directionMap);
// Fills the rectangle's rounded corners as a convex polygon.
void fillRotatedRect(const cv::RotatedRect& rect, cv::Mat& image, const cv::Scalar& value);

}  // namespace pdf417reader
