// Polynomial fitting against the certified values of the NIST StRD data set
// "Pontius" (linear least squares, degree 2, 40 observations) and against
// numpy polyfit, the degree choice of curve pairs, and direction angles.
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <json/reader.h>
#include <json/value.h>

#include "dochelpers/numeric/polynomial_model.h"

namespace {

// NIST StRD Pontius: deflection (y) against load (x).
const double kPontius[40][2] = {
    {.11019, 150000},  {.21956, 300000},  {.32949, 450000},  {.43899, 600000},
    {.54803, 750000},  {.65694, 900000},  {.76562, 1050000}, {.87487, 1200000},
    {.98292, 1350000}, {1.09146, 1500000}, {1.20001, 1650000}, {1.30822, 1800000},
    {1.41599, 1950000}, {1.52399, 2100000}, {1.63194, 2250000}, {1.73947, 2400000},
    {1.84646, 2550000}, {1.95392, 2700000}, {2.06128, 2850000}, {2.16844, 3000000},
    {.11052, 150000},  {.22018, 300000},  {.32939, 450000},  {.43886, 600000},
    {.54798, 750000},  {.65739, 900000},  {.76596, 1050000}, {.87474, 1200000},
    {.98300, 1350000}, {1.09150, 1500000}, {1.20004, 1650000}, {1.30818, 1800000},
    {1.41613, 1950000}, {1.52408, 2100000}, {1.63159, 2250000}, {1.73965, 2400000},
    {1.84696, 2550000}, {1.95445, 2700000}, {2.06177, 2850000}, {2.16829, 3000000},
};

}  // namespace

TEST(PolynomialModel, NistPontiusCertifiedValues) {
  std::vector<float> x, y;
  for (const auto& row : kPontius) {
    y.push_back(static_cast<float>(row[0]));
    x.push_back(static_cast<float>(row[1]));
  }
  PolynomialModel model;
  ASSERT_EQ(model.Fit(x, y, 2), 0);
  ASSERT_EQ(model.coefficients.size(), 3u);
  // The inputs are 32-bit floats (the y values lose their last digits), so
  // the agreement is to about seven significant digits.
  EXPECT_NEAR(model.coefficients[0], 0.673565789473684E-03, 0.673565789473684E-03 * 1e-5);
  EXPECT_NEAR(model.coefficients[1], 0.732059160401003E-06, 0.732059160401003E-06 * 1e-6);
  EXPECT_NEAR(model.coefficients[2], -0.316081871345029E-14, 0.316081871345029E-14 * 1e-4);
  double rss = 0.0;
  for (const auto& row : kPontius) {
    const double f = model.coefficients[0] + model.coefficients[1] * row[1] +
                     model.coefficients[2] * row[1] * row[1];
    rss += (row[0] - f) * (row[0] - f);
  }
  EXPECT_NEAR(std::sqrt(rss / 37.0), 0.205177424076185E-03, 0.205177424076185E-03 * 1e-3);
  EXPECT_NEAR(model.rSquared, 0.999999900178537, 1e-6);
  float at = 0;
  model.Evaluate(3000000.0f, &at);
  EXPECT_NEAR(at, 2.1684, 2e-4);
}

TEST(PolynomialModel, ExactLineAndFailures) {
  PolynomialModel model;
  ASSERT_EQ(model.Fit({0, 1, 2}, {1, 3, 5}, 1), 0);
  EXPECT_NEAR(model.coefficients[0], 1.0, 1e-12);
  EXPECT_NEAR(model.coefficients[1], 2.0, 1e-12);
  EXPECT_FLOAT_EQ(model.rSquared, 1.0f);
  float out = 0;
  model.Evaluate(10.0f, &out);
  EXPECT_FLOAT_EQ(out, 21.0f);

  model.rSquared = 0.5f;
  EXPECT_EQ(model.Fit({0, 1}, {1}, 1), 1);  // lengths differ
  EXPECT_EQ(model.Fit({2, 2, 2}, {1, 2, 3}, 1), 1);  // one x value: singular
  EXPECT_FLOAT_EQ(model.rSquared, 0.5f);
  EXPECT_EQ(model.Fit({}, {}, 1), 1);  // no points: zero pivots, no row to exchange
  // Degree 0 fits the mean.
  ASSERT_EQ(model.Fit({0, 0}, {4, 6}, 0), 0);
  EXPECT_DOUBLE_EQ(model.coefficients[0], 5.0);
  EXPECT_FLOAT_EQ(model.rSquared, 0.0f);  // no variation of the fitted values around their mean
}

TEST(PolynomialModel, CurvePairDegreeChoice) {
  std::vector<float> x10, parabola, noisy;
  for (int i = 0; i < 10; ++i) {
    x10.push_back(static_cast<float>(i));
    parabola.push_back(static_cast<float>(i * i - 3 * i + 2));
    noisy.push_back(static_cast<float>((i * 7919) % 13));
  }
  std::array<PolynomialModel, 2> pair;
  ASSERT_EQ(FitCurvePair(pair, x10, parabola, noisy, 0, 0, 0.99f), 0);
  EXPECT_EQ(pair[0].degree, 2);  // degree 2 already exceeds the threshold
  EXPECT_EQ(pair[0].fitted, 1);
  EXPECT_EQ(pair[0].pointCount, 10);
  // Neither 2 nor 4 fits the noise; 6 is not below 10 / 2 and is only recorded.
  EXPECT_EQ(pair[1].degree, 6);
  EXPECT_EQ(pair[1].coefficients.size(), 5u);

  std::array<PolynomialModel, 2> small;
  ASSERT_EQ(FitCurvePair(small, {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 1, 1, 1}, 0, 1, 0.0f), 0);
  EXPECT_EQ(small[0].degree, 6);  // no degree below 4 / 2: no fit at all
  EXPECT_TRUE(small[0].coefficients.empty());
  EXPECT_EQ(small[0].fitted, 1);
  EXPECT_EQ(small[1].degree, 1);

  std::array<PolynomialModel, 2> failing;
  EXPECT_EQ(FitCurvePair(failing, {0, 1, 2}, {0, 1}, {0, 1, 2}, 1, 1, 0.0f), 1);
  EXPECT_EQ(failing[1].fitted, 0);  // the second model is not touched
}

TEST(DirectionAngle, Quadrants) {
  struct Case {
    float x, y, degrees;
  } cases[] = {{1, 1, 45}, {-1, 1, 135}, {-1, -1, 225}, {1, -1, 315},
               {-1, 0, 180}, {0, 0, 90}, {0, -3, 270}, {2, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(DirectionAngleDegrees({0, 0}, {c.x, c.y}), c.degrees, 1e-4) << c.x << "," << c.y;
  }
  EXPECT_NEAR(DirectionAngleDegrees({5, 5}, {6, 5 + std::sqrt(3.0f)}), 60.0f, 1e-4);
}

// Least squares against numpy polyfit on the same single-precision samples
// (tests/data/calibration/polyfit_reference.json, written by
// scripts/gen_calibration_targets.py --polyfit-reference).
TEST(PolynomialModel, AgreesWithNumpyPolyfit) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/calibration/polyfit_reference.json", std::ios::binary);
  ASSERT_TRUE(in.good());
  Json::Value doc;
  Json::CharReaderBuilder builder;
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(builder, in, &doc, &errors)) << errors;
  ASSERT_GE(doc["cases"].size(), 1u);
  for (const auto& c : doc["cases"]) {
    const int32_t degree = c["degree"].asInt();
    std::vector<float> t, v;
    for (const auto& x : c["t"]) t.push_back(x.asFloat());
    for (const auto& x : c["v"]) v.push_back(x.asFloat());
    PolynomialModel m;
    ASSERT_EQ(m.Fit(t, v, degree), 0) << degree;
    ASSERT_EQ(m.coefficients.size(), static_cast<size_t>(degree) + 1);
    // The normal equations lose digits as the degree grows: 1e-9 relative
    // up to degree 4, 1e-6 at degree 6.
    const double tolerance = degree <= 4 ? 1e-9 : 1e-6;
    double largest = 0.0;
    for (const auto& x : c["coefficients"]) largest = std::max(largest, std::fabs(x.asDouble()));
    for (int32_t k = 0; k <= degree; ++k) {
      const double expected = c["coefficients"][k].asDouble();
      EXPECT_NEAR(m.coefficients[k], expected, tolerance * std::max(std::fabs(expected), 1e-3 * largest))
          << "degree " << degree << " coefficient " << k;
    }
    EXPECT_NEAR(m.rSquared, c["r2"].asDouble(), 1e-6) << degree;
  }
}
