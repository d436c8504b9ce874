// The teaching side of the ink checker: widening the limits of a pattern so
// that a genuine sample passes, collecting the measurements of teaching
// samples, and the limits learnt from them.
#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/PatternsOVI.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "common/log/function_scope.h"

namespace keypoints {
namespace {

// Adapts the limits of a pattern description in two ways that both start with prepare. updateTeach
// measures one genuine sample and moves the limits it misses, with a small reserve. addSample
// appends measurements to lists kept per pattern id, and teachStatistics later turns these lists
// into limits: from the extremes with fewer than ten samples, otherwise from mean and deviation.
// The rules write nothing for an empty list, so a key without measurements keeps its value.
cv::Mat Masked(const cv::Mat& image, const cv::Mat& mask) {
  if (image.empty()) return {};
  if (mask.empty() || mask.size() != image.size()) return image.clone();
  cv::Mat out = cv::Mat::zeros(image.size(), image.type());
  image.copyTo(out, mask);
  return out;
}

// The factors of the rules are single-precision numbers; the products are
// taken in double precision (20 x 1.3 truncates to 25).
int32_t Part(float factor, double value) { return static_cast<int32_t>(static_cast<double>(factor) * value); }

// The vector must not be empty, because both divisions use its size; the rules below return before
// calling this with an empty one. The deviation divides by n, not n - 1: 2, 4, 4, 4, 5, 5, 7, 9
// give mean 5 and deviation 2.
template <typename T>
void MeanDeviation(const std::vector<T>& v, double& mean, double& deviation) {
  double sum = 0.0;
  for (T x : v) sum += static_cast<double>(x);
  mean = sum / static_cast<double>(v.size());
  double sq = 0.0;
  for (T x : v) sq += (static_cast<double>(x) - mean) * (static_cast<double>(x) - mean);
  deviation = std::sqrt(sq / static_cast<double>(v.size()));
}

int32_t Trunc(double v) { return static_cast<int32_t>(std::clamp(v, -2e9, 2e9)); }

// The lower bound of few samples: the smallest value less its share.
int32_t FewLower(const std::vector<int32_t>& v, float f) {
  const int32_t low = *std::min_element(v.begin(), v.end());
  // With fewer than four samples half is taken off whatever f is: a smallest value of 40 gives 20,
  // while four samples with f = 0.3 give 28.
  const float factor = v.size() < 4 ? 0.5f : f;
  return std::max(1, low - Part(factor, low));
}

// Rule A: a lower bound of four deviations (at least 4 % of the mean).
void LowerBoundA(Json::Value& out, const char* key, const std::vector<int32_t>& v, float f) {
  if (v.empty()) return;
  if (v.size() < 10) {
    out[key] = FewLower(v, f);
    return;
  }
  double md = 0, dd = 0;
  MeanDeviation(v, md, dd);
  const int32_t m = Trunc(md), d = Trunc(dd);
  // Mean 100 and deviation 2 give 88: 0.04f lies just below 0.04, so its share of 100 truncates to
  // 3, and 100 - 4 * 3 remains.
  const int32_t value = m - 4 * std::max(d, Part(0.04f, m));
  if (value > 0) {
    out[key] = value;
  } else {
    // A wide scatter can push the bound to 0 or below, where it would reject nothing. The smallest
    // sample less 30 % takes its place: 12 gives 9.
    const int32_t low = *std::min_element(v.begin(), v.end());
    out[key] = std::max(1, low - Part(0.3f, low));
  }
}

// Rule B: a lower bound of four deviations of at least 6.
void LowerBoundB(Json::Value& out, const char* key, const std::vector<int32_t>& v, float f) {
  if (v.empty()) return;
  if (v.size() < 10) {
    out[key] = FewLower(v, f);
    return;
  }
  double md = 0, dd = 0;
  MeanDeviation(v, md, dd);
  const int32_t m = Trunc(md);
  int32_t d = Trunc(dd);
  // The minimum keeps very even samples from giving too tight a bound: mean 60 with deviation 3
  // gives 60 - 24 = 36.
  if (d <= 5) d = 6;
  out[key] = std::max(1, m - 4 * d);
}

// Rule C: the hue window of the indexes.
void HueWindowC(Json::Value& out, const char* leftKey, const char* rightKey, const std::vector<int32_t>& v) {
  if (v.empty()) return;
  if (v.size() >= 10) {
    double md = 0, dd = 0;
    MeanDeviation(v, md, dd);
    const int32_t m = Trunc(md);
    int32_t d = Trunc(dd);
    // Mean 128 with deviation 40 reaches from -32 to 288, so a plain window would exclude nothing
    // and neither key is written.
    if (m - 4 * d < 0 && m + 4 * d >= 256) {
      // The hues spread over the whole scale: only red ink at its ends
      // gets a (wrapping) window.
      if (m < 40 || m > 215) {
        out[leftKey] = 40;
        out[rightKey] = 215;
      }
      return;
    }
    // This leaves at least 16 on either side: mean 100 and deviation 2 give 84 to 116.
    d = std::max(d, 4) * 4;
    out[leftKey] = std::max(0, m - d);
    out[rightKey] = std::min(255, m + d);
    return;
  }
  const int32_t lo = *std::min_element(v.begin(), v.end());
  const int32_t hi = *std::max_element(v.begin(), v.end());
  if (lo < 80 && hi > 175) {
    // Red at both ends of the scale: a window that wraps.
    int32_t below = lo, above = hi;
    // The highest value of the low group and the lowest of the high group bound the gap: 5, 20 and
    // 250 give 20 and 250, stored as 35 and 235. A value of exactly 128 moves neither.
    for (int32_t x : v) {
      if (x < 128) below = std::max(below, x);
      if (x > 128) above = std::min(above, x);
    }
    out[leftKey] = static_cast<double>(below + 15);
    out[rightKey] = static_cast<double>(above - 15);
    return;
  }
  out[leftKey] = std::max(0, lo - 15);
  out[rightKey] = std::min(255, hi + 15);
}

// Rule D: an upper bound.
void UpperBoundD(Json::Value& out, const char* key, const std::vector<int32_t>& v, float f) {
  if (v.empty()) return;
  if (v.size() < 10) {
    const int32_t hi = *std::max_element(v.begin(), v.end());
    // The reserve over the highest sample depends on f: 40 for 2.0, 25 for 1.3.
    out[key] = std::min(255, hi + Part(f, 20));
    return;
  }
  double md = 0, dd = 0;
  MeanDeviation(v, md, dd);
  const int32_t m = Trunc(md);
  int32_t d = Trunc(dd);
  // Deviations up to 4 are replaced by 10 for f = 2.0 or 6 for f = 1.3. The larger factor also
  // guarantees a reserve of 45: mean 80 and deviation 3 give 125.
  if (d <= 4) d = Part(f, 5);
  const int32_t add = (f >= 2.0f && 4 * d < 45) ? 45 : 4 * d;
  out[key] = std::min(m + add, 255);
}

// Rule E: a lower bound of the share in percent.
void LowerPercentE(Json::Value& out, const char* key, const std::vector<float>& v, float f) {
  if (v.empty()) return;
  if (v.size() < 10) {
    const double low = *std::min_element(v.begin(), v.end());
    out[key] = std::max(1, Trunc(low - Part(f, low)));
    return;
  }
  double m = 0, d = 0;
  MeanDeviation(v, m, d);
  // Mean and deviation stay untruncated until the end here, unlike in the other rules; mean 70 and
  // deviation 2 give 46.
  out[key] = std::max(1, Trunc(m - 4.0 * std::max(6.0, d)));
}

}  // namespace

void PatternsOVI::widenColourLimits(Json::Value& desc, const char* light, const OviColourLists& lists) const {
  const std::string l(light);
  const std::string leftKey = "indexLeft" + l, rightKey = "indexRight" + l;
  if (hasKey(desc, leftKey.c_str()) && hasKey(desc, rightKey.c_str())) {
    if (lists.index.empty()) return;
    const int32_t left = readInt(desc, leftKey.c_str(), 0);
    const int32_t right = readInt(desc, rightKey.c_str(), 0);
    const int32_t h = lists.index.front();
    const int32_t up = std::min(h + 2, 255);
    const int32_t down = h >= 3 ? h - 2 : 0;
    if (OviHueWindowWraps(left, right, desc)) {
      // Left and right bound the excluded middle here, so the nearer one moves across the hue: 40
      // and 215 with h = 60 make left 62, with h = 200 right 198.
      if (h - left < right - h) desc[leftKey] = up;
      else desc[rightKey] = down;
    } else {
      if (right < h) {
        // The hue scale closes at 180, so the way round its end is compared with the direct one.
        // For 5..20 and h = 170 that is 15 against 150: left becomes 20 and right 170, the ends of
        // the gap.
        if (left - h + 180 < h - right) {
          desc[leftKey] = right;
          desc[rightKey] = h;
        } else {
          desc[rightKey] = up;
        }
      }
      if (h < left) {
        // The mirrored case: from 160..175, h = 3 is 8 steps away round the end and 157 directly,
        // which stores 3 and 160.
        if (h - right + 180 < left - h) {
          desc[leftKey] = h;
          desc[rightKey] = left;
        } else {
          desc[leftKey] = down;
        }
      }
    }
  }
  const std::string windowKey = "windowColor" + l;
  if (hasKey(desc, windowKey.c_str()) && !lists.width.empty() &&
      readNumber(desc, windowKey.c_str(), 0.0) < lists.width.front())
    desc[windowKey] = std::min(lists.width.front() + 2, 200);
  const std::string percentKey = "percentColor" + l;
  // A measured share of 45.7 under a higher limit lowers that limit to 43.
  if (hasKey(desc, percentKey.c_str()) && !lists.percent.empty() &&
      readNumber(desc, percentKey.c_str(), 0.0) > lists.percent.front())
    desc[percentKey] = std::max(1, static_cast<int32_t>(lists.percent.front() - 2.0f));
}

int32_t PatternsOVI::updateTeach(const TResultContainerList* list, const cv::Mat& patternLight, Json::Value& desc) {
  common::log::function_scope fs("Patterns: PatternsOVI::updateTeach");
  double s = 0.0;
  if (prepare(list, patternLight, desc, Use::Update, 0, s) != 0) return -1;
  const int32_t taught = readInt(desc, "resolution", 0);
  if (!m_runsOnWhite) {
    int32_t range = 0;
    if (!OviLevelRange(m_infraredImage, range)) return -1;
    // Stored one below the measurement, because the check fails a range under its limit: 30
    // against 50 stores 29.
    if (range < readInt(desc, "dynRange", 50)) desc["dynRange"] = std::max(range - 1, 1);
  }
  const int32_t brightness = readInt(desc, "brightnessIR", 100);
  std::vector<cv::Point> points;
  patterns::readPointsFromJson(desc, "points", points);
  OviColourLists w, ax;
  if (points.empty()) {
    cv::Mat mask;
    OviInkMask(m_infraredImage, mask);
    if (!m_runsOnWhite) {
      const int32_t total = OviTotalInkArea(mask, 0.5, taught);
      if (total < readInt(desc, "totalArea", 15)) desc["totalArea"] = std::max(total - 1, 15);
    }
    const cv::Mat colour = Masked(m_colourImage, mask);
    const cv::Mat axial = Masked(m_axialImage, mask);
    if (!m_runsOnWhite) {
      const int32_t b = OviMeanOfInk(Masked(m_infraredImage, mask));
      if (brightness < b) desc["brightnessIR"] = std::min(b + 1, 200);
    }
    colourStatistics(colour, axial, w, ax);
    if (readBool(desc, "checkColor", false)) {
      int32_t code = kOviPassed;
      DecideOviColour(desc, "W", w, code);
      if (code != kOviPassed) widenColourLimits(desc, "W", w);
      const int32_t margin = m_templateMargin;
      const int32_t x = readInt(desc, "threshTemplateMatching", 0) - margin;
      const auto score = static_cast<int32_t>(m_searchScore * 100.0);
      // Score 50 with a stored 75 and a margin of 20 misses 55, so 70 is stored; the next check
      // subtracts the margin again and asks for 50.
      if (m_runsOnWhite && x > 0 && score < x) desc["threshTemplateMatching"] = score + margin;
      if (!m_axialImage.empty()) {
        // Reset so that a failure under white light is not taken for one under axial light.
        code = kOviPassed;
        DecideOviColour(desc, "Ax", ax, code);
        if (code != kOviPassed) widenColourLimits(desc, "Ax", ax);
      }
    }
    return 0;
  }
  cv::Mat colour, infrared, axial;
  pointArea(points.front(), taught, colour, infrared, axial);
  const int32_t b = OviMeanOfInk(infrared);
  if (brightness < b) desc["brightnessIR"] = std::min(b + 1, 200);
  colourStatistics(colour, axial, w, ax);
  int32_t code = kOviPassed;
  DecideOviColour(desc, "W", w, code);
  if (code != kOviPassed) widenColourLimits(desc, "W", w);
  if (!m_axialImage.empty()) {
    code = kOviPassed;
    DecideOviColour(desc, "Ax", ax, code);
    if (code != kOviPassed) widenColourLimits(desc, "Ax", ax);
  }
  return 0;
}

int32_t PatternsOVI::addSample(const TResultContainerList* list, const cv::Mat& patternLight, Json::Value& desc) {
  common::log::function_scope fs("Patterns: PatternsOVI::addSample");
  if (patternLight.empty()) return -1;
  double s = 0.0;
  const int32_t prepared = prepare(list, patternLight, desc, Use::Sample, 0, s);
  if (prepared == -1) return -1;
  if (prepared == -2) return 0;
  const int32_t id = readInt(desc, "id", 0);
  const int32_t taught = readInt(desc, "resolution", 0);
  // The lists are extended as copies and stored further down, so a return of -1 leaves what was
  // collected before unchanged.
  InkLists ink;
  OviColourLists w, ax;
  if (const auto it = m_inkLists.find(id); it != m_inkLists.end()) ink = it->second;
  if (const auto it = m_whiteLists.find(id); it != m_whiteLists.end()) w = it->second;
  if (const auto it = m_axialLists.find(id); it != m_axialLists.end()) ax = it->second;
  if (!m_runsOnWhite) {
    int32_t range = 0;
    if (!OviLevelRange(m_infraredImage, range)) return -1;
    ink.range.push_back(range);
    if (range < 50) desc["templateMatching"] = false;
  }
  auto storeColour = [&]() {
    m_whiteLists[id] = w;
    if (!ax.percent.empty() && !ax.index.empty() && !ax.width.empty()) m_axialLists[id] = ax;
  };
  std::vector<cv::Point> points;
  patterns::readPointsFromJson(desc, "points", points);
  if (points.empty()) {
    cv::Mat mask;
    OviInkMask(m_infraredImage, mask);
    const cv::Mat colour = Masked(m_colourImage, mask);
    const cv::Mat axial = Masked(m_axialImage, mask);
    if (!m_runsOnWhite) {
      ink.area.push_back(OviTotalInkArea(mask, 0.5, taught));
      ink.brightness.push_back(OviMeanOfInk(Masked(m_infraredImage, mask)));
      m_inkLists[id] = ink;
    }
    colourStatistics(colour, axial, w, ax);
    storeColour();
    return 0;
  }
  cv::Point point = points.front();
  // At first teaching the point is in page pixels counted from the bottom and becomes one of the
  // working image: s = 0.5 and 200 rows turn (60, 80) into (30, 160). It is written back because
  // the check uses it in that form.
  if (m_bindingTeach) {
    point = cv::Point(static_cast<int32_t>(point.x * s), m_infraredImage.rows - static_cast<int32_t>(point.y * s));
    if (point.x < 0 || point.y < 0) return -1;
    points.front() = point;
    patterns::writePointsToJson(desc, "points", points);
  }
  cv::Mat colour, infrared, axial;
  pointArea(point, taught, colour, infrared, axial);
  if (!m_runsOnWhite) ink.brightness.push_back(OviMeanOfInk(infrared));
  colourStatistics(colour, axial, w, ax);
  m_inkLists[id] = ink;
  storeColour();
  return 0;
}

int32_t PatternsOVI::teachStatistics(int32_t id, Json::Value& out) const {
  // Samples measured at a point add no area, so a pattern with only such samples gets no
  // totalArea.
  if (const auto it = m_inkLists.find(id); it != m_inkLists.end()) {
    LowerBoundA(out, "totalArea", it->second.area, 0.3f);
    LowerBoundB(out, "dynRange", it->second.range, 0.3f);
    UpperBoundD(out, "brightnessIR", it->second.brightness, 2.0f);
  }
  if (const auto it = m_whiteLists.find(id); it != m_whiteLists.end()) {
    UpperBoundD(out, "windowColorW", it->second.width, 1.3f);
    HueWindowC(out, "indexLeftW", "indexRightW", it->second.index);
    LowerPercentE(out, "percentColorW", it->second.percent, 0.3f);
    // Samples without an axial share add no combined value, so this rule may work from fewer
    // entries than those above it.
    LowerBoundB(out, "decisionColor", it->second.combined, 0.3f);
  }
  if (const auto it = m_axialLists.find(id); it != m_axialLists.end()) {
    UpperBoundD(out, "windowColorAx", it->second.width, 1.3f);
    HueWindowC(out, "indexLeftAx", "indexRightAx", it->second.index);
    LowerPercentE(out, "percentColorAx", it->second.percent, 0.3f);
  }
  return 0;
}

}  // namespace keypoints
