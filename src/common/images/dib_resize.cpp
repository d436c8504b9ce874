// Size changes of bitmaps: crop, canvas, resize and fit. Each builds a
// temporary bitmap and lets the source take it over, except the quick crop,
// which moves rows within the same buffer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/images/dib.h"
#include "common/images/dib_mat.h"
#include "common/log/function_scope.h"

namespace {

bool CopyResolution(const TDib& from, TDib& to) {
  return to.SetResolution(from.Header().biXPelsPerMeter, from.Header().biYPelsPerMeter) == S_OK;
}

// The top `rows` rows of the picture (the last rows in memory) move to the
// start of the same buffer.
void QuickCrop(TDib* dib, RECT* rect, common::log::function_scope& fs) {
  auto& h = dib->Header();
  rect->bottom = std::clamp<LONG>(rect->bottom, 0, h.biHeight);
  fs.log("quick procedure");
  const int64_t stride = DibStride(h.biBitCount, h.biWidth);
  const int64_t rows = rect->bottom;
  if (dib->bits != nullptr && rows > 0) {
    std::vector<uint8_t> tmp(static_cast<size_t>(stride * rows), 0);
    std::memcpy(tmp.data(), dib->bits + (h.biHeight - rows) * stride, tmp.size());
    std::memcpy(dib->bits, tmp.data(), tmp.size());
  }
  h.biHeight = static_cast<LONG>(rows);
  h.biSizeImage = static_cast<DWORD>(stride * rows);
}

}  // namespace

bool CropImage(TDib* dib, RECT* rect, bool allow_outside) {
  if (dib == nullptr || rect == nullptr || dib->header == nullptr) return false;
  TAVRIN_FUNCTION_SCOPE_NAMED("CropImage()");
  auto& h = dib->Header();
  if (rect->left == 0 && rect->top == 0 && rect->right == h.biWidth) {
    QuickCrop(dib, rect, fs_);
    return true;
  }
  int64_t x0 = std::min(rect->left, rect->right);
  int64_t width = std::llabs(static_cast<int64_t>(rect->right) - rect->left);
  int64_t y0 = h.biHeight - static_cast<int64_t>(std::max(rect->top, rect->bottom));
  int64_t height = std::llabs(static_cast<int64_t>(rect->bottom) - rect->top);
  if (!allow_outside) {
    if (width > h.biWidth) {
      width = h.biWidth;
      if (x0 < 0) x0 = 0;
    }
    if (height > h.biHeight) {
      height = h.biHeight;
      if (y0 < 0) y0 = 0;
    }
  }
  const int bpp = h.biBitCount;
  TDib cropped;
  cropped.Create(static_cast<int32_t>(width), static_cast<int32_t>(height), bpp);
  CopyResolution(*dib, cropped);
  const int64_t bytes_pp = bpp / 8;
  if (cropped.bits != nullptr && dib->bits != nullptr && bytes_pp > 0) {
    const int64_t src_stride = DibStride(bpp, h.biWidth);
    const int64_t dst_stride = cropped.stride;
    // Each row copies the part that lies inside both the source row and the
    // destination row; what lies outside the image stays black.
    const int64_t src_col = std::max<int64_t>(x0, 0);
    const int64_t dst_col = std::max<int64_t>(-x0, 0);
    const int64_t cols = std::min(width - dst_col, static_cast<int64_t>(h.biWidth) - src_col);
    for (int64_t row = 0; row < height && cols > 0; ++row) {
      const int64_t src_row = y0 + row;
      if (src_row < 0) continue;
      if (src_row >= h.biHeight) break;
      std::memcpy(cropped.bits + row * dst_stride + dst_col * bytes_pp,
                  dib->bits + src_row * src_stride + src_col * bytes_pp,
                  static_cast<size_t>(cols * bytes_pp));
    }
  }
  dib->Assign(&cropped);
  return true;
}

bool SetDibCanvasSize(TDib* dib, int32_t width, int32_t height, bool centre) {
  if (dib == nullptr || dib->header == nullptr || width <= 0 || height <= 0) return false;
  const auto& h = dib->Header();
  const int bpp = h.biBitCount;
  if (bpp != 8 && bpp != 24) return false;
  int64_t x0 = centre ? (static_cast<int64_t>(width) - h.biWidth) / 2 : 0;
  int64_t y0 = centre ? (static_cast<int64_t>(height) - h.biHeight) / 2 : 0;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  TDib canvas;
  if (canvas.Create(width, height, bpp) != S_OK) return false;
  CopyResolution(*dib, canvas);
  if (canvas.bits != nullptr && dib->bits != nullptr) {
    const int64_t old_stride = DibStride(bpp, h.biWidth);
    const int64_t new_stride = canvas.stride;
    const int64_t row_bytes = std::min(old_stride, new_stride);
    const int64_t rows = std::min<int64_t>(h.biHeight, height);
    const int64_t end = canvas.Header().biSizeImage;
    for (int64_t row = 0; row < rows; ++row) {
      const int64_t offset = bpp * x0 / 8 + (y0 + row) * new_stride;
      const int64_t n = std::min(row_bytes, end - offset);
      if (n <= 0) break;
      std::memcpy(canvas.bits + offset, dib->bits + row * old_stride, static_cast<size_t>(n));
    }
  }
  return dib->Assign(&canvas) == S_OK;
}

bool ResizeImage(TDib* dib, int32_t width, int32_t height) {
  if (dib == nullptr || dib->header == nullptr || width <= 0 || height <= 0) return false;
  const int bpp = dib->BitCount();
  if (bpp != 8 && bpp != 24 && bpp != 32) return false;
  TAVRIN_FUNCTION_SCOPE_NAMED("ResizeImage()");
  const auto& h = dib->Header();
  TDib resized;
  if (resized.Create(width, height, bpp) != S_OK) return false;
  cv::Mat src = common::images::WrapDib(dib->header, dib->bits);
  cv::Mat dst = common::images::WrapDib(resized.header, resized.bits);
  if (!src.empty() && !dst.empty()) {
    cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_CUBIC);
  }
  if (h.biWidth > 0 && h.biHeight > 0) {
    const double fx = static_cast<float>(width) / static_cast<float>(h.biWidth);
    const double fy = static_cast<float>(height) / static_cast<float>(h.biHeight);
    resized.SetResolution(static_cast<int32_t>(fx * h.biXPelsPerMeter),
                          static_cast<int32_t>(fy * h.biYPelsPerMeter));
  }
  return dib->Assign(&resized) == S_OK;
}

bool FitImageToSize(TDib* dib, int32_t width, int32_t height) {
  if (dib == nullptr || dib->header == nullptr || dib->bits == nullptr) return false;
  const auto& h = dib->Header();
  if (h.biWidth <= 0 || h.biHeight <= 0) return false;
  const float sx = static_cast<float>(width) / static_cast<float>(h.biWidth);
  const float sy = static_cast<float>(height) / static_cast<float>(h.biHeight);
  const float scale = sy < sx ? sy : sx;
  if (!ResizeImage(dib, static_cast<int32_t>(h.biWidth * scale),
                   static_cast<int32_t>(h.biHeight * scale))) {
    return false;
  }
  TDib canvas;
  if (canvas.Create(width, height, dib->BitCount()) != S_OK) return false;
  CopyResolution(*dib, canvas);
  cv::Mat src = common::images::WrapDib(dib->header, dib->bits);
  cv::Mat dst = common::images::WrapDib(canvas.header, canvas.bits);
  if (!src.empty() && !dst.empty()) {
    const int x = (width - src.cols) / 2;
    const int y = (height - src.rows) / 2;
    cv::Rect where(x, y, src.cols, src.rows);
    where &= cv::Rect(0, 0, dst.cols, dst.rows);
    src(cv::Rect(0, 0, where.width, where.height)).copyTo(dst(where));
  }
  return dib->Assign(&canvas) == S_OK;
}

namespace {

int32_t ToInt32OrMin(double v) {
  if (!(v >= INT32_MIN && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

bool ResizeImageToResolution(TDib* dib, int32_t pels_per_meter) {
  if (dib == nullptr || dib->header == nullptr || pels_per_meter == 0) return true;
  const auto& h = dib->Header();
  const int32_t xres = h.biXPelsPerMeter, yres = h.biYPelsPerMeter;
  if (xres == 0 || yres == 0) return true;
  if (xres == pels_per_meter && yres == pels_per_meter) return true;
  const int32_t w = ToInt32OrMin(static_cast<double>(h.biWidth) * pels_per_meter / xres + 1);
  const int32_t ht = ToInt32OrMin(static_cast<double>(h.biHeight) * pels_per_meter / yres + 1);
  if (ResizeImage(dib, w, ht)) dib->SetResolution(pels_per_meter, pels_per_meter);
  return true;
}
