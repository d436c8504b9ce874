#include "barcodes/pdf417reader/RegionOps.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

// The 256-bit gathers where the compiler targets x86-64; elsewhere the
// 128-bit paths alone.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVRIN_PDF417_GATHERS 1
#include <immintrin.h>
#else
#define TAVRIN_PDF417_GATHERS 0
#endif

#include "common/images/affine_inverse.h"
#include "dochelpers/imageops/Geometry.h"

namespace pdf417reader {

namespace {

cv::Point roundPoint(cv::Point2f p) { return cv::Point(cvRound(p.x), cvRound(p.y)); }

std::vector<cv::Point> roundedCorners(const std::array<cv::Point2f, 4>& corners) {
  std::vector<cv::Point> out;
  for (const auto& c : corners) out.push_back(roundPoint(c));
  return out;
}

int scaleInt(int v, double f) { return int(v * f + 0.5); }

double rectArea(const cv::RotatedRect& r) { return double(r.size.width) * r.size.height; }

cv::Matx33d to33(const cv::Matx23d& m) {
  return cv::Matx33d(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), 0, 0, 1);
}

}  // namespace

// ---- records ------------------------------------------------------------

void rotatedRectCorners(const cv::RotatedRect& rect, std::vector<cv::Point>& out) {
  cv::Point2f p[4];
  rect.points(p);
  out.clear();
  for (const auto& c : p) out.emplace_back(int(std::nearbyint(c.x)), int(std::nearbyint(c.y)));
}

void SymbolHint::scale(double factor) {
  rect.center.x = float(rect.center.x * factor);
  rect.center.y = float(rect.center.y * factor);
  rect.size.width = float(std::trunc(rect.size.width * factor));
  rect.size.height = float(std::trunc(rect.size.height * factor));
}

void SymbolHint::shift(float dx, float dy) {
  rect.center.x += dx;
  rect.center.y += dy;
}

void SMat::scale(double factor) {
  if (empty() || factor <= 0) return;
  cv::Mat out;
  cv::resize(*this, out, cv::Size(), factor, factor, cv::INTER_AREA);
  static_cast<cv::Mat&>(*this) = out;
}

void SymbolRegion::scale(double f) {
  if (kind == kKindNone) return;
  patternWidth = float(patternWidth * f);
  moduleWidth = float(moduleWidth * f);
  box = cv::Rect(scaleInt(box.x, f), scaleInt(box.y, f), scaleInt(box.width, f), scaleInt(box.height, f));
  x = float(int(x * f + 0.5));
  for (auto& c : corners) c = cv::Point2f(float(std::round(c.x * f)), float(std::round(c.y * f)));
}

bool SymbolRegion::isValid() const {
  auto in = [](double v) { return v >= 0 && v <= 100000; };
  if (!in(x) || !in(patternWidth)) return false;
  if (!in(box.x) || !in(box.y) || !in(box.width) || !in(box.height)) return false;
  for (const auto& c : corners)
    if (c.x < 0 || c.y < 0) return false;
  return true;
}

cv::RotatedRect SymbolRegion::rotatedRect() const { return cv::minAreaRect(roundedCorners(corners)); }

void SymbolRegion::transformAffine(const cv::Matx23d& m) {
  if (kind == kKindNone) return;
  if (direction.x != 0.f || direction.y != 0.f) {
    cv::Point2d d(m(0, 0) * direction.x + m(0, 1) * direction.y, m(1, 0) * direction.x + m(1, 1) * direction.y);
    const double len = std::hypot(d.x, d.y);
    if (len != 0) d *= 1.0 / len;
    direction = cv::Point2f(float(d.x), float(d.y));
  }
  const cv::RotatedRect before = rotatedRect();
  for (auto& c : corners) {
    const cv::Vec3d p(c.x, c.y, 1.0);
    const cv::Vec2d q = m * p;
    c = cv::Point2f(float(q[0]), float(q[1]));
  }
  const cv::RotatedRect after = rotatedRect();
  box = after.boundingRect();
  x = float(box.x);
  const double wh = rectArea(before);
  const double e = wh == 0 ? 1.0 : std::sqrt(rectArea(after) / wh);
  patternWidth = float(patternWidth * e);
  moduleWidth = float(moduleWidth * e);
}

void SymbolRegion::transformPerspective(const cv::Rect& limits, const cv::Matx33d& m) {
  if (kind == kKindNone) return;
  std::vector<cv::Point2f> src(corners.begin(), corners.end()), dst;
  cv::perspectiveTransform(src, dst, cv::Mat(m));
  for (const auto& p : dst) {
    const cv::Point q = roundPoint(p);
    if (q.x < limits.x || q.x >= limits.x + limits.width || q.y < limits.y || q.y >= limits.y + limits.height) return;
  }
  float keep = 0.f;
  if (!exact && patternWidth != 0.f) {
    const cv::RotatedRect r = cv::minAreaRect(dst);
    keep = moduleWidth / patternWidth * std::min(r.size.width, r.size.height);
  }
  setRegionFromCorners(*this, dst, keep);
}

void SymbolRegion::swap(SymbolRegion& o) noexcept {
  std::swap(imageScale, o.imageScale);
  std::swap(kind, o.kind);
  std::swap(box, o.box);
  std::swap(x, o.x);
  std::swap(patternWidth, o.patternWidth);
  std::swap(moduleWidth, o.moduleWidth);
  std::swap(score, o.score);
  std::swap(exact, o.exact);
  std::swap(direction, o.direction);
  std::swap(corners, o.corners);
}

void setRegionFromCorners(SymbolRegion& region, const std::vector<cv::Point2f>& points, float moduleWidth) {
  if (points.size() != 4) return;
  std::copy(points.begin(), points.end(), region.corners.begin());
  const cv::RotatedRect r = cv::minAreaRect(points);
  region.box = r.boundingRect();
  region.x = float(region.box.x);
  region.patternWidth = r.size.width <= r.size.height ? r.size.width : r.size.height;
  if (moduleWidth != 0.f)
    region.moduleWidth = moduleWidth;
  else if (isStartKind(region.kind))
    region.moduleWidth = region.patternWidth / 17.f;
  else if (isStopKind(region.kind))
    region.moduleWidth = region.patternWidth / 18.f;
  orderCorners(region);
}

void orderCorners(SymbolRegion& region) {
  cv::Point2f c(0, 0);
  for (const auto& p : region.corners) c += p;
  c *= 0.25f;
  std::array<std::pair<double, cv::Point2f>, 4> items;
  for (size_t i = 0; i < 4; ++i) {
    cv::Point2d v(region.corners[i].x - c.x, region.corners[i].y - c.y);
    const double len = std::hypot(v.x, v.y);
    v = len == 0 ? cv::Point2d(1, 0) : v * (1.0 / len);
    items[i] = {std::atan2(v.y, v.x), region.corners[i]};
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t first = 0;
  double best = 0;
  for (size_t i = 0; i < 4; ++i) {
    const double d = double(items[i].second.x) * items[i].second.x + double(items[i].second.y) * items[i].second.y;
    if (i == 0 || d < best) {
      best = d;
      first = i;
    }
  }
  for (size_t i = 0; i < 4; ++i) region.corners[i] = items[(first + i) % 4].second;
}

void pickLargestRegions(const std::vector<SymbolRegion>& list, SymbolRegion& start, SymbolRegion& stop) {
  for (const auto& r : list) {
    SymbolRegion* target = isStartKind(r.kind) ? &start : isStopKind(r.kind) ? &stop : nullptr;
    if (!target) continue;
    const double current = target->kind == kKindNone ? 0.0 : rectArea(target->rotatedRect());
    if (rectArea(r.rotatedRect()) > current) *target = r;
  }
}

// ---- positions ----------------------------------------------------------

void PositionPDF417::scale(double f) {
  bounds = cv::Rect2f(float(bounds.x * f), float(bounds.y * f), float(bounds.width * f), float(bounds.height * f));
  moduleWidth = float(moduleWidth * f);
  transform(0, 2) = float(transform(0, 2) * f);
  transform(1, 2) = float(transform(1, 2) * f);
}

std::vector<const SymbolRegion*> PositionPDF417::regions() const {
  std::vector<const SymbolRegion*> out;
  if (stopRegion.kind != kKindNone) out.push_back(&stopRegion);
  if (startRegion.kind != kKindNone) out.push_back(&startRegion);
  return out;
}

std::vector<const SymbolRegion*> PositionPDF417::exactRegions() const {
  std::vector<const SymbolRegion*> out;
  for (const SymbolRegion* r : regions())
    if (r->exact) out.push_back(r);
  return out;
}

void PositionPDF417::rescaleTo(double s) {
  for (SymbolRegion* r : {&stopRegion, &startRegion}) {
    if (r->kind == kKindNone || r->imageScale == s) continue;
    const double f = s / r->imageScale;
    r->imageScale = s;
    r->scale(f);
  }
  if (imageScale != s) {
    const double f = s / imageScale;
    imageScale = s;
    scale(f);
  }
}

void PositionPDF417::symbolRect(const cv::Mat& image, cv::Rect& out) const {
  out = cv::Rect();
  const auto present = regions();
  if (present.empty()) return;
  int left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
  for (const SymbolRegion* r : present)
    for (const auto& c : r->corners) {
      const cv::Point p = roundPoint(c);
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
  if (present.size() == 1) {
    const bool onlyStart = startRegion.kind != kKindNone;
    const int k = onlyStart ? startRegion.kind : stopRegion.kind;
    if ((onlyStart && k == kKindStartReversed) || (!onlyStart && k == kKindStop)) left = 0;
    if ((onlyStart && k == kKindStart) || (!onlyStart && k == kKindStopReversed)) right = image.cols - 1;
  }
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, image.cols - 1);
  bottom = std::min(bottom, image.rows - 1);
  if (right > left && bottom > top) out = cv::Rect(left, top, right - left, bottom - top);
}

void PositionPDF417::cropRect(cv::Rect& out, cv::Size imageSize) const {
  out = cv::Rect();
  if (startRegion.kind != kKindNone && stopRegion.kind != kKindNone && startRegion.exact && stopRegion.exact) {
    const cv::Rect a = startRegion.rotatedRect().boundingRect();
    const cv::Rect b = stopRegion.rotatedRect().boundingRect();
    if (std::abs(a.y - b.y) < 2 * moduleWidth && std::abs(a.br().y - b.br().y) < 2 * moduleWidth) {
      if (a.empty())
        out = b;
      else if (!b.empty())
        out = a | b;
      else
        out = a;
    }
  }
  if (out.empty()) out = cv::Rect(cvRound(bounds.x), cvRound(bounds.y), cvRound(bounds.width), cvRound(bounds.height));
  out =
      cv::Rect(out.x - 2, out.y - 2, out.width + 4, out.height + 4) & cv::Rect(0, 0, imageSize.width, imageSize.height);
  if (out.empty()) out = cv::Rect();
}

void PositionPDF417::rotate180(const cv::Mat& image) {
  const cv::Point2f centre(float(cvRound((image.cols - 1) / 2.0)), float(cvRound((image.rows - 1) / 2.0)));
  const cv::Mat rot = cv::getRotationMatrix2D(centre, 180.0, 1.0);
  const cv::Matx23d m(rot);
  startRegion.transformAffine(m);
  stopRegion.transformAffine(m);
  if (startRegion.kind == kKindStartReversed) startRegion.kind = kKindStart;
  if (stopRegion.kind == kKindStopReversed) stopRegion.kind = kKindStop;
}

void PositionPDF417::boundsPolygon(std::vector<cv::Point>& out) const {
  const int l = cvRound(bounds.x), t = cvRound(bounds.y), w = cvRound(bounds.width), h = cvRound(bounds.height);
  const cv::Matx33d inv = cv::Matx33d(transform).inv(cv::DECOMP_LU);
  out.clear();
  for (const cv::Point p : {cv::Point(l, t), cv::Point(l + w, t), cv::Point(l + w, t + h), cv::Point(l, t + h)}) {
    const double x = inv(0, 0) * p.x + inv(0, 1) * p.y + inv(0, 2);
    const double y = inv(1, 0) * p.x + inv(1, 1) * p.y + inv(1, 2);
    out.emplace_back(cvRound(x), cvRound(y));
  }
}

// ---- shared measures ----------------------------------------------------

bool rectInside(const cv::Rect& a, const cv::Rect& b) {
  cv::Rect i = a & b;
  if (i.empty()) i = cv::Rect();
  return i == a;
}

namespace {

// Filled pixel counts of two polygons and of their common part on a canvas
// from (0, 0) to `extent`, never larger than `limit`.
double overlapOnCanvas(const std::vector<cv::Point>& a, const std::vector<cv::Point>& b, cv::Point extent,
                       cv::Size limit) {
  const int w = std::clamp(extent.x, 0, limit.width), h = std::clamp(extent.y, 0, limit.height);
  if (w <= 0 || h <= 0) return 0.0;
  cv::Mat ca = cv::Mat::zeros(h, w, CV_8U), cb = cv::Mat::zeros(h, w, CV_8U);
  fillPolygon(a, ca, cv::Scalar(255), cv::Point());
  fillPolygon(b, cb, cv::Scalar(255), cv::Point());
  const int na = cv::countNonZero(ca), nb = cv::countNonZero(cb);
  cv::Mat both;
  cv::bitwise_and(ca, cb, both);
  const int common = cv::countNonZero(both);
  if (na + nb == 0) return 0.0;
  return common / ((na + nb) * 0.5);
}

}  // namespace

float rectOverlap(const cv::RotatedRect& r1, const cv::RotatedRect& r2, cv::Size limit) {
  std::vector<cv::Point> a, b;
  cv::Point2f p[4];
  r1.points(p);
  for (const auto& c : p) a.push_back(roundPoint(c));
  r2.points(p);
  for (const auto& c : p) b.push_back(roundPoint(c));
  const cv::Rect ba = cv::boundingRect(a), bb = cv::boundingRect(b);
  const cv::Point extent(std::max(ba.br().x, bb.br().x), std::max(ba.br().y, bb.br().y));
  return float(overlapOnCanvas(a, b, extent, limit));
}

double polygonOverlap(const std::vector<cv::Point>& a, const std::vector<cv::Point>& b, cv::Size limit) {
  if (a.empty() || b.empty()) return 0.0;
  std::vector<cv::Point> all(a);
  all.insert(all.end(), b.begin(), b.end());
  const cv::Rect box = cv::minAreaRect(all).boundingRect();
  return overlapOnCanvas(a, b, box.br(), limit);
}

bool rotatedRectInPolygon(const cv::RotatedRect& r, const std::vector<cv::Point>& polygon) {
  if (polygon.size() < 3) return false;
  cv::Point2f p[4];
  r.points(p);
  for (const auto& c : p)
    if (cv::pointPolygonTest(polygon, c, false) <= 0) return false;
  return true;
}

double meanInPolygon(const std::vector<cv::Point>& points, const cv::Mat& image) {
  if (points.empty() || image.empty()) return 0.0;
  const cv::Rect b = cv::minAreaRect(points).boundingRect();
  const int x0 = std::max(0, b.x), y0 = std::max(0, b.y);
  const int r = b.br().x >= image.cols ? image.cols - 1 : b.br().x;
  const int bt = b.br().y >= image.rows ? image.rows - 1 : b.br().y;
  if (r - x0 < 1 || bt - y0 < 1) return 0.0;
  const cv::Rect roi(x0, y0, r - x0, bt - y0);
  cv::Mat mask = cv::Mat::zeros(roi.size(), CV_8U);
  fillPolygon(points, mask, cv::Scalar(255), -roi.tl());
  if (image.type() != CV_8UC1) return cv::mean(image(roi), mask)[0];
  // The 8-bit sum under the mask is a whole number, exact in any order: the
  // mean is the sum times the reciprocal of the count, as the image
  // library's masked mean gives it, without its general iteration.
  uint64_t sum = 0, count = 0;
  for (int y = 0; y < roi.height; ++y) {
    const uint8_t* m = mask.ptr<uint8_t>(y);
    const uint8_t* v = image.ptr<uint8_t>(roi.y + y) + roi.x;
    int x = 0;
#if CV_SIMD128
    // Sixteen pixels at a time: the pixels under the mask kept, the others
    // cleared, added up in 32-bit lanes (a row of up to 2^24 pixels cannot
    // overflow them), and the mask's set bytes counted (as ones added up).
    cv::v_uint32x4 lanes = cv::v_setzero_u32();
    const cv::v_uint8x16 none = cv::v_setzero_u8();
    for (; x + 16 <= roi.width; x += 16) {
      const cv::v_uint8x16 on = cv::v_load(m + x) != none;
      cv::v_uint16x8 lo, hi;
      cv::v_expand(cv::v_load(v + x) & on, lo, hi);
      cv::v_uint32x4 a, b;
      cv::v_expand(lo + hi, a, b);
      lanes += a + b;
      count += cv::v_reduce_sum(on & cv::v_setall_u8(1));
    }
    sum += cv::v_reduce_sum(lanes);
#endif
    for (; x < roi.width; ++x) {
      if (m[x] == 0) continue;
      sum += v[x];
      ++count;
    }
  }
  return count == 0 ? 0.0 : double(sum) * (1.0 / double(count));
}

void extendAlong(cv::Point2f direction, int steps, cv::RotatedRect& rect) {
  std::vector<cv::Point> corners, all;
  rotatedRectCorners(rect, corners);
  const cv::Point off(int(steps * direction.x), int(steps * direction.y));
  for (const auto& c : corners) {
    all.push_back(c);
    all.push_back(c + off);
    all.push_back(c - off);
  }
  rect = cv::minAreaRect(all);
}

bool samePoints(const std::vector<cv::Point>& a, const std::vector<cv::Point>& b) {
  if (a.size() != b.size()) return false;
  auto less = [](const cv::Point& p, const cv::Point& q) { return p.x != q.x ? p.x < q.x : p.y < q.y; };
  std::vector<cv::Point> sa(a), sb(b);
  std::sort(sa.begin(), sa.end(), less);
  std::sort(sb.begin(), sb.end(), less);
  return sa == sb;
}

namespace {

// Sum of the pixels of `r` (in `image`'s coordinates): summed over the pixels,
// or read from the whole image's summed-area table when there is one.
inline double areaSum(const cv::Mat& image, const cv::Mat* integral, cv::Point offset, const cv::Rect& r) {
  if (!integral) return cv::sum(image(r))[0];
  const int x0 = r.x + offset.x, y0 = r.y + offset.y, x1 = x0 + r.width, y1 = y0 + r.height;
  return integral->at<double>(y1, x1) - integral->at<double>(y0, x1) - integral->at<double>(y1, x0) +
         integral->at<double>(y0, x0);
}

void meanInRotatedRectImpl(int strips, const cv::RotatedRect& rect, const cv::Mat& image, const cv::Mat* integral,
                           cv::Point offset, double& mean, int64_t& count) {
  mean = 0.0;
  count = 0;
  if (image.empty()) return;
  const float g = std::fabs(std::fabs(std::cos(rect.angle * 3.1415927f / 180.f)) - 1.f);
  if (g < 0.001f || g > 0.999f) {
    const cv::Rect b = rect.boundingRect();
    int x0 = std::max(0, b.x), w = std::min(image.cols - 1, b.x + b.width) - x0;
    int y0 = std::max(0, b.y), h = std::min(image.rows - 1, b.y + b.height) - y0;
    if (w < 1 || h < 1) x0 = y0 = w = h = 0;
    if (x0 + w == image.cols - 1) --w;
    if (y0 + h == image.rows - 1) --h;
    if (w < 1 || h < 1) return;
    count = int64_t(w) * h;
    // cv::mean scales the sum by the reciprocal of the count.
    mean = integral ? areaSum(image, integral, offset, cv::Rect(x0, y0, w, h)) * (1.0 / double(count))
                    : cv::mean(image(cv::Rect(x0, y0, w, h)))[0];
    return;
  }
  cv::Point2f p[4];
  rect.points(p);
  struct Edge {
    float y0, y1;
    double slope, intercept;
  };
  // At most the rectangle's four sides, kept in place (the energy searches
  // measure many rectangles).
  std::array<Edge, 4> sides;
  size_t sideCount = 0;
  float ymin = p[0].y, ymax = p[0].y;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = p[i], b = p[(i + 1) % 4];
    ymin = std::min(ymin, a.y);
    ymax = std::max(ymax, a.y);
    if (std::fabs(a.y - b.y) < 1.f) continue;
    const double slope = double(b.x - a.x) / (b.y - a.y);
    sides[sideCount++] = {std::min(a.y, b.y), std::max(a.y, b.y), slope, a.x - slope * a.y};
  }
  const Edge* const edgesEnd = sides.data() + sideCount;
  const int top = std::max(0, int(std::trunc(ymin)));
  const int bottom = std::min(image.rows - 1, int(std::trunc(ymax)));
  const int step = std::max(1, (bottom - top) / std::max(1, strips));
  const int lastStart = bottom - step;
  double sum = 0.0;
  for (int y = top; y <= lastStart; y += step) {
    int xmin = image.cols - 1, xmax = 0;
    bool crossed = false;
    for (const Edge* side = sides.data(); side != edgesEnd; ++side) {
      const Edge& e = *side;
      if (y < e.y0 || y > e.y1) continue;
      const int xv = int(std::trunc(e.slope * y + e.intercept));
      xmin = std::min(xmin, xv);
      xmax = std::max(xmax, xv);
      crossed = true;
    }
    if (!crossed) continue;
    const int left = std::max(0, xmin), right = std::min(image.cols - 1, xmax);
    if (left >= right) continue;
    const int rows = std::min(step + 1, image.rows - y);
    if (rows <= 0) continue;
    const cv::Rect band(left, y, right - left, rows);
    count += int64_t(band.area());
    sum += areaSum(image, integral, offset, band);
  }
  if (count != 0) mean = sum / double(count);
}

}  // namespace

void meanInRotatedRect(int strips, const cv::RotatedRect& rect, const cv::Mat& image, double& mean, int64_t& count) {
  meanInRotatedRectImpl(strips, rect, image, nullptr, cv::Point(), mean, count);
}

void meanInRotatedRect(int strips, const cv::RotatedRect& rect, const cv::Mat& image, const cv::Mat& integral,
                       cv::Point offset, double& mean, int64_t& count) {
  meanInRotatedRectImpl(strips, rect, image, integral.empty() ? nullptr : &integral, offset, mean, count);
}

void fillPolygon(const std::vector<cv::Point>& points, cv::Mat& image, const cv::Scalar& value, cv::Point offset) {
  if (points.empty() || image.empty()) return;
  const std::vector<std::vector<cv::Point>> contours{points};
  cv::drawContours(image, contours, 0, value, cv::FILLED, cv::LINE_8, cv::noArray(), INT_MAX, offset);
}

CropPlan planCropForDetection(const cv::Mat& image, const DetectionQuad& detection, SymbolRegion& start,
                               SymbolRegion& stop, cv::Matx33f& transform) {
  CropPlan plan;
  transform = cv::Matx33f::eye();
  bool whole = true;
  for (const auto& c : detection.corners)
    if (c.x != -1.f || c.y != -1.f) whole = false;
  if (whole) {
    plan.kind = CropPlan::kWhole;
    return plan;
  }
  const auto& q = detection.corners;
  cv::Point2f w = q[1] - q[0];
  const cv::Point2f w2 = q[2] - q[1];
  if (w2.dot(w2) > w.dot(w)) w = w2;
  const double wl = std::hypot(w.x, w.y);
  if (wl > 0) w *= float(1.0 / wl);
  double a = -(std::atan2(w.x, w.y) + CV_PI / 2);
  while (a < 0) a += CV_PI;
  while (a > CV_PI) a -= CV_PI;
  const double rotation = (CV_PI - a < a) ? a - CV_PI : a;

  std::vector<cv::Point2f> quad(q.begin(), q.end());
  const cv::RotatedRect qr = cv::minAreaRect(quad);
  const cv::Rect box = qr.boundingRect() & cv::Rect(0, 0, image.cols, image.rows);
  if (box.empty()) return plan;
  const cv::Point2f tl(float(box.x), float(box.y));
  for (auto& p : quad) p -= tl;
  SymbolRegion* regions[2] = {&start, &stop};
  for (SymbolRegion* r : regions)
    if (r->kind != kKindNone)
      for (auto& c : r->corners) c -= tl;
  const cv::Matx33d shift(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);

  const cv::Point2f centre = qr.center - tl;
  cv::Matx23d m(cv::getRotationMatrix2D(centre, rotation * 180.0 / CV_PI, 1.0));
  std::vector<cv::Point2f> turned;
  cv::transform(quad, turned, cv::Mat(m));
  const cv::Rect bb = cv::boundingRect(turned);
  m(0, 2) -= bb.x;
  m(1, 2) -= bb.y;
  if (bb.width <= 0 || bb.height <= 0) return plan;
  plan.kind = CropPlan::kTurned;
  plan.box = box;
  plan.turn = m;
  plan.size = bb.size();
  for (SymbolRegion* r : regions) {
    if (r->kind == kKindNone) continue;
    std::vector<cv::Point2f> moved;
    for (const auto& c : r->corners) {
      const cv::Vec2d v = m * cv::Vec3d(c.x, c.y, 1.0);
      moved.emplace_back(float(v[0]), float(v[1]));
    }
    setRegionFromCorners(*r, moved, r->moduleWidth);
    const float cx = cv::minAreaRect(moved).center.x;
    if (cx < bb.width / 2.f) {
      if (r->kind == kKindStartReversed)
        r->kind = kKindStart;
      else if (r->kind == kKindStop)
        r->kind = kKindStopReversed;
    } else {
      if (r->kind == kKindStart)
        r->kind = kKindStartReversed;
      else if (r->kind == kKindStopReversed)
        r->kind = kKindStop;
    }
  }
  transform = cv::Matx33f(to33(m) * shift);
  return plan;
}

namespace {

// The bilinear warps below read the source through a copy of it with a
// margin: replicated for the turn, of the border value for the
// perspective warp. A source place is then held to the margin, where its
// two pairs of neighbours hold the same values as the place itself would
// read, so every pixel is read the same way: the pair at (sx, sy) and the
// pair below it, weighted (32 - f) and f along each axis (f the place's
// 32nds of a pixel), rounded once.
struct MarginedSource {
  MarginedSource(const cv::Mat& src, int margin, int borderType, uint8_t border) : margin(margin) {
    // The copy is made in the first rows of a store one row longer (set to
    // 0), so that the four bytes a wide gather reads at a place of the last
    // row, two of them past the pair it weighs, lie within it.
    store.create(src.rows + 2 * margin + 1, src.cols + 2 * margin, CV_8UC1);
    store.row(store.rows - 1).setTo(0);
    pixels = store.rowRange(0, src.rows + 2 * margin);
    // Isolated: a window of a larger image is extended from its own pixels.
    cv::copyMakeBorder(src, pixels, margin, margin, margin, margin, borderType | cv::BORDER_ISOLATED,
                       cv::Scalar(border));
    origin = pixels.ptr<uint8_t>(margin) + margin;
    step = pixels.step[0];
    lowX = lowY = -margin;
    highX = src.cols - 2 + margin;
    highY = src.rows - 2 + margin;
  }
  // One pixel from its place in 32nds of a pixel.
  uint8_t pixel(int32_t X, int32_t Y) const {
    const int sx = std::clamp(X >> 5, lowX, highX), sy = std::clamp(Y >> 5, lowY, highY);
    const int fx = X & 31, fy = Y & 31;
    const uint8_t* p = origin + std::ptrdiff_t(sy) * std::ptrdiff_t(step) + sx;
    const int top = (32 - fx) * p[0] + fx * p[1], bottom = (32 - fx) * p[step] + fx * p[step + 1];
    return uint8_t(((32 - fy) * top + fy * bottom + 512) >> 10);
  }
#if CV_SIMD128
  // Eight pixels from their places (four in each of xa, xb and ya, yb).
  // The held coordinates fit 16 bits (so does the step), so they are held
  // and turned into offsets in 16-bit lanes.
  __attribute__((always_inline)) void eight(const cv::v_int32x4& xa, const cv::v_int32x4& xb,
                                            const cv::v_int32x4& ya, const cv::v_int32x4& yb, uint8_t* d) const {
    const cv::v_int16x8 sx = cv::v_min(cv::v_max(cv::v_pack(xa >> 5, xb >> 5), cv::v_setall_s16(int16_t(lowX))),
                                       cv::v_setall_s16(int16_t(highX)));
    const cv::v_int16x8 sy = cv::v_min(cv::v_max(cv::v_pack(ya >> 5, yb >> 5), cv::v_setall_s16(int16_t(lowY))),
                                       cv::v_setall_s16(int16_t(highY)));
    cv::v_int16x8 pairs[2], factors[2];
    cv::v_zip(sy, sx, pairs[0], pairs[1]);
    cv::v_zip(cv::v_setall_s16(int16_t(step)), cv::v_setall_s16(1), factors[0], factors[1]);
    alignas(16) int32_t at[8];
    cv::v_store(at, cv::v_dotprod(pairs[0], factors[0]));
    cv::v_store(at + 4, cv::v_dotprod(pairs[1], factors[1]));
    const cv::v_int32x4 low = cv::v_setall_s32(31);
    const uint8_t* q[8];
    for (int j = 0; j < 8; ++j) q[j] = origin + at[j];
    const auto word = [](const uint8_t* p) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    };
    const cv::v_uint16x8 up(word(q[0]), word(q[1]), word(q[2]), word(q[3]), word(q[4]), word(q[5]), word(q[6]),
                            word(q[7]));
    const cv::v_uint16x8 down(word(q[0] + step), word(q[1] + step), word(q[2] + step), word(q[3] + step),
                              word(q[4] + step), word(q[5] + step), word(q[6] + step), word(q[7] + step));
    const cv::v_uint16x8 lowByte = cv::v_setall_u16(255);
    // (32 - f) a + f b = 32 a + f (b - a): at most 32 x 255 along a row, so
    // in 16 bits; the two rows are weighted together in 32 bits.
    const cv::v_int16x8 fx = cv::v_pack(xa & low, xb & low), fy = cv::v_pack(ya & low, yb & low);
    const cv::v_int16x8 a0 = cv::v_reinterpret_as_s16(up & lowByte), a1 = cv::v_reinterpret_as_s16(up >> 8);
    const cv::v_int16x8 b0 = cv::v_reinterpret_as_s16(down & lowByte), b1 = cv::v_reinterpret_as_s16(down >> 8);
    const cv::v_int16x8 top = (a0 << 5) + fx * (a1 - a0), bottom = (b0 << 5) + fx * (b1 - b0);
    cv::v_int16x8 rows[2], weights[2];
    cv::v_zip(top, bottom, rows[0], rows[1]);
    cv::v_zip(cv::v_setall_s16(32) - fy, fy, weights[0], weights[1]);
    const cv::v_int32x4 rounding = cv::v_setall_s32(512);
    const cv::v_int32x4 first = (cv::v_dotprod(rows[0], weights[0]) + rounding) >> 10;
    const cv::v_int32x4 second = (cv::v_dotprod(rows[1], weights[1]) + rounding) >> 10;
    cv::v_pack_u_store(d, cv::v_pack(first, second));
  }
#endif
  cv::Mat store, pixels;
  int margin;
  const uint8_t* origin;
  size_t step;
  int lowX, highX, lowY, highY;
};

bool wideGathersAllowed = true;

#if TAVRIN_PDF417_GATHERS
bool wideGathers() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have && wideGathersAllowed;
}

// Eight pixels from their places in 32nds of a pixel (X, Y), as
// MarginedSource::eight makes them, in 32-bit lanes: the held coordinates
// and the offsets the same whole numbers (clamping in 32 bits holds a place
// where the 16-bit pack and clamp hold it, the bounds being 16-bit), each
// place's pair and the pair below read as four bytes by a gather, and the
// weighted sums, which fit 16 bits along a row, the same in 32 bits.
__attribute__((target("avx2"))) inline void eightGathered(const MarginedSource& s, __m256i X, __m256i Y, uint8_t* d) {
  const __m256i sx = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(X, 5), _mm256_set1_epi32(s.lowX)),
                                      _mm256_set1_epi32(s.highX));
  const __m256i sy = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(Y, 5), _mm256_set1_epi32(s.lowY)),
                                      _mm256_set1_epi32(s.highY));
  const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(sy, _mm256_set1_epi32(int(s.step))), sx);
  const __m256i up = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s.origin), at, 1);
  const __m256i down = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s.origin + s.step), at, 1);
  const __m256i byte = _mm256_set1_epi32(255), low = _mm256_set1_epi32(31);
  const __m256i fx = _mm256_and_si256(X, low), fy = _mm256_and_si256(Y, low);
  const __m256i a0 = _mm256_and_si256(up, byte), a1 = _mm256_and_si256(_mm256_srli_epi32(up, 8), byte);
  const __m256i b0 = _mm256_and_si256(down, byte), b1 = _mm256_and_si256(_mm256_srli_epi32(down, 8), byte);
  const __m256i top = _mm256_add_epi32(_mm256_slli_epi32(a0, 5), _mm256_mullo_epi32(fx, _mm256_sub_epi32(a1, a0)));
  const __m256i bottom = _mm256_add_epi32(_mm256_slli_epi32(b0, 5), _mm256_mullo_epi32(fx, _mm256_sub_epi32(b1, b0)));
  const __m256i weighted = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(_mm256_set1_epi32(32), fy), top),
                                            _mm256_mullo_epi32(fy, bottom));
  const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(weighted, _mm256_set1_epi32(512)), 10);
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(words, words));
}

// A row of a turn, eight pixels at a time: the places (rowX + dx) >> 5 and
// (rowY + dy) >> 5, the additions wrapping. Returns the pixels made.
__attribute__((target("avx2"))) int turnRowGathered(const MarginedSource& s, int32_t rowX, int32_t rowY,
                                                    const int32_t* dx, const int32_t* dy, int width, uint8_t* d) {
  const __m256i vx = _mm256_set1_epi32(rowX), vy = _mm256_set1_epi32(rowY);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i X = _mm256_srai_epi32(
        _mm256_add_epi32(vx, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dx + x))), 5);
    const __m256i Y = _mm256_srai_epi32(
        _mm256_add_epi32(vy, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dy + x))), 5);
    eightGathered(s, X, Y, d + x);
  }
  return x;
}

// A row of places already made, eight pixels at a time. Returns the pixels
// made.
__attribute__((target("avx2"))) int placesRowGathered(const MarginedSource& s, const int32_t* px, const int32_t* py,
                                                      int width, uint8_t* d) {
  int x = 0;
  for (; x + 8 <= width; x += 8)
    eightGathered(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + x)),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(py + x)), d + x);
  return x;
}

// The places of one block of a row of the perspective warp (as the 128-bit
// lanes below make them, the same operations on each place, none fused),
// four at a time. Returns the places made.
__attribute__((target("avx2"))) int perspectivePlacesWide(const double* m, double x0, double y0, double w0, int bw,
                                                          int32_t* px, int32_t* py) {
  const __m256d vx0 = _mm256_set1_pd(x0), vy0 = _mm256_set1_pd(y0), vw0 = _mm256_set1_pd(w0);
  const __m256d m0 = _mm256_set1_pd(m[0]), m3 = _mm256_set1_pd(m[3]), m6 = _mm256_set1_pd(m[6]);
  const __m256d zero = _mm256_setzero_pd(), scale = _mm256_set1_pd(32);
  const __m256d least = _mm256_set1_pd(double(INT_MIN)), most = _mm256_set1_pd(double(INT_MAX));
  int i = 0;
  for (; i + 4 <= bw; i += 4) {
    const __m256d at = _mm256_set_pd(double(i + 3), double(i + 2), double(i + 1), double(i));
    const __m256d wv = _mm256_add_pd(vw0, _mm256_mul_pd(m6, at));
    const __m256d ws = _mm256_blendv_pd(_mm256_div_pd(scale, wv), zero, _mm256_cmp_pd(wv, zero, _CMP_EQ_OQ));
    const __m256d fx =
        _mm256_max_pd(_mm256_min_pd(_mm256_mul_pd(_mm256_add_pd(vx0, _mm256_mul_pd(m0, at)), ws), most), least);
    const __m256d fy =
        _mm256_max_pd(_mm256_min_pd(_mm256_mul_pd(_mm256_add_pd(vy0, _mm256_mul_pd(m3, at)), ws), most), least);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + i), _mm256_cvtpd_epi32(fx));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(py + i), _mm256_cvtpd_epi32(fy));
  }
  return i;
}
#else
bool wideGathers() { return false; }
int turnRowGathered(const MarginedSource&, int32_t, int32_t, const int32_t*, const int32_t*, int, uint8_t*) { return 0; }
int placesRowGathered(const MarginedSource&, const int32_t*, const int32_t*, int, uint8_t*) { return 0; }
int perspectivePlacesWide(const double*, double, double, double, int, int32_t*, int32_t*) { return 0; }
#endif

// The inverse of the turn, as cv::warpAffine makes it.
void inverseTurn(const cv::Matx23d& m, double inv[6]) { common::images::InvertAffineAsWarp(m.val, inv); }

// The column steps of a turn's source places (inverse `m`) in 1024ths of a
// pixel: dx(x) = round(1024 m0 x), dy(x) = round(1024 m3 x).
void turnColumnSteps(const double m[6], int width, std::vector<int32_t>& dx, std::vector<int32_t>& dy) {
  dx.resize(size_t(width));
  dy.resize(size_t(width));
  for (int x = 0; x < width; ++x) {
    dx[size_t(x)] = cv::saturate_cast<int>(m[0] * x * 1024);
    dy[size_t(x)] = cv::saturate_cast<int>(m[3] * x * 1024);
  }
}

// The source place of one output pixel as cv::warpPerspective computes it:
// Whether the warps of our own make this output: an 8-bit source, not too
// large for their fixed-point places, a destination of some size that is not
// the source. Others go to the library.
inline bool ownWarpTakes(const cv::Mat& src, cv::Size size, const cv::Mat& dst) {
  return src.type() == CV_8UC1 && !src.empty() && src.cols < 32000 && src.rows < 32000 && size.width > 0 &&
         size.height > 0 && src.data != dst.data;
}

// 32 (X0 + m0 i) / (W0 + m6 i), held to the 32-bit range and rounded.
inline void perspectivePlace(const double* m, double x0, double y0, double w0, int i, int32_t& X, int32_t& Y) {
  double w = w0 + m[6] * i;
  w = w ? 32 / w : 0;
  const double fx = std::max(double(INT_MIN), std::min(double(INT_MAX), (x0 + m[0] * i) * w));
  const double fy = std::max(double(INT_MIN), std::min(double(INT_MAX), (y0 + m[3] * i) * w));
  X = cv::saturate_cast<int>(fx);
  Y = cv::saturate_cast<int>(fy);
}

}  // namespace

void turnBilinearReplicated(const cv::Mat& src, const cv::Matx23d& turn, cv::Size size, cv::Mat& dst) {
  if (!ownWarpTakes(src, size, dst)) {
    cv::warpAffine(src, dst, cv::Mat(turn), size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return;
  }
  double m[6];
  inverseTurn(turn, m);
  // Replicated: beyond the margin of one pixel a place reads the edge, as
  // it does one pixel beyond.
  const MarginedSource source(src, 1, cv::BORDER_REPLICATE, 0);
  dst.create(size, CV_8UC1);
  // The source place of output pixel (x, y) in 32nds of a pixel:
  // (rowX(y) + dx(x)) >> 5 with rowX(y) = round(1024 (m1 y + m2)) + 16 and
  // dx(x) = round(1024 m0 x), likewise for y; the additions wrap.
  std::vector<int32_t> dx, dy;
  turnColumnSteps(m, size.width, dx, dy);
  const auto add = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); };
  // A turn that steps a whole pixel along the row and none across it (an
  // upright crop): a row whose places all fall on whole pixels (no 32nd
  // left over) is the pixels of one source row from a whole column on,
  // each weighted alone, the ends held to the edge.
  bool shift = true;
  for (int x = 0; x < size.width && shift; ++x) shift = dx[size_t(x)] == 1024 * x && dy[size_t(x)] == 0;
  const uint8_t* sourceRow0 = source.origin;
  const bool wide = wideGathers();
  for (int y = 0; y < size.height; ++y) {
    const int32_t rowX = add(cv::saturate_cast<int>((m[1] * y + m[2]) * 1024), 16);
    const int32_t rowY = add(cv::saturate_cast<int>((m[4] * y + m[5]) * 1024), 16);
    uint8_t* d = dst.ptr<uint8_t>(y);
    if (shift && (rowX & 1023) < 32 && (rowY & 1023) < 32 &&
        int64_t(rowX) + 1024 * int64_t(size.width) <= int64_t(INT32_MAX)) {
      const int sy = std::clamp(rowY >> 10, source.lowY, source.highY);
      const uint8_t* row = sourceRow0 + std::ptrdiff_t(sy) * std::ptrdiff_t(source.step);
      const int first = rowX >> 10;  // the source column of output column 0
      const int lowX = source.lowX, highX = source.highX;
      // Output columns before the source's first held column, within, after.
      const int begin = std::clamp(lowX - first, 0, size.width);
      const int end = std::clamp(highX - first + 1, begin, size.width);
      std::memset(d, row[lowX], size_t(begin));
      std::memcpy(d + begin, row + first + begin, size_t(end - begin));
      std::memset(d + end, row[highX], size_t(size.width - end));
      continue;
    }
    int x = wide ? turnRowGathered(source, rowX, rowY, dx.data(), dy.data(), size.width, d) : 0;
#if CV_SIMD128
    const cv::v_int32x4 vx = cv::v_setall_s32(rowX), vy = cv::v_setall_s32(rowY);
    for (; x + 8 <= size.width; x += 8) {
      source.eight((vx + cv::v_load(dx.data() + x)) >> 5, (vx + cv::v_load(dx.data() + x + 4)) >> 5,
                   (vy + cv::v_load(dy.data() + x)) >> 5, (vy + cv::v_load(dy.data() + x + 4)) >> 5, d + x);
    }
#endif
    for (; x < size.width; ++x) d[x] = source.pixel(add(rowX, dx[size_t(x)]) >> 5, add(rowY, dy[size_t(x)]) >> 5);
  }
}

void warpBilinearConstant(const cv::Mat& src, const cv::Matx33d& transform, cv::Size size, uint8_t border,
                          cv::Mat& dst) {
  if (!ownWarpTakes(src, size, dst)) {
    cv::warpPerspective(src, dst, cv::Mat(transform), size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar(border));
    return;
  }
  cv::Matx33d inverse;
  cv::Mat inv(3, 3, CV_64F, inverse.val);
  cv::Mat(transform).copyTo(inv);
  cv::invert(inv, inv);
  const double* m = inverse.val;
  // Of the border value: a margin of two pixels, so that a place held to
  // it reads the border value in both neighbours, as it does beyond.
  const MarginedSource source(src, 2, cv::BORDER_CONSTANT, border);
  dst.create(size, CV_8UC1);
  // cv::warpPerspective works in blocks of bw0 columns and each block's
  // places start from its first column: the places are computed the same
  // way, so they come out the same to the last bit.
  const int bh0 = std::min(16, size.height);
  const int bw0 = std::min(1024 / bh0, size.width);
  std::vector<int32_t> placeX(size_t(size.width)), placeY(size_t(size.width));
  const bool wide = wideGathers();
  for (int y = 0; y < size.height; ++y) {
    for (int xb = 0; xb < size.width; xb += bw0) {
      const int bw = std::min(bw0, size.width - xb);
      const double x0 = m[0] * xb + m[1] * y + m[2];
      const double y0 = m[3] * xb + m[4] * y + m[5];
      const double w0 = m[6] * xb + m[7] * y + m[8];
      int32_t* px = placeX.data() + xb;
      int32_t* py = placeY.data() + xb;
      int i = wide ? perspectivePlacesWide(m, x0, y0, w0, bw, px, py) : 0;
#if CV_SIMD128_64F
      const cv::v_float64x2 vx0 = cv::v_setall_f64(x0), vy0 = cv::v_setall_f64(y0), vw0 = cv::v_setall_f64(w0);
      const cv::v_float64x2 m0 = cv::v_setall_f64(m[0]), m3 = cv::v_setall_f64(m[3]), m6 = cv::v_setall_f64(m[6]);
      const cv::v_float64x2 zero = cv::v_setall_f64(0), scale = cv::v_setall_f64(32);
      const cv::v_float64x2 least = cv::v_setall_f64(double(INT_MIN)), most = cv::v_setall_f64(double(INT_MAX));
      for (; i + 2 <= bw; i += 2) {
        const cv::v_float64x2 at{static_cast<double>(i), static_cast<double>(i + 1)};
        const cv::v_float64x2 wv = vw0 + m6 * at;
        const cv::v_float64x2 ws = cv::v_select(wv == zero, zero, scale / wv);
        const cv::v_float64x2 fx = cv::v_max(cv::v_min((vx0 + m0 * at) * ws, most), least);
        const cv::v_float64x2 fy = cv::v_max(cv::v_min((vy0 + m3 * at) * ws, most), least);
        cv::v_store_low(px + i, cv::v_round(fx));
        cv::v_store_low(py + i, cv::v_round(fy));
      }
#endif
      for (; i < bw; ++i) perspectivePlace(m, x0, y0, w0, i, px[i], py[i]);
    }
    uint8_t* d = dst.ptr<uint8_t>(y);
    const int32_t* px = placeX.data();
    const int32_t* py = placeY.data();
    int x = wide ? placesRowGathered(source, px, py, size.width, d) : 0;
#if CV_SIMD128
    for (; x + 8 <= size.width; x += 8)
      source.eight(cv::v_load(px + x), cv::v_load(px + x + 4), cv::v_load(py + x), cv::v_load(py + x + 4), d + x);
#endif
    for (; x < size.width; ++x) d[x] = source.pixel(px[x], py[x]);
  }
}

namespace {

// The bicubic weights of the 32 x 32 places between pixels, 4 x 4 each in
// 1/32768, as cv::warpAffine makes them: the cubic kernel (a = -0.75) in
// single precision at each 32nd of a pixel, the products of the two axes'
// weights rounded, and the rounding's excess taken from (or its shortfall
// given to) the extreme one of the lower right 2 x 2 weights.
struct BicubicWeights {
  BicubicWeights() {
    float axis[32][4];
    for (int i = 0; i < 32; ++i) {
      const float x = float(i) * (1.f / 32), a = -0.75f;
      float* c = axis[i];
      c[0] = ((a * (x + 1) - 5 * a) * (x + 1) + 8 * a) * (x + 1) - 4 * a;
      c[1] = ((a + 2) * x - (a + 3)) * x * x + 1;
      c[2] = ((a + 2) * (1 - x) - (a + 3)) * (1 - x) * (1 - x) + 1;
      c[3] = 1.f - c[0] - c[1] - c[2];
    }
    for (int i = 0; i < 32; ++i) {
      for (int j = 0; j < 32; ++j) {
        int16_t* t = table[i * 32 + j];
        int sum = 0;
        for (int k1 = 0; k1 < 4; ++k1) {
          for (int k2 = 0; k2 < 4; ++k2) {
            t[k1 * 4 + k2] = cv::saturate_cast<int16_t>(axis[i][k1] * axis[j][k2] * 32768);
            sum += t[k1 * 4 + k2];
          }
        }
        if (sum == 32768) continue;
        int least = 10, most = 10;
        for (int k1 = 2; k1 < 4; ++k1) {
          for (int k2 = 2; k2 < 4; ++k2) {
            const int k = k1 * 4 + k2;
            if (t[k] < t[least])
              least = k;
            else if (t[k] > t[most])
              most = k;
          }
        }
        const int excess = sum - 32768;
        if (excess < 0)
          t[most] = int16_t(t[most] - excess);
        else
          t[least] = int16_t(t[least] - excess);
      }
    }
  }
  alignas(16) int16_t table[32 * 32][16];
};

const BicubicWeights& bicubicWeights() {
  static const BicubicWeights weights;
  return weights;
}

}  // namespace

namespace {

// The bicubic turn of the pixels at the given rows and columns (all of them
// when a list is null); the others are 0.
void turnBicubicAt(const cv::Mat& src, const cv::Matx23d& turn, cv::Size size, const std::vector<int>* rowList,
                   const std::vector<int>* columnList, cv::Mat& dst) {
  if (!ownWarpTakes(src, size, dst)) {
    cv::warpAffine(src, dst, cv::Mat(turn), size, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    return;
  }
  double m[6];
  inverseTurn(turn, m);
  // The 4 x 4 neighbours start one pixel before the place; with a margin of
  // three pixels, first neighbours held to [-3, size - 1] read the same
  // values as the neighbours held to the image one by one.
  cv::Mat padded;
  cv::copyMakeBorder(src, padded, 3, 3, 3, 3, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
  const uint8_t* origin = padded.ptr<uint8_t>(3) + 3;
  const size_t step = padded.step[0];
  const int16_t (*weights)[16] = bicubicWeights().table;
  dst.create(size, CV_8UC1);
  const bool every = rowList == nullptr && columnList == nullptr;
  if (!every) dst.setTo(cv::Scalar(0));
  std::vector<int> allRows, allColumns;
  const auto everyIndex = [](std::vector<int>& list, int n) {
    list.resize(size_t(n));
    for (int i = 0; i < n; ++i) list[size_t(i)] = i;
  };
  if (rowList == nullptr) everyIndex(allRows, size.height), rowList = &allRows;
  if (columnList == nullptr) everyIndex(allColumns, size.width), columnList = &allColumns;
  // The places as for the bilinear turn.
  std::vector<int32_t> dx, dy;
  turnColumnSteps(m, size.width, dx, dy);
  const auto add = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); };
  // The columns within the image, the same on every row.
  std::vector<int> columns;
  columns.reserve(columnList->size());
  for (const int x : *columnList)
    if (x >= 0 && x < size.width) columns.push_back(x);
  const size_t count = columns.size();
  // The first neighbour and the weights of one place.
  const auto neighbours = [&](int32_t rowX, int32_t rowY, int x, const int16_t*& w) __attribute__((always_inline)) {
    const int32_t X = add(rowX, dx[size_t(x)]) >> 5, Y = add(rowY, dy[size_t(x)]) >> 5;
    const int sx = std::clamp((X >> 5) - 1, -3, src.cols - 1), sy = std::clamp((Y >> 5) - 1, -3, src.rows - 1);
    w = weights[(Y & 31) * 32 + (X & 31)];
    return origin + std::ptrdiff_t(sy) * std::ptrdiff_t(step) + sx;
  };
  for (const int y : *rowList) {
    if (y < 0 || y >= size.height) continue;
    const int32_t rowX = add(cv::saturate_cast<int>((m[1] * y + m[2]) * 1024), 16);
    const int32_t rowY = add(cv::saturate_cast<int>((m[4] * y + m[5]) * 1024), 16);
    uint8_t* d = dst.ptr<uint8_t>(y);
    size_t k = 0;
#if CV_SIMD128
    // The 16 products of a place summed in pairs, four places' pairs put
    // side by side and added: four places' sums at once (whole numbers, the
    // same in any order).
    const auto pairSums = [&](int x) __attribute__((always_inline)) {
      const int16_t* w;
      const uint8_t* p = neighbours(rowX, rowY, x, w);
      uint32_t rows[4];
      for (int r = 0; r < 4; ++r) std::memcpy(&rows[r], p + size_t(r) * step, 4);
      cv::v_uint16x8 firstRows, lastRows;
      cv::v_expand(cv::v_reinterpret_as_u8(cv::v_uint32x4(rows[0], rows[1], rows[2], rows[3])), firstRows, lastRows);
      return cv::v_dotprod(cv::v_reinterpret_as_s16(firstRows), cv::v_load(w)) +
             cv::v_dotprod(cv::v_reinterpret_as_s16(lastRows), cv::v_load(w + 8));
    };
    const cv::v_int32x4 half = cv::v_setall_s32(1 << 14);
    for (; k + 4 <= count; k += 4) {
      const cv::v_int32x4 a0 = pairSums(columns[k]), a1 = pairSums(columns[k + 1]);
      const cv::v_int32x4 a2 = pairSums(columns[k + 2]), a3 = pairSums(columns[k + 3]);
      cv::v_int32x4 b0, b1, b2, b3;
      cv::v_transpose4x4(a0, a1, a2, a3, b0, b1, b2, b3);
      alignas(16) int32_t sums[4];
      cv::v_store(sums, ((b0 + b1) + (b2 + b3) + half) >> 15);
      for (int j = 0; j < 4; ++j) d[columns[k + size_t(j)]] = cv::saturate_cast<uint8_t>(sums[j]);
    }
    for (; k < count; ++k) {
      const int x = columns[k];
      d[x] = cv::saturate_cast<uint8_t>((cv::v_reduce_sum(pairSums(x)) + (1 << 14)) >> 15);
    }
#else
    for (; k < count; ++k) {
      const int x = columns[k];
      const int16_t* w;
      const uint8_t* p = neighbours(rowX, rowY, x, w);
      int sum = 0;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) sum += p[size_t(r) * step + size_t(c)] * w[r * 4 + c];
      d[x] = cv::saturate_cast<uint8_t>((sum + (1 << 14)) >> 15);
    }
#endif
  }
}

}  // namespace

void turnBicubicReplicated(const cv::Mat& src, const cv::Matx23d& turn, cv::Size size, cv::Mat& dst) {
  turnBicubicAt(src, turn, size, nullptr, nullptr, dst);
}

void turnBicubicReplicated(const cv::Mat& src, const cv::Matx23d& turn, cv::Size size, const std::vector<int>& rows,
                           const std::vector<int>& columns, cv::Mat& dst) {
  turnBicubicAt(src, turn, size, &rows, &columns, dst);
}

std::vector<int> bicubicResizeTaps(int from, int to) {
  std::vector<int> taps;
  if (from <= 0 || to <= 0) return taps;
  // The places as cv::resize puts them: the scale in double precision, each
  // place in single precision, four neighbours from the one before it, held
  // to the image.
  const double scale = 1.0 / (double(to) / double(from));
  std::vector<uint8_t> read(size_t(from), 0);
  for (int i = 0; i < to; ++i) {
    const int s = cvFloor(float((i + 0.5) * scale - 0.5));
    for (int k = -1; k <= 2; ++k) read[size_t(std::clamp(s + k, 0, from - 1))] = 1;
  }
  for (int i = 0; i < from; ++i)
    if (read[size_t(i)]) taps.push_back(i);
  return taps;
}

void cutCropForPatch(const cv::Mat& image, const CropPlan& plan, cv::Size patch, cv::Mat& crop) {
  if (plan.kind != CropPlan::kTurned || patch.width <= 0 || patch.height <= 0) {
    cutCrop(image, plan, crop, cv::INTER_CUBIC);
    return;
  }
  crop.release();
  turnBicubicReplicated(image(plan.box), plan.turn, plan.size, bicubicResizeTaps(plan.size.height, patch.height),
                        bicubicResizeTaps(plan.size.width, patch.width), crop);
}

void cutCrop(const cv::Mat& image, const CropPlan& plan, cv::Mat& crop, int interpolation) {
  crop.release();
  if (plan.kind == CropPlan::kWhole) {
    crop = image.clone();
  } else if (plan.kind == CropPlan::kTurned) {
    if (interpolation == cv::INTER_LINEAR)
      turnBilinearReplicated(image(plan.box), plan.turn, plan.size, crop);
    else if (interpolation == cv::INTER_CUBIC)
      turnBicubicReplicated(image(plan.box), plan.turn, plan.size, crop);
    else
      cv::warpAffine(image(plan.box), crop, cv::Mat(plan.turn), plan.size, interpolation, cv::BORDER_REPLICATE);
  }
}

void cropForDetection(const cv::Mat& image, const DetectionQuad& detection, SymbolRegion& start, SymbolRegion& stop,
                      cv::Mat& crop, cv::Matx33f& transform, int interpolation) {
  const CropPlan plan = planCropForDetection(image, detection, start, stop, transform);
  cutCrop(image, plan, crop, interpolation);
}

void allowWideGathers(bool allow) { wideGathersAllowed = allow; }

}  // namespace pdf417reader
