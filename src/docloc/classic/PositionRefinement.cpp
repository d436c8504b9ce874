#include "docloc/classic/PositionRefinement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "dochelpers/mrz/mrz_geometry.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/position_helpers.h"
#include "docloc/classic/BoundsInternal.h"

namespace docloc {

namespace {

constexpr uint32_t kDocumentPosition = 85;

cv::Point2f pt(POINT p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
POINT toPoint(cv::Point2f p) { return {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)}; }

std::vector<const TBoundsResult*> positionsOf(const TResultContainerList* list) {
  std::vector<const TBoundsResult*> out;
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i)
    if (list->List[i].result_type == kDocumentPosition && list->List[i].buffer != nullptr)
      out.push_back(reinterpret_cast<const TBoundsResult*>(list->List[i].buffer));
  return out;
}

}  // namespace

int32_t refineBoundsByMrzMargins(const TResultContainerList* list, TBoundsResult& p, std::vector<float> m) {
  if (m.size() != 4) m = {0, 0, 0, 0};
  std::vector<cv::Point2f> templateMrz, imageMrz;
  std::vector<MrzDocumentPage> pages;
  int32_t resolution = 0;
  const int32_t code = CalcDocumentBoundsFromMrz(list, templateMrz, imageMrz, pages, resolution);
  if (code != 0) return code;
  if (pages.empty() || pages.front().corners.size() < 4) return 3;
  const std::vector<cv::Point2f> mrz = {pages.front().corners[3], pages.front().corners[2], pages.front().corners[1], pages.front().corners[0]};
  const float W = static_cast<float>(p.Width), H = static_cast<float>(p.Height);
  const std::vector<cv::Point2f> from = {pt(p.LeftBottom), pt(p.RightBottom), pt(p.RightTop), pt(p.LeftTop)};
  const std::vector<cv::Point2f> to = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  const cv::Mat t = cv::getPerspectiveTransform(from, to);
  std::vector<cv::Point2f> b;
  cv::perspectiveTransform(mrz, b, t);
  const float w = b[1].x - b[0].x, h = b[3].y - b[0].y;
  const float left = std::max(0.0f, b[0].x - w * m[0]);
  const float right = std::min(W, b[1].x + w * m[2]);
  const float low = std::max(0.0f, b[0].y - h * m[1]);
  const float high = std::min(H, b[2].y + h * m[3]);
  std::vector<cv::Point2f> box = {{left, low}, {right, low}, {right, high}, {left, high}}, back;
  cv::perspectiveTransform(box, back, t.inv());
  p.LeftBottom = toPoint(back[0]);
  p.RightBottom = toPoint(back[1]);
  p.RightTop = toPoint(back[2]);
  p.LeftTop = toPoint(back[3]);
  const auto [qw, qh] = rclhelp::getQuadrangleSize(p);
  p.Width = static_cast<int32_t>(std::lround(qw));
  p.Height = static_cast<int32_t>(std::lround(qh));
  p.Center = {(p.LeftBottom.x + p.RightBottom.x + p.RightTop.x + p.LeftTop.x) / 4,
              (p.LeftBottom.y + p.RightBottom.y + p.RightTop.y + p.LeftTop.y) / 4};
  common::container::RclHolder holder;
  holder.addReferencesFromList(list);
  if (!rclhelp::hasValidDeviceType(holder)) {
    const float mm = rclhelp::getDocFormatWidthMM(pages.front().kind);
    if (mm != 0) p.Dpi = static_cast<int32_t>(w / mm * 1000.0f);
  }
  return 0;
}

bool isSeriesPositionChanged(const TResultContainerList* a, const TResultContainerList* b, float t) {
  const auto pa = positionsOf(a), pb = positionsOf(b);
  if (pa.empty() || pb.empty() || pa.size() != pb.size()) return true;
  common::log::function_scope fs_("Bounds");
  for (const TBoundsResult* p : pa) {
    const double tol = static_cast<double>(p->Width) * t;
    double best = DBL_MAX;
    const cv::Point2f pc[4] = {pt(p->LeftTop), pt(p->LeftBottom), pt(p->RightBottom), pt(p->RightTop)};
    for (const TBoundsResult* q : pb) {
      const cv::Point2f same[4] = {pt(q->LeftTop), pt(q->LeftBottom), pt(q->RightBottom), pt(q->RightTop)};
      const cv::Point2f turned[4] = {pt(q->RightBottom), pt(q->RightTop), pt(q->LeftTop), pt(q->LeftBottom)};
      double d1 = 0, d2 = 0;
      for (int k = 0; k < 4; ++k) {
        d1 = std::max(d1, cv::norm(pc[k] - same[k]));
        d2 = std::max(d2, cv::norm(pc[k] - turned[k]));
      }
      best = std::min({best, d1, d2});
      if (best < tol) break;
    }
    fs_.log("maxDist: {}, delta: {}", best, tol);
    if (best > tol) return true;
  }
  return false;
}

int32_t fullImageCandidate(int32_t w, int32_t h, int32_t format, DocumentCandidate& c) {
  c.format = format;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  if (w >= h) {
    c.angle = 0;
    c.width = fw;
    c.height = fh;
    c.corners = {cv::Point2f(0, 0), cv::Point2f(fw - 1, 0), cv::Point2f(fw - 1, fh - 1), cv::Point2f(0, fh - 1)};
  } else {
    c.angle = 90;
    c.width = fh;
    c.height = fw;
    c.corners = {cv::Point2f(fw, 0), cv::Point2f(fw, fh), cv::Point2f(0, fh), cv::Point2f(0, 0)};
  }
  c.centre = {fw / 2, fh / 2};
  return 0;
}

}  // namespace docloc
