// The colour filter of a field by its taught colours, and the table of
// teacher records the fields refer to.
#include <algorithm>
#include <vector>

#include "halvorex/color_filters.h"
#include "halvorex/color_points.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_measures.h"

namespace halvorex {

namespace {

// Keeps a table of teacher records under 1-based handles and turns a field's colour image into an
// ink mask with the record the field refers to. The filter clips highlights on a copy, measures
// the current black and white levels, shifts the taught colours to them, classifies the pixels and
// smooths the mask. The table stores bare pointers, so a record must outlive its registration. The
// filter refills the point set from ForeAndBackGroundPoints() on each run that gets as far as
// classifying, and may write measured levels back into the teacher record.
std::vector<TPointsStructTeacher*>& Teachers() {
  static std::vector<TPointsStructTeacher*> table;
  return table;
}

// Carries a taught channel level from the taught black and white levels to
// the current ones; a channel whose taught levels are equal has no factor
// and keeps its level.
int32_t CarryOver(int32_t c, int32_t black, int32_t white, int32_t low, int32_t high) {
  // The product is formed before the integer division to keep precision. With taught levels 20 and
  // 220 and current ones 40 and 140, a level of 100 becomes 40 + 80 * 100 / 200 = 80.
  if (white == black) return c;
  return std::clamp(low + (c - black) * (high - low) / (white - black), 0, 255);
}

// Works on the teacher's own list, so bounds set here persist into later calls.
void AddTaughtPoints(TForeAndBackGroundPoints& points, TPointInfTeacher* list, int32_t count, const int32_t L[3],
                     const int32_t H[3], bool foreground) {
  for (int32_t i = 0; i < std::min(count, kMaxPoints); ++i) {
    TPointInfTeacher& p = list[i];
    const POINT coord{p.X, p.Y};
    int32_t c[3] = {p.Red, p.Green, p.Blue};
    // A point without usable bounds keeps its colour, and the current levels become its taught
    // ones. The next image is then carried over relative to this one.
    if ((p.BlackBound == 0 && p.WhiteBound == 0) || p.BlackBound < 0 || p.WhiteBound < 0) {
      p.BlackBound = static_cast<int32_t>(PackRGB(L[0], L[1], L[2]));
      p.WhiteBound = static_cast<int32_t>(PackRGB(H[0], H[1], H[2]));
    } else {
      // The bounds hold three packed channel levels, so each channel is carried over with its own
      // black and white.
      uint8_t b[3], w[3];
      UnpackRGB(static_cast<uint32_t>(p.BlackBound), b[0], b[1], b[2]);
      UnpackRGB(static_cast<uint32_t>(p.WhiteBound), w[0], w[1], w[2]);
      for (int k = 0; k < 3; ++k) c[k] = CarryOver(c[k], b[k], w[k], L[k], H[k]);
    }
    if (foreground)
      points.AddNewFGPointRGB_Ext_32s(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), p.WhiteBound, p.BlackBound, coord);
    else
      points.AddNewBGPointRGB_Ext_32s(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), p.WhiteBound, p.BlackBound, coord);
  }
}

int32_t ColorFilterByTaughtPoints_32s(const TColorFilterField* field, IppiSize size, const uint8_t* colour,
                                      int32_t colourStep, uint8_t* dst, int32_t dstStep) {
  if (!colour || !dst || !field) return kErrMissingArgument;
  TPointsStructTeacher* teacher = ColorTeacher(field->Preproc.TeacherRef);
  // No usable foreground colour: the grey image is delivered, and kErrGrayFallback tells the
  // caller that it isn't a mask. A failure of the grey step itself takes precedence.
  if (!teacher || teacher->fg_Count < 1) {
    const int32_t st = GrayOutput(colour, colourStep, size, dst, dstStep);
    return st == ippStsNoErr ? kErrGrayFallback : st;
  }
  TForeAndBackGroundPoints* points = ForeAndBackGroundPoints();
  if (!points) return kErrMissingArgument;
  int cstep = 0;
  // The highlight clip writes in place and the caller's image is const, so the work is done on a
  // copy.
  IppImage work(IppCall(HX_IPP(ippiMalloc_8u_C3), size.width, size.height, &cstep));
  if (!work) return ippStsMemAllocErr;
  int32_t st = IppCall(HX_IPP(ippiCopy_8u_C3R), colour, colourStep, work.get(), cstep, size);
  if (st != ippStsNoErr) return st;
  if ((st = ClipHighlights(work.get(), cstep, size)) != ippStsNoErr) return st;
  const IppiRect inner = InnerRect(size);
  int32_t widths[3], L[3], H[3];
  st = ippChannelRanges_8u_C3R(work.get(), cstep, &inner, 1.0f, widths, L, H, nullptr);
  if (st != ippStsNoErr) return st;
  // Too little contrast to carry levels over: a lowest black of 100 and a highest white of 108
  // still count as flat. This grey result returns the plain status, not kErrGrayFallback.
  if (std::min({L[0], L[1], L[2]}) + 8 >= std::max({H[0], H[1], H[2]}))
    return GrayOutput(colour, colourStep, size, dst, dstStep);

  const bool hls = teacher->ColorSpaceType == 1;
  int pstep = 0;
  IppImage planes[3];
  if (hls) {
    for (auto& p : planes) {
      p.reset(IppCall(HX_IPP(ippiMalloc_8u_C1), size.width, size.height, &pstep));
      if (!p) return ippStsMemAllocErr;
    }
    uint8_t* const out[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    if ((st = RGBToHLS_8u_C3P3R(work.get(), cstep, out, pstep, size)) != ippStsNoErr) return st;
  }
  TPointsStruct_32s& info = points->PointsInfo32s;
  info.ColorSpaceType = hls ? 1 : 0;
  info.Tolerance = teacher->Tolerance;
  info.DistanceType = 0;
  points->ProcessIsInteger = true;
  // The counts are cleared first because the point set is shared and may still hold the points of
  // an earlier field.
  points->set_fgCount(0);
  points->set_bgCount(0);
  AddTaughtPoints(*points, teacher->fgList, teacher->fg_Count, L, H, true);
  AddTaughtPoints(*points, teacher->bgList, teacher->bg_Count, L, H, false);
  points->SetAllKoefsToOne();
  points->RecalcToleranceForeAndBackGroundPoints_32s(info.Tolerance);
  if (hls) {
    const uint8_t* const in[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    st = points->RelationRGBToForeAndBackGroundPoints_HLS_8u_C3C1R_32s(in, pstep, dst, dstStep, size, false);
  } else {
    st = points->RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R_32s(work.get(), cstep, dst, dstStep, size, false);
  }
  if (st != ippStsNoErr) return st;
  work.reset();
  // Smoothing runs in place on the finished mask, and only after a successful classification.
  return SmoothMask(dst, dstStep, size);
}

}  // namespace

// The lowest free slot is reused before the table grows. After handle 2 is released, the next
// record gets handle 2, so a stale copy of the old handle then refers to the new record.
// Registering one record twice gives two handles.
int32_t RegisterColorTeacher(TPointsStructTeacher* record) {
  if (!record) return kErrMissingArgument;
  auto& table = Teachers();
  for (size_t i = 0; i < table.size(); ++i) {
    if (!table[i]) {
      table[i] = record;
      return static_cast<int32_t>(i + 1);
    }
  }
  table.push_back(record);
  return static_cast<int32_t>(table.size());
}

int32_t ReleaseColorTeacher(int32_t handle) {
  auto& table = Teachers();
  if (handle < 1 || size_t(handle) > table.size() || !table[size_t(handle) - 1]) return kErrMissingArgument;
  // The slot is emptied, not erased, so the handles behind it stay valid. The record itself isn't
  // freed.
  table[size_t(handle) - 1] = nullptr;
  return 0;
}

// Handle 0, a handle out of range and a released one give null, which the filters take as having
// no teacher.
TPointsStructTeacher* ColorTeacher(int32_t handle) {
  auto& table = Teachers();
  if (handle < 1 || size_t(handle) > table.size()) return nullptr;
  return table[size_t(handle) - 1];
}

int32_t ippExecuteColorFiltrByField(const TDocVisualExtendedField* /*visual*/, const TColorFilterField* field,
                                    const uint8_t* /*gray*/, int32_t /*grayStep*/, IppiSize roiSize,
                                    const uint8_t* colour, int32_t colourStep, uint8_t* dst, int32_t dstStep) {
  if (!colour || !dst || !field) return kErrMissingArgument;
  return ColorFilterByTaughtPoints_32s(field, roiSize, colour, colourStep, dst, dstStep);
}

}  // namespace halvorex
