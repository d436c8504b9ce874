/*
 * Counts parallel lines in thin horizontal strips of an image area and turns the counts into a
 * percentage and a verdict. LinedPattern cuts out the area for measureLines, which reduces a strip
 * to a one-row profile. LineEdgeDetector finds the edges there, CountLineGaps turns their
 * distances into a line count and LinedStripCredit rates it against the expected number.
 * sourceImage must be set before measureLines runs, because the pixel scale is read from it.
 */
#include "authenticity/patterns/elements/LinedPattern.h"

#include <cmath>
#include <cstdlib>

#include <opencv2/core.hpp>

#include "authenticity/patterns/CellGrid.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/RawImages.h"
#include "dochelpers/imageops/Thresholds.h"

namespace patterns {

using namespace elements;

namespace {
int32_t SignOf(int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
}  // namespace

// ---- edges of a profile ----------------------------------------------------

std::vector<int32_t> LineEdgeDetector::derivative(const std::vector<float>& p) const {
  const int32_t n = static_cast<int32_t>(p.size());
  std::vector<int32_t> d(p.size(), 0);
  // The first entry and the last two stay 0, so a run of edge samples ends inside the array and
  // findEdges can look one ahead. With threshold 20 a difference of 19.9 is cut to 19 and dropped,
  // while -20 is kept.
  for (int32_t i = 1; i <= n - 3; ++i) {
    const auto v = static_cast<int32_t>(p[i + 1] - p[i - 1]);
    d[i] = std::abs(v) < threshold ? 0 : v;
  }
  return d;
}

int32_t LineEdgeDetector::findEdges(const std::vector<int32_t>& d) {
  const int32_t n = static_cast<int32_t>(d.size());
  int32_t u = 0;
  while (u < n && d[u] >= 0) ++u;
  if (u >= n) return -2;
  while (u < n - 1) {
    // A run of equal sign becomes one edge: -30, -60, -30 at 4 to 6 is noticed at u = 5, so the
    // run starts from u - 1, has strength 120, and the scan resumes at 7.
    if (u > 0 && d[u] != 0 && d[u - 1] != 0 && SignOf(d[u]) == SignOf(d[u - 1])) {
      int32_t e = u;
      while (e + 1 < n && d[e + 1] != 0 && SignOf(d[e + 1]) == SignOf(d[u])) ++e;
      std::vector<int32_t> weights(static_cast<size_t>(e + 1), 0);
      int32_t strength = 0;
      for (int32_t i = u - 1; i <= e; ++i) {
        weights[i] = std::abs(d[i]);
        strength += std::abs(d[i]);
      }
      float mean = -1.0f;
      if (HistogramMeanOfVector(weights, &mean, u - 1, e + 1) == 0 && mean > 0.0f) {
        positions.push_back(mean);
        strengths.push_back(strength);
      }
      u = e + 1;
      continue;
    }
    if (d[u] != 0 && d[u + 1] == 0) {
      positions.push_back(static_cast<float>(u));
      strengths.push_back(std::abs(d[u]));
    }
    ++u;
  }
  resolveSameSign(d);
  return 0;
}

// Falling and rising edges should alternate, so neighbours of the same sign are resolved here.
// With threshold 15 the limit is 120: of strengths 100 and 300 the weaker edge goes, while 200 and
// 300 are both kept and get an edge of strength 250 halfway between them.
void LineEdgeDetector::resolveSameSign(const std::vector<int32_t>& d) {
  auto signAt = [&](size_t i) {
    const auto index = static_cast<int64_t>(std::floor(positions[i] + 0.5f));
    if (index < 0 || index >= static_cast<int64_t>(d.size())) return 0;
    return SignOf(d[static_cast<size_t>(index)]);
  };
  const int32_t limit = 8 * threshold;
  size_t i = 1;
  while (i < positions.size()) {
    if (signAt(i - 1) != signAt(i) || signAt(i) == 0) {
      ++i;
      continue;
    }
    const int32_t sa = strengths[i - 1], sb = strengths[i];
    if (limit >= sa || limit >= sb) {
      const size_t weaker = sa < sb ? i - 1 : i;
      positions.erase(positions.begin() + static_cast<std::ptrdiff_t>(weaker));
      strengths.erase(strengths.begin() + static_cast<std::ptrdiff_t>(weaker));
      // Removing the left edge gives the right one a new neighbour, so the index steps back to
      // compare that pair too.
      if (i > 1 && weaker == i - 1) --i;
      continue;
    }
    positions.insert(positions.begin() + static_cast<std::ptrdiff_t>(i), (positions[i - 1] + positions[i]) * 0.5f);
    strengths.insert(strengths.begin() + static_cast<std::ptrdiff_t>(i), (sa + sb) / 2);
    i += 2;
  }
}

// Removes at most one pair of edges, the one with the smallest summed strength among those closer
// than 2x, when the span of the first nine edges does not fit x. Two neighbours go together so
// that an alternation of signs survives. Requiring ten edges keeps index 8 in range.
void LineEdgeDetector::correctPitch(float x, size_t length) {
  if (positions.size() < 10 || std::fabs((positions[8] - positions[0]) / 17.0f - x) <= 0.33f) return;
  int64_t best = static_cast<int64_t>(length) * 255;
  int32_t chosen = -1;
  for (int32_t e = 1; e <= 7; ++e) {
    if (positions[e + 1] - positions[e] >= 2.0f * x) continue;
    const int64_t sum = static_cast<int64_t>(strengths[e]) + strengths[e + 1];
    if (sum < best) {
      best = sum;
      chosen = e;
    }
  }
  if (chosen < 0) return;
  positions.erase(positions.begin() + chosen, positions.begin() + chosen + 2);
  strengths.erase(strengths.begin() + chosen, strengths.begin() + chosen + 2);
}

int32_t LineEdgeDetector::edgeMidValues(const std::vector<float>& p) {
  midValues.clear();
  for (size_t i = 1; i < positions.size(); ++i) {
    const float m = (positions[i - 1] + positions[i]) * 0.5f;
    // Linear interpolation between two samples: edges at 10 and 13 meet at 11.5, so the value is
    // half of p[11] plus half of p[12], cut to an integer.
    const auto a = static_cast<size_t>(std::floor(m));
    if (a >= p.size()) return -2;
    const size_t b = std::min(a + 1, p.size() - 1);
    const float f = m - static_cast<float>(a);
    midValues.push_back(std::min(255, static_cast<int32_t>(p[a] * (1.0f - f) + p[b] * f)));
  }
  return 0;
}

int32_t LineEdgeDetector::detect(const cv::Mat& profile, float x) {
  positions.clear();
  strengths.clear();
  gaps.clear();
  midValues.clear();
  cv::Mat row;
  if (profile.rows == 1) row = profile;
  else if (profile.cols == 1 && profile.rows > 1) row = profile.t();
  else return -1;
  cv::Mat values;
  row.convertTo(values, CV_32F);
  std::vector<float> p(values.begin<float>(), values.end<float>());
  const std::vector<int32_t> d = derivative(p);
  if (findEdges(d) != 0) return -2;
  if (x > 0.0f) correctPitch(x, p.size());
  // The first entry is the distance from the profile's start, not between two edges, which is why
  // CountLineGaps begins at index 1. Edges at 10 and 12.5 give 1000 and 250.
  for (size_t i = 0; i < positions.size(); ++i)
    gaps.push_back(static_cast<int32_t>(100.0f * (i == 0 ? positions[0] : positions[i] - positions[i - 1])));
  return edgeMidValues(p);
}

// ---- counting ---------------------------------------------------------------

int32_t CountLineGaps(const std::vector<int32_t>& gaps, float low, float high) {
  int32_t k = 0;
  for (size_t i = 1; i < gaps.size(); ++i) {
    const auto g = static_cast<float>(gaps[i]);
    if (g >= low && g <= high) {
      ++k;
      // An accepted gap uses up the one after it, while a gap out of bounds skips nothing. Four
      // fitting gaps after the first entry count as 2.
      ++i;
    }
  }
  return k;
}

double LinedStripCredit(int32_t k, int32_t a) {
  // Up to two missing lines cost nothing, but extra ones do: with 20 expected, 18 to 20 give 1,
  // while 17 and 23 both give 0.85 and 40 gives 0.
  if (static_cast<int64_t>(k) >= static_cast<int64_t>(a) - 2 && k <= a) return 1.0;
  if (a == 0) return 0.0;
  const int64_t left = static_cast<int64_t>(a) - std::llabs(static_cast<int64_t>(k) - a);
  if (left < 0) return 0.0;
  const double u = static_cast<double>(left) / a;
  return u >= 0.0 && u < 1.0 ? u : 0.0;
}

void LinedPatternVerdict(int32_t p, int32_t t, bool critical, TAuthenticityImageElement& element) {
  // With t = 60 a percentage of 61 passes, 50 to 60 stays undecided, and 0 to 49 fails a critical
  // element but leaves another one undecided. A p of -1, from too few strips, is undecided here as
  // well.
  if (t < p) {
    element.ElementResult = kPassed;
    element.ElementDiagnose = 1;
  } else if (p >= static_cast<int64_t>(t) - 10 || p == -1) {
    element.ElementResult = kNotDone;
    element.ElementDiagnose = 5;
  } else {
    element.ElementDiagnose = 22;
    element.ElementResult = critical ? kFailed : kNotDone;
  }
}

CLinedPattern::~CLinedPattern() { CLinedPattern::reset(); }

int32_t CLinedPattern::reset() {
  sourceImage = nullptr;
  uvMat.release();
  whiteMat.release();
  return CUniquePattern::reset();
}

int32_t CLinedPattern::loadImages() {
  uvMat.release();
  if (uvImage != nullptr) matCopyFromRawImage(uvImage, uvMat);
  if (whiteImage != nullptr) matCopyFromRawImage(whiteImage, whiteMat);
  return 0;
}

int32_t CLinedPattern::measureLines(const cv::Mat& grey, int32_t expected, int32_t& percent) {
  // At 12000 pixels per metre mm is 12 pixels, so x is 6 and the first gap bounds below are 600 to
  // 2400 hundredths, or 6 to 24 pixels.
  const float mm = static_cast<float>(PpmX(sourceImage)) / 1000.0f;
  const float x = 0.5f * mm;
  auto y = static_cast<int32_t>(0.33 * grey.rows);
  const double step = 0.33 * grey.rows / 10.0;
  const auto end = static_cast<int32_t>(0.67 * grey.rows);
  int32_t n = 0;
  double score = 0.0;
  while (y < end) {
    ++n;
    const cv::Rect band = cv::Rect(0, y, grey.cols, 4) & cv::Rect(0, 0, grey.cols, grey.rows);
    cv::Mat stretched;
    if (band.area() > 0 && StretchContrastByPercentiles(grey(band), stretched, 0.01f, 0.0f, 20.0f) == 0) {
      cv::Mat inverted = ~stretched, profile;
      cv::reduce(inverted, profile, 0, cv::REDUCE_AVG, CV_32F);
      LineEdgeDetector edges;
      edges.threshold = 15;
      edges.detect(profile, x);
      // While more than 25 edges remain the threshold rises in steps of 5 up to 40, so weaker
      // edges drop out. detect clears its lists first, which lets one detector be used again.
      for (int32_t t = 20; t <= 40 && edges.positions.size() > 25; t += 5) {
        edges.threshold = t;
        edges.detect(profile, x);
      }
      int32_t k = CountLineGaps(edges.gaps, 50.0f * mm, 200.0f * mm);
      if (k > expected) k = (k + CountLineGaps(edges.gaps, 75.0f * mm, 150.0f * mm)) / 2;
      score += LinedStripCredit(k, expected);
    }
    // A crop lower than 31 rows would not advance: move one row at least.
    y = std::max(y + 1, static_cast<int32_t>(y + step));
  }
  // Fewer than four strips give no percentage. A crop of 100 rows starts at 33, advances 3 rows at
  // a time because the step of 3.3 is cut, and yields 12 strips.
  percent = n > 3 ? static_cast<int32_t>(score * 100.0 / n) : -1;
  return percent;
}

// A return of -17002 leaves element untouched, as those checks come before the first write to it.
int32_t CLinedPattern::LinedPattern(Json::Value& desc, TAuthenticityImageElement& element,
                                    common::log::function_scope& log) {
  log.log("CLinedPattern:LinedPattern START");
  const int32_t light = JsonInt(desc, "light");
  sourceImage = light == 128 ? uvImage : whiteImage;
  if (sourceImage == nullptr) return -17002;
  cv::Mat c;
  if (matCopyFromRawImage(sourceImage, c) != 0) return -17002;
  log.log("CLinedPattern:LinedPattern Image loading");
  const cv::Rect rect = ReadRectFromJson(desc, "rect");
  if (rect.width < 1 || rect.width > 200 || rect.height < 1 || rect.height > 200) return -17002;

  const int32_t descResolution = JsonInt(desc, "resolution");
  const int32_t r = std::min(resolution, descResolution);
  auto rescale = [](cv::Mat& image, int32_t from, int32_t to) {
    cv::Mat copy = image.clone();
    if (!copy.empty() && ResizeByRatio(copy, from, to) == 0 && !copy.empty()) image = copy;
  };
  rescale(etalonImage, descResolution, r);
  rescale(c, resolution, r);

  const auto q = static_cast<int32_t>(static_cast<int64_t>(r) * 5 / 1000);
  cv::Rect search(rect.x - q / 2, rect.y - q / 2, rect.width + q, rect.height + q);
  if (InflateRectWithinImage(search, c.size(), 20) != 0) return -17002;
  cv::Mat crop, grey;
  CropMat(c, crop, search);
  const int32_t channel = JsonInt(desc, "channel");
  ConvertToGrayChannel(crop, grey, channel >= 2 && channel <= 4 ? channel : 1);

  int32_t p = -1;
  measureLines(grey, JsonInt(desc, "sensLevel"), p);
  SetResultImageAndCrop(etalonImage, sourceImage, search, &element);
  element.LightIndex = static_cast<uint32_t>(light);
  if (p > 0 && p <= 100) element.PercentValue = static_cast<uint32_t>(p);
  element.ElementType = 0;
  element.ElementID = static_cast<uint16_t>(JsonInt(desc, "id"));
  int32_t quad[4];
  readIntQuadFromJson(desc, "rect", quad);
  if (quad[0] >= 0 && quad[1] >= 0 && quad[2] > 0 && quad[3] > 0) {
    element.Area.left = quad[0];
    element.Area.top = quad[1];
    element.Area.right = quad[2];
    element.Area.bottom = quad[3];
  }
  // Teaching lowers the bound just far enough for this sample: 72 against 80 writes 71, and the
  // verdict then passes. This must come before the verdict, which reads the value again.
  if (teachMode != 0 && p < JsonInt(desc, "threshOk")) desc["threshOk"] = p - 1;
  LinedPatternVerdict(p, JsonInt(desc, "threshOk"), JsonBool(desc, "criticalFlag"), element);
  log.log("CLinedPattern:LinedPattern FINISH");
  return 0;
}

}  // namespace patterns
