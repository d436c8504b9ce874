/*
 * Looks for a symbol's guard region around a hinted rectangle, either by tracing its pattern
 * directly or by scoring the hint with a model first. Both detectors grow the hint inside the
 * image, cut a window around it, run findGuardPattern there and move the result back to image
 * coordinates. The kinds already known decide which kind is asked for. The model detector falls
 * back to an approximate region when the trace fails. The area helpers propose a rectangle on
 * either side of a known region and keep the one with the busier texture.
 */
#include "barcodes/pdf417reader/SymbolDetectors.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/pdf417reader/GuardPatterns.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "barcodes/pdf417reader/RegionOps.h"
#include "dochelpers/imageops/Geometry.h"

namespace pdf417reader {

namespace {

// The pattern search runs on a cut-out window, so its results are in window pixels. A corner at
// (5, 3) in a window whose top-left is (100, 40) becomes (105, 43). Apply it exactly once per
// search.
void addOrigin(SymbolRegion& out, cv::Point origin) {
  for (auto& c : out.corners) c += cv::Point2f(float(origin.x), float(origin.y));
  out.box.x += origin.x;
  out.box.y += origin.y;
  out.x += float(origin.x);
}

// One less than the image each way: a 640 x 480 image gives 639 x 479. Growth is held to this
// rectangle.
cv::Rect imageBounds(const cv::Mat& image) { return cv::Rect(0, 0, image.cols - 1, image.rows - 1); }

}  // namespace

DetectionQuad makeDetection() { return DetectionQuad{}; }

std::array<cv::Point2f, 4> detectionFromCorners(const cv::RotatedRect& rect) {
  cv::Point2f p[4];
  rect.points(p);
  return {p[0], p[1], p[2], p[3]};
}

// The corners pass through minAreaRect, so their order is the one RotatedRect::points gives, not
// necessarily the order listed here.
DetectionQuad detectionFromRect(const cv::Rect& r) {
  const std::vector<cv::Point2f> pts{{float(r.x), float(r.y)},
                                     {float(r.x + r.width), float(r.y)},
                                     {float(r.x + r.width), float(r.y + r.height)},
                                     {float(r.x), float(r.y + r.height)}};
  DetectionQuad q;
  q.corners = detectionFromCorners(cv::minAreaRect(pts));
  q.score = 0.f;
  return q;
}

cv::RotatedRect rectFromDetection(const DetectionQuad& quad) {
  return cv::minAreaRect(std::vector<cv::Point2f>(quad.corners.begin(), quad.corners.end()));
}

// The tests run in order and the first match wins: start and stop known together ask for stop.
// With nothing known, any kind will do.
int32_t kindsToSearch(int32_t known) {
  if (known & kKindStart) return kKindStop;
  if (known & kKindStop) return kKindStart;
  if (known & kKindStartReversed) return kKindStopReversed;
  if (known & kKindStopReversed) return kKindStartReversed;
  return kKindAny;
}

// ---- growth -------------------------------------------------------------

void growSide(cv::Point2f direction, float factor, cv::RotatedRect& rect) {
  const float shortSide = std::min(rect.size.width, rect.size.height);
  const cv::Point2f axis = getRotatedRectMainAxis(rect);
  const cv::Point2f perp(axis.y, -axis.x);
  // The direction counts as along whichever axis it is closer to; the signs don't matter because
  // of the absolute values.
  const bool alongLong = std::fabs(direction.dot(axis)) > std::fabs(direction.dot(perp));
  const bool widthIsLong = rect.size.width >= rect.size.height;
  const float grow = shortSide * factor;
  // The main axis is taken as the long side's direction, so the two flags agree exactly when the
  // width is the side to grow. A 40 x 10 rectangle grown across with factor 2 has flags false and
  // true, so the height gains 20 and becomes 30, 10 on each side since the centre stays.
  if (alongLong == widthIsLong)
    rect.size.width += grow;
  else
    rect.size.height += grow;
}

void growAcrossWithin(cv::Point2f direction, float factor, cv::RotatedRect& rect, const cv::Rect& bounds) {
  const cv::RotatedRect entry = rect;
  growSide(direction, factor, rect);
  if (rectInside(rect.boundingRect(), bounds)) return;
  // Bisection for the largest factor that fits, to within 1/1024 of the one asked for. Each trial
  // starts from the entry rectangle, because growSide measures the current short side and repeated
  // growth would compound. If no trial fits, lo stays 0 and the rectangle keeps its entry size.
  float lo = 0.f, hi = factor;
  for (int i = 0; i < 10; ++i) {
    const float mid = (lo + hi) / 2.f;
    cv::RotatedRect t = entry;
    growSide(direction, mid, t);
    if (rectInside(t.boundingRect(), bounds))
      lo = mid;
    else
      hi = mid;
  }
  rect = entry;
  growSide(direction, lo, rect);
}

// Both sides gain the same amount, the short side times the factor, so a 40 x 10 rectangle at
// factor 2 becomes 60 x 30. When that crosses the bounds, the factor is bisected as in
// growAcrossWithin.
void growWithin(double factor, cv::RotatedRect& rect, const cv::Rect& bounds) {
  const cv::RotatedRect entry = rect;
  auto grow = [&](double f) {
    cv::RotatedRect t = entry;
    const double g = std::min(entry.size.width, entry.size.height) * f;
    t.size.width = float(t.size.width + g);
    t.size.height = float(t.size.height + g);
    return t;
  };
  rect = grow(factor);
  if (rectInside(rect.boundingRect(), bounds)) return;
  double lo = 0.0, hi = factor;
  for (int i = 0; i < 10; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (rectInside(grow(mid).boundingRect(), bounds))
      lo = mid;
    else
      hi = mid;
  }
  rect = grow(lo);
}

// ---- hint detector ------------------------------------------------------

bool SymbolDetectorOnHints::detect(int32_t knownKinds, const SymbolHint& hint, const SMat& image,
                                   const cv::RotatedRect& area, SymbolRegion& out) {
  return detectOn(knownKinds, hint, image, area, nullptr, out);
}

bool SymbolDetectorOnHints::detectInEither(int32_t knownKinds, const SymbolHint& hint, const SMat& image,
                                           const AreaChoice& area, SymbolRegion& out) {
  return detectOn(knownKinds, hint, image, cv::RotatedRect(), &area, out);
}

// Shared by detect, which passes a fixed area and no choice, and detectInEither, which passes an
// empty area and a choice. The image scale is written to the output even when false is returned.
bool SymbolDetectorOnHints::detectOn(int32_t knownKinds, const SymbolHint& hint, const SMat& image,
                                     const cv::RotatedRect& area, const AreaChoice* choice, SymbolRegion& out) {
  out.imageScale = image.imageScale;
  if (image.empty()) return false;
  const cv::Rect bounds = imageBounds(image);
  cv::RotatedRect search = hint.rect;
  if (!rectInside(search.boundingRect(), bounds)) return false;
  const float longSide = std::max(search.size.width, search.size.height);
  const float shortSide = std::min(search.size.width, search.size.height);
  // A thin hint grows only across its long side; others grow both ways. The zero test keeps a
  // degenerate hint from dividing 0 by 0.
  if (longSide != 0.f && shortSide / longSide < thinAspect) {
    const cv::Point2f axis = getRotatedRectMainAxis(search);
    growAcrossWithin(cv::Point2f(axis.y, -axis.x), thinGrowth, search, bounds);
  } else {
    growWithin(growth, search, bounds);
  }
  const cv::Rect box = search.boundingRect() & cv::Rect(0, 0, image.cols, image.rows);
  if (box.empty()) return false;
  // The window remapped into its own image; left as it is, it is read in
  // place.
  cv::Mat window;
  barcodes::percentileContrastLut(cv::Mat(image)(box), window, 1.0f, false);
  // The search rectangle must be in the window's pixels, the inverse of the shift addOrigin makes
  // afterwards.
  search.center -= cv::Point2f(float(box.x), float(box.y));
  PatternSearchRequest request;
  request.kinds = kindsToSearch(knownKinds);
  request.searchRect = search;
  request.area = area;
  request.areaChoice = choice;
  request.startInBar = 0;
  request.density = readingSettings().hintThreshold;
  if (!findGuardPattern(window, request, out)) return false;
  if (out.kind != kKindNone) addOrigin(out, box.tl());
  return true;
}

// ---- patches and the model detector --------------------------------------

SymbolPatch::SymbolPatch(const cv::Mat& image, const cv::RotatedRect& r) : SymbolHint(r) {
  axis = getRotatedRectMainAxis(r);
  // The patch covers twice the hint's width and height around the same centre, so it also shows
  // the surroundings. Sizes are cut to whole pixels: 15.3 becomes 30.
  cv::RotatedRect doubled = r;
  doubled.size.width = std::trunc(doubled.size.width * 2.f);
  doubled.size.height = std::trunc(doubled.size.height * 2.f);
  DetectionQuad quad;
  quad.corners = detectionFromCorners(doubled);
  SymbolRegion none1, none2;
  cv::Mat crop;
  cv::Matx33f transform;
  // Cut as cropForDetection cuts it, bicubic; the resize reads only some of
  // the crop's rows and columns, and only those are made.
  const cv::Size size(60, 20);
  cutCropForPatch(image, planCropForDetection(image, quad, none1, none2, transform), size, crop);
  // An empty crop leaves the patch empty, which features() answers with an empty matrix.
  if (!crop.empty()) barcodes::resizeBicubic(crop, patch, size);
}

// Flattens the patch to one row of floats with zero mean and unit deviation, so brightness and
// contrast drop out. A flat patch has deviation 0, skips the division and stays all zeros.
// Reshaping to a single row needs continuous pixels, hence the first test.
void SymbolPatch::features(cv::Mat& out) const {
  if (patch.empty() || !patch.isContinuous()) {
    out = cv::Mat();
    return;
  }
  patch.reshape(1, 1).convertTo(out, CV_32F);
  cv::Scalar mean, sd;
  cv::meanStdDev(out, mean, sd);
  out -= mean[0];
  if (sd[0] != 0.0) out /= sd[0];
}

// A yes or no answer given as 1 or 0: whether the hint overlaps either end strip of the given
// rectangle by more than 0.2.
double SymbolPatch::endOverlap(const cv::RotatedRect& r) const {
  std::vector<cv::Point> corners, a, b;
  rotatedRectCorners(r, corners);
  symbolEndStrips(corners, 0.1, a, b);
  double best = 0.0;
  for (const auto* strip : {&a, &b}) {
    if (strip->empty()) continue;
    best = std::max(best, double(rectOverlap(rect, cv::minAreaRect(*strip))));
  }
  return best > 0.2 ? 1.0 : 0.0;
}

bool findExactPattern(const cv::RotatedRect& rect, const cv::Rect& bounds, const cv::Mat& image,
                      const cv::RotatedRect& area, SymbolRegion& out) {
  cv::RotatedRect grown = rect;
  growWithin(2.0, grown, bounds);
  const cv::Rect window = grown.boundingRect() & bounds;
  if (window.empty()) return false;
  cv::Mat binary;
  // Otsu's method picks the threshold from the window itself, so the 0 passed for it is ignored.
  // Brighter pixels become 24 and the others 0.
  cv::threshold(image(window), binary, 0, 24, cv::THRESH_BINARY | cv::THRESH_OTSU);
  grown.center -= cv::Point2f(float(window.x), float(window.y));
  PatternSearchRequest request;
  request.kinds = kKindAny;
  request.searchRect = grown;
  request.area = area;
  request.startInBar = 0;
  request.density = 1.0;
  const bool found = findGuardPattern(binary, request, out);
  if (found && out.kind != kKindNone) addOrigin(out, window.tl());
  return found;
}

bool MLSymbolDetector::detect(int32_t knownKinds, const SymbolHint& hint, const SMat& image,
                              const cv::RotatedRect& area, SymbolRegion& out) {
  out.imageScale = image.imageScale;
  const cv::Rect bounds = imageBounds(image);
  const float score = float(predict(hint));
  // Written as a negated comparison, so a NaN score is rejected too.
  if (!(score > scoreThreshold)) return false;
  // These are the kinds still wanted, not a kind read from the image; the approximate region keeps
  // them.
  out.kind = kindsToSearch(knownKinds);
  out.score = score;
  const cv::Point2f axis = getRotatedRectMainAxis(hint.rect);
  out.direction = cv::Point2f(axis.y, -axis.x);
  const float longSide = std::max(hint.rect.size.width, hint.rect.size.height);
  const float shortSide = std::min(hint.rect.size.width, hint.rect.size.height);
  // Only a SymbolPatch carries a module width; for other hints the cast gives null and the width
  // stays 0.
  const auto* patch = dynamic_cast<const SymbolPatch*>(&hint);
  double moduleWidth = patch ? patch->moduleHint : 0.0;
  if (longSide != 0.f && shortSide / longSide > thinAspect) moduleWidth /= 7.0;
  // The exact search writes into a copy: a failed trace must not leave its
  // partial values in the approximate region.
  SymbolRegion trial = out;
  // The bounds test comes first, so the trace is not run for a hint that reaches outside the
  // image.
  const bool exact =
      rectInside(hint.rect.boundingRect(), bounds) && findExactPattern(hint.rect, bounds, image, area, trial);
  if (exact) {
    out = trial;
    out.exact = true;
    return true;
  }
  out.exact = false;
  // The approximate region is the middle of the hint at half its size, in whole pixels: 41 x 13
  // becomes 20 x 6.
  cv::RotatedRect half = hint.rect;
  half.size.width = std::trunc(half.size.width / 2.f);
  half.size.height = std::trunc(half.size.height / 2.f);
  cv::Point2f p[4];
  half.points(p);
  setRegionFromCorners(out, std::vector<cv::Point2f>(p, p + 4), float(moduleWidth));
  return true;
}

// ---- hint area ----------------------------------------------------------

void hintAreasBeside(double factor, const cv::RotatedRect& rect, cv::Point2f direction, cv::RotatedRect& plus,
                     cv::RotatedRect& minus) {
  // The offset uses the full reach while the stretch takes whole steps: a long side of 41 at
  // factor 1.5 moves the centres 61.5 along the direction, assumed of unit length, and stretches
  // by 61.
  const double reach = std::max(rect.size.width, rect.size.height) * factor;
  const int steps = int(reach);
  cv::RotatedRect stretched = rect;
  extendAlong(direction, steps, stretched);
  const cv::Point2f off(float(direction.x * reach), float(direction.y * reach));
  plus = cv::RotatedRect(stretched.center + off, stretched.size, stretched.angle);
  minus = cv::RotatedRect(stretched.center - off, stretched.size, stretched.angle);
}

bool texturePicksPlus(const cv::RotatedRect& plus, const cv::RotatedRect& minus, const cv::Mat& texture) {
  std::vector<cv::Point> pp, mp;
  rotatedRectCorners(plus, pp);
  rotatedRectCorners(minus, mp);
  // The comparison is strict, so equal means pick the minus side.
  return meanInPolygon(pp, texture) > meanInPolygon(mp, texture);
}

void hintAreaFromComponent(double factor, const cv::RotatedRect& rect, cv::Point2f direction, const cv::Mat& texture,
                           cv::RotatedRect& out) {
  cv::RotatedRect plus, minus;
  hintAreasBeside(factor, rect, direction, plus, minus);
  out = texturePicksPlus(plus, minus, texture) ? plus : minus;
}

}  // namespace pdf417reader
