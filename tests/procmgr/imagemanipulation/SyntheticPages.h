// Synthetic page pictures for the registration and torch tests: a seeded
// texture of printed-looking shapes and text on a light page.
#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace synthetic {

// A three-channel page of the size with grey levels kept between 30 and 180.
inline cv::Mat texturedPage(cv::Size size, uint64_t seed = 7) {
  cv::RNG rng(seed);
  cv::Mat page(size, CV_8UC3, cv::Scalar(170, 175, 180));
  const int shapes = size.area() / 4000;
  for (int i = 0; i < shapes; ++i) {
    // One draw per statement: the argument order of a call is the compiler's.
    const int y = rng.uniform(0, size.height);
    const int x = rng.uniform(0, size.width);
    const cv::Point p(x, y);
    const int red = rng.uniform(30, 140);
    const int green = rng.uniform(30, 140);
    const int blue = rng.uniform(30, 140);
    const cv::Scalar colour(blue, green, red);
    switch (rng.uniform(0, 3)) {
      case 0: {
        const int h = rng.uniform(6, 40);
        const int w = rng.uniform(6, 40);
        cv::rectangle(page, cv::Rect(p, cv::Size(w, h)), colour, cv::FILLED);
        break;
      }
      case 1:
        cv::circle(page, p, rng.uniform(4, 20), colour, 2);
        break;
      default: {
        std::string text;
        for (int c = 0; c < 5; ++c) text += static_cast<char>('A' + rng.uniform(0, 26));
        cv::putText(page, text, p, cv::FONT_HERSHEY_SIMPLEX, 0.6, colour, 2);
      }
    }
  }
  return page;
}

inline cv::Mat grey(const cv::Mat& colour) {
  cv::Mat out;
  cv::cvtColor(colour, out, cv::COLOR_BGR2GRAY);
  return out;
}

// Where the transform takes a point.
inline cv::Point2d apply(const cv::Mat& h, cv::Point2d p) {
  const double x = h.at<double>(0, 0) * p.x + h.at<double>(0, 1) * p.y + h.at<double>(0, 2);
  const double y = h.at<double>(1, 0) * p.x + h.at<double>(1, 1) * p.y + h.at<double>(1, 2);
  const double w = h.at<double>(2, 0) * p.x + h.at<double>(2, 1) * p.y + h.at<double>(2, 2);
  return {x / w, y / w};
}

// The largest corner distance between two transforms over the frame.
inline double cornerError(const cv::Mat& a, const cv::Mat& b, cv::Size size) {
  double worst = 0;
  for (cv::Point2d p : {cv::Point2d(0, 0), cv::Point2d(size.width, 0), cv::Point2d(0, size.height),
                        cv::Point2d(size.width, size.height)})
    worst = std::max(worst, cv::norm(apply(a, p) - apply(b, p)));
  return worst;
}

}  // namespace synthetic
