// In-place geometry on raw pixel rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/images/dib_mat.h"
#include "common/images/raw_image_geometry.h"

namespace common::images {

namespace {

bool IsWorkedDepth(int32_t bpp) { return bpp == 8 || bpp == 24 || bpp == 32; }

}  // namespace

int32_t ResizeImageDataTo(const uint8_t* src_bits, int32_t bits_per_pixel, int32_t src_width,
                          int32_t src_height, uint8_t* dst_bits, int32_t dst_width,
                          int32_t dst_height, bool linear) {
  if (!src_bits || !dst_bits || !IsWorkedDepth(bits_per_pixel) || src_width <= 0 ||
      src_height <= 0 || dst_width <= 0 || dst_height <= 0) {
    return kRawBadArgument;
  }
  cv::Mat src = WrapRows(bits_per_pixel, src_width, src_height, src_bits);
  cv::Mat dst = WrapRows(bits_per_pixel, dst_width, dst_height, dst_bits);
  cv::resize(src, dst, dst.size(), 0, 0, linear ? cv::INTER_LINEAR : cv::INTER_CUBIC);
  return kRawOk;
}

int32_t ResizeImageData(uint8_t* bits, int32_t bits_per_pixel, int32_t* width, int32_t* height,
                        int32_t new_width, int32_t new_height) {
  if (!bits || !width || !height || !IsWorkedDepth(bits_per_pixel) || *width <= 0 ||
      *height <= 0 || new_width <= 0 || new_height <= 0) {
    return kRawBadArgument;
  }
  const int64_t old_size = static_cast<int64_t>(DibStride(bits_per_pixel, *width)) * *height;
  const int64_t new_stride = DibStride(bits_per_pixel, new_width);
  const int64_t new_size = new_stride * new_height;
  if (new_size > old_size) return kRawDoesNotFit;
  std::vector<uint8_t> tmp(static_cast<size_t>(new_size), 0);
  cv::Mat src = WrapRows(bits_per_pixel, *width, *height, bits);
  cv::Mat dst = WrapRows(bits_per_pixel, new_width, new_height, tmp.data());
  cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
  std::memcpy(bits, tmp.data(), tmp.size());
  *width = new_width;
  *height = new_height;
  return kRawOk;
}

int32_t CropImageData(uint8_t* bits, int32_t bits_per_pixel, int32_t* width, int32_t* height,
                      const RECT& rect) {
  if (!bits || !width || !height || !IsWorkedDepth(bits_per_pixel) || *width <= 0 ||
      *height <= 0) {
    return kRawBadArgument;
  }
  const int64_t x0 = std::max<int64_t>(rect.left, 0);
  const int64_t w = std::min<int64_t>(rect.right, *width) - x0;
  const int64_t y0 = std::max<int64_t>(rect.top, 0);
  const int64_t h = std::min<int64_t>(rect.bottom, *height) - y0;
  if (w <= 0 || h <= 0 || (w == *width && h == *height)) return kRawBadArgument;
  const int64_t bytes_pp = bits_per_pixel / 8;
  const int64_t old_stride = DibStride(bits_per_pixel, *width);
  // Rows keep the 4-byte alignment of every raw image, so the header's stride
  // still describes them; the new stride never exceeds the old one.
  const int64_t new_stride = DibStride(bits_per_pixel, static_cast<int32_t>(w));
  std::vector<uint8_t> clone(bits, bits + old_stride * *height);
  for (int64_t row = 0; row < h; ++row) {
    uint8_t* out = bits + row * new_stride;
    std::memcpy(out, clone.data() + (y0 + row) * old_stride + x0 * bytes_pp,
                static_cast<size_t>(w * bytes_pp));
    std::memset(out + w * bytes_pp, 0, static_cast<size_t>(new_stride - w * bytes_pp));
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return kRawOk;
}

// The flips work wherever the pixels allow it, not only at 8, 24 and 32 bits
// with every other depth left as it was: rows are swapped at every depth from
// 1 to 32 bits, and 16-bit pixels are mirrored whole like the other byte
// depths. An image turned upside down or mirrored is then never handed back
// unchanged under a success answer, which its callers (the bitmap codecs, the
// page turns) would take as done. So a depth below 8 answers 0 for kind 1
// (its rows swapped) rather than 2; kinds 2 and 3 at a depth without
// whole-byte pixels (1, 4, 12 bits) answer 2 with nothing changed.
int32_t FlipImageData(uint8_t* bits, int32_t bits_per_pixel, int32_t width, int32_t height,
                      int32_t kind) {
  if (!bits || bits_per_pixel <= 0 || bits_per_pixel > 32 || width <= 0 || height <= 0 || kind == 0) {
    return kRawBadArgument;
  }
  if (kind != 1 && kind != 2 && kind != 3) return kRawOk;
  // Left-right moves whole pixels: only depths of whole bytes have them.
  if (kind != 1 && MatTypeForDepth(bits_per_pixel) < 0) return kRawBadArgument;
  if (kind != 2) {
    // Top-bottom moves whole rows, whatever the depth.
    const size_t stride = static_cast<size_t>(DibStride(bits_per_pixel, width));
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
      std::swap_ranges(bits + static_cast<size_t>(top) * stride, bits + static_cast<size_t>(top + 1) * stride,
                       bits + static_cast<size_t>(bottom) * stride);
    }
  }
  if (kind != 1) {
    cv::Mat m = WrapRows(bits_per_pixel, width, height, bits);
    cv::flip(m, m, 1);
  }
  return kRawOk;
}

int32_t QuarterTurnImageDataTo(const uint8_t* bits, int32_t bits_per_pixel, int32_t width, int32_t height,
                               uint8_t* turned, int32_t kind) {
  if (!bits || !turned || width <= 0 || height <= 0 || (kind != 1 && kind != 3)) return kRawBadArgument;
  const cv::Mat src = WrapRows(bits_per_pixel, width, height, bits);
  cv::Mat dst = WrapRows(bits_per_pixel, height, width, turned);
  if (src.empty() || dst.empty()) return kRawBadArgument;
  cv::Mat transposed;
  cv::transpose(src, transposed);
  cv::flip(transposed, dst, kind == 1 ? 0 : 1);
  return kRawOk;
}

int32_t RotateImageData(uint8_t* bits, int32_t bits_per_pixel, int32_t* width, int32_t* height,
                        int32_t kind) {
  if (!bits || !width || !height || bits_per_pixel < 8 || *width <= 0 || *height <= 0 ||
      kind == 0) {
    return kRawBadArgument;
  }
  if (!IsWorkedDepth(bits_per_pixel)) return kRawOk;
  if (kind == 2) {
    cv::Mat m = WrapRows(bits_per_pixel, *width, *height, bits);
    cv::flip(m, m, -1);
    return kRawOk;
  }
  if (kind != 1 && kind != 3) return kRawOk;
  // The caller's buffer cannot grow: the turned rows go to a zero-filled
  // temporary image and as many of its bytes as the buffer held come back.
  const int64_t old_size = static_cast<int64_t>(DibStride(bits_per_pixel, *width)) * *height;
  const int64_t new_stride = DibStride(bits_per_pixel, *height);
  std::vector<uint8_t> turned(static_cast<size_t>(new_stride * *width), 0);
  QuarterTurnImageDataTo(bits, bits_per_pixel, *width, *height, turned.data(), kind);
  const int64_t kept = std::min<int64_t>(static_cast<int64_t>(turned.size()), old_size);
  std::memcpy(bits, turned.data(), static_cast<size_t>(kept));
  const int32_t old_height = *height;
  *height = static_cast<int32_t>(kept / new_stride);
  *width = old_height;
  return kRawOk;
}

}  // namespace common::images
