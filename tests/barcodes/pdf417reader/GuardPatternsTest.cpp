// Guard-pattern scanning and the exact search.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "barcodes/pdf417reader/GuardPatterns.h"
#include "barcodes/pdf417reader/RegionOps.h"

using namespace pdf417reader;

namespace {

// A ring holding `widths` (in pixels, converted to 1/32) as consecutive runs,
// the first one stored at count `firstCount`; the latest run is at `count`.
RunRing ringOf(const std::vector<int>& widths, int firstCount, int32_t wanted) {
  RunRing ring;
  ring.wanted = wanted;
  int position = 3200;
  for (size_t i = 0; i < widths.size(); ++i) {
    const int c = firstCount + int(i);
    const int w = widths[i] * 32;
    position += w;
    ring.widths[size_t(c & 15)] = w;
    ring.edges[size_t(c & 15)] = position;
  }
  ring.count = uint8_t(firstCount + int(widths.size()) - 1);
  ring.sum8 = ring.sum9 = 0;
  for (int k = 0; k < 8; ++k) ring.sum8 += ring.widths[size_t((ring.count - k) & 15)];
  for (int k = 0; k < 9; ++k) ring.sum9 += ring.widths[size_t((ring.count - k) & 15)];
  return ring;
}

std::vector<int> times(std::vector<int> modules, int px) {
  for (int& m : modules) m *= px;
  return modules;
}

// Runs of a module pattern, dark first, drawn upright from column x0 over
// rows [y0, y0 + height).
void drawPattern(cv::Mat& image, const std::vector<int>& modules, int modulePx, int x0, int y0, int height) {
  int x = x0;
  for (size_t i = 0; i < modules.size(); ++i) {
    const int w = modules[i] * modulePx;
    if (i % 2 == 0) image(cv::Rect(x, y0, w, height)).setTo(0);
    x += w;
  }
}

// The guard patterns with the data bar that closes their light runs.
const std::vector<int> kStartModules{8, 1, 1, 1, 1, 1, 1, 3, 2};
const std::vector<int> kStartReversedModules{2, 3, 1, 1, 1, 1, 1, 1, 8};
const std::vector<int> kStopModules{7, 1, 1, 3, 1, 1, 1, 2, 1};
const std::vector<int> kStopReversedModules{1, 2, 1, 1, 1, 3, 1, 1, 7};

}  // namespace

TEST(Pdf417GuardPatterns, PatternTestTable) {
  struct Case {
    std::string name;
    std::vector<int> widths;  // oldest first, pixels
    int firstCount;           // count of the oldest run (parity gives light/dark)
    int32_t wanted;
    int32_t expected;
  } cases[] = {
      // 8 runs ending light: start pattern; 9 runs, 9th at an even count so latest is odd.
      {"start ending light", times({8, 1, 1, 1, 1, 1, 1, 3}, 3), 3, kKindAny, kKindStart},
      {"start ending dark", times({8, 1, 1, 1, 1, 1, 1, 3}, 3), 2, kKindAny, 0},
      {"start at another scale", times({8, 1, 1, 1, 1, 1, 1, 3}, 7), 5, kKindAny, kKindStart},
      {"reversed start", times({3, 1, 1, 1, 1, 1, 1, 8}, 3), 2, kKindAny, kKindStartReversed},
      {"stop", times({7, 1, 1, 3, 1, 1, 1, 2, 1}, 3), 1, kKindAny, kKindStop},
      {"reversed stop", times({1, 2, 1, 1, 1, 3, 1, 1, 7}, 3), 1, kKindAny, kKindStopReversed},
      {"stop not wanted", times({7, 1, 1, 3, 1, 1, 1, 2, 1}, 3), 1, kKindStart, 0},
      {"one run off by more than 25/32 module", {24, 3, 3, 3, 6, 3, 3, 9}, 3, kKindAny, 0},
      {"too few runs", times({8, 1, 1, 1, 1, 1, 1, 3}, 3), -1, kKindAny, 0},
  };
  for (auto& c : cases) {
    std::vector<int> w = c.widths;
    int first = c.firstCount;
    if (first < 0) {
      first = 0;  // the latest run sits at count 7: "a above 7" fails
    }
    RunRing ring = ringOf(w, first, c.wanted);
    if (c.firstCount < 0) ring.count = 6;
    EXPECT_EQ(matchGuardPattern(ring), c.expected) << c.name;
    if (c.expected != 0) {
      EXPECT_EQ(ring.patternWidth, c.expected == kKindStart || c.expected == kKindStartReversed ? ring.sum8 : ring.sum9)
          << c.name;
      EXPECT_EQ(ring.patternStart, ring.edges[size_t((ring.count - (ring.patternWidth == ring.sum8 ? 8 : 9)) & 15)]);
    }
  }
}

TEST(Pdf417GuardPatterns, PatternTestAsThePlainRule) {
  // The rule as written: each pattern in turn (start, reversed start, stop,
  // reversed stop), if wanted, at its parity of the count (the start pattern
  // at even counts), with enough runs and a width over 16 (17 for nine
  // runs); each run within 25/32 of a module of its expected width, the
  // deviations together at most 13 per 1/32 of the width.
  auto plain = [](RunRing& ring) {
    const std::vector<std::pair<int32_t, std::vector<int>>> patterns{
        {kKindStart, {8, 1, 1, 1, 1, 1, 1, 3}},
        {kKindStartReversed, {3, 1, 1, 1, 1, 1, 1, 8}},
        {kKindStop, {7, 1, 1, 3, 1, 1, 1, 2, 1}},
        {kKindStopReversed, {1, 2, 1, 1, 1, 3, 1, 1, 7}}};
    const int a = ring.count;
    for (const auto& pattern : patterns) {
      const int32_t kind = pattern.first;
      const std::vector<int>& expected = pattern.second;
      const int n = int(expected.size());
      if ((ring.wanted & kind) == 0 || ((a & 1) == 1) != (kind != kKindStart) || a < n) continue;
      const int total = n == 8 ? ring.sum8 : ring.sum9;
      if (total <= n + 8) continue;
      const int m = total / (n + 9), perPixel = total / 32;
      if (perPixel == 0) continue;
      bool fits = true;
      int sum = 0;
      for (int i = 0; i < n && fits; ++i) {
        const int dev = std::abs(ring.widths[size_t((a - n + 1 + i) & 15)] - m * expected[size_t(i)]);
        fits = dev <= (m * 25) >> 5;
        sum += dev;
      }
      if (!fits || sum / perPixel > 13) continue;
      ring.patternStart = ring.edges[size_t((a - n) & 15)];
      ring.patternWidth = total;
      ring.moduleWidth = float(((total + 16) / 32) / double(n + 9));
      return kind;
    }
    return int32_t(0);
  };
  // Rings near each pattern (its runs at a random scale, each moved by up to
  // a module or to a third of one), and rings of random runs; every wish of kinds, counts on both
  // sides of the runs needed, counts that wrapped past 255.
  const std::vector<std::vector<int>> shapes{{8, 1, 1, 1, 1, 1, 1, 3},
                                             {3, 1, 1, 1, 1, 1, 1, 8},
                                             {7, 1, 1, 3, 1, 1, 1, 2, 1},
                                             {1, 2, 1, 1, 1, 3, 1, 1, 7}};
  cv::RNG rng(417);
  int found = 0;
  for (int round = 0; round < 40000; ++round) {
    std::vector<int> widths;
    const int shape = round % 5;
    const int px = rng.uniform(1, 12);
    if (shape < 4) {
      for (int k = 0, lead = rng.uniform(0, 3); k < lead; ++k) widths.push_back(rng.uniform(1, 30));
      const int moved = round % 2 ? px : px / 3;
      for (int w : shapes[size_t(shape)]) widths.push_back(std::max(0, w * px + rng.uniform(-moved, moved + 1)));
      for (int k = 0, tail = rng.uniform(0, 2); k < tail; ++k) widths.push_back(rng.uniform(1, 30));
    } else {
      for (int k = 0, n = rng.uniform(1, 14); k < n; ++k) widths.push_back(rng.uniform(0, 40));
    }
    const int wish = rng.uniform(0, 16);
    const int32_t wanted = (wish & 1 ? kKindStart : 0) | (wish & 2 ? kKindStop : 0) |
                           (wish & 4 ? kKindStartReversed : 0) | (wish & 8 ? kKindStopReversed : 0);
    RunRing a = ringOf(widths, rng.uniform(0, 300), wanted), b = a;
    if (rng.uniform(0, 6) == 0) a.count = b.count = uint8_t(rng.uniform(0, 10));
    const int32_t got = matchGuardPattern(a), want = plain(b);
    ASSERT_EQ(got, want) << "round " << round;
    found += want != 0;
    if (want == 0) continue;
    ASSERT_EQ(a.patternStart, b.patternStart) << "round " << round;
    ASSERT_EQ(a.patternWidth, b.patternWidth) << "round " << round;
    ASSERT_EQ(a.moduleWidth, b.moduleWidth) << "round " << round;
  }
  EXPECT_GT(found, 1000);  // the near rings are found often enough to compare what is kept
}

TEST(Pdf417GuardPatterns, StartWinsOverStopWhenBothFit) {
  // Nine runs whose last eight are a start pattern and all nine a stop-like
  // sequence cannot coexist exactly; check the order on a ring that fits
  // the start test with every kind wanted.
  RunRing ring = ringOf(times({8, 1, 1, 1, 1, 1, 1, 3}, 4), 3, kKindAny);
  EXPECT_EQ(matchGuardPattern(ring), kKindStart);
  EXPECT_FLOAT_EQ(ring.moduleWidth, ((ring.patternWidth + 16) / 32) / 17.f);
}

TEST(Pdf417GuardPatterns, SearchLinesRunFromTheMiddleOutwards) {
  const std::vector<int> lines = guardSearchLines(1, 40, 1.0);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<int>(lines.begin(), lines.begin() + 5), (std::vector<int>{20, 22, 18, 24, 16}));
  EXPECT_EQ(guardSearchLines(1, 40, 0.1), std::vector<int>{20});
  EXPECT_TRUE(guardSearchLines(1, 2, 1.0).empty());
}

TEST(Pdf417GuardPatterns, FrameOverASquareUsesTheEdgeToTheNextCorner) {
  ScanFrame f;
  f.rect = cv::RotatedRect(cv::Point2f(50, 50), cv::Size2f(20, 20), 0.f);
  makeScanFrame(f);
  cv::Point2f p[4];
  f.rect.points(p);
  EXPECT_EQ(f.origin, cv::Point2f(40, 40));
  const cv::Point2f next = p[(f.originIndex + 1) % 4] - f.origin;
  EXPECT_NEAR(f.along.x, next.x / 20.f, 1e-6);
  EXPECT_NEAR(f.along.y, next.y / 20.f, 1e-6);
  EXPECT_EQ(f.length, 20);
  EXPECT_EQ(f.width, 20);
}

TEST(Pdf417GuardPatterns, AlignedFrameRunsAlongTheAreasLongSide) {
  ScanFrame f;
  f.rect = cv::RotatedRect(cv::Point2f(50, 50), cv::Size2f(10, 60), 0.f);
  makeScanFrame(f);
  EXPECT_NEAR(std::fabs(f.along.y), 1.f, 1e-6);
  alignScanFrame(f, cv::RotatedRect(cv::Point2f(50, 50), cv::Size2f(200, 60), 0.f));
  EXPECT_NEAR(std::fabs(f.along.x), 1.f, 1e-6);
  EXPECT_EQ(f.length, 10);
  EXPECT_EQ(f.width, 60);
}

TEST(Pdf417GuardPatterns, LineLeavingTheImageIsShortened) {
  cv::Mat image(20, 30, CV_8U, cv::Scalar(200));
  ScanFrame f;
  f.rect = cv::RotatedRect(cv::Point2f(25, 10), cv::Size2f(40, 10), 0.f);  // right half outside
  makeScanFrame(f);
  ScanLine line(image, 0, f.length, 5, f);
  sampleScanLine(line);
  EXPECT_EQ(line.offset, line.start);
  EXPECT_LE(line.start + line.samples.cols, 30);
  EXPECT_EQ(line.samples.cols, line.end - line.start);
  EXPECT_EQ(line.profile.cols, line.samples.cols);
  ScanLine outside(image, 0, f.length, 40, f);  // a line wholly below the image
  sampleScanLine(outside);
  EXPECT_TRUE(outside.samples.empty());
  EdgeRun e;
  EXPECT_FALSE(findEdgeRun(0, outside, 14, -14, e));
}

TEST(Pdf417GuardPatterns, ASampledLineHoldsThePixelsAtItsRoundedPlaces) {
  // Frames turned every way (a few degrees apart, the diagonals, just off
  // the rows and the columns), lines of every length up to some dozens (each
  // count left over after whole groups of samples), lines that leave the
  // image and are shortened: each sample is the pixel at the line's origin
  // plus its place times the direction, rounded (halves to even); a line
  // along the rows within the frame's tolerance is the row from its first
  // place on.
  cv::Mat image(90, 110, CV_8U);
  cv::RNG rng(31);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  std::vector<float> angles;
  for (float a = 0.f; a < 360.f; a += 7.3f) angles.push_back(a);
  for (float a : {45.f, 135.f, 90.f, 0.02f, 0.2f, 89.9f, 179.98f, 270.f}) angles.push_back(a);
  int sampled = 0;
  for (const float angle : angles) {
    for (const float length : {3.f, 8.f, 13.f, 30.f, 41.f, 170.f}) {
      ScanFrame f;
      f.rect = cv::RotatedRect(cv::Point2f(55.3f, 44.6f), cv::Size2f(length, 9.f), angle);
      f.bounds = cv::Rect(0, 0, image.cols - 1, image.rows - 1);
      f.straightTolerance = 0.001f;
      makeScanFrame(f);
      for (int t = 0; t < f.width; t += 3) {
        for (int from = 0; from < 5; ++from) {
          ScanLine line(image, from, f.length, t, f);
          sampleScanLine(line);
          if (line.samples.empty()) continue;
          ASSERT_EQ(line.samples.cols, line.end - line.start);
          auto place = [&](int s) {
            return cv::Point(cvRound(line.lineOrigin.x + s * f.along.x), cvRound(line.lineOrigin.y + s * f.along.y));
          };
          const cv::Point first = place(line.start);
          const bool alongRow = f.along.x > 1.f - f.straightTolerance && first.x + line.samples.cols <= image.cols;
          for (int k = 0; k < line.samples.cols; ++k) {
            const cv::Point p = alongRow ? first + cv::Point(k, 0) : place(line.start + k);
            ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < image.cols && p.y < image.rows);
            ASSERT_EQ(line.samples.at<uint8_t>(0, k), image.at<uint8_t>(p))
                << "angle " << angle << " length " << length << " line " << t << " sample " << k;
          }
          ++sampled;
        }
      }
    }
  }
  EXPECT_GT(sampled, 1000);
}

TEST(Pdf417GuardPatterns, EdgeFinderCentresOnTheGradientAndRejectsBadPolarity) {
  cv::Mat image(5, 40, CV_8U, cv::Scalar(220));
  image(cv::Rect(20, 0, 20, 5)).setTo(20);
  ScanFrame f;
  f.rect = cv::RotatedRect(cv::Point2f(20, 2), cv::Size2f(40, 3), 0.f);
  makeScanFrame(f);
  ScanLine line(image, 0, 39, 1, f);
  sampleScanLine(line);
  EdgeRun e;
  ASSERT_TRUE(findEdgeRun(0, line, 14, -14, e));
  EXPECT_NEAR(e.position + f.origin.x, 19.5, 1.0);
  EXPECT_LT(e.strength, 0);
  EXPECT_FALSE(findEdgeRun(1, line, 14, -14, e));
  EXPECT_FALSE(findEdgeRun(2, line, 14, -14, e));
}

TEST(Pdf417GuardPatterns, EdgeFinderWalksLikeThePlainRule) {
  // The rule sample by sample: a sample off the profile reads 0; skip to the
  // first wanted sample, then gather wanted samples until an opposite one.
  auto plain = [](int polarity, const ScanLine& l, int high, int low, EdgeRun& out) {
    auto value = [&](int s) {
      return s - l.offset >= 0 && s - l.offset < l.profile.cols ? int(l.profile.at<int16_t>(0, s - l.offset)) : 0;
    };
    auto wanted = [&](int v) { return polarity == 0 ? v <= low : v >= high; };
    auto other = [&](int v) { return polarity == 0 ? v >= high : v <= low; };
    int s = l.start;
    while (s < l.end && !wanted(value(s))) ++s;
    if (s >= l.end) return false;
    double sumSG = 0, sumG = 0;
    out.next = l.end;
    for (; s < l.end; ++s) {
      const int v = value(s);
      if (wanted(v)) {
        sumSG += double(s) * v;
        sumG += v;
      } else if (other(v)) {
        out.next = s;
        break;
      }
    }
    out.position = int(std::round(sumSG / sumG));
    out.strength = value(out.position);
    out.polarity = polarity;
    return true;
  };
  cv::RNG rng(5);
  const cv::Mat image(4, 4, CV_8U, cv::Scalar(0));
  const ScanFrame frame;
  // Profiles of three kinds: noise of every sign; long stretches of small
  // samples (crossing the walk's blocks of eight) between runs of 1-12
  // samples beyond the thresholds, the runs wider than the centre's
  // whole-number count at times; and the same at the samples' extremes, with
  // thresholds up to and past them.
  enum Kind { kNoise, kSparse, kExtreme };
  for (int round = 0; round < 6000; ++round) {
    const Kind kind = Kind(round % 3);
    const int n = kind == kNoise ? 3 + rng.uniform(0, 60) : 3 + rng.uniform(0, 160);
    ScanLine line(image, 0, 0, 0, frame);
    line.profile.create(1, n, CV_16S);
    if (kind == kNoise) {
      rng.fill(line.profile, cv::RNG::UNIFORM, -60, 61);
    } else {
      const int big = kind == kSparse ? 60 : 32767;
      int16_t* g = line.profile.ptr<int16_t>();
      for (int i = 0; i < n;) {
        const int quiet = rng.uniform(0, 41);
        for (int k = 0; k < quiet && i < n; ++k, ++i) g[i] = int16_t(rng.uniform(-9, 10));
        const int sign = rng.uniform(0, 2) ? 1 : -1, run = rng.uniform(1, 13);
        for (int k = 0; k < run && i < n; ++k, ++i) g[i] = int16_t(sign * rng.uniform(big / 2, big + 1));
      }
      if (kind == kExtreme && rng.uniform(0, 3) == 0) g[rng.uniform(0, n)] = -32768;
    }
    // Offsets now and then before 0 (samples placed before the line's start).
    line.offset = rng.uniform(0, 8) == 0 ? -rng.uniform(1, 30) : rng.uniform(0, 20);
    // Starts and ends inside, before and past the profile.
    line.start = line.offset + rng.uniform(-5, n + 2);
    line.end = line.offset + rng.uniform(-2, n + 8);
    const int polarity = rng.uniform(0, 2);
    // The wanted threshold keeps 0 out of the run; the opposite one now and
    // then lies on the wrong side of 0 (so a sample off the profile counts
    // as opposite).
    const int most = kind == kExtreme ? 40000 : 40;
    int high = rng.uniform(0, 4) == 0 ? rng.uniform(-20, 20) : rng.uniform(1, most);
    int low = rng.uniform(0, 4) == 0 ? rng.uniform(-20, 20) : -rng.uniform(1, most);
    if (kind == kExtreme && rng.uniform(0, 4) == 0) high = 32767, low = -32767;
    if (polarity == 0 && low >= 0) low = -1 - low;
    if (polarity == 1 && high <= 0) high = 1 - high;
    EdgeRun a, b;
    const bool found = findEdgeRun(polarity, line, high, low, a);
    ASSERT_EQ(found, std::abs(line.start - line.end) >= 2 && plain(polarity, line, high, low, b)) << round;
    if (!found) continue;
    EXPECT_EQ(a.position, b.position) << round;
    EXPECT_EQ(a.strength, b.strength) << round;
    EXPECT_EQ(a.next, b.next) << round;
    EXPECT_EQ(a.polarity, b.polarity) << round;
  }
}

namespace {

// The guard walk as the edge finder makes it, one run after the other.
bool plainGuardWalk(ScanLine& line, RunRing& ring, int threshold, int polarity) {
  auto push = [&ring](int32_t width, int32_t position) {
    const size_t i = ring.count & 15;
    ring.widths[i] = width;
    ring.edges[i] = position;
    ring.sum8 += width - ring.widths[size_t((ring.count - 8) & 15)];
    ring.sum9 += width - ring.widths[size_t((ring.count - 9) & 15)];
    ring.found = matchGuardPattern(ring);
    ++ring.count;
  };
  if (polarity == 1) push(0, 0);
  for (;;) {
    EdgeRun e;
    if (!findEdgeRun(polarity, line, threshold, -threshold, e)) return false;
    const int32_t position = e.position * 32;
    const int32_t previous = ring.count == 0 ? 0 : ring.edges[size_t((ring.count - 1) & 15)];
    push(previous == 0 ? 0 : position - previous, position);
    if (ring.found != 0) return true;
    line.start = e.next;
    polarity ^= 1;
  }
}

// The guard walk and the plain one on copies of a line and of an empty
// ring: the same answer, the same line start handed back, the same ring.
void expectWalksAlike(const ScanLine& line, int threshold, int polarity, int32_t wanted, int round,
                      int& patternsFound) {
  ScanLine a(line.image, line.start, line.end, line.line, line.frame);
  ScanLine b(line.image, line.start, line.end, line.line, line.frame);
  a.profile = b.profile = line.profile;
  a.offset = b.offset = line.offset;
  RunRing ringA, ringB;
  ringA.wanted = ringB.wanted = wanted;
  const bool foundA = nextGuardPattern(a, ringA, threshold, polarity);
  const bool foundB = plainGuardWalk(b, ringB, threshold, polarity);
  ASSERT_EQ(foundA, foundB) << round;
  patternsFound += foundA;
  EXPECT_EQ(a.start, b.start) << round;
  EXPECT_EQ(ringA.found, ringB.found) << round;
  EXPECT_EQ(ringA.patternStart, ringB.patternStart) << round;
  EXPECT_EQ(ringA.patternWidth, ringB.patternWidth) << round;
  EXPECT_EQ(ringA.count, ringB.count) << round;
  EXPECT_EQ(ringA.sum8, ringB.sum8) << round;
  EXPECT_EQ(ringA.sum9, ringB.sum9) << round;
  EXPECT_EQ(ringA.edges, ringB.edges) << round;
  EXPECT_EQ(ringA.widths, ringB.widths) << round;
}

}  // namespace

TEST(Pdf417GuardPatterns, GuardWalkPushesTheRunsOfTheEdgeFinder) {
  cv::RNG rng(17);
  const cv::Mat image(4, 4, CV_8U, cv::Scalar(0));
  const ScanFrame frame;
  const std::vector<int>* patterns[] = {&kStartModules, &kStartReversedModules, &kStopModules, &kStopReversedModules};
  int patternsFound = 0;
  for (int round = 0; round < 4000; ++round) {
    // A line of bars of one to six modules of 1-4 pixels, guard patterns
    // among them, blurred by a 3-tap mean now and then and with noise.
    const int module = rng.uniform(1, 5);
    std::vector<uint8_t> samples;
    bool dark = rng.uniform(0, 2) == 0;
    const int count = rng.uniform(4, 40);
    for (int k = 0; k < count; ++k) {
      if (rng.uniform(0, 5) == 0) {
        const std::vector<int>& modules = *patterns[rng.uniform(0, 4)];
        for (size_t i = 0; i < modules.size(); ++i)
          samples.insert(samples.end(), size_t(modules[i] * module), i % 2 == 0 ? 30 : 220);
        dark = false;
        continue;
      }
      samples.insert(samples.end(), size_t(rng.uniform(1, 7) * module), dark ? 30 : 220);
      dark = !dark;
    }
    const int noise = rng.uniform(0, 3) * 10;
    const bool blur = rng.uniform(0, 2) == 0;
    std::vector<uint8_t> line8(samples);
    for (size_t i = 0; i < samples.size(); ++i) {
      int v = samples[i];
      if (blur && i > 0 && i + 1 < samples.size()) v = (samples[i - 1] + samples[i] + samples[i + 1]) / 3;
      if (noise > 0) v += rng.uniform(-noise, noise + 1);
      line8[i] = cv::saturate_cast<uint8_t>(v);
    }
    const int n = int(line8.size());
    ScanLine a(image, 0, 0, 0, frame);
    a.profile.create(1, n, CV_16S);
    int16_t* g = a.profile.ptr<int16_t>();
    for (int i = 0; i < n; ++i) g[i] = i == 0 || i == n - 1 ? 0 : int16_t(line8[size_t(i + 1)] - line8[size_t(i - 1)]);
    a.offset = rng.uniform(0, 6) == 0 ? -rng.uniform(1, 20) : rng.uniform(0, 20);
    a.start = a.offset + rng.uniform(-5, n / 2 + 2);
    a.end = a.offset + (rng.uniform(0, 4) == 0 ? rng.uniform(-2, n + 8) : n);
    const int threshold = rng.uniform(0, 8) == 0 ? rng.uniform(-3, 2) : rng.uniform(5, 40);
    const int polarity = rng.uniform(0, 2);
    const int32_t wanted = rng.uniform(0, 4) == 0 ? int32_t(rng.uniform(1, 16)) : kKindAny;
    expectWalksAlike(a, threshold, polarity, wanted, round, patternsFound);
  }
  // The lines hold patterns the walk finds.
  EXPECT_GT(patternsFound, 500);
}

TEST(Pdf417GuardPatterns, GuardWalkOverLongLinesAndExtremeSamples) {
  // Lines of thousands of samples (the walk crosses many of its words of 64
  // samples, and the ring's count passes 255 and starts again), with long
  // quiet stretches, runs of 1-12 samples, samples at the type's extremes
  // and thresholds up to them; each line walked from several starts, with
  // either polarity and the kinds wanted now and then narrowed.
  cv::RNG rng(29);
  const cv::Mat image(4, 4, CV_8U, cv::Scalar(0));
  const ScanFrame frame;
  struct Case {
    const char* name;
    int length;  // samples
    int quiet;   // longest quiet stretch between runs
    int big;     // the runs' largest magnitude
    int most;    // the largest threshold tried
  } cases[] = {
      {"dense bars", 3000, 3, 120, 40},
      {"bars with gaps", 4000, 70, 120, 40},
      {"long gaps", 2500, 400, 120, 60},
      {"extreme samples", 2000, 40, 32767, 32767},
  };
  int patternsFound = 0;
  for (const Case& c : cases) {
    for (int round = 0; round < 60; ++round) {
      const int n = c.length + rng.uniform(0, 64);
      cv::Mat profile(1, n, CV_16S);
      int16_t* g = profile.ptr<int16_t>();
      for (int i = 0; i < n;) {
        const int quiet = rng.uniform(0, c.quiet + 1);
        for (int k = 0; k < quiet && i < n; ++k, ++i) g[i] = int16_t(rng.uniform(-9, 10));
        const int sign = rng.uniform(0, 2) ? 1 : -1, run = rng.uniform(1, 13);
        for (int k = 0; k < run && i < n; ++k, ++i) g[i] = int16_t(sign * rng.uniform(c.big / 4, c.big + 1));
      }
      if (c.big == 32767)
        for (int k = 0; k < 20; ++k) g[rng.uniform(0, n)] = k % 2 ? int16_t(-32768) : int16_t(32767);
      for (int start = 0; start < 4; ++start) {
        ScanLine line(image, 0, 0, 0, frame);
        line.profile = profile;
        line.offset = rng.uniform(-40, 40);
        line.start = line.offset + (start == 0 ? 0 : rng.uniform(-5, n));
        line.end = line.offset + (rng.uniform(0, 3) == 0 ? rng.uniform(0, n + 70) : n);
        const int threshold = rng.uniform(1, c.most + 1);
        const int32_t wanted = rng.uniform(0, 3) == 0 ? int32_t(rng.uniform(1, 16)) : kKindAny;
        expectWalksAlike(line, threshold, rng.uniform(0, 2), wanted, round, patternsFound);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(patternsFound, 0);
}

TEST(Pdf417GuardPatterns, ThresholdsThatCountAlikeWalkALineAlike) {
  // The pattern follower tries a second threshold on a line only when it
  // leaves the line other samples than the ones tried: the count must be
  // the plain count, and two thresholds of one count must find the same.
  cv::RNG rng(23);
  const cv::Mat image(4, 4, CV_8U, cv::Scalar(0));
  const ScanFrame frame;
  const std::vector<int>* patterns[] = {&kStartModules, &kStartReversedModules, &kStopModules, &kStopReversedModules};
  int pairs = 0;
  for (int round = 0; round < 1500; ++round) {
    // Bars of one to six modules of 1-4 pixels with guard patterns among
    // them, of two contrasts, with noise: the thresholds fall between the
    // edges' strengths.
    const int module = rng.uniform(1, 5);
    std::vector<uint8_t> line8;
    bool dark = rng.uniform(0, 2) == 0;
    for (int k = rng.uniform(2, 30); k > 0; --k) {
      const int ink = rng.uniform(0, 2) ? 30 : 120;
      if (rng.uniform(0, 4) == 0) {
        const std::vector<int>& modules = *patterns[rng.uniform(0, 4)];
        for (size_t i = 0; i < modules.size(); ++i)
          line8.insert(line8.end(), size_t(modules[i] * module), uint8_t(i % 2 == 0 ? ink : 220));
        dark = false;
        continue;
      }
      line8.insert(line8.end(), size_t(rng.uniform(1, 7) * module), uint8_t(dark ? ink : 220));
      dark = !dark;
    }
    const int noise = rng.uniform(0, 4) * 6;
    for (uint8_t& v : line8) v = cv::saturate_cast<uint8_t>(v + (noise ? rng.uniform(-noise, noise + 1) : 0));
    const int n = int(line8.size());
    cv::Mat profile(1, n, CV_16S);
    int16_t* g = profile.ptr<int16_t>();
    for (int i = 0; i < n; ++i) g[i] = i == 0 || i == n - 1 ? 0 : int16_t(line8[size_t(i + 1)] - line8[size_t(i - 1)]);
    const int first = rng.uniform(10, 60), second = rng.uniform(10, 100);
    for (const int t : {first, second}) {
      int plain = 0;
      for (int i = 0; i < n; ++i) plain += std::abs(int(g[i])) >= t;
      ASSERT_EQ(samplesReaching(profile, t), plain) << round << ", threshold " << t;
    }
    if (first == second || samplesReaching(profile, first) != samplesReaching(profile, second)) continue;
    ++pairs;
    const int polarity = rng.uniform(0, 2);
    const int32_t wanted = rng.uniform(0, 4) == 0 ? int32_t(rng.uniform(1, 16)) : kKindAny;
    RunRing rings[2];
    ScanLine lines[2] = {ScanLine(image, 0, n, 0, frame), ScanLine(image, 0, n, 0, frame)};
    bool found[2];
    for (int k = 0; k < 2; ++k) {
      lines[k].profile = profile;
      rings[k].wanted = wanted;
      found[k] = nextGuardPattern(lines[k], rings[k], k == 0 ? first : second, polarity);
    }
    ASSERT_EQ(found[0], found[1]) << round;
    EXPECT_EQ(rings[0].found, rings[1].found) << round;
    EXPECT_EQ(rings[0].patternStart, rings[1].patternStart) << round;
    EXPECT_EQ(rings[0].patternWidth, rings[1].patternWidth) << round;
    EXPECT_EQ(rings[0].edges, rings[1].edges) << round;
  }
  // Thresholds of one count on the same line are met often.
  EXPECT_GT(pairs, 100);
}

TEST(Pdf417GuardPatterns, TracingNeedsFifteenMatchedLines) {
  // A start pattern of 3-pixel modules spanning `height` rows: the trace
  // counts every row but the first hit's own.
  for (const auto& [height, traced] : {std::pair{15, false}, std::pair{16, true}}) {
    cv::Mat image(60, 120, CV_8U, cv::Scalar(230));
    drawPattern(image, kStartModules, 3, 30, 20, height);
    PatternSearchRequest request;
    request.kinds = kKindAny;
    request.searchRect = cv::RotatedRect(cv::Point2f(60, 30), cv::Size2f(110, 50), 0.f);
    SymbolRegion region;
    EXPECT_EQ(findGuardPattern(image, request, region), traced) << height;
    if (traced) {
      EXPECT_EQ(region.kind, kKindStart);
      EXPECT_NEAR(region.moduleWidth, 3.0, 0.3);
      EXPECT_NEAR(region.corners[0].x, 30, 2);
      EXPECT_NEAR(region.corners[0].y, 20, 2);
    }
  }
}

TEST(Pdf417GuardPatterns, ExactSearchFindsEveryKind) {
  struct Case {
    std::vector<int> modules;
    int32_t kinds;
    int32_t expected;
    float modulePx;
  } cases[] = {{kStartModules, kKindAny, kKindStart, 17.f},
               {kStartReversedModules, kKindAny, kKindStartReversed, 17.f},
               {kStopModules, kKindAny, kKindStop, 18.f},
               {kStopReversedModules, kKindAny, kKindStopReversed, 18.f},
               {kStopModules, kKindStart, 0, 0.f}};
  for (const auto& c : cases) {
    cv::Mat image(80, 160, CV_8U, cv::Scalar(230));
    drawPattern(image, c.modules, 4, 40, 10, 60);
    PatternSearchRequest request;
    request.kinds = c.kinds;
    request.searchRect = cv::RotatedRect(cv::Point2f(80, 40), cv::Size2f(150, 70), 0.f);
    SymbolRegion region;
    const bool found = findGuardPattern(image, request, region);
    EXPECT_EQ(found, c.expected != 0);
    if (found) {
      EXPECT_EQ(region.kind, c.expected);
      EXPECT_NEAR(region.moduleWidth, 4.0, 0.4);
      // The direction runs along the symbol's rows, across the bars.
      EXPECT_NEAR(std::fabs(region.direction.x), 1.0, 0.05);
    }
  }
}

TEST(Pdf417GuardPatterns, AreaChoiceIsMeasuredOnlyWhenItsAreasTurnTheLinesApart) {
  // A start pattern with upright bars under a square search: lines along the
  // rows find it, lines down the columns do not. Two areas that turn the
  // lines alike search as either does, without the measure; two that turn
  // them apart have it made, once, and search as the one it picks.
  cv::Mat image(160, 160, CV_8U, cv::Scalar(230));
  drawPattern(image, kStartModules, 4, 40, 20, 120);
  const cv::RotatedRect square(cv::Point2f(80, 80), cv::Size2f(140, 140), 0.f);
  const cv::RotatedRect wide(cv::Point2f(60, 70), cv::Size2f(120, 30), 0.f);
  const cv::RotatedRect wideElsewhere(cv::Point2f(90, 40), cv::Size2f(120, 30), 0.f);
  const cv::RotatedRect tall(cv::Point2f(60, 70), cv::Size2f(30, 120), 0.f), none;
  struct Case {
    const char* name;
    cv::RotatedRect first, second;
    bool firstWins;
    bool measured;
  } cases[] = {
      {"both along the rows", wide, wideElsewhere, false, false},
      {"both down the columns", tall, tall, true, false},
      {"neither sized", none, none, true, false},
      {"apart, the first picked", wide, tall, true, true},
      {"apart, the second picked", wide, tall, false, true},
      {"a sized one and none", none, tall, false, true},
  };
  for (const Case& c : cases) {
    int measures = 0;
    const AreaChoice choice(c.first, c.second, [&] {
      ++measures;
      return c.firstWins;
    });
    PatternSearchRequest request;
    request.kinds = kKindAny;
    request.searchRect = square;
    request.area = c.firstWins ? c.first : c.second;
    SymbolRegion plain;
    const bool foundPlain = findGuardPattern(image, request, plain);
    request.area = cv::RotatedRect();
    request.areaChoice = &choice;
    SymbolRegion chosen;
    const bool found = findGuardPattern(image, request, chosen);
    EXPECT_EQ(measures, c.measured ? 1 : 0) << c.name;
    EXPECT_EQ(choice.measured(), c.measured) << c.name;
    ASSERT_EQ(found, foundPlain) << c.name;
    EXPECT_EQ(chosen.kind, plain.kind) << c.name;
    EXPECT_EQ(chosen.corners, plain.corners) << c.name;
    EXPECT_EQ(chosen.moduleWidth, plain.moduleWidth) << c.name;
    // Asked again, the choice answers without a second measure.
    if (c.measured) {
      EXPECT_EQ(&choice.chosen(), c.firstWins ? &choice.first() : &choice.second()) << c.name;
      EXPECT_EQ(measures, 1) << c.name;
    }
  }
  // The lines' way matters here: along the rows the pattern is found, down
  // the columns it is not.
  PatternSearchRequest along, down;
  along.searchRect = down.searchRect = square;
  along.area = wide;
  down.area = tall;
  SymbolRegion r;
  EXPECT_NE(findGuardPattern(image, along, r), findGuardPattern(image, down, r));
}

TEST(Pdf417GuardPatterns, SteeplyCrossedPatternIsSearchedAgainAlongItsRows) {
  // Lines turned far from the rows still see the pattern (its widths
  // stretched alike), but its ends drift along them from line to line. Such
  // a trace is refused; the pattern is searched again across its bars and
  // found with its own direction and module width.
  cv::Mat image(220, 220, CV_8U, cv::Scalar(230));
  drawPattern(image, kStartModules, 3, 80, 40, 140);
  for (const float angle : {35.f, -40.f, 50.f}) {
    for (const bool retrace : {true, false}) {
      PatternSearchRequest request;
      request.kinds = kKindAny;
      request.searchRect = cv::RotatedRect(cv::Point2f(105, 110), cv::Size2f(180, 70), angle);
      request.retraceSteep = retrace;
      SymbolRegion region;
      const bool found = findGuardPattern(image, request, region);
      EXPECT_EQ(found, retrace) << angle;
      if (!found) continue;
      EXPECT_EQ(region.kind, kKindStart) << angle;
      EXPECT_NEAR(region.moduleWidth, 3.0, 0.3) << angle;
      EXPECT_NEAR(std::fabs(region.direction.x), 1.0, 0.05) << angle;
    }
  }
  // Lines a little off the rows trace the pattern as they are.
  PatternSearchRequest request;
  request.kinds = kKindAny;
  request.searchRect = cv::RotatedRect(cv::Point2f(105, 110), cv::Size2f(180, 70), 15.f);
  request.retraceSteep = false;
  SymbolRegion region;
  EXPECT_TRUE(findGuardPattern(image, request, region));
}

TEST(Pdf417GuardPatterns, CompleteGuardRegions) {
  // Two exact regions: only the module width changes.
  PositionPDF417 p;
  p.startRegion.kind = kKindStart;
  p.startRegion.moduleWidth = 3.f;
  p.stopRegion.kind = kKindStop;
  p.stopRegion.moduleWidth = 4.f;
  const SymbolRegion start = p.startRegion;
  const SMat blank(cv::Mat(50, 80, CV_8U, cv::Scalar(200)), 1.0);
  const cv::RotatedRect area(cv::Point2f(40, 25), cv::Size2f(78, 48), 0.f);
  EXPECT_TRUE(completeGuardRegions(blank, area, p));
  EXPECT_FLOAT_EQ(p.moduleWidth, 3.5f);
  EXPECT_EQ(p.startRegion.corners, start.corners);

  // No region and no pattern: fails, position unchanged.
  PositionPDF417 empty;
  EXPECT_FALSE(findPositionInImage(blank, empty));
  EXPECT_EQ(empty.startRegion.kind, kKindNone);
  EXPECT_EQ(empty.stopRegion.kind, kKindNone);
  EXPECT_FLOAT_EQ(empty.moduleWidth, -1.f);

  // A symbol's two patterns on a page: found and assigned by kind.
  cv::Mat page(100, 300, CV_8U, cv::Scalar(230));
  drawPattern(page, kStartModules, 3, 20, 20, 60);
  drawPattern(page, kStopModules, 3, 220, 20, 60);
  PositionPDF417 found;
  EXPECT_TRUE(findPositionInImage(SMat(page, 1.0), found));
  EXPECT_EQ(found.startRegion.kind, kKindStart);
  EXPECT_EQ(found.stopRegion.kind, kKindStop);
  EXPECT_NEAR(found.moduleWidth, 3.0, 0.3);
}

TEST(Pdf417GuardPatterns, FarHalfIsTheOtherHalfOfTheArea) {
  SymbolRegion left;
  left.kind = kKindStart;
  setRegionFromCorners(left, {{10, 10}, {30, 10}, {30, 90}, {10, 90}}, 0.f);
  const cv::RotatedRect area(cv::Point2f(100, 50), cv::Size2f(200, 100), 0.f);
  const cv::RotatedRect half = farHalf(left, area);
  EXPECT_NEAR(half.center.x, 150, 1);
  EXPECT_NEAR(half.center.y, 50, 1);
  EXPECT_NEAR(std::max(half.size.width, half.size.height), 100, 1);
  SymbolRegion right = left;
  setRegionFromCorners(right, {{170, 10}, {190, 10}, {190, 90}, {170, 90}}, 0.f);
  EXPECT_NEAR(farHalf(right, area).center.x, 50, 1);
}

TEST(Pdf417GuardPatterns, EndStripsCutTheEndsOfARectangle) {
  std::vector<cv::Point> a, b;
  symbolEndStrips({{0, 0}, {101, 0}, {101, 21}, {0, 21}}, 0.1, a, b);
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 4u);
  const cv::Rect ra = cv::boundingRect(a), rb = cv::boundingRect(b);
  EXPECT_LE(ra.br().x, 12);
  EXPECT_GE(rb.x, 89);
  EXPECT_NEAR(ra.height, 20, 1);
}
