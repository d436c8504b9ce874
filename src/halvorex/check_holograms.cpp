// The hologram check: the colourfulness of an element's rectangle under the
// top and the side white light is compared; strongly differing areas that
// form contours of a minimum size mark a hologram.
#include <opencv2/core/core_c.h>
#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/checks.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_memory.h"

namespace halvorex {

namespace {

constexpr uint32_t kLightWhiteTop = 2;
constexpr uint32_t kLightWhiteSide = 4;
constexpr int32_t kHologramElement = 5;

TRawImageContainer* FindWhiteImage(const TResultContainerList* list, uint32_t light) {
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kResultTypeRawImage || c.light != light) continue;
    auto* raw = reinterpret_cast<TRawImageContainer*>(c.buffer);
    if (raw && raw->bmi && raw->bits && raw->bmi->bmiHeader.biBitCount == 24) return raw;
  }
  return nullptr;
}

int32_t StepOf(const BITMAPINFOHEADER& h) {
  return h.biHeight > 0 ? static_cast<int32_t>(h.biSizeImage / static_cast<uint32_t>(h.biHeight)) : 0;
}

// Divides by the scale, rounding to nearest (ties to even); as it stands at
// scale 1.
int32_t Unscale(double v, double s) { return s == 1.0 ? static_cast<int32_t>(v) : static_cast<int32_t>(std::nearbyint(v / s)); }

// A plane of the working size, released on every path.
struct Plane {
  IppImage image;
  int step = 0;
};

bool NewPlane(Plane& p, int channels, IppiSize size) {
  p.image.reset(channels == 1 ? IppCall(HX_IPP(ippiMalloc_8u_C1), size.width, size.height, &p.step)
                              : IppCall(HX_IPP(ippiMalloc_8u_C3), size.width, size.height, &p.step));
  return static_cast<bool>(p.image);
}

void DrawResult(const Plane& roi, IppiSize size, const TAreaArray* areas, double s, const std::string& name) {
  if (!SaveDebugImages()) return;
  cv::Mat stored(size.height, size.width, CV_8UC3, roi.image.get(), static_cast<size_t>(roi.step));
  cv::Mat picture;
  cv::flip(stored, picture, 0);  // top-down for drawing
  const int count = areas ? areas->Count : 0;
  for (int i = 0; i < count; ++i) {
    const TPointArray& pts = areas->Points[i];
    std::vector<cv::Point> poly;
    for (int j = 0; j < pts.PointCount; ++j)
      poly.emplace_back(static_cast<int>(std::lround(pts.PointsList[j].x * s)),
                        static_cast<int>(std::lround(pts.PointsList[j].y * s)));
    if (!poly.empty()) cv::polylines(picture, poly, false, cv::Scalar(0, 0, 255), 2);
  }
  cv::putText(picture, std::to_string(count), cv::Point(5, std::max(size.height - 20, 10)), cv::FONT_HERSHEY_SIMPLEX,
              0.5, cv::Scalar(0, 0, 255), 1);
  cv::Mat back;
  cv::flip(picture, back, 0);
  SaveDebugImage(back.data, static_cast<int32_t>(back.step), size.width, size.height, 24, name, true);
}

int32_t CheckHologramElement(const TResultContainerList* containers, TAuthenticityElement* element) {
  if (!containers || !element) return kAuthMissingArgument;
  TRawImageContainer* top = FindWhiteImage(containers, kLightWhiteTop);
  TRawImageContainer* side = FindWhiteImage(containers, kLightWhiteSide);
  if (!top || !side) {
    element->ElementDiagnose = 101;
    return kAuthUnusableInput;
  }
  const BITMAPINFOHEADER& ht = top->bmi->bmiHeader;
  const BITMAPINFOHEADER& hs = side->bmi->bmiHeader;
  const int32_t W = ht.biWidth, H = ht.biHeight;
  const TRect& roi = element->ElementRect;
  const int32_t x = roi.left, y = H - roi.bottom, w = roi.right - roi.left, h = roi.bottom - roi.top;
  if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > W || y + h > H || hs.biWidth != W || hs.biHeight != H)
    return kAuthUnusableInput;
  const int32_t stepTop = StepOf(ht), stepSide = StepOf(hs);
  if (stepTop < W * 3 || stepSide < W * 3) return kAuthUnusableInput;

  const int32_t resolution = ht.biXPelsPerMeter;
  const double s = resolution <= 10000 ? 1.0 : 9900.0 / resolution;
  const IppiSize size = s == 1.0 ? IppiSize{w, h} : IppiSize{static_cast<int>(w * s), static_cast<int>(h * s)};
  if (size.width < 1 || size.height < 1) return kAuthUnusableInput;

  Plane roi1, roi2, chroma1, chroma2, diff;
  if (!NewPlane(roi1, 3, size) || !NewPlane(roi2, 3, size) || !NewPlane(chroma1, 1, size) ||
      !NewPlane(chroma2, 1, size) || !NewPlane(diff, 1, size))
    return kAuthReferenceFailed;
  const IppiRect rect{x, y, w, h};
  int32_t st;
  if (s == 1.0) {
    st = ippCopyRectTo8u(top->bits, stepTop, rect, 24, roi1.image.get(), roi1.step);
    if (st == 0) st = ippCopyRectTo8u(side->bits, stepSide, rect, 24, roi2.image.get(), roi2.step);
  } else {
    st = IppCall(HX_IPP(ippiResize_8u_C3R), top->bits, IppiSize{W, H}, stepTop, rect, roi1.image.get(), roi1.step,
                 size, s, s, int(IPPI_INTER_LINEAR));
    if (st == 0)
      st = IppCall(HX_IPP(ippiResize_8u_C3R), side->bits, IppiSize{W, H}, stepSide, rect, roi2.image.get(),
                   roi2.step, size, s, s, int(IPPI_INTER_LINEAR));
  }
  if (st != 0) return kAuthReferenceFailed;
  SaveDebugImage(roi1.image.get(), roi1.step, size.width, size.height, 24, "Holo_1_Roi.bmp", true);
  SaveDebugImage(roi2.image.get(), roi2.step, size.width, size.height, 24, "Holo_2_Roi.bmp", true);

  if (ippChromaMap_8u_C3C1R(roi1.image.get(), roi1.step, chroma1.image.get(), chroma1.step, &size) != 0 ||
      ippChromaMap_8u_C3C1R(roi2.image.get(), roi2.step, chroma2.image.get(), chroma2.step, &size) != 0)
    return kAuthReferenceFailed;
  SaveDebugImage(chroma1.image.get(), chroma1.step, size.width, size.height, 8, "Holo_1_S.bmp", true);
  SaveDebugImage(chroma2.image.get(), chroma2.step, size.width, size.height, 8, "Holo_2_S.bmp", true);

  st = IppCall(HX_IPP(ippiAbsDiff_8u_C1R), chroma1.image.get(), chroma1.step, chroma2.image.get(), chroma2.step,
               diff.image.get(), diff.step, size);
  if (st != 0) return kAuthReferenceFailed;
  SaveDebugImage(diff.image.get(), diff.step, size.width, size.height, 8, "Holo_AbsDiff_S.bmp", true);

  if (IppCall(HX_IPP(ippiThreshold_LTVal_8u_C1IR), diff.image.get(), diff.step, size, Ipp8u(128), Ipp8u(0)) != 0 ||
      IppCall(HX_IPP(ippiThreshold_GTVal_8u_C1IR), diff.image.get(), diff.step, size, Ipp8u(129), Ipp8u(255)) != 0)
    return kAuthReferenceFailed;
  SaveDebugImage(diff.image.get(), diff.step, size.width, size.height, 8, "Holo_BIN.bmp", true);

  // Closing into one plane, the lowpass back into the difference plane.
  if (ippMorphClose_8u_C1R(diff.image.get(), diff.step, chroma1.image.get(), chroma1.step, size, IppiSize{5, 5},
                           IppiPoint{2, 2}) != 0)
    return kAuthReferenceFailed;
  SaveDebugImage(chroma1.image.get(), chroma1.step, size.width, size.height, 8, "Holo_BIN_Close.bmp", true);
  if (ippLowpass3x3_8u_C1R(chroma1.image.get(), chroma1.step, diff.image.get(), diff.step, size) != 0)
    return kAuthReferenceFailed;
  SaveDebugImage(diff.image.get(), diff.step, size.width, size.height, 8, "Holo_BIN_Close_LowPass.bmp", true);

  IplImage header;
  if (!InitIplImageHeader8u(diff.image.get(), diff.step, &size, &header)) return kAuthReferenceFailed;
  std::vector<std::vector<cv::Point>> contours;
  try {
    cv::Mat plane = cv::cvarrToMat(&header);
    cv::findContours(plane, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
  } catch (...) {
    return kAuthReferenceFailed;
  }

  const uint8_t m = static_cast<uint8_t>(std::clamp(static_cast<int>(std::nearbyint(s * 32)), 0, 255));
  std::vector<size_t> counted;
  for (size_t i = 0; i < contours.size(); ++i) {
    const cv::Rect b = cv::boundingRect(contours[i]);
    if (contours[i].size() >= m || b.width >= m / 2 || b.height >= m / 2) counted.push_back(i);
  }
  if (counted.empty()) {
    element->ElementResult = quorzel::ch_Check_Error;
    element->ElementDiagnose = 100;
  } else {
    element->ElementResult = quorzel::ch_Check_OK;
    element->ElementDiagnose = 1;
    auto* areas = static_cast<TAreaArray*>(quorzel::AllocRecordMemory(sizeof(TAreaArray)));
    element->AreaList = areas;
    areas->List = static_cast<TRect*>(quorzel::AllocRecordMemory(sizeof(TRect) * counted.size()));
    areas->Points = static_cast<TPointArray*>(quorzel::AllocRecordMemory(sizeof(TPointArray) * counted.size()));
    areas->Count = static_cast<int32_t>(counted.size());
    const double Hh = size.height;
    for (size_t k = 0; k < counted.size(); ++k) {
      const auto& c = contours[counted[k]];
      const cv::Rect b = cv::boundingRect(c);
      areas->List[k] = TRect{Unscale(b.x, s), Unscale(Hh - b.y - b.height, s), Unscale(b.x + b.width, s),
                             Unscale(Hh - b.y, s)};
      TPointArray& pts = areas->Points[k];
      pts.PointsList = static_cast<POINT*>(quorzel::AllocRecordMemory(sizeof(POINT) * c.size()));
      pts.PointCount = static_cast<int32_t>(c.size());
      for (size_t j = 0; j < c.size(); ++j) pts.PointsList[j] = POINT{Unscale(c[j].x, s), Unscale(Hh - c[j].y, s)};
    }
  }
  DrawResult(roi1, size, element->AreaList, s, "Holo_1_Result.bmp");
  DrawResult(roi2, size, element->AreaList, s, "Holo_2_Result.bmp");
  return 0;
}

}  // namespace

int32_t ImProc_Holograms_Check(TResultContainerList* containers, TObjectsList* objects, void** result) {
  LogLine("  Begin _AUTH_ProcessCommand( AUTH_Holograms )...");
  if (!result || !containers || !objects) return kAuthMissingArgument;
  *result = nullptr;
  int32_t code = 0;
  if (objects->ObjectsType != 4096 || objects->Count <= 0 || !objects->Objects || containers->Count == 0 ||
      !containers->List) {
    code = kAuthUnusableInput;
  } else {
    TAuthenticityCheckResult& r = HologramsResult();
    r.Type = 4096;
    quorzel::ClearAuthenticityCheckResult(&r);
    r.Type = 4096;
    r.List = static_cast<void**>(quorzel::AllocRecordMemory(sizeof(void*) * static_cast<size_t>(objects->Count)));
    r.Count = objects->Count;
    for (int32_t i = 0; i < objects->Count; ++i) {
      TAuthenticityElement* e = NewElement(objects->Objects[i].subType);
      e->ElementRect = objects->Objects[i].roi;
      r.List[i] = e;
    }
    r.Result = quorzel::ch_Check_WasNotDone;
    *result = &r;
    for (int32_t i = 0; i < r.Count; ++i) {
      auto* e = static_cast<TAuthenticityElement*>(r.List[i]);
      if (e->ElementType != kHologramElement) continue;
      try {
        code = CheckHologramElement(containers, e);
      } catch (...) {
        code = kAuthUnexpected;
      }
      if (code != 0) NotifyResult(code);
      if (r.Result == quorzel::ch_Check_WasNotDone && e->ElementResult == quorzel::ch_Check_OK)
        r.Result = quorzel::ch_Check_OK;
      if (r.Result != quorzel::ch_Check_Error && e->ElementResult == quorzel::ch_Check_Error)
        r.Result = quorzel::ch_Check_Error;
    }
  }
  if (code != 0) NotifyResult(code);
  LogLine("  End _AUTH_ProcessCommand( AUTH_Holograms ) Result = " + std::to_string(code));
  return code;
}

}  // namespace halvorex
