// Polynomial fitting by the normal equations.
#include "dochelpers/numeric/polynomial_model.h"

#include <cmath>
#include <utility>

// Fits polynomials to points and measures the direction of a vector. Fit builds and solves the
// normal equations, then rates the result with R squared. FitCurvePair runs it for two curves over
// the same x values, through a helper that takes a given degree or searches for one by that
// rating. Evaluate needs a successful Fit first, and its number of terms comes from the
// coefficient list, not from the degree field.
int32_t PolynomialModel::Fit(const std::vector<float>& x, const std::vector<float>& y,
                             int32_t degree) {
  if (x.size() != y.size() || degree < 0) return 1;
  const auto n = static_cast<size_t>(degree) + 1;
  coefficients.assign(n, 0.0);
  std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
  std::vector<double> b(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      // Entry (i, j) is the sum of x^(i+j). For x = 1, 2, 3, y = 2, 4, 6 and degree 1, m is {3,
      // 6}, {6, 14} and b is {12, 28}; solving gives c1 = 2 and c0 = 0.
      for (float xv : x) m[i][j] += std::pow(static_cast<double>(xv), static_cast<double>(i + j));
    }
    for (size_t p = 0; p < x.size(); ++p) {
      b[i] += static_cast<double>(y[p]) * std::pow(static_cast<double>(x[p]), static_cast<double>(i));
    }
  }
  // A zero on the diagonal: exchange the row with the first one that can
  // put a non-zero value there.
  for (size_t i = 0; i < n; ++i) {
    if (m[i][i] != 0.0) continue;
    for (size_t j = 0; j < n; ++j) {
      // Both entries must be non-zero because both rows move: row i gets m[j][i] on its diagonal
      // and row j gets m[i][j].
      if (j != i && m[j][i] != 0.0 && m[i][j] != 0.0) {
        std::swap(m[i], m[j]);
        std::swap(b[i], b[j]);
        break;
      }
    }
  }
  for (size_t j = 0; j < n; ++j) {
    for (size_t l = j + 1; l < n; ++l) {
      // Elimination can turn a later pivot into zero even after the exchange above, so it is
      // tested again before the division.
      if (m[j][j] == 0.0) return 1;
      const double f = m[l][j] / m[j][j];
      for (size_t c = j; c < n; ++c) m[l][c] -= f * m[j][c];
      b[l] -= f * b[j];
    }
  }
  // The last pivot is never an elimination pivot; a zero there is singular too.
  if (m[n - 1][n - 1] == 0.0) return 1;
  // Runs from the highest power down, since each row needs the coefficients above r. The test
  // before the decrement lets the unsigned r reach 0 without wrapping.
  for (size_t r = n; r-- > 0;) {
    double sum = b[r];
    for (size_t k = r + 1; k < n; ++k) sum -= m[r][k] * coefficients[k];
    coefficients[r] = sum / m[r][r];
  }

  auto value = [this](double xv) {
    double s = 0.0;
    for (size_t k = 0; k < coefficients.size(); ++k) s += coefficients[k] * std::pow(xv, static_cast<double>(k));
    return s;
  };
  rSquared = 0.0f;
  if (!x.empty()) {
    // This is the mean of the fitted values, not of y; with a constant term in the fit the two
    // agree up to rounding.
    double mean = 0.0;
    for (float xv : x) mean += value(xv);
    mean /= static_cast<double>(x.size());
    double residual = 0.0, total = 0.0;
    for (size_t p = 0; p < x.size(); ++p) {
      const double f = value(x[p]);
      residual += (y[p] - f) * (y[p] - f);
      total += (y[p] - mean) * (y[p] - mean);
    }
    if (total != 0.0) rSquared = static_cast<float>(1.0 - residual / total);
  }
  return 0;
}

int32_t PolynomialModel::Evaluate(float x, float* out) const {
  double s = 0.0;
  for (size_t k = 0; k < coefficients.size(); ++k) {
    s += coefficients[k] * std::pow(static_cast<double>(x), static_cast<double>(k));
  }
  *out = static_cast<float>(s);
  return 0;
}

namespace {

int32_t FitOne(PolynomialModel& model, const std::vector<float>& x, const std::vector<float>& y,
               int32_t degree, float threshold) {
  model.degree = 0;
  if (degree != 0) {
    if (model.Fit(x, y, degree) != 0) return 1;
    model.degree = degree;
  } else {
    const auto half = static_cast<int32_t>(x.size() / 2);
    for (int32_t d : {2, 4, 6}) {
      // With 10 points half is 5, so degrees 2 and 4 may be tried but 6 is not.
      if (d >= half) break;
      if (model.Fit(x, y, d) != 0) return 1;
      if (threshold < model.rSquared) {
        model.degree = d;
        break;
      }
    }
    if (model.degree == 0) model.degree = 6;
  }
  model.fitted = 1;
  model.pointCount = static_cast<int32_t>(x.size());
  return 0;
}

}  // namespace

int32_t FitCurvePair(std::array<PolynomialModel, 2>& models, const std::vector<float>& x,
                     const std::vector<float>& firstY, const std::vector<float>& secondY,
                     int32_t firstDegree, int32_t secondDegree, float threshold) {
  if (FitOne(models[0], x, firstY, firstDegree, threshold) != 0) return 1;
  return FitOne(models[1], x, secondY, secondDegree, threshold);
}

float DirectionAngleDegrees(cv::Point2f from, cv::Point2f to) {
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float pi = 3.14159265358979f;
  if (dx == 0.0f) return dy >= 0.0f ? 90.0f : 270.0f;
  const float degrees = std::atan(dy / dx) * 180.0f / pi;
  // atan covers only -90 to 90 degrees, so the signs pick the quadrant: (-1, 1) gives -45 + 180 =
  // 135, and (1, -1) gives -45 + 360 = 315.
  if (dx < 0.0f) return degrees + 180.0f;
  if (dy < 0.0f) return degrees + 360.0f;
  return degrees;
}
