// Geometry on raw images: resize, crop, mirror and quarter turns of
// 4-byte-aligned pixel rows (8, 24 or 32 bits per pixel), the same on raw
// image pairs and on every raw image of a result container list, plus the
// straightening of slanted rectangles and the margin adjustment of module
// input images. The operations on bare rows never grow the caller's buffer;
// a raw image container owns its pixels, so its quarter turns replace them
// with rows of the turned size.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

struct TRawImageContainer;
struct TResultContainerList;
namespace Json {
class Value;
}
namespace cv {
class Mat;
template <typename T>
class Rect_;
using Rect = Rect_<int>;
}  // namespace cv
namespace common::container {
class RclHolder;
}

namespace common::images {

// Result codes of the operations on raw data.
inline constexpr int32_t kRawOk = 0;
inline constexpr int32_t kRawBadArgument = 2;
inline constexpr int32_t kRawDoesNotFit = 10;

// Resizes into a separate destination (bilinear when `linear`, else bicubic).
int32_t ResizeImageDataTo(const uint8_t* src_bits, int32_t bits_per_pixel, int32_t src_width,
                          int32_t src_height, uint8_t* dst_bits, int32_t dst_width,
                          int32_t dst_height, bool linear);
// Bilinear resize in place; kRawDoesNotFit when the new image would need more
// bytes than the old one.
int32_t ResizeImageData(uint8_t* bits, int32_t bits_per_pixel, int32_t* width, int32_t* height,
                        int32_t new_width, int32_t new_height);
// Crops to the rectangle (stored-row coordinates) clipped to the image;
// kRawBadArgument when nothing or everything would remain.
int32_t CropImageData(uint8_t* bits, int32_t bits_per_pixel, int32_t* width, int32_t* height,
                      const RECT& rect);
// Kind 1 top-bottom, 2 left-right, 3 both; another kind changes nothing.
// Top-bottom swaps whole rows at any depth from 1 to 32 bits per pixel;
// left-right needs 8, 16, 24 or 32 (kRawBadArgument otherwise).
int32_t FlipImageData(uint8_t* bits, int32_t bits_per_pixel, int32_t width, int32_t height,
                      int32_t kind);
// Kind 1 a quarter turn counter-clockwise on the stored rows, 2 a half turn,
// 3 a quarter turn clockwise. A quarter turn keeps only as many turned bytes
// as the old buffer holds (the buffer is the caller's and cannot grow).
int32_t RotateImageData(uint8_t* bits, int32_t bits_per_pixel, int32_t* width, int32_t* height,
                        int32_t kind);
// A quarter turn (kind 1 or 3, as RotateImageData) of width x height rows of
// 8, 16, 24 or 32 bits per pixel into `turned`, a separate buffer of the
// turned size (DibStride(bits_per_pixel, height) x width bytes) whose row
// padding the caller has zeroed; kRawBadArgument for another kind or depth.
int32_t QuarterTurnImageDataTo(const uint8_t* bits, int32_t bits_per_pixel, int32_t width, int32_t height,
                               uint8_t* turned, int32_t kind);

bool ResizeRawImage(TRawImageContainer* image, int32_t new_width, int32_t new_height);
bool CropRawImage(TRawImageContainer* image, const RECT& rect);
// Kinds as RotateImageData. A quarter turn of 8, 16, 24 or 32 bits per pixel
// replaces the pixel block (AllocImageBits; the old one goes with
// FreeImageBits) by one of the turned size, so no row is lost; the header
// takes the turned width, height and image size.
bool RotateRawImage(TRawImageContainer* image, int32_t kind);
// Copies the rectangle into a new raw image (blocks from AllocBitmapInfo and
// AllocImageBits, record from new) stored in `*out`, which must hold null.
bool CopyRawImageRegion(const TRawImageContainer* image, const RECT& rect,
                        TRawImageContainer** out);

bool ResizeRawImagesInList(TResultContainerList* list, int32_t new_width, int32_t new_height);
bool CropRawImagesInList(TResultContainerList* list, const RECT& rect);
bool FlipRawImagesInList(TResultContainerList* list);
bool RotateRawImagesInList(TResultContainerList* list, uint32_t result_type, int32_t kind);

// Maps the slanted rectangle (top edge shifted by -height x tan(angle)) onto
// an upright width x height image.
void DeslantRect(const cv::Mat& src, const cv::Rect& rect, float angle_degrees, cv::Mat& dst);
// Margins "l", "t", "r", "b" in per cent (positive adds replicated border,
// negative cuts) and "turn" (half a turn), then back to the source size.
int32_t ApplyMarginParams(const Json::Value& params, const cv::Mat& src, cv::Mat& dst);
// Applies ApplyMarginParams to every raw image of the list into new owned
// containers of the output; the other containers are added by reference.
int32_t ApplyMarginParamsToList(const Json::Value& params, TResultContainerList* input,
                                common::container::RclHolder& output);

}  // namespace common::images
