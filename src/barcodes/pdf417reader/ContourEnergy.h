// The energy a rotated rectangle has over a texture image (brighter texture
// inside and, weakly, more pixels give a lower energy), three ways of handing
// it to an optimiser, and the optimisers: bracketing with golden-section
// search, and simulated annealing with Cauchy steps driven by a
// multiply-with-carry generator.
#pragma once

#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <vector>

namespace pdf417reader {

// The multiply-with-carry generator (state 0xFFFFFFFF is the initial one).
uint64_t mwcStep(uint64_t state);
// A uniform double in [0, 1) from two steps.
double mwcUniform(uint64_t& state);
// The process-wide generator state the fits draw their seeds from.
uint64_t& detectionRandomState();

class IEnergy {
 public:
  virtual ~IEnergy() = default;
  virtual double energy(const double* params) const = 0;
  virtual int getDims() const = 0;
};

class ContourEnergyBase {
 public:
  ContourEnergyBase(const cv::Mat& img, float pw, float maxUnc, int minSd)
      : image(img), bounds(0, 0, img.cols - 1, img.rows - 1), power(pw), maxUncovered(maxUnc), minSide(minSd) {}
  virtual ~ContourEnergyBase() = default;
  // rectEnergy: the largest float for a rejected rectangle.
  float energy(const cv::RotatedRect& rect) const;

  const cv::Mat& image;
  // The summed-area table of `image` (CV_64F, cv::integral) when the caller
  // has one: the energies are then read from it.
  const cv::Mat* integral = nullptr;
  cv::Rect bounds;
  float power;
  float maxUncovered;
  int32_t minSide;
};

class ContourEnergy : public ContourEnergyBase, public IEnergy {
 public:
  ContourEnergy(const cv::Mat& img, float pw, float maxUnc, int minSd, cv::Point2f dir, int d);
  bool isAlongDirection(const cv::RotatedRect& rect) const;
  cv::RotatedRect rectFromParams(const double* params) const;
  double energy(const double* params) const override;
  int getDims() const override { return dims; }
  using ContourEnergyBase::energy;

  cv::Point2f direction;
  int32_t dims;
  float angle;
};

class ContourEnergyAngle : public ContourEnergyBase, public IEnergy {
 public:
  ContourEnergyAngle(const cv::Mat& img, float pw, float maxUnc, int minSd, const cv::RotatedRect& rect);
  cv::RotatedRect rectForAngle(double degrees) const;
  double energy(const double* params) const override;
  int getDims() const override { return 1; }
  using ContourEnergyBase::energy;

  std::vector<cv::Point2f> corners;
  cv::Point centre;
};

// Energy of the base rectangle laid along a direction; the rectangle used is
// written to `out`.
std::function<double(cv::Point2f)> directionEnergy(const cv::Mat& texture, int minSide, const cv::RotatedRect& base,
                                                   const int& dims, cv::RotatedRect& out,
                                                   const cv::Mat* integral = nullptr);

struct GoldenSearch {
  double a = 0, b = 0, c = 0;
  double fa = 0, fb = 0, fc = 0;
  double xmin = 0, fmin = 0;
  double tolerance = 0.1;
};

void bracketMinimum(GoldenSearch& s, double a, double b, const std::function<double(double)>& f);
double goldenSection(GoldenSearch& s, const std::function<double(double)>& f);
void refineAngle(const cv::Mat& texture, double& energy, cv::RotatedRect& rect, const cv::Mat* integral = nullptr);

struct AnnealingState {
  AnnealingState(const IEnergy& e, int n) : energyFunction(e), dims(n), current(n), candidate(n), best(n) {}
  uint64_t seed = 0xFFFFFFFFull;
  const IEnergy& energyFunction;
  int32_t dims;
  int32_t iterations = 0;
  int32_t innerSteps = 0;
  std::vector<double> current, candidate, best;
  double halfRange = 0.0;
  double acceptScale = 1.0;
  double stepScale = 0.5;
  double temperature = 0.0;
  double cooling = 0.1;
  double currentEnergy = 0.0;
  double bestEnergy = 0.0;
};

void quench(AnnealingState& s, double temperature, int passes);
double anneal(AnnealingState& s);

}  // namespace pdf417reader
