#include "common/images/dib.h"
#include "common/images/raw_image_geometry.h"
#include "imaging/RawImage.h"

#include <climits>
#include <cstring>
#include <new>

#include <opencv2/imgproc.hpp>

#include "imaging/AllocationRegistry.h"

namespace imaging {
namespace {

uint32_t AbsHeight(const BITMAPINFOHEADER& h) {
  return h.biHeight < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(h.biHeight)) : static_cast<uint32_t>(h.biHeight);
}

uint8_t GreyOf(uint8_t blue, uint8_t green, uint8_t red) {
  return static_cast<uint8_t>((green * 587 + red * 299 + blue * 114 + 500) / 1000);
}

bool HasGreyPalette(const BITMAPINFO* info) {
  const uint32_t bits = info->bmiHeader.biBitCount;
  if (bits > 8) return false;
  const uint32_t entries = 1u << bits;
  for (uint32_t i = 0; i < entries; ++i) {
    const RGBQUAD& q = info->bmiColors[i];
    if (q.rgbBlue != q.rgbGreen || q.rgbGreen != q.rgbRed) return false;
  }
  return true;
}

// Replaces the image of a container by a converted copy of the given depth.
int32_t ConvertContainer(TResultContainer* container, uint32_t bits) {
  TRawImageContainer* image = RawImageOf(container);
  if (image == nullptr) return 1;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  if (h.biBitCount == bits) return 0;
  const uint32_t rows = AbsHeight(h);
  if (h.biWidth <= 0) return 1;
  const uint64_t size = static_cast<uint64_t>(DibStride(h.biWidth, bits)) * rows;
  if (size > UINT32_MAX) return 1;
  // The same height, sign and all: the rows are converted in their stored
  // order, so a top-down image stays top-down.
  TRawImageContainer* converted = CreateRawImage(bits, h.biWidth, h.biHeight, static_cast<uint32_t>(size),
                                                 h.biXPelsPerMeter, h.biYPelsPerMeter);
  if (converted == nullptr) return 1;
  bool ok = bits == 8 ? ConvertToGray8(image->bmi, image->bits, converted->bmi, converted->bits)
                      : ConvertDibTo24Bit(image->bmi, image->bits, converted->bmi, converted->bits);
  if (!ok) {
    ReleaseRawImageRecord(converted);
    return 1;
  }
  ReleaseRawImageRecord(image);
  container->buffer = reinterpret_cast<uint8_t*>(converted);
  return 0;
}

}  // namespace

void SetGreyPalette(BITMAPINFO* info) {
  for (int i = 0; i < 256; ++i) {
    info->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  }
}

namespace {

TRawImageContainer* MakeRawImage(uint32_t bitsPerPixel, int32_t width, int32_t height, uint32_t size,
                                 int32_t xResolution, int32_t yResolution, bool zeroPixels) {
  const uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  if (width < 0 || static_cast<uint64_t>(width) * rows > kMaxImagePixels) return nullptr;
  auto* image = static_cast<TRawImageContainer*>(AllocateRegisteredBlock(sizeof(TRawImageContainer)));
  if (image == nullptr) return nullptr;
  image->bmi = static_cast<BITMAPINFO*>(AllocateRegisteredBlock(sizeof(BITMAPINFO)));
  image->bits = static_cast<uint8_t*>(zeroPixels ? AllocateRegisteredBlock(size) : AllocateRegisteredRawBlock(size));
  if (image->bmi == nullptr || image->bits == nullptr) {
    ReleaseRawImageRecord(image);
    return nullptr;
  }
  BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitsPerPixel);
  h.biCompression = BI_RGB;
  h.biSizeImage = size;
  h.biXPelsPerMeter = xResolution;
  h.biYPelsPerMeter = yResolution;
  SetGreyPalette(image->bmi);
  return image;
}

}  // namespace

TRawImageContainer* CreateRawImage(uint32_t bitsPerPixel, int32_t width, int32_t height, uint32_t size,
                                   int32_t xResolution, int32_t yResolution) {
  return MakeRawImage(bitsPerPixel, width, height, size, xResolution, yResolution, true);
}

TRawImageContainer* CreateRawImageToFill(uint32_t bitsPerPixel, int32_t width, int32_t height, uint32_t size,
                                         int32_t xResolution, int32_t yResolution) {
  return MakeRawImage(bitsPerPixel, width, height, size, xResolution, yResolution, false);
}

BottomUpImage::BottomUpImage(const TRawImageContainer* image) : image_(image) {
  if (image == nullptr || image->bmi == nullptr || image->bits == nullptr) return;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  // Bottom-up already, or no picture a writer takes: the writer judges it.
  if (h.biHeight >= 0 || h.biHeight == INT32_MIN || h.biWidth <= 0) return;
  const uint32_t rows = AbsHeight(h);
  const size_t stride = DibStride(static_cast<uint32_t>(h.biWidth), h.biBitCount);
  try {
    rows_.resize(stride * rows);
  } catch (const std::bad_alloc&) {
    image_ = nullptr;
    return;
  }
  for (uint32_t row = 0; row < rows; ++row)
    std::memcpy(rows_.data() + static_cast<size_t>(rows - 1 - row) * stride,
                image->bits + static_cast<size_t>(row) * stride, stride);
  info_ = *image->bmi;
  info_.bmiHeader.biHeight = static_cast<LONG>(rows);
  copy_.bmi = &info_;
  copy_.bits = rows_.data();
  image_ = &copy_;
}

void ReleaseRawImageRecord(TRawImageContainer* image) {
  if (image == nullptr) return;
  ReleaseAllocation(image->bmi);
  ReleaseAllocation(image->bits);
  ReleaseAllocation(image);
}

TRawImageContainer* RawImageOf(const TResultContainer* container) {
  if (container == nullptr || container->result_type != kResultRawImage || container->buffer == nullptr) {
    return nullptr;
  }
  auto* image = reinterpret_cast<TRawImageContainer*>(container->buffer);
  if (image->bmi == nullptr || image->bits == nullptr) return nullptr;
  return image;
}

void AttachRawImage(TResultContainer* container, TRawImageContainer* image) {
  container->result_type = kResultRawImage;
  container->buf_length = sizeof(TRawImageContainer);
  container->buffer = reinterpret_cast<uint8_t*>(image);
}

bool ConvertToGray8(const BITMAPINFO* source, const uint8_t* sourceBits, BITMAPINFO* target, uint8_t* targetBits) {
  if (source == nullptr || sourceBits == nullptr || target == nullptr || targetBits == nullptr) return false;
  SetGreyPalette(target);
  const BITMAPINFOHEADER& h = source->bmiHeader;
  const uint32_t bits = h.biBitCount;
  const int32_t width = h.biWidth;
  const uint32_t rows = AbsHeight(h);
  if (width <= 0 || rows == 0 || bits == 8) return true;
  const uint32_t srcStride = DibStride(width, bits);
  const uint32_t dstStride = DibStride(width, 8);
  if (bits == 24 || bits == 32) {
    cv::Mat in(static_cast<int>(rows), width, bits == 24 ? CV_8UC3 : CV_8UC4, const_cast<uint8_t*>(sourceBits),
               srcStride);
    cv::Mat out(static_cast<int>(rows), width, CV_8UC1, targetBits, dstStride);
    cv::cvtColor(in, out, bits == 24 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    return true;
  }
  // Palette depths below 8 bits read an even grey ramp, not their own colours.
  RGBQUAD ramp[128];
  const RGBQUAD* palette = source->bmiColors;
  if (bits >= 1 && bits <= 7) {
    const uint32_t entries = 1u << bits;
    for (uint32_t i = 0; i < entries; ++i) {
      auto v = static_cast<BYTE>(i * 255 / (entries - 1));
      ramp[i] = RGBQUAD{v, v, v, 0};
    }
    palette = ramp;
  }
  const Rgb16Masks masks = bits == 16 ? ReadRgb16Masks(source) : Rgb16Masks{};
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* in = sourceBits + static_cast<size_t>(y) * srcStride;
    uint8_t* out = targetBits + static_cast<size_t>(y) * dstStride;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t b = 0, g = 0, r = 0;
      const RGBQUAD* entry = nullptr;
      if (bits == 1) {
        entry = &palette[(in[x / 8] >> (7 - x % 8)) & 1];
      } else if (bits == 4) {
        entry = &palette[x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F];
      } else if (bits == 16) {
        SplitRgb16(static_cast<uint16_t>(in[2 * x] | (in[2 * x + 1] << 8)), masks, &b, &g, &r);
      }
      if (entry != nullptr) {
        b = entry->rgbBlue;
        g = entry->rgbGreen;
        r = entry->rgbRed;
      }
      out[x] = GreyOf(b, g, r);
    }
  }
  return true;
}

void SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height, uint32_t bitsPerPixel) {
  if (pixels == nullptr || width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return;
  cv::Mat m(height, width, bitsPerPixel == 24 ? CV_8UC3 : CV_8UC4, pixels, DibStride(width, bitsPerPixel));
  cv::cvtColor(m, m, bitsPerPixel == 24 ? cv::COLOR_BGR2RGB : cv::COLOR_BGRA2RGBA);
}

int32_t ConvertContainerToGray8(TResultContainer* container) { return ConvertContainer(container, 8); }

int32_t ConvertContainerTo24Bit(TResultContainer* container) { return ConvertContainer(container, 24); }

int32_t NormalizeContainerImage(TResultContainer* container) {
  TRawImageContainer* image = RawImageOf(container);
  if (image == nullptr) return 5;
  const uint32_t bits = image->bmi->bmiHeader.biBitCount;
  const bool greyPalette = HasGreyPalette(image->bmi);
  if ((bits == 8 && greyPalette) || bits == 24) return 0;
  const uint32_t target = greyPalette && IsGreyLight(container->light) ? 8 : 24;
  if (bits != target) {
    if (target == 8) {
      ConvertContainerToGray8(container);
    } else {
      ConvertContainerTo24Bit(container);
    }
  }
  return 0;
}

void ReleaseRawImage(TResultContainer* container) {
  if (container == nullptr || container->result_type != kResultRawImage) return;
  auto* image = reinterpret_cast<TRawImageContainer*>(container->buffer);
  if (image != nullptr) {
    ReleaseAllocation(image->bmi);
    ReleaseAllocation(image->bits);
    ReleaseAllocation(image);
  }
  container->buffer = nullptr;
}

}  // namespace imaging
