// WSQ wavelet decomposition and reconstruction.
#include "imaging/wsq/wavelet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace wsq::detail {

namespace {

// The four children of a split, in subband order: top-left, top-right,
// bottom-left, bottom-right. A child on the high side of an axis is inverted
// along it.
std::array<region, 4> split(const region& r) {
  int left = r.invert_x ? r.width / 2 : (r.width + 1) / 2;
  int top = r.invert_y ? r.height / 2 : (r.height + 1) / 2;
  int right = r.width - left;
  int bottom = r.height - top;
  return {region{r.x, r.y, left, top, false, false}, region{r.x + left, r.y, right, top, true, false},
          region{r.x, r.y + top, left, bottom, false, true},
          region{r.x + left, r.y + top, right, bottom, true, true}};
}

void place(std::array<region, subband_count>& bands, int first, const std::array<region, 4>& four) {
  for (int i = 0; i < 4; ++i) bands[first + i] = four[i];
}

// Whole-sample symmetric extension: the index in [0, n) that position i of
// the extended signal repeats.
int mirror(long i, int n) {
  if (n <= 1) return 0;
  long period = 2L * (n - 1);
  i %= period;
  if (i < 0) i += period;
  if (i >= n) i = period - i;
  return static_cast<int>(i);
}

double response_at(const std::vector<double>& taps, bool alternate) {
  double sum = 0;
  int half = static_cast<int>(taps.size() / 2);
  for (int t = -half; t <= half; ++t)
    sum += (alternate && (t & 1) ? -1.0 : 1.0) * taps[t + half];
  return sum;
}

// The reconstruction gain of an analysis pair at zero frequency; a perfect
// reconstruction bank gives 2.
double bank_gain(const transform_table& t) {
  return response_at(t.highpass, true) * response_at(t.lowpass, false) +
         response_at(t.lowpass, true) * response_at(t.highpass, false);
}

// Synthesis filters from analysis filters: the low-pass one is the
// alternating-sign high-pass analysis filter and vice versa, scaled so that
// the bank reconstructs exactly.
struct synthesis_bank {
  std::vector<double> lowpass;
  std::vector<double> highpass;
};

synthesis_bank make_synthesis(const transform_table& t) {
  double scale = 2.0 / bank_gain(t);
  auto alternate = [scale](const std::vector<double>& taps) {
    std::vector<double> out(taps.size());
    int half = static_cast<int>(taps.size() / 2);
    for (int i = -half; i <= half; ++i)
      out[i + half] = ((i & 1) ? -scale : scale) * taps[i + half];
    return out;
  };
  return {alternate(t.highpass), alternate(t.lowpass)};
}

struct scratch {
  std::vector<double> a;
  std::vector<double> b;
  std::vector<double> out;
};

void analyse_line(float* line, size_t step, int n, const transform_table& t, bool inverted, scratch& s) {
  if (n <= 0) return;
  const int a0 = static_cast<int>(t.lowpass.size() / 2);
  const int a1 = static_cast<int>(t.highpass.size() / 2);
  const int pad = std::max(a0, a1) + 1;
  s.a.resize(static_cast<size_t>(n + 2 * pad));
  for (int j = 0; j < n + 2 * pad; ++j) s.a[j] = line[static_cast<size_t>(mirror(j - pad, n)) * step];
  const double* x = s.a.data() + pad;
  const int low_count = (n + 1) / 2;
  const int high_count = n / 2;
  float* low = line + static_cast<size_t>(inverted ? high_count : 0) * step;
  float* high = line + static_cast<size_t>(inverted ? 0 : low_count) * step;
  const double* h0 = t.lowpass.data() + a0;
  const double* h1 = t.highpass.data() + a1;
  for (int k = 0; k < low_count; ++k) {
    double sum = 0;
    for (int i = -a0; i <= a0; ++i) sum += h0[i] * x[2 * k + i];
    low[static_cast<size_t>(k) * step] = static_cast<float>(sum);
  }
  for (int k = 0; k < high_count; ++k) {
    double sum = 0;
    for (int i = -a1; i <= a1; ++i) sum += h1[i] * x[2 * k + 1 + i];
    high[static_cast<size_t>(k) * step] = static_cast<float>(sum);
  }
}

void synthesise_line(float* line, size_t step, int n, const synthesis_bank& g, bool inverted, scratch& s) {
  if (n <= 0) return;
  const int low_count = (n + 1) / 2;
  const int high_count = n / 2;
  const float* low = line + static_cast<size_t>(inverted ? high_count : 0) * step;
  const float* high = line + static_cast<size_t>(inverted ? 0 : low_count) * step;
  const int b0 = static_cast<int>(g.lowpass.size() / 2);
  const int b1 = static_cast<int>(g.highpass.size() / 2);
  const int pad = std::max(b0, b1) / 2 + 2;
  const int span = low_count + 2 * pad;
  // Extended subbands: the low-pass sample centred on position 2k and the
  // high-pass sample centred on 2k + 1 of the symmetrically extended signal.
  s.a.resize(static_cast<size_t>(span));
  s.b.resize(static_cast<size_t>(span));
  for (int j = 0; j < span; ++j) {
    long k = j - pad;
    s.a[j] = low[static_cast<size_t>(mirror(2 * k, n) / 2) * step];
    s.b[j] =
        n == 1 ? 0.0 : high[static_cast<size_t>((mirror(2 * k + 1, n) - 1) / 2) * step];
  }
  const double* lo = s.a.data() + pad;
  const double* hi = s.b.data() + pad;
  const double* g0 = g.lowpass.data() + b0;
  const double* g1 = g.highpass.data() + b1;
  s.out.resize(static_cast<size_t>(n));
  for (int m = 0; m < n; ++m) {
    double sum = 0;
    for (int i = -b0; i <= b0; ++i)
      if (((m - i) & 1) == 0) sum += g0[i] * lo[(m - i) / 2];
    for (int i = -b1; i <= b1; ++i)
      if (((m - 1 - i) & 1) == 0) sum += g1[i] * hi[(m - 1 - i) / 2];
    s.out[m] = sum;
  }
  for (int m = 0; m < n; ++m) line[static_cast<size_t>(m) * step] = static_cast<float>(s.out[m]);
}

}  // namespace

decomposition layout(int width, int height) {
  decomposition d;
  auto& n = d.splits;
  auto& b = d.subbands;
  n[0] = region{0, 0, width, height, false, false};
  auto top = split(n[0]);
  n[1] = top[0];
  n[2] = top[1];
  n[3] = top[2];
  auto low = split(n[1]);
  n[14] = low[0];
  n[4] = low[1];
  n[5] = low[2];
  b[51] = low[3];
  auto four = split(n[4]);
  for (int i = 0; i < 4; ++i) n[6 + i] = four[i];
  auto five = split(n[5]);
  for (int i = 0; i < 4; ++i) n[10 + i] = five[i];
  auto lowest = split(n[14]);
  for (int i = 0; i < 4; ++i) n[15 + i] = lowest[i];
  auto corner = split(n[15]);
  n[19] = corner[0];
  for (int i = 1; i < 4; ++i) b[3 + i] = corner[i];

  place(b, 0, split(n[19]));
  place(b, 7, split(n[16]));
  place(b, 11, split(n[17]));
  place(b, 15, split(n[18]));
  for (int i = 0; i < 4; ++i) {
    place(b, 19 + 4 * i, split(n[6 + i]));
    place(b, 35 + 4 * i, split(n[10 + i]));
  }
  place(b, 52, split(n[2]));
  place(b, 56, split(n[3]));
  place(b, 60, split(top[3]));
  return d;
}

transform_table standard_filters() {
  // Taps from the centre outwards; the full filters are symmetric.
  static constexpr double low[] = {0.8526986790094001, 0.37740285561265, -0.11062440441842,
                                   -0.02384946501938, 0.037828455506995};
  static constexpr double high[] = {0.7884856164056598, -0.41809227322221, -0.040689417609558,
                                    0.064538882628938};
  auto full = [](const double* half, int count) {
    std::vector<double> taps(static_cast<size_t>(2 * count - 1));
    for (int k = 0; k < count; ++k) {
      // Stored precision, so that encoder and decoder use the same taps.
      double v = std::copysign(to_scaled(half[k], 0xFFFFFFFF).value(), half[k]);
      taps[count - 1 + k] = v;
      taps[count - 1 - k] = v;
    }
    return taps;
  };
  return {full(low, 5), full(high, 4)};
}

bool usable_filters(const transform_table& t) {
  auto odd = [](const std::vector<double>& v) { return v.size() % 2 == 1; };
  if (!odd(t.lowpass) || !odd(t.highpass)) return false;
  double gain = bank_gain(t);
  return std::isfinite(gain) && std::fabs(gain) > 1e-6;
}

void forward_transform(std::vector<float>& image, int width, const decomposition& d,
                       const transform_table& t) {
  scratch s;
  const size_t w = static_cast<size_t>(width);
  for (const region& r : d.splits) {
    if (r.width == 0 || r.height == 0) continue;
    float* corner = &image[static_cast<size_t>(r.y) * w + static_cast<size_t>(r.x)];
    for (int y = 0; y < r.height; ++y) analyse_line(corner + y * w, 1, r.width, t, r.invert_x, s);
    for (int x = 0; x < r.width; ++x) analyse_line(corner + x, w, r.height, t, r.invert_y, s);
  }
}

void inverse_transform(std::vector<float>& image, int width, const decomposition& d,
                       const transform_table& t) {
  const synthesis_bank g = make_synthesis(t);
  scratch s;
  const size_t w = static_cast<size_t>(width);
  for (auto it = d.splits.rbegin(); it != d.splits.rend(); ++it) {
    const region& r = *it;
    if (r.width == 0 || r.height == 0) continue;
    float* corner = &image[static_cast<size_t>(r.y) * w + static_cast<size_t>(r.x)];
    for (int x = 0; x < r.width; ++x) synthesise_line(corner + x, w, r.height, g, r.invert_y, s);
    for (int y = 0; y < r.height; ++y) synthesise_line(corner + y * w, 1, r.width, g, r.invert_x, s);
  }
}

}  // namespace wsq::detail
