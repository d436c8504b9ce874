// Least-squares polynomial models for calibration curves, and the direction
// angle of a vector.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core/types.hpp>

// A polynomial fitted to points; coefficients lowest power first.
struct PolynomialModel {
  int32_t fitted = 0;       // 1 once a fit pair has been computed
  float rSquared = 0.0f;    // goodness of the last fit
  int32_t pointCount = 0;   // points of the last fit pair
  int32_t degree = 0;       // degree recorded by FitCurvePair
  std::vector<double> coefficients;

  // Least squares of degree N by the normal equations (double precision):
  // 0 fitted; 1 when the lists differ in length or the system is singular
  // (the coefficients may then be partly changed, rSquared is kept).
  int32_t Fit(const std::vector<float>& x, const std::vector<float>& y, int32_t degree);
  // Sum of c_k x^k; always 0.
  int32_t Evaluate(float x, float* out) const;
};

// Fits the first model to (x, firstY) and the second to (x, secondY). A
// degree of 0 chooses: 2, 4 and 6 are tried while below half the point
// count, the first whose R squared exceeds the threshold is kept, else 6 is
// recorded. 0, or 1 as soon as a fit fails.
int32_t FitCurvePair(std::array<PolynomialModel, 2>& models, const std::vector<float>& x,
                     const std::vector<float>& firstY, const std::vector<float>& secondY,
                     int32_t firstDegree, int32_t secondDegree, float threshold);

// Direction of the vector from `from` to `to` in degrees, in [0, 360).
float DirectionAngleDegrees(cv::Point2f from, cv::Point2f to);
