// Perforated field location: the hole rows by a vertical template over
// tenth strips of the image, then the horizontal extent of each layout
// pattern by matching the whole pattern and by chaining character peaks.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "doctype/perforation/HoleLayouts.h"
#include "dochelpers/imageops/Morphology.h"

namespace perforation {

namespace {

constexpr int32_t kNoRows = 7;
constexpr int32_t kNotLocated = 8;
constexpr int32_t kCross = 1;

// The best normalised correlation of the template over the signal and its
// position along the signal; false when the template does not fit.
bool bestMatch(const cv::Mat& signal, const cv::Mat& templ, float& value, int32_t& position) {
  cv::Point at;
  if (!bestTemplateMatch(signal, templ, value, at)) return false;
  position = templ.rows == 1 && signal.rows == 1 ? at.x : at.y;
  return true;
}

// The vertical derivative of the band, dilated down the band and averaged
// into one row; 0, -1 or the dilation's code.
int32_t horizontalProfile(const cv::Mat& band, cv::Mat& row) {
  if (band.empty()) return -1;
  cv::Mat edges, dilated;
  cv::Sobel(band, edges, band.depth(), 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
  if (edges.empty()) return -1;
  const int32_t code = DilateShape(edges, dilated, kCross, cv::Size(1, band.rows / 2));
  if (code != 0) return code;
  cv::reduce(dilated, row, 0, cv::REDUCE_AVG);
  return row.empty() ? -1 : 0;
}

int32_t characterCount(const std::string& pattern) {
  return static_cast<int32_t>(
      std::count_if(pattern.begin(), pattern.end(), [](char c) { return c == 'C' || c == 'D' || c == 'W'; }));
}

double meanScore(const std::vector<TemplatePeak>& peaks) {
  double sum = 0;
  for (const TemplatePeak& p : peaks) sum += p.score;
  return peaks.empty() ? 0 : sum / static_cast<double>(peaks.size());
}

}  // namespace

// The largest correlation, not the largest magnitude: a strongly negative
// value is the hole pattern's inverse (edges where the template has gaps),
// which is no place of the holes.
bool bestTemplateMatch(const cv::Mat& signal, const cv::Mat& templ, float& value, cv::Point& at) {
  if (signal.empty() || templ.empty() || signal.rows < templ.rows || signal.cols < templ.cols) return false;
  cv::Mat response;
  cv::matchTemplate(signal, templ, response, cv::TM_CCOEFF_NORMED);
  double best = 0;
  cv::minMaxLoc(response, nullptr, &best, nullptr, &at);
  value = static_cast<float>(best);
  return true;
}

int32_t matchStrip(const cv::Mat& strip, const cv::Mat& templ, cv::Rect& rect, float& score) {
  score = 0;
  if (strip.empty()) return -1;
  cv::Mat column;
  cv::reduce(strip, column, 1, cv::REDUCE_AVG);
  int32_t y = 0;
  if (!bestMatch(column, templ, score, y)) {
    score = 0;
    return -1;
  }
  rect = cv::Rect(0, y, strip.cols, templ.rows) & cv::Rect(0, 0, strip.cols, strip.rows);
  return 0;
}

// The patterns keep their order, with one exception: a pattern located by
// both methods whose character run leaves evenly spaced character peaks out
// (eight digits laid over nine punched ones, one trimmed away) gives way to a
// later pattern located by both that accounts for every one of them. The
// whole-pattern match alone cannot tell these apart: it scores any layout
// that fits part of the holes.
int32_t chooseLocation(const std::vector<PatternTrials>& trials, FieldLocation& chosen) {
  auto bestOf = [&chosen](const PatternTrials& t) {
    chosen = t.charByChar.score > t.entirely.score ? t.charByChar : t.entirely;
    return 0;
  };
  for (const PatternTrials& t : trials)
    if (t.charByChar.code == 0 && t.entirely.code == 0 && t.charByChar.peaksLeftOut == 0) return bestOf(t);
  for (const PatternTrials& t : trials)
    if (t.charByChar.code == 0 && t.entirely.code == 0) return bestOf(t);
  for (const PatternTrials& t : trials)
    if (t.charByChar.code == 0) {
      chosen = t.charByChar;
      return 0;
    }
  for (const PatternTrials& t : trials)
    if (t.entirely.code == 0) {
      chosen = t.entirely;
      return 0;
    }
  return kNotLocated;
}

int32_t Perforation::locateFieldV(const cv::Mat& image, cv::Rect& band) {
  if (image.empty()) return -1;
  cv::Mat edges, dilated;
  cv::Sobel(image, edges, image.depth(), 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101);
  if (edges.empty()) return -1;
  const int32_t code =
      DilateShape(edges, dilated, kCross, cv::Size(static_cast<int32_t>(static_cast<float>(resolution) * 0.004f), 1));
  if (code != 0) return code;
  const int32_t W = dilated.cols;
  const int32_t tenth = W / 10;
  if (tenth <= 0) return kNoRows;
  cv::Mat middle;
  cv::reduce(dilated(cv::Rect(W / 2, 0, std::min(tenth, W - W / 2), dilated.rows)), middle, 1, cv::REDUCE_AVG);
  float best = 0;
  float bestScale = 0;
  for (int32_t i = -15; i <= 15; ++i) {
    const float m = 1.0f + static_cast<float>(i) / 100.0f;
    const cv::Mat templ =
        renderSigns(getVerSignParse(), static_cast<int32_t>(static_cast<float>(resolution) * m), false);
    float value = 0;
    int32_t y = 0;
    if (bestMatch(middle, templ, value, y) && value > best) {
      best = value;
      bestScale = m;
    }
  }
  verticalScale = bestScale;
  const cv::Mat templ =
      renderSigns(getVerSignParse(), static_cast<int32_t>(static_cast<float>(resolution) * verticalScale), false);
  const float T = best - 0.1f > 0 ? best - 0.1f : 0.0f;
  auto strip = [&](int32_t j) { return dilated(cv::Rect(j * tenth, 0, tenth, dilated.rows)); };
  cv::Rect left, right;
  int32_t j = 0;
  for (; j < 10; ++j) {
    float score = 0;
    if (matchStrip(strip(j), templ, left, score) == 0 && score > T) break;
  }
  if (j == 10) return kNoRows;
  int32_t k = 9;
  for (; k > j; --k) {
    float score = 0;
    if (matchStrip(strip(k), templ, right, score) == 0 && score > T) break;
  }
  if (k == j) return kNoRows;
  const int32_t top = std::min(left.y, right.y);
  const int32_t bottom = std::max(left.y + left.height, right.y + right.height);
  band = cv::Rect(0, top, W, bottom - top);
  return 0;
}

int32_t Perforation::locateFieldHEntirely(const std::string& pattern, const cv::Mat& band, cv::Rect& rect,
                                          float& score) {
  score = 0;
  cv::Mat row;
  const int32_t code = horizontalProfile(band, row);
  if (code != 0) return code;
  const std::vector<PerforationSign> signs = getHorSignDots(pattern);
  for (int32_t i = -20; i <= 20; ++i) {
    const float g = 1.0f + 0.01f * static_cast<float>(i);
    const cv::Mat templ = renderSigns(signs, static_cast<int32_t>(static_cast<float>(resolution) * g), true);
    float value = 0;
    int32_t x = 0;
    if (!bestMatch(row, templ, value, x) || value <= score) continue;
    score = value;
    horizontalScale = g;
    rect = cv::Rect(x, 0, templ.cols, band.rows);
    settings["mask"] = pattern;
  }
  return 0;
}

int32_t Perforation::locateFieldHCharByChar(const std::string& pattern, const cv::Mat& band, cv::Rect& rect,
                                            float& score, int32_t* leftOut) {
  score = 0;
  if (leftOut != nullptr) *leftOut = 0;
  cv::Mat row;
  const int32_t code = horizontalProfile(band, row);
  if (code != 0) return code;
  if (row.channels() == 1) cv::threshold(row, row, 58, 0, cv::THRESH_TOZERO);
  const uint32_t window = peakWindow();
  struct SignPeaks {
    std::vector<TemplatePeak> peaks;
    int32_t width = 0;
    bool used = false;
  } c, d;
  auto search = [&](const char* sign, SignPeaks& out) {
    const cv::Mat templ = renderSigns(getHorSignDots(sign), resolution, true);
    out.used = true;
    out.width = templ.cols;
    findPeaks(row, templ, 0.32f, window, out.peaks);
    if (filterPeakSpacing(out.peaks) != 0) out.peaks.clear();
  };
  if (dotCount('C') != 0) search("_C_", c);
  if (dotCount('D') != 0) search("_D_", d);
  if (!c.used && !d.used) return kNotLocated;

  std::vector<TemplatePeak> peaks;
  int32_t w = d.used ? d.width : c.width;
  if (!c.used || !d.used) {
    peaks = c.used ? c.peaks : d.peaks;
  } else {
    std::string classes;
    for (char ch : patterns.empty() ? std::string() : patterns.front())
      if (ch == 'C' || ch == 'D' || ch == 'W') classes += ch;
    const size_t N = classes.size();
    if (c.peaks.size() == d.peaks.size()) {
      const bool byClass = patterns.size() == 1 && N >= c.peaks.size();
      for (size_t k = 0; k < c.peaks.size(); ++k) {
        const bool cBetter = c.peaks[k].score > d.peaks[k].score;
        if (!byClass) {
          peaks.push_back(cBetter ? c.peaks[k] : d.peaks[k]);
        } else if (classes[k] == 'C') {
          peaks.push_back(c.peaks[k]);
        } else if (classes[k] == 'D') {
          peaks.push_back(d.peaks[k]);
        } else {
          peaks.push_back(cBetter ? c.peaks[k] : d.peaks[k]);
        }
      }
    } else if (c.peaks.size() < N) {
      peaks = d.peaks;
    } else if (d.peaks.size() >= N) {
      if (c.peaks.empty() || d.peaks.empty()) return kNotLocated;
      peaks = meanScore(c.peaks) > meanScore(d.peaks) ? c.peaks : d.peaks;
    } else {
      peaks = c.peaks;
    }
  }

  const std::string trimmed = trimPattern(pattern);
  const int32_t count = characterCount(trimmed);
  int32_t start = 0;
  if (findEvenRunTrimmed(peaks, count, start) != 0) return kNotLocated;
  if (leftOut != nullptr) *leftOut = evenPeaksLeftOut(peaks, start, count);
  const int32_t x0 = static_cast<int32_t>(peaks[static_cast<size_t>(start)].position);
  const int32_t x1 = static_cast<int32_t>(peaks[static_cast<size_t>(start + count - 1)].position);
  double S = 0;
  for (const PerforationSign& s : getHorSignDots(trimmed)) S += s.width;
  double sum = 0;
  for (int32_t k = 0; k < count; ++k) sum += peaks[static_cast<size_t>(start + k)].score;
  score = static_cast<float>(sum / count);
  rect = cv::Rect(x0, 0, x1 + w - x0, band.rows);
  settings["mask"] = trimmed;
  if (S > 0 && resolution > 0)
    horizontalScale = static_cast<float>(static_cast<double>(x1 + w - x0) / S / static_cast<double>(resolution));
  return 0;
}

int32_t Perforation::locateField(const cv::Mat& image, cv::Rect& rect) {
  common::log::function_scope scope("Perforation::locateField");
  cv::Rect bandRect;
  const int32_t code = locateFieldV(image, bandRect);
  if (code != 0) {
    scope.set_result(code);
    return code;
  }
  const cv::Mat band = image(bandRect & cv::Rect(0, 0, image.cols, image.rows));
  std::vector<PatternTrials> trials;
  for (const std::string& pattern : patterns) {
    PatternTrials t;
    t.charByChar.context = *this;
    t.charByChar.code = t.charByChar.context.locateFieldHCharByChar(pattern, band, t.charByChar.rect,
                                                                    t.charByChar.score, &t.charByChar.peaksLeftOut);
    t.entirely.context = *this;
    t.entirely.code = t.entirely.context.locateFieldHEntirely(pattern, band, t.entirely.rect, t.entirely.score);
    trials.push_back(std::move(t));
  }
  FieldLocation chosen;
  if (chooseLocation(trials, chosen) != 0) {
    scope.set_result(kNotLocated);
    return kNotLocated;
  }
  *this = chosen.context;
  rect = (chosen.rect + bandRect.tl()) & cv::Rect(0, 0, image.cols, image.rows);
  scope.set_result(0);
  return 0;
}

}  // namespace perforation
