#include "docloc/networks/TensorHelpers.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

namespace nuvex {

std::vector<std::vector<float>> splitToRows(const std::vector<float>& values, size_t length) {
  std::vector<std::vector<float>> rows;
  if (values.empty() || length == 0) return rows;
  const size_t count = values.size() / length;
  const size_t extra = values.size() % length;
  size_t at = 0;
  for (size_t r = 0; r < count; ++r) {
    const size_t n = length + (r < extra ? 1 : 0);
    rows.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(at), values.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return rows;
}

int decodeDetectionBoxes(const std::vector<std::vector<float>>& outputs, std::vector<DetectionBox>& boxes,
                         const cv::Mat& transform, const std::vector<int32_t>& classFilter) {
  if (outputs.empty()) return 0;
  if (transform.empty()) return 2;
  cv::Mat inverse;
  if (cv::invert(transform, inverse, cv::DECOMP_LU) == 0 || inverse.empty()) return 2;
  for (const std::vector<float>& output : outputs) {
    if (output.empty() || output.size() % 6 != 0) continue;
    for (const std::vector<float>& row : splitToRows(output, 6)) {
      if (row.size() < 4) continue;
      if (row.size() >= 6 && !classFilter.empty() &&
          std::find(classFilter.begin(), classFilter.end(), static_cast<int32_t>(row[5])) == classFilter.end())
        continue;
      std::vector<cv::Point2f> in{{row[0], row[1]}, {row[2], row[3]}}, back;
      cv::perspectiveTransform(in, back, inverse);
      if (back.size() != 2) continue;
      DetectionBox b;
      b.x = std::min(back[0].x, back[1].x);
      b.y = std::min(back[0].y, back[1].y);
      b.width = std::fabs(back[1].x - back[0].x);
      b.height = std::fabs(back[1].y - back[0].y);
      b.score = row.size() >= 5 ? row[4] : 1.0f;
      boxes.push_back(b);
    }
  }
  return boxes.empty() ? 2 : 0;
}

}  // namespace nuvex
