// WSQ quantiser and bit allocation.
#include "imaging/wsq/quantiser.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace wsq::detail {

namespace {

constexpr double bin_centre = 0.44;
constexpr double zero_bin_ratio = 1.2;
// Subbands whose variance is below this carry nothing worth coding.
constexpr double min_variance = 1.01;

// Weights of the eight large high-frequency subbands; all others weigh 1.
double weight(int k) {
  switch (k) {
    case 52: case 56: return 1.32;
    case 53: case 58: return 1.08;
    case 54: case 57: return 1.42;
    case 55: case 59: return 1.08;
    default: return 1.0;
  }
}

// Share of the image's pixels that a subband holds, as the tree nominally cuts it.
double share(int k) {
  if (k < 4) return 1.0 / 1024;
  if (k < 51) return 1.0 / 256;
  return 1.0 / 16;
}

// Variance over the middle of a subband, away from the edges that the
// symmetric extension shapes; small subbands use all their samples.
double band_variance(const std::vector<float>& coeffs, int width, const region& b) {
  int x0 = b.width / 8;
  int y0 = 9 * b.height / 32;
  int nx = 3 * b.width / 4;
  int ny = 7 * b.height / 16;
  if (static_cast<long>(nx) * ny < 2) {
    x0 = y0 = 0;
    nx = b.width;
    ny = b.height;
  }
  double n = static_cast<double>(nx) * ny;
  if (n < 1) return 0;
  if (n < 2) {
    // A lone sample (tiny images) has no spread of its own; take its energy
    // about zero, the mean that a detail subband has.
    double v = coeffs[static_cast<size_t>(b.y) * static_cast<size_t>(width) + static_cast<size_t>(b.x)];
    return v * v;
  }
  double sum = 0;
  double squares = 0;
  for (int y = b.y + y0; y < b.y + y0 + ny; ++y) {
    const float* row = &coeffs[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (int x = b.x + x0; x < b.x + x0 + nx; ++x) {
      double v = row[x];
      sum += v;
      squares += v * v;
    }
  }
  return std::max(0.0, (squares - sum * sum / n) / (n - 1));
}

double band_peak(const std::vector<float>& coeffs, int width, const region& b) {
  double peak = 0;
  for (int y = b.y; y < b.y + b.height; ++y) {
    const float* row = &coeffs[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (int x = b.x; x < b.x + b.width; ++x) peak = std::max(peak, std::fabs(double{row[x]}));
  }
  return peak;
}

}  // namespace

quantisation_table design_quantiser(const std::vector<float>& coeffs, int width, const decomposition& d,
                                    double bitrate) {
  std::array<double, coded_subbands> sigma{};
  std::array<double, coded_subbands> relative{};  // bin width × q
  std::array<bool, coded_subbands> coded{};
  for (int k = 0; k < coded_subbands; ++k) {
    double var = band_variance(coeffs, width, d.subbands[k]);
    sigma[k] = std::sqrt(var);
    coded[k] = var >= min_variance;
    relative[k] = k < 4 ? 1.0 : 10.0 / (weight(k) * std::log(std::max(var, min_variance)));
  }

  // Spread the bit budget by the high-rate rule; a subband whose share comes
  // out negative (bin wider than five standard deviations) is dropped and the
  // budget spread again over the rest.
  double q = 0;
  for (;;) {
    double total_share = 0;
    double log_product = 0;
    for (int k = 0; k < coded_subbands; ++k) {
      if (!coded[k]) continue;
      total_share += share(k);
      log_product += share(k) * std::log(sigma[k] / relative[k]);
    }
    if (total_share == 0) break;
    q = std::pow(2.0, bitrate / total_share - 1.0) / 2.5 / std::exp(log_product / total_share);
    bool dropped = false;
    for (int k = 0; k < coded_subbands; ++k) {
      if (coded[k] && relative[k] / q >= 5.0 * sigma[k]) {
        coded[k] = false;
        dropped = true;
      }
    }
    if (!dropped) break;
  }

  quantisation_table t;
  t.bin_centre = stored16(bin_centre);
  for (int k = 0; k < coded_subbands; ++k) {
    if (!coded[k] || !(q > 0)) continue;
    // At very high bit rates the bins would get so narrow that indices
    // overflow the 16 bits the entropy coder carries; widen them instead.
    const region& band = d.subbands[k];
    double narrowest = band_peak(coeffs, width, band) / (max_quantised - 512);
    double width_k = std::max(relative[k] / q, narrowest);
    t.bin_width[k] = stored16(width_k);
    t.zero_width[k] = stored16(zero_bin_ratio * width_k);
  }
  return t;
}

int32_t quantise(float a, double q, double z) {
  if (!(q > 0)) return 0;
  double half = z / 2;
  double p = 0;
  if (a > half)
    p = std::floor((a - half) / q) + 1;
  else if (a < -half)
    p = std::ceil((a + half) / q) - 1;
  return static_cast<int32_t>(std::clamp(p, -double{max_quantised}, double{max_quantised}));
}

float dequantise(int32_t p, double q, double z, double c) {
  if (p > 0) return static_cast<float>((p - c) * q + z / 2);
  if (p < 0) return static_cast<float>((p + c) * q - z / 2);
  return 0.0f;
}

}  // namespace wsq::detail
