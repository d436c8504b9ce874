/*
 * Turns a grey scene into the light on a sensor and then into raw Bayer bytes. ImageThroughLens
 * makes three linear float planes by resizing, blurring, darkening and colouring the scene;
 * AutoWhiteBalanceGains can derive site gains from those planes, and MosaicFrame scales and
 * interleaves them into the caller's buffer. Input that ImageThroughLens rejects yields empty
 * planes, which the two later steps detect. The functions keep no state except a falloff map
 * cached per thread.
 */
#include "platform/simreader/SimOptics.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace platform::simboard {

LightCast LightCastFor(int32_t lightMode) {
  switch (lightMode) {
    case 1:  // white: a warm lamp
      return {1.0, 0.96, 0.82, 0};
    case 2:  // infrared: passes every colour filter, the red one best
      return {0.92, 0.78, 0.74, 0};
    case 3:
    case 30:  // ultraviolet: a trace of violet, the rest is luminescence
      return {0.01, 0.02, 0.05, 0.9};
    case 18:
      return {0.08, 0.25, 1.0, 0};
    case 19:
      return {0.1, 0.7, 0.8, 0};
    case 20:
      return {0.15, 1.0, 0.2, 0};
    case 21:
      return {0.85, 0.8, 0.1, 0};
    case 22:
      return {1.0, 0.15, 0.05, 0};
    default:
      return {1, 1, 1, 0};
  }
}

double Cos4Falloff(const OpticsParams& optics, int32_t width, int32_t height, double x, double y) {
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  const double halfDiagonal = std::hypot(cx, cy);
  if (halfDiagonal <= 0) return 1;
  // At a corner tanAngle equals cornerTan; with 0.55, c2 is 1 / 1.3025 = 0.768 and the result
  // about 0.589.
  const double tanAngle = std::hypot(x - cx, y - cy) / halfDiagonal * optics.cornerTan;
  const double c2 = 1.0 / (1.0 + tanAngle * tanAngle);  // cos^2 of the field angle
  return c2 * c2;
}

double FocusBlurSigma(const OpticsParams& optics, int32_t focusPosition) {
  if (focusPosition < 0) return optics.baseBlur;
  // Ten positions away from the best focus, the defaults give 1.0 + 0.06 * 10 = 1.6 pixels.
  return optics.baseBlur + optics.blurPerStep * std::abs(focusPosition - optics.bestFocus);
}

namespace {

cv::Mat FalloffMap(const OpticsParams& optics, int32_t width, int32_t height) {
  // A sweep renders many frames of one size: the last map is kept per thread.
  thread_local struct {
    int32_t width = 0, height = 0;
    double cornerTan = -1;
    cv::Mat map;
  } last;
  // The key holds every input Cos4Falloff uses; a new one must join it or stale maps come back.
  // The returned Mat shares its pixels with the cache, so callers may only read it.
  if (last.width == width && last.height == height && last.cornerTan == optics.cornerTan) return last.map;
  cv::Mat map(height, width, CV_32F);
  for (int32_t y = 0; y < height; ++y) {
    float* row = map.ptr<float>(y);
    for (int32_t x = 0; x < width; ++x) row[x] = static_cast<float>(Cos4Falloff(optics, width, height, x, y));
  }
  last.width = width;
  last.height = height;
  last.cornerTan = optics.cornerTan;
  last.map = map;
  return map;
}

cv::Mat ThroughLens(const cv::Mat& grey, int32_t width, int32_t height, double sigma) {
  cv::Mat f;
  grey.convertTo(f, CV_32F);
  if (grey.cols == width && grey.rows == height) {
    if (sigma >= 0.05) cv::GaussianBlur(f, f, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    return f;
  }
  // A scene smaller than the frame is blurred at its own size (the sigma
  // scaled with it) before it is enlarged: the same picture for a fraction
  // of the work.
  const double sx = static_cast<double>(grey.cols) / width, sy = static_cast<double>(grey.rows) / height;
  // A scene a quarter of the frame's size in both directions turns sigma 4 into 1. If the scaled
  // sigma falls under 0.05 there is no blur at all, as the check after the resize covers only
  // scenes that are not smaller in both directions.
  if (sx < 1 && sy < 1 && sigma * std::min(sx, sy) >= 0.05)
    cv::GaussianBlur(f, f, cv::Size(0, 0), sigma * sx, sigma * sy, cv::BORDER_REPLICATE);
  cv::Mat scaled;
  cv::resize(f, scaled, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  if (!(sx < 1 && sy < 1) && sigma >= 0.05)
    cv::GaussianBlur(scaled, scaled, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
  return scaled;
}

}  // namespace

OpticalImage ImageThroughLens(const cv::Mat& scene, const cv::Mat& luminescence, const OpticsParams& optics,
                              const LightCast& light, int32_t width, int32_t height, int32_t focusPosition) {
  OpticalImage out;
  out.width = width;
  out.height = height;
  // width and height are already set here, so a rejected scene is recognised by its empty planes
  // and not by its size.
  if (scene.empty() || scene.type() != CV_8UC1 || width <= 0 || height <= 0) return out;
  const double sigma = FocusBlurSigma(optics, focusPosition);
  cv::Mat lit = ThroughLens(scene, width, height, sigma);
  const cv::Mat falloff = FalloffMap(optics, width, height);
  cv::multiply(lit, falloff, lit);
  out.red = lit * light.red;
  out.green = lit * light.green;
  out.blue = lit * light.blue;
  if (light.ultraviolet > 0) {
    cv::Mat glow;
    // lit already carries the falloff and must not be multiplied by it again; a separate
    // luminescence picture passes through the same lens and falloff first.
    if (luminescence.empty() || luminescence.type() != CV_8UC1)
      glow = lit;
    else {
      glow = ThroughLens(luminescence, width, height, sigma);
      cv::multiply(glow, falloff, glow);
    }
    // Luminescence is mostly blue, with a little green and less red.
    out.blue += glow * light.ultraviolet;
    // For a white scene at the centre under mode 30, blue reaches 255 * (0.05 + 0.9) = 242, green
    // 255 * (0.02 + 0.225) = 62 and red 255 * (0.01 + 0.09) = 25.5.
    out.green += glow * (0.25 * light.ultraviolet);
    out.red += glow * (0.1 * light.ultraviolet);
  }
  return out;
}

std::array<double, 4> AutoWhiteBalanceGains(const OpticalImage& image, const BayerLayout& layout) {
  std::array<double, 4> gains{1, 1, 1, 1};
  if (image.green.empty()) return gains;
  const double g = cv::mean(image.green)[0];
  const double r = cv::mean(image.red)[0];
  const double b = cv::mean(image.blue)[0];
  for (int site = 0; site < 4; ++site) {
    const BayerColour c = layout.site[site];
    // Means of 100 red, 96 green and 82 blue give gains of 0.96 and 1.17; the threshold avoids
    // dividing by a dark channel's mean.
    if (c == BayerColour::Red && r > 1e-6) gains[site] = g / r;
    if (c == BayerColour::Blue && b > 1e-6) gains[site] = g / b;
  }
  return gains;
}

void MosaicFrame(const OpticalImage& image, const BayerLayout& layout, double levelScale,
                 const std::array<double, 4>& siteGains, double blackLevel, uint8_t* out) {
  if (out == nullptr || image.green.empty()) return;
  // The order must match the values of BayerColour, which index this array.
  const cv::Mat* plane[3] = {&image.red, &image.green, &image.blue};
  std::array<float, 4> factor{};
  for (int site = 0; site < 4; ++site) factor[site] = static_cast<float>(levelScale * siteGains[site]);
  const float black = static_cast<float>(blackLevel);
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* dst = out + static_cast<size_t>(y) * image.width;
    for (int32_t x = 0; x < image.width; ++x) {
      const int site = ((y & 1) << 1) | (x & 1);
      const float v = plane[static_cast<int>(layout.site[site])]->ptr<float>(y)[x] * factor[site] + black;
      // Clipping has to precede the cast, since a value over 255 would otherwise wrap to a dark
      // one.
      dst[x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
}

cv::Mat GreyCard(int32_t width, int32_t height, uint8_t level) {
  return cv::Mat(std::max(height, 1), std::max(width, 1), CV_8UC1, cv::Scalar(level));
}

cv::Mat DocumentOnDark(int32_t width, int32_t height, cv::Rect document, uint8_t paper, uint8_t ground) {
  cv::Mat scene(std::max(height, 1), std::max(width, 1), CV_8UC1, cv::Scalar(ground));
  // The intersection cuts off a document that overhangs the scene, because OpenCV throws on a
  // region outside the matrix.
  const cv::Rect inside = document & cv::Rect(0, 0, scene.cols, scene.rows);
  if (inside.area() > 0) scene(inside).setTo(cv::Scalar(paper));
  return scene;
}

}  // namespace platform::simboard
