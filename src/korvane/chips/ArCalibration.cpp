#include "korvane/chips/ArCalibration.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "korvane/FrameConversion.h"
#include "korvane/hw/HwLog.h"

namespace ci::arcal {

using hwdeviceqzt::CiLog;

namespace {

uint16_t Clamp16(double v) {
  if (!(v > 0)) return 0;
  if (v >= 65535.0) return 65535;
  return static_cast<uint16_t>(v);
}

uint16_t PlaneLevel(const cv::Mat& plane, double percentile) {
  const double level = korvane::HistogramPercentileLevel(plane, percentile / 100.0);
  return level > 0 ? static_cast<uint16_t>(level) : 0;
}

}  // namespace

cv::Mat BayerPlane(const uint8_t* frame, int32_t width, int32_t height, ArPlane plane) {
  const int32_t pw = width / 2, ph = height / 2;
  if (frame == nullptr || pw <= 0 || ph <= 0) return {};
  const int32_t site = static_cast<int32_t>(plane);
  const int32_t dy = site >> 1, dx = site & 1;
  cv::Mat out(ph, pw, CV_8UC1);
  for (int32_t r = 0; r < ph; ++r) {
    const uint8_t* src = frame + static_cast<size_t>(2 * r + dy) * width + dx;
    uint8_t* dst = out.ptr<uint8_t>(r);
    for (int32_t c = 0; c < pw; ++c) dst[c] = src[2 * c];
  }
  return out;
}

uint16_t GetBayerLevel(const uint8_t* frame, int32_t width, int32_t height, float percentile) {
  uint16_t best = 0;
  for (ArPlane p : {ArPlane::Green, ArPlane::Blue, ArPlane::Red, ArPlane::GreenOdd}) {
    const cv::Mat plane = BayerPlane(frame, width, height, p);
    if (plane.empty()) return 0;
    best = std::max(best, PlaneLevel(plane, percentile));
  }
  return best;
}

uint16_t NextExposure(uint16_t level, uint16_t measured, uint16_t exposure) {
  const float ratio = static_cast<float>(level) / static_cast<float>(measured);
  const float next = ratio * static_cast<float>(exposure) + 0.5f;
  // Kept to 16 bits as the sensor's exposure word.
  return static_cast<uint16_t>(static_cast<uint32_t>(std::min(next, 4294967040.0f)) & 0xFFFF);
}

int32_t IterateExposureAndWB(const WbSearch& search, const FrameIo& io, uint16_t& exposure, uint16_t& blue,
                             uint16_t& red) {
  if (search.width <= 1 || search.height <= 1 || !io.grabFrame || !io.setExposure) return -2;
  const std::string& pre = search.logPrefix;
  std::vector<uint8_t> frame(static_cast<size_t>(search.width) * search.height, 0);
  int32_t status = io.grabFrame(frame.data());
  if (status != 0) {
    CiLog("{}CalibrateWB: GetRawFrame ERROR - {}", pre, status);
    return status;
  }
  uint16_t measured = GetBayerLevel(frame.data(), search.width, search.height, search.percentile);
  const int32_t low = static_cast<int32_t>(search.level) - search.tolerance;
  const int32_t high = static_cast<int32_t>(search.level) + search.tolerance;
  uint16_t current = exposure;
  int32_t adjustments = 0;
  while ((measured < low || measured > high) && adjustments < search.maxAdjustments) {
    if (measured == 0) {
      CiLog("{}CalibrateWB: dark frame, no level to scale from", pre);
      return -13;
    }
    const uint16_t next = NextExposure(search.level, measured, current);
    CiLog("{}CalibrateLinearPhotometry: nExpose = {}, newExpose = {}", pre, current, next);
    current = next;
    status = io.setExposure(current);
    if (status != 0) {
      CiLog("{}CalibrateLinearPhotometry:  CoprocessorCalculateAndSetExpose - {}", pre, status);
      return status;
    }
    ++adjustments;
    status = io.grabFrame(frame.data());
    if (status != 0) {
      CiLog("{}CalibrateLinearPhotometry: GetRawFrame ERROR - {}", pre, status);
      return status;
    }
    measured = GetBayerLevel(frame.data(), search.width, search.height, search.percentile);
  }
  if (search.failAtLimit && adjustments >= search.maxAdjustments) return -1;
  if (measured == 0) {
    CiLog("{}CalibrateWB: dark frame, no level to scale from", pre);
    return -13;
  }

  const uint16_t mG = PlaneLevel(BayerPlane(frame.data(), search.width, search.height, ArPlane::Green), 50);
  const uint16_t mR = PlaneLevel(BayerPlane(frame.data(), search.width, search.height, search.redPlane), 50);
  const uint16_t mB = PlaneLevel(BayerPlane(frame.data(), search.width, search.height, search.bluePlane), 50);
  uint16_t newRed = red, newBlue = blue;
  if (!search.ultraviolet) {
    const bool dark = mR == 0 || mB == 0;
    if (dark && search.darkColourFails) {
      CiLog("{}CalibrateWB: a colour median is 0, no white balance", pre);
      return -13;
    }
    const double dR = dark ? 0.0 : static_cast<double>(mG) / mR;
    const double dB = dark ? 0.0 : static_cast<double>(mG) / mB;
    CiLog("{}CalibrateWB: diff R = {:10.4f}, B = {:10.4f}", pre, dR, dB);
    newRed = Clamp16(std::trunc(red * dR));
    newBlue = Clamp16(std::trunc(blue * dB));
  }
  CiLog("{}CalibrateWB: nRedGain = {}, nBlueGain = {}", pre, newRed, newBlue);
  if (search.scaleLastExposure) {
    const uint32_t scaled = static_cast<uint32_t>(current) * search.level / measured;
    exposure = static_cast<uint16_t>(std::min<uint32_t>(scaled, 65535));
  } else {
    exposure = current;
  }
  red = newRed;
  blue = newBlue;
  CiLog("{}CalibrateWB: nExpose = {}", pre, exposure);
  return 0;
}

bool ConvertExposure(uint16_t limit, uint16_t& gain, uint16_t& exposure) {
  if (limit == 0 || exposure <= limit) return false;
  const double k = static_cast<double>(exposure) / limit;
  CiLog("Convert exposure");
  CiLog("koeff = {}", k);
  if (k >= 8) {
    gain = 128;
    exposure = static_cast<uint16_t>(exposure / 8);
  } else {
    gain = static_cast<uint16_t>(std::trunc(16 * k));
    exposure = limit;
  }
  CiLog("Exposure changed to = {}", exposure);
  CiLog("Gain changed to = {}", gain);
  return true;
}

MaskRect FindMask(const uint8_t* frame, int32_t width, int32_t height, uint8_t threshold, MaskBorders* borders) {
  const cv::Mat blue = BayerPlane(frame, width, height, ArPlane::Blue);
  if (blue.rows < 2 || blue.cols < 2) return {};
  cv::Mat binary;
  cv::threshold(blue, binary, threshold, 1, cv::THRESH_BINARY);
  const int32_t rows = binary.rows, cols = binary.cols;
  cv::Mat rowSums, colSums;
  cv::reduce(binary, rowSums, 1, cv::REDUCE_SUM, CV_32S);
  cv::reduce(binary, colSums, 0, cv::REDUCE_SUM, CV_32S);
  const int32_t rowLimit = static_cast<int32_t>(0.75 * cols);
  const int32_t colLimit = static_cast<int32_t>(0.75 * rows);
  auto rowSum = [&](int32_t r) { return rowSums.at<int32_t>(r, 0); };
  auto colSum = [&](int32_t c) { return colSums.at<int32_t>(0, c); };

  MaskBorders b;
  b.top = rows / 2;
  while (rowSum(b.top) > rowLimit && b.top != 0) --b.top;
  b.bottom = std::min(rows / 2 + 1, rows - 1);
  while (rowSum(b.bottom) > rowLimit && b.bottom < rows - 1) ++b.bottom;
  b.left = cols / 2;
  while (colSum(b.left) > colLimit && b.left != 0) --b.left;
  b.right = std::min(cols / 2 + 1, cols - 1);
  while (colSum(b.right) > colLimit && b.right < cols - 1) ++b.right;
  if (borders != nullptr) *borders = b;
  CiLog("CalibrateMask: borders left - {}, right - {}, top - {}, bottom - {},", b.left, b.right, b.top, b.bottom);
  return {b.left + 10, b.top + 10, b.right - b.left - 20, b.bottom - b.top - 20};
}

bool MaskFitsPlane(const MaskRect& mask, int32_t width, int32_t height) {
  const int32_t pw = width / 2, ph = height / 2;
  return mask.width > 0 && mask.height > 0 && mask.x >= 0 && mask.y >= 0 &&
         static_cast<int64_t>(mask.x) + mask.width <= pw && static_cast<int64_t>(mask.y) + mask.height <= ph;
}

int32_t ShadingSamples(const uint8_t* frame, const ShadingFit& fit, cv::Mat& x, cv::Mat& y, cv::Mat& correction,
                       double* maxGlobal) {
  if (frame == nullptr || fit.width < 4 || fit.height < 4 || !MaskFitsPlane(fit.mask, fit.width, fit.height))
    return -2;
  cv::Mat plane = BayerPlane(frame, fit.width, fit.height, fit.ultraviolet ? fit.ultravioletPlane : ArPlane::Green);
  plane = cv::max(plane, fit.lowest);
  const cv::Rect cut(fit.mask.x, fit.mask.y, fit.mask.width, fit.mask.height);
  const float qx = static_cast<float>(fit.width / 4), qy = static_cast<float>(fit.height / 4);
  const float sign = fit.topLeftNegative ? -1.0f : 1.0f;
  cv::Mat xs(cut.height, cut.width, CV_32F), ys(cut.height, cut.width, CV_32F);
  for (int32_t i = 0; i < cut.height; ++i) {
    float* xr = xs.ptr<float>(i);
    float* yr = ys.ptr<float>(i);
    const float yv = sign * ((qy - static_cast<float>(cut.y + i)) / qy);
    for (int32_t j = 0; j < cut.width; ++j) {
      xr[j] = sign * ((qx - static_cast<float>(cut.x + j)) / qx);
      yr[j] = yv;
    }
  }
  const cv::Size samples(100, 100);
  cv::Mat values;
  cv::resize(plane(cut), values, samples, 0, 0, cv::INTER_LINEAR);
  cv::resize(xs, x, samples, 0, 0, cv::INTER_LINEAR);
  cv::resize(ys, y, samples, 0, 0, cv::INTER_LINEAR);
  const double level = korvane::HistogramPercentileLevel(values, 0.9);
  CiLog("{}CalibrateGreenShading: Calibrate GREEN channel LSC: maxGlobal = {:10.4f}", fit.logPrefix, level);
  correction.create(samples, CV_32F);
  const float top = static_cast<float>(level);
  for (int32_t i = 0; i < samples.height; ++i) {
    const uint8_t* v = values.ptr<uint8_t>(i);
    float* t = correction.ptr<float>(i);
    for (int32_t j = 0; j < samples.width; ++j) t[j] = top / static_cast<float>(std::max<uint8_t>(v[j], 1));
  }
  if (maxGlobal != nullptr) *maxGlobal = level;
  return 0;
}

bool SolveShading(const cv::Mat& x, const cv::Mat& y, const cv::Mat& correction, double coefficients[25]) {
  if (x.empty() || x.type() != CV_32F || y.type() != CV_32F || correction.type() != CV_32F || x.size() != y.size() ||
      x.size() != correction.size())
    return false;
  const int32_t n = static_cast<int32_t>(x.total());
  cv::Mat a(n, 25, CV_64F), t(n, 1, CV_64F);
  const cv::Mat xc = x.reshape(1, n), yc = y.reshape(1, n), tc = correction.reshape(1, n);
  for (int32_t k = 0; k < n; ++k) {
    const double xv = xc.at<float>(k, 0), yv = yc.at<float>(k, 0);
    double* row = a.ptr<double>(k);
    double ya = 1;
    for (int32_t pa = 0; pa < 5; ++pa) {
      double xb = 1;
      for (int32_t pb = 0; pb < 5; ++pb) {
        row[5 * pa + pb] = xb * ya;
        xb *= xv;
      }
      ya *= yv;
    }
    t.at<double>(k, 0) = tc.at<float>(k, 0);
  }
  cv::Mat c;
  if (!cv::solve(a, t, c, cv::DECOMP_SVD)) return false;
  for (int32_t i = 0; i < 25; ++i) coefficients[i] = c.at<double>(i, 0);
  return true;
}

uint16_t ShadingCode(double value) {
  if (value == 0 || !std::isfinite(value)) return 0;
  int e2 = 0;
  const double mant = std::frexp(std::fabs(value), &e2);  // |value| = mant x 2^e2, mant in [0.5, 1)
  const int32_t p = e2 - 1;
  const int32_t e = std::clamp(p + 16, 0, 31);
  const int32_t m = static_cast<int32_t>(std::trunc((2 * mant - 1) * 1024)) & 0x3FF;
  return static_cast<uint16_t>((value < 0 ? 0x8000 : 0) | (m << 5) | e);
}

double ShadingValue(uint16_t code) {
  if (code == 0) return 0;
  const double v = (1 + ((code >> 5) & 0x3FF) / 1024.0) * std::ldexp(1.0, (code & 0x1F) - 16);
  return (code & 0x8000) ? -v : v;
}

int32_t FitGreenShading(const uint8_t* frame, const ShadingFit& fit, uint16_t codes[25], double* coefficients) {
  cv::Mat x, y, t;
  if (ShadingSamples(frame, fit, x, y, t) != 0) {
    CiLog("{}CalibrateGreenShading: the mask {{{}, {}, {}, {}}} does not fit the plane", fit.logPrefix, fit.mask.x,
          fit.mask.y, fit.mask.width, fit.mask.height);
    return -2;
  }
  double c[25];
  if (!SolveShading(x, y, t, c)) return -2;
  for (int32_t i = 0; i < 25; ++i) {
    codes[i] = ShadingCode(c[i]);
    if (coefficients != nullptr) coefficients[i] = c[i];
  }
  return 0;
}

std::vector<std::pair<uint16_t, uint16_t>> ShadingRegisterWrites(const uint16_t codes[25]) {
  std::vector<std::pair<uint16_t, uint16_t>> writes;
  writes.reserve(100);
  for (int32_t a = 0; a < 5; ++a)
    for (int32_t b = 0; b < 5; ++b)
      for (int32_t j = 0; j < 4; ++j)
        writes.emplace_back(static_cast<uint16_t>(0x3600 + 0x40 * a + 2 * b + 10 * j), codes[5 * a + b]);
  return writes;
}

}  // namespace ci::arcal
