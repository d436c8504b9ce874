#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "MrzDetectTestSupport.h"
#include "halvorex/ipp_call.h"
#include "quorzel/detect/mrz_primitives.h"

namespace quorzel::detect {
namespace {

struct Image {
  int w, h, step;
  std::vector<uint8_t> px;
  Image(int w_, int h_, uint8_t v) : w(w_), h(h_), step(w_ + 3), px(static_cast<size_t>(step) * h_, v) {}
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * step + x]; }
  void fill(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) at(x, y) = v;
  }
};

TEST(MrzProjection, FlatBandGivesItsLevelAndNoSpread) {
  MRZ_REQUIRE_PRIMITIVES();
  Image img(40, 6, 77);
  int32_t levels[6] = {}, spreads[6] = {};
  ASSERT_EQ(ippiGistProection_Y_8u_C1R(img.px.data(), img.step, IppiRect{0, 0, 40, 6}, 1, 90, 10, 5, levels, spreads),
            0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(levels[i], 77) << i;
    EXPECT_EQ(spreads[i], 0) << i;
  }
}

TEST(MrzProjection, PercentilesOfAMixedRowAndColumnTwin) {
  MRZ_REQUIRE_PRIMITIVES();
  // One row of 100 pixels: 0..99. Level at p = 90 is the 10th from the top
  // (89 + 1 counted from 99 down reaches 10 at 90); spread 95th - 10th.
  Image img(100, 2, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 100; ++x) img.at(x, y) = static_cast<uint8_t>(x);
  int32_t levels[2] = {}, spreads[2] = {};
  ASSERT_EQ(ippiGistProection_Y_8u_C1R(img.px.data(), img.step, IppiRect{0, 0, 100, 2}, 1, 90, 10, 5, levels, spreads),
            0);
  EXPECT_EQ(levels[0], 90);
  EXPECT_EQ(spreads[0], 95 - 9);
  // Columns: each column is flat.
  int32_t cl[100] = {}, cs[100] = {};
  ASSERT_EQ(ippiGistProection_X_8u_C1R(img.px.data(), img.step, IppiRect{0, 0, 100, 2}, 1, 95, 5, 3, cl, cs), 0);
  EXPECT_EQ(cl[42], 42);
  EXPECT_EQ(cs[42], 0);
  EXPECT_EQ(ippiGistProection_Y_8u_C1R(nullptr, img.step, IppiRect{0, 0, 100, 2}, 1, 90, 10, 5, levels, spreads),
            ippStsNullPtrErr);
  EXPECT_EQ(ippiGistProection_Y_8u_C1R(img.px.data(), 50, IppiRect{0, 0, 100, 2}, 1, 90, 10, 5, levels, spreads),
            ippStsNullPtrErr);
}

TEST(MrzPercentileLevels, EdgeCases) {
  MRZ_REQUIRE_PRIMITIVES();
  Image black(20, 10, 0);
  int32_t w = -1, lo = -1, hi = -1;
  ASSERT_EQ(ippPercentileLevels_8u_C1R(black.px.data(), black.step, IppiRect{0, 0, 20, 10}, 0, &w, &lo, &hi), 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 255);
  EXPECT_EQ(w, 256);
  ASSERT_EQ(ippPercentileLevels_8u_C1R(black.px.data(), black.step, IppiRect{0, 0, 20, 10}, 2, &w, &lo, &hi), 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(w, 1);
  // Half dark (20), half bright (200): 2 % from each end.
  Image half(20, 10, 200);
  half.fill(0, 0, 20, 5, 20);
  int32_t low2 = 0;
  ASSERT_EQ(ippPercentileLevels2_8u_C1R(half.px.data(), half.step, IppiRect{0, 0, 20, 10}, 2.f, 60.f, &low2, &w, &lo,
                                        &hi),
            0);
  EXPECT_EQ(lo, 20);
  EXPECT_EQ(hi, 200);
  EXPECT_EQ(w, 181);
  EXPECT_EQ(low2, 200);
  EXPECT_EQ(ippPercentileLevels_8u_C1R(nullptr, 23, IppiRect{0, 0, 20, 10}, 2, &w, &lo, &hi), -1);
  EXPECT_EQ(w, 0);
}

// A band's percentile level and spread from the min-max and histogram
// primitives, as the projections took them before counting values
// themselves.
void BandByPrimitives(const uint8_t* start, int32_t step, IppiSize size, int32_t p, int32_t q, int32_t r,
                      int32_t& level, int32_t& spread) {
  using ::halvorex::IppCall;
  const int64_t n = static_cast<int64_t>(size.width) * size.height;
  const int64_t c = p <= 50 ? n * p / 100 : n * (100 - p) / 100;
  const int64_t cq = n * q / 100, cr = n * r / 100;
  Ipp8u mn = 0, mx = 0;
  ASSERT_EQ(IppCall(HX_IPP(ippiMinMax_8u_C1R), start, step, size, &mn, &mx), 0);
  const int L = mx - mn + 1;
  if (L == 1) {
    level = mx;
    spread = 0;
    return;
  }
  Ipp32s levels[258];
  Ipp32s hist[257] = {};
  for (int i = 0; i <= L; ++i) levels[i] = mn + i;
  ASSERT_EQ(IppCall(HX_IPP(ippiHistogramRange_8u_C1R), start, step, size, hist, levels, L + 1), 0);
  int64_t cum = 0;
  int bin = 0;
  if (p <= 50) {
    for (bin = 0; bin < L; ++bin)
      if ((cum += hist[bin]) >= c) break;
    bin = std::min(bin, L - 1);
  } else {
    for (bin = L - 1; bin >= 0; --bin)
      if ((cum += hist[bin]) >= c) break;
    bin = std::max(bin, 0);
  }
  level = mn + bin;
  int lo = mn, loBin = 0;
  if (cq > 0) {
    cum = 0;
    for (loBin = 0; loBin < L; ++loBin)
      if ((cum += hist[loBin]) >= cq) break;
    loBin = std::min(loBin, L - 1);
    lo = mn + loBin;
  }
  int hi = mx;
  if (cr > 0) {
    cum = 0;
    const int floor = std::min(loBin + 1, L - 1);
    int b = L - 1;
    for (; b > floor; --b)
      if ((cum += hist[b]) >= cr) break;
    hi = mn + b;
  }
  spread = hi - lo;
}

// The projections count a band's values themselves: the levels and spreads
// of every column and row band are those of the primitives, for bands of one
// to five pixels, percentiles below and above the middle, flat, two-level,
// narrow-range and noisy pictures.
TEST(MrzProjection, BandsAreThoseOfThePrimitives) {
  MRZ_REQUIRE_PRIMITIVES();
  struct Case {
    int k, p, q, r, kind;  // kind: 0 noise, 1 flat, 2 two levels, 3 values 100 to 103
  };
  const Case cases[] = {{1, 95, 5, 3, 0}, {1, 95, 5, 3, 2}, {1, 10, 0, 0, 3}, {2, 50, 20, 20, 0},
                        {3, 90, 10, 5, 1}, {5, 70, 1, 40, 0}, {1, 5, 45, 45, 3}, {4, 100, 0, 100, 2}};
  uint32_t seed = 67;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " p " << c.p << " q " << c.q << " r " << c.r << " kind " << c.kind);
    Image img(47, 23, 0);
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x)
        img.at(x, y) = static_cast<uint8_t>(c.kind == 1   ? 90
                                            : c.kind == 2 ? ((x * 7 + y) % 4 ? 230 : 12)
                                            : c.kind == 3 ? 100 + next() % 4
                                                          : next());
    const IppiRect box{2, 1, 43, 21};
    std::vector<int32_t> levels(box.width), spreads(box.width);
    ASSERT_EQ(ippiGistProection_X_8u_C1R(img.px.data(), img.step, box, c.k, c.p, c.q, c.r, levels.data(),
                                         spreads.data()),
              0);
    for (int i = 0; i < box.width / c.k; ++i) {
      int32_t level = -1, spread = -1;
      BandByPrimitives(img.px.data() + box.y * img.step + box.x + i * c.k, img.step, IppiSize{c.k, box.height}, c.p,
                       c.q, c.r, level, spread);
      EXPECT_EQ(levels[i], level) << "column band " << i;
      EXPECT_EQ(spreads[i], spread) << "column band " << i;
    }
    ASSERT_EQ(ippiGistProection_Y_8u_C1R(img.px.data(), img.step, box, c.k, c.p, c.q, c.r, levels.data(),
                                         spreads.data()),
              0);
    for (int i = 0; i < box.height / c.k; ++i) {
      int32_t level = -1, spread = -1;
      BandByPrimitives(img.px.data() + (box.y + i * c.k) * img.step + box.x, img.step, IppiSize{box.width, c.k}, c.p,
                       c.q, c.r, level, spread);
      EXPECT_EQ(levels[i], level) << "row band " << i;
      EXPECT_EQ(spreads[i], spread) << "row band " << i;
    }
  }
}

// The strip means and deviations, summed in one walk down the rows, are to
// the last bit what the mean-and-deviation primitive gives strip by strip:
// strips of one to seven columns, heights from one row, flat, two-level and
// noisy pictures, offsets into the picture and a width that leaves columns
// over.
TEST(MrzColumnStripMeanStdDev, IsThePrimitivesStripByStrip) {
  MRZ_REQUIRE_PRIMITIVES();
  struct Case {
    int k, x, y, width, height;
    int kind;  // 0 noise, 1 flat, 2 two levels, 3 dark noise
  };
  const Case cases[] = {{1, 0, 0, 57, 31, 0}, {1, 3, 2, 40, 1, 0},  {1, 0, 0, 57, 45, 1}, {2, 1, 0, 55, 20, 2},
                        {3, 0, 5, 56, 17, 0}, {7, 2, 1, 50, 40, 3}, {1, 5, 0, 9, 45, 2},  {4, 0, 0, 57, 2, 0}};
  uint32_t seed = 67;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " box " << c.x << "," << c.y << " " << c.width << " x " << c.height);
    Image img(60, 50, 0);
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x)
        img.at(x, y) = static_cast<uint8_t>(c.kind == 1   ? 201
                                            : c.kind == 2 ? ((x + y) % 3 ? 255 : 17)
                                            : c.kind == 3 ? next() % 9
                                                          : next());
    const IppiRect box{c.x, c.y, c.width, c.height};
    const int strips = c.width / c.k;
    std::vector<double> means(strips + 1, -1), devs(strips + 1, -1);
    ASSERT_EQ(ippColumnStripMeanStdDev_8u_C1R(img.px.data(), img.step, box, c.k, means.data(), devs.data()), 0);
    for (int f = 0; f < strips; ++f) {
      Ipp64f m = 0, d = 0;
      const uint8_t* strip = img.px.data() + static_cast<size_t>(c.y) * img.step + c.x + c.k * f;
      ASSERT_EQ(::halvorex::IppCall(HX_IPP(ippiMean_StdDev_8u_C1R), strip, img.step, IppiSize{c.k, c.height}, &m, &d),
                0);
      EXPECT_EQ(means[f], m) << "strip " << f;
      EXPECT_EQ(devs[f], d) << "strip " << f;
    }
    EXPECT_EQ(means[strips], -1) << "nothing is written past the strips";
  }
  // Either output may be left out; bad arguments are refused as before.
  Image img(20, 10, 9);
  std::vector<double> means(20, 0);
  EXPECT_EQ(ippColumnStripMeanStdDev_8u_C1R(img.px.data(), img.step, IppiRect{0, 0, 20, 10}, 1, means.data(), nullptr), 0);
  EXPECT_EQ(means[19], 9.0);
  EXPECT_NE(ippColumnStripMeanStdDev_8u_C1R(nullptr, img.step, IppiRect{0, 0, 20, 10}, 1, means.data(), nullptr), 0);
  EXPECT_NE(ippColumnStripMeanStdDev_8u_C1R(img.px.data(), img.step, IppiRect{0, 0, 20, 10}, 0, means.data(), nullptr), 0);
  EXPECT_NE(ippColumnStripMeanStdDev_8u_C1R(img.px.data(), img.step, IppiRect{0, 0, 20, 0}, 1, means.data(), nullptr), 0);
  EXPECT_EQ(ippColumnStripMeanStdDev_8u_C1R(img.px.data(), img.step, IppiRect{0, 0, 3, 10}, 4, means.data(), nullptr), 0);
}

TEST(MrzCountPixels, CountsTheRangeAndRejectsBadArguments) {
  MRZ_REQUIRE_PRIMITIVES();
  Image img(30, 10, 100);
  img.fill(5, 2, 15, 6, 240);
  int32_t n = -1;
  ASSERT_EQ(CountPixelsInRange(img.px.data(), img.step, IppiRect{0, 0, 30, 10}, 230, 255, &n), 0);
  EXPECT_EQ(n, 40);
  EXPECT_EQ(CountPixelsInRange(img.px.data(), img.step, IppiRect{0, 0, 30, 10}, 250, 230, &n), -1);
  EXPECT_EQ(n, 0);
}

TEST(MrzSymbolBox, FindsTheDarkBoxAndKeepsFullSizeWithoutInk) {
  MRZ_REQUIRE_PRIMITIVES();
  Image img(30, 40, 220);
  img.fill(8, 10, 20, 32, 30);  // 12 x 22 dark block
  IppiRect box{};
  int32_t count = 0;
  ASSERT_EQ(ippSymbolBox_8u_C1R(img.px.data(), img.step, IppiRect{0, 0, 30, 40}, 100, 0, &box, &count, 100, 100), 0);
  EXPECT_EQ(box.x, 8);
  EXPECT_EQ(box.y, 10);
  EXPECT_EQ(box.height, 22);
  EXPECT_EQ(box.width, 11);  // the last dark column is not counted
  EXPECT_EQ(count, 11 * 22);
  ASSERT_EQ(ippSymbolBox_8u_C1R(img.px.data(), img.step, IppiRect{0, 0, 30, 40}, 0, 0, &box, &count, 100, 100), 0);
  EXPECT_EQ(box.x, 0);
  EXPECT_EQ(box.y, 0);
  EXPECT_EQ(box.width, 30);
  EXPECT_EQ(box.height, 40);
  EXPECT_EQ(count, 0);
}

TEST(MrzSymbolPeriod, FindsThePitchOfAPeriodicMaskAndRefusesBadInput) {
  // Ink in columns [7 + 25k, 7 + 25k + 15), 30 cells.
  const int w = 760;
  std::vector<uint8_t> mask(w, 0);
  for (int k = 0; k < 30; ++k)
    for (int x = 7 + 25 * k; x < 7 + 25 * k + 15 && x < w; ++x) mask[x] = 1;
  std::vector<double> pitches(20), scores(20);
  std::vector<int32_t> phases(20);
  ASSERT_TRUE(FindSymbolPeriod(mask.data(), w, 17.f, 20.f, 30.f, 0.5f, pitches.data(), scores.data(), phases.data()));
  int best = 0;
  for (int j = 1; j < 20; ++j)
    if (scores[j] < scores[best]) best = j;
  EXPECT_NEAR(pitches[best], 25.0, 0.01);
  EXPECT_EQ(scores[best], 0.0);
  std::vector<double> untouched(3, -7.0);
  EXPECT_FALSE(FindSymbolPeriod(mask.data(), 30, 15.f, 20.f, 30.f, 0.5f, untouched.data(), untouched.data(),
                                phases.data()));
  EXPECT_EQ(untouched[0], -7.0);
  EXPECT_FALSE(FindSymbolPeriod(mask.data(), 2590, 10.f, 20.f, 30.f, 0.5f, pitches.data(), scores.data(),
                                phases.data()));
}

// The period search as plainly written: each phase's score counted column
// by column from the mask itself.
bool PlainSymbolPeriod(const uint8_t* mask, int32_t w, float s, float lo, float hi, float st, double* pitches,
                       double* scores, int32_t* phases) {
  if (s >= w / 2 || lo > hi || st >= lo || st <= 0 || w < 1) return false;
  if (w + RoundEven(hi) > kSymbolPeriodMaskLength) return false;
  const int n = RoundEven((hi - lo) / st);
  std::vector<uint8_t> gap(kSymbolPeriodMaskLength);
  for (int j = 0; j < n; ++j) {
    const float P = lo + static_cast<float>(j) * st;
    const int K = RoundEven(w / P - 0.5);
    const int rp = RoundEven(P);
    std::fill(gap.begin(), gap.end(), 0);
    for (int m = 0; m < K; ++m) {
      const int a = RoundEven(m * P + s);
      const int b = std::min(static_cast<int>(std::ceil(a + rp - s)), kSymbolPeriodMaskLength);
      bool ink = false;
      for (int x = std::max(a, 0); x < b && x < w && !ink; ++x) ink = mask[x] != 0;
      if (ink)
        for (int x = std::max(a, 0); x < b; ++x) gap[x] = 1;
    }
    std::vector<double> score(std::max(rp, 1), 0.0);
    for (int phi = 0; phi < rp; ++phi) {
      int c = 0;
      for (int x = 0; x < w; ++x) c += (mask[x] && gap[x + phi]) ? 1 : 0;
      score[phi] = c;
    }
    int idx = 0;
    for (int i = 1; i < rp; ++i)
      if (score[i] < score[idx]) idx = i;
    scores[j] = score[idx];
    phases[j] = rp - idx;
    pitches[j] = P;
  }
  return true;
}

// Every candidate's pitch, score and phase as the plain search gives them:
// widths around and far past the steps of sixteen columns (to the longest
// mask the search takes), sparse, dense and periodic ink, ink marked by
// values other than 1, and pitch ranges from narrow to wide.
TEST(MrzSymbolPeriod, ScoresAsCountedColumnByColumn) {
  struct Case {
    int32_t w;
    float s, lo, hi, st;
    int density;  // ink in about one column of `density`; 0: periodic cells
    uint8_t value;
  };
  const Case cases[] = {
      {33, 10.f, 12.f, 14.f, 0.1f, 2, 1},     {47, 20.f, 21.f, 26.f, 0.5f, 3, 1},
      {64, 5.f, 8.f, 11.f, 0.1f, 1, 1},       {100, 17.f, 20.f, 30.f, 0.1f, 0, 1},
      {255, 12.f, 15.f, 21.4f, 0.1f, 5, 255}, {4095, 9.f, 10.f, 12.f, 0.1f, 0, 7},
      {760, 17.f, 20.f, 30.f, 0.5f, 0, 1},    {1500, 20.f, 23.f, 29.3f, 0.1f, 4, 1},
      {2570, 15.f, 18.f, 30.f, 0.2f, 0, 1},   {2570, 15.f, 18.f, 30.f, 0.2f, 7, 200},
      {1000, 12.f, 13.f, 13.f, 0.1f, 2, 1},   {63, 1.f, 8.f, 11.f, 0.1f, 1, 1},
      {50, 1.f, 21.f, 24.f, 0.1f, 1, 3},     {95, 2.f, 5.f, 9.f, 0.1f, 1, 1},
  };
  uint32_t state = 67;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "width " << k.w << ", pitches " << k.lo << " to " << k.hi);
    std::vector<uint8_t> mask(static_cast<size_t>(std::max(k.w, 1)), 0);
    for (int32_t x = 0; x < k.w; ++x) {
      const bool inked = k.density == 0 ? (x + 3) % 25 < 15 && next() % 9 != 0 : next() % k.density == 0;
      mask[static_cast<size_t>(x)] = inked ? k.value : 0;
    }
    std::vector<double> pitches(128, -1.0), scores(128, -1.0), wantPitches(128, -1.0), wantScores(128, -1.0);
    std::vector<int32_t> phases(128, -1), wantPhases(128, -1);
    const bool want = PlainSymbolPeriod(mask.data(), k.w, k.s, k.lo, k.hi, k.st, wantPitches.data(),
                                        wantScores.data(), wantPhases.data());
    EXPECT_EQ(FindSymbolPeriod(mask.data(), k.w, k.s, k.lo, k.hi, k.st, pitches.data(), scores.data(), phases.data()),
              want);
    EXPECT_EQ(pitches, wantPitches);
    EXPECT_EQ(scores, wantScores);
    EXPECT_EQ(phases, wantPhases);
  }
}

TEST(MrzBlackhatMask, DarkStrokesBecomeBright) {
  MRZ_REQUIRE_PRIMITIVES();
  Image img(80, 60, 200);
  img.fill(30, 20, 34, 40, 40);  // a thin dark stroke
  Image out(80, 60, 0);
  std::vector<uint8_t> mask(16 * 24, 1);
  ASSERT_EQ(ippBlackhatMask_8u_C1R(img.px.data(), img.step, out.px.data(), out.step, IppiSize{80, 60}, mask.data(),
                                   IppiSize{16, 24}, IppiPoint{8, 12}),
            0);
  EXPECT_EQ(out.at(31, 30), 160);
  EXPECT_EQ(out.at(5, 5), 0);
  EXPECT_EQ(ippBlackhatMask_8u_C1R(img.px.data(), img.step, out.px.data(), out.step, IppiSize{80, 60}, nullptr,
                                   IppiSize{16, 24}, IppiPoint{8, 12}),
            ippStsNullPtrErr);
}

}  // namespace
}  // namespace quorzel::detect
