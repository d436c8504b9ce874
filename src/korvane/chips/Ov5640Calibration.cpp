#include "korvane/chips/Ov5640Calibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "korvane/FrameConversion.h"
#include "korvane/hw/HwLog.h"

namespace ci::ovcal {

using hwdeviceqzt::CiLog;

namespace {

cv::Mat Plane(const uint8_t* frame, int32_t width, int32_t height, int32_t dy, int32_t dx) {
  const int32_t pw = width / 2, ph = height / 2;
  if (frame == nullptr || pw <= 0 || ph <= 0) return {};
  cv::Mat out(ph, pw, CV_8UC1);
  for (int32_t r = 0; r < ph; ++r) {
    const uint8_t* src = frame + static_cast<size_t>(2 * r + dy) * width + dx;
    uint8_t* dst = out.ptr<uint8_t>(r);
    for (int32_t c = 0; c < pw; ++c) dst[c] = src[2 * c];
  }
  return out;
}

uint16_t Clamp16(double v) {
  if (!(v > 0)) return 0;
  if (v >= 65535.0) return 65535;
  return static_cast<uint16_t>(v);
}

}  // namespace

BayerPlanes SplitPlanes(const uint8_t* frame, int32_t width, int32_t height) {
  return {Plane(frame, width, height, 0, 0), Plane(frame, width, height, 0, 1), Plane(frame, width, height, 1, 0),
          Plane(frame, width, height, 1, 1)};
}

double PlaneLevel(const cv::Mat& plane, float percentile) {
  const double level = korvane::HistogramPercentileLevel(plane, percentile / 100.0);
  return level > 0 ? level : 0;
}

double FrameLevel(const BayerPlanes& planes, float percentile) {
  double best = 0;
  for (const cv::Mat* p : {&planes.blue, &planes.greenBlue, &planes.greenRed, &planes.red})
    best = std::max(best, std::trunc(PlaneLevel(*p, percentile)));
  return best;
}

int32_t MedianRatios(const BayerPlanes& planes, double& rRed, double& rBlue) {
  const double g = PlaneLevel(planes.greenRed, 50);
  const double r = PlaneLevel(planes.red, 50);
  const double b = PlaneLevel(planes.blue, 50);
  if (r <= 0 || b <= 0) return -13;
  rRed = g / r;
  rBlue = g / b;
  return 0;
}

// ---- Focus ----------------------------------------------------------------

float FocusSharpnessScore(const uint8_t* frame) {
  constexpr int32_t kX = 300, kY = 300, kW = 1992, kH = 1344;
  if (frame == nullptr) return 0;
  const cv::Mat raw(kFocusFrameHeight, kFocusFrameWidth, CV_8UC1, const_cast<uint8_t*>(frame));
  // Demosaicing a region two pixels wider on each side (an even offset
  // keeps the Bayer phase) gives the region's pixels exactly as the whole
  // frame's conversion does.
  cv::Mat colour;
  cv::cvtColor(raw(cv::Rect(kX - 2, kY - 2, kW + 4, kH + 4)), colour, cv::COLOR_BayerBG2BGR);
  const cv::Mat region = colour(cv::Rect(2, 2, kW, kH)).clone();
  cv::Scalar mean, stddev;
  cv::meanStdDev(region, mean, stddev);
  const double m = (mean[0] + mean[1] + mean[2]) / 3.0;
  const double s = (stddev[0] + stddev[1] + stddev[2]) / 3.0;

  // 32-bit sums that wrap around as the sensor firmware's did.
  uint32_t sg = 0, sc = 0;
  const size_t stride = region.step[0];
  const uint8_t* base = region.ptr<uint8_t>(0);
  for (int32_t y = 0; y < 1340; ++y) {
    const uint8_t* row = base + y * stride;
    const uint8_t* below = row + stride;
    const uint8_t* below3 = row + 3 * stride;
    for (int32_t i = 0; i < 1988; ++i) {
      const int32_t v = row[i];
      const int32_t dx = row[i + 3] - v, dy = below3[i] - v;
      const int32_t g = dx * dx + dy * dy;
      if (g >= 200) sg += static_cast<uint32_t>(g);
      sc += static_cast<uint32_t>(v * (below[i] + row[i + 1]));
    }
  }
  const double scd = static_cast<int32_t>(sc), sgd = static_cast<int32_t>(sg);
  const double score = -(scd - m * 2677248.0 * m) * sgd / (255.0 / s);
  return static_cast<float>(score);
}

uint16_t BestScorePosition(const float scores[256], int32_t from, int32_t to, int32_t step) {
  uint16_t best = 0;
  float top = 0;
  from = std::clamp(from, 0, 255);
  to = std::clamp(to, 0, 255);
  for (int32_t p = from; p <= to; p += std::max(step, 1))
    if (scores[p] > top) {
      top = scores[p];
      best = static_cast<uint16_t>(p);
    }
  return best;
}

uint16_t RunFocusSweep(const std::function<float(uint16_t position)>& measure, std::vector<uint16_t>* measured) {
  float scores[256] = {};
  auto take = [&](int32_t p) {
    scores[p] = measure(static_cast<uint16_t>(p));
    if (measured != nullptr) measured->push_back(static_cast<uint16_t>(p));
  };
  for (int32_t p = 8; p <= 248; p += 8) take(p);
  const int32_t c = BestScorePosition(scores, 0, 248, 8);
  CiLog("CCamOV5640_2::CalibrateFocus: Maximum i={}", c);
  const int32_t from = c <= 8 ? c : c - 8;
  const int32_t to = c == 248 ? c : c + 8;
  for (int32_t p = from; p < to; ++p) take(p);
  return BestScorePosition(scores, c - 8, c + 8, 1);
}

// ---- Frame analysis and the brightness controller --------------------------

int32_t AnalysisDarkThreshold(int32_t deviceType, int32_t light) {
  return deviceType == 30 && (light == 3 || light == 30) ? 15 : 70;
}

double AnalysisCentreMargin(int32_t deviceType) {
  switch (deviceType) {
    case 21:
    case 34:
    case 68:
      return 0.15;
    case 53:
    case 54:
      return 0.2;
    default:
      return 0.1;
  }
}

FrameAnalysis AnalyseFrame(const uint8_t* frame, int32_t width, int32_t height, uint32_t length,
                           int32_t darkThreshold, double centreMargin) {
  FrameAnalysis a;
  if (frame == nullptr || width <= 0 || height <= 0 || length == 0) return a;
  const cv::Mat image(height, width, CV_8UC1, const_cast<uint8_t*>(frame));
  cv::Mat hist;
  const int channels[] = {0};
  const int bins[] = {256};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::calcHist(&image, 1, channels, cv::Mat(), hist, 1, bins, ranges);
  int64_t bright = 0, dark = 0;
  for (int32_t i = 240; i < 256; ++i) bright += static_cast<int64_t>(hist.at<float>(i));
  for (int32_t i = 0; i < std::clamp(darkThreshold, 0, 256); ++i) dark += static_cast<int64_t>(hist.at<float>(i));
  const double notDark = static_cast<double>(length) - dark;
  if (notDark / length >= 0.2) a.brightFraction = bright / (dark == length ? 1.0 : notDark);
  const int32_t mx = static_cast<int32_t>(centreMargin * width), my = static_cast<int32_t>(centreMargin * height);
  if (width - 2 * mx > 0 && height - 2 * my > 0)
    a.centre = static_cast<int32_t>(cv::mean(image(cv::Rect(mx, my, width - 2 * mx, height - 2 * my)))[0]);
  int64_t sum[4] = {}, count[4] = {};
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = frame + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x)
      if (row[x] > darkThreshold) {
        const int32_t site = ((y & 1) << 1) | (x & 1);
        sum[site] += row[x];
        ++count[site];
      }
  }
  a.B = static_cast<int32_t>(sum[0] / (count[0] + 1));
  a.Gb = static_cast<int32_t>(sum[1] / (count[1] + 1));
  a.Gr = static_cast<int32_t>(sum[2] / (count[2] + 1));
  a.R = static_cast<int32_t>(sum[3] / (count[3] + 1));
  a.average = (a.R + a.Gr + a.B + a.Gb) / 4;
  return a;
}

namespace {

int32_t Interpolate(int32_t value, int32_t previous, int32_t prevError, double error) {
  const double ep = std::abs(prevError), e = std::fabs(error);
  if (ep + e <= 0) return value;
  return static_cast<int32_t>(std::trunc((ep * value + previous * e) / (ep + e)));
}

// The bright step of the gain by the factor t: at most 3 codes.
int32_t BrightStep(int32_t g, double t, double ue) {
  const int32_t f = static_cast<int32_t>(std::trunc(g * t)) & 0xFF;
  const uint16_t k = f == g ? 1 : static_cast<uint16_t>(f - g);
  const int32_t s = k < 3 ? k : 3;
  if (ue <= 0) return g < s ? 0 : g - s;
  return g + s;
}

bool Reversal(int32_t prevError, double error) {
  return (prevError > 0 && error < 0) || (prevError < 0 && error > 0);
}

}  // namespace

int32_t CalibrateBrightnessStep(BrightnessController& c, double tolerance, int32_t levelTarget,
                                double brightTarget, int32_t level, double brightFraction, uint16_t& gain,
                                uint16_t& exposure, uint8_t fixedGain, uint8_t& gainOnlyPhase) {
  const int32_t err = levelTarget - level;
  const double ue = (brightTarget - brightFraction) * 100;
  const double t = 1 + ue / 100, o = 1 + 0.5 * err / 255, d = 1 + static_cast<double>(err) / 255;
  const int32_t g0 = gain, x0 = exposure;
  const int32_t gp = c.prevGain, xp = c.prevExposure, ep = c.prevError;
  int32_t g = g0, x = x0;
  double error = 0;
  auto ok = [&] {
    CiLog("CCamOV5640_2::CalibrateBrightness: CALIBRATION OK");
    return 0;
  };
  auto finish = [&](double e) {
    gain = static_cast<uint16_t>(std::clamp(g, 0, 255));
    exposure = static_cast<uint16_t>(std::clamp(x, 0, 3000));
    c.prevError = static_cast<int32_t>(std::trunc(e));
    return c.prevError;
  };

  if (gainOnlyPhase == 1) {
    const double w = 1 + 0.25 * err / 255;
    if (brightTarget > 0 && brightFraction < 0.001) {
      const uint16_t k = static_cast<uint16_t>(static_cast<int32_t>(std::trunc(g0 * o)) - g0);
      const int32_t step = gp == 0 ? std::max<int32_t>(k, 3) : std::min<int32_t>(k, 3);
      c.prevGain = static_cast<uint16_t>(g0);
      g = g0 + step;
      return finish(err);
    }
    if (brightTarget > 0) {
      if (std::fabs(ue) < 10 * tolerance) return ok();
      error = ue;
      if (gp == 0) {
        c.prevGain = static_cast<uint16_t>(g0);
        g = BrightStep(g0, t, ue);
      } else if (!Reversal(ep, ue)) {
        c.prevGain = static_cast<uint16_t>(g0);
        g = BrightStep(g0, t, ue);
        if (g == 0) gainOnlyPhase = 0;
      } else if (ep > 0) {  // ep > 0 > ue
        if (ep < 2) {
          gain = static_cast<uint16_t>(gp);
          return ok();
        }
        g = Interpolate(g0, gp, ep, ue);
        c.prevGain = static_cast<uint16_t>(g0);
      } else {  // ep < 0 < ue
        if (ue < 2) return ok();
        g = Interpolate(g0, gp, ep, ue);
        c.prevGain = static_cast<uint16_t>(g0);
      }
      return finish(error);
    }
    if (std::abs(err) / 100.0 < tolerance) return ok();
    error = err;
    if (gp == 0) {
      c.prevGain = static_cast<uint16_t>(g0);
      g = static_cast<int32_t>(std::trunc(g0 * w));
      return finish(error);
    }
    if (Reversal(ep, err))
      g = fixedGain ? g0 : Interpolate(g0, gp, ep, err);
    else
      g = static_cast<int32_t>(std::trunc(g0 * w));
    c.prevGain = static_cast<uint16_t>(g0);
    if (std::clamp(g, 0, 255) == gp) error = 0;
    return finish(error);
  }

  const double w = fixedGain == 1 ? 1.0 : 1 + 0.25 * err / 255;
  if (brightTarget > 0 && brightFraction >= 0.001) {
    if (std::fabs(ue) < 10 * tolerance) return ok();
    const double e = std::max(0.4, std::fabs(ue) < 25 ? 1 + ue / 25 : 1 + ue / 100);
    error = ue;
    if (gp == 0 && xp == 0) {
      g = BrightStep(g0, t, ue);
      x = static_cast<int32_t>(std::trunc(x0 * e));
    } else if (Reversal(ep, ue)) {
      g = Interpolate(g0, gp, ep, ue);
      x = Interpolate(x0, xp, ep, ue);
    } else {
      g = BrightStep(g0, t, ue);
      x = static_cast<int32_t>(std::trunc(x0 * e));
    }
    c.prevGain = static_cast<uint16_t>(g0);
    c.prevExposure = static_cast<uint16_t>(x0);
    return finish(error);
  }
  if (brightTarget > 0) {  // no bright pixels
    const int32_t k = static_cast<int32_t>(std::trunc(g0 * o)) - g0;
    g = g0 + ((gp != 0 || xp != 0) ? std::min(k, 3) : std::max(k, 3));
    x = static_cast<int32_t>(std::trunc(x0 * d));
    c.prevGain = static_cast<uint16_t>(g0);
    c.prevExposure = static_cast<uint16_t>(x0);
    return finish(err);
  }
  if (std::abs(err) / 100.0 < tolerance) return ok();
  error = err;
  if (gp == 0 && xp == 0) {
    g = static_cast<int32_t>(std::trunc(g0 * w));
    x = static_cast<int32_t>(std::trunc(x0 * d));
    c.prevGain = static_cast<uint16_t>(g0);
    c.prevExposure = static_cast<uint16_t>(x0);
    return finish(error);
  }
  if (Reversal(ep, err)) {
    g = fixedGain ? g0 : Interpolate(g0, gp, ep, err);
    x = Interpolate(x0, xp, ep, err);
  } else {
    g = static_cast<int32_t>(std::trunc(g0 * w));
    x = static_cast<int32_t>(x0 < 1200 ? std::trunc(x0 * d) : std::trunc(x0 * d * 1.4));
  }
  c.prevGain = static_cast<uint16_t>(g0);
  c.prevExposure = static_cast<uint16_t>(x0);
  if (std::clamp(x, 0, 3000) == xp && gp == std::clamp(g, 0, 255)) error = 0;
  return finish(error);
}

// ---- Exposure searches and white balance ----------------------------------

namespace {

int32_t Grab(const FrameIo& io, const PhotometryTarget& t, std::vector<uint8_t>& frame, double& level,
             const char* failure) {
  const int32_t status = io.grabFrame(frame.data());
  if (status != 0) {
    CiLog(failure, status);
    return status;
  }
  level = FrameLevel(SplitPlanes(frame.data(), t.width, t.height), t.percentile);
  return 0;
}

}  // namespace

int32_t RunLinearPhotometry(const PhotometryTarget& target, const FrameIo& io, uint16_t& nExp, uint16_t& red,
                            uint16_t& blue) {
  if (target.width <= 1 || target.height <= 1 || !io.grabFrame || !io.setExposure) return -2;
  constexpr const char* kFail = "CCamOV5640_2::CalibrateLinearPhotometry: GetRawFrame ERROR - {}";
  std::vector<uint8_t> frame(static_cast<size_t>(target.width) * target.height, 0);
  const uint16_t startExp = nExp;
  double level = 0;
  int32_t status = 0;
  for (int32_t count = 0; (level > 200 || level < 50) && count < target.maxPasses; ++count) {
    if ((status = Grab(io, target, frame, level, kFail)) != 0) return status;
    if (level < 50 || level > 200) {
      nExp = level < 50 ? Clamp16(2.0 * nExp) : static_cast<uint16_t>(nExp / 2);
      if ((status = io.setExposure(nExp)) != 0) return status;
    }
  }
  CiLog("CCamOV5640_2::CalibrateLinearPhotometry: Target = {}, current = {:10.4f}, iteration = {}", target.target,
        level, 0);
  if (level <= 0) {
    nExp = startExp;
    return -13;
  }
  uint16_t newExposure = Clamp16(std::trunc(static_cast<double>(target.target) * nExp / level));
  double taken = nExp;
  for (int32_t count = 0; (level < target.target - 5 || level > target.target + 5) && count < target.maxPasses;
       ++count) {
    newExposure = Clamp16(std::trunc(target.target / level * taken + 0.5));
    CiLog("CCamOV5640_2::CalibrateLinearPhotometry: nExpose = {}, newExpose = {}", static_cast<uint32_t>(taken),
          newExposure);
    if ((status = io.setExposure(newExposure)) != 0) return status;
    taken = newExposure;
    if ((status = Grab(io, target, frame, level, kFail)) != 0) return status;
    if (level <= 0) {
      nExp = startExp;
      return -13;
    }
  }
  CiLog("CCamOV5640_2::CalibrateLinearPhotometry: Target = {}, current = {:10.4f}, iteration = {}", target.target,
        level, 0);
  const double k = target.target / level;
  double rRed = 1, rBlue = 1;
  if (MedianRatios(SplitPlanes(frame.data(), target.width, target.height), rRed, rBlue) != 0) {
    nExp = startExp;
    return -13;
  }
  CiLog("CCamOV5640_2::CalibrateLinearPhotometry: diff Gr =  {:10.4f}, R = {:10.4f}, B = {:10.4f}", k, rRed, rBlue);
  newExposure = Clamp16(std::trunc(newExposure * k));
  CiLog("CCamOV5640_2::CalibrateLinearPhotometry: newExposure = {}", newExposure);
  if (!target.keepWhiteBalance) {
    red = Clamp16(std::trunc(red * rRed));
    blue = Clamp16(std::trunc(blue * rBlue));
  }
  nExp = newExposure;
  CiLog("CCamOV5640_2::CalibrateLinearPhotometry: nExp =  {}, nRedGain = {}, nBlueGain = {}", nExp, red, blue);
  return 0;
}

uint16_t WbStartExposure(uint16_t nExp) { return static_cast<uint16_t>(static_cast<int32_t>(nExp / 1.25) & 0xFF0); }

int32_t RunWhiteBalance(const PhotometryTarget& target, const FrameIo& io, uint16_t& nExp, uint16_t& red,
                        uint16_t& blue) {
  if (target.width <= 1 || target.height <= 1 || !io.grabFrame || !io.setExposure) return -2;
  std::vector<uint8_t> frame(static_cast<size_t>(target.width) * target.height, 0);
  double x = WbStartExposure(nExp);
  double level = 0;
  int32_t status = Grab(io, target, frame, level, "CCamOV5640_2::CalibrateWB: GetRawFrame ERROR - {}");
  if (status != 0) return status;
  CiLog("CCamOV5640_2::CalibrateWB: decomposition");
  for (int32_t count = 0; (level < target.target - 5 || level > target.target + 5) && count < target.maxPasses;
       ++count) {
    if (level <= 0) return -13;
    const uint16_t next = Clamp16(std::trunc(target.target / level * x + 0.5));
    CiLog("CCamOV5640_2::CalibrateLinearPhotometry: nExpose = {}, newExpose = {}", static_cast<uint32_t>(x), next);
    x = next;
    if ((status = io.setExposure(next)) != 0) return status;
    if ((status = Grab(io, target, frame, level, "CCamOV5640_2::CalibrateLinearPhotometry: GetRawFrame ERROR - {}")) !=
        0)
      return status;
  }
  if (level <= 0) return -13;
  double rRed = 1, rBlue = 1;
  if (MedianRatios(SplitPlanes(frame.data(), target.width, target.height), rRed, rBlue) != 0) return -13;
  CiLog("CCamOV5640_2::CalibrateWB: diff R = {:10.4f}, B = {:10.4f}", rRed, rBlue);
  if (!target.keepWhiteBalance) {
    red = Clamp16(std::trunc(red * rRed));
    blue = Clamp16(std::trunc(blue * rBlue));
  }
  CiLog("CCamOV5640_2::CalibrateWB: nRedGain = {}, nBlueGain = {}", red, blue);
  nExp = Clamp16(std::trunc(target.target * x / level));
  CiLog("CCamOV5640_2::CalibrateWB: nExpose = {}", nExp);
  return 0;
}

// ---- Lens shading ----------------------------------------------------------

namespace {

const cv::Mat& Kernel3() {
  static const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  return kernel;
}

bool MaskAcceptable(const cv::Mat& mask, int32_t width, int32_t height) {
  if (mask.empty() || mask.type() != CV_8UC1 || mask.cols != width || mask.rows != height) return false;
  if (cv::countNonZero(mask) == 0) return false;
  // Only 0, 1 and 255: a mask as the caller marks it, or one prepared once.
  cv::Mat odd = (mask != 0) & (mask != 1) & (mask != 255);
  return cv::countNonZero(odd) == 0;
}

void GrowShrinkResize(cv::Mat& mask, int32_t width, int32_t height, cv::Mat& planeMask) {
  cv::dilate(mask, mask, Kernel3(), cv::Point(-1, -1), 2);
  cv::erode(mask, mask, Kernel3(), cv::Point(-1, -1), 7);
  cv::resize(mask, planeMask, cv::Size(width / 2, height / 2), 0, 0, cv::INTER_LINEAR);
}

}  // namespace

int32_t PrepareShadingMask(cv::Mat& mask, int32_t width, int32_t height, cv::Mat& planeMask) {
  if (!MaskAcceptable(mask, width, height)) return -2;
  cv::Mat scaled;
  mask.convertTo(scaled, CV_8U, 255);
  GrowShrinkResize(scaled, width, height, planeMask);
  if (cv::countNonZero(planeMask) == 0) return -2;
  scaled.copyTo(mask);
  return 0;
}

uint8_t GreenShadingCoefficient(double global, double cell) {
  if (cell >= global) return 0;
  if (cell <= 0) return 0;
  return static_cast<uint8_t>(std::min(std::trunc((global / cell - 1) * 32), 63.0));
}

uint8_t ChromaticCoefficient(double green, double colour) {
  const double ratio = colour > 0 ? green / colour : 1;
  return static_cast<uint8_t>(std::trunc(std::clamp((ratio - 1) * 40 + 8, 0.0, 15.0)));
}

int32_t AnalyseGreenShading(const uint8_t* frame, int32_t width, int32_t height, bool ultraviolet, cv::Mat& mask,
                            uint8_t matrix[36]) {
  if (frame == nullptr || width < 24 || height < 24) return -2;
  cv::Mat planeMask;
  if (PrepareShadingMask(mask, width, height, planeMask) != 0) {
    CiLog("CCamOV5640_2::CalibrateGreenShading: the mask is empty or does not fit the frame");
    return -2;
  }
  const BayerPlanes planes = SplitPlanes(frame, width, height);
  const cv::Mat& p = ultraviolet ? planes.blue : planes.greenBlue;
  cv::Mat e = cv::Mat::zeros(p.size(), CV_8UC1);
  p.copyTo(e, planeMask);
  const double global = PlaneLevel(e, 90);
  CiLog("CCamOV5640_2::CalibrateGreenShading: Calibrate GREEN channel LSC: maxGlobal = {:10.4f}", global);
  cv::Mat ext;
  cv::copyMakeBorder(e, ext, e.rows / 12, e.rows / 12, e.cols / 12, e.cols / 12, cv::BORDER_REPLICATE);
  const int32_t cw = ext.cols / 6, ch = ext.rows / 6;
  auto cell = [&](int32_t x, int32_t y) { return ext(cv::Rect(x * cw, y * ch, cw, ch)); };
  for (int32_t x = 0; x < 6; ++x)
    for (int32_t y = 0; y < 6; ++y) {
      const double u = PlaneLevel(cell(x, y), 90);
      uint8_t c = 0;
      if (u > 0)
        c = GreenShadingCoefficient(global, u);
      else {
        const int32_t xi = x == 0 ? 1 : (x == 5 ? 4 : x);
        const int32_t yi = y == 0 ? 1 : (y == 5 ? 4 : y);
        c = GreenShadingCoefficient(global, PlaneLevel(cell(xi, yi), 50));
      }
      matrix[6 * x + y] = c;
    }
  CiLog("CCamOV5640_2::CalibrateGreenShading: Calibrate GREEN channel LSC: cGreen =");
  return 0;
}

int32_t AnalyseChromaticShading(const uint8_t* frame, int32_t width, int32_t height, const cv::Mat& mask,
                                uint8_t matrix[25]) {
  if (frame == nullptr || width < 20 || height < 20 || !MaskAcceptable(mask, width, height)) {
    CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: the mask is empty or does not fit the frame");
    return -2;
  }
  const cv::Mat raw(height, width, CV_8UC1, const_cast<uint8_t*>(frame));
  cv::Mat grey, unsaturated, own;
  cv::cvtColor(raw, grey, cv::COLOR_BayerRG2GRAY);
  cv::threshold(grey, unsaturated, 250, 1, cv::THRESH_BINARY_INV);
  mask.convertTo(own, CV_8U, 255);
  cv::multiply(own, unsaturated, own);
  cv::Mat planeMask;
  GrowShrinkResize(own, width, height, planeMask);
  CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: Frame received");
  const BayerPlanes planes = SplitPlanes(frame, width, height);
  CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: Channels extracted");
  const int32_t cw = planes.red.cols / 5, ch = planes.red.rows / 5;
  for (int32_t x = 0; x < 5; ++x)
    for (int32_t y = 0; y < 5; ++y) {
      const cv::Rect r(x * cw, y * ch, cw, ch);
      const cv::Mat m = planeMask(r);
      const double g = cv::mean(planes.greenBlue(r), m)[0];
      const double rd = cv::mean(planes.red(r), m)[0];
      const double b = cv::mean(planes.blue(r), m)[0];
      matrix[5 * x + y] = static_cast<uint8_t>(16 * ChromaticCoefficient(g, b) + ChromaticCoefficient(g, rd));
    }
  CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: LSC: BRcorrectionMat");
  return 0;
}

std::vector<std::pair<uint16_t, uint8_t>> GreenShadingWrites(const uint8_t matrix[36]) {
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (int32_t i = 0; i < 62; ++i)
    writes.emplace_back(static_cast<uint16_t>(0x5800 + i), i < 36 ? matrix[i] : uint8_t{0x88});
  return writes;
}

std::vector<std::pair<uint16_t, uint8_t>> ChromaticShadingWrites(const uint8_t matrix[25]) {
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (int32_t i = 0; i < 25; ++i) writes.emplace_back(static_cast<uint16_t>(0x5824 + i), matrix[i]);
  return writes;
}

// ---- Ultraviolet balance ---------------------------------------------------

uint16_t UvStartExposure(uint16_t exposure, uint16_t gain) {
  if (gain != 0) return Clamp16(static_cast<uint32_t>(exposure) * gain / 32);
  return static_cast<uint16_t>(exposure / 2);
}

int32_t UvModuleGains(uint8_t module, uint16_t& blue, uint16_t& red) {
  switch (module) {
    case 0:
      return 1;
    case 1:
      blue = 1624;
      red = 1759;
      return 0;
    case 2:
      blue = 1338;
      red = 1353;
      return 0;
    default:
      return -1;
  }
}

// The gain is kept within 0-4095 rather than stepped freely: the sensor's
// balance gain registers hold 12 bits (four in the high register, eight in
// the low), and a gain below 0 would wrap the 16-bit value, one above 4095
// lose its high bits in the registers, either writing a gain the search
// never chose.
void UvBalanceStep(double ratio, int32_t& step, uint16_t& gain) {
  if ((ratio > 1 && step < 0) || (ratio <= 1 && step > 0)) step = std::abs(step) >= 2 ? -step / 2 : -step;
  gain = static_cast<uint16_t>(std::clamp(static_cast<int32_t>(gain) + step, 0, 0xFFF));
}

int32_t DecodeUvFrame(const uint8_t* buffer, size_t size, cv::Mat& bgr) {
  bgr.release();
  if (buffer == nullptr || size < 4) return -13;
  uint32_t length = 0;
  std::memcpy(&length, buffer, 4);
  if (length == 0 || length > size - 4) return -13;
  try {
    const cv::Mat data(1, static_cast<int>(length), CV_8UC1, const_cast<uint8_t*>(buffer + 4));
    bgr = cv::imdecode(data, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    bgr.release();
  }
  return bgr.empty() || bgr.type() != CV_8UC3 ? -13 : 0;
}

namespace {

struct UvMeans {
  double b = 0, g = 0, r = 0;
  cv::Mat blue;  // the blue channel of the cut
};

int32_t UvFrame(const UvIo& io, bool balanceStep, bool cut, UvMeans& out) {
  std::vector<uint8_t> buffer;
  int32_t status = io.grabFrame(buffer, balanceStep);
  if (status != 0) {
    CiLog("CCamOV5640_2::CalibrateUVbalance: GetRawFrame ERROR - {}", status);
    return status;
  }
  cv::Mat bgr;
  if ((status = DecodeUvFrame(buffer.data(), buffer.size(), bgr)) != 0) {
    CiLog("CCamOV5640_2::CalibrateUVbalance: the frame does not decode as a colour JPEG");
    return status;
  }
  if (cut) {
    if (bgr.cols <= 1000 || bgr.rows <= 1000) {
      CiLog("CCamOV5640_2::CalibrateUVbalance: a frame of {} x {} is too small to cut", bgr.cols, bgr.rows);
      return -2;
    }
    bgr = bgr(cv::Rect(500, 500, bgr.cols - 1000, bgr.rows - 1000));
  }
  std::vector<cv::Mat> channels;
  cv::split(bgr, channels);
  cv::Scalar m, s;
  cv::meanStdDev(channels[0], m, s);
  out.b = m[0];
  cv::meanStdDev(channels[1], m, s);
  out.g = m[0];
  cv::meanStdDev(channels[2], m, s);
  out.r = m[0];
  out.blue = channels[0];
  return 0;
}

}  // namespace

int32_t RunUvBalance(const UvBalance& params, const UvIo& io, uint16_t startExposure, UvResult& result) {
  result = UvResult{};
  if (!io.setExposure || !io.setGains || !io.grabFrame) return -2;
  uint16_t blue = 1024, red = 1024;
  const int32_t kind = UvModuleGains(params.module, blue, red);
  if (kind < 0) {
    CiLog("CCamOV5640_2::CalibrateUVbalance: wrong DeviceID - {}", params.module);
    return -1;
  }
  uint16_t x = startExposure;
  int32_t status = 0;
  UvMeans means;
  if (kind == 0) {
    CiLog("CCamOV5640_2::CalibrateUVbalance: Params set for UV deviceID - {}", params.module);
    if ((status = io.setGains(red, 1024, blue)) != 0) return status;
    if ((status = UvFrame(io, false, false, means)) != 0) return status;
    double level = PlaneLevel(means.blue, 97);
    double tolerance = 3.0;
    for (int32_t count = 0; std::fabs(level - 240) > tolerance && count < params.maxGreenPasses;) {
      CiLog("CCamOV5640_2::CalibrateUVbalance:    iteration = {}", count);
      CiLog("CCamOV5640_2::CalibrateUVbalance:    level = {}", level);
      ++count;
      tolerance += 0.2;
      if (level <= 0) return -13;
      x = Clamp16(std::trunc(x * 240.0 / level));
      if ((status = io.setExposure(x)) != 0) return status;
      if ((status = UvFrame(io, false, false, means)) != 0) return status;
      level = PlaneLevel(means.blue, 97);
    }
    if (std::fabs(level - 240) > 2 * tolerance) {
      CiLog("CCamOV5640_2::CalibrateUVbalance: Failed to calibrate UV balance, Mean = {}", level);
      return 1;
    }
    // The second entry keeps ten times the exposure in 16 bits: one that
    // would not fit is reported as a failed balance and nothing is written.
    if (10u * x > 65535u) {
      CiLog("CCamOV5640_2::CalibrateUVbalance: exposure {} x 10 does not fit the entry", x);
      return 1;
    }
    result = {x, static_cast<uint16_t>(10 * x), red, blue, true};
    return 0;
  }

  // Module 0: exposure towards a green mean of 100, then red and blue
  // balanced against green.
  if ((status = io.setGains(1024, 1024, 1024)) != 0) return status;
  if ((status = UvFrame(io, false, true, means)) != 0) return status;
  for (int32_t passes = 0; std::fabs(means.g - 100) > 5; ++passes) {
    if (passes >= params.maxGreenPasses) {
      CiLog("CCamOV5640_2::CalibrateUVbalance: green mean {} not reached 100 in {} passes", means.g, passes);
      return 1;
    }
    if (means.g <= 0) return -13;
    x = Clamp16(std::trunc(x * 100.0 / means.g));
    if ((status = io.setExposure(x)) != 0) return status;
    if ((status = UvFrame(io, false, true, means)) != 0) return status;
  }
  if (means.r <= 0 || means.b <= 0) return -13;
  double diffR = means.g / means.r, diffB = 1.9 * means.g / means.b;
  int32_t stepR = 256, stepB = 256;
  bool settled = false;
  for (int32_t count = 0; count < params.maxBalanceSteps;) {
    ++count;
    UvBalanceStep(diffB, stepB, blue);
    UvBalanceStep(diffR, stepR, red);
    CiLog("CCamOV5640_2::CalibrateUVbalance: iteration = {}", count);
    CiLog("CCamOV5640_2::CalibrateUVbalance: stepR = {}", stepR);
    CiLog("CCamOV5640_2::CalibrateUVbalance: stepB = {}", stepB);
    CiLog("CCamOV5640_2::CalibrateUVbalance: nBlue = {}", blue);
    CiLog("CCamOV5640_2::CalibrateUVbalance: nRed = {}", red);
    if ((status = io.setGains(red, -1, blue)) != 0) return status;
    if ((status = UvFrame(io, true, true, means)) != 0) return status;
    if (means.r <= 0 || means.b <= 0) return -13;
    diffR = means.g / means.r;
    diffB = 1.9 * means.g / means.b;
    CiLog("CCamOV5640_2::CalibrateUVbalance: diffR = {}", diffR);
    CiLog("CCamOV5640_2::CalibrateUVbalance: diffB = {}", diffB);
    if (std::abs(stepR) <= 1) {
      settled = true;
      break;
    }
  }
  const double p = PlaneLevel(means.blue, 99);
  if (p <= 0) return -13;
  const double exposure = 15.0 * x / p;
  // As above, for the second entry's sixfold exposure.
  if (6.0 * exposure > 65535.0) {
    CiLog("CCamOV5640_2::CalibrateUVbalance: exposure {} x 6 does not fit the entry", exposure);
    return 1;
  }
  result = {static_cast<uint16_t>(exposure), static_cast<uint16_t>(6.0 * exposure), red, blue, true};
  CiLog("==========RESULTING VALUES============");
  CiLog("CCamOV5640_2::CalibrateUVbalance: nBlue = {}", blue);
  CiLog("CCamOV5640_2::CalibrateUVbalance: nRed = {}", red);
  CiLog("CCamOV5640_2::CalibrateUVbalance: nExposure = {}", result.exposure);
  const bool balanced = std::fabs(diffR - 1) <= 0.01 && std::fabs(diffB - 1) <= 0.01;
  if (!settled && !balanced) return -1;
  return 0;
}

}  // namespace ci::ovcal
