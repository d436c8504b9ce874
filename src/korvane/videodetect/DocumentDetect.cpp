#include "korvane/videodetect/DocumentDetect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "korvane/KorvaneLog.h"

namespace fullvideosensor {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

struct LineSegment {
  int32_t x1, y1, x2, y2;
};

struct SegmentInfo {
  LineSegment segment;
  float length;
  double angle;
};

struct LineCluster {
  float normalAngle;
  float rho;
  float totalLength;
};

struct LinePair {
  float lengthSum;
  float distance;
  int32_t first;
  int32_t second;
};

struct QuadCandidate {
  float score;
  int32_t type;
  int32_t pairA;
  int32_t pairB;
};

struct FitResult {
  float a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  int32_t type = kNoType;
};

// Reference size of the long-side test of the strict pairing.
constexpr float kRefLength = 85.6f;
constexpr float kRefWidth = 54.0f;

float ToMm(float px, int32_t ppm) { return px * 1000.0f / static_cast<float>(ppm); }

class ScopeLog {
 public:
  explicit ScopeLog(const char* name) : name_(name), start_(std::chrono::steady_clock::now()) {
    korvane::Log("{}: begin", name_);
  }
  ~ScopeLog() {
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    korvane::Log("{}: end ({:.3f} ms)", name_, ms);
  }

 private:
  const char* name_;
  std::chrono::steady_clock::time_point start_;
};

// Groups segments into parallel lines with normal angle `phi`.
std::vector<LineCluster> Cluster(const std::vector<SegmentInfo>& segs, float phi, float rhoTolerance) {
  std::vector<LineCluster> out;
  const double c = std::cos(phi * kDeg), s = std::sin(phi * kDeg);
  std::vector<float> rho(segs.size());
  for (size_t i = 0; i < segs.size(); ++i) {
    const auto& g = segs[i].segment;
    const int32_t mx = (g.x1 + g.x2) / 2, my = (g.y1 + g.y2) / 2;
    rho[i] = static_cast<float>(mx * c + my * s);
  }
  std::vector<size_t> remaining(segs.size());
  for (size_t i = 0; i < segs.size(); ++i) remaining[i] = i;
  while (!remaining.empty()) {
    float bestSum = -1;
    size_t best = remaining[0];
    for (size_t i : remaining) {
      float sum = 0;
      for (size_t k : remaining)
        if (std::fabs(rho[i] - rho[k]) < rhoTolerance) sum += segs[k].length;
      if (sum > bestSum) {
        bestSum = sum;
        best = i;
      }
    }
    double weighted = 0, total = 0;
    std::vector<size_t> rest;
    for (size_t k : remaining) {
      if (std::fabs(rho[best] - rho[k]) < rhoTolerance) {
        weighted += static_cast<double>(rho[k]) * segs[k].length;
        total += segs[k].length;
      } else {
        rest.push_back(k);
      }
    }
    LineCluster cl{phi, total > 0 ? static_cast<float>(weighted / total) : rho[best], static_cast<float>(total)};
    out.push_back(cl);
    remaining.swap(rest);
  }
  return out;
}

struct PairList {
  std::vector<LinePair> pairs;
  bool flag = false;
};

PairList MakePairs(const std::vector<LineCluster>& clusters, int32_t ppm, float pairDistancePx, bool strict) {
  PairList out;
  const float minMm = 0.8f * pairDistancePx * 1000.0f / static_cast<float>(ppm);
  for (size_t i = 0; i < clusters.size(); ++i) {
    for (size_t j = i + 1; j < clusters.size(); ++j) {
      const float d = ToMm(std::fabs(clusters[i].rho - clusters[j].rho), ppm);
      if (d < minMm) continue;
      const float li = ToMm(clusters[i].totalLength, ppm), lj = ToMm(clusters[j].totalLength, ppm);
      out.pairs.push_back({li + lj, d, static_cast<int32_t>(i), static_cast<int32_t>(j)});
      if (strict && std::fabs(kRefLength - d) < kRefLength * 0.05f && li > 0.3f * kRefWidth && lj > 0.3f * kRefWidth)
        out.flag = true;
    }
  }
  return out;
}

bool NearHorizontalNormal(float angle) {
  const float a = std::fabs(angle);
  return a < 30.0f || std::fabs(a - 180.0f) < 30.0f;
}

// Adds the long edge a card hides, 54 mm from the strongest outer line.
void AddMissingEdge(std::vector<LineCluster>& clusters, PairList& pairs, int32_t ppm, bool farEdgeFirst) {
  int32_t chosen = -1;
  for (size_t i = 0; i < clusters.size(); ++i) {
    if (clusters[i].totalLength <= 0.7f * kRefWidth) continue;
    if (chosen < 0 || (farEdgeFirst ? clusters[i].rho > clusters[chosen].rho : clusters[i].rho < clusters[chosen].rho))
      chosen = static_cast<int32_t>(i);
  }
  if (chosen < 0) return;
  const float shift = kRefWidth * static_cast<float>(ppm) / 1000.0f;
  LineCluster added = clusters[chosen];
  added.rho += farEdgeFirst ? -shift : shift;
  clusters.push_back(added);
  const float len = ToMm(added.totalLength, ppm);
  pairs.pairs.push_back({len + len, kRefWidth, chosen, static_cast<int32_t>(clusters.size() - 1)});
}

}  // namespace

std::vector<DocumentFormat> DefaultDocumentFormats() {
  return {{0, 85.6f, 54.0f}, {0, 81.6f, 50.0f}, {1, 105.0f, 74.0f}, {1, 100.0f, 68.0f},
          {2, 125.0f, 88.0f}, {5, 176.0f, 125.0f}, {0, 85.0f, 59.0f}, {1, 101.0f, 67.0f}};
}

void DocumentDetectionParameter::updatePixelTwins(int32_t ppm) {
  const float k = static_cast<float>(ppm) / 1000.0f;
  minSegmentLength = minSegmentLengthMm * k;
  minTotalLength = minTotalLengthMm * k;
  pairDistance = pairDistanceMm * k;
  rhoTolerance = rhoToleranceMm * k;
  minContourArea = minContourAreaMm * k;
  approxEpsilon = approxEpsilonMm * k;
}

void DocumentDetectionParameter::resetDetectionParameters() {
  minSegmentLengthMm = 3;
  minTotalLengthMm = 80;
  pairDistanceMm = 27;
  rhoToleranceMm = 1;
  angleWindow = 5;
  minContourAreaMm = 5;
  contourMode = 0;
  typeScoreTolerance = 0.07f;
  detectOnlyFormattedDoc = 1;
  limitId3Size = 1;
  id3RatioLimit = 0.99f;
  approxEpsilonMm = 1;
  farEdgeFirst = false;
  minSegmentLength = minTotalLength = pairDistance = rhoTolerance = minContourArea = approxEpsilon = 0;
}

DocumentDetect::DocumentDetect() : m_formats(DefaultDocumentFormats()) {}

int32_t DocumentDetect::analyzeContour(const cv::Mat& binary, int32_t ppm, cv::RotatedRect& rect,
                                       DocumentPosition& position, bool& matched) const {
  ScopeLog scope("DocumentDetect::analyzeContour");
  position.docType = kDocTypeUnknown;
  if (binary.empty() || binary.type() != CV_8UC1 || ppm <= 0) return 1;
  const int32_t onlyFormatted = detectOnlyFormattedDoc.load();

  korvane::Log("cvFindContours start");
  std::vector<std::vector<cv::Point>> contours;
  cv::Mat work = binary.clone();
  cv::findContours(work, contours, contourMode != 0 ? cv::RETR_LIST : cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
  korvane::Log("cvFindContours stop");
  if (contours.empty()) return 1;

  // Polygon edges.
  std::vector<LineSegment> raw;
  for (const auto& contour : contours) {
    if (contour.size() < 4) continue;
    std::vector<cv::Point> poly;
    cv::approxPolyDP(contour, poly, approxEpsilon, true);
    const auto area = static_cast<int64_t>(std::fabs(cv::contourArea(poly, false)));
    if (static_cast<double>(area) < minContourArea) continue;
    for (size_t k = 0; k + 1 < poly.size(); ++k) raw.push_back({poly[k].x, poly[k].y, poly[k + 1].x, poly[k + 1].y});
    if (poly.size() >= 3) raw.push_back({poly.back().x, poly.back().y, poly.front().x, poly.front().y});
  }
  std::vector<SegmentInfo> segments;
  const int32_t cols = binary.cols, rows = binary.rows;
  for (const auto& g : raw) {
    if (contourMode == 1) {
      if ((g.x1 <= 4 && g.x2 <= 4) || (g.x1 > cols - 5 && g.x2 > cols - 5) || (g.y1 <= 4 && g.y2 <= 4) ||
          (g.y1 > rows - 5 && g.y2 > rows - 5))
        continue;
    }
    const double dx = g.x2 - g.x1, dy = g.y2 - g.y1;
    const auto length = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    if (length < minSegmentLength) continue;
    const double angle = (g.x1 == g.x2) ? 90.0 : std::atan(dy / dx) / kDeg;
    segments.push_back({g, length, angle});
  }

  std::vector<SegmentInfo> active = segments;
  std::vector<size_t> excluded;
  int32_t failures = 0;
  bool found = false;
  FitResult fit;
  double u = 0;
  const int32_t h = static_cast<int32_t>(std::floor(0.5 * angleWindow - 0.1));
  while (true) {
    // Drop the segments of the previous pass.
    if (!excluded.empty()) {
      std::vector<SegmentInfo> kept;
      size_t e = 0;
      for (size_t i = 0; i < active.size(); ++i) {
        if (e < excluded.size() && excluded[e] == i) {
          ++e;
          continue;
        }
        kept.push_back(active[i]);
      }
      active.swap(kept);
      excluded.clear();
    }
    // Dominant direction on a circular histogram of 90 one-degree bins.
    double bins[92] = {0};
    for (const auto& s : active) {
      double t = s.angle < 0 ? s.angle + 90.0 : s.angle;
      t = std::clamp(t, 0.0, 90.0);
      const int32_t b = static_cast<int32_t>(std::floor(t));
      const double f = t - b;
      bins[b] += (1.0 - f) * s.length;
      bins[b + 1] += f * s.length;
    }
    bins[0] += bins[90];
    double bestSum = -1;
    int32_t peak = 0;
    double centroid = 0;
    for (int32_t i = 0; i < 90; ++i) {
      double sum = 0, moment = 0;
      for (int32_t j = i - h; j <= i + h; ++j) {
        const double v = bins[((j % 90) + 90) % 90];
        sum += v;
        moment += j * v;
      }
      if (sum > bestSum) {
        bestSum = sum;
        peak = i;
        centroid = sum > 0 ? moment / sum : i;
      }
    }
    (void)peak;
    u = centroid;
    while (u < 0) u += 90.0;
    while (u >= 90.0) u -= 90.0;

    // Segments of the direction and its perpendicular.
    std::vector<SegmentInfo> along, across;
    double total = 0;
    for (size_t i = 0; i < active.size(); ++i) {
      const double t = active[i].angle;
      bool in = false;
      for (int32_t k = -2; k <= 2 && !in; ++k) in = std::fabs(t - (u + 90.0 * k)) < angleWindow;
      if (!in) continue;
      excluded.push_back(i);
      total += active[i].length;
      if (std::fabs(t - u) < 45.0 || std::fabs(t - (u - 180.0)) < 45.0)
        along.push_back(active[i]);
      else
        across.push_back(active[i]);
    }
    if (total < minTotalLength || excluded.empty()) break;

    auto clustersB = Cluster(across, static_cast<float>(u), rhoTolerance);
    auto clustersA = Cluster(along, static_cast<float>(u + 90.0), rhoTolerance);

    auto runFit = [&](bool strict, FitResult& out) -> bool {
      std::vector<LineCluster> A = clustersA, B = clustersB;
      PairList pairsA = MakePairs(A, ppm, pairDistance, strict);
      PairList pairsB = MakePairs(B, ppm, pairDistance, strict);
      if (strict && onlyFormatted != 0) {
        if (pairsB.flag && !B.empty() && NearHorizontalNormal(B[0].normalAngle))
          AddMissingEdge(A, pairsA, ppm, farEdgeFirst);
        else if (pairsA.flag && !A.empty() && NearHorizontalNormal(A[0].normalAngle))
          AddMissingEdge(B, pairsB, ppm, farEdgeFirst);
      }
      std::vector<QuadCandidate> candidates;
      for (size_t ia = 0; ia < pairsA.pairs.size(); ++ia) {
        for (size_t ib = 0; ib < pairsB.pairs.size(); ++ib) {
          const LinePair& pa = pairsA.pairs[ia];
          const LinePair& pb = pairsB.pairs[ib];
          const LineCluster* lines[4] = {&A[pa.first], &A[pa.second], &B[pb.first], &B[pb.second]};
          double tilt = 0;
          for (const auto* l : lines) {
            const double v = std::fabs(l->normalAngle) / 90.0;
            double ip;
            tilt = std::max(tilt, 90.0 * std::modf(std::min(v, 1.0 - v), &ip));
          }
          // Score of the quadrangle.
          const bool aShort = pa.distance <= pb.distance;
          const LinePair& S = aShort ? pa : pb;
          const LinePair& L = aShort ? pb : pa;
          const auto& sl = aShort ? A : B;
          const auto& ll = aShort ? B : A;
          const LineCluster* s1 = &sl[S.first];
          const LineCluster* s2 = &sl[S.second];
          if (s2->rho < s1->rho) std::swap(s1, s2);
          const float rS1 = ToMm(s1->totalLength, ppm) / L.distance;
          const float rS2 = ToMm(s2->totalLength, ppm) / L.distance;
          const float rL1 = ToMm(ll[L.first].totalLength, ppm) / S.distance;
          const float rL2 = ToMm(ll[L.second].totalLength, ppm) / S.distance;
          float score = 0;
          int32_t type = -1;
          for (const auto& f : m_formats) {
            const float q = (1.0f - std::min(1.0f, std::fabs(f.width - S.distance) / f.width)) *
                            (1.0f - std::min(1.0f, std::fabs(f.length - L.distance) / f.length));
            if (q > score) {
              score = q;
              type = f.type;
            }
          }
          const float rn = farEdgeFirst ? rS2 : rS1;
          const float ro = farEdgeFirst ? rS1 : rS2;
          if (rn < 0.4f || ro < 0.3f) score = 0;
          if (score != 0) {
            const float limit = (rS1 - 1.0f > 0.15f || rS2 - 1.0f > 0.15f) ? 0.5f : 0.3f;
            if (rL1 < limit || rL2 < limit) {
              score = 0;
            } else if (onlyFormatted == 0) {
              if (score < 0.9f) type = kDocTypeUnlisted;
              score = S.distance * L.distance;
            }
          }
          if (score > 0.9f && (type != kDocTypeId3 || tilt < 4.0))
            candidates.push_back({score, type, static_cast<int32_t>(ia), static_cast<int32_t>(ib)});
        }
      }
      if (candidates.empty()) return false;
      std::sort(candidates.begin(), candidates.end(), [](const QuadCandidate& x, const QuadCandidate& y) {
        return std::tie(x.score, x.type, x.pairA, x.pairB) < std::tie(y.score, y.type, y.pairA, y.pairB);
      });
      QuadCandidate best = candidates.back();
      if (best.type == kDocTypeUnlisted) {
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
          if (it->type == kDocTypeId1) {
            best = *it;
            break;
          }
        }
      }
      const LinePair& pa = pairsA.pairs[best.pairA];
      const LinePair& pb = pairsB.pairs[best.pairB];
      out.a1 = A[pa.first].rho;
      out.a2 = A[pa.second].rho;
      out.b1 = B[pb.first].rho;
      out.b2 = B[pb.second].rho;
      out.type = best.score >= 1.0f - typeScoreTolerance ? best.type : kNoType;
      return true;
    };

    FitResult f;
    bool ok = runFit(false, f);
    if (!ok || f.type == kNoType) ok = runFit(true, f);
    if (!ok) {
      ++failures;
      continue;
    }
    fit = f;
    found = true;
    break;
  }

  int32_t t = kDocTypeUnknown;
  auto fillCorners = [&](const cv::RotatedRect& r) -> bool {
    cv::Point2f pts[4];
    r.points(pts);
    const int32_t xmin = static_cast<int32_t>(-0.05 * cols), xspan = static_cast<int32_t>(1.1 * cols);
    const int32_t ymin = static_cast<int32_t>(-0.05 * rows), yspan = static_cast<int32_t>(1.1 * rows);
    for (const auto& p : pts) {
      const long x = std::lround(p.x), y = std::lround(p.y);
      if (x < xmin || x >= xmin + xspan || y < ymin || y >= ymin + yspan) return false;
    }
    for (int32_t i = 0; i < 4; ++i) position.corners[i] = pts[i];
    position.angle = r.angle;
    position.area = r.size.width * r.size.height;
    return true;
  };
  auto finish = [&]() -> int32_t {
    matched = true;
    if (t == kNoType) {
      matched = false;
      t = kDocTypeUnknown;
    }
    position.area /= static_cast<float>(binary.total());
    position.docType = t;
    return 0;
  };
  auto fallback = [&]() -> int32_t {
    if (onlyFormatted != 0) return 1;
    cv::Point2f pts[4];
    rect.points(pts);
    for (int32_t i = 0; i < 4; ++i) position.corners[i] = pts[i];
    position.angle = 0;
    position.area = 1.0f;
    t = kDocTypeUnknown;
    return finish();
  };

  if (!found) return failures == 0 ? 1 : fallback();
  t = fit.type;

  // The rectangle of the four lines.
  const float rhoA = std::min(fit.a1, fit.a2) + std::fabs(fit.a1 - fit.a2) / 2.0f;
  const float rhoB = std::min(fit.b1, fit.b2) + std::fabs(fit.b1 - fit.b2) / 2.0f;
  double cx, cy;
  if (u < 0.01) {
    cx = std::fabs(rhoB);
    cy = std::fabs(rhoA);
  } else if (u > 89.99 && u < 90.01) {
    cx = std::fabs(rhoA);
    cy = std::fabs(rhoB);
  } else {
    const double su = std::sin(u * kDeg), cu = std::cos(u * kDeg);
    const double su9 = std::sin((u + 90.0) * kDeg), cu9 = std::cos((u + 90.0) * kDeg);
    cx = (rhoB * su9 - rhoA * su) / (su9 * cu - cu9 * su);
    cy = (rhoB - cx * cu) / su;
  }
  const float dA = std::fabs(fit.a1 - fit.a2), dB = std::fabs(fit.b1 - fit.b2);
  rect = cv::RotatedRect(cv::Point2f(static_cast<float>(cx), static_cast<float>(cy)),
                         cv::Size2f(std::max(dA, dB), std::min(dA, dB)),
                         static_cast<float>(dA > dB ? u - 90.0 : u));
  if (cx < 0 || cy < 0) return fallback();
  if (!fillCorners(rect)) return fallback();

  if (t == kDocTypeId3) {
    if (std::fabs(rect.angle) > 4.0f) return fallback();
    if (limitId3Size != 0) {
      // An ID-3 rectangle larger than the format: cut to the format keeping
      // corner 2.
      const float wMm = static_cast<float>(static_cast<int32_t>(rect.size.width)) * 1000.0f / ppm;
      const float hMm = static_cast<float>(static_cast<int32_t>(rect.size.height)) * 1000.0f / ppm;
      float bestQ = 0;
      int32_t bestType = -1;
      for (const auto& f : m_formats) {
        const float q = (1.0f - std::min(1.0f, std::fabs(f.length - wMm) / f.length)) *
                        (1.0f - std::min(1.0f, std::fabs(f.width - hMm) / f.width));
        if (q > bestQ) {
          bestQ = q;
          bestType = f.type;
        }
      }
      if (bestType == kDocTypeId3 && bestQ < id3RatioLimit) {
        const DocumentFormat* id3 = nullptr;
        for (const auto& f : m_formats)
          if (f.type == kDocTypeId3) {
            id3 = &f;
            break;
          }
        const float lenPx = static_cast<float>(static_cast<int32_t>(id3->length * ppm / 1000.0f));
        const float widPx = static_cast<float>(static_cast<int32_t>(id3->width * ppm / 1000.0f));
        float rw = rect.size.width > 0 ? lenPx / rect.size.width : 1.0f;
        float rh = rect.size.height > 0 ? widPx / rect.size.height : 1.0f;
        if (rw >= 0.99f) rw = 1.0f;
        if (rh >= 0.99f) rh = 1.0f;
        if (rw != 1.0f || rh != 1.0f) {
          const cv::Point2f c1 = position.corners[1], c2 = position.corners[2], c3 = position.corners[3];
          const float nx = ((c2.x + (c1.x - c2.x) * rw) + (c2.x + (c3.x - c2.x) * rw)) / 2.0f;
          const float ny = ((c2.y + (c1.y - c2.y) * rh) + (c2.y + (c3.y - c2.y) * rh)) / 2.0f;
          rect = cv::RotatedRect(cv::Point2f(nx, ny),
                                 cv::Size2f(std::min(rect.size.width, lenPx), std::min(rect.size.height, widPx)),
                                 rect.angle);
          if (!fillCorners(rect)) return fallback();
          t = kDocTypeId3;
        }
      }
    }
  }
  return finish();
}

}  // namespace fullvideosensor
