#include "face/Nms.h"

#include <algorithm>
#include <climits>
#include <utility>

#include <opencv2/core.hpp>

namespace cv_nms::nuvex {
namespace {

void check(bool ok, const char* expression, const char* function, int line) {
  if (!ok) cv::error(cv::Error::StsAssert, expression, function, __FILE__, line);
}

}  // namespace

float rectOverlap(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double areaA = a.width * a.height;
  const double areaB = b.width * b.height;
  if (areaA + areaB <= 2.220446049250313e-16) return 1.f;
  const double x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  const double x2 = std::min(a.x + a.width, b.x + b.width), y2 = std::min(a.y + a.height, b.y + b.height);
  const double intersection = (x2 <= x1 || y2 <= y1) ? 0.0 : (x2 - x1) * (y2 - y1);
  const float d = static_cast<float>(1.0 - intersection / (areaA + areaB - intersection));
  return 1.f - d;
}

void NMSFast_(const std::vector<cv::Rect2d>& bboxes, const std::vector<float>& scores, float scoreThreshold,
              float nmsThreshold, float eta, int topK, std::vector<int>& indices,
              const std::function<float(const cv::Rect2d&, const cv::Rect2d&)>& overlap, int limit) {
  check(bboxes.size() == scores.size(), "p_bboxes.size() == p_scores.size()", "cv_nms::nuvex::NMSFast_", __LINE__);
  std::vector<std::pair<float, int>> order;
  for (size_t i = 0; i < scores.size(); ++i)
    if (scores[i] > scoreThreshold) order.emplace_back(scores[i], static_cast<int>(i));
  std::stable_sort(order.begin(), order.end(),
                   [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first > b.first; });
  if (topK > 0 && static_cast<size_t>(topK) < order.size()) order.resize(static_cast<size_t>(topK));
  indices.clear();
  float adaptive = nmsThreshold;
  for (const auto& candidate : order) {
    const int index = candidate.second;
    bool keep = true;
    for (int kept : indices) {
      if (overlap(bboxes[index], bboxes[kept]) > adaptive) {
        keep = false;
        break;
      }
    }
    if (!keep) continue;
    indices.push_back(index);
    if (static_cast<int>(indices.size()) >= limit) break;
    if (eta < 1.f && adaptive > 0.5f) adaptive *= eta;
  }
}

void NMSBoxes(const std::vector<cv::Rect2d>& bboxes, const std::vector<float>& scores, float scoreThreshold,
              float nmsThreshold, std::vector<int>& indices, float eta, int topK) {
  static const char* kFunction = "cv_nms::nuvex::NMSBoxes";
  check(bboxes.size() == scores.size(), "p_bboxes.size() == p_scores.size()", kFunction, __LINE__);
  check(scoreThreshold >= 0, "p_scoreThreshold >= 0", kFunction, __LINE__);
  check(nmsThreshold >= 0, "p_nmsThreshold >= 0", kFunction, __LINE__);
  check(eta > 0, "p_eta > 0", kFunction, __LINE__);
  NMSFast_(bboxes, scores, scoreThreshold, nmsThreshold, eta, topK, indices, rectOverlap, INT_MAX);
}

}  // namespace cv_nms::nuvex
