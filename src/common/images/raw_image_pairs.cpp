// Geometry on raw image pairs and on the raw images of container lists: the
// header follows the rows the operations leave behind.
#include <cmath>

#include <opencv2/core.hpp>

#include "common/images/dib.h"
#include "common/images/dib_mat.h"
#include "common/images/image_lists.h"
#include "common/images/raw_image_geometry.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace common::images {

namespace {

bool HasImage(const TRawImageContainer* image) {
  return image != nullptr && image->bmi != nullptr && image->bits != nullptr;
}

void SetSize(BITMAPINFOHEADER& h, int32_t width, int32_t height) {
  h.biWidth = width;
  h.biHeight = height;
  h.biSizeImage = static_cast<DWORD>(static_cast<int64_t>(DibStride(h.biBitCount, width)) * height);
}

// Applies `op` to the raw image of every container of the listed types;
// false when one of them has no image or its operation failed.
template <typename Op>
bool ForRawImages(TResultContainerList* list, std::initializer_list<uint32_t> types, Op op) {
  if (list == nullptr || list->List == nullptr) return true;
  bool all = true;
  for (uint32_t i = 0; i < list->Count; ++i) {
    TResultContainer& c = list->List[i];
    bool touched = false;
    for (uint32_t t : types) touched = touched || c.result_type == t;
    if (!touched) continue;
    TRawImageContainer* image = c.buf_length != 0 ? RawImageOf(c) : nullptr;
    if (!HasImage(image) || !op(image)) all = false;
  }
  return all;
}

}  // namespace

bool ResizeRawImage(TRawImageContainer* image, int32_t new_width, int32_t new_height) {
  if (!HasImage(image)) return false;
  auto& h = image->bmi->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight <= 0) return false;
  const int32_t x = static_cast<int32_t>(static_cast<float>(new_width) / static_cast<float>(h.biWidth) *
                                         static_cast<float>(h.biXPelsPerMeter));
  int32_t y = static_cast<int32_t>(static_cast<float>(new_height) / static_cast<float>(h.biHeight) *
                                   static_cast<float>(h.biYPelsPerMeter));
  // Resolutions within 1 % of their mean become one.
  if (x != 0 && y != 0 &&
      std::fabs(static_cast<float>(x - y)) / (static_cast<float>(x + y) * 0.5f) < 0.01f) {
    y = x;
  }
  int32_t w = h.biWidth, ht = h.biHeight;
  if (ResizeImageData(image->bits, h.biBitCount, &w, &ht, new_width, new_height) != kRawOk) {
    return false;
  }
  SetSize(h, w, ht);
  h.biXPelsPerMeter = x;
  h.biYPelsPerMeter = y;
  return true;
}

bool CropRawImage(TRawImageContainer* image, const RECT& rect) {
  if (!HasImage(image)) return false;
  auto& h = image->bmi->bmiHeader;
  int32_t w = h.biWidth, ht = h.biHeight;
  if (CropImageData(image->bits, h.biBitCount, &w, &ht, rect) != kRawOk) return false;
  SetSize(h, w, ht);
  return true;
}

bool RotateRawImage(TRawImageContainer* image, int32_t kind) {
  if (!HasImage(image)) return false;
  auto& h = image->bmi->bmiHeader;
  int32_t w = h.biWidth, ht = h.biHeight;
  const bool quarter = (kind == 1 || kind == 3) && MatTypeForDepth(h.biBitCount) >= 0 && w > 0 && ht > 0;
  if (!quarter) {
    // Half turns stay in place; refusals and depths without a turn are
    // answered as for bare rows.
    if (RotateImageData(image->bits, h.biBitCount, &w, &ht, kind) != kRawOk) return false;
    SetSize(h, w, ht);
    return true;
  }
  // The turned rows usually need another number of bytes (their padding
  // follows the old height), so they go to a block of their own size.
  const size_t turned_size = static_cast<size_t>(DibStride(h.biBitCount, ht)) * static_cast<size_t>(w);
  uint8_t* turned = AllocImageBits(turned_size);
  if (QuarterTurnImageDataTo(image->bits, h.biBitCount, w, ht, turned, kind) != kRawOk) {
    FreeImageBits(turned);
    return false;
  }
  FreeImageBits(image->bits);
  image->bits = turned;
  SetSize(h, ht, w);
  return true;
}

bool CopyRawImageRegion(const TRawImageContainer* image, const RECT& rect,
                        TRawImageContainer** out) {
  if (!HasImage(image) || out == nullptr || *out != nullptr) return false;
  const auto& h = image->bmi->bmiHeader;
  if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
      rect.right >= h.biWidth || rect.bottom >= h.biHeight) {
    return false;
  }
  cv::Mat rows = matFromRawImage(*image);
  if (rows.empty()) return false;
  cv::Mat region = rows(cv::Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
  TRawImageContainer copy = rawImageFromMat(region, h.biXPelsPerMeter, h.biYPelsPerMeter);
  if (copy.bmi == nullptr) return false;
  *out = new TRawImageContainer(copy);
  return true;
}

bool ResizeRawImagesInList(TResultContainerList* list, int32_t new_width, int32_t new_height) {
  return ForRawImages(list, {kResultRawImage}, [&](TRawImageContainer* image) {
    return ResizeRawImage(image, new_width, new_height);
  });
}

bool CropRawImagesInList(TResultContainerList* list, const RECT& rect) {
  return ForRawImages(list, {kResultRawImage},
                      [&](TRawImageContainer* image) { return CropRawImage(image, rect); });
}

bool FlipRawImagesInList(TResultContainerList* list) {
  return ForRawImages(list, {kResultRawImage, kResultRawUncroppedImage}, [](TRawImageContainer* image) {
    const auto& h = image->bmi->bmiHeader;
    return FlipImageData(image->bits, h.biBitCount, h.biWidth, h.biHeight, 1) == kRawOk;
  });
}

bool RotateRawImagesInList(TResultContainerList* list, uint32_t result_type, int32_t kind) {
  return ForRawImages(list, {result_type},
                      [&](TRawImageContainer* image) { return RotateRawImage(image, kind); });
}

}  // namespace common::images
