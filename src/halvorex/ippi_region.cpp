// Region copies, quarter turns, filters and tone operations over the bound
// image primitives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/preproc_roi.h"

namespace halvorex {

namespace {

inline int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Byte address of a pixel, with row counted in storage order. Widening to ptrdiff_t before the
// multiplications keeps large images out of 32-bit overflow.
const uint8_t* At(const uint8_t* base, int32_t step, int32_t row, int32_t col, int32_t pixelBytes) {
  return base + static_cast<ptrdiff_t>(row) * step + static_cast<ptrdiff_t>(col) * pixelBytes;
}

// The caller takes ownership, as MakeBordered does by handing the pointer to an IppImage. A
// channel count other than 1, 3 or 4 answers null, which looks like a failed allocation to the
// caller.
Ipp8u* Malloc(int channels, int w, int h, int* step) {
  switch (channels) {
    case 1:
      return IppCall(HX_IPP(ippiMalloc_8u_C1), w, h, step);
    case 3:
      return IppCall(HX_IPP(ippiMalloc_8u_C3), w, h, step);
    case 4:
      return IppCall(HX_IPP(ippiMalloc_8u_C4), w, h, step);
    default:
      return nullptr;
  }
}

// Weights of the gray modes (samples 0, 1, 2).
void GrayWeights(int32_t mode, Ipp32f w[3]) {
  // Each set adds up to 1, so gray input keeps its level and white does not overflow. Modes 5, 6
  // and 7 leave out sample 0, 1 and 2 in turn; the default holds the BT.601 luma weights in blue,
  // green, red order.
  switch (mode) {
    case 5:
      w[0] = 0.0f, w[1] = 0.663f, w[2] = 0.337f;
      break;
    case 6:
      w[0] = 0.276f, w[1] = 0.0f, w[2] = 0.724f;
      break;
    case 7:
      w[0] = 0.163f, w[1] = 0.837f, w[2] = 0.0f;
      break;
    default:
      w[0] = 0.114f, w[1] = 0.587f, w[2] = 0.299f;
  }
}

// One 8-bit (or, for 48 bits, 16-bit) plane of a colour rectangle by the
// gray mode; `origin` is the rectangle's first pixel.
int32_t GrayPlane(const uint8_t* origin, int32_t srcStep, const IppiSize& roi, uint8_t* dst, int32_t dstStep,
                  int32_t mode, int32_t bits) {
  // Modes 2 to 4 copy one sample unchanged: mode 2 takes sample 4 - 2 = 2 and mode 4 takes sample
  // 0.
  if (mode >= 2 && mode <= 4) {
    const int sample = 4 - mode;  // 2 red, 3 green, 4 blue
    if (bits == 24) return IppCall(HX_IPP(ippiCopy_8u_C3C1R), origin + sample, srcStep, dst, dstStep, roi);
    if (bits == 32) return IppCall(HX_IPP(ippiCopy_8u_C4C1R), origin + sample, srcStep, dst, dstStep, roi);
    // The sample offset is added after the cast and so counts 16-bit values, while both steps
    // remain in bytes. dst receives two bytes per pixel here.
    return IppCall(HX_IPP(ippiCopy_16u_C3C1R), reinterpret_cast<const Ipp16u*>(origin) + sample, srcStep,
                   reinterpret_cast<Ipp16u*>(dst), dstStep, roi);
  }
  Ipp32f w[3];
  GrayWeights(mode, w);
  if (bits == 24) return IppCall(HX_IPP(ippiColorToGray_8u_C3C1R), origin, srcStep, dst, dstStep, roi, w);
  if (bits == 32) return IppCall(HX_IPP(ippiColorToGray_8u_AC4C1R), origin, srcStep, dst, dstStep, roi, w);
  return IppCall(HX_IPP(ippiColorToGray_16u_C3C1R), reinterpret_cast<const Ipp16u*>(origin), srcStep,
                 reinterpret_cast<Ipp16u*>(dst), dstStep, roi, w);
}

bool RectFitsStep(int32_t srcStep, const IppiRect& r) { return srcStep >= r.x + r.width; }

}  // namespace

// ---- region copy and conversion ----

int32_t ippCopyRectTo8u(const uint8_t* src, int32_t srcStep, const IppiRect& rect, int32_t bits, uint8_t* dst,
                        int32_t dstStep) {
  if (!src || !dst || !RectFitsStep(srcStep, rect) || dstStep <= 0) return -1;
  const IppiSize roi{rect.width, rect.height};
  switch (bits) {
    case 8:
      return IppCall(HX_IPP(ippiCopy_8u_C1R), At(src, srcStep, rect.y, rect.x, 1), srcStep, dst, dstStep, roi);
    case 16:
      // Scaling maps the full 16-bit range onto 0..255, so 65535 becomes 255.
      return IppCall(HX_IPP(ippiScale_16u8u_C1R), reinterpret_cast<const Ipp16u*>(At(src, srcStep, rect.y, rect.x, 2)),
                     srcStep, dst, dstStep, roi, ippAlgHintFast);
    case 24:
      return IppCall(HX_IPP(ippiCopy_8u_C3R), At(src, srcStep, rect.y, rect.x, 3), srcStep, dst, dstStep, roi);
    case 32:
      return IppCall(HX_IPP(ippiCopy_8u_C4R), At(src, srcStep, rect.y, rect.x, 4), srcStep, dst, dstStep, roi);
    case 48:
      return IppCall(HX_IPP(ippiScale_16u8u_C3R), reinterpret_cast<const Ipp16u*>(At(src, srcStep, rect.y, rect.x, 6)),
                     srcStep, dst, dstStep, roi, ippAlgHintFast);
    default:
      return -1;
  }
}

int32_t ippCopyRectBottomUp(const uint8_t* src, int32_t srcStep, const IppiSize& imageSize, const IppiRect& rect,
                            int32_t bits, uint8_t* dst, int32_t dstStep) {
  if (!src || !dst || !RectFitsStep(srcStep, rect) || dstStep <= 0) return -1;
  const IppiSize roi{rect.width, rect.height};
  // rect.y counts from the last stored row: height 100, y 10 and rectangle height 20 start at row
  // 70. The rows themselves are copied in storage order, not reversed.
  const int32_t row = imageSize.height - rect.y - rect.height;
  switch (bits) {
    case 8:
      return IppCall(HX_IPP(ippiCopy_8u_C1R), At(src, srcStep, row, rect.x, 1), srcStep, dst, dstStep, roi);
    // 16-bit samples keep their depth here, unlike in ippCopyRectTo8u, so dst needs two bytes per
    // pixel.
    case 16:
      return IppCall(HX_IPP(ippiCopy_16u_C1R), reinterpret_cast<const Ipp16u*>(At(src, srcStep, row, rect.x, 2)),
                     srcStep, reinterpret_cast<Ipp16u*>(dst), dstStep, roi);
    case 24:
      return IppCall(HX_IPP(ippiCopy_8u_C3R), At(src, srcStep, row, rect.x, 3), srcStep, dst, dstStep, roi);
    case 32:
      return IppCall(HX_IPP(ippiCopy_8u_C4R), At(src, srcStep, row, rect.x, 4), srcStep, dst, dstStep, roi);
    default:
      return -1;
  }
}

int32_t ippCopyRoiToGray_8u(const uint8_t* src, int32_t srcStep, const IppiRect& rect, uint8_t* dst, int32_t dstStep,
                            int32_t grayMode, int32_t bits) {
  if (!src || !dst || !RectFitsStep(srcStep, rect) || dstStep < rect.width) return ippStsNullPtrErr;
  const IppiSize roi{rect.width, rect.height};
  switch (bits) {
    case 8:
      // 8-bit input is already one plane, so grayMode plays no part.
      return IppCall(HX_IPP(ippiCopy_8u_C1R), At(src, srcStep, rect.y, rect.x, 1), srcStep, dst, dstStep, roi);
    case 24:
    case 32:
      return GrayPlane(At(src, srcStep, rect.y, rect.x, bits / 8), srcStep, roi, dst, dstStep, grayMode, bits);
    default:
      return ippStsNullPtrErr;
  }
}

int32_t ippCopyRoiByChannel(const uint8_t* src, int32_t srcStep, const IppiRect& rect, uint8_t* dst, int32_t dstStep,
                            int32_t grayMode, int32_t bits) {
  if (!src || !dst || !RectFitsStep(srcStep, rect) || dstStep < rect.width) return ippStsNullPtrErr;
  const IppiSize roi{rect.width, rect.height};
  if (bits == 8)
    return IppCall(HX_IPP(ippiCopy_8u_C1R), At(src, srcStep, rect.y, rect.x, 1), srcStep, dst, dstStep, roi);
  if (bits != 24 && bits != 32 && bits != 48) return ippStsNullPtrErr;
  const uint8_t* origin = At(src, srcStep, rect.y, rect.x, bits / 8);
  // Mode 0 keeps the samples together, so a dst row needs width * bits / 8 bytes; the other modes
  // write one sample per pixel.
  if (grayMode == 0) {
    if (bits == 24) return IppCall(HX_IPP(ippiCopy_8u_C3R), origin, srcStep, dst, dstStep, roi);
    if (bits == 32) return IppCall(HX_IPP(ippiCopy_8u_C4R), origin, srcStep, dst, dstStep, roi);
    return IppCall(HX_IPP(ippiCopy_16u_C3R), reinterpret_cast<const Ipp16u*>(origin), srcStep,
                   reinterpret_cast<Ipp16u*>(dst), dstStep, roi);
  }
  return GrayPlane(origin, srcStep, roi, dst, dstStep, grayMode, bits);
}

int32_t ippCopyRoiByColorMode(const uint8_t* src, int32_t srcStep, const IppiRect& rect, uint8_t* dst,
                              int32_t dstStep, const PreprocRoiOptions* options, int32_t bits) {
  if (!src || !dst || !options) return ippStsNullPtrErr;
  if (!RectFitsStep(srcStep, rect) || dstStep < rect.width) return ippStsNullPtrErr;
  const IppiSize roi{rect.width, rect.height};
  const int32_t mode = options->ColorMode;
  switch (bits) {
    case 8:
      return IppCall(HX_IPP(ippiCopy_8u_C1R), At(src, srcStep, rect.y, rect.x, 1), srcStep, dst, dstStep, roi);
    case 24:
      // Mode 8 reports success for 24-bit input and leaves dst untouched.
      if (mode == 8) return 0;
      if (mode == 0)
        return IppCall(HX_IPP(ippiCopy_8u_C3R), At(src, srcStep, rect.y, rect.x, 3), srcStep, dst, dstStep, roi);
      return GrayPlane(At(src, srcStep, rect.y, rect.x, 3), srcStep, roi, dst, dstStep, mode, 24);
    case 32:
      if (mode == 0)
        return IppCall(HX_IPP(ippiCopy_8u_C4R), At(src, srcStep, rect.y, rect.x, 4), srcStep, dst, dstStep, roi);
      return GrayPlane(At(src, srcStep, rect.y, rect.x, 4), srcStep, roi, dst, dstStep, mode, 32);
    default:
      return ippStsBadArgErr;
  }
}

// ---- quarter turns ----

namespace {

// Rotates about the origin, then shifts the picture back so that its smallest x and y land on 0.
// The callers pass exactly 90.0, 180.0 or 270.0, which is why comparing doubles for equality works
// further down.
int32_t RotateBy(const uint8_t* src, int32_t srcStep, const IppiSize& srcSize, uint8_t* dst, int32_t dstStep,
                 int interpolation, int32_t bits, double angle) {
  if (bits != 8 && bits != 24 && bits != 32) return ippStsBadArgErr;
  const IppiRect srcRect{0, 0, srcSize.width, srcSize.height};
  double bound[2][2];
  int32_t st = IppCall(HX_IPP(ippiGetRotateBound), srcRect, bound, angle, 0.0, 0.0);
  if (st != 0) return st;
  // Rounding removes the small residues that sine and cosine leave in the corners, and the + 1
  // below counts both end pixels: corners 0 and 49 give 50.
  const int32_t xmin = RoundEven(bound[0][0]), ymin = RoundEven(bound[0][1]);
  const int32_t xmax = RoundEven(bound[1][0]), ymax = RoundEven(bound[1][1]);
  const int32_t rw = xmax - xmin + 1, rh = ymax - ymin + 1;
  const bool quarter = angle == 90.0 || angle == 270.0;
  // A quarter turn must swap width and height and a half turn must keep them; a 100 x 50 image has
  // to give 50 x 100 for a quarter turn. Other sizes return 0 without writing dst.
  if (quarter ? (rw != srcSize.height || rh != srcSize.width) : (rw != srcSize.width || rh != srcSize.height))
    return 0;
  const IppiRect dstRect{0, 0, rw, rh};
  switch (bits) {
    case 8:
      return IppCall(HX_IPP(ippiRotate_8u_C1R), src, srcSize, srcStep, srcRect, dst, dstStep, dstRect, angle,
                     double(-xmin), double(-ymin), interpolation);
    case 24:
      return IppCall(HX_IPP(ippiRotate_8u_C3R), src, srcSize, srcStep, srcRect, dst, dstStep, dstRect, angle,
                     double(-xmin), double(-ymin), interpolation);
    default:
      return IppCall(HX_IPP(ippiRotate_8u_C4R), src, srcSize, srcStep, srcRect, dst, dstStep, dstRect, angle,
                     double(-xmin), double(-ymin), interpolation);
  }
}

}  // namespace

// dst needs srcSize.height columns and srcSize.width rows, as for the 270 degree form.
int32_t ippRotate90_8u_CnR(const uint8_t* src, int32_t srcStep, const IppiSize& srcSize, uint8_t* dst,
                           int32_t dstStep, int interpolation, int32_t bits) {
  return RotateBy(src, srcStep, srcSize, dst, dstStep, interpolation, bits, 90.0);
}
int32_t ippRotate180_8u_CnR(const uint8_t* src, int32_t srcStep, const IppiSize& srcSize, uint8_t* dst,
                            int32_t dstStep, int interpolation, int32_t bits) {
  return RotateBy(src, srcStep, srcSize, dst, dstStep, interpolation, bits, 180.0);
}
int32_t ippRotate270_8u_CnR(const uint8_t* src, int32_t srcStep, const IppiSize& srcSize, uint8_t* dst,
                            int32_t dstStep, int interpolation, int32_t bits) {
  return RotateBy(src, srcStep, srcSize, dst, dstStep, interpolation, bits, 270.0);
}

// ---- filters ----

namespace {

// A copy of the image into a temporary with a replicated border: `top` and
// `left` rows/columns before, `bottom` and `right` after. Answers the
// temporary (null on failure, `status` set) and the address of the image's
// first pixel inside it.
struct Bordered {
  // Owns the buffer that inner points into, so inner must not be used after this object ends.
  IppImage image;
  int step = 0;
  Ipp8u* inner = nullptr;
};

int32_t MakeBordered(const uint8_t* data, int32_t step, const IppiSize& size, int channels, int top, int left,
                     int bottom, int right, Bordered& out) {
  const IppiSize big{size.width + left + right, size.height + top + bottom};
  out.image.reset(Malloc(channels, big.width, big.height, &out.step));
  // image is still empty at this point, which is how Smooth tells an allocation failure from a
  // failed copy.
  if (!out.image) return ippStsNoMemErr;
  int32_t st;
  switch (channels) {
    case 1:
      st = IppCall(HX_IPP(ippiCopyReplicateBorder_8u_C1R), data, step, size, out.image.get(), out.step, big, top, left);
      break;
    case 3:
      st = IppCall(HX_IPP(ippiCopyReplicateBorder_8u_C3R), data, step, size, out.image.get(), out.step, big, top, left);
      break;
    default:
      st = IppCall(HX_IPP(ippiCopyReplicateBorder_8u_C4R), data, step, size, out.image.get(), out.step, big, top, left);
  }
  // Offsets are in bytes: with top = left = 1, three channels and a step of 320, inner lies 323
  // bytes in. Filters can then read the neighbours of the first pixel without leaving the buffer.
  out.inner = out.image.get() + static_cast<ptrdiff_t>(top) * out.step + static_cast<ptrdiff_t>(left) * channels;
  return st;
}

bool BadImage(const uint8_t* data, int32_t step, const IppiSize& size, int channels) {
  return !data || step <= 0 || step < size.width * channels || size.width < 1 || size.height < 1;
}

// 0 marks an unsupported depth, and callers test for it before they use the count.
int ChannelsOf(int32_t bits) { return bits == 8 ? 1 : bits == 24 ? 3 : bits == 32 ? 4 : 0; }

int32_t Median(uint8_t* data, int32_t step, const IppiSize& size, int channels) {
  Bordered b;
  // A 3 x 3 mask reaches one pixel past the image on each side. Reading from the copy also lets
  // the result overwrite data, since the filter does not meet its own output.
  int32_t st = MakeBordered(data, step, size, channels, 1, 1, 1, 1, b);
  if (st != 0) return st;
  const IppiSize mask{3, 3};
  const IppiPoint anchor{1, 1};
  switch (channels) {
    case 1:
      return IppCall(HX_IPP(ippiFilterMedian_8u_C1R), b.inner, b.step, data, step, size, mask, anchor);
    case 3:
      return IppCall(HX_IPP(ippiFilterMedian_8u_C3R), b.inner, b.step, data, step, size, mask, anchor);
    default:
      return IppCall(HX_IPP(ippiFilterMedian_8u_C4R), b.inner, b.step, data, step, size, mask, anchor);
  }
}

// Integer kernel whose divisor is the sum of its weights, so a flat area keeps its level. The
// weights are packed row by row without gaps, so a 3 x 3 kernel uses the first nine places.
struct SmoothKernel {
  Ipp32s k[25];
  int size;
  int divisor;
};
// Ordered from weak to strong: a cross, a 3 x 3 box, a diamond, a 5 x 5 box without corners and a
// full 5 x 5 box, with divisors equal to their count of ones.
const SmoothKernel kSmooth[5] = {
    {{0, 1, 0, 1, 1, 1, 0, 1, 0}, 3, 5},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 9},
    {{0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0}, 5, 13},
    {{0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0}, 5, 21},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 5, 25},
};

int32_t Smooth(uint8_t* data, int32_t step, const IppiSize& size, int32_t level, int channels, bool* allocFailed) {
  // Levels outside 1..5 are moved to the nearest end, so 0 acts as 1 and 9 as 5.
  const SmoothKernel& k = kSmooth[std::clamp(level, 1, 5) - 1];
  const int a = k.size / 2;
  Bordered b;
  int32_t st = MakeBordered(data, step, size, channels, a, a, k.size - 1 - a, k.size - 1 - a, b);
  // Reported apart from other errors because ippSmooth_8u_C1IR turns it into its own code; a
  // caller that does not need this passes null.
  if (!b.image) {
    if (allocFailed) *allocFailed = true;
    return st;
  }
  if (st != 0) return st;
  const IppiSize ks{k.size, k.size};
  const IppiPoint anchor{a, a};
  switch (channels) {
    case 1:
      return IppCall(HX_IPP(ippiFilter_8u_C1R), b.inner, b.step, data, step, size, k.k, ks, anchor, k.divisor);
    case 3:
      return IppCall(HX_IPP(ippiFilter_8u_C3R), b.inner, b.step, data, step, size, k.k, ks, anchor, k.divisor);
    default:
      return IppCall(HX_IPP(ippiFilter_8u_C4R), b.inner, b.step, data, step, size, k.k, ks, anchor, k.divisor);
  }
}

// Centre weights for levels 1..10. The neighbours add up to -12 in both kernels, so a smaller
// centre leaves a smaller sum and a stronger effect after division.
constexpr float kSharpenA[10] = {22, 21, 19, 18, 17, 16, 15, 14, 13, 12};
constexpr float kSharpenB[10] = {22, 21, 19, 18, 17, 16, 15, 14.5f, 14, 13.5f};

int32_t Sharpen(uint8_t* data, int32_t step, const IppiSize& size, int32_t level, int channels, bool tableB) {
  const int index = level <= 1 ? 0 : level >= 10 ? 9 : level - 1;
  const float c = tableB ? kSharpenB[index] : kSharpenA[index];
  Ipp32f k[9];
  if (tableB) {
    const Ipp32f t[9] = {-2, -1, -2, -1, c, -1, -2, -1, -2};
    std::memcpy(k, t, sizeof k);
  } else {
    const Ipp32f t[9] = {-1, -2, -1, -2, c, -2, -1, -2, -1};
    std::memcpy(k, t, sizeof k);
  }
  float sum = 0;
  for (float v : k) sum += v;
  // Dividing by the sum keeps flat areas at their level: level 1 has 22 - 12 = 10, so the centre
  // becomes 2.2. A sum of 1 needs no division, and the test also keeps a sum of 0 out of it.
  if (sum > 1)
    for (float& v : k) v /= sum;
  Bordered b;
  int32_t st = MakeBordered(data, step, size, channels, 1, 1, 1, 1, b);
  if (st != 0) return st;
  const IppiSize ks{3, 3};
  const IppiPoint anchor{1, 1};
  switch (channels) {
    case 1:
      return IppCall(HX_IPP(ippiFilter32f_8u_C1R), b.inner, b.step, data, step, size, k, ks, anchor);
    case 3:
      return IppCall(HX_IPP(ippiFilter32f_8u_C3R), b.inner, b.step, data, step, size, k, ks, anchor);
    default:
      return IppCall(HX_IPP(ippiFilter32f_8u_C4R), b.inner, b.step, data, step, size, k, ks, anchor);
  }
}

}  // namespace

int32_t ippMedian3x3_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size) {
  if (BadImage(data, step, size, 1)) return ippStsNullPtrErr;
  return Median(data, step, size, 1);
}

int32_t ippMedian3x3_8u_CnIR(uint8_t* data, int32_t step, const IppiSize& size, int32_t bits) {
  const int ch = ChannelsOf(bits);
  // The depth is checked first, as the step test needs the channel count.
  if (!ch) return ippStsBadArgErr;
  if (BadImage(data, step, size, ch)) return ippStsNullPtrErr;
  return Median(data, step, size, ch);
}

int32_t ippSmooth_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size, int32_t level) {
  if (!data) return kErrMissingArgument;
  if (size.width < 1 || size.height < 1) return kErrSizeOrRange;
  if (step < size.width) return kErrStepOrNoRange;
  bool alloc_failed = false;
  const int32_t st = Smooth(data, step, size, level, 1, &alloc_failed);
  // Just a failed allocation is translated; other statuses pass through as Smooth returned them.
  return alloc_failed ? kErrPrimitiveFailed : st;
}

int32_t ippSmooth_8u_CnIR(uint8_t* data, int32_t step, const IppiSize& size, int32_t level, int32_t bits) {
  const int ch = ChannelsOf(bits);
  if (!ch) return ippStsBadArgErr;
  if (BadImage(data, step, size, ch)) return ippStsNullPtrErr;
  return Smooth(data, step, size, level, ch, nullptr);
}

int32_t ippSharpen3x3_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size, int32_t level) {
  if (BadImage(data, step, size, 1)) return ippStsNullPtrErr;
  // Gray images take the kernel and centre weights of table A, the form with a bits argument those
  // of table B, even for 8 bits.
  return Sharpen(data, step, size, level, 1, false);
}

int32_t ippSharpen3x3_8u_CnIR(uint8_t* data, int32_t step, const IppiSize& size, int32_t level, int32_t bits) {
  const int ch = ChannelsOf(bits);
  if (!ch) return ippStsBadArgErr;
  if (BadImage(data, step, size, ch)) return ippStsNullPtrErr;
  return Sharpen(data, step, size, level, ch, true);
}

int32_t ippLowpass3x3_8u_C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                             const IppiSize& size) {
  if (srcStep < size.width || dstStep < size.width) return kErrStepOrNoRange;
  if (size.width < 1 || size.height < 1) return kErrSizeOrRange;
  if (!src || !dst) return kErrMissingArgument;
  int bytes = 0;
  if (IppCall(HX_IPP(ippiFilterLowpassGetBufferSize_8u_C1R), size, ippMskSize3x3, &bytes) != 0 || bytes < 0)
    return kErrPrimitiveFailed;
  Ipp8u* buffer = IppCall(HX_IPP(ippsMalloc_8u), std::max(bytes, 1));
  if (!buffer) return kErrPrimitiveFailed;
  const int32_t st = IppCall(HX_IPP(ippiFilterLowpassBorder_8u_C1R), src, srcStep, dst, dstStep, size, ippMskSize3x3,
                             ippBorderRepl, Ipp8u(0), buffer);
  // Released before the status is looked at, so both outcomes free the buffer.
  if (HX_IPP(ippsFree)) HX_IPP(ippsFree)(buffer);
  return st == 0 ? 0 : kErrPrimitiveFailed;
}

int32_t ippLowpass3x3_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& size) {
  if (step < size.width) return kErrStepOrNoRange;
  if (size.width < 1 || size.height < 1) return kErrSizeOrRange;
  if (!data) return kErrMissingArgument;
  // The filter reads its neighbours from a copy, so the image can be both
  // source and destination.
  int copyStep = 0;
  IppImage copy(IppCall(HX_IPP(ippiMalloc_8u_C1), size.width, size.height, &copyStep));
  if (!copy) return kErrPrimitiveFailed;
  if (IppCall(HX_IPP(ippiCopy_8u_C1R), data, step, copy.get(), copyStep, size) != 0) return kErrPrimitiveFailed;
  return ippLowpass3x3_8u_C1R(copy.get(), copyStep, data, step, size);
}

// ---- tone ----

void BrightnessContrastTable(int32_t brightness, int32_t contrast, int32_t table[256]) {
  // The limit of 127 keeps 255 - 2 * c at 1 or more, so the division below cannot hit zero.
  const int32_t b = std::clamp(brightness, -127, 127);
  const int32_t c = std::clamp(contrast, -127, 127);
  const float f = c >= 0 ? 255.0f / float(255 - 2 * c) : float(255 + 2 * c) / 255.0f;
  for (int i = 0; i < 256; ++i) {
    float v;
    if (c < 0) {
      // Negative contrast squeezes the scale around its middle: c = -50 gives f = 155 / 255, so 0
      // becomes 50 and 255 becomes 205.
      v = float(-c) + float(i) * f;
    } else if (i <= c) {
      v = 0;
    } else if (i >= 255 - c) {
      v = 255;
    } else {
      v = float(i) * f;
    }
    v = std::clamp(v, 0.0f, 255.0f);
    // Brightness comes after the first clamp, so it also shifts levels that contrast has already
    // driven to an end: 255 with b = -20 becomes 235.
    v = std::clamp(v + float(b), 0.0f, 255.0f);
    table[i] = RoundEven(v);
  }
}

int32_t ippBrightnessContrast_8u_CnIR(uint8_t* data, int32_t step, const IppiSize& size, int32_t brightness,
                                      int32_t contrast, int32_t bits) {
  const int ch = ChannelsOf(bits);
  if (!ch) return -1;
  if (!data) return ippStsNullPtrErr;
  // Levels 0..256: every level 0..255, the last one included, has its entry.
  Ipp32s values[257], levels[257];
  BrightnessContrastTable(brightness, contrast, values);
  // The bound 256 has no pixel value of its own; this entry brings the table to the length of
  // levels.
  values[256] = values[255];
  for (int i = 0; i < 257; ++i) levels[i] = i;
  // Interleaved samples are treated as one wide gray row, 100 pixels of 24 bits as 300 samples, so
  // one table serves them. With 32 bits the fourth sample is changed too.
  const IppiSize rows{size.width * ch, size.height};
  int tmpStep = 0;
  IppImage tmp(IppCall(HX_IPP(ippiMalloc_8u_C1), rows.width, rows.height, &tmpStep));
  if (!tmp) return ippStsNoMemErr;
  // The lookup writes to the temporary, so data is unchanged if it fails.
  int32_t st = IppCall(HX_IPP(ippiLUT_8u_C1R), data, step, tmp.get(), tmpStep, rows, values, levels, 257);
  if (st != 0) return st;
  return IppCall(HX_IPP(ippiCopy_8u_C1R), tmp.get(), tmpStep, data, step, rows);
}

namespace {

bool LevelsArgsBad(const uint8_t* data, int32_t step, const IppiSize& image, const IppiRect& r, int samples) {
  return !data || step < (r.x + r.width) * samples || step < image.width * samples || image.height < r.y + r.height ||
         r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1;
}

uint8_t* RectStart(uint8_t* data, int32_t step, const IppiSize& image, const IppiRect& r, int samples) {
  // r.y counts from the last stored row, so the image height is needed to find the address: height
  // 100 with y 0 and rectangle height 10 starts at row 90.
  return data + static_cast<ptrdiff_t>(image.height - r.y - r.height) * step + static_cast<ptrdiff_t>(r.x) * samples;
}

// Low and high levels of a histogram stretch clipping n counts at each end.
void StretchLevels(const Ipp32s hist[256], int64_t n, int32_t& low, int32_t& high) {
  low = 0;
  int64_t run = 0;
  // Stops at 254 so that low + 1 is still a valid level. Counts 4 and 7 in the first two bins with
  // n = 10 give low = 1. If n is not reached, low stays 0.
  for (int v = 0; v < 255; ++v) {
    run += hist[v];
    if (run >= n) {
      low = v;
      break;
    }
  }
  // The default for an upper walk that does not reach n above low; it keeps high above low, which
  // the stretch needs for a rising ramp.
  high = low + 1;
  run = 0;
  for (int v = 255; v > low; --v) {
    run += hist[v];
    if (run >= n) {
      high = v;
      break;
    }
  }
}

}  // namespace

int32_t ippApplyLevels_8u_C3IR(uint8_t* data, int32_t step, const IppiSize& imageSize, const IppiRect& rect,
                               int32_t low, int32_t high) {
  if (LevelsArgsBad(data, step, imageSize, rect, 3)) return ippStsNullPtrErr;
  // Four knots with straight lines between them: up to low gives 0, from high on gives 255. With
  // low 50 and high 200, level 125 lies halfway and comes out near 127.
  const Ipp32s levels[4] = {0, low, high, 256};
  const Ipp32s values[4] = {0, 0, 255, 255};
  return IppCall(HX_IPP(ippiLUT_Linear_8u_C1IR), RectStart(data, step, imageSize, rect, 3), step,
                 IppiSize{rect.width * 3, rect.height}, values, levels, 4);
}

int32_t ippAutoLevels_8u_C3IR(uint8_t* data, int32_t step, const IppiSize& imageSize, const IppiRect& rect,
                              float clipPercent) {
  if (LevelsArgsBad(data, step, imageSize, rect, 3)) return ippStsNullPtrErr;
  uint8_t* start = RectStart(data, step, imageSize, rect, 3);
  Ipp32s levels[257];
  for (int i = 0; i < 257; ++i) levels[i] = i;
  Ipp32s h[3][256];
  Ipp32s* hist[3] = {h[0], h[1], h[2]};
  const Ipp32s* lv[3] = {levels, levels, levels};
  int n_levels[3] = {257, 257, 257};
  const IppiSize roi{rect.width, rect.height};
  int32_t st = IppCall(HX_IPP(ippiHistogramRange_8u_C3R), start, step, roi, hist, lv, n_levels);
  if (st != 0) return st;
  Ipp32s sum[256];
  // One histogram for the three channels gives one pair of levels, so the channels are stretched
  // alike.
  for (int i = 0; i < 256; ++i) sum[i] = h[0][i] + h[1][i] + h[2][i];
  // Counts samples, three per pixel. At least 1, because with n = 0 the walks would stop at levels
  // 0 and 255 even if those are empty; with 1 they look for the first used level from each end.
  const int64_t n = std::max<int64_t>(1, RoundEven(double(clipPercent) * rect.width * rect.height * 3 / 100.0));
  int32_t low, high;
  StretchLevels(sum, n, low, high);
  return ippApplyLevels_8u_C3IR(data, step, imageSize, rect, low, high);
}

int32_t ippAutoLevels_8u_C1IR(uint8_t* data, int32_t step, const IppiSize& imageSize, const IppiRect& rect,
                              float clipPercent) {
  if (LevelsArgsBad(data, step, imageSize, rect, 1)) return ippStsNullPtrErr;
  uint8_t* start = RectStart(data, step, imageSize, rect, 1);
  Ipp32s levels[257];
  for (int i = 0; i < 257; ++i) levels[i] = i;
  Ipp32s hist[256];
  const IppiSize roi{rect.width, rect.height};
  int32_t st = IppCall(HX_IPP(ippiHistogramRange_8u_C1R), start, step, roi, hist, levels, 257);
  if (st != 0) return st;
  const int64_t n = std::max<int64_t>(1, RoundEven(double(clipPercent) * rect.width * rect.height / 100.0));
  int32_t low, high;
  StretchLevels(hist, n, low, high);
  const Ipp32s lv[4] = {0, low, high, 255};
  const Ipp32s values[4] = {0, 0, 255, 255};
  return IppCall(HX_IPP(ippiLUT_Linear_8u_C1IR), start, step, roi, values, lv, 4);
}

int32_t ippFlattenBackground_8u_CnIR(uint8_t* data, int32_t step, const IppiSize& size, int32_t bits,
                                     int32_t flags, int32_t window) {
  if (flags == 0) return 0;
  if (flags < 0 || flags > 3) return ippStsBadArgErr;
  if (!data) return ippStsNullPtrErr;
  if (step < size.width || size.width < 1 || size.height < 1) return ippStsSizeErr;
  if (bits != 8 && bits != 24) return ippStsBadArgErr;
  const int ch = bits / 8;
  // A window that is not positive or reaches half of either side is replaced by 30, whatever the
  // image size.
  const int32_t r = (window > 0 && window < size.height / 2 && window < size.width / 2) ? window : 30;
  struct Pass {
    IppiSize mask;
    IppiPoint anchor;
  };
  // Bit value 1 asks for a horizontal pass and bit value 2 for a vertical one; with flags 3 the
  // vertical pass works on the result of the horizontal one.
  Pass passes[2];
  int count = 0;
  if (flags & 1) {
    int d = (3 * r) / 2;
    // Makes the width even: r = 30 gives 45, then 46 with the anchor at 23; r = 20 gives 30
    // unchanged.
    d += d % 2;
    passes[count++] = {IppiSize{d, 1}, IppiPoint{d / 2, 0}};
  }
  if (flags & 2) passes[count++] = {IppiSize{3, 2 * r + 1}, IppiPoint{1, r}};
  for (int p = 0; p < count; ++p) {
    const Pass& pass = passes[p];
    std::vector<Ipp8u> mask(static_cast<size_t>(pass.mask.width) * pass.mask.height, 1);
    IppiMorphAdvState* state = nullptr;
    int32_t st = ch == 1 ? IppCall(HX_IPP(ippiMorphAdvInitAlloc_8u_C1R), &state, size, mask.data(), pass.mask,
                                   pass.anchor)
                         : IppCall(HX_IPP(ippiMorphAdvInitAlloc_8u_C3R), &state, size, mask.data(), pass.mask,
                                   pass.anchor);
    if (st != 0) return st;
    int tStep = 0;
    IppImage tmp(ch == 1 ? IppCall(HX_IPP(ippiMalloc_8u_C1), size.width, size.height, &tStep)
                         : IppCall(HX_IPP(ippiMalloc_8u_C3), size.width, size.height, &tStep));
    // No return here, since the morphology state still has to be freed below.
    if (!tmp) st = ippStsNoMemErr;
    // Closing fills dark marks that are narrower than the mask, so tmp holds an estimate of the
    // background while data stays as it was.
    if (st == 0)
      st = ch == 1 ? IppCall(HX_IPP(ippiMorphCloseBorder_8u_C1R), data, step, tmp.get(), tStep, size, ippBorderRepl,
                             state)
                   : IppCall(HX_IPP(ippiMorphCloseBorder_8u_C3R), data, step, tmp.get(), tStep, size, ippBorderRepl,
                             state);
    IppCall(HX_IPP(ippiMorphAdvFree), state);
    if (st != 0) return st;
    // Inverted, the background becomes the amount by which a place is short of white: 200 gives 55
    // and a dark corner of 150 gives 105.
    st = ch == 1 ? IppCall(HX_IPP(ippiNot_8u_C1IR), tmp.get(), tStep, size)
                 : IppCall(HX_IPP(ippiNot_8u_C3IR), tmp.get(), tStep, size);
    if (st != 0) return st;
    if (ch == 1) {
      Ipp64f mean = 0;
      st = IppCall(HX_IPP(ippiMean_8u_C1R), tmp.get(), tStep, size, &mean);
      if (st != 0) return st;
      // Subtracting the mean saturates at 0, so just the places darker than average keep a
      // correction. With a mean of 60, the 55 becomes 0 and the 105 becomes 45; adding that lifts
      // the corner from 150 to 195 and leaves 200 alone.
      st = IppCall(HX_IPP(ippiSubC_8u_C1IRSfs), static_cast<Ipp8u>(RoundEven(mean)), tmp.get(), tStep, size, 0);
      if (st != 0) return st;
      // The first change to data in this pass; sums above 255 saturate.
      st = IppCall(HX_IPP(ippiAdd_8u_C1IRSfs), tmp.get(), tStep, data, step, size, 0);
    } else {
      Ipp64f mean[3] = {0, 0, 0};
      st = IppCall(HX_IPP(ippiMean_8u_C3R), tmp.get(), tStep, size, mean);
      if (st != 0) return st;
      const Ipp8u m[3] = {static_cast<Ipp8u>(RoundEven(mean[0])), static_cast<Ipp8u>(RoundEven(mean[1])),
                          static_cast<Ipp8u>(RoundEven(mean[2]))};
      st = IppCall(HX_IPP(ippiSubC_8u_C3IRSfs), m, tmp.get(), tStep, size, 0);
      if (st != 0) return st;
      st = IppCall(HX_IPP(ippiAdd_8u_C3IRSfs), tmp.get(), tStep, data, step, size, 0);
    }
    // A failure in the second pass leaves the result of the first in data.
    if (st != 0) return st;
  }
  return 0;
}

}  // namespace halvorex
