// The photo checks of one group of passport types: the rounded corners of
// the holder's photo are found again and correct its position, then its
// edge lengths are compared with the expected size and with each other.
#include "halvorex/photo_checks.h"

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/ippi_strokes.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_lookups.h"
#include "quorzel/record_memory.h"

namespace halvorex {

namespace {

using quorzel::ch_Check_Error;
using quorzel::ch_Check_OK;
using quorzel::ch_Check_WasNotDone;

constexpr uint32_t kUltravioletLight = 128;

// Relies on the default rounding mode, where a half goes to the even neighbour: 23.5 and 24.5 both
// give 24.
int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Derives the bytes per row from the stored image size, so biSizeImage has to be filled in. The
// height's sign is dropped, and a height of 0 gives 0 instead of a division by zero.
int32_t RowStride(const BITMAPINFOHEADER& h) {
  return h.biHeight != 0 ? static_cast<int32_t>(h.biSizeImage / static_cast<uint32_t>(std::abs(h.biHeight)))
                         : 0;
}

float Distance(const TPhotoCorner& a, const TPhotoCorner& b) {
  return std::hypot(float(a.X - b.X), float(a.Y - b.Y));
}

// What the three checks share: the element reset, the photo record and
// the raw image with a resolution.
struct PhotoInputs {
  // Both pointers lead into the caller's container list, so a change made through info is seen by
  // the checks that run later on the same list.
  TPhotoAreaInfo* info = nullptr;
  TRawImageContainer* image = nullptr;
  // Pixels per metre; a length in millimetres becomes pixels by multiplying with this and dividing
  // by 1000.
  float resolution = 0;
};

// Resets the element first, so nothing of an earlier check survives in it. The first photo record
// and the first raw image with pixels and a positive resolution win. Without a photo record the
// diagnosis is 8, without such an image 7, and both return kAuthUnusableInput with the element's
// rectangle not yet set.
int32_t Prepare(TResultContainerList* list, TAuthenticityElement* element, int32_t type, PhotoInputs& in) {
  quorzel::ClearSecurityFeatureCheck(element);
  element->ElementType = type;
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type == kResultTypePhotoArea && c.buffer) {
      in.info = reinterpret_cast<TPhotoAreaInfo*>(c.buffer);
      break;
    }
  }
  if (!in.info) {
    element->ElementDiagnose = 8;
    return kAuthUnusableInput;
  }
  // The list needs no further null test here, because a photo record was found in it.
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    auto* raw = reinterpret_cast<TRawImageContainer*>(c.buffer);
    if (c.result_type != kResultTypeRawImage || !raw || !raw->bmi || !raw->bits) continue;
    if (raw->bmi->bmiHeader.biXPelsPerMeter > 0) {
      in.image = raw;
      break;
    }
  }
  if (!in.image) {
    element->ElementDiagnose = 7;
    return kAuthUnusableInput;
  }
  in.resolution = static_cast<float>(in.image->bmi->bmiHeader.biXPelsPerMeter);
  // This is a copy: a later correction of PhotoRect does not reach an element prepared before it.
  element->ElementRect = in.info->PhotoRect;
  return 0;
}

// Whether the longer of two lengths, or else the shorter, lies within the
// tolerance of the expected length.
bool LengthFits(float a, float b, float expected, float tolerance) {
  // One fitting length is enough. With 413 expected and a tolerance of 24, lengths of 450 and 430
  // pass on the 430.
  const float longer = std::max(a, b), shorter = std::min(a, b);
  auto within = [&](float v) { return v >= expected - tolerance && v <= expected + tolerance; };
  return within(longer) || within(shorter);
}

// The diagnosis passed in counts only for a failure; a pass always stores 1.
void SetVerdict(TAuthenticityElement* e, bool pass, int16_t failDiagnose) {
  e->ElementResult = pass ? ch_Check_OK : ch_Check_Error;
  e->ElementDiagnose = pass ? 1 : failDiagnose;
}

// A debug picture of the raw image (top-down, colour) with the check's
// drawing, saved under the fixed name when debug images are on.
template <class Draw>
void SavePhotoDebug(const TRawImageContainer* image, const std::string& name, Draw&& draw) {
  if (!SaveDebugImages() || !image || !image->bmi || !image->bits) return;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  if (h.biBitCount != 8 && h.biBitCount != 24) return;
  const int H = std::abs(h.biHeight);
  // Wraps the stored pixels without copying them. The flip then writes to a matrix of its own, so
  // the drawing never touches the raw image.
  cv::Mat stored(H, h.biWidth, h.biBitCount == 8 ? CV_8UC1 : CV_8UC3, image->bits, size_t(RowStride(h)));
  cv::Mat picture;
  cv::flip(stored, picture, 0);
  if (picture.channels() == 1) cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
  // The picture is top-down at this point, matching the coordinates of the photo record; the
  // second flip restores the stored row order for saving.
  draw(picture);
  cv::flip(picture, picture, 0);
  SaveDebugImage(picture.data, int32_t(picture.step), picture.cols, picture.rows, 24, name, false);
}

// The channels are in the order blue, green, red.
const cv::Scalar kLime(0, 255, 0), kGreen(0, 128, 0), kRed(0, 0, 255), kPurple(128, 0, 128), kYellow(0, 255, 255);

int32_t Finish(const std::string& end, int32_t code) {
  LogLine(end + std::to_string(code));
  return code;
}

}  // namespace


// Compares the photo's sides with the expected width and height. A dimension is judged only when
// both edges bounding it have state 1; if neither is, the element keeps what the reset left, and
// the caller does not count it unless that is a verdict.
int32_t ImProc_AnalizePhotoSize(TResultContainerList* list, float widthMm, float heightMm, float toleranceMm,
                                TAuthenticityElement* element) {
  LogLine("  Begin ImProc_AnalizePhotoSize()...");
  const std::string end = "  End ImProc_AnalizePhotoSize() Result = ";
  if (!element) return Finish(end, kAuthMissingArgument);
  PhotoInputs in;
  const int32_t prepared = Prepare(list, element, 13, in);
  auto debug = [&] {
    SavePhotoDebug(in.image, "Photo_Roi.bmp", [&](cv::Mat& m) {
      const TRect& r = element->ElementRect;
      const bool ok = element->ElementResult != ch_Check_Error;
      cv::rectangle(m, cv::Point(r.left, r.top), cv::Point(r.right, r.bottom), ok ? kLime : kPurple, 2);
    });
  };
  if (prepared) {
    debug();
    return Finish(end, prepared);
  }
  const TPhotoAreaInfo& p = *in.info;
  // State 4 on the top or bottom edge fails the check before anything is measured. The corner
  // check can lift such an edge to state 1 beforehand, so running it first can change the outcome
  // here.
  if (p.TopEdgeState == 4 || p.BottomEdgeState == 4) {
    SetVerdict(element, false, 115);
    debug();
    return Finish(end, 0);
  }
  const float W = widthMm * in.resolution / 1000, H = heightMm * in.resolution / 1000,
              T = toleranceMm * in.resolution / 1000;
  // Corners run from top left over top right and bottom right to bottom left, so 0-1 and 2-3 are
  // the top and bottom sides, whose lengths are the width.
  if (p.LeftEdgeState == 1 && p.RightEdgeState == 1)
    SetVerdict(element, LengthFits(Distance(p.Corners[0], p.Corners[1]), Distance(p.Corners[2], p.Corners[3]), W, T),
               115);
  // The height may overwrite a pass of the width but not its failure, so both have to fit when
  // both are measured.
  if (p.TopEdgeState == 1 && p.BottomEdgeState == 1 && element->ElementResult != ch_Check_Error)
    SetVerdict(element, LengthFits(Distance(p.Corners[0], p.Corners[3]), Distance(p.Corners[1], p.Corners[2]), H, T),
               115);
  debug();
  return Finish(end, 0);
}

// Compares opposite sides with each other, without an expected size, so a photo of the wrong size
// can still pass here.
int32_t ImProc_AnalizePhotoShape(TResultContainerList* list, float toleranceMm, TAuthenticityElement* element) {
  LogLine("  Begin _AUTH_ProcessCommand( ImProc_AnalizePhotoShape )...");
  const std::string end = "  End _AUTH_ProcessCommand( ImProc_AnalizePhotoShape ) Result = ";
  if (!element) return Finish(end, kAuthMissingArgument);
  PhotoInputs in;
  if (const int32_t code = Prepare(list, element, 26, in)) return Finish(end, code);
  const TPhotoAreaInfo& p = *in.info;
  float w1, w2, h1, h2;
  if (p.LeftEdgeState == 1 && p.RightEdgeState == 1) {
    w1 = Distance(p.Corners[0], p.Corners[1]);
    w2 = Distance(p.Corners[2], p.Corners[3]);
  } else {
    // Both widths come from the same rectangle and differ by 0, so a dimension without two edges
    // of state 1 cannot fail. The heights below work the same way.
    w1 = w2 = float(p.PhotoRect.right - p.PhotoRect.left);
  }
  if (p.TopEdgeState == 1 && p.BottomEdgeState == 1) {
    h1 = Distance(p.Corners[0], p.Corners[3]);
    h2 = Distance(p.Corners[1], p.Corners[2]);
  } else {
    h1 = h2 = float(p.PhotoRect.bottom - p.PhotoRect.top);
  }
  // The allowed difference is twice the tolerance: 2 mm at 11811 pixels per metre gives about 47
  // pixels.
  const float D = toleranceMm * 2 * in.resolution / 1000;
  SetVerdict(element, !(std::fabs(w1 - w2) > D || std::fabs(h1 - h2) > D), 120);
  SavePhotoDebug(in.image, "Photo_Shape.bmp", [&](cv::Mat& m) {
    std::vector<cv::Point> outline;
    for (const TPhotoCorner& c : p.Corners) outline.emplace_back(c.X, c.Y);
    cv::polylines(m, outline, true, element->ElementResult == ch_Check_OK ? kLime : kPurple, 2);
  });
  return Finish(end, 0);
}

// Places a band across one of the two edges that meet at a corner, at a distance from the corner
// itself. Orientations 0 and 1 look for the upright edge, 2 and 3 for the level one.
IppiRect GetCornerSearchBand(int32_t x, int32_t y, int32_t corner, int32_t orientation, int32_t length,
                             int32_t offset) {
  IppiRect r{};
  if (orientation == 0 || orientation == 1) {
    r.x = x - offset;
    r.width = length;
    r.height = length / 2;
    // The band lies on the photo's side of the corner, below a top corner and above a bottom one.
    // The caller passes a length of twice the offset, so for y = 500, offset 24 and length 48 it
    // covers rows 524 to 547 at the top and 452 to 475 at the bottom, equally far from the corner.
    r.y = (corner == 0 || corner == 1) ? y + offset : y - 2 * offset;
  } else {
    r.y = y - offset;
    r.width = length / 2;
    r.height = length;
    r.x = (corner == 0 || corner == 3) ? x + offset : x - 2 * offset;
  }
  // A negative start is moved to 0 without shortening the band, which therefore shifts towards the
  // inside of the image.
  if (r.x < 0) r.x = 0;
  if (r.y < 0) r.y = 0;
  return r;
}

// Finds the upright edge for outX and the level edge for outY, whose crossing is the corner as it
// would be without rounding. An edge that is not found leaves its output at -1 while the return is
// still 0, so callers have to test both outputs.
int32_t FindPhotoCornerLines(const TRawImageContainer* image, int32_t x, int32_t y, int32_t corner, float bandMm,
                             float offsetMm, int32_t* outX, int32_t* outY) {
  if (!outX || !outY) return kAuthMissingArgument;
  *outX = *outY = -1;
  if (!image || !image->bmi || !image->bits) return kAuthMissingArgument;
  if (corner < 0 || corner > 3) return kAuthUnusableInput;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const double res = h.biXPelsPerMeter;
  // The scale is that of the image passed in. The offset keeps the bands clear of the rounding if
  // it is at least the corner radius; the corner check passes radius plus tolerance.
  const int32_t L = RoundHalfEven(bandMm * 2 * res / 1000), d = RoundHalfEven(offsetMm * res / 1000);
  const IppiSize size{h.biWidth, std::abs(h.biHeight)};
  const int32_t stride = RowStride(h);
  // For each corner, the side from which its upright edge and then its level edge is approached.
  // It is the side where the photo lies: the left edge is seen from the right, the top edge from
  // the bottom.
  static constexpr int32_t kOrientations[4][2] = {{0, 2}, {1, 2}, {1, 3}, {0, 3}};
  for (int k = 0; k < 2; ++k) {
    const int32_t o = kOrientations[corner][k];
    IppiRect band = GetCornerSearchBand(x, y, corner, o, L, d);
    // The band is moved up or left to end inside the image.
    if (band.x + band.width > size.width) band.x = std::max(0, size.width - band.width);
    if (band.y + band.height > size.height) band.y = std::max(0, size.height - band.height);
    // A band larger than the image still does not fit after the move. It is skipped, and the other
    // edge is searched all the same.
    if (band.width < 1 || band.height < 1 || band.x + band.width > size.width || band.y + band.height > size.height)
      continue;
    int32_t position = 0;
    if (FindRegionEdge(image->bits, stride, &size, h.biBitCount, &band, o, &position)) (k == 0 ? *outX : *outY) = position;
  }
  return 0;
}

// Measures the rounding by unrolling the corner into polar coordinates, where an arc around the
// right centre becomes a straight upright edge whose column is the radius. The point passed in is
// the crossing of the two edge lines, not a point on the arc. A return of 0 with measured at -1
// means that no plausible edge was found.
int32_t DetectPhotoCornerRadius(const TRawImageContainer* image, int32_t x, int32_t y, int32_t radius, int32_t corner,
                                float* measured) {
  if (measured) *measured = -1;
  if (!image || !image->bmi || !image->bits) return kAuthMissingArgument;
  if (corner < 0 || corner > 3) return kAuthUnusableInput;
  if (!measured) return kAuthMissingArgument;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const int32_t W = h.biWidth, H = std::abs(h.biHeight), stride = RowStride(h);
  // The window reaches one radius to each side of the crossing, so one of its four corners falls
  // on the centre of the rounding.
  const int32_t a = 2 * radius;
  int32_t x0 = x - a / 2, y0 = y - a / 2, w = a, ht = a;
  if (x0 < 0) {
    // For the two left corners the centre lies at the right side of the window. Cutting the
    // overhang off the left, and as much off the height at the side away from the centre, keeps
    // the centre in the window's corner and the window square.
    const int32_t k = -x0;
    if (corner == 0) {
      x0 += k;
      y0 += k;
      w -= k;
      ht -= k;
    } else if (corner == 3) {
      x0 += k;
      w -= k;
      ht -= k;
    }
  }
  if (y0 < 0) y0 = 0;
  if (y0 + ht > H) y0 = H - ht;
  if (x0 + w > W) x0 = W - w;
  // A window that still reaches outside the image is not read.
  if (w < 2 || ht < 2 || x0 < 0 || y0 < 0) return ippStsSizeErr;
  const IppiSize win{w, ht};
  int wstep = 0, rstep = 0;
  IppImage window(IppCall(HX_IPP(ippiMalloc_8u_C1), w, ht, &wstep));
  IppImage remapped(IppCall(HX_IPP(ippiMalloc_8u_C1), w, ht, &rstep));
  if (!window || !remapped) return ippStsMemAllocErr;
  // Turns the top-down row into a stored one: with H = 1000, y0 = 100 and ht = 40 the copy begins
  // at stored row 860. The window's first row is therefore its lowest one in the picture.
  int32_t st = ippCopyRoiByChannel(image->bits, stride, IppiRect{x0, H - ht - y0, w, ht}, window.get(), wstep, 7,
                                   h.biBitCount);
  if (st != ippStsNoErr) return st;
  // Every corner takes the pose of the top-right one.
  static constexpr int kMirror[4] = {ippAxsVertical, -1, ippAxsHorizontal, ippAxsBoth};
  // In the top-right pose the centre of the rounding is at the lower left, which is the first
  // pixel of the stored window. Corner 1 already has that pose and is not mirrored.
  if (kMirror[corner] >= 0) {
    st = IppCall(HX_IPP(ippiMirror_8u_C1IR), window.get(), wstep, win, static_cast<IppiAxis>(kMirror[corner]));
    if (st != ippStsNoErr) return st;
  }
  // Polar maps about the window's first pixel, the centre of the rounding.
  int mstep = 0;
  // Both maps have the same size, so the one mstep serves them both.
  Ipp32f* mx = IppCall(HX_IPP(ippiMalloc_32f_C1), w, ht, &mstep);
  IppImage mxHold(reinterpret_cast<Ipp8u*>(mx));
  Ipp32f* my = IppCall(HX_IPP(ippiMalloc_32f_C1), w, ht, &mstep);
  IppImage myHold(reinterpret_cast<Ipp8u*>(my));
  if (!mx || !my) return ippStsMemAllocErr;
  for (int r = 0; r < ht; ++r) {
    // The window is square, so the rows run from 0 to exactly 90 degrees. Row 0 samples along the
    // window's first row and the last row along its first column, with k as the distance from the
    // centre.
    const double theta = double(r) / double(w - 1) * M_PI / 2;
    auto* rx = reinterpret_cast<Ipp32f*>(reinterpret_cast<uint8_t*>(mx) + int64_t(r) * mstep);
    auto* ry = reinterpret_cast<Ipp32f*>(reinterpret_cast<uint8_t*>(my) + int64_t(r) * mstep);
    for (int k = 0; k < w; ++k) {
      rx[k] = static_cast<Ipp32f>(k * std::cos(theta));
      ry[k] = static_cast<Ipp32f>(k * std::sin(theta));
    }
  }
  st = IppCall(HX_IPP(ippiRemap_8u_C1R), window.get(), win, wstep, IppiRect{0, 0, w, ht}, mx, mstep, my, mstep,
               remapped.get(), rstep, win, static_cast<int>(IPPI_INTER_LINEAR | IPPI_SMOOTH_EDGE));
  if (st != ippStsNoErr) return st;
  // The rectangle counts from the top of a bottom-up image, so starting at 1 leaves out the last
  // stored row, the one at 90 degrees.
  const IppiRect search{0, 1, w, ht - 1};
  int32_t p = 0;
  // Seen from the left, the edge is approached from the centre outwards. Only a column near the
  // expected radius counts: for a radius of 20, a is 40 and p must lie between 13 and 27.
  if (FindRegionEdge(remapped.get(), rstep, &win, 8, &search, 1, &p) && std::abs(p - a / 2) < a / 5)
    *measured = static_cast<float>(p);
  return st;
}

// Searches the corners again and writes what it confirms back into the photo record, on which the
// size and shape checks then work. The verdict depends only on the corners confirmed in this run,
// not on states the record already had.
int32_t ImProc_AnalizePhotoCorners(TResultContainerList* list, float radiusMm, float toleranceMm,
                                   TAuthenticityElement* element) {
  LogLine("  Begin _AUTH_ProcessCommand( ImProc_AnalizePhotoCorners )...");
  const std::string end = "  End _AUTH_ProcessCommand( ImProc_AnalizePhotoCorners ) Result = ";
  if (!element) return Finish(end, kAuthMissingArgument);
  PhotoInputs in;
  if (const int32_t code = Prepare(list, element, 27, in)) {
    SavePhotoDebug(in.image, "Photo_Corners.bmp", [](cv::Mat&) {});
    return Finish(end, code);
  }
  TPhotoAreaInfo& p = *in.info;
  // Reads AreaList, so it may be called only after the four rectangles have been attached to the
  // element.
  auto debug = [&] {
    SavePhotoDebug(in.image, "Photo_Corners.bmp", [&](cv::Mat& m) {
      for (int i = 0; i < 4; ++i) {
        const TRect& a = element->AreaList->List[i];
        const int32_t st = p.Corners[i].State;
        cv::rectangle(m, cv::Point(a.left, a.top), cv::Point(a.right, a.bottom),
                      st == 1 ? kGreen : st == 3 ? kRed : kYellow, 1);
      }
    });
  };
  const float R = radiusMm * in.resolution / 1000, T = toleranceMm * in.resolution / 1000;
  auto* areas = static_cast<TAreaArray*>(quorzel::AllocRecordMemory(sizeof(TAreaArray)));
  areas->Count = 4;
  areas->List = static_cast<TRect*>(quorzel::AllocRecordMemory(4 * sizeof(TRect)));
  areas->Points = nullptr;
  element->AreaList = areas;
  // The rectangles surround the corners as recorded before the search and are not moved when a
  // corner is corrected.
  for (int i = 0; i < 4; ++i)
    areas->List[i] = TRect{RoundHalfEven(p.Corners[i].X - R), RoundHalfEven(p.Corners[i].Y - R),
                           RoundHalfEven(p.Corners[i].X + R), RoundHalfEven(p.Corners[i].Y + R)};
  // State 3 at both right-hand corners fails the check without a search, and the record stays
  // unchanged.
  if ((p.Corners[1].State == 3) + (p.Corners[2].State == 3) == 2) {
    SetVerdict(element, false, 121);
    debug();
    return Finish(end, 0);
  }
  // The order is a priority: the first image that confirms a corner ends the search for that
  // corner. R and T come from the resolution of in.image, so these images have to share its scale.
  TRawImageContainer* lights[3] = {quorzel::FindInfraredRawImage(list),
                                   quorzel::FindRawImageByLight(list, kUltravioletLight),
                                   quorzel::FindWhiteRawImage(list)};
  int32_t code = 0, confirmed = 0;
  for (int i = 0; i < 4; ++i) {
    TPhotoCorner& c = p.Corners[i];
    for (TRawImageContainer* image : lights) {
      // A light without an image is passed over.
      if (!image || !image->bmi || !image->bits) continue;
      int32_t ox = -1, oy = -1;
      code = FindPhotoCornerLines(image, c.X, c.Y, i, radiusMm + toleranceMm, radiusMm + toleranceMm, &ox, &oy);
      // An error ends the work on this corner only; the loop goes on with the next one, whose
      // calls set the code anew.
      if (code != 0) break;
      // The radius can be measured only where both edges cross, so with one of them missing the
      // next light is tried.
      if (ox == -1 || oy == -1) continue;
      float m = -1;
      code = DetectPhotoCornerRadius(image, ox, oy, RoundHalfEven(R), i, &m);
      if (code != 0) break;
      // A failed measurement leaves m at -1, which is farther from R than T as long as the radius
      // exceeds the tolerance, as with the 1.7 and 0.3 mm used below.
      if (std::fabs(m - R) <= T) {
        c.X = ox;
        c.Y = oy;
        c.State = 1;
        ++confirmed;
        break;
      }
    }
  }
  // An edge whose two corners both have state 1 gets state 1 itself, whatever it was before. This
  // opens the side-length measurements of the size and shape checks.
  auto both = [&](int a, int b) { return p.Corners[a].State == 1 && p.Corners[b].State == 1; };
  if (p.TopEdgeState != 1 && both(0, 1)) p.TopEdgeState = 1;
  if (p.RightEdgeState != 1 && both(1, 2)) p.RightEdgeState = 1;
  if (p.BottomEdgeState != 1 && both(2, 3)) p.BottomEdgeState = 1;
  if (p.LeftEdgeState != 1 && both(3, 0)) p.LeftEdgeState = 1;
  const TPhotoCorner* C = p.Corners;
  TRect& r = p.PhotoRect;
  // One corner sets a side of the rectangle and the other may only push it outwards, so with both
  // confirmed the outer one counts: y values of 102 and 100 give a top of 100. Corners without
  // state 1 change nothing.
  if (C[0].State == 1) r.top = C[0].Y;
  if (C[1].State == 1 && r.top > C[1].Y) r.top = C[1].Y;
  if (C[1].State == 1) r.right = C[1].X;
  if (C[2].State == 1 && r.right < C[2].X) r.right = C[2].X;
  if (C[2].State == 1) r.bottom = C[2].Y;
  if (C[3].State == 1 && r.bottom < C[3].Y) r.bottom = C[3].Y;
  if (C[3].State == 1) r.left = C[3].X;
  if (C[0].State == 1 && r.left > C[0].X) r.left = C[0].X;
  // Two confirmed corners are enough for a pass. A single one leaves the check undecided, and the
  // caller then drops the element; none at all is a failure.
  if (confirmed >= 2) {
    SetVerdict(element, true, 0);
  } else if (confirmed == 1) {
    element->ElementResult = ch_Check_WasNotDone;
    element->ElementDiagnose = 5;
  } else {
    SetVerdict(element, false, 121);
  }
  debug();
  return Finish(end, code);
}

// Runs the three checks on one list and gathers the decided ones in a result that outlives the
// call. The caller receives a pointer to that result, not a copy, and the next call clears it
// again. The returned code is that of the last check run, so verdicts have to be read from the
// result.
int32_t RunPassportPhotoChecksA(TResultContainerList* list, void** result) {
  TAuthenticityCheckResult& r = PhotoCheckResult();
  quorzel::ClearAuthenticityCheckResult(&r);
  r.Type = 8192;
  if (result) *result = &r;
  r.List = static_cast<void**>(quorzel::AllocRecordMemory(3 * sizeof(void*)));
  // All three slots are filled in advance, because each check writes into the slot at r.Count.
  for (int i = 0; i < 3; ++i) r.List[i] = NewElement(0);
  r.Count = 0;
  int32_t code = 0;
  // Count advances only for a check that returned 0 and reached a verdict. Otherwise the next
  // check takes over the same slot: if the corners stay undecided, the size check writes into slot
  // 0, which Prepare resets first.
  auto keep = [&](int32_t c) {
    code = c;
    auto* e = static_cast<TAuthenticityElement*>(r.List[r.Count]);
    if (c == 0 && (e->ElementResult == ch_Check_Error || e->ElementResult == ch_Check_OK)) ++r.Count;
  };
  // Frees the elements beyond Count and clears their slots, so the list holds only decided checks.
  // One failure is enough to fail the whole result.
  auto settle = [&] {
    for (int i = r.Count; i < 3; ++i) {
      auto* e = static_cast<TAuthenticityElement*>(r.List[i]);
      if (!e) continue;
      quorzel::ClearSecurityFeatureCheck(e);
      quorzel::FreeRecordMemory(e);
      r.List[i] = nullptr;
    }
    bool failed = false, open = false;
    for (int i = 0; i < r.Count; ++i) {
      const auto* e = static_cast<const TAuthenticityElement*>(r.List[i]);
      failed = failed || e->ElementResult == ch_Check_Error;
      open = open || e->ElementResult == ch_Check_WasNotDone;
    }
    r.Result = failed ? ch_Check_Error : open ? ch_Check_WasNotDone : ch_Check_OK;
    // Without any decided check the result is cleared and the caller gets a null pointer, even
    // though the return code may be 0.
    if (r.Count == 0) {
      quorzel::ClearAuthenticityCheckResult(&r);
      if (result) *result = nullptr;
    }
  };
  try {
    // The corner check has to come first, since it corrects the corners, edge states and rectangle
    // that the other two measure.
    keep(ImProc_AnalizePhotoCorners(list, 1.7f, 0.3f, static_cast<TAuthenticityElement*>(r.List[r.Count])));
    keep(ImProc_AnalizePhotoSize(list, 35, 45, 2, static_cast<TAuthenticityElement*>(r.List[r.Count])));
    keep(ImProc_AnalizePhotoShape(list, 2, static_cast<TAuthenticityElement*>(r.List[r.Count])));
  } catch (...) {
    // Completes the result before passing the exception on, so the pointer already handed out does
    // not lead to a list with unfinished elements.
    settle();
    throw;
  }
  settle();
  return code;
}

}  // namespace halvorex
