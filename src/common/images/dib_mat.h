// OpenCV views over bitmap rows, for the image sources of this folder only:
// keeps OpenCV out of the public bitmap header.
#pragma once

#include <opencv2/core.hpp>

#include "common/images/dib.h"

namespace common::images {

// 8-bit matrix type for a depth of 8, 16, 24 or 32 bits per pixel; -1 otherwise.
inline int MatTypeForDepth(int32_t bits_per_pixel) {
  switch (bits_per_pixel) {
    case 8: return CV_8UC1;
    case 16: return CV_8UC2;
    case 24: return CV_8UC3;
    case 32: return CV_8UC4;
    default: return -1;
  }
}

// A matrix over existing rows (no copy): stored row order, the bitmap stride.
// Empty when the depth has no matrix type or a size is not positive.
inline cv::Mat WrapRows(int32_t bits_per_pixel, int32_t width, int32_t height, const void* bits) {
  int type = MatTypeForDepth(bits_per_pixel);
  if (type < 0 || width <= 0 || height <= 0 || bits == nullptr) return cv::Mat();
  return cv::Mat(height, width, type, const_cast<void*>(bits),
                 static_cast<size_t>(DibStride(bits_per_pixel, width)));
}

inline cv::Mat WrapDib(const BITMAPINFO* header, const void* bits) {
  if (header == nullptr) return cv::Mat();
  const auto& h = header->bmiHeader;
  return WrapRows(h.biBitCount, h.biWidth, h.biHeight, bits);
}

// A quarter turn of `src` (8-bit, 1, 3 or 4 bytes a pixel, any row step)
// into `dst`, already made with the turned size, the same type and its own
// buffer: byte for byte what cv::rotate gives, clockwise or counter-clockwise.
// False, nothing written, for another pixel size, shape or overlapping
// buffers.
bool QuarterTurnInto(const cv::Mat& src, cv::Mat& dst, bool clockwise);

// QuarterTurnInto for three-byte (blue, green, red) pixels that also writes
// the grey of every output pixel into `grey`, an 8-bit matrix of the
// output's size: byte for byte what cv::cvtColor (BGR to grey) gives of the
// turned matrix. False, nothing written, for another type, shape or
// overlapping buffers.
bool QuarterTurnWithGreyInto(const cv::Mat& src, cv::Mat& dst, cv::Mat& grey, bool clockwise);

// Three-byte pixels are turned with the processor's byte shuffles where it
// has them (SSSE3), else with the plain vector blocks; both give the same
// bytes. For tests: `use` false takes the plain blocks from now on, true the
// shuffles again where available. Returns whether the shuffles are taken.
bool UseShuffleTurnsForTesting(bool use);

}  // namespace common::images
