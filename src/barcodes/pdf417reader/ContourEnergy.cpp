/*
 * Rates rotated rectangles by the texture they cover and searches for ones of lower energy.
 * ContourEnergyBase does the rating; its two subclasses turn an optimiser's parameters into a
 * rectangle, either along a fixed direction or turned about a fixed centre. refineAngle chains
 * bracketMinimum and goldenSection over the angle, while anneal works on an IEnergy and keeps its
 * point, energies and random seed in AnnealingState.
 */
#include "barcodes/pdf417reader/ContourEnergy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "barcodes/pdf417reader/RegionOps.h"
#include "dochelpers/imageops/Geometry.h"

namespace pdf417reader {

namespace {
// The largest float, so a usable rectangle beats a rejected one in a comparison.
constexpr float kRejected = std::numeric_limits<float>::max();
constexpr uint64_t kMultiplier = 4164903690ull;
}  // namespace

// The low 32 bits are the output and the high 32 the carry. The largest product plus carry still
// fits 64 bits. A state of 0 would stay 0, so it cannot serve as a seed.
uint64_t mwcStep(uint64_t state) { return uint64_t(uint32_t(state)) * kMultiplier + (state >> 32); }

// The first step gives the high half: 0x80000000 followed by a low half of 0 yields 0.5.
double mwcUniform(uint64_t& state) {
  state = mwcStep(state);
  const uint64_t hi = uint32_t(state);
  state = mwcStep(state);
  const uint64_t lo = uint32_t(state);
  return double((hi << 32) | lo) * 5.421010862427522e-20;  // 2^-64
}

uint64_t& detectionRandomState() {
  static uint64_t state = 0xFFFFFFFFull;
  return state;
}

float ContourEnergyBase::energy(const cv::RotatedRect& rect) const {
  const double w = rect.size.width, h = rect.size.height;
  if (w < minSide || h < minSide || w * h == 0) return kRejected;
  cv::Rect roi = rect.boundingRect() & bounds;
  if (roi.empty()) roi = cv::Rect();
  // `bounds` is already one pixel short of the image; a box touching its right or bottom edge
  // gives up one more.
  if (roi.x + roi.width == bounds.width) roi.width -= 1;
  if (roi.y + roi.height == bounds.height) roi.height -= 1;
  if (roi.width <= 0 || roi.height <= 0 || roi.width < minSide || roi.height < minSide) return kRejected;
  cv::RotatedRect moved = rect;
  moved.center -= cv::Point2f(float(roi.x), float(roi.y));
  double mean = 0.0;
  int64_t count = 0;
  if (integral) {
    // The rectangle is relative to the box but the table covers the whole image, so the box's
    // corner is passed along.
    meanInRotatedRect(10, moved, image(roi), *integral, roi.tl(), mean, count);
  } else {
    meanInRotatedRect(10, moved, image(roi), mean, count);
  }
  // 600 pixels counted in an area of 1000 leave 0.4 uncovered, which a limit of 0.3 rejects. A
  // limit of 1 or more rejects nothing here.
  if (1.0 - double(count) / (w * h) > maxUncovered) return kRejected;
  // With power 0.2, mean 100 over 1024 pixels gives about -400; the small power lets size count
  // only weakly.
  return float(-mean * std::pow(double(count), double(power)));
}

ContourEnergy::ContourEnergy(const cv::Mat& img, float pw, float maxUnc, int minSd, cv::Point2f dir, int d)
    : ContourEnergyBase(img, pw, maxUnc, minSd),
      direction(dir),
      dims(d),
      angle(float(std::atan2(dir.y, dir.x) * 180.0f / 3.1415927f)) {}

// The absolute value makes opposite directions equal. For unit vectors the limit is a cosine above
// 0.9, about 25 degrees.
bool ContourEnergy::isAlongDirection(const cv::RotatedRect& rect) const {
  return std::fabs(1.f - std::fabs(getRotatedRectMainAxis(rect).dot(direction))) < 0.1f;
}

// The parameters are centre x, centre y and the two sides. The angle is fixed, so the sides are
// swapped when the main axis comes out across the direction.
cv::RotatedRect ContourEnergy::rectFromParams(const double* p) const {
  cv::RotatedRect r{cv::Point2f(float(p[0]), float(p[1])), cv::Size2f(float(p[2]), float(p[3])), angle};
  if (!isAlongDirection(r)) std::swap(r.size.width, r.size.height);
  return r;
}

double ContourEnergy::energy(const double* params) const { return ContourEnergyBase::energy(rectFromParams(params)); }

ContourEnergyAngle::ContourEnergyAngle(const cv::Mat& img, float pw, float maxUnc, int minSd,
                                       const cv::RotatedRect& rect)
    : ContourEnergyBase(img, pw, maxUnc, minSd), centre(cvRound(rect.center.x), cvRound(rect.center.y)) {
  cv::Point2f p[4];
  rect.points(p);
  corners.assign(p, p + 4);
}

// Each angle turns the original corners, so no error builds up over calls. The refitted rectangle
// may report its sides and angle in another convention than the base.
cv::RotatedRect ContourEnergyAngle::rectForAngle(double degrees) const {
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(centre.x), float(centre.y)), degrees, 1.0);
  std::vector<cv::Point2f> turned;
  cv::transform(corners, turned, m);
  return cv::minAreaRect(turned);
}

double ContourEnergyAngle::energy(const double* params) const {
  return ContourEnergyBase::energy(rectForAngle(params[0]));
}

std::function<double(cv::Point2f)> directionEnergy(const cv::Mat& texture, int minSide, const cv::RotatedRect& base,
                                                   const int& dims, cv::RotatedRect& out, const cv::Mat* integral) {
  // The texture, `dims` and `out` are captured by reference and must outlive the function. `out`
  // is rewritten on each call, so after a search it holds the last direction tried, not
  // necessarily the best.
  return [&texture, minSide, base, &dims, &out, integral](cv::Point2f d) {
    ContourEnergy e(texture, 0.2f, 2.0f, minSide, d, dims);
    e.integral = integral;
    double p[4] = {base.center.x, base.center.y, base.size.width, base.size.height};
    if (!e.isAlongDirection(base)) std::swap(p[2], p[3]);
    out = e.rectFromParams(p);
    return e.energy(p);
  };
}

// ---- one-dimensional search ---------------------------------------------

void bracketMinimum(GoldenSearch& s, double a, double b, const std::function<double(double)>& f) {
  constexpr double kGold = 1.618034, kLimit = 100.0, kTiny = 1e-20;
  double fa = f(a), fb = f(b);
  // Ordered so that the walk from a to b goes downhill; c may therefore end up on either side of
  // a.
  if (fb > fa) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  double c = b + kGold * (b - a), fc = f(c);
  int guard = 0;
  // Ends with b no higher than a and c, unless the guard stops a function that keeps falling.
  while (fb > fc && ++guard < 1000) {
    const double r = (b - a) * (fb - fc), q = (b - c) * (fb - fa);
    const double diff = std::max(std::fabs(q - r), kTiny);
    // The lowest point of the parabola through the three points; kTiny keeps the divisor from
    // being zero on a straight line.
    double u = b - ((b - c) * q - (b - a) * r) / (2.0 * std::copysign(diff, q - r));
    const double ulim = b + kLimit * (c - b);
    double fu;
    if ((b - u) * (u - c) > 0.0) {
      fu = f(u);
      if (fu < fc) {
        a = b;
        b = u;
        fa = fb;
        fb = fu;
        break;
      }
      if (fu > fb) {
        c = u;
        fc = fu;
        break;
      }
      u = c + kGold * (c - b);
      fu = f(u);
    } else if ((c - u) * (u - ulim) > 0.0) {
      fu = f(u);
      if (fu < fc) {
        b = c;
        c = u;
        u = c + kGold * (c - b);
        fb = fc;
        fc = fu;
        fu = f(u);
      }
    } else if ((u - ulim) * (ulim - c) >= 0.0) {
      u = ulim;
      fu = f(u);
    } else {
      u = c + kGold * (c - b);
      fu = f(u);
    }
    a = b;
    b = c;
    c = u;
    fa = fb;
    fb = fc;
    fc = fu;
  }
  s.a = a;
  s.b = b;
  s.c = c;
  s.fa = fa;
  s.fb = fb;
  s.fc = fc;
}

double goldenSection(GoldenSearch& s, const std::function<double(double)>& f) {
  constexpr double R = 0.61803399, C = 1.0 - R;
  double x0 = s.a, x3 = s.c, x1, x2;
  // The new probe goes into the larger part: for -10, 10 and 42.36 that is the right one, with x2
  // at about 22.36. Each later round then costs one evaluation.
  if (std::fabs(s.c - s.b) > std::fabs(s.b - s.a)) {
    x1 = s.b;
    x2 = s.b + C * (s.c - s.b);
  } else {
    x2 = s.b;
    x1 = s.b - C * (s.b - s.a);
  }
  double f1 = f(x1), f2 = f(x2);
  int guard = 0;
  // The tolerance is relative: at 0.1, probes at 4 and 6 stop the search once the interval is 1
  // wide or less. Near 0 it shrinks too, so the guard bounds the rounds.
  while (std::fabs(x3 - x0) > s.tolerance * (std::fabs(x1) + std::fabs(x2)) && ++guard < 200) {
    if (f2 < f1) {
      x0 = x1;
      x1 = x2;
      x2 = R * x2 + C * x3;
      f1 = f2;
      f2 = f(x2);
    } else {
      x3 = x2;
      x2 = x1;
      x1 = R * x1 + C * x0;
      f2 = f1;
      f1 = f(x1);
    }
  }
  if (f1 < f2) {
    s.xmin = x1;
    s.fmin = f1;
  } else {
    s.xmin = x2;
    s.fmin = f2;
  }
  return s.fmin;
}

void refineAngle(const cv::Mat& texture, double& energy, cv::RotatedRect& rect, const cv::Mat* integral) {
  ContourEnergyAngle e(texture, 0.2f, 0.3f, 0, rect);
  e.integral = integral;
  const std::function<double(double)> f = [&e](double x) { return e.energy(&x); };
  GoldenSearch s;
  bracketMinimum(s, -10.0, 10.0, f);
  goldenSection(s, f);
  const double value = f(s.xmin);
  // The rectangle and its energy change together, and only for a strictly lower value.
  if (value < energy) {
    energy = value;
    rect = e.rectForAngle(s.xmin);
  }
}

// ---- annealing ----------------------------------------------------------

namespace {

// The tangent of a uniform angle gives Cauchy steps, mostly short with a rare long jump. halfRange
// is in radians; left at 0, the candidate equals the current point.
void cauchyCandidate(AnnealingState& s, double t) {
  for (int k = 0; k < s.dims; ++k) {
    const double u = -s.halfRange + 2.0 * s.halfRange * mwcUniform(s.seed);
    s.candidate[size_t(k)] = s.current[size_t(k)] + std::tan(u) * t * s.stepScale;
  }
}

void acceptCandidate(AnnealingState& s, double e) {
  // The swap saves a copy; the old point left in `candidate` is overwritten by the next draw.
  std::swap(s.current, s.candidate);
  s.currentEnergy = e;
  if (e < s.bestEnergy) {
    s.best = s.current;
    s.bestEnergy = e;
  }
}

}  // namespace

void quench(AnnealingState& s, double temperature, int passes) {
  if (passes <= 0) return;
  int stagnation = 0;
  for (int pass = 0; pass < passes; ++pass) {
    cauchyCandidate(s, temperature);
    const double e = s.energyFunction.energy(s.candidate.data());
    ++stagnation;
    // Unlike anneal, this accepts downhill moves only.
    if (e < s.currentEnergy) {
      const double d = std::fabs(e - s.currentEnergy);
      acceptCandidate(s, e);
      if (e == 0.0 ? d >= 0.1 : d / e >= 0.1) stagnation = 0;
    }
    if (stagnation > 9) break;
  }
}

// Starts from the current point and energies as the caller set them, without evaluating them. The
// result is in `best`, as the current point may have moved uphill since.
double anneal(AnnealingState& s) {
  const double start = s.temperature;
  quench(s, start, 10 * s.innerSteps);
  double t = 0.0;
  for (int i = 0; i < s.iterations; ++i) {
    // With start 10 and cooling 0.1 the temperature is 10 at first and 5 at i = 10.
    t = start / (i * s.cooling + 1.0);
    quench(s, t, s.innerSteps);
    cauchyCandidate(s, t);
    const double e = s.energyFunction.energy(s.candidate.data());
    if (!(e > s.currentEnergy)) {
      acceptCandidate(s, e);
    } else {
      // A rise equal to t * acceptScale is accepted with probability exp(-1), about 0.37. `best`
      // stays as it is on such a move.
      const double p = std::exp(-(e - s.currentEnergy) / (t * s.acceptScale));
      if (mwcUniform(s.seed) < p) {
        std::swap(s.current, s.candidate);
        s.currentEnergy = e;
      }
    }
  }
  quench(s, t, 10 * s.innerSteps);
  s.temperature = t;
  return t;
}

}  // namespace pdf417reader
