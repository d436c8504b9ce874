#include "imaging/DibPixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace imaging {
namespace {

bool IsWholeByteDepth(int32_t bits) { return bits == 8 || bits == 24 || bits == 32; }

void ReverseRows(uint8_t* data, uint32_t stride, int32_t height) {
  std::vector<uint8_t> row(stride);
  for (int32_t i = 0; i < height / 2; ++i) {
    uint8_t* a = data + static_cast<size_t>(i) * stride;
    uint8_t* b = data + static_cast<size_t>(height - 1 - i) * stride;
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
}

void MirrorRows(uint8_t* data, uint32_t stride, int32_t width, int32_t height, int32_t bytes) {
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = data + static_cast<size_t>(y) * stride;
    for (int32_t l = 0, r = width - 1; l < r; ++l, --r) {
      std::swap_ranges(row + l * bytes, row + (l + 1) * bytes, row + r * bytes);
    }
  }
}

}  // namespace

Rgb16Masks ReadRgb16Masks(const BITMAPINFO* info) {
  uint32_t words[2];
  std::memcpy(words, info->bmiColors, sizeof(words));
  Rgb16Masks masks{words[0], words[1]};
  if (masks.green != 0x3E0 && masks.green != 0x7E0) masks.green = 0x3E0;
  if (masks.red != 0x7C00 && masks.red != 0xF800) masks.red = 0x7C00;
  return masks;
}

void SplitRgb16(uint16_t pixel, Rgb16Masks masks, uint8_t* blue, uint8_t* green, uint8_t* red) {
  *blue = static_cast<uint8_t>(pixel * 8);
  *green = static_cast<uint8_t>((pixel & masks.green) >> (masks.green == 0x3E0 ? 2 : 3));
  *red = static_cast<uint8_t>((pixel & masks.red) >> (masks.red == 0x7C00 ? 7 : 8));
}

bool ConvertDibTo24Bit(const BITMAPINFO* source, const uint8_t* sourceBits, const BITMAPINFO* target,
                       uint8_t* targetBits) {
  if (source == nullptr || sourceBits == nullptr || target == nullptr || targetBits == nullptr) return false;
  const BITMAPINFOHEADER& h = source->bmiHeader;
  const int32_t width = h.biWidth;
  const int32_t rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (width <= 0 || rows <= 0) return true;
  const uint32_t bits = h.biBitCount;
  const uint32_t srcStride = DibStride(width, bits);
  const uint32_t dstStride = DibStride(width, 24);
  const Rgb16Masks masks = bits == 16 ? ReadRgb16Masks(source) : Rgb16Masks{};
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* in = sourceBits + static_cast<size_t>(y) * srcStride;
    uint8_t* out = targetBits + static_cast<size_t>(y) * dstStride;
    for (int32_t x = 0; x < width; ++x, out += 3) {
      const RGBQUAD* entry = nullptr;
      switch (bits) {
        case 1:
          entry = &source->bmiColors[(in[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          entry = &source->bmiColors[x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F];
          break;
        case 8:
          entry = &source->bmiColors[in[x]];
          break;
        case 16: {
          uint16_t pixel = static_cast<uint16_t>(in[2 * x] | (in[2 * x + 1] << 8));
          SplitRgb16(pixel, masks, &out[0], &out[1], &out[2]);
          continue;
        }
        case 24:
          std::memcpy(out, in + 3 * x, 3);
          continue;
        case 32:
          std::memcpy(out, in + 4 * x, 3);
          continue;
        default:
          out[0] = out[1] = out[2] = 0;
          continue;
      }
      out[0] = entry->rgbBlue;
      out[1] = entry->rgbGreen;
      out[2] = entry->rgbRed;
    }
  }
  return true;
}

int32_t ResizeImageData(const uint8_t* source, int32_t bitsPerPixel, int32_t sourceWidth, int32_t sourceHeight,
                        uint8_t* target, int32_t targetWidth, int32_t targetHeight, bool linear) {
  if (source == nullptr || target == nullptr || sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 ||
      targetHeight < 1 || !IsWholeByteDepth(bitsPerPixel)) {
    return 2;
  }
  const int type = CV_8UC(bitsPerPixel / 8);
  cv::Mat in(sourceHeight, sourceWidth, type, const_cast<uint8_t*>(source), DibStride(sourceWidth, bitsPerPixel));
  cv::Mat out(targetHeight, targetWidth, type, target, DibStride(targetWidth, bitsPerPixel));
  cv::resize(in, out, out.size(), 0, 0, linear ? cv::INTER_LINEAR : cv::INTER_CUBIC);
  return 0;
}

int32_t CropImageData(uint8_t* data, int32_t bitsPerPixel, int32_t* width, int32_t* height, int32_t left,
                      int32_t top, int32_t right, int32_t bottom) {
  if (data == nullptr || width == nullptr || height == nullptr || *width <= 0 || *height <= 0 ||
      !IsWholeByteDepth(bitsPerPixel)) {
    return 2;
  }
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, *width);
  bottom = std::min(bottom, *height);
  const int64_t newWidth = static_cast<int64_t>(right) - left;
  const int64_t newHeight = static_cast<int64_t>(bottom) - top;
  if (newWidth <= 0 || newHeight <= 0) return 2;
  if (newWidth >= *width && newHeight >= *height) return 2;
  const int32_t bytes = bitsPerPixel / 8;
  const uint32_t oldStride = DibStride(*width, bitsPerPixel);
  const uint32_t newStride = DibStride(static_cast<uint32_t>(newWidth), bitsPerPixel);
  std::vector<uint8_t> region(static_cast<size_t>(newStride) * newHeight, 0);
  for (int64_t y = 0; y < newHeight; ++y) {
    std::memcpy(region.data() + y * newStride, data + (top + y) * oldStride + static_cast<size_t>(left) * bytes,
                static_cast<size_t>(newWidth) * bytes);
  }
  std::memcpy(data, region.data(), region.size());
  *width = static_cast<int32_t>(newWidth);
  *height = static_cast<int32_t>(newHeight);
  return 0;
}

int32_t FlipImageData(uint8_t* data, int32_t bitsPerPixel, int32_t width, int32_t height, int32_t kind) {
  if (data == nullptr || width < 1 || height < 1 || bitsPerPixel < 8 || kind == 0) return 2;
  if (!IsWholeByteDepth(bitsPerPixel)) return 0;
  const uint32_t stride = DibStride(width, bitsPerPixel);
  if (kind == 1 || kind == 3) ReverseRows(data, stride, height);
  if (kind == 2 || kind == 3) MirrorRows(data, stride, width, height, bitsPerPixel / 8);
  return 0;
}

int32_t RotateImageData(uint8_t* data, int32_t bitsPerPixel, int32_t* width, int32_t* height, int32_t kind) {
  if (data == nullptr || width == nullptr || height == nullptr || *width <= 0 || *height <= 0 ||
      bitsPerPixel < 8 || kind == 0) {
    return 2;
  }
  if (!IsWholeByteDepth(bitsPerPixel)) return 0;
  const int32_t w = *width;
  const int32_t h = *height;
  const int32_t bytes = bitsPerPixel / 8;
  const uint32_t stride = DibStride(w, bitsPerPixel);
  if (kind == 2) {
    ReverseRows(data, stride, h);
    MirrorRows(data, stride, w, h, bytes);
    return 0;
  }
  if (kind != 1 && kind != 3) return 0;
  // Transposed image: w rows of h pixels.
  const uint32_t newStride = DibStride(h, bitsPerPixel);
  std::vector<uint8_t> turned(static_cast<size_t>(newStride) * w, 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      std::memcpy(turned.data() + static_cast<size_t>(x) * newStride + static_cast<size_t>(y) * bytes,
                  data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytes, bytes);
    }
  }
  if (kind == 1) {
    ReverseRows(turned.data(), newStride, w);
  } else {
    MirrorRows(turned.data(), newStride, h, w, bytes);
  }
  const size_t capacity = static_cast<size_t>(h) * stride;
  const size_t copied = std::min(capacity, turned.size());
  std::memcpy(data, turned.data(), copied);
  *width = h;
  *height = static_cast<int32_t>(copied / newStride);
  return 0;
}

}  // namespace imaging
