// The colour filter of a field straight from the page images of a result
// list, over the classifier's 8-bit structure: taught colours carried over
// and refined on the colour peaks of the field, or colours estimated around
// the recognised symbols.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "halvorex/color_filters.h"
#include "halvorex/color_points.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/ippi_measures.h"
#include "quorzel/record_lookups.h"

namespace halvorex {

namespace {

// Moves a level to the nearest non-zero entry of a peak map within
// `reach` levels, the lower side first; hue levels wrap around.
int32_t SnapLevel(int32_t v, const int32_t* map, int32_t reach, bool circular) {
  // Distance 0 is tried first, so a level already on a peak stays there. With peaks at 97 and 103,
  // a level of 100 moves to 97.
  for (int32_t j = 0; j <= reach; ++j) {
    const int32_t lo = v - j, hi = v + j;
    if (circular) {
      // The remainder of a negative number is negative in C++, so 256 is added before the second
      // one: -3 becomes 253.
      if (map[(lo % 256 + 256) % 256]) return (lo % 256 + 256) % 256;
      if (map[hi % 256]) return hi % 256;
    } else {
      if (lo >= 0 && map[lo]) return lo;
      if (hi <= 255 && map[hi]) return hi;
    }
  }
  // No peak within reach leaves the taught level as it is.
  return v;
}

// Edits the points in place: foreground points follow the peaks of the dark histograms, background
// points those of the full ones.
int32_t SnapPointsToPeaks(const int32_t dark[3][256], const int32_t all[3][256], int32_t tolerance,
                          TPointsStruct& info, bool hls) {
  // The window is half the tolerance but at most 10, and a point may move by half the window: a
  // tolerance of 12 gives a window of 6 and a reach of 3, while 30 gives 10 and 5.
  int32_t b = std::min(tolerance / 2, 10);
  // Only the extracted peaks go into the map: with labels the extraction
  // would also enter every level it left over, and a point would stop on a
  // stray level instead of a peak.
  int32_t map[256];
  int32_t st = 0;
  // Returns a reference, so that assigning to it changes the point. Channel order is H, L, S or R,
  // G, B, matching the histograms.
  auto channel = [&](TPointInf& p, int k) -> uint8_t& { return k == 0 ? (hls ? p.H : p.R) : k == 1 ? (hls ? p.L : p.G)
                                                                                                    : (hls ? p.S : p.B); };
  auto pass = [&](TPointInf* list, int32_t count, const int32_t hist[3][256], int32_t window, int32_t percent) {
    for (int k = 0; k < 3; ++k) {
      // Only hue is circular: levels 255 and 0 are neighbours there, but opposite ends in the
      // other channels.
      const bool circular = hls && k == 0;
      st = circular ? ippHistogramPeaksCircular(hist[k], map, nullptr, 256, window, percent)
                    : ippHistogramPeaks(hist[k], map, nullptr, 256, window, percent);
      // A channel whose peak search fails keeps its taught levels, and the remaining channels are
      // still processed.
      if (st != 0) continue;
      for (int32_t i = 0; i < std::min(count, kMaxPoints); ++i) {
        uint8_t& v = channel(list[i], k);
        v = static_cast<uint8_t>(SnapLevel(v, map, window / 2, circular));
      }
    }
  };
  pass(info.fgList, info.fg_Count, dark, b, 2);
  // As b is at most 10 here, the background window is always 15 for HLS or 20 for RGB, so these
  // points may move by 7 or 10 levels, further than the ink points.
  b = std::max(b, hls ? 15 : 20);
  pass(info.bgList, info.bg_Count, all, b, 1);
  return st;
}

// One black and one white level serve the three channels here, unlike the packed bounds of the
// integer filter.
void AddTaughtPoints8u(TForeAndBackGroundPoints& points, TPointInfTeacher* list, int32_t count, int32_t low,
                       int32_t high, bool foreground) {
  for (int32_t i = 0; i < std::min(count, kMaxPoints); ++i) {
    TPointInfTeacher& p = list[i];
    const POINT coord{p.X, p.Y};
    const int32_t E = p.BlackBound, F = p.WhiteBound;
    uint8_t c[3] = {p.Red, p.Green, p.Blue};
    // Bounds are used only if 0 <= E < F <= 255, which also rules out a zero divisor below.
    // Otherwise the colour is taken as it is and the current levels are stored in the teacher
    // record for later calls.
    if ((E == 0 && F == 0) || E < 0 || F < 0 || E > 255 || F > 255 || E >= F) {
      p.BlackBound = low;
      p.WhiteBound = high;
    } else {
      // With bounds 50 and 250 and current levels 30 and 130, a level of 150 becomes 30 + 100 *
      // 100 / 200 = 80.
      for (auto& v : c) v = static_cast<uint8_t>(std::clamp(low + (v - E) * (high - low) / (F - E), 0, 255));
    }
    if (foreground)
      points.AddNewFGPointRGB(c[0], c[1], c[2], coord);
    else
      points.AddNewBGPointRGB(c[0], c[1], c[2], coord);
    TPointsStruct& info = points.PointsInfo;
    // The add call takes no bounds, so they are set afterwards on the last entry of the list. The
    // minimum keeps the index inside the array when the list is full.
    TPointInf& added = foreground ? info.fgList[std::min(info.fg_Count, kMaxPoints) - 1]
                                  : info.bgList[std::min(info.bg_Count, kMaxPoints) - 1];
    added.BlackBound = p.BlackBound;
    added.WhiteBound = p.WhiteBound;
  }
}

}  // namespace

// Classifies twice: first with the carried-over taught colours, then again after these have moved
// onto the colour peaks found in the field. The grey image serves only to pick the dark pixels, so
// it must have the same geometry as the colour one.
int32_t ColorFilterByTaughtPoints(const TDocVisualExtendedField* /*visual*/, const TColorFilterField* field,
                                  const uint8_t* gray, int32_t grayStep, IppiSize size, const uint8_t* colour,
                                  int32_t colourStep, uint8_t* dst, int32_t dstStep) {
  if (!gray || !colour || !dst || !field) return kErrMissingArgument;
  TPointsStructTeacher* teacher = ColorTeacher(field->Preproc.TeacherRef);
  TForeAndBackGroundPoints* points = ForeAndBackGroundPoints();
  // A missing teacher is an error here, not a reason for a grey result;
  // ippExecuteColorFiltrByImage handles that case before it calls.
  if (!teacher || !points) return kErrMissingArgument;
  const int32_t w = size.width, h = size.height;
  int gstep = 0, cstep = 0, pstep = 0;
  IppImage G(IppCall(HX_IPP(ippiMalloc_8u_C1), w, h, &gstep));
  if (!G) return ippStsMemAllocErr;
  int32_t st = IppCall(HX_IPP(ippiCopy_8u_C1R), gray, grayStep, G.get(), gstep, size);
  if (st != ippStsNoErr) return st;
  int count = 0;
  // Clips when more than half a percent is near white: for 200 by 50 pixels, more than 50 of them.
  // If the count itself fails, clipping is skipped and the filter goes on.
  if (IppCall(HX_IPP(ippiCountInRange_8u_C1R), G.get(), gstep, size, &count, Ipp8u(230), Ipp8u(255)) == ippStsNoErr &&
      count > w * h / 200) {
    Ipp64f m = 0;
    if ((st = IppCall(HX_IPP(ippiMean_8u_C1R), G.get(), gstep, size, &m)) != ippStsNoErr) return st;
    // A mean of 180 gives a limit of 200, while 100 gives 128 and 230 gives 220.
    const int t = m < 128 ? 128 : m > 220 ? 220 : static_cast<int>(std::nearbyint((m + 220) / 2));
    if ((st = IppCall(HX_IPP(ippiThreshold_GTVal_8u_C1IR), G.get(), gstep, size, Ipp8u(t), Ipp8u(t))) != ippStsNoErr)
      return st;
  }
  // The levels are stretched before the histograms below, because their fixed limit of 60 for dark
  // pixels applies to this adjusted image.
  if ((st = ippAutoLevels_8u_C1IR(G.get(), gstep, size, IppiRect{0, 0, w, h}, 1.0f)) != ippStsNoErr) return st;
  IppImage C(IppCall(HX_IPP(ippiMalloc_8u_C3), w, h, &cstep));
  if (!C) return ippStsMemAllocErr;
  if ((st = IppCall(HX_IPP(ippiCopy_8u_C3R), colour, colourStep, C.get(), cstep, size)) != ippStsNoErr) return st;
  if ((st = ClipHighlights(C.get(), cstep, size)) != ippStsNoErr) return st;
  const IppiRect inner = InnerRect(size);
  int32_t width = 0, low = 0, high = 0;
  // Measures one common range for the three channels, which is what AddTaughtPoints8u expects.
  if ((st = ippDynamicRange_8u_C3R(C.get(), cstep, &inner, 1.0f, &width, &low, &high, nullptr)) != ippStsNoErr)
    return st;
  if (low + 8 >= high) return GrayOutput(colour, colourStep, size, dst, dstStep);

  const bool hls = teacher->ColorSpaceType == 1;
  IppImage planes[3];
  if (hls) {
    for (auto& p : planes) {
      p.reset(IppCall(HX_IPP(ippiMalloc_8u_C1), w, h, &pstep));
      if (!p) return ippStsMemAllocErr;
    }
    uint8_t* const out[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    if ((st = RGBToHLS_8u_C3P3R(C.get(), cstep, out, pstep, size)) != ippStsNoErr) return st;
  }
  TPointsStruct& info = points->PointsInfo;
  info.ColorSpaceType = hls ? 1 : 0;
  info.Tolerance = teacher->Tolerance;
  info.DistanceType = 0;
  points->ProcessIsInteger = false;
  points->set_fgCount(0);
  points->set_bgCount(0);
  AddTaughtPoints8u(*points, teacher->fgList, teacher->fg_Count, low, high, true);
  AddTaughtPoints8u(*points, teacher->bgList, teacher->bg_Count, low, high, false);
  points->SetAllKoefsToOne();
  // For RGB points these pointers are null, and classify reads them only on the HLS path.
  const uint8_t* const in[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
  // The recalculation belongs inside: once the points have moved, what was derived from their old
  // positions no longer fits.
  auto classify = [&]() -> int32_t {
    points->RecalcToleranceForeAndBackGroundPoints(info.Tolerance);
    return hls ? points->RelationRGBToForeAndBackGroundPoints_HLS_8u_C3C1R(in, pstep, dst, dstStep, size, false)
               : points->RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R(C.get(), cstep, dst, dstStep, size,
                                                                           false);
  };
  // The second pass overwrites this mask. If moving the points fails, this one stays in dst and
  // the error is returned.
  if ((st = classify()) != ippStsNoErr) return st;

  // The points move onto the colour peaks of the field: ink on the peaks
  // of the dark pixels, background on those of all pixels.
  int32_t dark[3][256] = {}, all[3][256] = {};
  // HLS histograms cover the whole field, RGB ones leave out the margin.
  const IppiRect area = hls ? IppiRect{0, 0, w, h} : inner;
  for (int32_t y = area.y; y < area.y + area.height; ++y) {
    const uint8_t* grow = G.get() + int64_t(y) * gstep;
    for (int32_t x = area.x; x < area.x + area.width; ++x) {
      int32_t v[3];
      if (hls) {
        for (int k = 0; k < 3; ++k) v[k] = planes[k].get()[int64_t(y) * pstep + x];
      } else {
        const uint8_t* px = C.get() + int64_t(y) * cstep + x * 3;
        v[0] = px[2], v[1] = px[1], v[2] = px[0];
      }
      for (int k = 0; k < 3; ++k) {
        ++all[k][v[k]];
        // Dark pixels are counted in both sets, so the ink peaks also show up in the histograms
        // used for the background.
        if (grow[x] <= 60) ++dark[k][v[k]];
      }
    }
  }
  if ((st = SnapPointsToPeaks(dark, all, info.Tolerance, info, hls)) != 0) return st;
  return classify();
}

// Cuts the field out of two page images, grey from the image of the field's light and colour from
// the white one, then hands both to a filter. dst must fit the turned size, not the field
// rectangle as it lies on the page.
int32_t ippExecuteColorFiltrByImage(const TResultContainerList* list, const TColorFilterField* field, uint8_t* dst,
                                    int32_t dstStep) {
  if (!list || !field || !dst) return kErrMissingArgument;
  const TRawImageContainer* white = quorzel::FindWhiteRawImage(list);
  const TRawImageContainer* image = quorzel::FindRawImageByLight(list, static_cast<uint32_t>(field->Light));
  if (!white || !white->bmi || !white->bits || !image || !image->bmi || !image->bits) return kErrMissingArgument;
  const BITMAPINFOHEADER &wh = white->bmi->bmiHeader, &fh = image->bmi->bmiHeader;
  // A bitmap height is negative for top-down rows, hence the absolute value.
  const IppiSize wsize{wh.biWidth, std::abs(wh.biHeight)}, fsize{fh.biWidth, std::abs(fh.biHeight)};
  // The same rectangle is cut from both pages, so their sizes must agree. On a mismatch dst is
  // left untouched although the code is kErrGrayFallback.
  if (wsize.width <= 0 || wsize.height <= 0 || wsize.width != fsize.width || wsize.height != fsize.height)
    return kErrGrayFallback;
  const int32_t wstep = static_cast<int32_t>(wh.biSizeImage / uint32_t(wsize.height));
  const int32_t fstep = static_cast<int32_t>(fh.biSizeImage / uint32_t(fsize.height));
  const TRect& r = field->FieldRect;
  const IppiRect roi{r.left, r.top, r.right - r.left, r.bottom - r.top};
  const float angle = field->Preproc.Angle;
  const bool turned = angle == 90.0f || angle == 270.0f;
  // A quarter turn swaps the sides: a field of 200 by 40 needs a destination of 40 by 200.
  const IppiSize dsize = turned ? IppiSize{roi.height, roi.width} : IppiSize{roi.width, roi.height};
  TPointsStructTeacher* teacher = ColorTeacher(field->Preproc.TeacherRef);
  // The options are changed from step to step below, so this works on a copy and leaves the field
  // as it was.
  PreprocRoiOptions options = field->Preproc;
  options.TeacherRef = 0;
  // Without a teacher the white page is rendered straight into dst, and success is reported as
  // kErrGrayFallback.
  if (!teacher) {
    options.ColorMode = 1;
    options.Contrast = 128;
    const int32_t st = PreprocResizeImageRoiStructExt(white->bits, wstep, wsize, &roi, wh.biBitCount, dst, dstStep,
                                                      dsize, &options);
    return st == 0 ? kErrGrayFallback : st;
  }
  options.Contrast = 0;
  // Mode 0 gives the three-channel output requested further down, so it can't be used for this
  // single-channel buffer.
  if (options.ColorMode == 0) options.ColorMode = 1;
  int gstep = 0, cstep = 0;
  IppImage gray(IppCall(HX_IPP(ippiMalloc_8u_C1), dsize.width, dsize.height, &gstep));
  if (!gray) return ippStsMemAllocErr;
  int32_t st = PreprocResizeImageRoiStructExt(image->bits, fstep, wsize, &roi, fh.biBitCount, gray.get(), gstep,
                                              dsize, &options);
  if (st != 0) return st;
  IppImage colour(IppCall(HX_IPP(ippiMalloc_8u_C3), dsize.width, dsize.height, &cstep));
  if (!colour) return ippStsMemAllocErr;
  options.ColorMode = 0;
  st = PreprocResizeImageRoiStructExt(white->bits, wstep, wsize, &roi, wh.biBitCount, colour.get(), cstep, dsize,
                                     &options);
  if (st != 0) return st;
  // A teacher without foreground colours still counts as present: the colours are then estimated
  // from the recognised text.
  if (teacher->fg_Count >= 1)
    return ColorFilterByTaughtPoints(nullptr, field, gray.get(), gstep, dsize, colour.get(), cstep, dst, dstStep);
  return ColorFilterByTextPoints(quorzel::FindVisualOcrField(list, -1), field, gray.get(), gstep, dsize,
                                 colour.get(), cstep, dst, dstStep);
}

}  // namespace halvorex
