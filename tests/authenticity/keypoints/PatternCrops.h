// Textured pattern crops drawn here with a fixed seed: guilloche curves,
// rows of microprint and a photo-like field of soft ellipses, and the same
// crop moved by a known amount inside a larger sample with noise, blur, a
// brightness change or a part erased.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace croptest {

// Every draw of the generator stands in a statement of its own: the order in
// which the arguments of one call are evaluated is unspecified (the two
// compilers take them in opposite orders), and draws inside one call would
// give each compiler a crop of its own.

enum class Texture { Guilloche, Microprint, Photo };

inline cv::Mat drawCrop(Texture texture, cv::Size size, uint64_t seed = 7) {
  cv::Mat m(size, CV_8UC1, cv::Scalar(200));
  cv::RNG rng(seed);
  switch (texture) {
    case Texture::Guilloche:
      for (int k = 0; k < 9; ++k) {
        const double a = 6 + 3 * k, f = 0.03 + 0.011 * k, phase = rng.uniform(0.0, 6.28);
        std::vector<cv::Point> line;
        for (int x = 0; x < size.width; ++x)
          line.emplace_back(x, static_cast<int>(size.height / 2 + a * std::sin(f * x + phase) +
                                                 0.6 * a * std::sin(2.7 * f * x)));
        cv::polylines(m, line, false, cv::Scalar(40 + 10 * (k % 3)), 1 + k % 2, cv::LINE_8);
      }
      for (int i = 0; i < 60; ++i) {
        const int grey = rng.uniform(0, 90), radius = rng.uniform(2, 6);
        const int y = rng.uniform(0, size.height), x = rng.uniform(0, size.width);
        cv::circle(m, cv::Point(x, y), radius, cv::Scalar(grey), cv::FILLED, cv::LINE_8);
      }
      break;
    case Texture::Microprint:
      for (int y = 10; y < size.height; y += 12) {
        std::string text;
        for (int i = 0; i < size.width / 6; ++i) text += static_cast<char>('A' + rng.uniform(0, 26));
        cv::putText(m, text, cv::Point(rng.uniform(0, 4), y), cv::FONT_HERSHEY_PLAIN, 0.7, cv::Scalar(30), 1,
                    cv::LINE_8);
      }
      break;
    case Texture::Photo:
      for (int i = 0; i < 70; ++i) {
        const int grey = rng.uniform(0, 255), angle = rng.uniform(0, 180);
        const int h = rng.uniform(3, 18), w = rng.uniform(3, 18);
        const int y = rng.uniform(0, size.height), x = rng.uniform(0, size.width);
        cv::ellipse(m, cv::Point(x, y), cv::Size(w, h), angle, 0, 360, cv::Scalar(grey), cv::FILLED, cv::LINE_8);
      }
      break;
  }
  return m;
}

enum class Damage { None, Noise, Blur, Brighter, Erased };

// The crop placed at (margin + dx, margin + dy) in a sample larger by twice
// the margin, over a flat background, then damaged.
inline cv::Mat shiftedSample(const cv::Mat& crop, int margin, int dx, int dy, Damage damage, uint64_t seed = 11) {
  cv::Mat sample(crop.rows + 2 * margin, crop.cols + 2 * margin, CV_8UC1, cv::Scalar(200));
  crop.copyTo(sample(cv::Rect(margin + dx, margin + dy, crop.cols, crop.rows)));
  cv::RNG rng(seed);
  switch (damage) {
    case Damage::None:
      break;
    case Damage::Noise: {
      cv::Mat noise(sample.size(), CV_16SC1);
      rng.fill(noise, cv::RNG::NORMAL, 0, 6);
      cv::Mat wide;
      sample.convertTo(wide, CV_16SC1);
      wide += noise;
      wide.convertTo(sample, CV_8UC1);
      break;
    }
    case Damage::Blur:
      cv::GaussianBlur(sample, sample, cv::Size(3, 3), 0.8);
      break;
    case Damage::Brighter:
      sample.convertTo(sample, CV_8UC1, 0.9, 25);
      break;
    case Damage::Erased:
      sample(cv::Rect(margin + dx, margin + dy, crop.cols / 4, crop.rows)).setTo(cv::Scalar(200));
      break;
  }
  return sample;
}

// Key points of a crop with their descriptors.
struct Points {
  std::vector<cv::KeyPoint> keyPoints;
  cv::Mat descriptors;
};

// The key points whose descriptor no other key point of the crop comes
// near: each is matched to itself only.
inline Points uniquePoints(const Points& in) {
  Points out;
  for (int i = 0; i < in.descriptors.rows; ++i) {
    double nearest = 1e9;
    for (int j = 0; j < in.descriptors.rows; ++j)
      if (j != i) nearest = std::min(nearest, cv::norm(in.descriptors.row(i), in.descriptors.row(j), cv::NORM_L2));
    if (nearest < 150.0) continue;
    out.keyPoints.push_back(in.keyPoints[static_cast<size_t>(i)]);
    out.descriptors.push_back(in.descriptors.row(i).clone());
  }
  return out;
}

}  // namespace croptest
