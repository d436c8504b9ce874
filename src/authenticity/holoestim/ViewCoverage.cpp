#include "authenticity/holoestim/ViewCoverage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace choloestimation {

bool estimateViewAngles(cv::Size document, cv::Size image, const cv::Point2d points[4], ViewAngles& out) {
  // Sizes of no document or beyond any camera give no view.
  constexpr int kLargest = 1000000;
  if (document.width <= 0 || document.height <= 0 || image.width <= 0 || image.height <= 0 ||
      document.width > kLargest || document.height > kLargest || image.width > kLargest || image.height > kLargest)
    return false;
  const double ex = static_cast<double>(image.width - document.width) * 0.5;
  const double ey = static_cast<double>(image.height - document.height) * 0.5;
  const double W = document.width;
  const double H = document.height;
  const std::vector<cv::Point3d> model = {{ex, ey, 0.0}, {W + ex, ey, 0.0}, {W + ex, H + ey, 0.0}, {ex, H + ey, 0.0}};
  const std::vector<cv::Point2d> observed(points, points + 4);
  // Corners that enclose no area show no document.
  double twiceArea = 0.0;
  for (size_t i = 0; i < 4; ++i) {
    const cv::Point2d& p = observed[i];
    const cv::Point2d& q = observed[(i + 1) % 4];
    twiceArea += p.x * q.y - q.x * p.y;
  }
  if (!std::isfinite(twiceArea) || std::fabs(twiceArea) < 2.0) return false;
  const double w = image.width;
  const cv::Matx33d camera(w, 0.0, static_cast<double>(image.width / 2), 0.0, w, static_cast<double>(image.height / 2),
                           0.0, 0.0, 1.0);
  const cv::Mat distortion = cv::Mat::zeros(4, 1, CV_64F);
  cv::Mat rvec, tvec;
  bool solved = false;
  try {
    solved = cv::solvePnP(model, observed, camera, distortion, rvec, tvec, false, 4);
  } catch (const cv::Exception&) {
    solved = false;
  }
  if (!solved || rvec.total() != 3 || tvec.total() != 3) return false;
  // The solver answers every time, sometimes with a pose that does not put
  // the corners where they were seen (degenerate corners, or the mirrored
  // pose of a steep view): such a pose is no view of the document.
  std::vector<cv::Point2d> reprojected;
  cv::projectPoints(model, rvec, tvec, camera, distortion, reprojected);
  double error = 0.0;
  for (size_t i = 0; i < 4; ++i) error += cv::norm(reprojected[i] - observed[i]);
  const double diagonal = std::hypot(static_cast<double>(image.width), static_cast<double>(image.height));
  if (!std::isfinite(error) || error / 4.0 > std::max(2.0, 0.01 * diagonal)) return false;
  cv::Mat rotation;
  cv::Rodrigues(rvec, rotation);
  const cv::Matx33d R(rotation);
  const cv::Vec3d t(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
  const cv::Vec3d C = -(R.t() * t);
  const cv::Vec3d P4(ex + W / 2.0, ey, 0.0);
  const cv::Vec3d P5(ex + W / 2.0, ey + H / 2.0, 0.0);
  const cv::Vec3d P6(ex + W / 2.0, ey + H / 2.0, -H / 2.0);
  const cv::Vec3d P0(ex, ey, 0.0);
  const cv::Vec3d n = (P5 - P4).cross(P0 - P4);
  const double nn = n.dot(n);
  if (!(nn > 0.0)) return false;
  const cv::Vec3d F = C + n * ((P4 - C).dot(n) / nn);
  const double m = P5[0] - F[0];
  const double o = P5[1] - F[1];
  const double length = std::sqrt(m * m + o * o);
  const double pi = 4.0 * std::atan(1.0);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  double azimuth = std::acos(std::clamp(o / length, -1.0, 1.0));
  if (m < 0.0) azimuth = 2.0 * pi - azimuth;
  const double s = P6[2] > P5[2] ? 1.0 : -1.0;
  const cv::Vec3d toCamera = C - P5;
  const double distance = std::sqrt(toCamera.dot(toCamera));
  if (!(distance > 0.0) || !std::isfinite(distance)) return false;
  const double tilt = std::acos(std::clamp(s * (C[2] - P5[2]) / distance, -1.0, 1.0));
  if (!std::isfinite(tilt) || !std::isfinite(azimuth)) return false;
  out.tilt = tilt;
  out.azimuth = azimuth;
  return true;
}

bool ViewCoverage::create() {
  map_ = cv::Mat::zeros(kRows, kColumns, CV_8UC1);
  lastRow_ = -1;
  lastColumn_ = 0;
  lastTilt_ = 0;
  lastAzimuth_ = 0;
  return !map_.empty();
}

void ViewCoverage::release() {
  map_.release();
  lastRow_ = -1;
}

int32_t ViewCoverage::markViewCell(double tiltDegrees, double azimuthDegrees) {
  if (map_.empty()) return 0;
  int32_t column = 0;
  if (lastRow_ < 0 || tiltDegrees > 1.5) {
    column = static_cast<int32_t>(std::round(azimuthDegrees / 10.0));
    lastTilt_ = static_cast<int32_t>(std::round(tiltDegrees));
    lastAzimuth_ = static_cast<int32_t>(std::round(azimuthDegrees));
  } else {
    // Nearly straight on, the azimuth says nothing: the previous one stands.
    column = lastColumn_;
    lastTilt_ = static_cast<int32_t>(std::round(tiltDegrees));
  }
  const int32_t row = std::clamp(static_cast<int32_t>(std::round(tiltDegrees / 5.0)), 0, kRows - 1);
  column = std::clamp(column, 0, kColumns - 1);
  uint8_t& cell = map_.at<uint8_t>(row, column);
  if (cell == 0) cell = 255;
  lastRow_ = row;
  lastColumn_ = column;
  return percent();
}

int32_t ViewCoverage::percent() const {
  if (map_.empty()) return 0;
  std::vector<int32_t> counts(kColumns, 0);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      if (map_.at<uint8_t>(r, c) != 0) ++counts[c];
  int32_t sum = 0;
  int32_t taken = 0;
  for (int k = 0; k < 5; ++k) {
    const auto best = std::max_element(counts.begin(), counts.end());
    if (*best <= 0) break;
    sum += std::min(*best, 6);
    ++taken;
    *best = 0;
  }
  if (taken == 0) return 0;
  // (sum / (6 x taken)) x 100 x (taken / 5) is sum x 100 / 30: five
  // directions of six tilt steps make 100. Whole numbers keep it exact; in
  // double precision three single steps over three columns came out as 9.
  return sum * 100 / 30;
}

}  // namespace choloestimation
