#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Histograms.h"
#include "face/PhotoSearch.h"

namespace {

constexpr uint32_t kModeBits[9] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x80, 0x20, 0x40, 0x100};
constexpr double kScoreThreshold = 0.89;

cv::Mat oneChannel(const cv::Mat& m, int code) {
  if (m.empty() || m.channels() == 1) return m;
  cv::Mat out;
  if (code < 0) {
    cv::cvtColor(m, out, m.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  } else {
    cv::extractChannel(m, out, code);
  }
  return out;
}

// One-channel form of each mode: -1 grey, else the channel index (B, G, R).
constexpr int kModeChannel[9] = {-1, 1, 0, 2, -1, 2, 1, 0, -1};

}  // namespace

void PhotoCornerFinder::buildTemplates() {
  if (!templates_[0].empty()) return;
  cv::Mat base(kTemplate, kTemplate, CV_8UC1, cv::Scalar(0));
  base(cv::Rect(kHalf, kHalf, kHalf, kHalf)).setTo(255);
  cv::Mat topRight, topLeft, bottomRight, bottomLeft;
  cv::flip(base, topRight, 0);
  cv::flip(topRight, topLeft, 1);
  cv::flip(topRight, bottomRight, 0);
  cv::flip(topRight, bottomLeft, -1);
  for (cv::Mat* m : {&topRight, &topLeft, &bottomRight, &bottomLeft}) cv::GaussianBlur(*m, *m, cv::Size(3, 3), 0);
  // The bright quadrant lies where the photo is.
  templates_[0] = bottomRight;
  templates_[1] = bottomLeft;
  templates_[2] = topRight;
  templates_[3] = topLeft;
}

void PhotoCornerFinder::enableModes(uint32_t mask) {
  for (int c = 0; c < 4; ++c)
    for (int m = 0; m < 9; ++m) {
      bool on = true;
      if (m <= 3 && !ultravioletUsable) on = false;
      if (m == 8 && !infraredUsable) on = false;
      if (m >= 4 && m <= 7 && !whiteUsable) on = false;
      if (mask != 0 && (mask & kModeBits[m]) == 0) on = false;
      enabled_[c][m] = on;
    }
}

int32_t PhotoCornerFinder::run(const cv::Mat& white, const cv::Mat& infrared, const cv::Mat& ultraviolet, double p,
                               const TRect& rect, const CornerSearchOptions& options) {
  if ((white.empty() && infrared.empty() && ultraviolet.empty()) || p < 1) return -10302;
  white_ = white;
  infrared_ = infrared;
  ultraviolet_ = ultraviolet;
  whiteUsable = !white.empty();
  if (options.takeEveryImage) {
    ultravioletUsable = !ultraviolet.empty();
    infraredUsable = !infrared.empty();
  } else {
    PhotoAreaStatistics stats;
    ultravioletUsable = !ultraviolet.empty() && stats.compare(ultraviolet, rect, 128, false);
    infraredUsable = !infrared.empty() && stats.compare(infrared, rect, 24, false);
  }
  options_ = options;
  if (options_.marginXmm == 0 || options_.marginYmm == 0) options_ = CornerSearchOptions{false, 4, 4, true, 0, options.takeEveryImage};
  p_ = p;
  rect_ = rect;
  points.fill(cv::Point(0, 0));
  scores.fill(0);
  found.fill(false);
  buildTemplates();
  enableModes(options_.modeMask);
  for (int c = 0; c < 4; ++c)
    for (int m = 0; m < 9 && !found[c]; ++m)
      if (enabled_[c][m]) searchCorner(c, m);
  return 0;
}

double PhotoCornerFinder::confirmCorner(const cv::Mat& ultraviolet, double p, const TRect& rect, int corner) {
  if (ultraviolet.empty() || p < 1 || corner < 0 || corner > 3) return -10302;
  ultraviolet_ = ultraviolet;
  options_.marginXmm = options_.marginYmm = 3;
  p_ = p;
  rect_ = rect;
  buildTemplates();
  ultravioletUsable = true;
  for (auto& modes : enabled_)
    for (bool& m : modes) m = false;
  enabled_[corner][0] = true;
  points.fill(cv::Point(0, 0));
  scores.fill(0);
  found.fill(false);
  searchCorner(corner, 0);
  return found[corner] ? scores[corner] : 0.0;
}

cv::Rect PhotoCornerFinder::searchWindow(int corner) const {
  const int ex = static_cast<int>(options_.marginXmm * p_), ey = static_cast<int>(options_.marginYmm * p_);
  const int w = kTemplate + 2 * ex, h = kTemplate + 2 * ey;
  int x, y;
  if (corner == 0 || corner == 2) {
    x = rect_.left - kHalf - ex;
    if (x < w) x = options_.leftClamp ? 2 : static_cast<int>(p_);
  } else {
    x = rect_.right - kHalf - ex;
  }
  if (corner == 0 || corner == 1) {
    y = rect_.top - kHalf - ey;
    if (y < 1) y = 2 * static_cast<int>(p_);
  } else {
    y = rect_.bottom - kHalf - ey;
    if (y < h) y = 2 * static_cast<int>(p_);
  }
  return {x, y, w, h};
}

cv::Mat PhotoCornerFinder::modeImage(int mode) const {
  const cv::Mat& source = mode <= 3 ? ultraviolet_ : mode <= 7 ? white_ : infrared_;
  return source;
}

double PhotoCornerFinder::matchCorner(const cv::Mat& windowIn, int corner, int mode, cv::Point& location) const {
  location = cv::Point(-1, -1);
  if (windowIn.empty() || windowIn.type() != CV_8UC1 || p_ == 0 || templates_[corner].empty()) return 0;
  cv::Mat window = windowIn;
  if ((corner == 2 || corner == 3) && mode <= 7)
    cv::morphologyEx(windowIn, window, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 1)));
  if (window.cols < kTemplate || window.rows < kTemplate) return 0;
  cv::Mat map;
  cv::matchTemplate(window, templates_[corner], map, cv::TM_CCOEFF_NORMED);
  double lo = 0, hi = 0;
  cv::Point loAt, hiAt;
  cv::minMaxLoc(map, &lo, &hi, &loAt, &hiAt);
  double score = 0;
  bool normal = false;
  if (hi >= std::fabs(lo)) {
    normal = true;
    score = std::fabs(hi);
    location = hiAt;
    if (mode == 8 && corner == 2) location += cv::Point(static_cast<int>(p_), static_cast<int>(p_));
  } else if ((corner == 2 || corner == 3) && mode <= 7) {
    score = std::fabs(lo);
    location = loAt;
  }
  double threshold = kScoreThreshold;
  if (mode == 8 && normal) threshold = corner == 0 ? 0.85 : corner == 2 ? 0.89 : 0.75;
  if (score < threshold || score >= 1.0) {
    location = cv::Point(-1, -1);
    return 0;
  }
  return score;
}

void PhotoCornerFinder::searchCorner(int corner, int mode) {
  const cv::Mat source = modeImage(mode);
  if (source.empty()) return;
  const cv::Mat& sizeOf = !white_.empty() ? white_ : !ultraviolet_.empty() ? ultraviolet_ : infrared_;
  const cv::Rect window = searchWindow(corner) & cv::Rect(0, 0, sizeOf.cols, sizeOf.rows) &
                          cv::Rect(0, 0, source.cols, source.rows);
  if (window.area() <= 0) return;
  cv::Mat crop = oneChannel(source(window), kModeChannel[mode]).clone();
  if ((mode == 0 || mode == 1) && (corner == 0 || corner == 1) && options_.suppressDark && crop.type() == CV_8UC1) {
    cv::morphologyEx(crop, crop, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 1)));
    const int m = static_cast<int>(0.5 * p_);
    if (m < crop.cols && m < crop.rows) {
      cv::Mat part = crop(cv::Rect(m, m, crop.cols - m, crop.rows - m));
      int32_t t = 0;
      ImageIsodataThreshold(part, &t, 256);
      cv::Mat below = part < t;
      part.setTo(0, below);
    }
  }
  cv::Point location;
  const double score = matchCorner(crop, corner, mode, location);
  if (score == 0) return;
  location += window.tl();
  points[corner] = location + cv::Point(kHalf, kHalf);
  scores[corner] = score;
  found[corner] = true;
}

int PhotoCornerFinder::foundCount() const { return static_cast<int>(std::count(found.begin(), found.end(), true)); }
