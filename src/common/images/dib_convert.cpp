// Pixel conversions of bitmaps: to 8-bit grey and to 24-bit colour.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "common/images/dib.h"
#include "common/images/dib_mat.h"

namespace {

struct Masks16 {
  DWORD red;
  DWORD green;
};

// The 16-bit red and green masks from the first palette words; anything but
// 5-5-5 or 5-6-5 counts as 5-5-5.
Masks16 ReadMasks(const BITMAPINFO* header) {
  DWORD words[2];
  std::memcpy(words, header->bmiColors, sizeof(words));
  Masks16 m{};
  m.green = (words[1] == 0x03E0 || words[1] == 0x07E0) ? words[1] : 0x03E0;
  m.red = (words[0] == 0x7C00 || words[0] == 0xF800) ? words[0] : 0x7C00;
  return m;
}

struct Bgr {
  int b, g, r;
};

Bgr FromPalette(const BITMAPINFO* header, unsigned index) {
  const RGBQUAD& q = header->bmiColors[index & 0xFF];
  return {q.rgbBlue, q.rgbGreen, q.rgbRed};
}

Bgr From16(uint16_t px, const Masks16& m) {
  Bgr c{};
  c.b = (px & 0x1F) << 3;
  c.g = static_cast<int>(((px & m.green) >> (m.green == 0x07E0 ? 3 : 2)) & 0xFF);
  c.r = static_cast<int>(((px & m.red) >> (m.red == 0xF800 ? 8 : 7)) & 0xFF);
  return c;
}

// Decodes pixel x of a row of the given depth.
Bgr DecodePixel(const BITMAPINFO* header, const uint8_t* row, int x, int bpp, const Masks16& m) {
  switch (bpp) {
    case 1: return FromPalette(header, (row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return FromPalette(header, (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
    case 8: return FromPalette(header, row[x]);
    case 16: {
      uint16_t px = static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
      return From16(px, m);
    }
    case 24: return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case 32: return {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    default: return {0, 0, 0};
  }
}

uint8_t GreyOf(const Bgr& c) {
  return static_cast<uint8_t>((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000);
}

// The 8-bit grey palette: entry i is grey level i.
void WriteGreyRamp(BITMAPINFO* header) {
  for (int i = 0; i < 256; ++i) {
    auto v = static_cast<BYTE>(i);
    header->bmiColors[i] = RGBQUAD{v, v, v, 0};
  }
}

// Whether two buffers share no byte.
bool Apart(const uint8_t* a, int64_t aBytes, const uint8_t* b, int64_t bBytes) {
  return a + aBytes <= b || b + bBytes <= a;
}

// Rows of about 128 KB of a bitmap of `stride` bytes a row, at least one:
// a band worked on while it is in the cache.
int BandRows(int64_t stride) { return static_cast<int>(std::max<int64_t>(1, (int64_t{128} << 10) / stride)); }

// The number of rows of a bitmap: a negative height is a top-down bitmap of
// that many rows, converted in its stored order as a bottom-up one is. -1
// for a height whose row count does not fit.
int RowCount(int32_t height) {
  if (height == INT32_MIN) return -1;
  return height < 0 ? -height : height;
}

}  // namespace

bool ConvertDibToGray(BITMAPINFO* src_header, const uint8_t* src_bits, BITMAPINFO* dst_header,
                      uint8_t* dst_bits) {
  if (!src_header || !src_bits || !dst_header || !dst_bits) return false;
  const Masks16 masks = ReadMasks(src_header);
  WriteGreyRamp(dst_header);
  const auto& h = src_header->bmiHeader;
  const int bpp = h.biBitCount;
  if (bpp == 1 || bpp == 4) {
    // Palette images become an even grey ramp, whatever their palette held.
    const int top = (1 << bpp) - 1;
    for (int i = 0; i <= top; ++i) {
      auto v = static_cast<BYTE>(i * 255 / top);
      src_header->bmiColors[i] = RGBQUAD{v, v, v, 0};
    }
  }
  const int width = h.biWidth;
  const int height = RowCount(h.biHeight);
  if (height < 0) return false;
  if (width <= 0 || height == 0) return true;
  if (bpp == 24 || bpp == 32) {
    cv::Mat src = common::images::WrapRows(bpp, width, height, src_bits);
    cv::Mat dst = common::images::WrapRows(8, width, height, dst_bits);
    cv::cvtColor(src, dst, bpp == 24 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    return true;
  }
  if (bpp != 1 && bpp != 4 && bpp != 16) return true;  // 8 bits: left as it is
  const int64_t src_stride = DibStride(bpp, width);
  const int64_t dst_stride = DibStride(8, width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = src_bits + y * src_stride;
    uint8_t* out = dst_bits + y * dst_stride;
    for (int x = 0; x < width; ++x) out[x] = GreyOf(DecodePixel(src_header, row, x, bpp, masks));
  }
  return true;
}

bool CopyDibWithGray(const BITMAPINFO* src_header, const uint8_t* src_bits, BITMAPINFO* dst_header, uint8_t* dst_bits,
                     BITMAPINFO* gray_header, uint8_t* gray_bits) {
  if (!src_header || !src_bits || !dst_header || !dst_bits || !gray_header || !gray_bits) return false;
  const auto& s = src_header->bmiHeader;
  const auto& d = dst_header->bmiHeader;
  const auto& g = gray_header->bmiHeader;
  if (s.biBitCount != 24 || d.biBitCount != 24 || g.biBitCount != 8) return false;
  const int width = s.biWidth, height = s.biHeight;
  if (width <= 0 || height <= 0 || d.biWidth != width || d.biHeight != height || g.biWidth != width ||
      g.biHeight != height)
    return false;
  const int64_t stride = DibStride(24, width);
  const int64_t grayStride = DibStride(8, width);
  // Three buffers apart only: the copy must not change what the grey reads.
  if (!Apart(src_bits, stride * height, dst_bits, stride * height) ||
      !Apart(src_bits, stride * height, gray_bits, grayStride * height) ||
      !Apart(dst_bits, stride * height, gray_bits, grayStride * height))
    return false;
  WriteGreyRamp(gray_header);
  // Bands of about 128 KB: each band's rows are copied and, while they are
  // still in the cache, made grey.
  const int band = BandRows(stride);
  for (int y = 0; y < height; y += band) {
    const int rows = std::min(band, height - y);
    std::memcpy(dst_bits + y * stride, src_bits + y * stride, static_cast<size_t>(rows * stride));
    cv::Mat in = common::images::WrapRows(24, width, rows, dst_bits + y * stride);
    cv::Mat out = common::images::WrapRows(8, width, rows, gray_bits + y * grayStride);
    cv::cvtColor(in, out, cv::COLOR_BGR2GRAY);
  }
  return true;
}

bool ConvertDibToGrayWithCopy(const BITMAPINFO* src_header, const uint8_t* src_bits, BITMAPINFO* gray_header,
                              uint8_t* gray_bits, uint8_t* copy_bits) {
  if (!src_header || !src_bits || !gray_header || !gray_bits || !copy_bits) return false;
  const auto& s = src_header->bmiHeader;
  const auto& g = gray_header->bmiHeader;
  const int bpp = s.biBitCount;
  if ((bpp != 24 && bpp != 32) || g.biBitCount != 8) return false;
  const int width = s.biWidth, height = s.biHeight;
  if (width <= 0 || height <= 0 || g.biWidth != width || g.biHeight != height) return false;
  const int64_t stride = DibStride(bpp, width);
  const int64_t grayStride = DibStride(8, width);
  const int64_t grayBytes = grayStride * height;
  if (!Apart(src_bits, stride * height, gray_bits, grayBytes) || !Apart(src_bits, stride * height, copy_bits, grayBytes) ||
      !Apart(gray_bits, grayBytes, copy_bits, grayBytes))
    return false;
  WriteGreyRamp(gray_header);
  // Bands of about 128 KB of the source: each band's grey rows, padding
  // included, are copied as soon as they are written.
  const int band = BandRows(stride);
  for (int y = 0; y < height; y += band) {
    const int rows = std::min(band, height - y);
    cv::Mat in = common::images::WrapRows(bpp, width, rows, src_bits + y * stride);
    cv::Mat out = common::images::WrapRows(8, width, rows, gray_bits + y * grayStride);
    cv::cvtColor(in, out, bpp == 24 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    std::memcpy(copy_bits + y * grayStride, gray_bits + y * grayStride, static_cast<size_t>(rows * grayStride));
  }
  return true;
}

bool ConvertDibTo24Bit(const BITMAPINFO* src_header, const uint8_t* src_bits,
                       const BITMAPINFO* dst_header, uint8_t* dst_bits) {
  if (!src_header || !src_bits || !dst_header || !dst_bits) return false;
  const Masks16 masks = ReadMasks(src_header);
  const auto& h = src_header->bmiHeader;
  const int bpp = h.biBitCount;
  const int width = h.biWidth;
  const int height = RowCount(h.biHeight);
  if (height < 0) return false;
  if (width <= 0 || height == 0) return true;
  const int64_t src_stride = DibStride(bpp, width);
  const int64_t dst_stride = DibStride(24, width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = src_bits + y * src_stride;
    uint8_t* out = dst_bits + y * dst_stride;
    for (int x = 0; x < width; ++x) {
      Bgr c = DecodePixel(src_header, row, x, bpp, masks);
      out[3 * x] = static_cast<uint8_t>(c.b);
      out[3 * x + 1] = static_cast<uint8_t>(c.g);
      out[3 * x + 2] = static_cast<uint8_t>(c.r);
    }
  }
  return true;
}
