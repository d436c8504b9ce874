#include "docloc/classic/CandidateSearch.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/images/document_format.h"
#include "common/log/function_scope.h"

namespace docloc {

namespace {

float dist(cv::Point2f a, cv::Point2f b) { return static_cast<float>(cv::norm(a - b)); }

float foldDifference(double a, double b) {
  double d = std::fabs(a - b);
  while (d > 180.0) d -= 180.0;
  return static_cast<float>(std::min(d, std::fabs(d - 180.0)));
}

// Distance of p from the line through a and b.
float lineDistance(cv::Point2f p, cv::Point2f a, cv::Point2f b) {
  const float l = dist(a, b);
  if (l <= 0) return dist(p, a);
  return std::fabs((b.x - a.x) * (a.y - p.y) - (a.x - p.x) * (b.y - a.y)) / l;
}

// Corner pair of each side slot: first 1-2, second 3-4, third 1-4, fourth 2-3.
constexpr int kSideCorners[4][2] = {{0, 1}, {2, 3}, {0, 3}, {1, 2}};

float foldQuarter(float g) {
  float t = g / 90.0f - std::trunc(g / 90.0f);
  if (t > 0.5f) t -= 1.0f;
  if (t < -0.5f) t += 1.0f;
  return t;
}

}  // namespace

void resetCandidate(DocumentCandidate& c) {
  c = DocumentCandidate{};
  c.format = 3;
  for (CandidateSide& s : c.sides) s = CandidateSide{};
}

bool rectifiedAspect(const std::array<cv::Point2f, 4>& corners, cv::Point2f centre, float& ratio, float& focal) {
  ratio = 0;
  focal = 0;
  // Homogeneous corners about the centre: m1, m2 along the width, m3 below m1,
  // m4 opposite m1.
  auto point = [&](size_t i) {
    return cv::Vec3d(corners[i].x - centre.x, corners[i].y - centre.y, 1.0);
  };
  const cv::Vec3d m1 = point(0), m2 = point(1), m4 = point(2), m3 = point(3);
  const double d2 = m2.cross(m4).dot(m3), d3 = m3.cross(m4).dot(m2);
  if (std::fabs(d2) < 1e-9 || std::fabs(d3) < 1e-9) return false;
  const double k2 = m1.cross(m4).dot(m3) / d2, k3 = m1.cross(m4).dot(m2) / d3;
  const cv::Vec3d n2 = k2 * m2 - m1, n3 = k3 * m3 - m1;
  const double plane2 = n2[0] * n2[0] + n2[1] * n2[1], plane3 = n3[0] * n3[0] + n3[1] * n3[1];
  if (plane2 <= 0 || plane3 <= 0) return false;
  // Opposite sides of both pairs within a few per cent of each other in
  // their projection: a view from afar, the sides' ratio stands. One pair so
  // and the other not: the focal length is ill-determined, and so is the
  // proportion.
  constexpr double kParallel = 0.05;
  const bool flat2 = std::fabs(n2[2]) <= kParallel, flat3 = std::fabs(n3[2]) <= kParallel;
  if (flat2 != flat3) return false;
  double f2 = 0;
  if (!flat2) {
    f2 = -(n2[0] * n3[0] + n2[1] * n3[1]) / (n2[2] * n3[2]);
    if (!(f2 > 0) || !std::isfinite(f2)) return false;
    focal = static_cast<float>(std::sqrt(f2));
  }
  const double r2 = (plane2 + f2 * n2[2] * n2[2]) / (plane3 + f2 * n3[2] * n3[2]);
  if (!(r2 > 0) || !std::isfinite(r2)) return false;
  ratio = static_cast<float>(std::sqrt(r2));
  return true;
}

bool isSpreadHalf(const DocumentCandidate& page, const DocumentCandidate& spread) {
  for (const DocumentCandidate* c : {&page, &spread})
    for (const CandidateSide& side : c->sides)
      if (side.group == nullptr || side.group->members.empty()) return false;
  auto slotOf = [](const DocumentCandidate& c, const LineGroup* g) {
    for (int s = 0; s < 4; ++s)
      if (c.sides[static_cast<size_t>(s)].group == g) return s;
    return -1;
  };
  // Where two side lines meet, as the quadrangle's corners were made.
  auto meet = [](const LineGroup* a, const LineGroup* b, cv::Point2f& p) {
    float x = 0, y = 0;
    if (lineIntersection(a->members.front(), b->members.front(), x, y) != 0 || !std::isfinite(x) ||
        !std::isfinite(y))
      return false;
    p = {x, y};
    return true;
  };
  // Side slots come in opposite pairs: 0 with 1, 2 with 3.
  for (int across = 0; across < 4; across += 2) {
    // The page's sides in slots `across` and `across + 1` run across the
    // fold; of the other two, one is the booklet's outer edge, the other the
    // fold.
    const CandidateSide* sides[2] = {&page.sides[static_cast<size_t>(across)],
                                     &page.sides[static_cast<size_t>(across + 1)]};
    const int s1 = slotOf(spread, sides[0]->group), s2 = slotOf(spread, sides[1]->group);
    if (s1 < 0 || s2 < 0 || s1 == s2 || s1 / 2 != s2 / 2) continue;
    // The side edges go on past the fold, along most of the other page.
    if (spread.sides[static_cast<size_t>(s1)].coverageRatio < 0.8f ||
        spread.sides[static_cast<size_t>(s2)].coverageRatio < 0.8f)
      continue;
    for (int k = 0; k < 2; ++k) {
      const CandidateSide& edge = page.sides[static_cast<size_t>(k == 0 ? 2 - across : 3 - across)];
      const CandidateSide& fold = page.sides[static_cast<size_t>(k == 0 ? 3 - across : 2 - across)];
      const int e = slotOf(spread, edge.group);
      if (e < 0 || e / 2 == s1 / 2 || slotOf(spread, fold.group) >= 0) continue;
      const CandidateSide& far = spread.sides[static_cast<size_t>(e ^ 1)];
      // A drawn fold line where the pages meet, and a drawn far edge.
      if (fold.coverageRatio < 0.6f || far.coverageRatio < 0.6f) continue;
      bool half = true;
      for (const CandidateSide* side : sides) {
        // Along each side edge the fold lies about half way from the outer
        // edge to the far one.
        cv::Point2f origin, middle, end;
        if (!meet(side->group, edge.group, origin) || !meet(side->group, fold.group, middle) ||
            !meet(side->group, far.group, end)) {
          half = false;
          break;
        }
        const cv::Point2f along = end - origin;
        const float length = along.dot(along);
        const float t = length > 0 ? (middle - origin).dot(along) / length : 0.0f;
        if (t < 0.4f || t > 0.6f) {
          half = false;
          break;
        }
      }
      if (half) return true;
    }
  }
  return false;
}

void swapCandidateAxes(DocumentCandidate& c) {
  std::swap(c.width, c.height);
  std::swap(c.sides[0], c.sides[2]);
  std::swap(c.sides[1], c.sides[3]);
  const auto old = c.corners;
  c.corners = {old[1], old[2], old[3], old[0]};
}

// ---------------------------------------------------------------- line search

int32_t extractContourLines(const std::vector<cv::Mat>& images, const BoundsModeParams& params, double epsilon,
                            std::vector<LineSegment>& segments, SegmentContext& context) {
  segments.clear();
  if (images.empty()) return 1;
  for (const cv::Mat& image : images) {
    if (image.empty()) continue;
    cv::Mat gray = image;
    if (image.channels() > 1) cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(gray, contours, params.ContourType != 0 ? cv::RETR_LIST : cv::RETR_EXTERNAL,
                     cv::CHAIN_APPROX_SIMPLE);
    contoursToSegments(contours, epsilon, segments, context);
  }
  if (params.RemoveBorderLine != 0) {
    const int cols = images.front().cols, rows = images.front().rows;
    segments.erase(std::remove_if(segments.begin(), segments.end(),
                                  [&](const LineSegment& s) {
                                    return (s.x1 < 3 && s.x2 < 3) || (s.x1 > cols - 3 && s.x2 > cols - 3) ||
                                           (s.y1 < 3 && s.y2 < 3) || (s.y1 > rows - 3 && s.y2 > rows - 3);
                                  }),
                   segments.end());
  }
  return 0;
}

void gatherSearchLines(const std::vector<const BoundsProcessMode*>& modes, size_t start,
                       std::vector<SearchRecord>& records, ImagesListProcess& images, const BoundsModeParams& params,
                       size_t& next, SegmentContext& context) {
  next = modes.size();
  std::vector<LineSegment> gathered;
  for (size_t n = start; n < modes.size(); ++n) {
    if (modes[n]->ProcessType != 0) {
      next = n;
      break;
    }
    std::vector<cv::Mat> prepared;
    if (prepareModeImages(images, *modes[n], cv::Mat(), params, prepared) != 0) continue;
    std::vector<LineSegment> segments, longer, shorter;
    extractContourLines(prepared, params, params.AverContour, segments, context);
    splitSegmentsByLength(segments, params.MinLenghtLineForDetect * modes[n]->KLineLenFilter, longer, shorter);
    gathered.insert(gathered.end(), longer.begin(), longer.end());
  }
  for (size_t n = 0; n <= start && n < modes.size(); ++n)
    if (modes[n]->ProcessType != 0) gathered.insert(gathered.end(), records[n].segments.begin(), records[n].segments.end());
  if (next < modes.size()) records[next].segments = std::move(gathered);
}

int32_t buildCandidatesFromLines(int32_t minimumLength, SearchRecord& record, const BoundsModeParams& params,
                                 const FormatCatalogue& catalogue, DetectionContext& context) {
  record.lists.resize(record.directions.size());
  for (size_t d = 0; d < record.directions.size(); ++d) {
    const DirectionGroup& direction = record.directions[d];
    DirectionLists& lists = record.lists[d];
    std::vector<int32_t> near, far;
    for (int32_t i : direction.indices) {
      const LineSegment& s = record.segments[static_cast<size_t>(i)];
      (foldDifference(s.angle, direction.angle) < 45.0f ? near : far).push_back(i);
    }
    if (groupSimilarSegments(record.segments, near, params.LineDistForUnion, lists.groups[0], 50) != 0 ||
        groupSimilarSegments(record.segments, far, params.LineDistForUnion, lists.groups[1], 50) != 0)
      return 1;
    std::vector<int32_t> pickedNear, pickedFar;
    pickLongestGroups(lists.groups[0], static_cast<float>(static_cast<int32_t>(minimumLength * 0.2f)), pickedNear);
    pickLongestGroups(lists.groups[1], static_cast<float>(static_cast<int32_t>(minimumLength * 0.2f)), pickedFar);
    const float coverLimit = static_cast<float>(static_cast<int32_t>(minimumLength * 0.3f));
    lists.selectedNear.clear();
    lists.selectedFar.clear();
    for (int32_t i : pickedNear)
      if (lists.groups[0][static_cast<size_t>(i)].coveredLength >= coverLimit) lists.selectedNear.push_back(i);
    for (int32_t i : pickedFar)
      if (lists.groups[1][static_cast<size_t>(i)].coveredLength >= coverLimit) lists.selectedFar.push_back(i);
    std::vector<const LineGroup*> first, second;
    for (int32_t i : lists.selectedNear) first.push_back(&lists.groups[0][static_cast<size_t>(i)]);
    for (const LineGroup& g : lists.groups[2]) first.push_back(&g);
    for (int32_t i : lists.selectedFar) second.push_back(&lists.groups[1][static_cast<size_t>(i)]);
    for (const LineGroup& g : lists.groups[3]) second.push_back(&g);
    enumerateSideQuadruples(first, second, catalogue, context, minimumLength, record.candidates,
                            params.CheckWithBorder);
  }
  return 0;
}

int32_t enumerateSideQuadruples(const std::vector<const LineGroup*>& a, const std::vector<const LineGroup*>& b,
                                const FormatCatalogue& catalogue, DetectionContext& context, int32_t minimumLength,
                                std::vector<CandidatePtr>& candidates, int32_t allowedBorderSides) {
  if (candidates.capacity() < 50000) candidates.reserve(50000);
  CandidatePtr candidate;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t c = i + 1; c < a.size(); ++c)
      for (size_t j = 0; j < b.size(); ++j)
        for (size_t d = j + 1; d < b.size(); ++d) {
          const LineGroup* sides[4] = {a[i], a[c], b[j], b[d]};
          int32_t k = 0, l = 0;
          for (const LineGroup* s : sides) {
            if (s->coveredLength < static_cast<float>(minimumLength)) ++k;
            if (s->imageBorder) ++l;
          }
          if (l > allowedBorderSides || (l > 0 && k > 1)) continue;
          if (!candidate || candidate.use_count() > 1) candidate = std::make_shared<DocumentCandidate>();
          resetCandidate(*candidate);
          candidate->imageBorderSides = static_cast<uint8_t>(l);
          for (int s = 0; s < 4; ++s) candidate->sides[static_cast<size_t>(s)].group = sides[s];
          evaluateQuadrangle(catalogue, context, candidate, candidates);
        }
  candidates.shrink_to_fit();
  return 0;
}

void evaluateQuadrangle(const FormatCatalogue& catalogue, DetectionContext& x, CandidatePtr candidate,
                        std::vector<CandidatePtr>& candidates) {
  DocumentCandidate& c = *candidate;
  const BoundsModeParams& p = *x.params;
  c.probability = c.combinedProbability = 0;
  auto seed = [&](int s) -> const LineSegment& { return c.sides[static_cast<size_t>(s)].group->members.front(); };
  const int pairs[4][2] = {{2, 0}, {0, 3}, {3, 1}, {1, 2}};
  for (int k = 0; k < 4; ++k) {
    float px = 0, py = 0;
    if (lineIntersection(seed(pairs[k][0]), seed(pairs[k][1]), px, py) != 0) return;
    if (!std::isfinite(px) || !std::isfinite(py)) return;
    c.corners[static_cast<size_t>(k)] = {px, py};
  }
  bool firstFlag = false, secondFlag = false;
  quadrangleMidlines(c.corners[0], c.corners[1], c.corners[2], c.corners[3], c.width, c.height, c.centre, firstFlag,
                     secondFlag);
  if (std::min(c.width, c.height) < static_cast<float>(x.minimumSide)) return;
  if (p.minimumDocumentArea != 0 && static_cast<float>(p.minimumDocumentArea) > c.width * c.height) return;
  const int sideCorners[4][2] = {{0, 1}, {2, 3}, {3, 0}, {1, 2}};
  int above = 0;
  for (int s = 0; s < 4; ++s) {
    CandidateSide& side = c.sides[static_cast<size_t>(s)];
    const float length = dist(c.corners[static_cast<size_t>(sideCorners[s][0])],
                              c.corners[static_cast<size_t>(sideCorners[s][1])]);
    const float ratio = length > 0 ? side.group->coveredLength / length : 0;
    if (ratio < x.coverageLow) return;
    if (ratio > x.coverageHigh) ++above;
  }
  if (above < 2) return;
  if (firstFlag) {
    std::swap(c.corners[0], c.corners[3]);
    std::swap(c.corners[1], c.corners[2]);
    std::swap(c.sides[0], c.sides[1]);
  }
  if (secondFlag) {
    std::swap(c.corners[0], c.corners[1]);
    std::swap(c.corners[2], c.corners[3]);
    std::swap(c.sides[2], c.sides[3]);
  }
  if (p.FullDocumentDetectOnly) {
    const float d = p.FullDocumentDetectDevMax * std::max(c.width, c.height);
    for (const cv::Point2f& q : c.corners)
      if (q.x < -d || q.x > static_cast<float>(x.width) + d || q.y < -d || q.y > static_cast<float>(x.height) + d)
        return;
  }
  if (c.height > c.width) swapCandidateAxes(c);
  if (x.faceValid) {
    if (!pointInQuadrangle(c.corners, x.faceCentre)) return;
    const std::vector<cv::Point2f> poly(c.corners.begin(), c.corners.end());
    const double area = std::fabs(cv::contourArea(poly));
    const double face = static_cast<double>(std::abs(x.faceRect[0] - x.faceRect[2])) *
                        static_cast<double>(std::abs(x.faceRect[1] - x.faceRect[3]));
    if (area <= 0 || face / area > 0.5) return;
  }
  const float g1 = c.sides[0].group->angle, g2 = c.sides[1].group->angle;
  c.angle = (foldQuarter(g1) + foldQuarter(g2)) / 2.0f * 90.0f;
  if (std::fabs(g1) > 45.0f || std::fabs(g2) > 45.0f) c.angle += 90.0f;
  cornerAngleStats({c.sides[0].group->angle, c.sides[2].group->angle, c.sides[1].group->angle,
                    c.sides[3].group->angle},
                   c.cornerDeviation, c.deviationSum);
  const int32_t r = x.resolution;
  if (r == 0 || !x.useDpiFromImage) {
    float q = 0;
    catalogue.bestFormatByAspect(c.width, c.height, q, c.format);
    if (q > 0.95f) {
      const float u = (c.cornerDeviation - 7.0f) / 10.0f;
      q = (1.0f - std::min(u, 1.0f)) * 0.01f * (q - 0.95f) / (1.0f - 0.95f) + 0.95f;
    }
    if (p.OnlyDocFromIni && q < p.MinProbByProportion) return;
    c.probabilityByProportion = q;
    c.combinedProbability = q;
  }
  if (r != 0) {
    float s = 0;
    catalogue.bestFormatBySize(c.width * 1000.0f / static_cast<float>(r), c.height * 1000.0f / static_cast<float>(r),
                               s, c.format);
    c.probabilityBySize = s;
    const float limit = x.useDpiFromImage ? p.MinProbBySize : p.MinProbBySizeCalcProb;
    if (p.OnlyDocFromIni && s < limit) return;
    if (x.useDpiFromImage) c.combinedProbability = s;
    if (x.changingDpi) {
      float u = 0, v = 0;
      int32_t format = c.format;
      catalogue.bestFormatByAspectAndSize(c.width * 1000.0f / static_cast<float>(r),
                                          c.height * 1000.0f / static_cast<float>(r), 0.92f, u, v, format);
      if (u > c.probabilityBySize) {
        c.probabilityBySize = v;
        c.probabilityByProportion = u;
        c.combinedProbability = u;
        c.format = format;
      }
    }
  }
  rateMrzFit(c, x);
  candidates.push_back(candidate);
}

void filterCandidatesByDpiAndAngle(const Json::Value& request, std::vector<CandidatePtr>& candidates, float scale) {
  const Json::Value& pp = request.isObject() ? request["processParam"] : Json::Value::nullSingleton();
  const float m = pp.isObject() && pp["minDPI"].isNumeric() ? pp["minDPI"].asFloat() : 0.0f;
  const float a = pp.isObject() && pp["perspectiveAngle"].isNumeric() ? pp["perspectiveAngle"].asFloat() : 0.0f;
  if (m == 0 && a == 0) return;
  common::log::function_scope fs_("Bounds");
  std::vector<CandidatePtr> kept;
  for (CandidatePtr& c : candidates) {
    if (m != 0) {
      float fw = 0, fh = 0;
      common::images::GetDocumentFormatSizeMm(c->format == 3 ? 0 : c->format, &fw, &fh);
      const float f = std::max(fw, fh);
      const float longer = std::max(c->width, c->height);
      const float dpi =
          f != 0 ? static_cast<float>(static_cast<int32_t>(longer * 1000.0f / f)) / scale * 2.54f / 100.0f : 0.0f;
      if (m > dpi) {
        fs_.log("block candidate by DPI (current value = {}, min value = {})", dpi, m);
        continue;
      }
    }
    if (a != 0 && a < static_cast<float>(static_cast<int32_t>(c->cornerDeviation))) {
      fs_.log("block candidate by perspective angle (current value = {}, max value = {})", c->cornerDeviation, a);
      continue;
    }
    kept.push_back(c);
  }
  candidates.swap(kept);
}

// ------------------------------------------------------------------ scoring

bool checkCandidateSides(DocumentCandidate& c, float minimumNoBorder, float minimumWithBorder, bool searchRan,
                         int32_t& count, float& sum) {
  for (const CandidateSide& s : c.sides)
    if (s.group == nullptr) return true;
  bool border = false;
  for (const CandidateSide& s : c.sides) border = border || s.group->imageBorder;
  const float minimum = border ? minimumWithBorder : minimumNoBorder;
  for (int s = 0; s < 4; ++s) {
    CandidateSide& side = c.sides[static_cast<size_t>(s)];
    if (side.group->imageBorder) {
      side.coverageRatio = 1.0f;
      continue;
    }
    LineGroup& g = const_cast<LineGroup&>(*side.group);
    const double a = g.angle * CV_PI / 180.0;
    const cv::Point2f p1 = c.corners[static_cast<size_t>(kSideCorners[s][0])];
    const cv::Point2f p2 = c.corners[static_cast<size_t>(kSideCorners[s][1])];
    float e = static_cast<float>(p1.x * std::cos(a) + p1.y * std::sin(a));
    float f = static_cast<float>(p2.x * std::cos(a) + p2.y * std::sin(a));
    const float h = std::fabs(f - e);
    // A side's corners may run against its group's direction: the covered
    // and overhanging lengths are measured over the range in ascending order.
    if (e > f) std::swap(e, f);
    side.coveredLength = static_cast<int32_t>(coveredLength(g, e, f));
    side.coverageRatio = h > 0 ? static_cast<float>(side.coveredLength) / h : 0.0f;
    if (searchRan) {
      const float m = overhangLength(g, e, f);
      side.overhangLength = static_cast<int32_t>(m);
      side.overhangRatio = h > 0 ? static_cast<float>(static_cast<int32_t>(m)) / h : 0.0f;
    }
    if (side.coverageRatio < minimum) return true;
    ++count;
    sum += side.coverageRatio;
  }
  return false;
}

int32_t countSharedContours(const DocumentCandidate& c) {
  const int pairs[4][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}};
  int32_t n = 0;
  for (const auto& pr : pairs) {
    const LineGroup* a = c.sides[static_cast<size_t>(pr[0])].group;
    const LineGroup* b = c.sides[static_cast<size_t>(pr[1])].group;
    if (a == nullptr || b == nullptr) continue;
    bool shared = false;
    for (int32_t id : a->contourIds)
      if (std::find(b->contourIds.begin(), b->contourIds.end(), id) != b->contourIds.end()) shared = true;
    if (shared) ++n;
  }
  return n;
}

void scoreCandidates(const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates, int32_t mode,
                     const DetectionContext& x) {
  const BoundsModeParams& p = *x.params;
  float reference = 0;
  for (int32_t i : indices) {
    const DocumentCandidate& c = *candidates[static_cast<size_t>(i)];
    if (c.imageBorderSides == 0 && c.combinedProbability >= 0.92f && c.cornerDeviation <= 10.0f)
      reference = std::max(reference, c.width);
  }
  auto ramp = [&](float g) {
    if (g > p.LineHelpStop) return 0.0f;
    if (g >= p.LineHelpStart) return (p.LineHelpStop - g) / (p.LineHelpStop - p.LineHelpStart);
    return 1.0f;
  };
  for (int32_t i : indices) {
    DocumentCandidate& c = *candidates[static_cast<size_t>(i)];
    if (c.scored) continue;
    c.scored = true;
    int32_t count = 0;
    float sum = 0;
    const float withoutBorder = p.minSideCoverageNoBorder, withBorder = p.minSideCoverageWithBorder;
    if (checkCandidateSides(c, withoutBorder, withBorder, x.searchRan, count, sum)) {
      c.probability = c.combinedProbability = 0.1f;
      continue;
    }
    c.probability = 0;
    float f = 0, e = 0;
    if (c.mrzFit) {
      c.mrzInRange = true;
      f = ramp(c.mrzPositionFit);
      if (c.mrzPositionFit < p.LineHelpStart) c.mrzInRange = false;
      e = ramp(c.mrzCornerFit);
    }
    float overhang = 0;
    if (x.searchRan)
      overhang = std::min(1.0f, c.sides[0].overhangRatio + c.sides[1].overhangRatio + c.sides[2].overhangRatio +
                                    0.25f * c.sides[3].overhangRatio);
    float size = 1.0f;
    if (reference > 0) size = std::min(1.0f, std::max(0.0f, reference - c.width) / reference);
    const float uncovered = count > 0 ? 1.0f - std::min(1.0f, sum / static_cast<float>(count)) : 0.0f;
    c.uncoveredPlusOverhang = uncovered + overhang;
    c.sharedContours = static_cast<uint8_t>(countSharedContours(c));
    c.mrzPositionTerm = -p.CalcProb_MRD_DIST_2 / 100.0f * f;
    c.mrzCornerTerm = -p.CalcProb_MRD_DIST_4 / 100.0f * e;
    c.uncoveredTerm = -p.CalcProb_LINE_INSIDE / 100.0f * uncovered;
    float v = 0;
    if (mode == 0) {
      c.overhangTerm = -p.percentWeightA / 100.0f * overhang;
      c.sizeTerm = -p.percentWeightB / 100.0f * size;
      c.contourTerm = static_cast<float>(4 - c.sharedContours) * 0.25f * (-p.CalcProb_LINE_CONTOUR / 100.0f);
    } else {
      v = std::min(1.0f, c.cornerDeviation / 6.0f) * -0.05f;
    }
    c.penaltySum =
        c.uncoveredTerm + c.overhangTerm + c.sizeTerm + c.mrzPositionTerm + c.mrzCornerTerm + c.contourTerm + v;
    if (p.CalcProb_changingDPI && c.combinedProbability > p.CalcProb_changingDPI_MinProbBySize &&
        c.combinedProbability < c.probabilityByProportion)
      c.combinedProbability = c.probabilityByProportion;
    c.probability = c.penaltySum + c.combinedProbability + (c.format == 5 ? 0.01f : 0.0f);
  }
}

float mrzBandDistance(const std::array<float, 4>& p, const std::array<float, 4>& q) {
  cv::Point2f p1(p[0], p[1]), p2(p[2], p[3]), q1(q[0], q[1]), q2(q[2], q[3]);
  if (dist(q1, p1) > dist(q2, p1)) std::swap(q1, q2);
  const float l = dist(p1, p2);
  float result = std::max(dist(p1, q1), dist(p2, q2));
  if (l <= 0) return result;
  float j = (l - dist(q2, p1)) / l;
  if (j <= 0) j = (l - dist(q1, p2)) / l;
  if (j <= 0) j = 0;
  if (std::max(0.0f, j) > 0.02f && dist(p2 - p1, q2 - q1) / l > 0.01f) result *= 3.0f;
  return result;
}

float mrzPositionDistance(const TBoundsResult& position, const DocumentCandidate& c) {
  const auto corners = boundsResultCorners(position);
  const cv::Point2f centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
  if (!pointInQuadrangle(c.corners, centre)) return std::max(c.width, c.height);
  cv::Point2f a1 = c.corners[0], a2 = c.corners[1], b1 = c.corners[2], b2 = c.corners[3];
  const float t = dist(c.corners[0], c.corners[3]), w = dist(c.corners[0], c.corners[2]);
  const float cc = dist(c.corners[0], c.corners[1]), d = std::min(t, w);
  if ((c.format == 5 && cc >= d) || (c.format != 5 && cc < d)) std::swap(a1, b1);
  const std::array<float, 4> bottom = {static_cast<float>(position.LeftBottom.x),
                                       static_cast<float>(position.LeftBottom.y),
                                       static_cast<float>(position.RightBottom.x),
                                       static_cast<float>(position.RightBottom.y)};
  return std::min(mrzBandDistance(bottom, {a1.x, a1.y, a2.x, a2.y}), mrzBandDistance(bottom, {b1.x, b1.y, b2.x, b2.y}));
}

void rateMrzFit(DocumentCandidate& c, const DetectionContext& x) {
  c.mrzCornerFit = c.mrzPositionFit = 1.0f;
  if (x.mrzQuadrangle.size() < 4) return;
  const auto& q = x.mrzQuadrangle;
  const float band = dist(q[1], q[2]);
  float w = 1e30f;
  for (const cv::Point2f& p : c.corners) w = std::min({w, lineDistance(p, q[0], q[1]), lineDistance(p, q[2], q[3])});
  if (0.09f * band > w || !allPointsInside(c.corners, q)) {
    c.mrzFit = false;
    c.mrzCornerFit = c.mrzPositionFit = 0;
    return;
  }
  c.mrzFit = true;
  if (x.mrzPositions != nullptr && c.width > 0) {
    float best = x.mrzPositions->empty() ? 1.0f : 1e30f;
    for (const TBoundsResult& r : *x.mrzPositions) {
      float worst = 0;
      for (const cv::Point2f& pc : boundsResultCorners(r)) {
        float nearest = 1e30f;
        for (const cv::Point2f& cc : c.corners) nearest = std::min(nearest, dist(pc, cc));
        worst = std::max(worst, nearest);
      }
      best = std::min(best, worst);
    }
    c.mrzCornerFit = 1.0f - best / c.width;
  }
  const std::vector<TBoundsResult>* list = x.mrzPositions != nullptr ? x.mrzPositions : x.mrzPositionsCopy;
  if (list != nullptr && c.width > 0) {
    float best = list->empty() ? 1.0f : 1e30f;
    for (const TBoundsResult& r : *list) best = std::min(best, mrzPositionDistance(r, c));
    c.mrzPositionFit = 1.0f - best / c.width;
  }
}

void rateCandidatesBySize(const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates,
                          std::vector<int32_t>& out, bool mrzFilter) {
  std::vector<int32_t> rated;
  float maximum = 0;
  for (int32_t i : indices) {
    DocumentCandidate& c = *candidates[static_cast<size_t>(i)];
    if (mrzFilter && !c.mrzFit) continue;
    rated.push_back(i);
    float value = 0;
    if (c.imageBorderSides == 0 && c.width + c.height > maximum) {
      value = c.width + c.height;
      maximum = value;
    }
    c.probability = value;
  }
  for (int32_t i : rated) {
    DocumentCandidate& c = *candidates[static_cast<size_t>(i)];
    if (c.probability > 0) {
      c.probability /= maximum;
      if (c.height <= 0 || c.width / c.height < 0.3f || c.height / c.width < 0.3f) c.probability = 0;
    }
  }
  topCandidates(10, rated, candidates, out);
}

void filterByCombinedProbability(float limit, const std::vector<int32_t>& indices,
                                 const std::vector<CandidatePtr>& candidates, std::vector<int32_t>& out) {
  out.clear();
  for (int32_t i : indices)
    if (candidates[static_cast<size_t>(i)]->combinedProbability > limit) out.push_back(i);
}

void filterByMrzFit(const std::vector<int32_t>& indices, const std::vector<CandidatePtr>& candidates,
                    std::vector<int32_t>& out) {
  out.clear();
  for (int32_t i : indices)
    if (candidates[static_cast<size_t>(i)]->mrzFit) out.push_back(i);
}

void splitByPerspective(float limit, const std::vector<CandidatePtr>& candidates, std::vector<int32_t>& below,
                        std::vector<int32_t>& rest) {
  below.clear();
  rest.clear();
  for (size_t i = 0; i < candidates.size(); ++i)
    (candidates[i]->cornerDeviation < limit ? below : rest).push_back(static_cast<int32_t>(i));
}

void raiseCombinedProbability(float limit, std::vector<CandidatePtr>& candidates) {
  for (CandidatePtr& c : candidates)
    if (c->probabilityBySize != 0 && c->combinedProbability > limit && c->probabilityBySize < c->probabilityByProportion)
      c->combinedProbability = c->probabilityByProportion;
}

void topCandidates(size_t n, const std::vector<int32_t>& indices, const std::vector<CandidatePtr>& candidates,
                   std::vector<int32_t>& out) {
  out = indices;
  std::stable_sort(out.begin(), out.end(), [&](int32_t a, int32_t b) {
    return candidates[static_cast<size_t>(a)]->probability > candidates[static_cast<size_t>(b)]->probability;
  });
  if (out.size() > n) out.resize(n);
}

void nonOverlappingCandidates(const DocumentCandidate& x, const std::vector<int32_t>& indices,
                              const std::vector<CandidatePtr>& candidates, std::vector<int32_t>& out) {
  out.clear();
  for (int32_t i : indices) {
    const DocumentCandidate& y = *candidates[static_cast<size_t>(i)];
    bool overlap = false;
    for (int k = 0; k < 4 && !overlap; ++k)
      overlap = pointInQuadrangle(x.corners, y.corners[static_cast<size_t>(k)]) ||
                pointInQuadrangle(y.corners, x.corners[static_cast<size_t>(k)]);
    for (int k = 0; k < 4 && !overlap; ++k)
      for (int m = 0; m < 4 && !overlap; ++m)
        overlap = segmentsCross(y.corners[static_cast<size_t>(k)], y.corners[static_cast<size_t>((k + 1) % 4)],
                                x.corners[static_cast<size_t>(m)], x.corners[static_cast<size_t>((m + 1) % 4)]);
    if (!overlap) out.push_back(i);
  }
}

int32_t bestCandidateByCoverage(const std::vector<int32_t>& indices, const std::vector<CandidatePtr>& candidates,
                                int32_t& out) {
  out = -1;
  if (indices.empty()) return 1;
  float best = 2.0f;
  for (int32_t i : indices) {
    const DocumentCandidate& c = *candidates[static_cast<size_t>(i)];
    if (c.imageBorderSides == 0 && c.probability > 0.11f && c.uncoveredPlusOverhang < best) {
      best = c.uncoveredPlusOverhang;
      out = i;
    }
  }
  return 0;
}

namespace {

bool coverageShape(const DocumentCandidate& c, float above) {
  float weakest = 1e30f;
  int n = 0;
  for (const CandidateSide& s : c.sides) {
    weakest = std::min(weakest, s.coverageRatio);
    if (s.coverageRatio > above) ++n;
  }
  return weakest >= 0.2f && n > 2;
}

}  // namespace

void selectCandidatesByProportion(const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates,
                                  std::vector<int32_t>& out, bool mrz, const DetectionContext& context) {
  std::vector<int32_t> q;
  filterByCombinedProbability(0.9f, indices, candidates, q);
  out.clear();
  if (q.empty()) return;
  if (mrz) {
    std::vector<int32_t> fitted, kept;
    filterByMrzFit(q, candidates, fitted);
    for (int32_t i : fitted)
      if (candidates[static_cast<size_t>(i)]->mrzCornerFit > 0.85f) kept.push_back(i);
    q.swap(kept);
  }
  scoreCandidates(q, candidates, 0, context);
  topCandidates(10, q, candidates, out);
}

void selectCandidatesByCoverage(const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates,
                                std::vector<int32_t>& out, bool mrz, int32_t mode, bool borderFilter, size_t n,
                                const DetectionContext& context) {
  std::vector<int32_t> list = indices, q, kept;
  if (mrz) filterByMrzFit(indices, candidates, list);
  scoreCandidates(list, candidates, mode, context);
  filterByCombinedProbability(0.1f, list, candidates, q);
  for (int32_t i : q) {
    const DocumentCandidate& c = *candidates[static_cast<size_t>(i)];
    if (borderFilter && c.cornerDeviation >= 5.0f && c.imageBorderSides > 0) continue;
    if (coverageShape(c, 0.4f)) kept.push_back(i);
  }
  topCandidates(n, kept, candidates, out);
}

void selectCandidatesStrict(const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates,
                            std::vector<int32_t>& out, bool mrz, const DetectionContext& context) {
  scoreCandidates(indices, candidates, 0, context);
  std::vector<int32_t> list = indices, q;
  if (mrz) filterByMrzFit(indices, candidates, list);
  filterByCombinedProbability(0.1f, list, candidates, q);
  // Quadrangles whose proportion fits a listed format come before those that
  // fit none. A camera's perspective lengthens or shortens a card, so the
  // proportion counts both as measured and after undoing the perspective.
  const cv::Point2f centre(static_cast<float>(context.width) / 2.0f, static_cast<float>(context.height) / 2.0f);
  std::vector<int32_t> fitting, rest;
  for (int32_t i : q) {
    DocumentCandidate& c = *candidates[static_cast<size_t>(i)];
    if (c.cornerDeviation >= 3.0f && c.imageBorderSides > 0) continue;
    c.probability = c.penaltySum + 0.99f - std::max(0.0f, c.deviationSum - 5.0f) / 5.0f * 0.01f;
    if (!coverageShape(c, 0.6f)) continue;
    float fit = 0, ratio = 0, focal = 0;
    int32_t format = c.format;
    if (context.catalogue != nullptr) {
      if (c.width > 0 && c.height > 0)
        context.catalogue->bestFormatByAspect(std::max(c.width, c.height), std::min(c.width, c.height), fit, format);
      float rectified = 0;
      if (rectifiedAspect(c.corners, centre, ratio, focal) && ratio > 0)
        context.catalogue->bestFormatByAspect(std::max(ratio, 1.0f), std::min(ratio, 1.0f), rectified, format);
      fit = std::max(fit, rectified);
    }
    (context.catalogue == nullptr || fit >= 0.9f ? fitting : rest).push_back(i);
  }
  const std::vector<int32_t>& chosen = fitting.empty() ? rest : fitting;
  topCandidates(10, chosen, candidates, out);
  // The leader may be one page of an open booklet; then the booklet, whose
  // side edges run on past the fold to bound the other page, is the
  // document.
  if (out.empty()) return;
  const DocumentCandidate& leader = *candidates[static_cast<size_t>(out.front())];
  int32_t spread = -1;
  for (int32_t i : chosen) {
    if (i == out.front() || !isSpreadHalf(leader, *candidates[static_cast<size_t>(i)])) continue;
    if (spread < 0 ||
        candidates[static_cast<size_t>(i)]->probability > candidates[static_cast<size_t>(spread)]->probability)
      spread = i;
  }
  if (spread < 0) return;
  out.erase(std::remove(out.begin(), out.end(), spread), out.end());
  out.insert(out.begin(), spread);
  if (out.size() > 10) out.resize(10);
}

void selectCandidatesWithMrz(const BoundsModeParams& params, const DocumentCandidate& reference,
                             const std::vector<int32_t>& indices, std::vector<CandidatePtr>& candidates,
                             const FormatCatalogue& catalogue, std::vector<int32_t>& out,
                             const DetectionContext& context) {
  out.clear();
  std::vector<int32_t> l, k, m, q;
  nonOverlappingCandidates(reference, indices, candidates, l);
  scoreCandidates(l, candidates, 0, context);
  filterByCombinedProbability(0.9f, l, candidates, k);
  int32_t ppm = 0;
  for (const DocumentFormatSize& f : catalogue.activeFormats())
    if (f.format == reference.format && f.widthMm > 0) {
      ppm = static_cast<int32_t>(reference.width * 1000.0f / f.widthMm);
      break;
    }
  for (int32_t i : k) {
    DocumentCandidate& c = *candidates[static_cast<size_t>(i)];
    c.probability = 1.0f;
    float score = 0;
    int32_t format = c.format;
    if (ppm != 0)
      catalogue.bestFormatBySize(c.width * 1000.0f / static_cast<float>(ppm),
                                 c.height * 1000.0f / static_cast<float>(ppm), score, format);
    c.combinedProbability = score;
    c.format = format;
    if (format == reference.format) {
      c.probability = c.penaltySum + c.combinedProbability;
      m.push_back(i);
    }
  }
  filterByCombinedProbability(1.0f - params.DocDeviation, m, candidates, q);
  for (;;) {
    std::vector<int32_t> scored;
    for (int32_t i : q)
      if (candidates[static_cast<size_t>(i)]->scored) scored.push_back(i);
    if (scored.empty()) break;
    int32_t best = scored.front();
    for (int32_t i : scored)
      if (candidates[static_cast<size_t>(i)]->probability > candidates[static_cast<size_t>(best)]->probability) best = i;
    if (candidates[static_cast<size_t>(best)]->probability == 0) break;
    out.push_back(best);
    nonOverlappingCandidates(*candidates[static_cast<size_t>(best)], scored, candidates, q);
  }
}

}  // namespace docloc
