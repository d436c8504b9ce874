// Blurs, equalisation, Sobel derivatives, bitwise and arithmetic operations,
// filling, borders and point markers (conventions in Histograms.h).
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

// Shrinks the image by `factor`, box-blurs it with the kernel and anchor and
// resizes it back in place: 1 for an empty image or a factor that leaves no
// pixel, else 0.
int32_t BlurAtReducedScale(cv::Mat& image, double factor, cv::Size kernel, cv::Point anchor);
int32_t GaussianBlurMat(const cv::Mat& src, cv::Mat& dst, cv::Size kernel, double sigmaX,
                        double sigmaY);
int32_t ClaheMat(cv::Mat src, cv::Mat& dst, double clipLimit, cv::Size tiles);
// Type 0 derivative in y, 1 in x, 2 the saturated sum of both, in the input's
// depth (negative derivatives of 8-bit images saturate to 0). -1 for an empty
// source or when the destination is empty afterwards.
int32_t SobelEdges(const cv::Mat& src, cv::Mat& dst, int32_t type);
// 0.5 |d/dx| + 0.5 |d/dy| as 8 bits. Always 0.
int32_t SobelMagnitudeApprox(const cv::Mat& src, cv::Mat& dst);

// When neither is empty, `second` becomes first OR second (first unchanged).
int32_t BitwiseOrInPlace(const cv::Mat& first, cv::Mat& second);
// When neither is empty, `second` becomes first AND second.
int32_t BitwiseAndInPlace(const cv::Mat& first, cv::Mat& second);
// Image minus scalar with saturation.
int32_t SubtractInPlace(cv::Mat& image, const cv::Scalar& value);
int32_t InvertInPlace(cv::Mat& image);
int32_t FillMat(cv::Mat& image, int32_t value);
// A black border of the given widths around the source.
int32_t AddConstantBorder(const cv::Mat& src, cv::Mat& dst, int32_t top, int32_t bottom,
                          int32_t left, int32_t right);
// A small filled circle drawn into the caller's pixels; -1 for an empty image.
int32_t DrawPointMarker(cv::Mat image, cv::Point centre, const cv::Scalar& colour);
