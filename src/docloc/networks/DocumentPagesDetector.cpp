#include "docloc/networks/DocumentPagesDetector.h"

#include <cmath>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "docloc/networks/TensorHelpers.h"

namespace nuvex {
namespace {

double perimeter(const std::vector<cv::Point2f>& p) {
  double sum = 0;
  for (size_t i = 0; i < p.size(); ++i) sum += cv::norm(p[i] - p[(i + 1) % p.size()]);
  return sum;
}

}  // namespace

DocumentPagesDetector::DocumentPagesDetector() : DnnHolder("DNN_docDetect.dat", "FullDocument", "detector", -1, -1, -1) {}

cv::Mat DocumentPagesDetector::computeInputTransform(float W, float H, int32_t netWidth, int32_t netHeight) {
  if (W <= 0 || H <= 0 || netWidth <= 0 || netHeight <= 0) return cv::Mat();
  const float w = static_cast<float>(netWidth), h = static_cast<float>(netHeight);
  float r = w / h;
  if (H > W) r = 1.0f / r;
  float x0 = 0, x1 = W, y0 = 0, y1 = H;
  if (W / H > r) {
    const float f = (W / r - H) * 0.5f;
    y0 = -f;
    y1 = H + f;
  } else {
    const float f = (H * r - W) * 0.5f;
    x0 = -f;
    x1 = W + f;
  }
  std::vector<cv::Point2f> s{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const std::vector<cv::Point2f> d{{0, h}, {w, h}, {w, 0}, {0, 0}};
  if (H > W) s = {s[3], s[0], s[1], s[2]};
  return cv::getPerspectiveTransform(s, d);
}

int DocumentPagesDetector::preprocess(const cv::Mat& image, std::vector<uint8_t>& blob) {
  blob.clear();
  if (!image.empty() && image.channels() != inputChannels) return 2;
  inputTransform = computeInputTransform(imageWidth, imageHeight, netInputWidth, netInputHeight);
  if (inputTransform.empty()) return 2;
  cv::Mat warped;
  cv::warpPerspective(image, warped, inputTransform, cv::Size(netInputWidth, netInputHeight), interpolation,
                      cv::BORDER_CONSTANT, cv::Scalar(64, 177, 0, 0));
  if (warped.empty()) return 2;
  matsToByteTensorData({warped}, blob, channelsLast);
  return blob.empty() ? 2 : 0;
}

int DocumentPagesDetector::postprocess(const std::vector<std::vector<float>>& outputs, std::vector<DetectedPage>& pages,
                                       const cv::Mat& transform, const std::vector<int32_t>& classFilter) const {
  if (outputs.empty()) return 0;
  if (transform.empty()) return 2;
  cv::Mat inverse;
  if (cv::invert(transform, inverse, cv::DECOMP_LU) == 0 || inverse.empty()) return 2;
  for (const std::vector<float>& output : outputs) {
    if (output.empty() || output.size() % 10 != 0) continue;
    for (const std::vector<float>& row : splitToRows(output, 10)) {
      if (!classFilter.empty() &&
          std::find(classFilter.begin(), classFilter.end(), static_cast<int32_t>(row[9])) == classFilter.end())
        continue;
      std::vector<cv::Point2f> p{{row[0], row[1]}, {row[2], row[3]}, {row[4], row[5]}, {row[6], row[7]}};
      const std::vector<cv::Point2f> crossed{p[0], p[1], p[3], p[2]};
      if (perimeter(crossed) < perimeter(p)) p = crossed;
      const double a = cv::norm(p[1] - p[2]) + cv::norm(p[3] - p[0]);
      const double b = cv::norm(p[0] - p[1]) + cv::norm(p[2] - p[3]);
      if (a > b) p = {p[1], p[2], p[3], p[0]};
      std::vector<cv::Point2f> back;
      cv::perspectiveTransform(p, back, inverse);
      if (back.size() != 4) continue;
      pages.push_back({back, row.size() >= 9 ? row[8] : 1.0f});
    }
  }
  return pages.empty() ? 2 : 0;
}

int DocumentPagesDetector::process(const cv::Mat& image, std::vector<DetectedPage>& pages) {
  common::log::function_scope fs_("nuvex::DocumentPagesDetector::process");
  try {
    if (image.empty()) {
      fs_.log(common::log::level::Error, "Error! Empty input image.");
      return 2;
    }
    imageWidth = static_cast<float>(image.cols);
    imageHeight = static_cast<float>(image.rows);
    pages.clear();
    if (!ready || !runner) {
      fs_.log(common::log::level::Error, "Error! The pages detector network is not loaded.");
      return 2;
    }
    std::vector<uint8_t> blob;
    if (preprocess(image, blob) != 0) {
      fs_.log(common::log::level::Error, "Error! Empty input blob has been received.");
      return 2;
    }
    const std::vector<std::vector<float>> extra{{secondThreshold}, {firstThreshold}};
    std::vector<std::vector<float>> outputs;
    fs_.log("DocumentPagesDetector runner: start.");
    runner->run(batchValue, std::vector<std::vector<uint8_t>>{std::move(blob)}, extra, outputs);
    fs_.log("DocumentPagesDetector runner: finish.");
    if (outputs.empty() || outputs.front().empty()) {
      fs_.log("Pages detector's outputs are empty.");
      return 0;
    }
    if (postprocess(outputs, pages, inputTransform, {}) != 0 || pages.empty()) {
      fs_.log(common::log::level::Error, "Error! Something went wrong in postprocess()");
      return 2;
    }
    for (size_t i = 0; i < pages.size(); ++i) {
      const auto& q = pages[i].points;
      fs_.log("Detected page {}: p1: {};{}, p2: {};{}, p3: {};{}, p4: {};{}, prob: {}", i, q[0].x, q[0].y, q[1].x,
              q[1].y, q[2].x, q[2].y, q[3].x, q[3].y, pages[i].probability);
    }
    return 0;
  } catch (const std::exception&) {
    fs_.log(common::log::level::Error, "Caught exception while running pages detector NN.");
    pages.clear();
    return 2;
  }
}

}  // namespace nuvex
