// Conversions between raw image containers (a 1064-byte bitmap header block
// and a separate pixel buffer) and OpenCV matrices or buffer images.
// initRawImageGray8 lives with the raw image blocks in results/raw_image.h,
// assignRawImage with the record helpers in dochelpers/records/record_helpers.h.
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "results/result_container.h"

class CBufferImage;

// Every operation below finds a container's rows by RawImageRowStep
// (results/raw_image.h): rows padded to 4 bytes, or unpadded where the
// image size holds only those; a container whose image size holds no rows
// gives no matrix and takes no rows.
//
// A deep copy of the container's pixel rows (8, 16, 24 or 32 bits per pixel):
// 0, or -1 when the container, its header or pixels are missing, the image
// has no area or its image size holds no rows (`out` untouched).
int32_t matCopyFromRawImage(const TRawImageContainer* image, cv::Mat& out);
// A matrix over the container's pixels without copying (8, 16, 24 or 32 bits
// per pixel); empty when the container, header or pixels are missing, the
// size is not positive or the image size holds no rows. The container must
// outlive the matrix.
cv::Mat matWrapRawImage(const TRawImageContainer* image);
// A matrix header over the container's pixels without copying: bit count / 8
// channels. Empty when the container, header or pixels are missing, the size
// is not positive or the image size holds no rows.
cv::Mat matViewOfRawImage(const TRawImageContainer* image);
// Copies each matrix row into the container's rows. Nothing unless the
// container already has the matrix's width, height and channel count and its
// image size holds the rows. Always 0.
int32_t copyMatToRawImage(const cv::Mat& mat, TRawImageContainer* image);
// Replaces the container's blocks by a copy of the matrix at `ppm` pixels per
// metre on both axes; -1 (old blocks kept) for an empty matrix or no container.
int32_t rawImageAssignFromMat(const cv::Mat& mat, int32_t ppm, TRawImageContainer* image);
// Attaches the matrix's pixels to the buffer image without copying; the
// attach status.
int32_t bufferImageFromMat(const cv::Mat& mat, CBufferImage& image);
