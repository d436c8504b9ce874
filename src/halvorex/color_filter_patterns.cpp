// The colour filter of security patterns: foreground points taken around a
// few sample positions of a first image classify that image and, carried
// over to the levels of the pattern in a second image, the second image.
#include "halvorex/color_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "halvorex/color_points.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/ippi_measures.h"

namespace halvorex {

namespace {

struct PatternCall {
  const PatternFilterParams* params;
  const uint8_t* src1;
  int32_t src1Step;
  IppiSize size1;
  uint8_t* dst1;
  int32_t dst1Step;
  const uint8_t* src2;
  int32_t src2Step;
  IppiSize size2;
  uint8_t* dst2;
  int32_t dst2Step;
  bool second() const { return src2 && dst2; }
};

int32_t ClassifyPatterns(const PatternCall& c) {
  const PatternFilterParams& p = *c.params;
  // A count without its position array gives no positions: the array is
  // never read then.
  if (p.PointCount <= 0 || !p.Points) {
    // Without sample positions the grey input is the answer, for the
    // second image when there is one and for the first in any case.
    int32_t st = GrayOutput(c.src1, c.src1Step, c.size1, c.dst1, c.dst1Step);
    if (st == ippStsNoErr && c.second()) st = GrayOutput(c.src2, c.src2Step, c.size2, c.dst2, c.dst2Step);
    return st == ippStsNoErr ? kErrGrayFallback : st;
  }
  TForeAndBackGroundPoints* points = ForeAndBackGroundPoints();
  if (!points) return kErrMissingArgument;
  int cstep = 0;
  IppImage c1(IppCall(HX_IPP(ippiMalloc_8u_C3), c.size1.width, c.size1.height, &cstep));
  if (!c1) return ippStsMemAllocErr;
  int32_t st = IppCall(HX_IPP(ippiCopy_8u_C3R), c.src1, c.src1Step, c1.get(), cstep, c.size1);
  if (st != ippStsNoErr) return st;
  if ((st = ClipHighlights(c1.get(), cstep, c.size1)) != ippStsNoErr) return st;
  const IppiRect inner1 = InnerRect(c.size1);
  int32_t w1[3], L1[3], H1[3];
  st = ippChannelRanges_8u_C3R(c1.get(), cstep, &inner1, 1.0f, w1, L1, H1, nullptr);
  if (st != ippStsNoErr) return st;
  if (std::min({L1[0], L1[1], L1[2]}) + 8 >= std::max({H1[0], H1[1], H1[2]})) {
    st = GrayOutput(c1.get(), cstep, c.size1, c.dst1, c.dst1Step);
    return st == ippStsNoErr ? kErrGrayFallback : st;
  }

  TPointsStruct_32s& info = points->PointsInfo32s;
  info.ColorSpaceType = 0;
  info.Tolerance = p.Tolerance > 0 ? std::min(p.Tolerance, 255) : 40;
  info.DistanceType = 0;
  points->ProcessIsInteger = true;
  points->set_fgCount(0);
  points->set_bgCount(0);
  const int32_t black = static_cast<int32_t>(PackRGB(L1[0], L1[1], L1[2]));
  const int32_t white = static_cast<int32_t>(PackRGB(H1[0], H1[1], H1[2]));
  for (int32_t i = 0; i < p.PointCount; ++i) {
    POINT pos;
    std::memcpy(&pos, reinterpret_cast<const uint8_t*>(p.Points) + size_t(i) * sizeof(POINT), sizeof(POINT));
    uint8_t r = 0, g = 0, b = 0;
    if (MeanColor3x3(c1.get(), cstep, c.size1, pos.x, pos.y, &r, &g, &b) != 0) continue;
    points->AddNewFGPointRGB_Ext_32s(r, g, b, white, black, pos);
  }
  points->SetAllKoefsToOne();
  st = points->RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R_32s(c1.get(), cstep, c.dst1, c.dst1Step, c.size1,
                                                                      false);
  if (st != ippStsNoErr || !c.second()) return st;

  const TRect& r = p.PatternRect;
  const int32_t rw = r.right - r.left, rh = r.bottom - r.top;
  if (rw > c.size2.width || rh > c.size2.height || rw < 1 || rh < 1 || r.left < 0 || r.right > c.size2.width ||
      r.top < 0 || r.bottom > c.size2.height)
    return kErrSizeOrRange;
  c1.reset();
  const IppiSize rsize{rw, rh};
  IppImage c2(IppCall(HX_IPP(ippiMalloc_8u_C3), rw, rh, &cstep));
  if (!c2) return ippStsMemAllocErr;
  st = IppCall(HX_IPP(ippiCopy_8u_C3R), c.src2 + int64_t(c.size2.height - r.bottom) * c.src2Step + r.left * 3,
               c.src2Step, c2.get(), cstep, rsize);
  if (st != ippStsNoErr) return st;
  if ((st = ClipHighlights(c2.get(), cstep, rsize)) != ippStsNoErr) return st;
  const IppiRect inner2 = InnerRect(rsize);
  int32_t w2[3], L2[3], H2[3];
  st = ippChannelRanges_8u_C3R(c2.get(), cstep, &inner2, 1.0f, w2, L2, H2, nullptr);
  if (st != ippStsNoErr) return st;
  if (std::min({L2[0], L2[1], L2[2]}) + 8 >= std::max({H2[0], H2[1], H2[2]})) {
    st = GrayOutput(c.src2, c.src2Step, c.size2, c.dst2, c.dst2Step);
    return st == ippStsNoErr ? kErrGrayFallback : st;
  }
  const bool ultraviolet = p.Light == 128;
  const double f = ultraviolet ? 0.1 : 0.5;
  for (int32_t i = 0; i < points->fgCount() && i < kMaxPoints; ++i) {
    TPointInf_32s& pt = info.fgList[i];
    int32_t* channel[3] = {&pt.R, &pt.G, &pt.B};
    for (int k = 0; k < 3; ++k) {
      const int32_t v = *channel[k];
      // A channel that is flat in the first image gives no scale: its
      // levels move by the offset alone.
      double s = H1[k] != L1[k] ? double(H2[k] - L2[k]) / double(H1[k] - L1[k]) : 1.0;
      s = std::clamp(s, 1.0 - f, 1.0 + f);
      int32_t nv = L2[k] + static_cast<int32_t>(std::nearbyint((v - L1[k]) * s));
      nv = std::clamp(nv, 0, 255);
      if (ultraviolet) {
        const int32_t d = v * 30 / 100;
        nv = std::clamp(nv, v - d, v + d);
      }
      *channel[k] = nv;
    }
  }
  return points->RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R_32s(c.src2, c.src2Step, c.dst2, c.dst2Step,
                                                                        c.size2, false);
}

}  // namespace

int32_t MeanColor3x3(const uint8_t* image, int32_t step, IppiSize size, int32_t x, int32_t y, uint8_t* r, uint8_t* g,
                     uint8_t* b) {
  // Positions left of or above the image are refused as well: they would
  // read outside the buffer.
  if (x >= size.width || y >= size.height || x < 0 || y < 0) return kErrGrayFallback;
  int32_t sum[3] = {0, 0, 0}, n = 0;
  for (int32_t j = y - 1; j <= y + 1; ++j) {
    if (j < 0 || j >= size.height) continue;
    const uint8_t* row = image + int64_t(size.height - 1 - j) * step;
    for (int32_t i = x - 1; i <= x + 1; ++i) {
      if (i < 0 || i >= size.width) continue;
      sum[0] += row[i * 3 + 2];
      sum[1] += row[i * 3 + 1];
      sum[2] += row[i * 3];
      ++n;
    }
  }
  if (n == 0) return kErrGrayFallback;
  *r = static_cast<uint8_t>(sum[0] / n);
  *g = static_cast<uint8_t>(sum[1] / n);
  *b = static_cast<uint8_t>(sum[2] / n);
  return 0;
}

int32_t ippExecuteColorFiltrForPatterns(const PatternFilterParams* params, const uint8_t* src1, int32_t src1Step,
                                        IppiSize size1, uint8_t* dst1, int32_t dst1Step, const uint8_t* src2,
                                        int32_t src2Step, IppiSize size2, uint8_t* dst2, int32_t dst2Step) {
  if (!params || !src1 || !dst1) return kErrMissingArgument;
  const PatternCall call{params, src1, src1Step, size1, dst1, dst1Step, src2, src2Step, size2, dst2, dst2Step};
  const int32_t result = ClassifyPatterns(call);
  // Both masks are smoothed on every path.
  int32_t st = SmoothMask(dst1, dst1Step, size1);
  if (call.second()) st = SmoothMask(dst2, dst2Step, size2);
  return result != 0 ? result : st;
}

}  // namespace halvorex
