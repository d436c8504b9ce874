/*
 * Fits rotated rectangles around a barcode when one or both of its guard regions are already
 * known. Planning turns the regions into candidate rectangles, directions and points that must
 * stay covered, at the scale of the working images. Fitting then anneals a rectangle for each
 * candidate and attempt against a contour energy, where a lower energy gives a higher score. The
 * around and between searches hand their fits back at scale 1. The fits draw on a random state
 * that carries over from one to the next, so their order affects the results.
 */
#include "barcodes/pdf417reader/RoughDetection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "barcodes/pdf417reader/ContourEnergy.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "barcodes/pdf417reader/RegionOps.h"
#include "barcodes/pdf417reader/StrokeWidth.h"
#include "barcodes/pdf417reader/SymbolDetectors.h"
#include "dochelpers/imageops/Geometry.h"

namespace pdf417reader {

namespace {

// Atomic, so detections constructed at the same time on different threads still get different
// serials.
std::atomic<int32_t> gSerial{0};

// The factor is taken before imageScale is overwritten: a region at scale 1.0 wanted at 0.5 is
// scaled by 0.5 / 1.0 = 0.5.
SymbolRegion rescaledCopy(const SymbolRegion& r, double s) {
  SymbolRegion c = r;
  if (c.imageScale != s) {
    const double f = s / c.imageScale;
    c.imageScale = s;
    c.scale(f);
  }
  return c;
}

std::vector<cv::Point> roundedCornersOf(const SymbolRegion& r) {
  std::vector<cv::Point> out;
  for (const auto& c : r.corners) out.emplace_back(cvRound(c.x), cvRound(c.y));
  return out;
}

bool lowerScore(const RoughDetection& a, const RoughDetection& b) { return a.score < b.score; }
bool higherScore(const RoughDetection& a, const RoughDetection& b) { return a.score > b.score; }

}  // namespace

RoughDetection::RoughDetection() : serial(gSerial.fetch_add(1)) {}

void RoughDetection::features(cv::Mat& out) const { out = cv::Mat::zeros(1, 3, CV_32F); }

// Nothing is rescaled here, so r must be in the same coordinates as points.
double RoughDetection::endOverlap(const cv::RotatedRect& r) const {
  std::vector<cv::Point> corners;
  rotatedRectCorners(r, corners);
  return polygonOverlap(corners, points);
}

// Moves the points only; the caller sets imageScale itself. Coordinates are truncated, not
// rounded: 7 scaled by 0.5 becomes 3.
void RoughDetection::scale(double factor) {
  const float f = float(factor);
  for (auto& p : points) p = cv::Point(int(p.x * f), int(p.y * f));
}

// A rectangle whose bounding box lies in the image comes back unchanged. Otherwise its outline is
// sampled and the smallest rectangle around the samples inside the image replaces it, so the angle
// may change.
cv::RotatedRect clipRotatedRect(const cv::RotatedRect& rect, cv::Size image) {
  const cv::Rect b = rect.boundingRect();
  if (rectInside(b, cv::Rect(0, 0, image.width, image.height))) return rect;
  cv::Point2f p[4];
  rect.points(p);
  std::vector<cv::Point> keep;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = p[i], c = p[(i + 1) % 4];
    // Ten samples per side at fractions 0 to 0.9; the end corner is left out because it is the
    // first sample of the next side.
    for (int k = 0; k < 10; ++k) {
      const cv::Point2f q = a + (c - a) * (float(k) / 10.f);
      const cv::Point r(cvRound(q.x), cvRound(q.y));
      if (r.x >= 0 && r.y >= 0 && r.x < image.width && r.y < image.height) keep.push_back(r);
    }
  }
  // No sample of the outline fell in the image, as when the rectangle encloses all of it. The
  // result is then a rectangle of the image's size around its centre, keeping the given angle.
  if (keep.empty())
    return cv::RotatedRect(cv::Point2f((image.width - 1) / 2.f, (image.height - 1) / 2.f),
                           cv::Size2f(float(image.width - 1), float(image.height - 1)), rect.angle);
  return cv::minAreaRect(keep);
}

// Principal direction of the weighted (a, b) pairs, from their 2 by 2 covariance. The three
// matrices need the same size and type for mul.
cv::Point2f principalAxis(const cv::Mat& a, const cv::Mat& b, const cv::Mat& weights) {
  cv::Mat x = a.mul(weights), y = b.mul(weights);
  x -= cv::mean(x)[0];
  y -= cv::mean(y)[0];
  const double xx = cv::mean(x.mul(x))[0], xy = cv::mean(x.mul(y))[0], yy = cv::mean(y.mul(y))[0];
  const cv::Matx22d m(xx, xy, xy, yy);
  cv::Mat values, vectors;
  cv::eigen(cv::Mat(m), values, vectors);
  // cv::eigen orders eigenvalues from largest to smallest with eigenvectors as rows, so row 0 is
  // the axis of greatest spread. Its sign carries no meaning.
  return cv::Point2f(float(vectors.at<double>(0, 0)), float(vectors.at<double>(0, 1)));
}

// Picks the direction with the lowest energy, anneals centre and size along it, then refines the
// angle and clips to the texture. The record's points are the starting rectangle and are replaced
// by the fitted one. A given integral must be the table of this whole texture.
void refineRectByEnergy(const EnergyRectParams& params, const std::vector<cv::Point2f>& directions,
                        const cv::Mat& texture, RoughDetection& record, const cv::Mat* integral) {
  if (texture.empty() || record.points.empty() || directions.empty()) return;
  const int W = texture.cols, H = texture.rows;
  // 5% of the texture width but at least 2 pixels: 640 wide gives 32, 30 wide gives 2.
  const int minSide = std::max(2, int(0.05 * W));
  const cv::RotatedRect r = cv::minAreaRect(record.points);
  int dims = params.dimensions;
  cv::RotatedRect scratch;
  // One summed-area table serves every energy of the fit.
  cv::Mat own;
  if (!integral && texture.type() == CV_8UC1) cv::integral(texture, own, CV_64F);
  const cv::Mat* table = integral ? integral : own.empty() ? nullptr : &own;
  const auto directional = directionEnergy(texture, minSide, r, dims, scratch, table);
  size_t bestIndex = 0;
  double bestEnergy = 0.0;
  for (size_t i = 0; i < directions.size(); ++i) {
    const double e = directional(directions[i]);
    // The strict comparison lets the earlier direction win a tie, so the order of the list
    // matters.
    if (i == 0 || e < bestEnergy) {
      bestEnergy = e;
      bestIndex = i;
    }
  }
  const cv::Point2f dir = directions[bestIndex];

  uint64_t& state = detectionRandomState();
  state = mwcStep(state);
  // A zero state is replaced, so the annealing never gets a zero seed.
  const uint64_t seed = state == 0 ? 4294967295ull : state;
  const double u = mwcUniform(state);
  const double halfRange = u == 0.0 ? CV_PI / 2 : u * CV_PI / 2;

  ContourEnergy energy(texture, 0.2f, 2.0f, minSide, dir, dims);
  energy.integral = table;
  AnnealingState s(energy, dims < 1 ? 4 : dims);
  s.seed = seed;
  s.halfRange = halfRange;
  s.iterations = params.iterations < 1 ? 400 : params.iterations;
  s.innerSteps = 3;
  s.acceptScale = 1.0;
  s.stepScale = 0.5;
  s.cooling = 0.1;
  // The starting temperature grows with the texture width: 500 wide with a size factor of 0.06
  // gives 30. A negative product becomes 0.
  s.temperature = W * params.sizeFactor >= 0 ? W * params.sizeFactor : 0.0;
  double p[4] = {r.center.x, r.center.y, r.size.width, r.size.height};
  // A rectangle's width may run along either side, so the two sizes are swapped where needed to
  // match the chosen direction before they become parameters.
  if (!energy.isAlongDirection(r)) std::swap(p[2], p[3]);
  for (int k = 0; k < s.dims && k < 4; ++k) s.current[size_t(k)] = s.best[size_t(k)] = p[k];
  s.currentEnergy = s.bestEnergy = energy.energy(s.current.data());
  anneal(s);
  // The annealed parameters are measured again with 0.3 in place of 2.0; the score comes from this
  // energy, not from the one annealed on.
  ContourEnergy strict(texture, 0.2f, 0.3f, minSide, dir, dims);
  strict.integral = table;
  double fitted = strict.energy(s.best.data());
  cv::RotatedRect rect = strict.rectFromParams(s.best.data());
  refineAngle(texture, fitted, rect, table);
  rect = clipRotatedRect(rect, cv::Size(W, H));
  rotatedRectCorners(rect, record.points);
  // Energy is minimised while detections are ranked by highest score, hence the sign. The clipping
  // above changes the points but not this score.
  record.score = -fitted;
}

// Appends one fit per candidate and attempt, then sorts and thins the whole of out, including
// entries it already held. The candidates and mustContain must be at the texture's scale.
void collectRoughDetections(const std::vector<cv::RotatedRect>& candidates, const std::vector<cv::Point2f>& directions,
                            const SMat& texture, const std::vector<cv::Point>& mustContain,
                            std::vector<RoughDetection>& out) {
  const int attempts = readingSettings().roughAttempts;
  const EnergyRectParams params{4, 10, 0.06};
  cv::Mat integral;
  if (!candidates.empty() && texture.type() == CV_8UC1) cv::integral(texture, integral, CV_64F);
  for (const auto& candidate : candidates) {
    for (int i = 0; i < attempts; ++i) {
      RoughDetection rd;
      rd.imageScale = texture.imageScale;
      rotatedRectCorners(candidate, rd.points);
      refineRectByEnergy(params, directions, texture, rd, integral.empty() ? nullptr : &integral);
      std::vector<cv::Point> poly;
      rotatedRectCorners(cv::minAreaRect(rd.points), poly);
      bool outside = false;
      // A point on the edge tests as 0 and counts as inside; only a negative result is outside.
      for (const auto& m : mustContain)
        if (cv::pointPolygonTest(poly, cv::Point2f(float(m.x), float(m.y)), false) < 0) outside = true;
      // Grows the fit to the smallest rectangle around itself and the required points. The score
      // stays that of the ungrown fit.
      if (outside) {
        std::vector<cv::Point> all(rd.points);
        all.insert(all.end(), mustContain.begin(), mustContain.end());
        rotatedRectCorners(cv::minAreaRect(all), rd.points);
      }
      out.push_back(rd);
    }
  }
  std::stable_sort(out.begin(), out.end(), lowerScore);
  std::vector<RoughDetection> kept;
  // Compares with the last kept entry only, so equal points are merged when they are neighbours in
  // score order, and the lower score stays. Scores 1, 2, 3 with points A, A, B leave 1 and 3.
  for (auto& d : out)
    if (kept.empty() || !samePoints(kept.back().points, d.points)) kept.push_back(d);
  out = std::move(kept);
  std::stable_sort(out.begin(), out.end(), higherScore);
}

void widenRoughDetection(RoughDetection& d) {
  if (d.points.empty()) return;
  cv::RotatedRect r = cv::minAreaRect(d.points);
  // Each edge moves out by the truncated part. The factor is just under 0.3, so a 100 by 40
  // rectangle gives 11, not 12, and becomes 122 by 62.
  const float margin = 2.f * std::trunc(0.29999995f * std::min(r.size.width, r.size.height));
  r.size.width += margin;
  r.size.height += margin;
  rotatedRectCorners(r, d.points);
}

// Takes its argument by value, so the caller's detection keeps its own scale. A detection at scale
// 0.5 has its points doubled; one without points leaves the corners at their defaults.
DetectionQuad toDetectionQuad(RoughDetection d) {
  if (d.imageScale != 1.0) {
    const double f = 1.0 / d.imageScale;
    d.imageScale = 1.0;
    d.scale(f);
  }
  DetectionQuad q;
  if (!d.points.empty()) q.corners = detectionFromCorners(cv::minAreaRect(d.points));
  q.score = float(d.score);
  q.serial = d.serial;
  return q;
}

// Uses regionA when it has a kind, otherwise regionB. The plan is reset first and filled only at
// the end, so a false return leaves it empty.
bool planRoughSearchAroundRegion(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                                 const cv::Mat& gradY, const SymbolRegion& regionA, const SymbolRegion& regionB,
                                 RoughSearchPlan& plan) {
  plan = RoughSearchPlan{};
  const SymbolRegion* known = regionA.kind != kKindNone ? &regionA : regionB.kind != kKindNone ? &regionB : nullptr;
  if (!known || texture.empty()) return false;
  const SymbolRegion copy = rescaledCopy(*known, componentImage.imageScale);
  const cv::Point2f d = copy.direction;
  const cv::RotatedRect r = cv::minAreaRect(roundedCornersOf(copy));
  std::vector<cv::RotatedRect> candidates(2);
  hintAreaFromComponent(2.0, r, d, texture, candidates[0]);
  hintAreaFromComponent(4.0, r, d, texture, candidates[1]);
  const cv::Rect b = candidates[0].boundingRect();
  const int x0 = std::max(0, b.x), y0 = std::max(0, b.y);
  // At the texture's border the limit is cols - 1: with 100 columns, a box from 90 with width 20
  // ends at 99 and is 9 wide.
  const int right = b.x + b.width < texture.cols ? b.x + b.width : texture.cols - 1;
  const int bottom = b.y + b.height < texture.rows ? b.y + b.height : texture.rows - 1;
  if (right - x0 < 1 || bottom - y0 < 1) return false;
  const cv::Rect roi(x0, y0, right - x0, bottom - y0);
  cv::Mat gx, gy;
  const cv::Rect gxArea(0, 0, gradX.cols, gradX.rows), gyArea(0, 0, gradY.cols, gradY.rows);
  // Ready-made gradients are used only if both cover the whole area; otherwise they are computed
  // from that part of the component image.
  if (!gradX.empty() && !gradY.empty() && rectInside(roi, gxArea) && rectInside(roi, gyArea)) {
    gx = gradX(roi);
    gy = gradY(roi);
  } else {
    sobelGradients(cv::Mat(componentImage)(roi & cv::Rect(0, 0, componentImage.cols, componentImage.rows)), gx, gy);
  }
  // The crop above is cut to the component image, so it can come out smaller than the area; the
  // mask needs matching sizes.
  if (gx.size() != roi.size() || gy.size() != roi.size()) return false;
  cv::Mat mask = cv::Mat::zeros(roi.size(), CV_32F);
  std::vector<cv::Point> corners;
  rotatedRectCorners(candidates[0], corners);
  // The corners are in image coordinates; the offset moves them into the mask, whose origin is the
  // area's top left corner.
  fillPolygon(corners, mask, cv::Scalar(1.0), -roi.tl());
  const cv::Point2f axis = principalAxis(gx, gy, mask);
  plan.candidates = std::move(candidates);
  plan.directions = {axis, d};
  plan.mustContain = roundedCornersOf(copy);
  return true;
}

std::vector<DetectionQuad> fitAroundRegion(const RoughSearchPlan& plan, const SMat& texture) {
  std::vector<RoughDetection> list;
  collectRoughDetections(plan.candidates, plan.directions, texture, plan.mustContain, list);
  std::vector<DetectionQuad> out;
  for (auto& rd : list) {
    cv::RotatedRect rr = cv::minAreaRect(rd.points);
    // Enlarges the fitted rectangle about its centre while still at texture scale: 52 by 21
    // becomes 83 by 33.
    rr.size.width = std::trunc(rr.size.width * 1.5999999f);
    rr.size.height = std::trunc(rr.size.height * 1.5999999f);
    rotatedRectCorners(rr, rd.points);
    out.push_back(toDetectionQuad(rd));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DetectionQuad& a, const DetectionQuad& b) { return a.score > b.score; });
  return out;
}

// With no candidate or no attempt, the fitting loops would add nothing.
bool roughSearchFits(const RoughSearchPlan& plan) {
  return !plan.candidates.empty() && readingSettings().roughAttempts >= 1;
}

void roughSearchAroundRegion(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                             const cv::Mat& gradY, const SymbolRegion& regionA, const SymbolRegion& regionB,
                             std::vector<DetectionQuad>& out) {
  RoughSearchPlan plan;
  if (!planRoughSearchAroundRegion(componentImage, texture, gradX, gradY, regionA, regionB, plan)) return;
  // The fits come sorted; sorting them again among those already in `out`
  // keeps equal scores in the order they were made.
  const std::vector<DetectionQuad> fitted = fitAroundRegion(plan, texture);
  out.insert(out.end(), fitted.begin(), fitted.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const DetectionQuad& a, const DetectionQuad& b) { return a.score > b.score; });
}

// Needs both regions. The single candidate is the smallest rectangle around the two, and their
// corners must stay covered.
bool planRoughSearchBetweenRegions(const SMat& texture, const SymbolRegion& start, const SymbolRegion& stop,
                                   RoughSearchPlan& plan) {
  plan = RoughSearchPlan{};
  if (start.kind == kKindNone || stop.kind == kKindNone) return false;
  const SymbolRegion a = rescaledCopy(start, texture.imageScale), b = rescaledCopy(stop, texture.imageScale);
  std::vector<cv::Point> pa, pb;
  rotatedRectCorners(cv::minAreaRect(roundedCornersOf(a)), pa);
  rotatedRectCorners(cv::minAreaRect(roundedCornersOf(b)), pb);
  std::vector<cv::Point> all(pa);
  all.insert(all.end(), pb.begin(), pb.end());
  const cv::RotatedRect span = cv::minAreaRect(all);
  if (a.direction != cv::Point2f(0.f, 0.f)) plan.directions.push_back(a.direction);
  if (b.direction != cv::Point2f(0.f, 0.f)) plan.directions.push_back(b.direction);
  // Added unconditionally, so the fit has a direction even when both regions' directions are zero.
  plan.directions.push_back(getRotatedRectMainAxis(span));
  plan.candidates = {span};
  plan.mustContain = std::move(all);
  return true;
}

void fitBetweenRegions(const RoughSearchPlan& plan, const SMat& texture, std::vector<RoughDetection>& out) {
  collectRoughDetections(plan.candidates, plan.directions, texture, plan.mustContain, out);
  for (auto& d : out) {
    // Entries already at scale 1 are skipped, so none is enlarged twice.
    if (d.imageScale != 1.0) {
      const double f = 1.0 / d.imageScale;
      d.imageScale = 1.0;
      d.scale(f);
    }
  }
}

// The regions are compared with the entries of out without rescaling, so both must share
// coordinates.
void roughSearchBetweenRegions(const SMat& texture, const SymbolRegion& start, const SymbolRegion& stop,
                               std::vector<RoughDetection>& out) {
  if (start.kind == kKindNone || stop.kind == kKindNone) return;
  if (!out.empty()) {
    auto containsBoth = [&](const RoughDetection& d) {
      return rotatedRectInPolygon(start.rotatedRect(), d.points) && rotatedRectInPolygon(stop.rotatedRect(), d.points);
    };
    // If some entry already contains both regions, the others are dropped and no new fit is made.
    // If none does, all stay and the new fits join them.
    if (std::any_of(out.begin(), out.end(), containsBoth)) {
      out.erase(std::remove_if(out.begin(), out.end(), [&](const RoughDetection& d) { return !containsBoth(d); }),
                out.end());
      return;
    }
  }
  RoughSearchPlan plan;
  if (!planRoughSearchBetweenRegions(texture, start, stop, plan)) return;
  fitBetweenRegions(plan, texture, out);
}

}  // namespace pdf417reader
