// Conversions between OpenCV matrices and raw-image records.
#pragma once

#include <opencv2/core/mat.hpp>

#include "results/result_container.h"

// A new raw image holding a copy of the matrix (8-bit, 1, 3 or 4 channels)
// with rows padded to 4 bytes and the given resolution in pixels per metre.
// Matrix row i becomes stored row i, so a matrix from matFromRawImage comes
// back unchanged; callers holding top-down images flip them first. An empty record for an empty matrix. Blocks from AllocBitmapInfo /
// AllocImageBits.
TRawImageContainer rawImageFromMat(const cv::Mat& image, int32_t xPpm, int32_t yPpm);

// A matrix header over the record's rows, without copying, at the row step
// of RawImageRowStep; empty when the header, the rows, the width or the
// height is missing or 0, or the image size holds no rows. The rows stay in
// stored (bottom-up) order.
cv::Mat matFromRawImage(const TRawImageContainer& image);
