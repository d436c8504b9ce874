// Template matching, contours and lines.
#include "dochelpers/imageops/TemplateLines.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

bool TemplateTooLarge(const cv::Mat& image, const cv::Mat& templ) {
  return templ.cols > image.cols || templ.rows > image.rows;
}

void BestPlace(const cv::Mat& map, int32_t mode, float* x, float* y, float* score) {
  double minimum = 0.0, maximum = 0.0;
  cv::Point minimumAt, maximumAt;
  cv::minMaxLoc(map, &minimum, &maximum, &minimumAt, &maximumAt);
  cv::Point place;
  double best = 0.0;
  switch (mode) {
    case 0:
      if (std::fabs(minimum) > maximum) {
        place = minimumAt;
        best = std::fabs(minimum);
      } else {
        place = maximumAt;
        best = std::fabs(maximum);
      }
      break;
    case 1:
      place = maximumAt;
      best = std::fabs(maximum);
      break;
    case 2:
      place = minimumAt;
      best = std::fabs(minimum);
      break;
    default: break;
  }
  *x = static_cast<float>(place.x);
  *y = static_cast<float>(place.y);
  *score = static_cast<float>(best);
}

}  // namespace

int32_t MatchTemplateMap(const cv::Mat& image, const cv::Mat& templ, cv::Mat& map) {
  if (image.empty() || templ.empty() || TemplateTooLarge(image, templ)) return 1;
  cv::matchTemplate(image, templ, map, cv::TM_CCOEFF_NORMED);
  return 0;
}

int32_t MatchTemplateFull(const cv::Mat& image, const cv::Mat& templ, float* x, float* y,
                          float* score, int32_t mode) {
  *x = *y = *score = 0.0f;
  if (image.empty() || templ.empty()) return -2;
  if (TemplateTooLarge(image, templ)) return -1;
  cv::Mat map;
  try {
    MatchTemplateMap(image, templ, map);
  } catch (const cv::Exception& e) {
    // Images the match refuses (mixed depths, too many channels): its
    // error code, told apart from the codes above.
    return 10 * e.code + 1;
  }
  BestPlace(map, mode, x, y, score);
  return 0;
}

int32_t MatchTemplateLocate(const cv::Mat& image, const cv::Mat& templ, float* x, float* y,
                            float* score, int32_t mode) {
  if (image.empty() || templ.empty()) return -1;
  *score = 0.0f;
  if (TemplateTooLarge(image, templ)) return -1;
  cv::Mat map;
  cv::matchTemplate(image, templ, map, cv::TM_CCOEFF_NORMED);
  if (map.empty()) return 0;
  BestPlace(map, mode, x, y, score);
  return 0;
}

int32_t FindExternalContours(const cv::Mat& binary, std::vector<std::vector<cv::Point>>& contours) {
  return FindContoursByMode(binary, contours, cv::RETR_EXTERNAL);
}

int32_t FindContoursByMode(const cv::Mat& binary, std::vector<std::vector<cv::Point>>& contours,
                           int32_t mode) {
  if (binary.empty()) return -1;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(binary, contours, hierarchy, mode, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
  return 0;
}

std::vector<DetectedLine> FindHoughLines(const cv::Mat& edges, int32_t type, double tolerance,
                                         double rhoResolution, double thetaResolution) {
  std::vector<DetectedLine> found;
  if (edges.empty() || type < 0 || type > 2) return found;
  auto inWindow = [type, tolerance](float degrees) {
    const double g = degrees;
    switch (type) {
      case 0: return g >= 90.0 - tolerance && g <= 90.0 + tolerance;
      case 1: return (g >= 0.0 && g <= tolerance) || (g >= 180.0 - tolerance && g <= 180.0);
      default: return g >= 0.0 && g <= 180.0;
    }
  };
  std::vector<cv::Vec2f> lines;
  cv::HoughLines(edges, lines, rhoResolution, thetaResolution, 100, 0, 0, 0, 3.141592653589793);
  for (const cv::Vec2f& hough : lines) {
    const float rho = hough[0];
    const float theta = hough[1];
    // 57.3 rather than 180 / pi: the callers' tolerances were tuned with it.
    if (!inWindow(theta * 57.3f)) continue;
    DetectedLine line;
    line.rho = rho;
    line.theta = theta;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    line.firstX = rho * c - 1000.0f * s;
    line.firstY = rho * s + 1000.0f * c;
    line.secondX = rho * c + 1000.0f * s;
    line.secondY = rho * s - 1000.0f * c;
    const int dx = static_cast<int>(line.secondX - line.firstX);
    const int dy = static_cast<int>(line.secondY - line.firstY);
    if (type == 0 && dx != 0) {
      line.centreCrossing = static_cast<float>(edges.cols / 2 - line.firstX) *
                                (static_cast<float>(dy) / static_cast<float>(dx)) +
                            line.firstY;
    } else if (type == 1 && dy != 0) {
      line.centreCrossing = static_cast<float>(edges.rows / 2 - line.firstY) *
                                (static_cast<float>(dx) / static_cast<float>(dy)) +
                            line.firstX;
    }
    found.push_back(std::move(line));
  }
  return found;
}

float PointSpreadRadius(const cv::Mat& image, int32_t mode, std::vector<cv::Point> points) {
  if (image.empty() || points.empty()) return 0.0f;
  cv::Mat xs(static_cast<int>(points.size()), 1, CV_64F);
  cv::Mat ys(static_cast<int>(points.size()), 1, CV_64F);
  for (size_t i = 0; i < points.size(); ++i) {
    xs.at<double>(static_cast<int>(i)) = points[i].x;
    ys.at<double>(static_cast<int>(i)) = points[i].y;
  }
  cv::Scalar mean, deviationX, deviationY;
  cv::meanStdDev(xs, mean, deviationX);
  cv::meanStdDev(ys, mean, deviationY);
  double deviation = 0.0;
  switch (mode) {
    case 0: deviation = deviationY[0]; break;
    case 1: deviation = deviationX[0]; break;
    default: deviation = std::max(deviationX[0], deviationY[0]); break;
  }
  // sqrt(3.84): the 95 % quantile of a chi-square with one degree of freedom.
  return std::sqrt(3.84f) * static_cast<float>(deviation);
}

int32_t CollectPointsNearLines(const cv::Mat& image, int32_t mode, std::vector<DetectedLine>& lines,
                               std::vector<cv::Point> points, float distance) {
  if (lines.empty() || points.empty() || image.empty()) return 0;
  if (distance == 0.0f) {
    distance = PointSpreadRadius(image, mode, points);
    if (distance == 0.0f) return 0;
  }
  std::vector<DetectedLine> kept;
  for (DetectedLine& line : lines) {
    const float x1 = line.firstX, y1 = line.firstY, x2 = line.secondX, y2 = line.secondY;
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y1 - y2) * (y1 - y2));
    line.pointFlags.resize(points.size(), 0);
    int32_t near = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const float x = static_cast<float>(points[i].x);
      const float y = static_cast<float>(points[i].y);
      const float d = y * (x2 - x1) / length + x * (y1 - y2) / length + (x1 * y2 - x2 * y1) / length;
      if (std::fabs(d) < distance) {
        line.pointFlags[i] = 1;
        ++near;
      }
    }
    if (near > 100) {
      line.nearPointCount = near;
      line.searchMode = mode;
      kept.push_back(std::move(line));
    }
  }
  std::sort(kept.begin(), kept.end(), [](const DetectedLine& a, const DetectedLine& b) {
    return a.nearPointCount > b.nearPointCount;
  });
  lines = std::move(kept);
  return 0;
}
