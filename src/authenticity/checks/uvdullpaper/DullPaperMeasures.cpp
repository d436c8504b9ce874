// The image measures of the dull-paper check: the region test, channel
// binarisation, masking of excluded areas, the inner page area and the
// marking of luminous text areas and MRZ symbols.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "authenticity/checks/uvdullpaper/CUVDullPaper.h"
#include "common/log/logger.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Morphology.h"
#include "dochelpers/imageops/Rectangles.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "dochelpers/imageops/Thresholds.h"

namespace {

constexpr int32_t kNotThreeChannels = -10222;
constexpr int32_t kBinariseFailed = -10205;
constexpr int32_t kEmptyCrop = -10221;
constexpr double kFillFactor = 1.2000000476837158;
constexpr int32_t kMaxMrzBoxes = 92;

}  // namespace

// Counts the pixels that are bright in both green and blue and compares them with a limit. Green
// is binarised first, so after a return of 0 channelThreshold is the blue one, which
// prepareBackground and maskSecurityRects read. regionResult and regionDiagnose are written just
// before that return; a failing call leaves the earlier values. regionKind must be set beforehand,
// as it selects the threshold rules.
int32_t CUVDullPaper::measureRegion(const cv::Mat& region, int32_t limitPercent) {
  if (region.empty() || region.channels() != 3) return kNotThreeChannels;
  std::vector<cv::Mat> planes;
  cv::split(region, planes);
  if (planes.size() != 3 || planes[0].empty() || planes[1].empty()) return kNotThreeChannels;
  cv::Mat B = planes[0].clone();
  cv::Mat G = planes[1].clone();
  // This has to run before binariseChannel, which overwrites both planes, because the text search
  // needs the grey levels.
  if (regionKind == 0 && textAreaMode > 0) findTextAreas(B, G);
  common::log::get_logger()->log("UVDullPaper.dll", common::log::level::Info,
                                 "checkElementDullPaper::Channels Loading - Finish: ");
  try {
    channelIndex = 1;
    if (binariseChannel(G) != 0) return kBinariseFailed;
    channelIndex = 2;
    if (binariseChannel(B) != 0) return kBinariseFailed;
    BitwiseAndInPlace(G, B);
    if (B.empty() || B.type() != CV_8UC1) return kBinariseFailed;
    if (MorphClose(B, G, 0, cv::Size(3, 3)) != 0) return kBinariseFailed;
    ThresholdInPlace(G, 128, 255, cv::THRESH_BINARY);
  } catch (const cv::Exception&) {
    return kBinariseFailed;
  }
  const std::vector<int32_t> hist = lightcheck::histogram256(G);
  const int64_t area = static_cast<int64_t>(G.rows) * G.cols;
  int64_t limit = area * limitPercent / 100;
  // maskedArea counts working-image pixels while the blank region is reduced, so it is scaled by
  // the ratio of the areas. With a region of 120000 pixels, an image of 600000 and 50000 masked,
  // 10000 come off: a 10 percent limit of 12000 drops to 2000 and is lifted to the 5 percent
  // floor, 6000.
  if (regionKind == 0 && maskedArea != 0 && !workingImage.empty()) {
    const double share = static_cast<double>(area) / (static_cast<double>(workingImage.rows) * workingImage.cols);
    limit -= static_cast<int64_t>(static_cast<double>(maskedArea) * share);
    limit = std::max<int64_t>(limit, static_cast<int64_t>(0.05 * static_cast<double>(area)));
  }
  int64_t count = 0;
  for (int32_t i = 100; i < 256; ++i) count += hist[static_cast<size_t>(i)];
  // A count equal to the limit fails, so a limit of 0 fails even a region with no bright pixel.
  const bool passed = count < limit;
  if (regionKind == 3 && passed) markMrzSymbols(G);
  regionResult = passed ? 1 : 0;
  regionDiagnose = passed ? 1 : 54;
  return 0;
}

// Derives a level between dark and bright pixels from the histogram alone. A black plane returns
// without writing, so binariseChannel zeroes channelThreshold first; 0 means that no level was
// found.
void CUVDullPaper::histogramThreshold(const cv::Mat& Y) {
  const std::vector<int32_t> H = lightcheck::histogram256(Y);
  const int64_t q = static_cast<int64_t>(0.01 * static_cast<double>(Y.total()));
  const lightcheck::Tails t = lightcheck::tailLevelsRaw(H, q, q);
  const int32_t lo = t.lo, hi = t.hi;
  int32_t d = hi - lo;
  if (lo == hi && lo != 0) d = 1;
  if (d <= 0) return;
  const int32_t s = lo == 0 ? 1 : lo;
  int32_t peak = s;
  for (int32_t i = s; i <= 253; ++i)
    if (H[static_cast<size_t>(i)] > H[static_cast<size_t>(peak)]) peak = i;
  int32_t& T = channelThreshold;
  if (peak > 75 && d > 100) {
    T = static_cast<int32_t>(0.75 * peak);
    return;
  }
  // Climbs from the bright end to the nearest local maximum. If that hump is lower than the main
  // peak and lies more than 1.33 times above it, the histogram is treated as having two humps.
  int32_t v = hi;
  while (v > s && H[static_cast<size_t>(v)] < H[static_cast<size_t>(v - 1)]) --v;
  if (peak != 1 && H[static_cast<size_t>(peak)] > H[static_cast<size_t>(v)] &&
      static_cast<double>(v) / static_cast<double>(peak) > 1.33) {
    int32_t m = s;
    for (int32_t i = s; i <= hi; ++i)
      if (H[static_cast<size_t>(i)] < H[static_cast<size_t>(m)]) m = i;
    // The emptiest level is searched over the whole range, so it may sit at an edge and counts
    // only inside the margins. With s 10 and hi 90 it must lie between 10.5 and 85.5; otherwise
    // the isodata level is tried, and last (10 + 270) / 4 = 70.
    T = m;
    if (T > 1.05 * s && T < 0.95 * hi) return;
    int32_t level = T;
    ImageIsodataThreshold(Y, &level, 256);
    T = level;
    if (T > 1.05 * s && T < 0.95 * hi && T > 20) return;
    T = (s + 3 * hi) / 4;
    return;
  }
  T = d > 50 ? (s + 3 * hi) / 4 : 0;
}

// Turns one channel into a mask in place. A histogram level that is missing or outside the band
// for the regionKind is replaced by one built from the mean and range of the column profile.
int32_t CUVDullPaper::binariseChannel(cv::Mat& Y) {
  const int32_t k = channelIndex;
  const int32_t g = fillColour[1];
  const float p = pixelsPerMm_;
  int32_t& T = channelThreshold;
  T = 0;
  histogramThreshold(Y);
  const lightcheck::ColumnProfile prof = lightcheck::columnProfile(Y);
  const int32_t M = prof.mean, R = prof.range;
  if (prof.excess.empty()) return 0;
  if ((T == 0 || T < M) && R >= 26 && R <= 99 && ((M < 80 && k == 1) || (M < 125 && k == 2)))
    T = static_cast<int32_t>(0.3 * R + M);
  const int32_t A = carryThreshold;
  // Brightness learned earlier from the portrait or the security rectangles acts as a floor.
  if (A > 0 && A > T) T = A;
  const double x = static_cast<double>(static_cast<float>(R) * 0.3f) + M;
  if (regionKind == 3) {
    // For a faint MRZ band the background is subtracted column by column, which evens out the
    // light; 8-bit subtraction stops at 0, so only brightness above both levels stays. A small
    // fixed threshold then suffices, and the early return skips the channel limits below.
    if (T >= 1 && T <= 124 && R < 115) {
      cv::blur(Y, Y, cv::Size(3, 3));
      if (T < 50 || (T < 70 && k == 2)) {
        cv::Scalar mean, dev;
        cv::meanStdDev(Y, mean, dev);
        T = static_cast<int32_t>(std::max<double>(T, 1.5 * mean[0]));
      }
      SubtractInPlace(Y, cv::Scalar::all(T));
      for (int32_t c = 0; c < Y.cols; ++c) {
        const int32_t lower = prof.excess[static_cast<size_t>(c)] + 5;
        cv::Mat column = Y.col(c);
        cv::subtract(column, cv::Scalar::all(lower), column);
      }
      T = p < 15 ? 10 : (k == 1 ? 10 : 20);
      SetAboveThresholdToValue(Y, T, 255);
      return 0;
    }
    if (T == 0 || T > 100) T = static_cast<int32_t>(std::max(x, 60.0));
    // Lifts the threshold above the fill colour so that painted areas do not count as bright: a
    // green fill of 50 gives at least 60.
    if (g > 0 && g < 80) T = static_cast<int32_t>(std::max<double>(T, g * kFillFactor));
    if (T > 3 * M) T = 2 * M;
  } else if (regionKind == 2) {
    if (p < 15 && (T < 60 || T > 100)) T = static_cast<int32_t>(std::max(x, 60.0));
    if (p >= 15 && (T < 80 || T > 125)) T = static_cast<int32_t>(std::max(x, 80.0));
    if (g >= 1 && g <= 79) T = static_cast<int32_t>(std::max<double>(T, g * kFillFactor));
  } else if (regionKind == 0) {
    if (T < 80 || T > 120) T = static_cast<int32_t>(std::max(x, 80.0));
  }
  // Green is capped at 120. Blue is raised by half below 150, so 100 becomes 150; 150 to 200 stay,
  // and 210 falls to 150.
  if (k == 1) {
    T = std::min(T, 120);
  } else if (k == 2) {
    if (T > 200)
      T = 150;
    else if (T < 150)
      T = static_cast<int32_t>(T * 1.5);
  }
  cv::threshold(Y, Y, T, 255, cv::THRESH_BINARY);
  return 0;
}

// Sets carryThreshold and the fill colour for the blank measure. A portrait that is not checked
// itself is measured here to learn a brightness level from it, then painted over to keep it out of
// the background.
void CUVDullPaper::prepareBackground(const TResultContainerList* input) {
  int32_t& A = carryThreshold;
  if (params().checkPhoto == 0) {
    regionKind = 2;
    cv::Rect r;
    if (GetGraphicFieldRect(input, r) == 0) {
      photoElement.ElementRect = TRect{r.x, r.y, r.x + r.width, r.y + r.height};
      if (A > 0) std::fill(fillColour, fillColour + 3, static_cast<uint8_t>((A % 256) / 2));
      if (r.width != 0 && r.height != 0) ScaleRect(r, scale());
      r.y = lightcheck::turnRow(r.y, r.height, working.rows);
      r = lightcheck::clipToImage(r, working.size());
      if (r.area() > 0) {
        // The copy is taken before paint overwrites the same pixels; otherwise the fill colour
        // would be measured.
        const cv::Mat crop = working(r).clone();
        paint(r);
        measureRegion(crop, 10);
      }
    }
    const int32_t T = channelThreshold;
    // A passing portrait, or none measured while regionResult still has its initial 2, gives 150.
    // For a failed one with A at 0, T 60 gives 120, T 160 gives 160, and T 140 gives 280, which is
    // out of range and becomes 150.
    if (regionResult != 0) {
      A = 150;
    } else if (A == 0 && T < 128) {
      A = 2 * T;
    } else if (T >= 150) {
      A = T;
    } else {
      A = std::max(A, 2 * T);
      if (A < 75 || A > 150) A = 150;
    }
  }
  regionKind = 0;
  blankElement.ElementType = 0;
  cv::Mat inner;
  // The call also fills the reported rectangle of blankElement. The mean green level of the crop
  // becomes the fill colour, so later painting blends in with the paper.
  if (cropInnerArea(working, inner) == 0) {
    cv::Mat plane;
    if (inner.channels() == 1)
      plane = inner;
    else if (inner.channels() == 3)
      cv::extractChannel(inner, plane, 1);
    if (!plane.empty()) {
      const int32_t M = lightcheck::columnProfile(plane).mean;
      std::fill(fillColour, fillColour + 3, static_cast<uint8_t>(std::clamp(M, 0, 255)));
    }
  }
}

// Measures each security rectangle, then paints it out of the working image. A dull one adds to
// maskedArea, which lowers the limit of the blank measure; a bright one raises carryThreshold
// instead. regionKind is not set here, so the value left by the caller applies.
int32_t CUVDullPaper::maskSecurityRects() {
  maskedArea = 0;
  if (working.empty()) return -10202;
  int32_t& A = carryThreshold;
  const int32_t n = std::min<int32_t>(securityRectCount(), static_cast<int32_t>(securityRects().size()));
  for (int32_t i = 0; i < n; ++i) {
    const TRect& s = securityRects()[static_cast<size_t>(i)];
    if (!lightcheck::plausibleRect(s)) continue;
    cv::Rect r(s.left, s.top, s.right - s.left, s.bottom - s.top);
    if (r.width != 0 && r.height != 0) ScaleRect(r, scale());
    r.y = lightcheck::turnRow(r.y, r.height, working.rows);
    r = lightcheck::clipToImage(r, working.size());
    if (r.area() <= 0) continue;
    maskedRects.push_back(r);
    const cv::Mat crop = working(r).clone();
    measureRegion(crop, 35);
    if (regionResult != 0) {
      maskedArea += static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
    } else {
      const double t = 1.5 * channelThreshold;
      // The carried threshold never falls here: a T of 80 lifts 0 to 120 with a fill of 60, while
      // a carried 150 stays and gives 75. The fill has to be set before paint uses it.
      A = A != 0 ? static_cast<int32_t>(std::max<double>(t, A)) : static_cast<int32_t>(t);
      if (channelThreshold > 100 && A < channelThreshold) A = channelThreshold;
      std::fill(fillColour, fillColour + 3, static_cast<uint8_t>((A % 256) * 0.5));
    }
    paint(r);
  }
  return 0;
}

// Cuts off the margins and reduces the rest to 0.4 of its size. With an MRZ, 23 mm go at the low
// rows and 2 mm at the other edges: at 10 pixels per mm a 1000 by 700 image gives 960 by 450, then
// 384 by 180. A page too small for this returns -24 before anything is written.
int32_t CUVDullPaper::cropInnerArea(const cv::Mat& W, cv::Mat& out) {
  const float p = pixelsPerMm();
  if (4 * p >= W.cols || 25 * p >= W.rows) return -24;
  const bool withMrz = mrzFields && mrzFields->nFields >= 1 && mrzFields->nFields <= 99;
  const int32_t p2 = static_cast<int32_t>(2 * p), p4 = static_cast<int32_t>(4 * p);
  cv::Rect r = withMrz ? cv::Rect(p2, static_cast<int32_t>(23 * p), W.cols - p4, W.rows - static_cast<int32_t>(25 * p))
                       : cv::Rect(p2, p2, W.cols - p4, W.rows - p4);
  cv::Mat crop;
  CropMat(W, crop, r);
  out.release();
  if (!crop.empty())
    ResizeMat(crop, out,
              cv::Size(static_cast<int32_t>(crop.cols * 0.4), static_cast<int32_t>(crop.rows * 0.4)));
  const int32_t m = p4, o = p2;
  int32_t oo = o, w = W.cols - m - o, h = W.rows - m - o;
  if (w != 0 && h != 0) {
    const double inv = 1.0 / scale();
    oo = lightcheck::roundAway(o * inv);
    w = lightcheck::roundAway(w * inv);
    h = lightcheck::roundAway(h * inv);
  }
  blankElement.ElementRect = TRect{oo, oo, oo + w, oo + h};
  return out.empty() ? kEmptyCrop : 0;
}

// Lists luminous patches of the reduced inner page in blankElement. Dividing by 0.4 and adding the
// margin undoes cropInnerArea, so the two must change together: at 10 pixels per mm a left edge of
// 40 becomes 100 + 20 = 120.
void CUVDullPaper::findTextAreas(const cv::Mat& B, const cv::Mat& G) {
  const float p = pixelsPerMm();
  cv::Mat b2, g2;
  cv::threshold(B, b2, 235, 255, cv::THRESH_BINARY);
  cv::threshold(G, g2, 235, 255, cv::THRESH_BINARY);
  cv::bitwise_and(b2, g2, b2);
  const int32_t x0 = static_cast<int32_t>(b2.cols - 4 * p);
  const cv::Rect strip = lightcheck::clipToImage(cv::Rect(x0, 0, b2.cols - x0 - 1, b2.rows - 1), b2.size());
  if (strip.area() > 0) b2(strip).setTo(0);
  std::vector<std::vector<cv::Point>> contours;
  FindExternalContours(b2, contours);
  const double minArea = (0.05 * b2.cols) * (0.05 * b2.cols);
  const bool withMrz = mrzFields && mrzFields->nFields >= 1 && mrzFields->nFields <= 99;
  const cv::Size full(static_cast<int32_t>(b2.cols / 0.4), static_cast<int32_t>(b2.rows / 0.4));
  for (const auto& c : contours) {
    if (cv::contourArea(c) <= minArea) continue;
    cv::Rect bb = cv::boundingRect(c);
    int32_t x = static_cast<int32_t>(bb.x / 0.4) + static_cast<int32_t>(2 * p);
    int32_t w = static_cast<int32_t>(bb.width / 0.4) + static_cast<int32_t>(4 * p);
    int32_t y, h;
    if (withMrz) {
      y = static_cast<int32_t>(bb.y / 0.4) + static_cast<int32_t>(23 * p);
      h = static_cast<int32_t>(bb.height / 0.4) + static_cast<int32_t>(46 * p);
    } else {
      y = static_cast<int32_t>(bb.y / 0.4) + static_cast<int32_t>(2 * p);
      h = static_cast<int32_t>(bb.height / 0.4) + static_cast<int32_t>(4 * p);
    }
    y = lightcheck::turnRow(y, h, full.height);
    const cv::Rect box = lightcheck::clipToImage(cv::Rect(x, y, w, h), full);
    if (box.width <= 0 || box.height <= 0) continue;
    if (glareRects.IntersectionArea(box) > 0.1 * box.area()) continue;
    AuthenticityElement::AddRect(blankElement, TRect{box.x, box.y, box.x + box.width, box.y + box.height});
  }
}

// Adds the MRZ symbols with enough bright pixels to mrzElement. Their rectangles are scaled,
// turned to stored row order and moved by 2 mm to fit the mask; the move and the scale are undone
// before a result is added.
int32_t CUVDullPaper::markMrzSymbols(const cv::Mat& G) {
  if (!mrzFields) return -1;
  const TDocVisualExtendedField* field = mrzFields->FindField(lightcheck::kMrzStringsField);
  if (!field) return -1;
  const float p = pixelsPerMm();
  const int32_t q = static_cast<int32_t>(p);
  const int32_t Hw = workingImage.empty() ? working.rows : workingImage.rows;
  std::vector<cv::Rect> boxes;
  for (int32_t line = 0; line < field->StringsCount && field->StringsResult; ++line) {
    const TStringResultSDK& s = field->StringsResult[line];
    for (uint32_t i = 0; i < s.SymbolsCount && s.StringResult; ++i) {
      if (static_cast<int32_t>(boxes.size()) >= kMaxMrzBoxes) break;
      const TRect sr = s.StringResult[i].SymbolRect;
      if (!lightcheck::plausibleRect(sr)) continue;
      cv::Rect r(sr.left, sr.top, sr.right - sr.left, sr.bottom - sr.top);
      ScaleRect(r, scale());
      const int32_t x = static_cast<int32_t>(r.x - 2 * p) - q / 2;
      const int32_t y = static_cast<int32_t>(lightcheck::turnRow(r.y, r.height, Hw) - 2 * p) - q / 2;
      cv::Rect box(x, y, r.width + q, r.height + q);
      bool overlaps = false;
      for (const cv::Rect& m : maskedRects)
        if ((box & m).area() > 0) overlaps = true;
      if (overlaps) continue;
      // Clipping keeps the later G(boxes[i]) inside the mask, where OpenCV would otherwise throw.
      box = lightcheck::clipToImage(box, G.size());
      if (box.width > 0 && box.height > 0) boxes.push_back(box);
    }
    if (static_cast<int32_t>(boxes.size()) >= kMaxMrzBoxes) break;
  }
  // The limits are 6 and 1.5 square mm in pixels, 600 and 150 at 10 pixels per mm: a box with 600
  // is listed alone, neighbours with 350 and 260 are listed together.
  const int32_t big = static_cast<int32_t>(p * 1.5 * 4 * p);
  const int32_t small = static_cast<int32_t>(0.25 * big);
  std::vector<bool> listed(boxes.size(), false);
  int32_t prev = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const int32_t n = cv::countNonZero(G(boxes[i]));
    if (n == 0) {
      prev = 0;
    } else if (n >= big) {
      listed[i] = true;
      prev = 0;
    } else if (n > small && prev > small && n + prev >= big) {
      listed[i] = true;
      if (i > 0) listed[i - 1] = true;
      prev = 0;
    } else {
      prev = n;
    }
  }
  std::vector<cv::Rect> marked;
  for (size_t i = 0; i < boxes.size(); ++i)
    if (listed[i]) marked.push_back(boxes[i]);
  MergeNearRects(marked, 2 * p);
  for (cv::Rect r : marked) {
    r.x = static_cast<int32_t>(r.x + 2 * p);
    r.y = static_cast<int32_t>(r.y + 2 * p);
    ScaleRect(r, 1.0f / scale());
    AuthenticityElement::AddRect(mrzElement, TRect{r.x, r.y, r.x + r.width, r.y + r.height});
  }
  lastMrzBoxCount = static_cast<int32_t>(boxes.size());
  return 0;
}
