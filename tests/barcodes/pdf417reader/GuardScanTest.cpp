// The quick guard-pattern look that keeps pages without a PDF417 out of the
// full detection: every symbol the reader reads must be let through, at any
// turn and down to one pixel per module; pages of other marks are not.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <random>
#include <vector>
#include <string>

#include "Pdf417Drawing.h"
#include "barcodes/pdf417reader/GuardScan.h"

using namespace pdf417reader;
using namespace pdf417reader::drawing;

namespace {

struct SymbolCase {
  const char* name;
  double px;
  double angle;
  double blur;
  double noise;
  int jpeg;
};

}  // namespace

TEST(Pdf417GuardScan, SymbolsAreSeen) {
  const SymbolCase cases[] = {
      {"clean 1 px", 1.0, 0, 0, 0, 0},         {"1 px upside down", 1.0, 180, 0, 0, 0},
      {"1.5 px blurred", 1.5, 0, 0.725, 0, 0}, {"1 px noisy", 1.0, 0, 0, 12, 0},
      {"2 px turned", 2.0, 90, 0.5, 4, 0},     {"2 px at 45 degrees", 2.0, 45, 0.5, 4, 0},
      {"3 px at 130 degrees", 3.0, 130, 0.5, 4, 0}, {"3 px skewed JPEG", 3.0, -20, 0, 0, 60},
      {"4.5 px at 250 degrees", 4.5, 250, 0.8, 0, 0},
  };
  std::mt19937 rng(417);
  for (const SymbolCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleRows rows = zintPdf417(TAVRIN_ZINT, randomText(rng, 120), 3, 6);
    ASSERT_FALSE(rows.rows.empty());
    DrawOptions o;
    o.pxPerModule = c.px;
    o.angleDegrees = c.angle;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    o.jpegQuality = c.jpeg;
    o.clutter = false;
    o.seed = unsigned(rng());
    const double w = rows.width() * c.px, h = double(rows.rows.size()) * 3 * c.px;
    const int side = int(std::sqrt(w * w + h * h)) + 80;
    o.page = cv::Size(side, side);
    const DrawnSymbol d = drawSymbol(rows, o);
    ASSERT_TRUE(d.fits);
    EXPECT_GE(countGuardSightings(d.image), 2);
    EXPECT_TRUE(mayHoldSymbol(d.image));
    // The module hands colour pages on as they come.
    cv::Mat rgb, rgba;
    cv::cvtColor(d.image, rgb, cv::COLOR_GRAY2RGB);
    cv::cvtColor(d.image, rgba, cv::COLOR_GRAY2RGBA);
    EXPECT_TRUE(mayHoldSymbol(rgb));
    EXPECT_TRUE(mayHoldSymbol(rgba));
  }
}

TEST(Pdf417GuardScan, PagesWithoutSymbolAreLeftOut) {
  std::mt19937 rng(7);
  // A blank page, a noisy one, and one of 1D bars (a bar never wider than
  // four modules) at two module widths.
  cv::Mat blank(300, 400, CV_8U, cv::Scalar(220));
  cv::Mat noisy(300, 400, CV_8U);
  cv::randn(noisy, 128, 30);
  auto bars = [&](int modulePx) {
    cv::Mat page(300, 500, CV_8U, cv::Scalar(230));
    int x = 20;
    for (bool dark = true; x < 470; dark = !dark) {
      const int w = (1 + int(rng() % 4)) * modulePx;
      if (dark) page(cv::Rect(x, 60, std::min(w, 480 - x), 150)).setTo(25);
      x += w;
    }
    return page;
  };
  // Text-like clutter: the marks drawn around a symbol, the symbol cut out.
  const ModuleRows rows = zintPdf417(TAVRIN_ZINT, "CLUTTER ONLY", 2, 3);
  ASSERT_FALSE(rows.rows.empty());
  DrawOptions o;
  o.pxPerModule = 3;
  o.page = cv::Size(900, 600);
  o.clutter = true;
  const DrawnSymbol d = drawSymbol(rows, o);
  ASSERT_TRUE(d.fits);
  cv::Mat clutter = d.image.clone();
  std::vector<cv::Point> symbol;
  for (const cv::Point2f& p : d.symbol) symbol.emplace_back(p);
  const cv::Rect box = cv::boundingRect(symbol) + cv::Size(24, 24) - cv::Point(12, 12);
  clutter(box & cv::Rect(0, 0, clutter.cols, clutter.rows)).setTo(230);

  const struct {
    const char* name;
    cv::Mat page;
  } cases[] = {{"blank", blank}, {"noise", noisy}, {"1D bars, 2 px", bars(2)}, {"1D bars, 5 px", bars(5)},
               {"text-like marks", clutter}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(countGuardSightings(c.page), 2);
    EXPECT_FALSE(mayHoldSymbol(c.page));
  }
  EXPECT_TRUE(mayHoldSymbol(d.image));
}

TEST(Pdf417GuardScan, OddInputs) {
  EXPECT_EQ(countGuardSightings(cv::Mat()), 0);
  EXPECT_EQ(countGuardSightings(cv::Mat(5, 3, CV_8U, cv::Scalar(0))), 0);
  EXPECT_EQ(countGuardSightings(cv::Mat(40, 40, CV_8UC3, cv::Scalar(0, 0, 0))), 0);
  // A guard in a strip too short for anything else is still seen.
  cv::Mat strip(12, 60, CV_8U, cv::Scalar(230));
  int x = 4;
  const int modules[] = {8, 1, 1, 1, 1, 1, 1, 3, 2};
  for (int i = 0; i < 9; ++i) {
    if (i % 2 == 0) strip(cv::Rect(x, 0, 2 * modules[i], 12)).setTo(20);
    x += 2 * modules[i];
  }
  EXPECT_GE(countGuardSightings(strip), 2);
}

TEST(Pdf417GuardScan, ModuleWidthAndCutSymbols) {
  // A start pattern with its first data bar, drawn at `x0` with `px` pixels
  // per module on a strip of `width`.
  auto strip = [](int px, int x0, int width) {
    cv::Mat s(20, width, CV_8U, cv::Scalar(230));
    int x = x0;
    const int modules[] = {8, 1, 1, 1, 1, 1, 1, 3, 2};
    for (int i = 0; i < 9; ++i) {
      if (i % 2 == 0) s(cv::Rect(x, 0, px * modules[i], 20)).setTo(20);
      x += px * modules[i];
    }
    return s;
  };
  const struct {
    const char* name;
    int px, x0;
    bool atBorder;
  } cases[] = {{"1 px, quiet zone", 1, 10, false}, {"3 px, quiet zone", 3, 30, false},
               {"1 px, cut at the guard", 1, 0, true}, {"10 px, cut at the guard", 10, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat page = strip(c.px, c.x0, c.x0 + 21 * c.px + 12);
    const GuardSightings seen = lookForGuards(page);
    EXPECT_GE(seen.lines, kSightingsNeeded);
    EXPECT_NEAR(seen.moduleWidth, c.px, 0.25 * c.px);
    EXPECT_EQ(seen.atBorder, c.atBorder);
  }
  EXPECT_EQ(lookForGuards(cv::Mat(30, 30, CV_8U, cv::Scalar(200))).lines, 0);
  EXPECT_EQ(lookForGuards(cv::Mat(30, 30, CV_8U, cv::Scalar(200))).moduleWidth, 0.f);
}

TEST(Pdf417GuardScan, TheLineRangeTakesItsDarkestPixelWhereverItLies) {
  // A faint start pattern (bars of 150 on 170) is below the least contrast
  // a line needs; one dark pixel on each row widens the line's range, and
  // with it the hysteresis, so that the guard's 20 levels count. The dark
  // column lies among the first sixteen pixels, in the middle, or among
  // the last pixels of a width that is no multiple of sixteen.
  const int width = 16 * 7 + 9;
  auto page = [&](int darkColumn) {
    cv::Mat s(20, width, CV_8U, cv::Scalar(170));
    int x = 30;
    const int modules[] = {8, 1, 1, 1, 1, 1, 1, 3, 2};
    for (int i = 0; i < 9; ++i) {
      if (i % 2 == 0) s(cv::Rect(x, 0, 2 * modules[i], 20)).setTo(150);
      x += 2 * modules[i];
    }
    if (darkColumn >= 0) s.col(darkColumn).setTo(0);
    return s;
  };
  const struct {
    const char* name;
    int darkColumn;
    bool seen;
  } cases[] = {{"no dark pixel", -1, false},
               {"among the first sixteen", 3, true},
               {"in the middle", 90, true},
               {"in the last pixels", width - 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lookForGuards(page(c.darkColumn)).lines >= kSightingsNeeded, c.seen);
  }
}

namespace {

// The walk sample by sample.
std::vector<int> PlainTurningPoints(const std::vector<uint8_t>& p, int hysteresis) {
  const int n = int(p.size());
  std::vector<int> turns;
  int ext = 0, rising = -1, runMin = 0, runMax = 0, i = 1;
  for (; i < n && rising < 0; ++i) {
    if (p[size_t(i)] < p[size_t(runMin)]) runMin = i;
    if (p[size_t(i)] > p[size_t(runMax)]) runMax = i;
    if (p[size_t(runMax)] - p[size_t(runMin)] >= hysteresis) {
      rising = runMax > runMin ? 1 : 0;
      turns.push_back(rising ? runMin : runMax);
      ext = rising ? runMax : runMin;
    }
  }
  int extreme = rising < 0 ? 0 : p[size_t(ext)];
  for (; i < n; ++i) {
    const int v = p[size_t(i)];
    if (rising ? v >= extreme : v <= extreme) {
      ext = i;
      extreme = v;
    } else if ((rising ? extreme - v : v - extreme) >= hysteresis) {
      turns.push_back(ext);
      ext = i;
      extreme = v;
      rising = !rising;
    }
  }
  return turns;
}

}  // namespace

TEST(Pdf417GuardScan, TurningPointsAreThoseOfTheWalkSampleBySample) {
  // Bars and spaces of one to twelve pixels, blurred or not, on noise of
  // several strengths, flat stretches (ties with the extreme), full range
  // swings and lines shorter than a block: the turning points the walk
  // finds one sample at a time.
  std::mt19937 rng(61);
  const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> line;
    const int length = round % 10 == 0 ? uniform(1, 40) : uniform(40, 400);
    const int dark = uniform(0, 120), light = uniform(dark, 255), noise = uniform(0, 3) * uniform(0, 12);
    bool bar = uniform(0, 1) == 0;
    while (int(line.size()) < length) {
      const int run = uniform(1, 12);
      for (int k = 0; k < run; ++k) {
        const int v = (bar ? dark : light) + (noise ? uniform(-noise, noise) : 0);
        line.push_back(uint8_t(std::clamp(v, 0, 255)));
      }
      bar = !bar;
    }
    line.resize(size_t(length));
    if (uniform(0, 2) == 0) {
      for (size_t k = 1; k + 1 < line.size(); ++k) line[k] = uint8_t((line[k - 1] + 2 * line[k] + line[k + 1]) / 4);
    }
    const int hysteresis = round % 7 == 0 ? uniform(1, 60) : uniform(12, 40);
    std::vector<int> turns{-5};
    guardTurningPoints(line.data(), length, hysteresis, turns);
    ASSERT_EQ(turns, PlainTurningPoints(line, hysteresis)) << "round " << round << ", hysteresis " << hysteresis;
  }
}
