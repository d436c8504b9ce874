// Stroke width transform: every pixel on a ray across a dark stroke, from one
// edge to the opposite one, gets the stroke's width; a direction map records
// which way the stroke was crossed.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace pdf417reader {

// Sobel derivatives in x and y (aperture 3) as 32-bit floats.
void sobelGradients(const cv::Mat& image, cv::Mat& gx, cv::Mat& gy);
// The same, with meanAbsolute(gx) and meanAbsolute(gy) to the last bit,
// added up as the derivatives are made.
void sobelGradients(const cv::Mat& image, cv::Mat& gx, cv::Mat& gy, double& meanX, double& meanY);
// The mean of the absolute values of a one-channel 32-bit float image, read
// in place (other images through an absolute copy). For whole numbers (the
// derivatives of an 8-bit image) the sum is exact and the mean is the image
// library's mean of the absolute image to the last bit.
double meanAbsolute(const cv::Mat& image);
// widthMap: 32-bit float, prepared by the caller (negative = unset);
// directionMap: set to two-channel 32-bit float zeros of the edges' size,
// in its own pixels when it has that size and type already (a map that
// shares its pixels with another is written through), else new.
void strokeWidthTransform(const cv::Mat& edges, const double& minWidth, const double& maxWidth, const cv::Mat& gx,
                          const cv::Mat& gy, cv::Mat& widthMap, cv::Mat& directionMap);
// One ray from (x0, y0) along (dx, dy); writes it when it is accepted.
void castStrokeRay(int x0, int y0, float dx, float dy, const cv::Mat& edges, double minWidth, double maxWidth,
                   const cv::Mat& gx, const cv::Mat& gy, cv::Mat& widthMap, cv::Mat& directionMap);
// Working images kept from one use to the next on the calling thread: each
// slot is a block of memory that only grows, and an image taken from it is a
// view of the block. A search of an image no larger than an earlier one on
// the same thread allocates no memory for them (a fresh large allocation is
// also a run of page faults). The pixels are left as the last use left them.
class ScratchImages {
 public:
  // The calling thread's working images.
  static ScratchImages& forThisThread();
  // A view of `size` and `type` over the block of `slot`; a later take of the
  // same slot reuses the pixels, so a view is good until then.
  cv::Mat take(size_t slot, cv::Size size, int type);

 private:
  std::vector<cv::Mat> blocks_;
};
// Fills the rectangle's rounded corners as a convex polygon.
void fillRotatedRect(const cv::RotatedRect& rect, cv::Mat& image, const cv::Scalar& value);

}  // namespace pdf417reader
