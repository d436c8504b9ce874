#include "docloc/module/DocumentCandidate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/images/document_format.h"
#include "docloc/pipeline/LineGeometry.h"

namespace docloc {
namespace {

POINT toPoint(cv::Point2f p) { return {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)}; }

POINT midpoint(cv::Point2f a, cv::Point2f b) {
  const POINT pa = toPoint(a), pb = toPoint(b);
  return {(pa.x + pb.x) / 2, (pa.y + pb.y) / 2};
}

double distance(cv::Point2f a, cv::Point2f b) { return cv::norm(a - b); }

TBoundsResult singleRecord(const DocumentCandidate& c) {
  TBoundsResult r{};
  r.docFormat = c.format;
  r.Width = static_cast<int32_t>(c.width);
  r.Height = static_cast<int32_t>(c.height);
  r.Angle = c.angle;
  r.LeftBottom = toPoint(c.corners[0]);
  r.RightBottom = toPoint(c.corners[1]);
  r.RightTop = toPoint(c.corners[2]);
  r.LeftTop = toPoint(c.corners[3]);
  r.Center = toPoint(c.centre);
  r.ObjIntAngleDev = static_cast<uint8_t>(static_cast<int32_t>(c.cornerDeviation));
  if (c.mrzFit) r.ResultStatus |= 2;
  return r;
}

}  // namespace

bool fitsTurned(const std::array<cv::Point2f, 4>& a, const TBoundsResult& reference) {
  const std::array<cv::Point2f, 4> b = boundsResultCorners(reference);
  const double straight = std::max(distance(a[2], b[2]), distance(a[1], b[1]));
  const double turned = std::max(distance(a[0], b[2]), distance(a[3], b[1]));
  return straight > turned;
}

void turnHalf(TBoundsResult& p) {
  std::swap(p.LeftTop, p.RightBottom);
  std::swap(p.LeftBottom, p.RightTop);
}

void DocumentCandidate::toBoundsResults(const TBoundsResult* reference, float scale, bool perspective,
                                        std::vector<TBoundsResult>& out) {
  if (mrzFit && format != 5 && reference && reference->docFormat != 1000) format = reference->docFormat;
  if (reference) {
    DocumentCandidate copy = *this;
    if (copy.format == 5 && copy.width > copy.height) {
      copy.corners = {corners[3], corners[0], corners[1], corners[2]};
      std::swap(copy.width, copy.height);
    }
    TBoundsResult trial = singleRecord(copy);
    scaleBoundsResult(trial, trial, 1.0f / scale, 0);
    if (fitsTurned(boundsResultCorners(trial), *reference)) {
      angle = angle < 0 ? angle + 180.0f : angle - 180.0f;
      std::swap(corners[0], corners[2]);
      std::swap(corners[1], corners[3]);
    }
  }
  const size_t first = out.size();
  if (format == 5) {
    angle -= 90.0f;
    if (angle < -180.0f) angle += 360.0f;
    const POINT m01 = midpoint(corners[0], corners[1]);
    const POINT m23 = midpoint(corners[2], corners[3]);
    TBoundsResult a{};
    a.docFormat = 2;
    a.Width = static_cast<int32_t>(height);
    a.Height = static_cast<int32_t>(width * 0.5f);
    a.Angle = angle;
    a.LeftTop = m23;
    a.LeftBottom = toPoint(corners[3]);
    a.RightBottom = toPoint(corners[0]);
    a.RightTop = m01;
    if (reference) a.ResultStatus |= 2;
    TBoundsResult b = a;
    b.ResultStatus = 0;
    b.Angle = a.Angle < 0 ? a.Angle + 180.0f : a.Angle - 180.0f;
    b.LeftTop = m01;
    b.LeftBottom = toPoint(corners[1]);
    b.RightBottom = toPoint(corners[2]);
    b.RightTop = m23;
    out.push_back(a);
    out.push_back(b);
  } else {
    out.push_back(singleRecord(*this));
  }
  for (size_t i = first; i < out.size(); ++i) {
    scaleBoundsResult(out[i], out[i], 1.0f / scale, 0);
    out[i].PerspectiveTr = perspective ? 1 : 0;
  }
}

void toBoundsResultsAll(std::vector<CandidatePtr>& candidates, const TBoundsResult* reference, float scale,
                        bool perspective, std::vector<TBoundsResult>& out) {
  out.clear();
  for (const CandidatePtr& c : candidates)
    if (c) c->toBoundsResults(reference, scale, perspective, out);
}

void snapToFormatAspect(const TBoundsResult& position, std::vector<TBoundsResult>& out, bool perspective) {
  TBoundsResult r = position;
  r.Dpi = 0;
  if (r.PerspectiveTr && r.Height != 0) {
    const float a = static_cast<float>(r.Width) / static_cast<float>(r.Height);
    int32_t format = r.docFormat;
    float tolerance = 0.05f;
    if (format == 1000) {
      format = 2;
      tolerance = 1.0f;
    }
    if (format == 0 || format == 1 || format == 2) {
      float w = 0, h = 0;
      common::images::GetDocumentFormatSizeMm(format, &w, &h);
      if (w > 0 && h > 0) {
        const float f = w / h;
        if (std::fabs(a - f) / f <= tolerance) r.Height = static_cast<int32_t>(static_cast<float>(r.Width) / f);
      }
    }
  }
  r.Center = {0, 0};
  r.Inverse = 0;
  r.ResultStatus = 0;
  r.PerspectiveTr = perspective ? 1 : 0;
  out.clear();
  out.push_back(r);
}

float borderCoverageScore(const TBoundsResult& p, int32_t imageWidth, int32_t imageHeight) {
  if (std::fabs(p.Angle) - 90.0f > 2.0f || imageWidth <= 0 || imageHeight <= 0) return 0;
  float worst = 0;
  for (POINT c : {p.LeftTop, p.LeftBottom, p.RightTop, p.RightBottom}) {
    const float dx = static_cast<float>(std::min(c.x, imageWidth - c.x)) / static_cast<float>(imageWidth);
    const float dy = static_cast<float>(std::min(c.y, imageHeight - c.y)) / static_cast<float>(imageHeight);
    worst = std::max({worst, dx, dy});
  }
  return 1.0f - worst;
}

float quadrangleSkew(const TBoundsResult& p) {
  auto deviation = [](POINT a, POINT b) {
    if (b.x < a.x) std::swap(a, b);
    const double slope = a.x == b.x ? static_cast<double>(FLT_MAX)
                                    : static_cast<double>(b.y - a.y) / static_cast<double>(b.x - a.x);
    const double v = std::fmod(std::atan(slope) * 180.0 / 3.14159265358979323846 + 360.0, 90.0);
    return std::min(v, 90.0 - v);
  };
  return static_cast<float>(std::max({deviation(p.LeftTop, p.LeftBottom), deviation(p.LeftTop, p.RightTop),
                                      deviation(p.RightBottom, p.RightTop), deviation(p.LeftBottom, p.RightBottom)}));
}

void snapQuadCorners(const std::array<cv::Point2f, 4>& first, std::array<cv::Point2f, 4>& second, float distance) {
  for (const cv::Point2f& a : first)
    for (cv::Point2f& b : second)
      if (cv::norm(a - b) < distance) b = a;
}

}  // namespace docloc
