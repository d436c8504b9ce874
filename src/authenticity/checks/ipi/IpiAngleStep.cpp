// The angle and step of the IPI line pattern from the region's spectrum:
// a 400 x 400 analysis square, its rotation-differenced magnitude spectrum,
// a ring of plausible radii, radial profiles through a wedge turned in
// steps over 180 degrees, and the refinement around the strongest one.
#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/ipi/CIPI_Ver2.h"

namespace {

constexpr float kEps = 1.1920929e-07f;
constexpr int kSide = 400;
constexpr int kHalf = 200;

int roundHalfAway(double v) { return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// The wedge-shaped cut of a band turned by `angle`: 200 rows below the
// centre, masked by the wedge.
cv::Mat wedgeCut(const cv::Mat& band, const cv::Mat& wedge, float angle) {
  cv::Mat turned;
  // Mode 2 keeps the band's size, so its centre, the zero frequency, stays at the middle of
  // turned. An empty result tells the caller that the turn failed or the wedge reaches outside.
  if (RotateImage(band, angle, turned, 2) != 0) return cv::Mat();
  const cv::Rect r(turned.cols / 2 - wedge.cols / 2, turned.rows / 2, wedge.cols, wedge.rows);
  if ((r & cv::Rect(0, 0, turned.cols, turned.rows)) != r) return cv::Mat();
  cv::Mat cut;
  cv::bitwise_and(turned(r), wedge, cut);
  return cut;
}

std::vector<float> rowSums(const cv::Mat& m) {
  cv::Mat sums;
  cv::reduce(m, sums, 1, cv::REDUCE_SUM, CV_32F);
  return std::vector<float>(sums.begin<float>(), sums.end<float>());
}

}  // namespace

// Mode 1 sizes the result to the turned bounding box, mode 2 keeps the source size and loses what
// turns out of it. With mode 1, 100 x 50 turned by 90 degrees gives 50 columns and 100 rows.
int32_t RotateImage(const cv::Mat& source, float angle, cv::Mat& destination, int32_t mode) {
  if (source.empty() || source.rows == 0 || source.cols == 0 || (mode != 1 && mode != 2)) return -1;
  const float t = static_cast<float>(angle * M_PI / 180.0);
  const float c = std::cos(t), n = std::sin(t);
  const int W = source.cols, H = source.rows;
  const int x1 = roundHalfAway(W * c), y1 = roundHalfAway(-W * n);
  const int x2 = roundHalfAway(W * c + H * n), y2 = roundHalfAway(H * c - W * n);
  const int x3 = roundHalfAway(H * n), y3 = roundHalfAway(H * c);
  int rows = H, cols = W;
  if (mode == 1) {
    rows = std::max({y1, y2, y3, 0}) - std::min({y1, y2, y3, 0});
    cols = std::max({x1, x2, x3, 0}) - std::min({x1, x2, x3, 0});
  }
  if (rows <= 0 || cols <= 0) return -1;
  // The canvas must hold the source too: a long thin source turned near 45
  // degrees has a bounding box shorter than its own length.
  const int N = std::max({rows, cols, W, H});
  cv::Mat canvas = cv::Mat::zeros(N, N, source.type());
  source.copyTo(canvas(cv::Rect((N - W) / 2, (N - H) / 2, W, H)));
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(N * 0.5f, N * 0.5f), angle, 1.0);
  // Moves the turning centre from the middle of the canvas to the middle of the result, so that
  // cutting from the top left corner below keeps the picture centred.
  m.at<double>(0, 2) += cols * 0.5 - N * 0.5;
  m.at<double>(1, 2) += rows * 0.5 - N * 0.5;
  cv::Mat warped;
  cv::warpAffine(canvas, warped, m, cv::Size(N, N), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  destination = warped(cv::Rect(0, 0, cols, rows)).clone();
  return 0;
}

// Later steps rely on squareScale: a 200-pixel region is doubled to 400, so a step of 4 measures 8
// in the square and has to be divided by 2 again. Larger regions are cut around the centre at
// scale 1.
int32_t CIPI_Ver2::PrepareSquareImage(const cv::Mat& image) {
  if (image.empty()) return -1;
  squareScale = 1.0f;
  const int m = std::min(image.cols, image.rows);
  const cv::Mat centre = image(cv::Rect((image.cols - m) / 2, (image.rows - m) / 2, m, m));
  if (m <= kSide) {
    squareScale = static_cast<float>(kSide) / static_cast<float>(m);
    cv::resize(centre, square, cv::Size(kSide, kSide), 0, 0, cv::INTER_NEAREST);
  } else {
    square = centre(cv::Rect(m / 2 - kHalf, m / 2 - kHalf, kSide, kSide)).clone();
  }
  return 0;
}

// The less is known, the wider the wedge: 30 degrees for a search, 8 with a positive angle given,
// 3 for refinement. For 30, c is the tangent of 15 degrees, about 0.268, so the mask is 107
// columns wide over 200 rows.
int32_t CIPI_Ver2::MakeWedgeMask(float angle, int32_t refine) {
  wedgeAngle = refine ? 3.0f : (angle > 0 ? 8.0f : 30.0f);
  const float c = static_cast<float>(std::tan(M_PI / (2.0 * std::trunc(180.0f / wedgeAngle))));
  const float d = 200.0f * c;
  const int hw = static_cast<int>(d);
  if (hw <= 0) return -2;
  cv::Mat half = cv::Mat::zeros(kHalf, hw, CV_8U);
  for (int i = 1; i < kHalf; ++i)
    for (int j = 0; j < hw; ++j)
      if (static_cast<float>(j) / static_cast<float>(i) < c) half.at<uint8_t>(i, j) = 255;
  wedgeMask = cv::Mat::zeros(kHalf, static_cast<int>(2 * d), CV_8U);
  half.copyTo(wedgeMask(cv::Rect(hw, 0, hw, kHalf)));
  cv::Mat mirrored;
  cv::flip(half, mirrored, 1);
  mirrored.copyTo(wedgeMask(cv::Rect(0, 0, hw, kHalf)));
  return 0;
}

int32_t CIPI_Ver2::MakeRingMask(float s) {
  float ro = 0.85f, ri = 0.15f;
  // Enlarging adds no finer detail, so the radii shrink with it: at scale 2 the ring runs from
  // 0.075 to 0.425 of the half side.
  if (s <= 2 && std::fabs(squareScale - 1.0f) > kEps) {
    ro = 0.85f / squareScale;
    ri = 0.15f / squareScale;
  }
  if (s > 2 && s < regionImage.rows / 10.0f && s < regionImage.cols / 10.0f) {
    // At scale 1 a step of s pixels peaks at 400 / s bins, or 2 / s of the half side: 4 gives 0.5
    // and a ring from 0.45 to 0.55. It applies only when more than ten steps fit across both sides
    // of the region.
    const float lo = 2.0f / s - 0.05f, hi = 2.0f / s + 0.05f;
    ri = std::max(lo, 0.1f);
    if (ri > 0.85f) {
      ri = 0.85f;
      ro = 0.99f;
    } else {
      ro = std::min(hi, 0.85f);
    }
  }
  ringMask = cv::Mat::zeros(kSide, kSide, CV_8U);
  cv::circle(ringMask, cv::Point(kHalf, kHalf), static_cast<int>(ro * kHalf), cv::Scalar(255), -1, cv::LINE_8);
  cv::circle(ringMask, cv::Point(kHalf, kHalf), static_cast<int>(ri * kHalf), cv::Scalar(0), -1, cv::LINE_8);
  return 0;
}

int32_t CIPI_Ver2::ComputeSpectrum() {
  if (square.empty() || square.rows < 1 || square.cols < 1 || square.rows > 5000 || square.cols > 5000) return -1;
  const int R = square.rows, C = square.cols;
  cv::Mat g, sf, gf, a, b;
  cv::GaussianBlur(square, g, cv::Size(7, 7), 0, 0, cv::BORDER_REFLECT_101);
  square.convertTo(sf, CV_32F);
  g.convertTo(gf, CV_32F);
  a = sf - gf;
  cv::dft(a, b, 0);
  b.at<float>(0, 0) = 0;
  for (int y = 0; y < R; ++y) {
    float* p = b.ptr<float>(y);
    for (int i = 0; i <= C / 2 - 2; ++i) p[i] = std::sqrt(p[2 * i] * p[2 * i] + p[2 * i + 1] * p[2 * i + 1]);
  }
  for (int k = 1; k <= R / 2 - 2; ++k)
    b.at<float>(k, 0) = std::sqrt(b.at<float>(2 * k, 0) * b.at<float>(2 * k, 0) +
                                  b.at<float>(2 * k - 1, 0) * b.at<float>(2 * k - 1, 0));
  for (int i = R / 2; i <= R - 2; ++i) b.at<float>(i - 1, 0) = b.at<float>(R - i, 0);
  const int h = R / 2, w = C / 2;
  // The quadrants are swapped to bring the zero frequency to the centre, where the ring and the
  // wedge are anchored. The left half is then filled with the right one turned by 180 degrees, as
  // the spectrum of a real image is symmetric about its centre.
  a = cv::Mat::zeros(R, C, CV_32F);
  b(cv::Rect(0, 0, w, h)).copyTo(a(cv::Rect(w, h, C - w, R - h) & cv::Rect(w, h, w, h)));
  b(cv::Rect(0, h, w, R - h)).copyTo(a(cv::Rect(w, 0, w, R - h)));
  a(cv::Rect(w, 0, C - w, R)).copyTo(b(cv::Rect(w, 0, C - w, R)));
  if (C - w - 1 > 0) {
    cv::Mat part = a(cv::Rect(w + 1, 0, C - w - 1, R));
    cv::Mat flipped;
    cv::flip(part, flipped, -1);
    const int width = std::min(flipped.cols, std::max(w - 1, 0));
    if (width > 0) flipped(cv::Rect(0, 0, width, R)).copyTo(b(cv::Rect(0, 0, width, R)));
  }
  cv::Mat turned;
  // What looks the same after a turn of 2 degrees, such as even rings, cancels out; narrow peaks
  // survive, and the threshold drops the negative traces they leave.
  if (RotateImage(b, 2.0f, turned, 2) != 0) return -2;
  b = b - turned;
  cv::threshold(b, b, 0, 0, cv::THRESH_TOZERO);
  spectrum = b;
  double mx = 0;
  cv::minMaxLoc(spectrum, nullptr, &mx);
  // A blank spectrum would mean a division by zero. Otherwise the factor 512 saturates every value
  // from half the maximum up to 255.
  if (std::fabs(mx) < 1.1920928955078125e-07) mx = 255;
  spectrum.convertTo(spectrum8, CV_8U, 512.0 / mx);
  return 0;
}

int32_t CIPI_Ver2::ThresholdSpectrum() {
  if (spectrum8.empty() || ringMask.empty()) return -1;
  cv::Mat m;
  cv::bitwise_and(spectrum8, ringMask, m);
  const float total = static_cast<float>(m.rows) * static_cast<float>(m.cols);
  // Percentage of the whole square, not of the ring, that lies above t; the target of 1 to 3.5
  // percent is 1600 to 5600 of 160000 pixels.
  auto share = [&](float t) {
    cv::Mat above;
    cv::threshold(m, above, std::trunc(t), 255, cv::THRESH_BINARY);
    return 100.0f * static_cast<float>(cv::countNonZero(above)) / total;
  };
  float t = 30.0f;
  int adjustments = 0;
  float s = share(t);
  while (s < 1.0f) {
    if (++adjustments > 19) return -78;
    t /= 1.2f;
    s = share(t);
  }
  while (s > 3.5f) {
    if (++adjustments > 19) return -78;
    t *= 1.2f;
    s = share(t);
  }
  cv::threshold(m, band, std::trunc(t), 0, cv::THRESH_TOZERO);
  return 0;
}

// Each entry becomes the two middle boxes of n minus the two outer ones, so flat or evenly sloping
// parts give 0 and ridges stand out. At scale 1 with 200 entries n is 12; a scale above 12.5 makes
// n 0.
int32_t CIPI_Ver2::FilterProfile(float* p, int32_t N, float S) {
  const float f = 25.0f / S;
  const int n = static_cast<int>(static_cast<double>(f) * 0.25 * N / 100.0);
  const int L = N - 4 * n;
  // A filter of no width, or one wider than the profile, keeps no ridge:
  // every entry is 0, so no angle or step is read from the raw sums.
  if (n <= 0 || L <= 0) {
    if (N > 0) std::fill(p, p + N, 0.0f);
    return 0;
  }
  std::vector<float> out(static_cast<size_t>(L), 0.0f);
  for (int i = 0; i < L; ++i) {
    float v = 0;
    for (int j = i + n; j <= i + 2 * n - 1; ++j) {
      const int lo = j - n;
      if (lo < 0) continue;
      v += p[j] + p[j + n] - p[lo] - p[j + 2 * n];
    }
    out[static_cast<size_t>(i)] = v > 0 ? v / n : 0.0f;
  }
  std::fill(p, p + N, 0.0f);
  // The result goes to the middle of its window, 2 * n in. With 200 entries and n 12 only entries
  // 25 to 175 can differ from 0, so no peak is found nearer to either end.
  for (int i = 1; i < L; ++i) p[2 * n + i] = out[static_cast<size_t>(i)];
  return 0;
}

int32_t CIPI_Ver2::BuildAngularProfiles() {
  if (band.empty() || wedgeMask.empty() || std::fabs(wedgeAngle) < kEps) return -1;
  // Turning by half a wedge per row makes neighbours overlap: 30 degrees gives 12 rows, 15 degrees
  // apart, from 0 to 165, which covers the half circle.
  const int n = static_cast<int>(360.0f / wedgeAngle);
  profileMap = cv::Mat::zeros(n, kHalf, CV_32F);
  for (int i = 0; i < n; ++i) {
    const cv::Mat cut = wedgeCut(band, wedgeMask, -(i * wedgeAngle) * 0.5f);
    if (cut.empty()) return -1;
    std::vector<float> profile = rowSums(cut);
    if (FilterProfile(profile.data(), static_cast<int32_t>(profile.size()), squareScale) != 0) return -23;
    std::copy(profile.begin(), profile.end(), profileMap.ptr<float>(i));
  }
  return 0;
}

int32_t CIPI_Ver2::FindAngleAndStepFromProfiles(float angle, float& outAngle, float& outStep) {
  if (angle >= 0) {
    outAngle = angle;
    // A known angle comes back unchanged; the 4 is a starting step, used by FindAngleAndStep when
    // no step was given.
    outStep = 4;
    return 0;
  }
  if (profileMap.empty()) return -1;
  double mn = 0, mx = 0;
  cv::Point at;
  cv::minMaxLoc(profileMap, &mn, &mx, nullptr, &at);
  int px = at.x;
  const int py = at.y;
  const float* row = profileMap.ptr<float>(py);
  const int C = profileMap.cols;
  const float e = static_cast<float>((mx + mn) / 2);
  int end = -1, start = -1;
  for (int k = px; k < C; ++k)
    if (row[k] < e) {
      end = k;
      break;
    }
  for (int k = px - 1; k >= 1; --k)
    if (row[k] < e) {
      start = k;
      break;
    }
  if (end >= 0 && start >= 0) {
    float m = static_cast<float>(mx);
    for (int k = start; k <= end; ++k) m = std::min(m, row[k]);
    // Only bins above half the peak's height count, weighted by their excess, so px becomes the
    // centre of the peak rather than its highest bin.
    const float g = (static_cast<float>(mx) + m) / 2;
    double num = 0, den = 0;
    for (int k = start; k <= end; ++k)
      if (row[k] > g) {
        num += k * (row[k] - g);
        den += row[k] - g;
      }
    px = den > 0 ? static_cast<int>(num / den + 0.5) : (start + end) / 2;
  }
  const int rows = profileMap.rows;
  auto P = [&](int r) { return profileMap.at<float>(r, px); };
  float l;
  if (py == 0) {
    const float s = P(1) + P(0);
    l = s != 0 ? (2 * P(0) + 3 * P(1)) / s - 2 : 0.0f;
  } else {
    // Weighted mean of the peak row and its neighbours: 5, 10, 5 around row 3 give 3, or 45
    // degrees with a wedge of 30.
    float num = py * P(py) + (py - 1) * P(py - 1), den = P(py) + P(py - 1);
    if (py + 1 < rows) {
      num += (py + 1) * P(py + 1);
      den += P(py + 1);
    }
    l = den != 0 ? num / den : static_cast<float>(py);
  }
  outAngle = l * wedgeAngle * 0.5f;
  if (std::fabs(angle + 1) < kEps && outAngle < 0) outAngle += 180;
  // Bin 100 of 200 at scale 1 gives 400 / 100, a step of 4. The infinite value for bin 0 is
  // refused by RefineAngleAndStep, which accepts 2 to 40.
  outStep = px > 0 ? 2.0f * C / (px * squareScale) : INFINITY;
  return 0;
}

int32_t CIPI_Ver2::RefineAngleAndStep(float a, float b, float& outAngle, float& outStep) {
  if (wedgeMask.empty() || band.empty() || spectrum8.empty() || ringMask.empty() || !(b >= 2 && b <= 40)) return -1;
  outAngle = a;
  outStep = b;
  float radius = 2.0f * kHalf / b;
  const cv::Mat y = wedgeCut(band, wedgeMask, -a);
  if (y.empty()) return -1;
  // Takes a band of 20 rows around the expected radius: a step of 4 gives rows 90 to 109. At step
  // 2 it would pass the end and is cut to 10 rows.
  const int lo = std::max(0, static_cast<int>(2.0f * kHalf / b - kHalf * 0.05f));
  int height = static_cast<int>(kHalf * 0.1f);
  if (lo + height > kHalf) height = kHalf - lo;
  if (height > 0) {
    const cv::Mat z = y(cv::Rect(0, lo, y.cols, height));
    cv::Mat sums;
    cv::reduce(z, sums, 0, cv::REDUCE_SUM, CV_32F);
    double mx = 0;
    cv::minMaxLoc(sums, nullptr, &mx);
    if (mx == 0) mx = 255;
    cv::Mat u;
    cv::convertScaleAbs(sums, u, 256.0 / mx);
    double t = 0;
    cv::minMaxLoc(u, nullptr, &t);
    double num = 0, den = 0;
    for (int j = 0; j < u.cols; ++j) {
      const double v = u.at<uint8_t>(0, j);
      if (v > 0.9 * t) {
        num += j * (v - 0.9 * t);
        den += v - 0.9 * t;
      }
    }
    const double cx = std::fabs(den) <= kEps ? u.cols * 0.5 : num / den;
    const int R = static_cast<int>((2.0f * kHalf / b) * std::tan(wedgeAngle / 57.3f));
    if (R != 0) {
      // The offset of the peak from the middle column is scaled by wedgeAngle over R, the wedge's
      // width at this radius. With R 57 and a 30 degree wedge, 1.9 columns to the right lower -a
      // by 1 degree.
      float angle = static_cast<float>(-a - ((R * 0.5 + (cx - u.cols * 0.5)) * wedgeAngle / R - wedgeAngle * 0.5));
      if (angle > 0) angle -= 180;
      outAngle = angle;
    }
  }
  std::vector<float> profile = rowSums(y);
  if (FilterProfile(profile.data(), static_cast<int32_t>(profile.size()), squareScale) != 0) return -23;
  const int p = static_cast<int>(std::max_element(profile.begin(), profile.end()) - profile.begin());
  const float E = profile[static_cast<size_t>(p)];
  int f = 1;
  for (int k = p + 1; k < static_cast<int>(profile.size()) && profile[static_cast<size_t>(k)] > 0.95f * E; ++k) ++f;
  // The window is about one step wide on each side: p 101 at scale 1 gives h 4. If it would leave
  // the profile, radius keeps the value from b.
  const int h = p > 1 ? static_cast<int>(2.0f * kHalf / ((p - 1) * squareScale)) : kHalf;
  if (h < p && p < kHalf - h) {
    float m = profile[static_cast<size_t>(p - h)];
    for (int k = p - h; k <= p + h; ++k) m = std::min(m, profile[static_cast<size_t>(k)]);
    if (h < f) {
      radius = static_cast<float>(p + f);
    } else {
      double num = 0, den = 0;
      for (int k = p - h; k <= p + h; ++k) {
        num += k * (profile[static_cast<size_t>(k)] - m);
        den += profile[static_cast<size_t>(k)] - m;
      }
      if (std::fabs(den) > kEps) radius = static_cast<float>(num / den);
    }
  }
  outStep = 400.0f / (squareScale * radius);
  return 0;
}

// Either both values are replaced or, when it returns false, neither is touched, so the caller can
// ignore the answer.
bool CIPI_Ver2::PolishAngleAndStep(float& angle, float& step) const {
  if (square.empty() || square.rows != kSide || square.cols != kSide || !(step > 0) || !std::isfinite(step))
    return false;
  const double estimate = kSide / (squareScale * step);
  if (estimate < 3 || estimate > kHalf - 3) return false;
  // The profiles move the ridge outward by up to a few bins (their box
  // filter is wider than a grating's peak, and the ring's inner edge reads
  // as a rise), so the radius is taken again from the transform itself.
  cv::Mat f, blurred, spectrumC, planes[2], magnitude;
  square.convertTo(f, CV_32F);
  cv::GaussianBlur(f, blurred, cv::Size(7, 7), 0, 0, cv::BORDER_REFLECT_101);
  f -= blurred;
  cv::dft(f, spectrumC, cv::DFT_COMPLEX_OUTPUT);
  cv::split(spectrumC, planes);
  cv::magnitude(planes[0], planes[1], magnitude);
  auto at = [&](int kx, int ky) { return magnitude.at<float>((ky + kSide) % kSide, (kx + kSide) % kSide); };
  // The strongest bin of the half plane kx >= 0 in the annulus around the
  // estimate; the other half mirrors it.
  const double lo = estimate * 0.8, hi = estimate * 1.25;
  float best = 0;
  int bx = 0, by = 0;
  double ringSum = 0;
  int ringCount = 0;
  const int reach = std::min(kHalf - 1, static_cast<int>(std::ceil(hi)));
  for (int ky = -reach; ky <= reach; ++ky)
    for (int kx = 0; kx <= reach; ++kx) {
      const double r = std::hypot(kx, ky);
      if (r < lo || r > hi || (kx == 0 && ky < 0)) continue;
      const float v = at(kx, ky);
      ringSum += v;
      ++ringCount;
      if (v > best) {
        best = v;
        bx = kx;
        by = ky;
      }
    }
  // The peak must be more than four times the ring's mean, otherwise noise could set the angle.
  if (ringCount == 0 || !(best > 4 * ringSum / ringCount)) return false;
  // The sine-lobe ratio along each axis: a tone between bins k and k+1
  // leaves magnitudes in the ratio of its distances to them.
  auto offset = [](float l, float c, float r) {
    if (!(c > 0)) return 0.0;
    if (r >= l) return r > 0 ? static_cast<double>(r) / (c + r) : 0.0;
    return -static_cast<double>(l) / (c + l);
  };
  const double kx = bx + offset(at(bx - 1, by), best, at(bx + 1, by));
  const double ky = by + offset(at(bx, by - 1), best, at(bx, by + 1));
  const double radius = std::hypot(kx, ky);
  if (radius < 1) return false;
  // The lines run across their normal (kx, ky); reported negated into
  // (-180, 0] like the search's own answer.
  double lines = std::atan2(ky, kx) * 180.0 / M_PI - 90.0;
  while (lines > 0) lines -= 180;
  while (lines <= -180) lines += 180;
  // Line directions repeat after 180 degrees, so -179 and -1 are only 2 apart. More than 5 from
  // the search's angle is taken as a different peak, and the estimate stays.
  double apart = std::fmod(std::fabs(lines - angle), 180.0);
  apart = std::min(apart, 180 - apart);
  if (apart > 5) return false;
  angle = static_cast<float>(lines);
  step = static_cast<float>(kSide / (squareScale * radius));
  return true;
}

int32_t CIPI_Ver2::FindAngleAndStep(const cv::Mat& image, float a, float s, int32_t refine, float& outAngle,
                                    float& outStep) {
  if (image.empty()) return -1;
  // Set before analyse runs because MakeRingMask reads the region's size from it.
  regionImage = image;
  // The order is fixed: the ring needs squareScale from the square image, the threshold needs
  // spectrum and ring, and the profiles need band and wedge. Each failing step has its own code.
  auto analyse = [&]() -> int32_t {
    if (PrepareSquareImage(image) != 0) return -9;
    if (MakeWedgeMask(a, refine) != 0) return -8;
    if (MakeRingMask(s) != 0) return -7;
    if (ComputeSpectrum() != 0) return -10;
    if (ThresholdSpectrum() != 0) return -11;
    if (BuildAngularProfiles() != 0) return -12;
    return 0;
  };
  if (a < 0 || s < 0) {
    const int32_t code = analyse();
    if (code != 0) return code;
    float a0 = 0, s0 = 0;
    if (FindAngleAndStepFromProfiles(a, a0, s0) != 0) return -13;
    if (RefineAngleAndStep(a0, s > 0 ? s : s0, outAngle, outStep) != 0) return -14;
    if (a < 0 && s < 0) PolishAngleAndStep(outAngle, outStep);
    // A given angle overrides the refined one; it is reported negated, so 45 comes back as -45.
    if (a >= 0) outAngle = -a;
    return 0;
  }
  if (s < 2) return -15;
  if (!refine) {
    outAngle = -a;
    outStep = s;
    return 0;
  }
  const int32_t code = analyse();
  if (code != 0) return code;
  if (RefineAngleAndStep(a, s, outAngle, outStep) != 0) return -14;
  if (outAngle >= 0) outAngle = -outAngle;
  return 0;
}
