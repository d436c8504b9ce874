// The scan-line analyser on hand-made lines whose gradient runs are known.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "barcodes/ScanLineAnalyzer.h"

using barcodes::centralDifferences;
using barcodes::ScanLineAnalyzer;

namespace {

cv::Mat Line(const std::vector<int>& samples) {
  cv::Mat line(1, static_cast<int>(samples.size()), CV_8U);
  for (size_t i = 0; i < samples.size(); ++i) line.at<uint8_t>(0, static_cast<int>(i)) = static_cast<uint8_t>(samples[i]);
  return line;
}

// Appends `count` samples of `value`.
void Add(std::vector<int>& s, int value, int count) { s.insert(s.end(), static_cast<size_t>(count), value); }

// The gradient-weighted mean index of the line's gradient over [from, to].
float RunMean(const std::vector<int>& p, int from, int to) {
  double weighted = 0, sum = 0;
  for (int i = from; i <= to; ++i) {
    const int g = p[static_cast<size_t>(i) + 1] - p[static_cast<size_t>(i) - 1];
    weighted += static_cast<double>(i) * g;
    sum += g;
  }
  return static_cast<float>(weighted / sum);
}

TEST(ScanLineAnalyzer, UniformLineFailsAndLeavesNoLists) {
  ScanLineAnalyzer a;
  std::vector<int> bar;
  Add(bar, 200, 20);
  Add(bar, 20, 10);
  Add(bar, 200, 20);
  ASSERT_EQ(a.extractEdges(Line(bar), 0, 0), 0);
  ASSERT_FALSE(a.edgePositions.empty());

  EXPECT_EQ(a.extractEdges(Line(std::vector<int>(50, 128)), 0, 0), -2);
  EXPECT_TRUE(a.edgePositions.empty());
  EXPECT_TRUE(a.edgeStrengths.empty());
  EXPECT_TRUE(a.elementWidths.empty());
  EXPECT_TRUE(a.intervalValues.empty());
  EXPECT_EQ(a.extractEdges(cv::Mat(), 0, 0), -2);
  EXPECT_EQ(a.extractEdgesFromProfile({}, 0, 0), -1);
  EXPECT_EQ(a.extractEdgesFromProfile(std::vector<int32_t>(40, 90), 0, 0), -2);
}

TEST(ScanLineAnalyzer, CentralDifferencesOfEveryLength) {
  // Every length from none to past several vectors, samples from the whole
  // 8-bit range (the largest differences both ways included); the two ends
  // and everything past them keep what they held.
  std::mt19937 rng(66);
  for (size_t n = 0; n <= 41; ++n) {
    std::vector<uint8_t> samples(n);
    for (uint8_t& v : samples) v = static_cast<uint8_t>(rng() % 256);
    if (n >= 3) samples[0] = 255, samples[2] = 0;
    std::vector<int16_t> gradient(n + 4, 777);
    centralDifferences(samples.data(), n, gradient.data());
    for (size_t i = 0; i < gradient.size(); ++i) {
      const int16_t want = i >= 1 && i + 1 < n ? static_cast<int16_t>(samples[i + 1] - samples[i - 1]) : 777;
      ASSERT_EQ(gradient[i], want) << "sample " << i << " of " << n;
    }
  }
}

TEST(ScanLineAnalyzer, EdgesFollowTheLineAndTheThresholdKeepsItsOwnValue) {
  // One dark bar behind a light margin of every length from 2 to 41 (so the
  // bar's edges fall on every place of the vector steps), on a line and on
  // a profile: the edges move with the margin, and a gradient equal to the
  // threshold stays an edge while one a level under it is cleared.
  for (const bool profile : {false, true}) {
    for (int margin = 2; margin <= 41; ++margin) {
      std::vector<int> samples;
      Add(samples, 200, margin);
      Add(samples, 150, 9);
      Add(samples, 200, 30);
      const int gradient = 50;
      for (const auto& [threshold, kept] : {std::pair{gradient, true}, std::pair{gradient + 1, false}}) {
        ScanLineAnalyzer a;
        a.adaptiveThreshold = false;
        a.gradientThreshold = threshold;
        const int r = profile ? a.extractEdgesFromProfile(std::vector<int32_t>(samples.begin(), samples.end()), 0, 0)
                              : a.extractEdges(Line(samples), 0, 0);
        if (!kept) {
          EXPECT_EQ(r, -2) << margin << (profile ? ", profile" : ", line");
          continue;
        }
        ASSERT_EQ(r, 0) << margin << (profile ? ", profile" : ", line");
        ASSERT_EQ(a.edgePositions.size(), 2u) << margin;
        EXPECT_FLOAT_EQ(a.edgePositions[0], margin - 0.5f) << margin;
        EXPECT_FLOAT_EQ(a.edgePositions[1], margin + 8.5f) << margin;
        EXPECT_EQ(a.edgeStrengths[0], 2 * gradient) << margin;
      }
    }
  }
}

TEST(ScanLineAnalyzer, SingleBarGivesTwoEdgesWithMarginAndInterior) {
  std::vector<int> p;
  Add(p, 200, 20);
  Add(p, 20, 10);
  Add(p, 200, 20);
  ScanLineAnalyzer a;
  a.adaptiveThreshold = false;
  ASSERT_EQ(a.extractEdges(Line(p), 0, 0), 0);
  ASSERT_EQ(a.edgePositions.size(), 2u);
  EXPECT_FLOAT_EQ(a.edgePositions[0], 19.5f);
  EXPECT_FLOAT_EQ(a.edgePositions[1], 29.5f);
  EXPECT_EQ(a.edgeStrengths[0], 360);
  EXPECT_EQ(a.elementWidths, (std::vector<int32_t>{1950, 1000}));
  EXPECT_EQ(a.intervalValues, (std::vector<int32_t>{0, 20}));

  // The profile form: one gradient sample fewer at the end, interpolated
  // interior value.
  std::vector<int32_t> profile(p.begin(), p.end());
  ASSERT_EQ(a.extractEdgesFromProfile(profile, 0, 0), 0);
  ASSERT_EQ(a.edgePositions.size(), 2u);
  EXPECT_FLOAT_EQ(a.edgePositions[0], 19.5f);
  EXPECT_EQ(a.elementWidths[0], 1950);
  EXPECT_EQ(a.intervalValues[1], 20);
}

TEST(ScanLineAnalyzer, PolarityTwoStartsAtTheFirstRisingSample) {
  std::vector<int> p;
  Add(p, 200, 10);
  Add(p, 20, 10);
  Add(p, 200, 10);
  Add(p, 20, 10);
  ScanLineAnalyzer a;
  a.polarityMode = 2;
  ASSERT_EQ(a.extractEdges(Line(p), 0, 0), 0);
  ASSERT_EQ(a.edgePositions.size(), 2u);
  EXPECT_FLOAT_EQ(a.edgePositions[0], 19.5f);
}

// A falling ramp whose gradient is one run of six samples (indices 11-16),
// then a sharp rise.
std::vector<int> RampLine(int rampSamples) {
  std::vector<int> p;
  Add(p, 200, 11);
  for (int k = 1; k < rampSamples; ++k) p.push_back(200 - k * 180 / rampSamples);
  Add(p, 20, 12);
  Add(p, 200, 10);
  return p;
}

struct ThinCase {
  int ramp;      // samples of the ramp: run length = ramp + 1
  int thinMode;
  int keepFrom;  // kept part of the run, relative to its start
  int keepTo;
};

class ScanLineThinning : public ::testing::TestWithParam<ThinCase> {};

TEST_P(ScanLineThinning, KeepsTheHeadOrTheTailOfLongRuns) {
  const ThinCase c = GetParam();
  const std::vector<int> p = RampLine(c.ramp);
  ScanLineAnalyzer a;
  a.adaptiveThreshold = false;
  a.gradientThreshold = 10;
  ASSERT_EQ(a.extractEdges(Line(p), 0, c.thinMode), 0);
  ASSERT_EQ(a.edgePositions.size(), 2u);
  EXPECT_FLOAT_EQ(a.edgePositions[0], RunMean(p, 10 + c.keepFrom, 10 + c.keepTo));
  EXPECT_EQ(a.negativeRunLimit, 3);
  EXPECT_EQ(a.positiveRunLimit, 3);
}

INSTANTIATE_TEST_SUITE_P(Runs, ScanLineThinning,
                         ::testing::Values(ThinCase{5, 0, 0, 5},    // six samples, no thinning
                                           ThinCase{5, 1, 0, 3},    // first four kept
                                           ThinCase{5, 2, 3, 5},    // last three kept
                                           ThinCase{3, 1, 0, 3},    // four samples: unchanged
                                           ThinCase{3, 2, 0, 3}));

TEST(ScanLineAnalyzer, TwoStrongFallingEdgesGetAnInsertedEdgeTwoWeakLoseTheWeaker) {
  // 220 -> 120 -> 20: two falling steps of 100 (strength 200 > 8 x 20).
  std::vector<int> strong;
  Add(strong, 220, 10);
  Add(strong, 120, 10);
  Add(strong, 20, 10);
  Add(strong, 220, 10);
  ScanLineAnalyzer a;
  a.adaptiveThreshold = false;
  ASSERT_EQ(a.extractEdges(Line(strong), 0, 0), 0);
  ASSERT_EQ(a.edgePositions.size(), 4u);
  EXPECT_FLOAT_EQ(a.edgePositions[0], 9.5f);
  EXPECT_FLOAT_EQ(a.edgePositions[1], 14.5f);
  EXPECT_FLOAT_EQ(a.edgePositions[2], 19.5f);
  EXPECT_EQ(a.edgeStrengths[1], 200);

  // 200 -> 170 -> 120: falling steps of 30 and 50 (weak); the first goes.
  std::vector<int> weak;
  Add(weak, 200, 10);
  Add(weak, 170, 10);
  Add(weak, 120, 10);
  Add(weak, 200, 10);
  ASSERT_EQ(a.extractEdges(Line(weak), 0, 0), 0);
  ASSERT_EQ(a.edgePositions.size(), 2u);
  EXPECT_FLOAT_EQ(a.edgePositions[0], 19.5f);
  EXPECT_EQ(a.edgeStrengths[0], 100);
}

// A PDF417 start pattern (8 1 1 1 1 1 1 3 modules) and a few more elements,
// drawn sharp at four samples per module.
std::vector<int> StartPatternLine() {
  const int runs[] = {8, 1, 1, 1, 1, 1, 1, 3, 2, 2, 1, 3};
  std::vector<int> p;
  Add(p, 200, 12);
  bool dark = true;
  for (int r : runs) {
    Add(p, dark ? 20 : 200, 4 * r);
    dark = !dark;
  }
  Add(p, 200, 12);
  return p;
}

TEST(ScanLineAnalyzer, StartPatternRepairOnlyWhenTheSpanMisses) {
  const std::vector<int> p = StartPatternLine();
  ScanLineAnalyzer a;
  a.adaptiveThreshold = false;
  ASSERT_EQ(a.extractEdges(Line(p), 4.0f, 0), 0);  // spans 17 x 4: kept
  EXPECT_EQ(a.edgePositions.size(), 12u);
  ASSERT_EQ(a.extractEdges(Line(p), 0.0f, 0), 0);  // no hint: no repair
  EXPECT_EQ(a.edgePositions.size(), 12u);
  ASSERT_EQ(a.extractEdges(Line(p), 3.0f, 0), 0);  // |4 - 3| > 0.33: one element out
  EXPECT_EQ(a.edgePositions.size(), 10u);
}

TEST(ScanLineAnalyzer, AdaptiveWindowRaisesTheThresholdFromLocalContrast) {
  // A shallow dip (gradient 25) in the same ten-sample window as a strong bar
  // falls under that window's raised threshold (0.15 x 180 = 27); without
  // the adaptive threshold it gives two more edges.
  std::vector<int> p;
  Add(p, 200, 10);
  Add(p, 20, 2);
  Add(p, 200, 3);
  Add(p, 175, 2);
  Add(p, 200, 13);
  Add(p, 20, 10);
  Add(p, 200, 10);
  ScanLineAnalyzer a;
  ASSERT_EQ(a.extractEdges(Line(p), 0, 0), 0);
  EXPECT_EQ(a.edgePositions, (std::vector<float>{9.5f, 11.5f, 29.5f, 39.5f}));
  a.adaptiveThreshold = false;
  ASSERT_EQ(a.extractEdges(Line(p), 0, 0), 0);
  EXPECT_EQ(a.edgePositions, (std::vector<float>{9.5f, 11.5f, 14.5f, 16.5f, 29.5f, 39.5f}));
}

TEST(ScanLineAnalyzer, LongLinesGrowTheGradientOntoTheHeapAndResetGivesItBack) {
  std::vector<int> p;
  Add(p, 200, 150);
  Add(p, 20, 10);
  Add(p, 200, 140);
  ScanLineAnalyzer a;
  ASSERT_EQ(a.extractEdges(Line(p), 0, 0), 0);  // 300 samples
  EXPECT_FALSE(a.gradientOnHeap());
  p.push_back(200);
  a.gradientThreshold = 30;
  a.polarityMode = 2;
  ASSERT_EQ(a.extractEdges(Line(p), 0, 1), -2);  // 301 samples; no rise before a fall
  EXPECT_TRUE(a.gradientOnHeap());
  a.reset();
  EXPECT_FALSE(a.gradientOnHeap());
  EXPECT_EQ(a.gradientThreshold, 20);
  EXPECT_EQ(a.polarityMode, 1);
  EXPECT_EQ(a.negativeRunLimit, 0);
  ASSERT_EQ(a.extractEdges(Line(p), 0, 0), 0);
  EXPECT_EQ(a.edgePositions.size(), 2u);
}

// The run of one sign from `from` on, gathered with double additions in
// order: the plain form of the edge location's sums.
template <class G>
barcodes::SignRun PlainRun(const std::vector<G>& g, size_t from) {
  barcodes::SignRun run{from, 0.0, 0};
  const auto sign = [](G v) { return (v > 0) - (v < 0); };
  const int s = sign(g[from]);
  size_t end = from;
  while (end < g.size() && sign(g[end]) == s) {
    run.weighted += static_cast<double>(end) * g[end];
    run.sum += g[end];
    ++end;
  }
  run.end = end;
  return run;
}

// Runs of 1-40 samples of one sign, 0 now and then between them, the values
// up to `largest` in magnitude (the type's extremes among them).
template <class G>
std::vector<G> SignRuns(size_t n, int64_t largest, std::mt19937& rng) {
  std::vector<G> g(n, 0);
  for (size_t i = 0; i < n;) {
    const int sign = rng() % 2 ? 1 : -1;
    const size_t run = 1 + rng() % 40;
    for (size_t k = 0; k < run && i < n; ++k, ++i) {
      const int64_t v = rng() % 4 == 0 ? largest : 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(largest));
      g[i] = static_cast<G>(sign > 0 ? v : -v - (rng() % 8 == 0 ? 1 : 0));
    }
    if (rng() % 3 == 0 && i < n) g[i++] = 0;
  }
  return g;
}

template <class G>
void ExpectRunsAsPlainlyGathered(const std::vector<G>& g, const char* what) {
  for (size_t i = 0; i < g.size();) {
    if (g[i] == 0) {
      ++i;
      continue;
    }
    const barcodes::SignRun want = PlainRun(g, i), got = barcodes::gatherSignRun(g.data(), i, g.size());
    ASSERT_EQ(got.end, want.end) << what << " run at " << i;
    ASSERT_EQ(got.sum, want.sum) << what << " run at " << i;
    // Bit for bit: the edge's place is this sum over the other.
    ASSERT_EQ(std::memcmp(&got.weighted, &want.weighted, sizeof(double)), 0)
        << what << " run at " << i << ": " << got.weighted << " against " << want.weighted;
    i = want.end;
  }
}

TEST(ScanLineAnalyzer, RunSumsAreThoseOfTheDoubleAdditions) {
  // The lines up to which whole-number sums are taken: every partial sum of
  // a run stays below 2^53 whatever the samples.
  EXPECT_TRUE(barcodes::runSumsExact(size_t{1} << 19, 2));
  EXPECT_FALSE(barcodes::runSumsExact((size_t{1} << 19) + 1, 2));
  EXPECT_TRUE(barcodes::runSumsExact(2048, 4));
  EXPECT_FALSE(barcodes::runSumsExact(2049, 4));
  EXPECT_FALSE(barcodes::runSumsExact(1, 8));
  std::mt19937 rng(66);
  // Gradients of 8-bit lines, of the type's extremes, on short and long
  // lines; 32-bit profiles on both sides of their limit.
  for (const size_t n : {size_t{3}, size_t{40}, size_t{300}, size_t{5000}}) {
    ExpectRunsAsPlainlyGathered(SignRuns<int16_t>(n, 255, rng), "8-bit differences");
    ExpectRunsAsPlainlyGathered(SignRuns<int16_t>(n, 32767, rng), "16-bit extremes");
  }
  for (const size_t n : {size_t{2048}, size_t{2049}}) {
    ExpectRunsAsPlainlyGathered(SignRuns<int32_t>(n, 255, rng), "profile");
    ExpectRunsAsPlainlyGathered(SignRuns<int32_t>(n, 2147483647, rng), "32-bit extremes");
  }
  // One run filling the longest line summed in whole numbers, at the
  // samples' largest magnitude, and one sample past it.
  for (const size_t n : {size_t{1} << 19, (size_t{1} << 19) + 1}) {
    ExpectRunsAsPlainlyGathered(std::vector<int16_t>(n, int16_t(-32768)), "one long run");
  }
  // A long run of 32-bit extremes: past the limit the double additions round.
  ExpectRunsAsPlainlyGathered(std::vector<int32_t>(100000, 2147483647), "one long 32-bit run");
}

struct ModuleCase {
  std::vector<int32_t> widths;
  float start;
  int result;
  float size;
};

class ScanLineModuleSize : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ScanLineModuleSize, Estimates) {
  ScanLineAnalyzer a;
  a.elementWidths = GetParam().widths;
  float size = GetParam().start;
  EXPECT_EQ(a.estimateModuleSize(size), GetParam().result);
  if (GetParam().result == 0) {
    EXPECT_NEAR(size, GetParam().size, 1e-4f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ScanLineModuleSize,
    ::testing::Values(ModuleCase{{100, 200, 100, 300, 100, 200, 100}, 0, 0, 1.0f},
                      ModuleCase{{5000, 310, 290, 600, 900, 300, 610, 300}, 0, 0, 3.0f},
                      ModuleCase{{100, 200, 300}, 0, -2, 0},
                      ModuleCase{{900, 250, 500, 750}, 0, 0, 2.5f},
                      ModuleCase{{0, 0, 0, 0, 0}, 0, -2, 0}));

// The estimate as first written: each width's remainder by a division.
int PlainModuleSize(const std::vector<int32_t>& widths, float& size) {
  const size_t n = widths.size();
  if (n <= 3) return -2;
  if (n <= 5) {
    size = static_cast<float>(*std::min_element(widths.begin(), widths.end())) * 0.01f;
    return size != 0 ? 0 : -2;
  }
  std::vector<int32_t> rest(widths.begin() + 1, widths.end());
  std::sort(rest.begin(), rest.end());
  float best = 0;
  for (size_t tried = 0; tried < rest.size() && tried <= n / 2; ++tried) {
    const int32_t c = rest[tried];
    if (static_cast<float>(c) != size && c > 0) {
      const int32_t tolerance = static_cast<int32_t>(0.33 * c);
      size_t fitting = 0;
      for (size_t k = tried; k < rest.size(); ++k) {
        const int32_t r = rest[k] % c;
        if (r < tolerance || r > c - tolerance) ++fitting;
      }
      const float score = static_cast<float>(fitting) / static_cast<float>(n);
      if (score > best) {
        best = score;
        size = static_cast<float>(c);
      }
    }
  }
  double sum = 0;
  size_t count = 0;
  for (size_t i = 1; i < n; ++i) {
    const float v = static_cast<float>(widths[i]);
    if (v >= 0.5f * size && v <= 1.5f * size) {
      sum += v;
      ++count;
    }
  }
  size = count == 0 ? -1.0f : static_cast<float>(sum / static_cast<double>(count) * 0.01);
  return 0;
}

TEST(ScanLineModuleSize, RemaindersAreTheDivisionsRemainders) {
  // Widths that are exact multiples of a module (remainder 0, where an
  // estimated quotient falls just short), multiples of it give or take the
  // tolerance's edges, zero and negative widths, and widths up to the
  // largest 32-bit ones: the very estimate of the plain divisions.
  std::mt19937 rng(12);
  for (int round = 0; round < 3000; ++round) {
    const int32_t module = std::uniform_int_distribution<int32_t>(1, round % 5 == 0 ? 1 << 28 : 900)(rng);
    const int count = std::uniform_int_distribution<int>(4, 40)(rng);
    std::vector<int32_t> widths;
    for (int i = 0; i < count; ++i) {
      const int64_t multiple = std::uniform_int_distribution<int>(1, 7)(rng);
      const int64_t tolerance = static_cast<int64_t>(0.33 * module);
      const int64_t offsets[] = {0, 0, 1, -1, tolerance, -tolerance, tolerance - 1, 1 - tolerance, 0};
      int64_t w = multiple * module + offsets[std::uniform_int_distribution<int>(0, 8)(rng)];
      if (std::uniform_int_distribution<int>(0, 30)(rng) == 0) w = -w;
      widths.push_back(static_cast<int32_t>(std::clamp<int64_t>(w, -2147483647, 2147483647)));
    }
    for (const float start : {0.f, static_cast<float>(module)}) {
      ScanLineAnalyzer a;
      a.elementWidths = widths;
      float got = start, want = start;
      ASSERT_EQ(a.estimateModuleSize(got), PlainModuleSize(widths, want)) << round;
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << round << ": " << got << " against " << want;
    }
  }
}

}  // namespace

namespace {

// Lines of bars of random widths and greys with some noise, of many lengths
// (past the inline gradient too), read in turn by an analyser that reuses
// its gradient and by one that works every gradient out: between reads the
// line is changed in place (one sample, or not at all), and the hint, the
// threshold, its adaptivity, the polarity and the thinning are changed or
// kept. Both give the same results and lists on every read.
TEST(ScanLineAnalyzer, AReusedGradientGivesTheListsOfOneWorkedOutAnew) {
  std::mt19937 rng(66);
  auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
  const float hints[] = {0.f, 1.f, 2.5f, 3.f, 4.2f};
  const int32_t thresholds[] = {20, 15, 10, 50, 5};
  int reads = 0, repeats = 0;
  for (int round = 0; round < 300; ++round) {
    const int n = round % 10 == 0 ? pick(301, 700) : pick(0, 120);
    cv::Mat line(1, n, CV_8U);
    int value = pick(0, 1) ? 230 : 30;
    for (int i = 0; i < n;) {
      const int width = pick(1, 9);
      for (int k = 0; k < width && i < n; ++k, ++i) line.at<uint8_t>(0, i) = cv::saturate_cast<uint8_t>(value + pick(-12, 12));
      value = value > 128 ? pick(0, 90) : pick(160, 255);
    }
    ScanLineAnalyzer reusing, fresh;
    reusing.reuseGradient = true;
    float hint = hints[pick(0, 4)];
    for (int read = 0; read < 12; ++read) {
      bool same = true;
      if (n > 0 && pick(0, 3) == 0) {
        line.at<uint8_t>(0, pick(0, n - 1)) = uint8_t(pick(0, 255));
        same = false;
      }
      if (pick(0, 3) == 0) {
        hint = hints[pick(0, 4)];
        same = false;
      }
      const int32_t threshold = pick(0, 5) == 0 ? thresholds[pick(0, 4)] : reusing.gradientThreshold;
      const bool adaptive = pick(0, 5) == 0 ? !reusing.adaptiveThreshold : reusing.adaptiveThreshold;
      same = same && threshold == reusing.gradientThreshold && adaptive == reusing.adaptiveThreshold;
      const int polarity = pick(0, 5) == 0 ? 3 - reusing.polarityMode : reusing.polarityMode;
      for (ScanLineAnalyzer* a : {&reusing, &fresh}) {
        a->gradientThreshold = threshold;
        a->adaptiveThreshold = adaptive;
        a->polarityMode = polarity;
      }
      const int thin = pick(0, 2);
      repeats += same && read > 0;
      ++reads;
      const int got = reusing.extractEdges(line, hint, thin);
      const int want = fresh.extractEdges(line, hint, thin);
      ASSERT_EQ(got, want) << round << " " << read;
      ASSERT_EQ(reusing.edgePositions, fresh.edgePositions) << round << " " << read;
      ASSERT_EQ(reusing.edgeStrengths, fresh.edgeStrengths) << round << " " << read;
      ASSERT_EQ(reusing.elementWidths, fresh.elementWidths) << round << " " << read;
      ASSERT_EQ(reusing.intervalValues, fresh.intervalValues) << round << " " << read;
    }
    // A column of an image (read through a copy of its samples) and a reset.
    cv::Mat image(std::max(n, 1), 3, CV_8U, cv::Scalar(0));
    if (n > 0) cv::Mat(line.t()).copyTo(image.col(1));
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(reusing.extractEdges(image.col(1), hint, 1), fresh.extractEdges(image.col(1), hint, 1));
      ASSERT_EQ(reusing.edgePositions, fresh.edgePositions);
    }
    reusing.reset();
    EXPECT_FALSE(reusing.reuseGradient);
  }
  // Enough reads of an unchanged line for the kept gradient to be taken.
  EXPECT_GT(repeats, reads / 4);
}

}  // namespace
