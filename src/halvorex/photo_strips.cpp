#include "halvorex/photo_strips.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/photo_checks.h"
#include "quorzel/identifiers.h"

namespace halvorex {

namespace {

constexpr int32_t kHighResolution = 19684;

int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

struct Page {
  const TRawImageContainer* raw = nullptr;
  const uint8_t* bits = nullptr;
  int32_t stride = 0, bitCount = 0;
  IppiSize size{};
};

bool ReadPage(const TResultContainer& c, Page& page) {
  auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
  if (c.result_type != kResultTypeRawImage || !raw || !raw->bmi || !raw->bits) return false;
  const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
  page.raw = raw;
  page.bits = raw->bits;
  page.size = IppiSize{h.biWidth, std::abs(h.biHeight)};
  page.stride = static_cast<int32_t>((int64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4);
  page.bitCount = h.biBitCount;
  return page.size.width > 0 && page.size.height > 0;
}

// The rectangle (top-down) of a page scaled by k into a new image of
// `channels` samples: a plain copy when the size does not change.
int32_t ScaleRect(const Page& page, const IppiRect& r, double k, IppiSize scaled, int channels, cv::Mat& out) {
  out.create(scaled.height, scaled.width, channels == 3 ? CV_8UC3 : CV_8UC1);
  const int32_t bits = channels * 8;
  if (scaled.width == r.width && scaled.height == r.height)
    return ippCopyRectBottomUp(page.bits, page.stride, page.size, r, bits, out.data, int32_t(out.step));
  const IppiRect src{r.x, page.size.height - r.y - r.height, r.width, r.height};
  return channels == 3 ? IppCall(HX_IPP(ippiResize_8u_C3R), page.bits, page.size, page.stride, src, out.data,
                                 int(out.step), scaled, k, k, static_cast<int>(IPPI_INTER_LINEAR))
                       : IppCall(HX_IPP(ippiResize_8u_C1R), page.bits, page.size, page.stride, src, out.data,
                                 int(out.step), scaled, k, k, static_cast<int>(IPPI_INTER_LINEAR));
}

int32_t TurnCentre(const cv::Mat& src, double angle, cv::Mat& dst) {
  dst = cv::Mat::zeros(src.rows, src.cols, src.type());
  const IppiSize size{src.cols, src.rows};
  const IppiRect all{0, 0, src.cols, src.rows};
  return src.channels() == 3
             ? IppCall(HX_IPP(ippiRotateCenter_8u_C3R), src.data, size, int(src.step), all, dst.data, int(dst.step),
                       all, angle, src.cols / 2.0, src.rows / 2.0, static_cast<int>(IPPI_INTER_LINEAR))
             : IppCall(HX_IPP(ippiRotateCenter_8u_C1R), src.data, size, int(src.step), all, dst.data, int(dst.step),
                       all, angle, src.cols / 2.0, src.rows / 2.0, static_cast<int>(IPPI_INTER_LINEAR));
}

// A strip turned upright: the result is height x width of the source.
int32_t TurnUpright(const uint8_t* src, IppiSize size, int32_t step, int channels, double angle, double yShift,
                    cv::Mat& dst) {
  dst = cv::Mat::zeros(size.width, size.height, channels == 3 ? CV_8UC3 : CV_8UC1);
  const IppiRect srcRoi{0, 0, size.width, size.height}, dstRoi{0, 0, dst.cols, dst.rows};
  return channels == 3 ? IppCall(HX_IPP(ippiRotate_8u_C3R), src, size, step, srcRoi, dst.data, int(dst.step), dstRoi,
                                 angle, 0.0, yShift, static_cast<int>(IPPI_INTER_LINEAR))
                       : IppCall(HX_IPP(ippiRotate_8u_C1R), src, size, step, srcRoi, dst.data, int(dst.step), dstRoi,
                                 angle, 0.0, yShift, static_cast<int>(IPPI_INTER_LINEAR));
}

// Debug pictures of the strips, saved as the work bitmaps stand in memory.
void SaveStrip(const cv::Mat& m, const char* name) {
  if (!SaveDebugImages() || m.empty()) return;
  SaveDebugImage(m.data, int32_t(m.step), m.cols, m.rows, m.channels() * 8, name, false);
}

// The white strip with a black line along the edge row.
void SaveStripEdge(const cv::Mat& white, int32_t row, const char* name) {
  if (!SaveDebugImages() || white.empty()) return;
  cv::Mat copy = white.clone();
  if (row >= 0 && row < copy.rows) copy.row(row).setTo(cv::Scalar::all(0));
  SaveStrip(copy, name);
}

// The white page with the photo outline C0, C1, C2, C3, C0 in black.
void SavePhotoOutline(const Page& white, const TPhotoAreaInfo& info) {
  if (!SaveDebugImages()) return;
  cv::Mat stored(white.size.height, white.size.width, CV_8UC3, const_cast<uint8_t*>(white.bits),
                 size_t(white.stride));
  cv::Mat picture;
  cv::flip(stored, picture, 0);
  std::vector<cv::Point> outline;
  for (const TPhotoCorner& c : info.Corners) outline.emplace_back(c.X, c.Y);
  cv::polylines(picture, outline, true, cv::Scalar::all(0), 1);
  cv::flip(picture, picture, 0);
  SaveStrip(picture, "WhiteImage_Photo.bmp");
}

int32_t GrayOf(const cv::Mat& white, cv::Mat& gray) {
  gray.create(white.rows, white.cols, CV_8UC1);
  return ippCopyRoiByChannel(white.data, int32_t(white.step), IppiRect{0, 0, white.cols, white.rows}, gray.data,
                             int32_t(gray.step), 7, 24);
}

}  // namespace

int32_t ExtractPhotoEdgeStrips(const TResultContainerList* list, int32_t reference, EdgeStrips& out) {
  out = EdgeStrips{};
  out.resolution = reference;
  if (!list || !list->List || list->Count == 0) return kAuthUnusableInput;
  const TPhotoAreaInfo* info = nullptr;
  Page white, infrared;
  bool haveWhite = false, haveInfrared = false;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (!info && c.result_type == kResultTypePhotoArea && c.buffer) info = reinterpret_cast<TPhotoAreaInfo*>(c.buffer);
    // The strips are cut in colour: a white page of another depth is passed
    // over rather than read as 24-bit rows.
    if (!haveWhite && quorzel::IsWhiteLight(c.light) && ReadPage(c, white) && white.bitCount == 24) haveWhite = true;
    if (!haveInfrared && quorzel::IsInfraredLight(c.light) && ReadPage(c, infrared)) haveInfrared = true;
  }
  if (!haveWhite) return kAuthUnusableInput;
  if (!info) return kAuthMissingArgument;
  // The infrared strips are grey: an 8-bit infrared page of the white
  // page's size.
  out.infraredReady = haveInfrared && infrared.bitCount == 8 && infrared.size.width == white.size.width &&
                      infrared.size.height == white.size.height;
  const int32_t res = white.raw->bmi->bmiHeader.biXPelsPerMeter;
  if (res < 100) return kAuthUnusableInput;
  out.resolution = res;
  const double k = double(reference) / res;
  auto mm = [&](int32_t n) { return n * res / 1000; };
  SavePhotoOutline(white, *info);
  const int32_t W = white.size.width, H = white.size.height;
  const TPhotoCorner &C0 = info->Corners[0], &C1 = info->Corners[1], &C3 = info->Corners[3];

  // Top strip.
  if (C1.X != C0.X) {
    const double angle = std::atan2(double(C0.Y - C1.Y), double(C1.X - C0.X)) * 57.29577951308232;
    const int32_t x = C0.X + mm(2), width = C1.X - C0.X - mm(4), M = mm(7);
    int32_t y = std::min(C0.Y, C1.Y) - M;
    const int32_t height = std::max(C0.Y, C1.Y) + M - y;
    int32_t edge = height / 2;
    if (y < 0) edge = height / 2 + y, y = 0;
    out.topRect = IppiRect{x, y, width, height};
    if (x >= 0 && x + width < W && width >= 100 && height >= 50 && y + height <= H) {
      const uint8_t* start = white.bits + int64_t(H - y - height) * white.stride + x * 3;
      const IppiSize rs{width, height};
      if (res > kHighResolution) {
        cv::Mat full = cv::Mat::zeros(height, width, CV_8UC3);
        const IppiRect all{0, 0, width, height};
        if (IppCall(HX_IPP(ippiRotateCenter_8u_C3R), start, rs, white.stride, all, full.data, int(full.step), all,
                    angle, width / 2.0, height / 2.0, static_cast<int>(IPPI_INTER_LINEAR)) == 0)
          out.topFull.image = full;
        SaveStrip(out.topFull.image, "ROI_Top.bmp");
      }
      const IppiSize scaled{RoundEven(width * k), RoundEven(height * k)};
      out.topEdgeRow = RoundEven(edge * k);
      cv::Mat sw, si;
      bool ok = ScaleRect(white, out.topRect, k, scaled, 3, sw) == 0;
      if (ok) SaveStrip(sw, "ROI_resize.bmp");
      if (ok && out.infraredReady) ok = ScaleRect(infrared, out.topRect, k, scaled, 1, si) == 0;
      if (ok && out.infraredReady) SaveStrip(si, "ROI_IR_resize.bmp");
      if (ok) ok = TurnCentre(sw, angle, out.topWhite.image) == 0;
      if (ok) SaveStrip(out.topWhite.image, "ROI_rotate.bmp");
      if (ok && out.infraredReady) ok = TurnCentre(si, angle, out.topInfrared.image) == 0;
      if (ok && out.infraredReady) SaveStrip(out.topInfrared.image, "ROI_IR_rotate.bmp");
      if (ok) SaveStripEdge(out.topWhite.image, out.topEdgeRow, "ROI_rotate_Edge.bmp");
      if (ok) ok = GrayOf(out.topWhite.image, out.topGray.image) == 0;
      if (ok) SaveStrip(out.topGray.image, "ROI_rotate_ht.bmp");
      out.topReady = ok;
    }
  }
  if (!out.topReady) out.topWhite = out.topGray = out.topInfrared = StripImage{};

  // Left strip.
  const double angle = std::atan2(double(C3.X - C0.X), double(C3.Y - C0.Y)) * 57.29577951308232;
  const double t = std::tan(angle * M_PI / 180.0);
  const int32_t y = C0.Y + mm(2), height = C3.Y - C0.Y - mm(12), M = mm(7);
  const double a = C0.X - t * 2 * res / 1000, b = C3.X - t * 12 * res / 1000, s = std::max(a, b);
  int32_t e = RoundEven(M * k);
  int32_t x = RoundEven(s - M);
  if (x < 0) x = 0, e = RoundEven(s * k);
  const int32_t width = RoundEven(s + M - x);
  out.leftRect = IppiRect{x, y, width, height};
  if (!(y >= 0 && x + width < W && width >= 50 && height >= 100 && y + height <= H)) {
    if (!out.infraredReady) out.topInfrared = out.leftInfrared = StripImage{};
    return 0;
  }
  const uint8_t* start = white.bits + int64_t(H - y - height) * white.stride + x * 3;
  if (res > kHighResolution) {
    cv::Mat full;
    const double shift = angle > 0 ? width : RoundEven(height * t) + width;
    if (TurnUpright(start, IppiSize{width, height}, white.stride, 3, angle + 90, shift, full) == 0)
      out.leftFull.image = full;
    SaveStrip(out.leftFull.image, "ROI_Left.bmp");
  }
  const IppiSize scaled{RoundEven(width * k), RoundEven(height * k)};
  cv::Mat sw, si;
  if (ScaleRect(white, out.leftRect, k, scaled, 3, sw) != 0) return kAuthReferenceFailed;
  SaveStrip(sw, "ROI_resize_Left.bmp");
  if (out.infraredReady && ScaleRect(infrared, out.leftRect, k, scaled, 1, si) != 0) return kAuthReferenceFailed;
  if (out.infraredReady) SaveStrip(si, "ROI_IR_resize_Left.bmp");
  const double shift = angle > 0 ? scaled.width : RoundEven(scaled.height * t) + scaled.width;
  if (TurnUpright(sw.data, scaled, int32_t(sw.step), 3, angle + 90, shift, out.leftWhite.image) != 0)
    return kAuthReferenceFailed;
  if (out.infraredReady &&
      TurnUpright(si.data, scaled, int32_t(si.step), 1, angle + 90, shift, out.leftInfrared.image) != 0)
    return kAuthReferenceFailed;
  SaveStrip(out.leftWhite.image, "ROI_rotate_Left.bmp");
  if (out.infraredReady) SaveStrip(out.leftInfrared.image, "ROI_IR_rotate_Left.bmp");
  SaveStripEdge(out.leftWhite.image, e, "ROI_rotate_Left_Edge.bmp");
  out.leftEdgeRow = e;
  if (GrayOf(out.leftWhite.image, out.leftGray.image) != 0) return kAuthReferenceFailed;
  SaveStrip(out.leftGray.image, "ROI_rotate_Left_ht.bmp");
  out.leftReady = true;
  return 0;
}

}  // namespace halvorex
