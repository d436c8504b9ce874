// Synthetic test images for the WSQ tests: fingerprint-like ridge patterns
// and error measures.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace wsq_test {

// Curved ridges about a core point (period about 9 pixels, as at 500 ppi),
// inside an oval pad on a light background, with Gaussian sensor noise.
inline std::vector<uint8_t> fingerprint(int width, int height, double noise_sigma = 6.0, unsigned seed = 1) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, noise_sigma);
  const double cx = width * 0.52;
  const double cy = height * 0.45;
  const double period = 9.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double dx = x - cx;
      double dy = (y - cy) * 1.3;
      double r = std::sqrt(dx * dx + dy * dy);
      // Loop-like warping: the phase bends with the angle about the core.
      double phase = 2 * M_PI * r / period + 2.5 * std::sin(std::atan2(dy, dx) * 2) + 0.002 * x * y / period;
      double ridge = 0.5 + 0.5 * std::sin(phase);
      double ex = dx / (width * 0.45);
      double ey = (y - cy) / (height * 0.52);
      double inside = std::clamp(1.5 - 1.5 * (ex * ex + ey * ey), 0.0, 1.0);
      double v = 235 - inside * 190 * ridge + noise(rng);
      px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  return px;
}

inline std::vector<uint8_t> noise_image(int width, int height, unsigned seed) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
  std::mt19937 rng(seed);
  for (auto& p : px) p = static_cast<uint8_t>(rng() & 0xFF);
  return px;
}

inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  if (se == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

inline int max_abs_error(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

}  // namespace wsq_test
