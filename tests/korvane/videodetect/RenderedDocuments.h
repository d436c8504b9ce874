// Frames of the reader's glass drawn here: a dark background with bright
// documents of ISO/IEC 7810 sizes at a chosen resolution and angle.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace videodetect_test {

// ISO/IEC 7810 sizes (mm) and the open-passport spread.
struct DocSize {
  float length;
  float width;
};
inline constexpr DocSize kId1{85.60f, 53.98f};
inline constexpr DocSize kId2{105.0f, 74.0f};
inline constexpr DocSize kId3{125.0f, 88.0f};
inline constexpr DocSize kSpread{176.0f, 125.0f};

// A document drawn at `pxPerMm`, centred at `centre` (px), its long side
// turned by `angle` degrees.
struct DrawnDoc {
  cv::Point2f centre;
  DocSize size;
  float angle;
  float pxPerMm;

  cv::RotatedRect rect() const {
    return cv::RotatedRect(centre, cv::Size2f(size.length * pxPerMm, size.width * pxPerMm), angle);
  }
  std::array<cv::Point2f, 4> corners() const {
    std::array<cv::Point2f, 4> c;
    rect().points(c.data());
    return c;
  }
};

// Fills the document's outline with `value` into `frame`.
inline void Draw(cv::Mat& frame, const DrawnDoc& doc, uint8_t value) {
  const auto c = doc.corners();
  std::vector<cv::Point> poly;
  for (const auto& p : c) poly.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  cv::fillConvexPoly(frame, poly, cv::Scalar(value), cv::LINE_8);
}

inline cv::Mat Frame(cv::Size size, const std::vector<DrawnDoc>& docs, uint8_t value) {
  cv::Mat f = cv::Mat::zeros(size, CV_8UC1);
  for (const auto& d : docs) Draw(f, d, value);
  return f;
}

// The oracle: the minimum-area rectangle of the drawn outline's pixels.
inline cv::RotatedRect Oracle(const cv::Mat& binary) {
  std::vector<cv::Point> pts;
  cv::findNonZero(binary, pts);
  return cv::minAreaRect(pts);
}

// The long side's length, the short side's and the long axis' direction in
// [0, 180).
struct Axis {
  float length;
  float width;
  float direction;
};
inline Axis AxisOf(const cv::RotatedRect& r) {
  Axis a{};
  if (r.size.width >= r.size.height) {
    a = {r.size.width, r.size.height, r.angle};
  } else {
    a = {r.size.height, r.size.width, r.angle + 90.0f};
  }
  a.direction = std::fmod(std::fmod(a.direction, 180.0f) + 180.0f, 180.0f);
  return a;
}
inline float DirectionDifference(float a, float b) {
  float d = std::fabs(a - b);
  d = std::fmod(d, 180.0f);
  return std::min(d, 180.0f - d);
}

// The largest distance from a drawn corner to the nearest of `found`.
inline float CornerError(const std::array<cv::Point2f, 4>& drawn, const cv::Point2f found[4]) {
  float worst = 0;
  for (const auto& d : drawn) {
    float best = 1e9f;
    for (int i = 0; i < 4; ++i) best = std::min(best, static_cast<float>(cv::norm(d - found[i])));
    worst = std::max(worst, best);
  }
  return worst;
}

}  // namespace videodetect_test
