/*
 * Decides whether a print that shows under white light vanishes under infrared, by one of two
 * routes. IRInvisiblePattern brings images and rectangles to the description's resolution and
 * chooses: on the portrait, IRInvisPattern works on the white image alone; elsewhere the presence
 * scores of the white and infrared crops are compared. The symbol route builds correlation maps,
 * locates the rows, splits the peaks into those inside and outside the portrait and compares the
 * step and phase of both groups. It reads descResolution and portrait from the object, so both
 * must be set first. The free functions hold the measuring and verdict rules and keep no state.
 */
#include "authenticity/patterns/elements/IRInvisiblePattern.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CellGrid.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/PatternMasks.h"
#include "authenticity/patterns/PatternSimilarity.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"

namespace patterns {

using namespace elements;

namespace {

// Bounds the pair loop in EstimatePatternStep as well as the search itself: 1000 points already
// make 499500 pairs.
constexpr size_t kMaxPeaks = 1000;
constexpr int32_t kMaxDescriptionResolution = 200000;

// The maximum of each row of the map as one row.
cv::Mat RowMaxima(const cv::Mat& m) {
  cv::Mat out;
  if (m.empty()) return out;
  cv::reduce(m, out, 1, cv::REDUCE_MAX, CV_32F);
  return out.t();
}

// Each x found here is a row number of m, because the profile is the map's row maxima laid on
// their side. The spacing of half the height clears about an eighth of the rows on either side of
// a peak, so pattern rows nearer than that count as one.
int32_t FindRowPeaks(const cv::Mat& m, std::vector<cv::Point2f>& points) {
  points.clear();
  if (m.empty()) return -1;
  return FindPatternPeaks(RowMaxima(m), m.rows / 2, {0, 0}, {0, 0}, points);
}

// Pairs each peak of the first half with the one half a list further on, averages the slopes in
// degrees and turns both maps by that one angle, so they stay comparable. Six peaks give the pairs
// 0-3, 1-4 and 2-5; with an odd count the last peak is left out. Fewer than two peaks leave the
// maps as they are.
void DeskewMatchMaps(const cv::Mat& strip, cv::Mat& m1, cv::Mat& m2) {
  std::vector<cv::Point2f> t;
  if (strip.empty() || FindPatternPeaks(strip, strip.rows, {0, 0}, {0, 0}, t) != 0) return;
  const size_t n = t.size();
  if (n < 2) return;
  double sum = 0;
  for (size_t i = 0; i < n / 2; ++i) {
    const double dx = t[i + n / 2].x - t[i].x;
    sum += dx == 0 ? 0.0 : std::atan((t[i + n / 2].y - t[i].y) / dx) * 180.0 / CV_PI;
  }
  const double angle = sum / static_cast<double>(n / 2);
  cv::Mat r1, r2;
  RotateMat(m1, r1, angle, m1.cols / 2.0, m1.rows / 2.0, cv::Scalar(0));
  RotateMat(m2, r2, angle, m2.cols / 2.0, m2.rows / 2.0, cv::Scalar(0));
  if (!r1.empty()) m1 = r1;
  if (!r2.empty()) m2 = r2;
}

// Blank means narrow and bright: the histogram tails lie at most 30 levels apart and the upper one
// is above 100. Tails at 180 and 205 count as blank, 60 and 85 are too dark, 120 and 205 too far
// apart.
bool BlankHistogram(const std::vector<int32_t>& hist, double x) {
  const auto count = static_cast<int64_t>(x);
  const Tails t = HistogramTails(hist, count, count);
  const int32_t d = t.hi - t.lo;
  return ((t.lo == t.hi && t.lo != 0) || (d >= 1 && d <= 30)) && t.hi > 100;
}

// Clips first, so a rectangle running over the edge does not throw. The result shares its pixels
// with m, and is empty when nothing of the rectangle lies inside.
cv::Mat View(const cv::Mat& m, const cv::Rect& r) {
  const cv::Rect c = r & cv::Rect(0, 0, m.cols, m.rows);
  return c.width > 0 && c.height > 0 ? m(c) : cv::Mat();
}

}  // namespace

// Takes the strongest value, clears the columns around it over the full height and repeats until
// nothing exceeds 0.65. With a = 40, a peak at x = 100 clears columns 90 to 109, so a has to suit
// the symbol width: too large swallows neighbours, too small reports one symbol twice.
int32_t FindPatternPeaks(const cv::Mat& map, int32_t a, cv::Point2f ref, cv::Point2f o,
                         std::vector<cv::Point2f>& points) {
  points.clear();
  if (map.empty()) return -1;
  cv::Mat m;
  // The conversion writes to a buffer of its own, so clearing bands below leaves the caller's map
  // intact.
  map.convertTo(m, CV_32F);
  // The cleared band is at least one column wide, so every round ends.
  const int32_t quarter = std::max(a / 4, 1);
  while (points.size() < kMaxPeaks) {
    cv::Point at;
    const float v = AbsExtreme(m, &at);
    // Written as a negated comparison so that a NaN also ends the search.
    if (!(v > 0.65f)) break;
    points.emplace_back(static_cast<float>(at.x), static_cast<float>(at.y));
    const cv::Rect band = cv::Rect(at.x - quarter, 0, 2 * quarter, m.rows) & cv::Rect(0, 0, m.cols, m.rows);
    if (band.width > 0) m(band).setTo(0);
    else m.at<float>(at) = 0;
  }
  std::sort(points.begin(), points.end(), [](const cv::Point2f& l, const cv::Point2f& r) { return l.x < r.x; });
  // Neighbours steeper than 45 degrees cannot both belong to one row, and the one with the smaller
  // y goes. Of (10, 30) and (20, 5) the second is dropped; the index stays, so the survivor meets
  // its next neighbour.
  for (size_t i = 0; i + 1 < points.size();) {
    const cv::Point2f p = points[i], q = points[i + 1];
    if (std::fabs(p.y - q.y) > std::fabs(p.x - q.x)) points.erase(points.begin() + static_cast<long>(p.y > q.y ? i + 1 : i));
    else ++i;
  }
  // A point goes only if it is both over a third of the height from ref and at least a quarter
  // away from its neighbour. In 90 rows with ref.y = 0, a point at y = 60 beside one at y = 30 is
  // dropped. A one-row profile has no heights to compare.
  if (m.rows > 1) {
    const float rows = static_cast<float>(m.rows);
    for (size_t i = 0; i < points.size();) {
      const size_t other = i == 0 ? 1 : i - 1;
      const bool far = std::fabs(points[i].y - ref.y) > rows / 3.0f;
      const bool jump = other < points.size() && std::fabs(points[i].y - points[other].y) >= rows * 0.25f;
      if (far && jump) points.erase(points.begin() + static_cast<long>(i));
      else ++i;
    }
  }
  // The shift comes last because ref and the row limits above are in map coordinates, while
  // callers want band coordinates.
  for (cv::Point2f& p : points) p += o;
  return points.empty() ? -1 : 0;
}

// Keeps outliers out of the mean. For 10, 10, 11 and 40 with n = 3 the plain mean is 17.75, the
// three nearest are 11, 10 and 10, and the result is 10.33. An n above the count gives the plain
// mean; no values or n = 0 give 0.
float RobustMean(std::vector<float> values, size_t n) {
  if (values.empty()) return 0.0f;
  double mean = 0;
  for (float v : values) mean += v;
  mean /= static_cast<double>(values.size());
  std::stable_sort(values.begin(), values.end(),
                   [mean](float l, float r) { return std::fabs(l - mean) < std::fabs(r - mean); });
  const size_t k = std::min(n, values.size());
  double sum = 0;
  for (size_t i = 0; i < k; ++i) sum += values[i];
  return k == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(k));
}

// Divides the distance of every pair by the whole number of steps it spans under the incoming
// estimate. With s.x = 18, points at 0, 18.5 and 55 span 1, 3 and 2 steps and give 18.5, 18.33 and
// 18.25. The points must be sorted by x, and the estimate good enough to count steps rightly over
// the longest distance.
int32_t EstimatePatternStep(const std::vector<cv::Point2f>& p, cv::Point2f r, cv::Point2f& s, cv::Point2f& phase) {
  if (p.empty() || !(std::fabs(s.x) >= 1.1920929e-7f)) return -1;
  std::vector<float> xs, ys;
  for (size_t i = 0; i < p.size(); ++i)
    for (size_t j = i + 1; j < p.size(); ++j) {
      const auto n = static_cast<int32_t>((p[j].x - p[i].x) / s.x + 0.5f);
      // Two points closer than half a step give no step estimate: skipped
      // rather than divided by zero.
      if (n == 0) continue;
      xs.push_back((p[j].x - p[i].x) / static_cast<float>(n));
      ys.push_back((p[j].y - p[i].y) / static_cast<float>(n));
    }
  // Below 40 pairs up to 20 values are averaged, above that the better half: 5 points give at most
  // 10 pairs, all used, while 10 points can give 45, of which 22 count.
  const size_t n = xs.size() < 40 ? 20 : xs.size() / 2;
  s.x = RobustMean(xs, n);
  s.y = RobustMean(ys, n);
  // Also catches the case of no usable pair, where RobustMean returned 0. The incoming estimate in
  // s is already overwritten by then.
  if (std::fabs(s.x) < 1.1920929e-7f) return -1;
  // The remainder after whole steps lies within half a step of zero. The y remainder uses the same
  // count, since steps are counted along x. A phase has meaning only against another one taken
  // about the same r.
  const auto e = static_cast<int32_t>(std::fabs(r.x - p[0].x) / s.x + 0.5f);
  const float dx0 = std::fabs(r.x - p[0].x) - static_cast<float>(e) * s.x;
  const float dy0 = std::fabs(r.y - p[0].y) - static_cast<float>(e) * s.y;
  float hx = dx0, hy = dy0;
  for (size_t i = 1; i < p.size(); ++i) {
    const auto t = static_cast<int32_t>(std::fabs(p[i].x - p[0].x) / s.x + 0.5f);
    hx += std::fabs(p[i].x - p[0].x) - static_cast<float>(t) * s.x;
    hy += std::fabs(p[i].y - p[0].y) - static_cast<float>(t) * s.y;
  }
  const auto m = static_cast<float>(p.size());
  phase.x = r.x > p[0].x ? hx / m - dx0 : dx0 + hx / m;
  phase.y = hy / m + dy0;
  return 0;
}

bool IsPatternMissing(const cv::Mat& band, int32_t w, int32_t n) {
  if (band.empty()) return true;
  cv::Mat part = View(band, cv::Rect(band.cols / 10, 0, band.cols / 2, band.rows)), g;
  ConvertToGrayChannel(part, g, 2);
  if (g.empty() || g.type() != CV_8UC1) return true;
  // Five percent of one window's pixels is the count handed to the tails: w = 20 and 40 rows give
  // 40. The windows overlap by half, so a blank stretch is not lost between two of them.
  const double x = w * g.rows * 0.05;
  int32_t d = 0;
  const int32_t step = std::max(w / 2, 1);
  for (int32_t start = 0; w > 0 && start + w < g.cols; start += step)
    if (BlankHistogram(Histogram256(g(cv::Rect(start, 0, w, g.rows))), x)) ++d;
  // n is the number of symbols the caller found under the portrait. With 7 blank windows and n =
  // 2, 2 is below 7 / 2 = 3 and the pattern counts as missing; with 4 blank windows the histogram
  // of the whole strip decides.
  if (n >= d / 2) return BlankHistogram(Histogram256(g), x);
  return true;
}

// m1 ends up with the better match of the two orientations, while m2 keeps the upside-down one
// alone, which IRInvisPattern needs for its step check. Both are released first, so empty input
// leaves empty maps and not old ones.
void BuildPatternMatchMaps(const cv::Mat& band, const cv::Mat& reference, cv::Mat& m1, cv::Mat& m2) {
  m1.release();
  m2.release();
  cv::Mat b, e;
  ConvertToGrayChannel(band, b, 2);
  ConvertToGrayChannel(reference, e, 2);
  if (b.empty() || e.empty()) return;
  b = BoxBlur(b, 3);
  e = BoxBlur(e, 3);
  m1 = MatchCoeffNormed(b, e);
  cv::Mat flipped;
  cv::flip(e, flipped, 0);
  m2 = MatchCoeffNormed(b, flipped);
  if (!m1.empty() && !m2.empty()) cv::max(m1, m2, m1);
}

bool IRTakesPhotoPath(const cv::Rect& search, const cv::Rect& portrait) {
  if (portrait.width <= 0 || portrait.height <= 0) return false;
  const double overlap = static_cast<double>((search & portrait).area());
  return overlap >= search.width * search.height * 0.5;
}

void IRPresenceTeach(float pi, Json::Value& desc) {
  if (pi > static_cast<float>(JsonInt(desc, "threshOk")) + 10.0f) desc["threshOk"] = pi;
}

// The order of the branches matters: a print gone in infrared passes even with glare. With a
// threshold of 40 and pw = 80, pi = 20 passes, 45 fails with 5, and 60 falls to the last branch,
// as does a print too weak in white. There the critical flag turns "not done" into a failure and
// replaces the light index set by the caller.
void IRPresenceVerdict(float pi, float pw, int32_t threshold, bool glare, bool critical,
                       TAuthenticityImageElement& element) {
  const auto t = static_cast<float>(threshold);
  if (pi < t && pw > t) {
    element.ElementResult = kPassed;
    element.ElementDiagnose = 1;
  } else if (glare) {
    element.ElementResult = kFailed;
    element.ElementDiagnose = 33;
  } else if (pi <= t + 10.0f && pw > t) {
    element.ElementResult = kFailed;
    element.ElementDiagnose = 5;
  } else {
    element.ElementDiagnose = 22;
    if (critical) {
      element.LightIndex = 24;
      element.ElementResult = kFailed;
    } else {
      element.ElementResult = kNotDone;
    }
  }
}

// All limits are strict, so a step difference of exactly 5 percent fails. PercentValue is written
// only for a bad step: a residual of 0.25 gives 75.
void IRSymbolRowVerdict(const SymbolRowMeasure& m, TAuthenticityImageElement& element) {
  if (!m.badStep && m.percentShiftX < 20.0f && m.percentShiftY < 30.0f && m.deffStep < 5.0f) {
    element.ElementResult = kPassed;
    element.ElementDiagnose = 1;
    return;
  }
  element.ElementResult = kFailed;
  element.ElementDiagnose = 110;
  if (m.badStep) {
    const auto v = static_cast<int32_t>((1.0f - m.badStepResidual) * 100.0f);
    if (v >= 0 && v <= 100) element.PercentValue = static_cast<uint32_t>(v);
  }
}

CIRInvisiblePattern::~CIRInvisiblePattern() { CIRInvisiblePattern::reset(); }

int32_t CIRInvisiblePattern::reset() {
  for (cv::Mat& m : maps) m.release();
  return CUniquePattern::reset();
}

// Row peaks at 12 and 40 in the right window give b = 40 and c = 26, the middle between the two
// rows. With fewer than two rows on the right, a, b, c and the maps stay untouched.
void CIRInvisiblePattern::LocatePatternRows(cv::Mat& m1, cv::Mat& m2, int32_t& a, int32_t& b, int32_t& c) const {
  const int32_t px = portrait.x, pw = portrait.width;
  // The left window starts at the portrait's left edge and is clipped to the map.
  auto left = [&]() { return View(m1, cv::Rect(px, 0, px + pw, m1.rows)); };
  auto right = [&]() { return View(m1, cv::Rect(m1.cols - pw - 1, 0, pw, m1.rows)); };
  std::vector<cv::Point2f> l, r;
  FindRowPeaks(left(), l);
  FindRowPeaks(right(), r);
  if (r.size() < 2) return;
  b = static_cast<int32_t>(r[1].x);
  if (l.size() >= 2) a = static_cast<int32_t>(l[1].x);
  c = static_cast<int32_t>((r[1].x + r[0].x) * 0.5f);
  if (c > 0) DeskewMatchMaps(View(m1, cv::Rect(0, 0, m1.cols, c)).clone(), m1, m2);
  // Deskewing moved the rows, so both windows are read again from the turned map; a side that now
  // shows fewer than two rows keeps its earlier value.
  FindRowPeaks(left(), l);
  if (l.size() >= 2) a = static_cast<int32_t>(l[1].x);
  FindRowPeaks(right(), r);
  if (r.size() >= 2) {
    b = static_cast<int32_t>(r[1].x);
    c = static_cast<int32_t>((r[1].x + r[0].x) * 0.5f);
  }
}

int32_t CIRInvisiblePattern::IRInvisPattern(const cv::Mat& w, const cv::Mat& e, const cv::Rect& p, int32_t id,
                                            TAuthenticityImageElement& element) {
  const int32_t px = portrait.x, pw = portrait.width;
  const int32_t dr = descResolution;
  element.ElementType = 0;
  element.ElementID = static_cast<uint16_t>(id);
  // The element's area goes out at the scan's own resolution with rows counted from the lower
  // edge, so the flip made by the caller is undone before scaling.
  if (dr > 0) {
    cv::Rect back(p.x, FlipY(p.y, p.height, w.rows), p.width, p.height);
    back = ScaleRounded(back, static_cast<float>(resolution) / static_cast<float>(dr));
    SetAreaIfValid(element, back.x, back.y, back.x + back.width, back.y + back.height);
  }
  element.ElementResult = kNotDone;
  element.ElementDiagnose = 5;

  const cv::Mat b1 = View(w, cv::Rect(0, 21 * dr / 1000, (px + pw) / 2 + w.cols / 2, 7 * p.height));
  cv::Mat m1, m2;
  BuildPatternMatchMaps(b1, e, m1, m2);
  // A correlation map is smaller than its band by the template size less one. Half the difference
  // moves a peak from the symbol's corner to its centre: 500 columns against a 21-wide template
  // give a map of 480 and a shift of 10.
  const cv::Point2f o(static_cast<float>((b1.cols - m1.cols) * 0.5), static_cast<float>((b1.rows - m1.rows) * 0.5));
  const cv::Mat b2 = View(w, cv::Rect(0, p.y - p.height, std::min(w.cols - 1, px + pw + pw / 2), 2 * p.height));
  if (!b2.empty()) SetResultImagePair(e, b2.clone(), {dr, dr}, &element);
  element.LightIndex = 6;
  // A page narrower than the bands gives no maps: the element stays not done.
  if (m1.empty() || m2.empty()) return 0;

  int32_t a = 0, b = 0, c = 0;
  LocatePatternRows(m1, m2, a, b, c);
  if (c > 0) {
    const cv::Rect top1 = cv::Rect(0, 0, px + pw, c) & cv::Rect(0, 0, m1.cols, m1.rows);
    if (top1.area() > 0) m1(top1).setTo(0);
    const cv::Rect top2 = cv::Rect(0, 0, m2.cols, c) & cv::Rect(0, 0, m2.cols, m2.rows);
    if (top2.area() > 0) m2(top2).setTo(0);
  }
  cv::Mat columns;
  cv::reduce(m1, columns, 0, cv::REDUCE_MAX, CV_32F);
  std::vector<cv::Point2f> all;
  FindPatternPeaks(columns, p.width, {0, 0}, o, all);
  if (all.size() <= 5) return 0;

  std::vector<cv::Point2f> in, out;
  size_t first = 0;
  while (first < all.size() && all[first].x < static_cast<float>(px)) ++first;
  size_t end = first;
  while (end < all.size() && !(all[end].x > static_cast<float>(px + pw))) ++end;
  // With no peak to the right of the portrait there is nothing to continue the row, so the inner
  // group stays empty and the blank-paper test below decides.
  if (end >= all.size()) {
    out = all;
  } else {
    for (size_t i = 0; i < all.size(); ++i) (i >= first && i < end ? in : out).push_back(all[i]);
  }
  if (in.size() < 5 || out.size() < 5) {
    if (IsPatternMissing(b2, p.width, static_cast<int32_t>(in.size()))) {
      element.ElementResult = kFailed;
      element.ElementDiagnose = 110;
    }
    return 0;
  }
  const cv::Point2f r(static_cast<float>(px + pw), static_cast<float>(p.height));
  // The outer group runs first because its measured step replaces the rough 1.8 thousandths of the
  // resolution and becomes the starting estimate for the group under the portrait.
  cv::Point2f s1(1.8f * static_cast<float>(dr) / 1000.0f, 0.0f), phase1, phase2;
  if (EstimatePatternStep(out, r, s1, phase1) != 0) return -1;
  cv::Point2f s2 = s1;
  if (EstimatePatternStep(in, r, s2, phase2) != 0) return 0;

  SymbolRowMeasure m;
  m.deffStep = std::fabs(s1.x - s2.x) * 100.0f / s1.x;
  if (m.deffStep > 0.5f) phase1.x += static_cast<float>(static_cast<int32_t>((out[0].x - r.x) / s1.x)) * (s1.x - s2.x);
  const float dphi = std::fabs(phase1.x - phase2.x);
  // Phases repeat with the step, so the shorter way round counts: a difference of 16 at a step of
  // 18 is really 2, or 11.1 percent.
  m.percentShiftX = std::min(dphi, std::fabs(s1.x - dphi)) * 100.0f / s1.x;
  float q = (a != 0 && b != 0) ? static_cast<float>(std::abs(a - b)) : 0.0f;
  std::vector<cv::Point2f> t;
  FindPatternPeaks(m2, m2.rows / 2, {0, 0}, o, t);
  if (t.size() > 5) {
    size_t j = 0;
    for (size_t i = t.size(); i-- > 0;)
      if (t[i].x >= static_cast<float>(px) && t[i].x <= static_cast<float>(px + pw) - s1.x) {
        j = i;
        break;
      }
    size_t k = j + 1;
    while (k < t.size() && t[k].x < static_cast<float>(px + pw)) ++k;
    if (k < t.size()) {
      q = static_cast<float>(static_cast<int32_t>(std::fabs(t[j].y - t[k].y)));
      // Upside-down symbols are expected at every second step, so their distance must be near a
      // multiple of two steps. At a step of 18 a distance of 110 gives g = 3.06, within the limit
      // of about 0.13; 117 gives 3.25 and a bad step.
      const float g = std::fabs(t[j].x - t[k].x) / (2.0f * s1.x);
      const float residual = std::fabs(g - static_cast<float>(static_cast<int32_t>(g + 0.5f)));
      m.badStep = residual > 0.01f * g + 0.1f;
      if (m.badStep) m.badStepResidual = residual;
    }
  }
  m.percentShiftY = q * 100.0f / s1.x;
  common::log::function_scope log("CIRInvisiblePattern:IRInvisPattern");
  log.log("fill result finish");
  IRSymbolRowVerdict(m, element);
  return 0;
}

int32_t CIRInvisiblePattern::IRInvisiblePattern(Json::Value& desc, TAuthenticityImageElement& element) {
  common::log::function_scope log("Patterns::IRInvisiblePattern:");
  descResolution = 0;
  cv::Mat w;
  if (matCopyFromRawImage(whiteImage, w) != 0 || w.empty()) return -17002;
  cv::Rect p = ReadRectFromJson(desc, "rect");
  if (p.width < 1 || p.width > 200 || p.height < 1 || p.height > 200) return -17002;
  descResolution = JsonInt(desc, "resolution");
  // The white image is brought to the description's resolution: one far
  // above any scanner's would only make an image too large to hold.
  if (descResolution <= 0 || descResolution > kMaxDescriptionResolution || resolution <= 0) return -17002;
  ResizeByRatio(w, resolution, descResolution);
  if (w.empty()) return -17002;
  const float back = static_cast<float>(descResolution) / static_cast<float>(resolution);
  portrait = ScaleRounded(portraitRect, back);
  // The portrait field counts rows from the page's lower edge: turn it
  // top-down before it meets the search rectangle.
  portrait.y = FlipY(portrait.y, portrait.height, w.rows);
  p = ScaleRounded(p, static_cast<float>(descResolution) / 1000.0f);
  p.y = FlipY(p.y, p.height, w.rows);
  // The margin adds half of q on each side of the print, and the inflation below may widen the
  // rectangle further but has to fit the image.
  const int32_t q = 5 * descResolution / 1000;
  cv::Rect s(p.x - q / 2, p.y - q / 2, p.width + q, p.height + q);
  if (InflateRectWithinImage(s, w.size(), 20) != 0) return -17002;
  if (etalonImage.empty()) return -17002;

  if (IRTakesPhotoPath(s, portrait)) {
    cv::Mat e = etalonImage.clone();
    ResizeByRatio(e, JsonInt(desc, "resolution"), descResolution);
    return IRInvisPattern(w, e, p, JsonInt(desc, "id"), element);
  }

  cv::Mat ir;
  if (matCopyFromRawImage(irImage, ir) != 0 || ir.empty()) return -17002;
  log.log("Image loading");
  if (!JsonHas(desc, "resolution")) return -17002;
  ResizeByRatio(ir, resolution, descResolution);
  log.log("Image resize");
  cv::Mat ic, wc;
  CropMat(ir, ic, s);
  CropMat(w, wc, s);
  log.log("pattern images loading");
  bool glare = false;
  HasBrightGlare(ic, glare, 3);
  log.log("checkSpecks");
  cv::Mat eg;
  if (ConvertToGrayChannel(etalonImage, eg, 6) != 0 || eg.empty()) return -17005;
  ResizeByRatio(eg, JsonInt(desc, "resolution"), descResolution);
  log.log("etalon loading and resize");
  float pw = 0.0f, pi = 0.0f;
  PatternPresenceScore(eg, wc, p, descResolution / 1000, pw, false);
  log.log("Presence on White Image {}", 100.0f * pw);
  PatternPresenceScore(eg, ic, p, descResolution / 1000, pi, false);
  log.log("Presence on IR Image {}", 100.0f * pi);

  // The crop is cut from the raw images, so the rectangle goes back from the description's
  // resolution to the scan's.
  const cv::Rect crop = ScaleRounded(p, 1.0f / back);
  SetResultImageCrops(whiteImage, irImage, &crop, &element);
  log.log("fill result finish");
  element.LightIndex = 6;
  const auto percent = static_cast<int32_t>(100.0f * pi);
  // PercentValue is unsigned; a negative score would wrap to a huge number, so values outside 0 to
  // 100 are not stored.
  if (percent >= 0 && percent <= 100) element.PercentValue = static_cast<uint32_t>(percent);
  element.ElementType = 23;
  element.ElementID = static_cast<uint16_t>(JsonInt(desc, "id"));
  const cv::Rect area = ScaleRounded(ReadRectFromJson(desc, "rect"), static_cast<float>(resolution) / 1000.0f);
  SetAreaIfValid(element, area.x, area.y, area.x + area.width, area.y + area.height);
  // Teaching precedes the verdict, which then reads the raised "threshOk" from the same
  // description.
  if (teachMode != 0) IRPresenceTeach(100.0f * pi, desc);
  IRPresenceVerdict(100.0f * pi, 100.0f * pw, JsonInt(desc, "threshOk"), glare, JsonBool(desc, "criticalFlag"),
                    element);
  return 0;
}

}  // namespace patterns
