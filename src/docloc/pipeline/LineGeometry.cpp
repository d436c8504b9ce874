#include "docloc/pipeline/LineGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Profiles.h"

namespace docloc {
namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

float euclidean(const LineSegment& s) {
  const double dx = s.x2 - s.x1;
  const double dy = s.y2 - s.y1;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

double foldedDifference(double a, double b) {
  double d = std::fabs(a - b);
  return std::min(d, std::fabs(d - 180.0));
}

LineSegment makeSide(cv::Point a, cv::Point b, int32_t contour, int32_t origin) {
  LineSegment s;
  s.x1 = a.x;
  s.y1 = a.y;
  s.x2 = b.x;
  s.y2 = b.y;
  s.contourId = contour;
  s.origin = origin;
  return s;
}

float longestInterval(const LineGroup& g) {
  float best = 0;
  for (const auto& iv : g.coverage) best = std::max(best, iv.second - iv.first);
  return best;
}

}  // namespace

void contoursToSegments(const std::vector<std::vector<cv::Point>>& contours, double epsilon,
                        std::vector<LineSegment>& segments, SegmentContext& context) {
  if (segments.empty()) {
    size_t total = 0;
    for (const auto& c : contours) total += c.size();
    segments.reserve(total);
  }
  for (const auto& contour : contours) {
    if (contour.size() < 4) continue;
    const int32_t id = ++context.contourNumber;
    std::vector<cv::Point> polygon;
    cv::approxPolyDP(contour, polygon, epsilon, true);
    for (size_t i = 0; i + 1 < polygon.size(); ++i)
      segments.push_back(makeSide(polygon[i], polygon[i + 1], id, kSegmentContourSide));
    if (polygon.size() >= 3) segments.push_back(makeSide(polygon.back(), polygon.front(), id, kSegmentContourSide));
  }
}

void appendQuadrangleSides(cv::Point leftTop, cv::Point rightTop, cv::Point leftBottom, cv::Point rightBottom,
                           std::vector<LineSegment>& segments) {
  segments.push_back(makeSide(rightTop, leftTop, -1, kSegmentPlain));
  segments.push_back(makeSide(rightBottom, leftBottom, -1, kSegmentPlain));
  segments.push_back(makeSide(leftTop, leftBottom, -1, kSegmentPlain));
  segments.push_back(makeSide(rightTop, rightBottom, -1, kSegmentPlain));
}

int32_t orientSegments(std::vector<LineSegment>& segments) {
  for (LineSegment& s : segments) {
    if (s.x2 < s.x1) {
      std::swap(s.x1, s.x2);
      std::swap(s.y1, s.y2);
    }
    const double slope = s.x1 == s.x2 ? static_cast<double>(FLT_MAX)
                                      : static_cast<double>(s.y2 - s.y1) / static_cast<double>(s.x2 - s.x1);
    s.angle = std::atan(slope) * kDegrees;
  }
  return 0;
}

void projectSegment(LineSegment& s, double theta) {
  const double phi = theta >= 0 ? theta - 90.0 : theta + 90.0;
  const double d = foldedDifference(theta, s.angle);
  const double along = d > 45.0 ? phi : theta;
  const double across = d > 45.0 ? theta : phi;
  const double c = std::cos(along / kDegrees), sn = std::sin(along / kDegrees);
  float a1 = static_cast<float>(s.x1 * c + s.y1 * sn);
  float a2 = static_cast<float>(s.x2 * c + s.y2 * sn);
  if (a2 < a1) std::swap(a1, a2);
  s.along1 = a1;
  s.along2 = a2;
  const double c2 = std::cos(across / kDegrees), s2 = std::sin(across / kDegrees);
  s.offset1 = static_cast<float>(s.x1 * c2 + s.y1 * s2);
  s.offset2 = static_cast<float>(s.x2 * c2 + s.y2 * s2);
}

void splitSegmentsByLength(const std::vector<LineSegment>& segments, float limit, std::vector<LineSegment>& longer,
                           std::vector<LineSegment>& shorter) {
  longer.clear();
  shorter.clear();
  for (LineSegment s : segments) {
    s.length = euclidean(s);
    if (s.x2 < s.x1) {
      std::swap(s.x1, s.x2);
      std::swap(s.y1, s.y2);
    }
    (s.length >= limit ? longer : shorter).push_back(s);
  }
}

void splitSegmentsByAngle(const std::vector<LineSegment>& segments, double referenceAngle,
                          std::vector<int32_t>& far, std::vector<int32_t>& near) {
  far.clear();
  near.clear();
  for (size_t i = 0; i < segments.size(); ++i)
    (foldedDifference(referenceAngle, segments[i].angle) < 45.0 ? near : far).push_back(static_cast<int32_t>(i));
}

float computeGroupAngle(LineGroup& group) {
  if (group.members.empty()) return group.angle = 0;
  for (LineSegment& m : group.members)
    if (m.length == -1.0f) m.length = euclidean(m);
  if (group.longestMember < 0) {
    size_t best = 0;
    for (size_t i = 1; i < group.members.size(); ++i)
      if (group.members[i].length > group.members[best].length) best = i;
    group.longestMember = static_cast<int32_t>(best);
  }
  const double r = group.members[static_cast<size_t>(group.longestMember)].angle;
  double weighted = 0, total = 0;
  for (const LineSegment& m : group.members) {
    double a = m.angle;
    if (std::fabs(a + 180.0 - r) < std::fabs(a - r)) a += 180.0;
    if (std::fabs(a - 180.0 - r) < std::fabs(a - r)) a -= 180.0;
    weighted += m.length * a;
    total += m.length;
  }
  group.angle = total > 0 ? static_cast<float>(weighted / total) : static_cast<float>(r);
  return group.angle;
}

void collectContourIds(LineGroup& group) {
  group.contourIds.clear();
  for (const LineSegment& m : group.members)
    if (m.contourId >= 0) group.contourIds.push_back(m.contourId);
  std::sort(group.contourIds.begin(), group.contourIds.end());
  group.contourIds.erase(std::unique(group.contourIds.begin(), group.contourIds.end()), group.contourIds.end());
}

void buildCoverageIntervals(LineGroup& group, float gap) {
  if (!group.coverage.empty()) return;
  // (position, 0 start / 1 end): a start sorts before an end at one position.
  std::vector<std::pair<float, int>> events;
  for (LineSegment& m : group.members) {
    if (m.along2 < m.along1) std::swap(m.along1, m.along2);
    events.push_back({m.along1, 0});
    events.push_back({m.along2, 1});
  }
  std::sort(events.begin(), events.end());
  int depth = 0;
  float opened = 0;
  for (const auto& e : events) {
    if (e.second == 0) {
      if (depth++ == 0) opened = e.first;
      continue;
    }
    if (--depth != 0) continue;
    if (!group.coverage.empty() && opened - group.coverage.back().second < gap)
      group.coverage.back().second = e.first;
    else
      group.coverage.push_back({opened, e.first});
  }
}

float coveredLength(LineGroup& group, float from, float to) {
  if (group.coverage.empty()) buildCoverageIntervals(group, 0);
  float sum = 0;
  for (const auto& iv : group.coverage) {
    if (iv.first > to || iv.second < from) continue;
    sum += std::min(to, iv.second) - std::max(from, iv.first);
  }
  return sum;
}

float overhangLength(LineGroup& group, float from, float to) {
  if (group.coverage.empty()) buildCoverageIntervals(group, 0);
  float sum = 0;
  for (const auto& [start, end] : group.coverage) {
    float part = 0;
    if (start < from && from < end)
      part = from - start;
    else if (start < from && end <= from)
      part = end - start;
    else if (start >= from)
      part = end - to;
    if (part > 0) sum += part;
  }
  return sum;
}

int32_t groupSimilarSegments(const std::vector<LineSegment>& segments, const std::vector<int32_t>& candidates,
                             float tolerance, std::vector<LineGroup>& groups, int32_t limit) {
  groups.clear();
  if (limit > 0) groups.reserve(static_cast<size_t>(limit));
  const size_t n = candidates.size();
  std::vector<std::vector<size_t>> similar(n);
  std::vector<float> lengths(n);
  for (size_t i = 0; i < n; ++i) {
    LineSegment si = segments[static_cast<size_t>(candidates[i])];
    lengths[i] = si.length == -1.0f ? euclidean(si) : si.length;
    projectSegment(si, si.angle);
    for (size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      LineSegment sj = segments[static_cast<size_t>(candidates[j])];
      projectSegment(sj, si.angle);
      if (std::fabs(sj.offset1 - si.offset1) < tolerance && std::fabs(sj.offset2 - si.offset2) < tolerance)
        similar[i].push_back(j);
    }
  }
  std::vector<bool> used(n, false);
  while (limit == -1 || static_cast<int32_t>(groups.size()) < limit) {
    int64_t seed = -1;
    float bestSum = -1;
    for (size_t i = 0; i < n; ++i) {
      if (used[i]) continue;
      float sum = lengths[i];
      for (size_t j : similar[i]) sum += lengths[j];
      if (sum > bestSum) {
        bestSum = sum;
        seed = static_cast<int64_t>(i);
      }
    }
    if (seed < 0) break;
    LineGroup g;
    const auto s = static_cast<size_t>(seed);
    g.members.push_back(segments[static_cast<size_t>(candidates[s])]);
    used[s] = true;
    for (size_t j : similar[s]) {
      g.members.push_back(segments[static_cast<size_t>(candidates[j])]);
      used[j] = true;
    }
    computeGroupAngle(g);
    double wx = 0, wy = 0, wl = 0;
    for (size_t k = 1; k < g.members.size(); ++k) {
      const LineSegment& m = g.members[k];
      wx += m.length * (m.x1 + m.x2) * 0.5;
      wy += m.length * (m.y1 + m.y2) * 0.5;
      wl += m.length;
    }
    if (wl > 0) {
      g.centreX = static_cast<int32_t>(wx / wl);
      g.centreY = static_cast<int32_t>(wy / wl);
    }
    collectContourIds(g);
    for (LineSegment& m : g.members) projectSegment(m, g.angle);
    buildCoverageIntervals(g, 5.0f);
    g.coveredLength = 0;
    for (const auto& iv : g.coverage)
      g.coveredLength += std::clamp(iv.second, -100000.0f, 100000.0f) - std::clamp(iv.first, -100000.0f, 100000.0f);
    groups.push_back(std::move(g));
  }
  for (LineGroup& g : groups)
    g.imageBorder = std::any_of(g.members.begin(), g.members.end(),
                                [](const LineSegment& m) { return m.origin == kSegmentImageBorder; });
  return 0;
}

int32_t dominantAngle(const std::vector<LineSegment>& segments, const std::vector<int32_t>& indices,
                      float tolerance, float& angle) {
  std::vector<float> histogram(92, 0.0f);
  for (int32_t index : indices) {
    const LineSegment& s = segments[static_cast<size_t>(index)];
    if (!(s.origin & kSegmentFromContour)) continue;
    double a = s.angle;
    if (a > 90.0)
      a -= 90.0;
    else if (a < 0.0)
      a += 90.0;
    const double whole = std::floor(a);
    const double frac = a - whole;
    const auto bin = static_cast<size_t>(std::clamp(whole, 0.0, 90.0));
    const float weight = s.length == -1.0f ? euclidean(s) : s.length;
    histogram[bin] += static_cast<float>((1.0 - frac) * weight);
    histogram[bin + 1] += static_cast<float>(frac * weight);
  }
  histogram[0] += histogram[90];
  histogram.resize(90);
  std::vector<float> sums, centroids;
  CircularWindowSums(histogram, static_cast<int32_t>(tolerance), sums, centroids);
  size_t best = 0;
  for (size_t i = 1; i < sums.size(); ++i)
    if (sums[i] > sums[best]) best = i;
  float a = sums.empty() || sums[best] == 0.0f ? 0.0f : centroids[best];
  if (a < -45.0f)
    a += 90.0f;
  else if (a >= 45.0f)
    a -= 90.0f;
  angle = a;
  return 0;
}

int32_t findDominantDirections(std::vector<LineSegment>& segments, float tolerance, float minimumTotal,
                               std::vector<DirectionGroup>& directions) {
  directions.clear();
  orientSegments(segments);
  for (LineSegment& s : segments)
    if (s.length == -1.0f) s.length = euclidean(s);
  std::vector<int32_t> remaining(segments.size());
  std::iota(remaining.begin(), remaining.end(), 0);
  std::vector<int32_t> last;
  for (;;) {
    std::vector<int32_t> next;
    std::set_difference(remaining.begin(), remaining.end(), last.begin(), last.end(), std::back_inserter(next));
    remaining.swap(next);
    if (remaining.empty()) break;
    float e = 0;
    dominantAngle(segments, remaining, tolerance, e);
    DirectionGroup g;
    g.angle = e;
    for (int32_t i : remaining) {
      const double a = segments[static_cast<size_t>(i)].angle;
      bool near = false;
      for (double c : {0.0, 90.0, -90.0, 180.0, -180.0})
        if (std::fabs(a - (e + c)) < tolerance) near = true;
      if (!near) continue;
      g.indices.push_back(i);
      g.totalLength += segments[static_cast<size_t>(i)].length;
    }
    if (g.totalLength < minimumTotal) break;
    last = g.indices;
    directions.push_back(std::move(g));
  }
  return 0;
}

void pickLongestGroups(const std::vector<LineGroup>& groups, float minimumLength, std::vector<int32_t>& picked) {
  std::vector<int32_t> remaining(groups.size());
  std::iota(remaining.begin(), remaining.end(), 0);
  for (int k = 0; k < 30 && !remaining.empty(); ++k) {
    size_t best = 0;
    for (size_t i = 1; i < remaining.size(); ++i)
      if (static_cast<int32_t>(longestInterval(groups[static_cast<size_t>(remaining[i])])) >=
          static_cast<int32_t>(longestInterval(groups[static_cast<size_t>(remaining[best])])))
        best = i;
    const int32_t index = remaining[best];
    if (static_cast<int32_t>(longestInterval(groups[static_cast<size_t>(index)])) < minimumLength) break;
    picked.push_back(index);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
  }
}

int32_t lineIntersection(const LineSegment& a, const LineSegment& b, float& x, float& y) {
  x = -1;
  y = -1;
  const int64_t d = static_cast<int64_t>(a.x1 - a.x2) * (b.y1 - b.y2) - static_cast<int64_t>(a.y1 - a.y2) * (b.x1 - b.x2);
  if (static_cast<float>(d) == 0.0f) return 0;
  const double pa = static_cast<double>(a.x1) * a.y2 - static_cast<double>(a.y1) * a.x2;
  const double pb = static_cast<double>(b.x1) * b.y2 - static_cast<double>(b.y1) * b.x2;
  x = static_cast<float>((pa * (b.x1 - b.x2) - (a.x1 - a.x2) * pb) / static_cast<double>(d));
  y = static_cast<float>((pa * (b.y1 - b.y2) - (a.y1 - a.y2) * pb) / static_cast<double>(d));
  return 0;
}

float maxCornerDeviation(cv::Point p0, cv::Point p1, cv::Point p2, cv::Point p3) {
  auto dir = [](cv::Point a, cv::Point b) {
    double t = std::atan2(static_cast<double>(b.y - a.y), static_cast<double>(b.x - a.x)) * kDegrees;
    if (t < 0) t += 360.0;
    return t;
  };
  auto dev = [](double t, double u) {
    double c = t - u + 360.0;
    while (std::fabs(c - 90.0) < c) c = std::fabs(c - 90.0);
    return c;
  };
  const double d01 = dir(p0, p1), d12 = dir(p1, p2), d23 = dir(p2, p3), d30 = dir(p3, p0);
  return static_cast<float>(std::max({dev(d12, d01), dev(d23, d12), dev(d30, d23), dev(d01, d30)}));
}

void cornerAngleStats(const std::vector<float>& angles, float& maximum, float& sum) {
  maximum = 0;
  sum = 0;
  for (size_t i = 0; i < angles.size(); ++i) {
    const float a = std::fabs(angles[i] - angles[(i + 1) % angles.size()]);
    const float d = std::fabs(std::round(a / 90.0f) * 90.0f - a);
    maximum = std::max(maximum, d);
    sum += d;
  }
}

void quadrangleMidlines(cv::Point2f p1, cv::Point2f p2, cv::Point2f p3, cv::Point2f p4, float& width, float& height,
                        cv::Point2f& centre, bool& firstFlag, bool& secondFlag) {
  const cv::Point2f m12 = (p1 + p2) * 0.5f, m23 = (p2 + p3) * 0.5f, m34 = (p3 + p4) * 0.5f, m41 = (p4 + p1) * 0.5f;
  height = static_cast<float>(cv::norm(m12 - m34));
  width = static_cast<float>(cv::norm(m23 - m41));
  centre = (m12 + m34) * 0.5f;
  firstFlag = m34.y < m12.y;
  secondFlag = m41.x > m23.x;
}

bool segmentsCross(cv::Point2f a1, cv::Point2f a2, cv::Point2f b1, cv::Point2f b2) {
  if (a1 == b1 || a2 == b2 || a2 == b1 || a1 == b2) return true;
  auto side = [](cv::Point2f p, cv::Point2f q, cv::Point2f r) {
    return static_cast<double>(q.x - p.x) * (r.y - p.y) - static_cast<double>(q.y - p.y) * (r.x - p.x);
  };
  const double s1 = side(a1, a2, b1), s2 = side(a1, a2, b2);
  const double s3 = side(b1, b2, a1), s4 = side(b1, b2, a2);
  return ((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0));
}

bool pointInQuadrangle(const std::array<cv::Point2f, 4>& c, cv::Point2f p) {
  bool inside = false;
  for (size_t i = 0, j = 3; i < 4; j = i++) {
    if ((c[i].y > p.y) != (c[j].y > p.y) &&
        p.x < (c[j].x - c[i].x) * (p.y - c[i].y) / (c[j].y - c[i].y) + c[i].x)
      inside = !inside;
  }
  return inside;
}

bool allPointsInside(const std::array<cv::Point2f, 4>& polygon, const std::vector<cv::Point2f>& points) {
  const std::vector<cv::Point2f> contour(polygon.begin(), polygon.end());
  for (const cv::Point2f& p : points)
    if (cv::pointPolygonTest(contour, p, false) < 0) return false;
  return true;
}

std::array<cv::Point2f, 4> boundsResultCorners(const TBoundsResult& r) {
  auto f = [](POINT p) { return cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)); };
  return {f(r.LeftTop), f(r.LeftBottom), f(r.RightBottom), f(r.RightTop)};
}

void scaleBoundsResult(const TBoundsResult& source, TBoundsResult& target, float fx, float fy) {
  target = source;
  if (fy == 0.0f) fy = fx;
  auto sx = [fx](int32_t v) { return static_cast<int32_t>(static_cast<float>(v) * fx); };
  auto sy = [fy](int32_t v) { return static_cast<int32_t>(static_cast<float>(v) * fy); };
  target.Width = sx(source.Width);
  target.Height = sy(source.Height);
  target.Center = {sx(source.Center.x), sy(source.Center.y)};
  for (auto [from, to] : {std::pair{&source.LeftTop, &target.LeftTop}, std::pair{&source.LeftBottom, &target.LeftBottom},
                          std::pair{&source.RightTop, &target.RightTop},
                          std::pair{&source.RightBottom, &target.RightBottom}})
    *to = {sx(from->x), sy(from->y)};
  target.Dpi = static_cast<int32_t>(static_cast<float>(source.Dpi) * ((fx + fy) * 0.5f));
}

}  // namespace docloc
