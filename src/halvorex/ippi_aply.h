// The module's image operations: thin wrappers with argument checks around
// the bound image-primitive functions (quorzel::ipp), for region copies,
// quarter turns, filters, tone operations, morphology, edge maps, chroma
// maps and bitmap files. Images are a pointer to the first buffer row, a
// row step in bytes and a size or rectangle; buffers are bottom-up where an
// operation says so. Results are image-primitive statuses or the module's
// codes of color_points.h.
#pragma once

#include <cstdint>
#include <string>

#include "halvorex/color_points.h"
#include "platform/imageprim/ipp_types.h"
#include "quorzel/mrz_records.h"

struct _IplImage;
class TDib;

namespace halvorex {

struct PreprocRoiOptions;

// Interpolation of the region preprocessing: linear with smoothed edges.
inline constexpr int kInterLinearSmooth = static_cast<int>(0x80000002u);

// ---- region copy and conversion ----
int32_t ippCopyRectTo8u(const uint8_t* src, int32_t srcStep, const IppiRect& rect, int32_t bits, uint8_t* dst,
                        int32_t dstStep);
int32_t ippCopyRectBottomUp(const uint8_t* src, int32_t srcStep, const IppiSize& imageSize, const IppiRect& rect,
                            int32_t bits, uint8_t* dst, int32_t dstStep);
int32_t ippCopyRoiToGray_8u(const uint8_t* src, int32_t srcStep, const IppiRect& rect, uint8_t* dst, int32_t dstStep,
                            int32_t grayMode, int32_t bits);
int32_t ippCopyRoiByChannel(const uint8_t* src, int32_t srcStep, const IppiRect& rect, uint8_t* dst, int32_t dstStep,
                            int32_t grayMode, int32_t bits);
int32_t ippCopyRoiByColorMode(const uint8_t* src, int32_t srcStep, const IppiRect& rect, uint8_t* dst,
                              int32_t dstStep, const PreprocRoiOptions* options, int32_t bits);

// ---- quarter turns ----
int32_t ippRotate90_8u_CnR(const uint8_t* src, int32_t srcStep, const IppiSize& srcSize, uint8_t* dst,
                           int32_t dstStep, int interpolation, int32_t bits);
int32_t ippRotate180_8u_CnR(const uint8_t* src, int32_t srcStep, const IppiSize& srcSize, uint8_t* dst,
                            int32_t dstStep, int interpolation, int32_t bits);
int32_t ippRotate270_8u_CnR(const uint8_t* src, int32_t srcStep, const IppiSize& srcSize, uint8_t* dst,
                            int32_t dstStep, int interpolation, int32_t bits);

// ---- filters (in place unless a source is given) ----
int32_t ippMedian3x3_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size);
int32_t ippMedian3x3_8u_CnIR(uint8_t* data, int32_t step, const IppiSize& size, int32_t bits);
int32_t ippSmooth_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size, int32_t level);
int32_t ippSmooth_8u_CnIR(uint8_t* data, int32_t step, const IppiSize& size, int32_t level, int32_t bits);
int32_t ippSharpen3x3_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size, int32_t level);
int32_t ippSharpen3x3_8u_CnIR(uint8_t* data, int32_t step, const IppiSize& size, int32_t level, int32_t bits);
int32_t ippLowpass3x3_8u_C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                             const IppiSize& size);
int32_t ippLowpass3x3_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size);

// ---- tone ----
// The 256-entry brightness and contrast table.
void BrightnessContrastTable(int32_t brightness, int32_t contrast, int32_t table[256]);
int32_t ippBrightnessContrast_8u_CnIR(uint8_t* data, int32_t step, const IppiSize& size, int32_t brightness,
                                      int32_t contrast, int32_t bits);
int32_t ippAutoLevels_8u_C3IR(uint8_t* data, int32_t step, const IppiSize& imageSize, const IppiRect& rect,
                              float clipPercent);
int32_t ippApplyLevels_8u_C3IR(uint8_t* data, int32_t step, const IppiSize& imageSize, const IppiRect& rect,
                               int32_t low, int32_t high);
int32_t ippAutoLevels_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& imageSize, const IppiRect& rect,
                              float clipPercent);
int32_t ippFlattenBackground_8u_CnIR(uint8_t* data, int32_t step, const IppiSize& size, int32_t bits,
                                     int32_t flags, int32_t window);

// ---- morphology, edge maps, chroma ----
int32_t ippMorphGradient3x3_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size);
int32_t ippMorphOpen_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size, int32_t rx, int32_t ry);
int32_t ippMorphBlackhat_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size, int32_t rx, int32_t ry);
// Closing with an all-ones mask (width x height, anchor), replicated border.
int32_t ippMorphClose_8u_C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                             const IppiSize& size, const IppiSize& mask, const IppiPoint& anchor);
int32_t ippCanny_8u_C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, const IppiSize* size,
                        int32_t low, int32_t high);
// -666003 when the brightest channel mean rounds to 255 (no brightness
// range is left to weigh the chroma with).
int32_t ippChromaMap_8u_C3C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                              const IppiSize* size);

// ---- bitmaps ----
// Writes an 8-bit (grey palette) or 24-bit BMP file from a bottom-up image;
// creates missing folders and replaces an existing file. False on a bad
// argument or a failed write.
bool SaveImageToBmpFile(const uint8_t* data, int32_t step, const IppiSize* size, int32_t bits,
                        const std::string& fileName);
// The bitmap bridge over the tree's DIB class (bottom-up rows): the address
// of the lowest scan line and the row step (nil and 0 for an empty bitmap).
uint8_t* GetBitmapBuffer(TDib& bitmap, int32_t& step);
// 8- and 24-bit bitmaps only.
bool SaveBitmapToBmpFile(const TDib& bitmap, const std::string& fileName);
// Makes the bitmap an 8- or 24-bit copy of the raw image (with its colour
// table).
bool DibToBitmap(const TRawImageContainer* image, TDib& bitmap);
// Fills the IplImage header for one 8-bit channel over the caller's buffer.
bool InitIplImageHeader8u(uint8_t* data, int32_t step, const IppiSize* size, _IplImage* header);

}  // namespace halvorex
