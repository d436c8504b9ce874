// Steps the colour filters share: the grey fallback, the highlight clip,
// the inner rectangle of the level measures and the mask smoothing.
#include <algorithm>
#include <cmath>

#include "halvorex/color_filters.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"

namespace halvorex {

namespace {
constexpr Ipp32f kGrayWeights[3] = {0.114f, 0.587f, 0.299f};
}  // namespace

int32_t GrayOutput(const uint8_t* src, int32_t srcStep, IppiSize size, uint8_t* dst, int32_t dstStep) {
  int32_t st = IppCall(HX_IPP(ippiColorToGray_8u_C3C1R), src, srcStep, dst, dstStep, size, kGrayWeights);
  if (st != ippStsNoErr) return st;
  return ippAutoLevels_8u_C1IR(dst, dstStep, size, IppiRect{0, 0, size.width, size.height}, 0.1f);
}

// Highlights of a colour image are cut down to a level between its mean
// and 220 when more than half a percent of it is near white.
int32_t ClipHighlights(uint8_t* data, int32_t step, IppiSize size) {
  int counts[3] = {0, 0, 0};
  Ipp8u lo[3] = {230, 230, 230}, hi[3] = {255, 255, 255};
  int32_t st = IppCall(HX_IPP(ippiCountInRange_8u_C3R), data, step, size, counts, lo, hi);
  if (st != ippStsNoErr) return st;
  if (int64_t(counts[0]) + counts[1] + counts[2] <= int64_t(size.width) * size.height / 200) return ippStsNoErr;
  Ipp64f means[3] = {0, 0, 0};
  st = IppCall(HX_IPP(ippiMean_8u_C3R), data, step, size, means);
  if (st != ippStsNoErr) return st;
  const double m = (means[0] + means[1] + means[2]) / 3.0;
  const int t = m < 128 ? 128 : m > 220 ? 220 : static_cast<int>(std::nearbyint((m + 220) / 2));
  const Ipp8u tv[3] = {Ipp8u(t), Ipp8u(t), Ipp8u(t)};
  return IppCall(HX_IPP(ippiThreshold_GTVal_8u_C3IR), data, step, size, tv, tv);
}

IppiRect InnerRect(IppiSize size) {
  const int my = std::min(size.height / 10, 10), mx = std::min(size.width / 10, 20);
  return IppiRect{mx, my, size.width - 2 * mx, size.height - 2 * my};
}

// A 3x3 Gaussian over the mask with its border replicated.
int32_t SmoothMask(uint8_t* mask, int32_t step, IppiSize size) {
  if (size.width < 1 || size.height < 1) return ippStsSizeErr;
  int bstep = 0;
  IppImage bordered(IppCall(HX_IPP(ippiMalloc_8u_C1), size.width + 2, size.height + 2, &bstep));
  if (!bordered) return ippStsMemAllocErr;
  int32_t st = IppCall(HX_IPP(ippiCopyReplicateBorder_8u_C1R), mask, step, size, bordered.get(), bstep,
                       IppiSize{size.width + 2, size.height + 2}, 1, 1);
  if (st != ippStsNoErr) return st;
  return IppCall(HX_IPP(ippiFilterGauss_8u_C1R), bordered.get() + bstep + 1, bstep, mask, step, size, ippMskSize3x3);
}

}  // namespace halvorex
