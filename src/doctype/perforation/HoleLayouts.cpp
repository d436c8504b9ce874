#include "doctype/perforation/HoleLayouts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include <opencv2/imgproc.hpp>

namespace perforation {

namespace {

bool isCharacterClass(char c) { return c == 'C' || c == 'D' || c == 'W'; }

int32_t medianSpacing(std::vector<int32_t> s) {
  std::sort(s.begin(), s.end());
  const size_t n = s.size();
  return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

}  // namespace

int32_t Perforation::dotCount(char cls) const {
  const Json::Value& v = font.isObject() ? font[std::string("w") + cls] : Json::Value();
  return v.isNumeric() ? v.asInt() : 0;
}

float Perforation::gapFactor(char cls) const {
  const Json::Value& v = font.isObject() ? font[std::string("w") + cls + "_Wk"] : Json::Value();
  return v.isNumeric() ? v.asFloat() : 1.0f;
}

float Perforation::baseSize() const {
  const Json::Value& v = settings.isObject() ? settings["baseSize"] : Json::Value();
  return v.isNumeric() ? v.asFloat() : 0.0f;
}

float Perforation::baseSizeSpace() const {
  const Json::Value& v = settings.isObject() ? settings["baseSizeSpace"] : Json::Value();
  return v.isNumeric() ? v.asFloat() : 0.0f;
}

float Perforation::characterWidth(char cls) const {
  const int32_t n = dotCount(cls);
  if (n == 0) return 0;
  const float b = baseSize();
  return static_cast<float>(n) * b + static_cast<float>(n - 1) * gapFactor(cls) * b;
}

float Perforation::spaceWidth() const {
  // A font of digits only has no letter columns: its space is measured in
  // digit columns (a zero count would make the space one hole negative).
  const int32_t c = dotCount('C');
  const int32_t n = c != 0 ? c : dotCount('D');
  return static_cast<float>(std::max(2 * n - 1, 0)) * baseSize();
}

std::vector<PerforationSign> Perforation::getHorSignParse() const {
  const std::string mask = settings.isObject() && settings["mask"].isString() ? settings["mask"].asString() : "";
  std::vector<PerforationSign> signs;
  for (char c : mask) {
    if (c == ' ')
      signs.push_back({' ', spaceWidth()});
    else if (c == '_')
      signs.push_back({'_', baseSizeSpace()});
    else
      signs.push_back({c, characterWidth(c)});
  }
  return signs;
}

std::vector<PerforationSign> Perforation::getHorSignDots(const std::string& pattern) const {
  std::vector<PerforationSign> signs;
  const float b = baseSize();
  for (char c : pattern) {
    if (c == ' ') {
      signs.push_back({'_', spaceWidth()});
    } else if (c == '_') {
      signs.push_back({'_', baseSizeSpace()});
    } else {
      const int32_t n = dotCount(c);
      for (int32_t k = 0; k < n; ++k) {
        if (k > 0) signs.push_back({'_', gapFactor(c) * b});
        signs.push_back({c, b});
      }
    }
  }
  return signs;
}

std::vector<PerforationSign> Perforation::getSymbolSigns(int32_t count, bool horizontal, bool classC) const {
  const float b = baseSize();
  const float e = horizontal ? gapFactor(classC ? 'C' : 'D') * b : b;
  std::vector<PerforationSign> signs{{'_', e / 2}};
  for (int32_t k = 0; k < count; ++k) {
    if (k > 0) signs.push_back({'_', e});
    signs.push_back({'C', b});
  }
  signs.push_back({'_', e / 2});
  return signs;
}

std::vector<PerforationSign> Perforation::getVerSignParse() const {
  const int32_t h = font.isObject() && font["h"].isNumeric() ? font["h"].asInt() : 0;
  const float b = baseSize();
  std::vector<PerforationSign> signs;
  for (int32_t k = 0; k < h; ++k) {
    signs.push_back({'_', b / 2});
    signs.push_back({'C', b});
    signs.push_back({'_', b / 2});
  }
  return signs;
}

std::string Perforation::trimPattern(const std::string& pattern) {
  const size_t first = pattern.find_first_not_of('_');
  if (first == std::string::npos) return "__";
  const size_t last = pattern.find_last_not_of('_');
  return "_" + pattern.substr(first, last - first + 1) + "_";
}

int32_t Perforation::widestPatternWidth() const {
  std::string widest;
  long most = -1;
  for (const std::string& p : patterns) {
    const std::string t = trimPattern(p);
    const long n = std::count_if(t.begin(), t.end(), isCharacterClass);
    if (n > most) {
      most = n;
      widest = t;
    }
  }
  if (most < 0) return 0;
  return renderSigns(getHorSignDots(widest), resolution, true).cols;
}

uint32_t Perforation::peakWindow() const {
  // A font without one of the classes has no pitch of that class: the
  // window is that of the class it defines (a zero count would give a
  // window below one hole and a peak at every position).
  const int32_t c = dotCount('C'), d = dotCount('D');
  const double n = c == 0 ? d : d == 0 ? c : std::min(c, d);
  return static_cast<uint32_t>(((n - 0.5) * baseSize() + baseSizeSpace()) * resolution);
}

std::vector<PerforationSign> signsToPixels(const std::vector<PerforationSign>& signs, int32_t scale) {
  std::vector<PerforationSign> out;
  float sum = 0;
  for (const PerforationSign& s : signs) {
    if (s.character != '_') {
      PerforationSign p = s;
      p.x = static_cast<int32_t>(static_cast<float>(scale) * sum);
      p.pixelWidth = static_cast<int32_t>(static_cast<float>(scale) * s.width);
      out.push_back(p);
    }
    sum += s.width;
  }
  return out;
}

cv::Mat renderSigns(const std::vector<PerforationSign>& signs, int32_t scale, bool horizontal) {
  std::vector<uint8_t> values;
  float sum = 0;
  for (const PerforationSign& s : signs) {
    const int32_t end = static_cast<int32_t>((sum + s.width) * static_cast<float>(scale));
    if (end > static_cast<int32_t>(values.size()))
      values.insert(values.end(), static_cast<size_t>(end) - values.size(), s.character == '_' ? 0 : 255);
    sum += s.width;
  }
  if (values.empty()) return {};
  cv::Mat row = cv::Mat(1, static_cast<int>(values.size()), CV_8U, values.data()).clone();
  return horizontal ? row : row.t();
}

void findPeaks(const cv::Mat& signal, const cv::Mat& templ, float threshold, uint32_t window,
               std::vector<TemplatePeak>& peaks) {
  peaks.clear();
  if (signal.empty() || templ.empty() || signal.rows < templ.rows || signal.cols < templ.cols) return;
  cv::Mat response;
  cv::matchTemplate(signal, templ, response, cv::TM_CCOEFF_NORMED);
  response = response.reshape(1, 1);
  const int64_t E = response.cols;
  const float* R = response.ptr<float>();
  for (int64_t i = 0; i < E;) {
    int64_t best = i, j = i + 1;
    for (; j < E && j - best < static_cast<int64_t>(window); ++j)
      if (R[j] > R[best]) best = j;
    if (R[best] > threshold) peaks.push_back({static_cast<uint64_t>(best), R[best]});
    i = j;
  }
}

bool peakSpacings(const std::vector<TemplatePeak>& peaks, std::vector<int32_t>& spacings) {
  spacings.clear();
  if (peaks.empty()) return false;
  for (size_t k = 1; k < peaks.size(); ++k)
    spacings.push_back(static_cast<int32_t>(peaks[k].position) - static_cast<int32_t>(peaks[k - 1].position));
  return true;
}

int32_t filterPeakSpacing(std::vector<TemplatePeak>& peaks) {
  if (peaks.size() < 2) return -1;
  std::vector<int32_t> s;
  peakSpacings(peaks, s);
  double mean = 0;
  for (int32_t v : s) mean += v;
  mean /= static_cast<double>(s.size());
  std::vector<TemplatePeak> out{peaks[0]};
  for (size_t k = 0; k < s.size(); ++k) {
    const double sk = s[k];
    if (k + 1 == s.size() && sk > 1.7 * mean) continue;
    if (sk < 0.4 * mean) continue;
    if (sk > 1.7 * mean && sk < 2.2 * mean) {
      out.push_back({(peaks[k].position + peaks[k + 1].position) / 2, (peaks[k].score + peaks[k + 1].score) * 0.5f});
      continue;
    }
    out.push_back(peaks[k + 1]);
  }
  peaks = std::move(out);
  return 0;
}

int32_t findEvenRun(const std::vector<TemplatePeak>& peaks, int32_t m, int32_t& start) {
  if (m < 1 || peaks.size() < static_cast<size_t>(m) || peaks.size() < 2) return -1;
  std::vector<int32_t> s;
  peakSpacings(peaks, s);
  const int32_t d = medianSpacing(s);
  int32_t r = 0, j = 1;
  for (size_t k = 0; k < s.size(); ++k) {
    if (std::abs(s[k] - d) > 2) {
      j = 1;
      r = static_cast<int32_t>(k) + 1;
      continue;
    }
    if (++j == m) {
      start = r;
      return 0;
    }
  }
  return -1;
}

int32_t findEvenRunTrimmed(const std::vector<TemplatePeak>& peaks, int32_t m, int32_t& start) {
  const int32_t n = static_cast<int32_t>(peaks.size());
  if (m == 0 || n < m || n < 2) return -1;
  std::vector<int32_t> s;
  peakSpacings(peaks, s);
  const int32_t d = medianSpacing(s);
  const int32_t t = static_cast<int32_t>(0.05 * d);
  std::set<int32_t> left{0}, right{0};
  for (int32_t i = 1; m + i - 1 < n; ++i) {
    if (std::abs(s[static_cast<size_t>(i - 1)] - d) > t) left.insert(i);
    if (std::abs(s[static_cast<size_t>(n - 1 - i)] - d) > t) right.insert(i);
  }
  for (int32_t l : left)
    for (int32_t r : right)
      if (l + r + m == n) {
        start = l;
        return 0;
      }
  if (n == m + 1) {
    start = peaks[0].score > peaks[static_cast<size_t>(n - 1)].score ? 0 : 1;
    return 0;
  }
  return -1;
}

int32_t evenPeaksLeftOut(const std::vector<TemplatePeak>& peaks, int32_t start, int32_t count) {
  const int32_t n = static_cast<int32_t>(peaks.size());
  if (n < 2 || count < 1 || start < 0 || start + count > n) return 0;
  std::vector<int32_t> s;
  peakSpacings(peaks, s);
  const int32_t d = medianSpacing(s);
  const int32_t t = static_cast<int32_t>(0.05 * d);
  auto even = [&](int32_t k) { return std::abs(s[static_cast<size_t>(k)] - d) <= t; };
  int32_t left = 0;
  for (int32_t k = start - 1; k >= 0 && even(k); --k) ++left;
  int32_t right = 0;
  for (int32_t k = start + count - 1; k < n - 1 && even(k); ++k) ++right;
  return left + right;
}

}  // namespace perforation
