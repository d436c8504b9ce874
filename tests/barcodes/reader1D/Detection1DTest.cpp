// Candidate detection, profile measurement, the edge-count tests and the
// rotation check of the 1D reader, on small made images and lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "barcodes/reader1D/CReader1D.h"
#include "barcodes/reader1D/Detector1D.h"

using namespace reader1D;

namespace {

// Vertical bars of `period` pixels (half dark), `rows` x `cols`, light 230,
// dark 25.
cv::Mat Bars(int rows, int cols, int period) {
  cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(230));
  for (int x = 0; x < cols; ++x)
    if ((x / (period / 2)) % 2 == 1) m.col(x).setTo(cv::Scalar(25));
  return m;
}

// An integer profile of elements of the given widths (pixels), starting
// light, with a light margin on each side.
std::vector<int32_t> Profile(const std::vector<int>& widths, int margin) {
  std::vector<int32_t> p(static_cast<size_t>(margin), 230);
  bool dark = true;
  for (int w : widths) {
    p.insert(p.end(), static_cast<size_t>(w), dark ? 25 : 230);
    dark = !dark;
  }
  p.insert(p.end(), static_cast<size_t>(margin), 230);
  return p;
}

}  // namespace

// --- Detection image, rectangles, angles, quiet zones -------------------------

TEST(Detection1D, DetectionImageIsReducedToALongSideOf500) {
  struct Case {
    cv::Size size;
    cv::Size expected;
    float scale;
  };
  for (const Case& c : {Case{{1000, 400}, {500, 200}, 0.5f}, Case{{400, 300}, {400, 300}, 7.0f},
                        Case{{300, 1500}, {100, 500}, 1.0f / 3.0f}}) {
    cv::Mat source(c.size, CV_8UC3, cv::Scalar(40, 120, 200)), destination;
    float scale = 7.0f;
    EXPECT_EQ(prepareDetectionImage(source, destination, scale), 0);
    EXPECT_EQ(source.channels(), 1);
    EXPECT_EQ(destination.size(), c.expected);
    EXPECT_FLOAT_EQ(scale, c.scale);
  }
}

TEST(Detection1D, GivenRectanglesSuppressTheContourSearch) {
  cv::Mat page(300, 600, CV_8UC1, cv::Scalar(230));
  Bars(120, 300, 8).copyTo(page(cv::Rect(150, 90, 300, 120)));
  std::vector<cv::Rect> none, candidates;
  std::vector<cv::Mat> images;
  findCandidates(page, none, images, candidates, false);
  EXPECT_FALSE(none.empty());  // filled from the edge mask
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(images.size(), candidates.size());
  EXPECT_TRUE((candidates[0] & cv::Rect(150, 90, 300, 120)).area() > 0);

  std::vector<cv::Rect> given = {cv::Rect(0, 0, 100, 60)};
  candidates.clear();
  images.clear();
  findCandidates(page, given, images, candidates, false);
  EXPECT_EQ(given.size(), 1u);
  EXPECT_TRUE(candidates.empty());
}

// The candidate fit answers alike with and without the memo of the image's
// measures: over a page of upright bars, lying bars and a flat part, the
// rectangles of a table (each met twice, the second time from the memo) fit
// to the same rectangles with the same answers, and the memo holds each
// strip, column band and tested region once.
TEST(Detection1D, CandidateFitFromItsMemoAsMeasured) {
  cv::Mat page(320, 640, CV_8UC1, cv::Scalar(230));
  Bars(100, 260, 8).copyTo(page(cv::Rect(40, 30, 260, 100)));
  cv::Mat lying = Bars(90, 240, 10).t();
  lying.copyTo(page(cv::Rect(420, 40, 90, 240)));
  cv::Mat noise(page.size(), CV_8UC1);
  cv::randu(noise, 0, 6);
  page -= noise;
  struct Case {
    cv::Rect rect;
    int direction;
    bool verify;
  };
  const Case cases[] = {
      {{20, 60, 300, 20}, 1, true},     // a search strip over the upright bars
      {{0, 70, 620, 20}, 1, true},      // a wider strip of the same bars
      {{60, 40, 200, 80}, 1, true},     // a region higher than 40 rows
      {{60, 40, 200, 80}, 1, false},
      {{430, 20, 20, 280}, 2, true},    // the lying bars, a profile down the page
      {{400, 60, 120, 200}, 2, true},
      {{330, 290, 60, 20}, 1, true},    // the flat part of the page
      {{600, 300, 60, 40}, 1, true},    // partly outside the page
      {{20, 60, 300, 20}, 2, true},     // the first strip read the other way
  };
  RefineMemo memo;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      cv::Rect plain = c.rect, kept = c.rect;
      const int expected = refineCandidateRect(page, plain, c.direction, c.verify);
      EXPECT_EQ(refineCandidateRect(page, kept, c.direction, c.verify, &memo), expected)
          << c.rect << " round " << round;
      EXPECT_EQ(kept, plain) << c.rect << " round " << round;
    }
  }
  // Keys met once each: the second round measured nothing new.
  const auto distinct = [](const auto& entries) {
    for (size_t i = 0; i < entries.size(); ++i)
      for (size_t j = i + 1; j < entries.size(); ++j)
        if (entries[i].first == entries[j].first) return false;
    return true;
  };
  EXPECT_FALSE(memo.strips.empty());
  EXPECT_FALSE(memo.columns.empty());
  EXPECT_FALSE(memo.crossTests.empty());
  EXPECT_TRUE(distinct(memo.strips));
  EXPECT_TRUE(distinct(memo.columns));
  EXPECT_TRUE(distinct(memo.crossTests));
}

TEST(Detection1D, MergingNeedsComparableAreasAndOverlapOnBothAxes) {
  struct Case {
    cv::Rect existing, added;
    int merged;
    cv::Rect result;
  };
  const Case cases[] = {
      {{0, 0, 100, 100}, {50, 50, 20, 20}, 0, {0, 0, 100, 100}},          // area ratio 0.04
      {{0, 0, 100, 20}, {100, 5, 80, 20}, 1, {0, 0, 180, 20}},            // touching, along x only
      {{0, 0, 20, 100}, {5, 90, 20, 60}, 1, {0, 0, 20, 150}},             // tall: along y
      {{0, 0, 100, 20}, {101, 0, 100, 20}, 0, {0, 0, 100, 20}},           // a gap of one pixel
  };
  for (const Case& c : cases) {
    cv::Rect r = c.existing;
    EXPECT_EQ(mergeOverlappingRects(r, c.added), c.merged);
    EXPECT_EQ(r, c.result);
  }
}

TEST(Detection1D, LineAnglesOfLongNearlyParallelSegments) {
  std::vector<float> angles;
  collectLineAngles({{0, 0}, {100, 0}}, angles);
  EXPECT_TRUE(angles.empty());
  // A 200 x 100 rectangle: every later long side is parallel or
  // perpendicular to an earlier one.
  collectLineAngles({{0, 0}, {200, 0}, {200, 100}, {0, 100}, {0, 0}}, angles);
  ASSERT_EQ(angles.size(), 6u);
  for (float a : angles) EXPECT_TRUE(a == 0.0f || a == 90.0f || a == 180.0f) << a;
  // A short segment is left out.
  angles.clear();
  collectLineAngles({{0, 0}, {200, 0}, {200, 10}, {0, 10}}, angles);
  EXPECT_EQ(angles.size(), 1u);
}

TEST(Detection1D, QuietZoneTrimming) {
  struct Case {
    std::vector<uint64_t> widths;
    bool shortFactor, noise;
    int result;
    size_t kept;
  };
  std::vector<uint64_t> tiny(101, 300);
  tiny[50] = 240;
  std::vector<uint64_t> zones(30, 300);
  zones[0] = 5000;
  zones[29] = 5000;
  std::vector<uint64_t> middle(30, 300);
  middle[10] = middle[15] = middle[20] = 2000;  // the limit is max(2 x 3 x 300, 1500)
  const Case cases[] = {
      {{300, 300, 300, 300}, false, true, 0, 4},  // fewer than five
      {tiny, false, true, -8, 101},
      {tiny, false, false, 0, 101},
      {zones, false, false, 0, 28},  // both ends removed
      {middle, true, false, -1, 0},  // three quiet zones inside
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> w = c.widths;
    EXPECT_EQ(trimQuietZones(w, c.shortFactor, c.noise), c.result);
    EXPECT_EQ(w.size(), c.kept);
  }
}

TEST(Detection1D, OuterRunsAreShavedFromEachSide) {
  cv::Mat m(12, 12, CV_8UC1, cv::Scalar(0));
  m(cv::Rect(3, 3, 6, 6)).setTo(255);
  trimOuterRuns(m);
  EXPECT_EQ(cv::countNonZero(m), 0);
  cv::Mat wide(30, 30, CV_8UC1, cv::Scalar(0));
  wide(cv::Rect(5, 5, 20, 20)).setTo(255);
  trimOuterRuns(wide);
  EXPECT_EQ(cv::countNonZero(wide), 14 * 14);
}

namespace {

// The shave as a plain rule: every row from its left and from its right, then
// every column from its top and from its bottom, one pixel at a time.
void PlainOuterRunShave(cv::Mat& b) {
  const int H = b.rows, W = b.cols;
  for (int y = 0; y < H; ++y) {
    for (int x = 2; x < W - 2; ++x)
      if (b.at<uint8_t>(y, x) != 0 && b.at<uint8_t>(y, x - 1) == 0) {
        for (int k = x; k < x + 3 && k < W - 2 && b.at<uint8_t>(y, k) != 0; ++k) b.at<uint8_t>(y, k) = 0;
        break;
      }
    for (int x = W - 2; x >= 2; --x)
      if (b.at<uint8_t>(y, x) != 0 && b.at<uint8_t>(y, x + 1) == 0) {
        for (int k = x; k > x - 3 && k >= 1 && b.at<uint8_t>(y, k) != 0; --k) b.at<uint8_t>(y, k) = 0;
        break;
      }
  }
  for (int x = 0; x < W; ++x) {
    for (int y = 2; y < H - 2; ++y)
      if (b.at<uint8_t>(y, x) != 0 && b.at<uint8_t>(y - 1, x) == 0) {
        for (int k = y; k < y + 3 && k < H - 2 && b.at<uint8_t>(k, x) != 0; ++k) b.at<uint8_t>(k, x) = 0;
        break;
      }
    for (int y = H - 2; y >= 2; --y)
      if (b.at<uint8_t>(y, x) != 0 && b.at<uint8_t>(y + 1, x) == 0) {
        for (int k = y; k > y - 3 && k >= 1 && b.at<uint8_t>(k, x) != 0; --k) b.at<uint8_t>(k, x) = 0;
        break;
      }
  }
}

}  // namespace

TEST(Detection1D, OuterRunShaveAsThePlainRule) {
  // Sparse and dense binaries, thin and wide, around the sixteen-column
  // blocks; runs that touch the borders and columns that stay empty.
  struct Size {
    int rows, cols;
  };
  cv::RNG rng(3);
  for (const Size& size : {Size{1, 1}, Size{3, 40}, Size{4, 17}, Size{5, 5}, Size{6, 33}, Size{40, 3}, Size{64, 64},
                           Size{37, 129}, Size{200, 47}}) {
    for (int density : {2, 20, 50, 90}) {
      cv::Mat noise(size.rows, size.cols, CV_8UC1);
      rng.fill(noise, cv::RNG::UNIFORM, 0, 100);
      cv::Mat binary = (noise < density) / 255 * 255;
      binary(cv::Rect(0, 0, size.cols, size.rows / 2)).setTo(0);  // empty top half: long column walks
      cv::Mat plain = binary.clone();
      PlainOuterRunShave(plain);
      trimOuterRuns(binary);
      EXPECT_EQ(cv::countNonZero(binary != plain), 0) << size.rows << " x " << size.cols << " density " << density;
    }
  }
}

// --- Profile measurement and edge-count tests ----------------------------------

TEST(ProfileMeasure, RunBetweenQuietZonesAndItsLimits) {
  std::vector<uint64_t> widths;
  int start = -1, stop = -1;
  EXPECT_FALSE(measureProfileWidths({}, 0.1, widths, start, stop));
  EXPECT_FALSE(measureProfileWidths(Profile({4, 4, 4, 4}, 20), 1.0, widths, start, stop));
  EXPECT_FALSE(measureProfileWidths(Profile({4, 4, 4, 4}, 20), -0.1, widths, start, stop));
  // Too few elements: measured, nothing written.
  EXPECT_TRUE(measureProfileWidths(Profile({4, 4, 4}, 20), 0.1, widths, start, stop));
  EXPECT_TRUE(widths.empty());
  EXPECT_EQ(start, -1);
  // Even elements without a wide zone: the run starts at the second element.
  std::vector<int> even(20, 6);
  ASSERT_TRUE(measureProfileWidths(Profile(even, 30), 0.1, widths, start, stop));
  ASSERT_FALSE(widths.empty());
  for (uint64_t w : widths) EXPECT_NEAR(static_cast<double>(w), 600.0, 60.0);
  EXPECT_LT(start, stop);
}

TEST(ProfileMeasure, ModuleWidthFromAProfile) {
  int width = -1;
  EXPECT_EQ(moduleWidthFromProfile({}, width), -2);
  EXPECT_EQ(moduleWidthFromProfile(Profile({4, 4, 4, 4, 4}, 20), width), 0);
  EXPECT_EQ(width, 0);  // fewer than ten widths
  std::vector<int> elements;
  for (int i = 0; i < 30; ++i) elements.push_back(i % 3 == 0 ? 8 : 4);
  EXPECT_EQ(moduleWidthFromProfile(Profile(elements, 30), width), 0);
  EXPECT_NEAR(width, 400, 60);
}

// The widths of an EAN-8 row printed with heavy ink spread (bars a module
// plus a pixel, spaces a module less one, one space of 2 pixels; 4 pixel
// modules, on a line twice the picture's width as the reader widens it, in
// hundredths): every wide element reaches six times the
// narrowest one and the quiet-zone trimming clears the list. With the
// spread taken out the list is kept whole.
TEST(ProfileMeasure, InkSpreadIsTakenOutOfAWidthList) {
  const std::vector<int> pixels = {5, 3, 5,  3, 5, 11, 9,  3, 9, 3, 13, 2, 10, 10, 5, 7, 10, 6, 5, 3, 5, 3,
                                   5, 3, 9,  3, 9, 7,  5, 15, 5, 3, 5, 3, 13, 7, 5, 15, 5, 3, 5, 3, 5};
  std::vector<uint64_t> spread;
  for (int p : pixels) spread.push_back(static_cast<uint64_t>(p) * 200);
  std::vector<uint64_t> trimmed = spread;
  ASSERT_EQ(trimQuietZones(trimmed, true, false), -1);

  std::vector<uint64_t> w = spread;
  ASSERT_TRUE(removeInkSpread(w));
  ASSERT_EQ(w.size(), spread.size());
  for (size_t i = 0; i < w.size(); ++i) {
    // A pixel of the picture from each bar to each space.
    const int64_t change = static_cast<int64_t>(w[i]) - static_cast<int64_t>(spread[i]);
    EXPECT_EQ(change, i % 2 == 0 ? -200 : 200) << i;
  }
  EXPECT_EQ(trimQuietZones(w, true, false), 0);
  EXPECT_EQ(w.size(), spread.size());

  struct Case {
    const char* what;
    std::vector<uint64_t> widths;
  };
  const Case unchanged[] = {
      {"fewer than seven widths", {500, 300, 500, 300, 500, 300}},
      {"bars and spaces alike", {400, 400, 800, 400, 400, 1200, 400, 800, 400, 400, 1200}},
      {"a space would vanish", {5000, 300, 5000, 300, 5000, 300, 5000, 300, 100}},
  };
  for (const Case& c : unchanged) {
    std::vector<uint64_t> v = c.widths;
    EXPECT_FALSE(removeInkSpread(v)) << c.what;
    EXPECT_EQ(v, c.widths) << c.what;
  }
}

// A two-width code seen at a slant: its module shrinks steadily along the
// line from 6 pixels to about 2 (hundredths). Evened out, the narrow
// elements all come near one width and every wide one stays well above
// them; a level line and a short one are left alone.
TEST(ProfileMeasure, SlantIsEvenedOutOfAWidthList) {
  const int classes[] = {1, 1, 3, 1, 3, 1, 1, 3, 3, 1, 1, 3, 1, 1, 3, 3, 1, 1, 1, 3};
  std::vector<uint64_t> slanted, level;
  double at = 0;
  for (int round = 0; round < 3; ++round)
    for (int c : classes) {
      const double module = 600 - 400 * at / 43200;
      slanted.push_back(static_cast<uint64_t>(c * module));
      level.push_back(static_cast<uint64_t>(c * 400));
      at += c * module;
    }
  // The narrowest and widest narrow element and the narrowest wide one.
  const auto spread = [&](const std::vector<uint64_t>& list) {
    uint64_t narrowLo = UINT64_MAX, narrowHi = 0, wideLo = UINT64_MAX;
    for (size_t i = 0; i < list.size(); ++i) {
      if (classes[i % 20] == 1) {
        narrowLo = std::min(narrowLo, list[i]);
        narrowHi = std::max(narrowHi, list[i]);
      } else {
        wideLo = std::min(wideLo, list[i]);
      }
    }
    return std::array<uint64_t, 3>{narrowLo, narrowHi, wideLo};
  };
  const auto before = spread(slanted);
  EXPECT_GT(static_cast<double>(before[1]), 1.25 * static_cast<double>(before[0]));
  std::vector<uint64_t> w = slanted;
  ASSERT_TRUE(evenOutPerspective(w));
  ASSERT_EQ(w.size(), slanted.size());
  const auto after = spread(w);
  EXPECT_LT(static_cast<double>(after[1]), 1.25 * static_cast<double>(after[0]));
  EXPECT_GT(after[2], 2 * after[1]);

  std::vector<uint64_t> v = level;
  EXPECT_FALSE(evenOutPerspective(v));
  EXPECT_EQ(v, level);
  std::vector<uint64_t> shortList(slanted.begin(), slanted.begin() + 14);
  const std::vector<uint64_t> shortCopy = shortList;
  EXPECT_FALSE(evenOutPerspective(shortList));
  EXPECT_EQ(shortList, shortCopy);
}

// The slant's evening out takes each element's narrowest neighbours of its
// class from block minima: against the walk over every neighbour, on width
// lists of every length from 15 to 80 and longer ones, narrowing along the
// line (evened out) or not (left alone), the same answer and the same
// widths.
TEST(ProfileMeasure, SlantEvenedOutAsByEveryNeighbour) {
  const auto plain = [](std::vector<uint64_t>& widths) {
    const size_t n = widths.size();
    if (n < 15) return false;
    std::vector<double> centre(n);
    double at = 0;
    for (size_t i = 0; i < n; ++i) {
      centre[i] = at + static_cast<double>(widths[i]) / 2;
      at += static_cast<double>(widths[i]);
    }
    if (at <= 0) return false;
    double slope[2] = {0, 0}, offset[2] = {0, 0};
    for (size_t c = 0; c < 2; ++c) {
      double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
      for (size_t i = c; i < n; i += 2) {
        const size_t from = i >= 10 ? i - 10 : c;
        const size_t to = std::min(n - 1, i + 10);
        uint64_t narrow = UINT64_MAX;
        for (size_t k = from; k <= to; k += 2) narrow = std::min(narrow, widths[k]);
        const double x = centre[i] / at, y = static_cast<double>(narrow);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++count;
      }
      const double d = count * sxx - sx * sx;
      if (count < 5 || d <= 0) return false;
      slope[c] = (count * sxy - sx * sy) / d;
      offset[c] = (sy - slope[c] * sx) / count;
    }
    const auto scale = [&](double x) {
      double sum = 0;
      for (size_t c = 0; c < 2; ++c) {
        const double middle = offset[c] + slope[c] * 0.5;
        if (middle <= 0) return 0.0;
        sum += (offset[c] + slope[c] * x) / middle;
      }
      return sum / 2;
    };
    const double first = scale(centre.front() / at), last = scale(centre.back() / at);
    if (first <= 0.1 || last <= 0.1) return false;
    if (std::max(first, last) < 1.4 * std::min(first, last)) return false;
    for (size_t i = 0; i < n; ++i)
      widths[i] = static_cast<uint64_t>(std::llround(static_cast<double>(widths[i]) / scale(centre[i] / at)));
    return true;
  };
  cv::RNG rng(66);
  int evened = 0, kept = 0;
  std::vector<size_t> lengths;
  for (size_t n = 10; n <= 80; ++n) lengths.push_back(n);
  for (size_t n : {121, 254, 600}) lengths.push_back(n);
  for (size_t n : lengths) {
    for (double narrowing : {0.0, 1.5, 3.0}) {
      std::vector<uint64_t> widths(n);
      for (size_t i = 0; i < n; ++i) {
        const double module = 300.0 * (1.0 + narrowing * static_cast<double>(i) / static_cast<double>(n));
        widths[i] = static_cast<uint64_t>(module * rng.uniform(1, 4) + rng.uniform(0, 40));
      }
      std::vector<uint64_t> expected = widths, out = widths;
      const bool changed = plain(expected);
      EXPECT_EQ(evenOutPerspective(out), changed) << n << " " << narrowing;
      EXPECT_EQ(out, expected) << n << " " << narrowing;
      (changed ? evened : kept) += 1;
    }
  }
  EXPECT_GT(evened, 0);
  EXPECT_GT(kept, 0);
}

TEST(ProfileMeasure, EdgeCountTests) {
  const cv::Mat vertical = Bars(60, 400, 10);
  const cv::Mat horizontal = Bars(400, 60, 10).t();
  const cv::Mat plain(60, 400, CV_8UC1, cv::Scalar(200));
  EXPECT_EQ(barDirectionTest(vertical), 1);
  EXPECT_EQ(barDirectionTest(horizontal), 2);
  EXPECT_EQ(barDirectionTest(plain), 0);
  // 400 x 40: the columns are not looked at; rows with many edges pass.
  EXPECT_FALSE(stripeTest(Bars(40, 400, 10)));
  EXPECT_TRUE(stripeTest(cv::Mat(40, 400, CV_8UC1, cv::Scalar(200))));
  EXPECT_EQ(crossDirectionTest(Bars(300, 100, 10)), 1);  // higher than wide
  EXPECT_EQ(crossDirectionTest(Bars(100, 300, 10)), 1);
  cv::Mat checker(100, 300, CV_8UC1);
  for (int y = 0; y < checker.rows; ++y)
    for (int x = 0; x < checker.cols; ++x) checker.at<uint8_t>(y, x) = ((x / 6 + y / 6) % 2) ? 25 : 230;
  EXPECT_EQ(crossDirectionTest(checker), 2);
}

// The edge counts down columns read a part of a page (rows apart by the
// page's step) as they read its copy: the bar direction of parts of a page
// of upright bars, lying bars, a checker and noise is that of their copies.
TEST(ProfileMeasure, EdgeCountsOfAPartAsOfItsCopy) {
  cv::Mat page(240, 480, CV_8UC1, cv::Scalar(220));
  Bars(100, 200, 10).copyTo(page(cv::Rect(10, 10, 200, 100)));
  cv::Mat lying = Bars(200, 100, 8).t();
  lying.copyTo(page(cv::Rect(260, 10, 200, 100)));
  for (int y = 130; y < 230; ++y)
    for (int x = 10; x < 210; ++x) page.at<uint8_t>(y, x) = ((x / 6 + y / 6) % 2) ? 25 : 230;
  cv::Mat noise(100, 200, CV_8UC1);
  cv::randu(noise, 0, 256);
  noise.copyTo(page(cv::Rect(260, 130, 200, 100)));
  const cv::Rect parts[] = {{10, 10, 200, 100}, {0, 30, 220, 20},   {260, 10, 200, 100}, {300, 20, 60, 90},
                            {10, 130, 200, 100}, {260, 130, 200, 100}, {0, 0, 480, 240},  {5, 100, 300, 60},
                            {100, 200, 3, 40}};
  for (const cv::Rect& r : parts) {
    const cv::Mat part = page(r), copy = page(r).clone();
    EXPECT_EQ(barDirectionTest(part), barDirectionTest(copy)) << r;
    EXPECT_EQ(barsStandAcross(part, true), barsStandAcross(copy, true)) << r;
  }
  EXPECT_EQ(barDirectionTest(page(cv::Rect(10, 10, 200, 100))), 1);
  EXPECT_EQ(barDirectionTest(page(cv::Rect(260, 10, 200, 100))), 2);
}

TEST(ProfileMeasure, BarsStandingAcrossTheScanAreTold) {
  // Scanned along its rows (or down its columns), a candidate's bars must
  // cross the scan: the edge counts tell when they run along it instead.
  struct Case {
    const char* name;
    cv::Mat image;
    bool alongRows, across;
  } cases[] = {
      {"tall bars, scanned along the rows", Bars(120, 60, 6), true, false},
      {"tall bars, scanned down the columns", Bars(120, 60, 6), false, true},
      {"lying bars, scanned along the rows", Bars(120, 60, 6).t(), true, true},
      {"lying bars, scanned down the columns", Bars(120, 60, 6).t(), false, false},
      {"no bars", cv::Mat(120, 60, CV_8UC1, cv::Scalar(200)), true, false},
      {"no bars, down the columns", cv::Mat(120, 60, CV_8UC1, cv::Scalar(200)), false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(barsStandAcross(c.image, c.alongRows), c.across) << c.name;
}

TEST(ProfileMeasure, BandsAreWidenedByCandidateWidth) {
  reader1D::CReader1D module;
  struct Case {
    int columns;
    int period;  // of the bars, in pixels
    int expected;
  };
  // Over 1000 columns, a candidate of wide modules is brought to 1200
  // columns and one of narrow modules is kept as it is.
  for (const Case& c : {Case{150, 10, 550}, Case{600, 10, 700}, Case{900, 10, 900}, Case{1500, 10, 1500},
                        Case{1500, 24, 1200}}) {
    cv::Mat band;
    ASSERT_EQ(module.prepareBand(Bars(80, c.columns, c.period), band, false), 0);
    EXPECT_EQ(band.cols, c.expected) << c.columns << " columns, bars every " << c.period << " pixels";
    EXPECT_EQ(band.rows, 20);
  }
}

// --- Rotation check ------------------------------------------------------------------

TEST(RotationCheck, TurnsFromSegmentAngles) {
  struct Case {
    std::vector<float> angles;
    bool frame;
    float turn;
    bool applied;
    bool early;
  };
  const Case cases[] = {
      {{120, 120.5f, 119.5f, 120}, false, 30, true, false},
      {{30, 120, 30, 120}, false, -60, true, false},          // folded onto 30
      {{0.5f, 90.5f, 0, 90}, false, -89.75f, false, false},   // a quarter turn is not applied
      {{93, 93, 93, 93}, false, 3, false, false},
      {{177, 177, 177, 177}, false, -93, false, false},        // folded to -3
      {{70, 110, 70, 110}, false, 0, false, false},            // spread 20 stays
      {{10, 140, 10, 140}, true, 0, false, true},              // frame: spread above 45
      {{120, 120}, false, 0, false, false},                    // too few angles
  };
  for (const Case& c : cases) {
    float spread = 0;
    bool early = false;
    const float u = Detector1D::turnFromAngles(c.angles, c.frame, spread, early);
    EXPECT_NEAR(u, c.turn, 0.5f) << c.angles[0];
    EXPECT_EQ(Detector1D::turnApplies(u), c.applied) << c.angles[0];
    EXPECT_EQ(early, c.early) << c.angles[0];
  }
  EXPECT_FALSE(Detector1D::turnApplies(-90.0f));
  EXPECT_FALSE(Detector1D::turnApplies(87.0f));
  EXPECT_TRUE(Detector1D::turnApplies(30.0f));
}

// Bars turned by `angle` degrees (counter-clockwise as seen) filling a
// `size` x `size` square of light paper at `at` on a field image.
void PasteTurnedBars(cv::Mat& field, cv::Point at, int size, double angle) {
  cv::Mat bars = Bars(2 * size, 2 * size, 16), turned;
  cv::warpAffine(bars, turned, cv::getRotationMatrix2D(cv::Point2f(size, size), angle, 1.0), bars.size(),
                 cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  turned(cv::Rect(size / 2, size / 2, size, size)).copyTo(field(cv::Rect(at.x, at.y, size, size)));
}

// The turn read from the gradient inside the contours stands the bars
// upright; regions that are not striped, or striped regions of which none
// holds most of the area, give no turn.
// The masked gradient moments, eight places at a time, against the plain
// double sums over the same places: widths around the eight-place steps and
// rows long enough for several blocks of steps, masks empty, full and
// random, derivatives random and at their extremes (+-4080), the Scharr
// derivatives of a page among them; other types are refused.
TEST(RotationCheck, MaskedGradientMomentsAsThePlainSums) {
  cv::RNG rng(66);
  struct Case {
    cv::Size size;
    int mask;  // 0 empty, 1 full, 2 random
    int values;  // 0 random, 1 extremes, 2 Scharr of a random page
  };
  std::vector<Case> cases;
  for (int width : {1, 2, 3, 9, 10, 11, 17, 66, 130, 1031})
    for (int mask = 0; mask < 3; ++mask)
      for (int values = 0; values < 3; ++values) cases.push_back({{width, 7}, mask, values});
  cases.push_back({{700, 2}, 2, 1});
  cases.push_back({{3, 40}, 1, 1});
  for (const Case& c : cases) {
    cv::Mat mask(c.size, CV_8UC1), gx(c.size, CV_16SC1), gy(c.size, CV_16SC1);
    if (c.mask == 2) {
      rng.fill(mask, cv::RNG::UNIFORM, 0, 2);
      mask *= 255;
    } else {
      mask.setTo(c.mask == 0 ? 0 : 255);
    }
    if (c.values == 0) {
      rng.fill(gx, cv::RNG::UNIFORM, -4080, 4081);
      rng.fill(gy, cv::RNG::UNIFORM, -4080, 4081);
    } else if (c.values == 1) {
      for (int y = 0; y < c.size.height; ++y)
        for (int x = 0; x < c.size.width; ++x) {
          gx.at<int16_t>(y, x) = static_cast<int16_t>((x + y) % 3 == 0 ? -4080 : 4080);
          gy.at<int16_t>(y, x) = static_cast<int16_t>(x % 2 == 0 ? 4080 : -4080);
        }
    } else {
      cv::Mat page(c.size, CV_8UC1);
      rng.fill(page, cv::RNG::UNIFORM, 0, 256);
      cv::Scharr(page, gx, CV_16S, 1, 0);
      cv::Scharr(page, gy, CV_16S, 0, 1);
    }
    double plain[3] = {0, 0, 0};
    for (int y = 1; y + 1 < c.size.height; ++y)
      for (int x = 1; x + 1 < c.size.width; ++x) {
        if (mask.at<uint8_t>(y, x) == 0) continue;
        const double a = gx.at<int16_t>(y, x), b = gy.at<int16_t>(y, x);
        plain[0] += a * a;
        plain[1] += b * b;
        plain[2] += a * b;
      }
    int64_t sums[3] = {-1, -1, -1};
    ASSERT_TRUE(maskedGradientMoments(mask, gx, gy, sums)) << c.size;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(static_cast<double>(sums[k]), plain[k]) << c.size << " mask " << c.mask << " values " << c.values;
  }
  int64_t sums[3] = {7, 7, 7};
  const cv::Mat mask(5, 5, CV_8UC1, cv::Scalar(255)), wide(5, 5, CV_32FC1, cv::Scalar(1)), small(4, 5, CV_16SC1);
  EXPECT_FALSE(maskedGradientMoments(mask, wide, wide, sums));
  EXPECT_FALSE(maskedGradientMoments(mask, small, small, sums));
  EXPECT_EQ(sums[0], 7);
}

TEST(RotationCheck, TurnFromGradientFollowsTheStripedMajority) {
  struct Region {
    cv::Point at;
    int size;
    double angle;  // bars turned by; NAN: random noise
  };
  struct Case {
    const char* label;
    std::vector<Region> regions;
    float turn;
  };
  const Case cases[] = {
      {"turned 30", {{{100, 100}, 300, 30}}, -30},
      {"turned -20", {{{100, 100}, 300, -20}}, 20},
      {"turned 60", {{{100, 100}, 300, 60}}, -60},
      {"turned -80", {{{100, 100}, 300, -80}}, 80},
      {"upright", {{{100, 100}, 300, 0}}, 0},
      {"noise", {{{100, 100}, 300, NAN}}, 0},
      {"larger region wins", {{{40, 40}, 360, 25}, {{500, 100}, 200, 0}}, -25},
      {"no majority", {{{40, 40}, 300, 25}, {{500, 40}, 300, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    cv::Mat field(600, 900, CV_8UC1, cv::Scalar(230));
    std::vector<std::vector<cv::Point>> contours;
    cv::RNG rng(7);
    for (const Region& r : c.regions) {
      if (std::isnan(r.angle)) rng.fill(field(cv::Rect(r.at.x, r.at.y, r.size, r.size)), cv::RNG::UNIFORM, 20, 235);
      else PasteTurnedBars(field, r.at, r.size, r.angle);
      const cv::Point a = r.at / 2, b = (r.at + cv::Point(r.size, r.size)) / 2;
      contours.push_back({a, {b.x, a.y}, b, {a.x, b.y}});
    }
    cv::Mat detection;
    cv::resize(field, detection, cv::Size(450, 300), 0, 0, cv::INTER_AREA);
    EXPECT_NEAR(Detector1D::turnFromGradient(field, detection, 0.5f, contours), c.turn, 1.0f);
  }
}

TEST(RotationCheck, RegionsInOneRowMergeIntoOneWideBox) {
  std::vector<cv::Rect> regions = {{10, 100, 30, 20}, {60, 104, 30, 25}, {120, 98, 30, 18}, {10, 300, 40, 20}};
  Detector1D::mergeNearRegions(regions, 500);
  ASSERT_EQ(regions.size(), 5u);
  EXPECT_EQ(regions[4], cv::Rect(10, 98, 140, 25));
  std::vector<cv::Rect> single = {{10, 10, 30, 20}};
  Detector1D::mergeNearRegions(single, 500);
  EXPECT_EQ(single.size(), 1u);
}

TEST(RotationCheck, TurnedFieldIsStraightenedAndEmptyFieldRefused) {
  cv::Mat page(600, 900, CV_8UC1, cv::Scalar(230));
  cv::Mat bars = Bars(260, 600, 12);
  const cv::Point2f centre(450, 300);
  cv::Mat canvas(600, 900, CV_8UC1, cv::Scalar(230));
  bars.copyTo(canvas(cv::Rect(150, 170, 600, 260)));
  cv::warpAffine(canvas, page, cv::getRotationMatrix2D(centre, 30, 1.0), page.size(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(230));
  cv::Mat field = page.clone(), work;
  std::vector<cv::Rect> regions;
  float scale = 0, angle = 0;
  ASSERT_EQ(Detector1D::checkRotatedImage(field, work, regions, scale, angle, false), 0);
  EXPECT_NEAR(std::fabs(angle), 30.0f, 3.0f);
  EXPECT_TRUE(regions.empty());
  EXPECT_FALSE(work.empty());

  cv::Mat empty, w;
  EXPECT_EQ(Detector1D::checkRotatedImage(empty, w, regions, scale, angle, false), -3);
}

// The rotation check hands out its mask's contours only for a detection
// image it did not turn, and a candidate search from them finds what a
// search making the mask anew finds: upright bars, a page with nothing on
// it, bars turned too far to stand as they are.
TEST(RotationCheck, KeptMaskContoursFindTheCandidatesOfANewMask) {
  struct Case {
    double turn;
    bool bars;
    bool kept;
  };
  for (const Case& c : {Case{0, true, true}, Case{0, false, true}, Case{2, true, true}, Case{30, true, false}}) {
    cv::Mat canvas(420, 700, CV_8UC1, cv::Scalar(230));
    if (c.bars) Bars(200, 420, 10).copyTo(canvas(cv::Rect(140, 110, 420, 200)));
    cv::Mat page;
    cv::warpAffine(canvas, page, cv::getRotationMatrix2D(cv::Point2f(350, 210), c.turn, 1.0), canvas.size(),
                   cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(230));
    cv::Mat field = page.clone(), work;
    std::vector<cv::Rect> regions;
    float scale = 0, angle = 0;
    MaskContours mask;
    mask.known = !c.kept;  // the check sets it either way
    ASSERT_EQ(Detector1D::checkRotatedImage(field, work, regions, scale, angle, false, &mask), 0);
    EXPECT_EQ(mask.known, c.kept) << c.turn;
    if (!mask.known) continue;
    std::vector<cv::Rect> none, again, candidates, expected;
    std::vector<cv::Mat> images, expectedImages;
    findCandidates(work, none, images, candidates, true, &mask);
    findCandidates(work, again, expectedImages, expected, true);
    EXPECT_EQ(none, again) << c.turn;
    EXPECT_EQ(candidates, expected) << c.turn;
    EXPECT_EQ(images.size(), expectedImages.size());
    if (c.bars) EXPECT_FALSE(candidates.empty()) << c.turn;
  }
}

// A candidate covering most of a large image is not handed out; on a small
// image (columns + rows up to 1000) it is.
TEST(Detection1D, CandidatesAsLargeAsTheImageAreLeftOut) {
  struct Case {
    cv::Size size;
    bool kept;
  };
  for (const Case& c : {Case{{900, 300}, false}, Case{{560, 300}, true}}) {
    cv::Mat image(c.size, CV_8UC1, cv::Scalar(230));
    Bars(c.size.height - 10, c.size.width - 50, 10).copyTo(image(cv::Rect(25, 5, c.size.width - 50, c.size.height - 10)));
    std::vector<cv::Rect> given = {cv::Rect(0, 0, c.size.width, c.size.height)}, candidates;
    std::vector<cv::Mat> images;
    findCandidates(image, given, images, candidates, false);
    const double whole = static_cast<double>(c.size.area());
    const bool large = std::any_of(candidates.begin(), candidates.end(),
                                   [whole](const cv::Rect& r) { return r.area() > 0.75 * whole; });
    EXPECT_EQ(large, c.kept) << c.size;
  }
}
