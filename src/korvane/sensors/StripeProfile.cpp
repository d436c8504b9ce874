#include "korvane/sensors/StripeProfile.h"

#include <opencv2/imgproc.hpp>

namespace ci {

namespace {

// One run of the walk: bright runs climb to their maximum and end at the
// first strip below the mean, dark runs the other way round. The strip
// that ends a run begins the next one.
void BrightRun(const double* p, double mean, int& i, double& best, int& at) {
  for (; i < kStripCount; ++i) {
    if (p[i] > best) best = p[i], at = i;
    if (p[i] < mean) return;
  }
}

void DarkRun(const double* p, double mean, int& i, double& best, int& at) {
  for (; i < kStripCount; ++i) {
    if (p[i] < best) best = p[i], at = i;
    if (p[i] > mean) return;
  }
}

double Contrast(double high, double low) {
  const double sum = high + low;
  return sum == 0 ? 1.0 : (high - low) / sum;
}

}  // namespace

StripeProfile JudgeStripes(double mean, const double strips[kStripCount], const StripeConstants& c) {
  StripeProfile p;
  p.mean = mean;
  for (int k = 0; k < kStripCount; ++k) p.strips[k] = strips[k];
  int i = 0;
  while (i < kStripCount && !(p.strips[i] > mean)) ++i;
  BrightRun(p.strips, mean, i, p.maxima[0], p.maxIndex[0]);
  DarkRun(p.strips, mean, i, p.minima[0], p.minIndex[0]);
  BrightRun(p.strips, mean, i, p.maxima[1], p.maxIndex[1]);
  DarkRun(p.strips, mean, i, p.minima[1], p.minIndex[1]);
  BrightRun(p.strips, mean, i, p.maxima[2], p.maxIndex[2]);
  p.gaps[0] = p.minIndex[0] - p.maxIndex[0];
  p.gaps[1] = p.maxIndex[1] - p.minIndex[0];
  p.gaps[2] = p.minIndex[1] - p.maxIndex[1];
  p.gaps[3] = p.maxIndex[2] - p.minIndex[1];
  p.contrasts[0] = Contrast(p.maxima[0], p.minima[0]);
  p.contrasts[1] = Contrast(p.maxima[1], p.minima[0]);
  p.contrasts[2] = Contrast(p.maxima[1], p.minima[1]);
  p.contrasts[3] = Contrast(p.maxima[2], p.minima[1]);
  for (int g = 0; g < 4; ++g) {
    const double d = p.gaps[g];
    p.near += (d <= 4.5) + (d <= 3);
    p.far += (d >= c.farGap) + (d >= 21);
    // A zero denominator gives no contrast to judge: not counted.
    p.flat += p.contrasts[g] < 0.2;
  }
  p.hidden = p.near >= 2 || p.far >= 2 || p.flat >= 1;
  return p;
}

StripeProfile MeasureStripes(const cv::Mat& area, const StripeConstants& c) {
  const double mean = cv::mean(area)[0];
  double strips[kStripCount];
  for (int k = 0; k < kStripCount; ++k)
    strips[k] = cv::mean(area(cv::Rect(3 * k, c.stripY, 15, c.stripHeight)))[0];
  return JudgeStripes(mean, strips, c);
}

cv::Point FindStripeTarget(const cv::Mat& frame, const cv::Mat& templ, cv::Mat* map) {
  cv::Mat result;
  cv::matchTemplate(frame, templ, result, cv::TM_SQDIFF);
  cv::Point at;
  cv::minMaxLoc(result, nullptr, nullptr, &at, nullptr);
  if (map) *map = result;
  return {at.x & ~1, at.y & ~1};
}

}  // namespace ci
