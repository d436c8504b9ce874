// Colour sample points: merging, the estimate from histograms and the
// clustering of the estimates, in their integer and 8-bit forms.
#include <gtest/gtest.h>

#include "HalvorexTestSupport.h"
#include "halvorex/color_samples.h"

namespace {

using halvorex::ColorSamples;
using halvorex::TPointInf;
using halvorex::TPointInf_32s;

TPointInf_32s Rgb32(int r, int g, int b) {
  TPointInf_32s p{};
  p.R = r, p.G = g, p.B = b;
  p.kR = p.kG = p.kB = 100;
  p.RGBisValidity = 1;
  return p;
}

TEST(ColorSamples, MergeWeighsChannelsAndWrapsHue) {
  TPointInf_32s p{}, q{};
  p.H = 250, q.H = 10;
  p.L = 100, q.L = 120;
  p.kH = p.kL = p.kS = q.kH = q.kL = q.kS = 100;
  p.HLSisValidity = q.HLSisValidity = 1;
  halvorex::MergeHLSPoint(p, q);
  EXPECT_EQ(p.H, 2);  // (250 + 266) / 2 = 258, less 256
  EXPECT_EQ(p.L, 110);
  EXPECT_EQ(p.kH + p.kL + p.kS, 300);

  TPointInf a{}, b{};
  a.H = 250, b.H = 10;
  a.kH = a.kL = a.kS = b.kH = b.kL = b.kS = 1.0f;
  a.HLSisValidity = b.HLSisValidity = 1;
  halvorex::MergeHLSPoint(a, b);
  EXPECT_EQ(a.H, 2);

  // Unequal coefficients pull towards the heavier point; an invalid P takes
  // Q whole, an invalid Q changes nothing.
  TPointInf_32s x = Rgb32(0, 0, 0), y = Rgb32(90, 90, 90);
  y.kR = 200;
  halvorex::MergeRGBPoint(x, y);
  EXPECT_EQ(x.R, 60);
  EXPECT_EQ(x.G, 45);
  TPointInf_32s empty{}, z = Rgb32(7, 8, 9);
  halvorex::MergeRGBPoint(empty, z);
  EXPECT_EQ(empty.B, 9);
  EXPECT_EQ(empty.RGBisValidity, 0);
  TPointInf_32s keep = Rgb32(1, 2, 3), invalid{};
  halvorex::MergeRGBPoint(keep, invalid);
  EXPECT_EQ(keep.R, 1);
}

TEST(ColorSamples, PointFromSingleLevelHistograms) {
  if (!halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
  std::vector<int32_t> hr(256, 0), hg(256, 0), hb(256, 0);
  hr[40] = 500, hg[90] = 500, hb[200] = 500;
  const int32_t* h[3] = {hr.data(), hg.data(), hb.data()};
  TPointInf_32s p{};
  ASSERT_TRUE(halvorex::PointFromHistogramsRGB_32s(h, 60, 50, 10.0f, p));
  EXPECT_EQ(p.R, 40);
  EXPECT_EQ(p.G, 90);
  EXPECT_EQ(p.B, 200);
  EXPECT_EQ(p.kR, 100);
  EXPECT_EQ(p.kG, 100);
  EXPECT_EQ(p.kB, 100);
  TPointInf q{};
  ASSERT_TRUE(halvorex::PointFromHistogramsRGB(h, 60, 50, 10.0f, q));
  EXPECT_EQ(q.G, 90);
  EXPECT_FLOAT_EQ(q.kR + q.kG + q.kB, 3.0f);
  // Dark lightness raises the hue weight's partner: L 40 gives e = 0.8.
  std::vector<int32_t> hl(256, 0);
  hl[40] = 500;
  const int32_t* hls[3] = {hr.data(), hl.data(), hb.data()};
  TPointInf_32s d{};
  ASSERT_TRUE(halvorex::PointFromHistogramsHLS_32s(hls, 60, 50, 10.0f, d));
  EXPECT_EQ(d.kH, 80);
  EXPECT_EQ(d.kL, 120);
  EXPECT_EQ(d.kS, 100);
  // An empty histogram gives no point.
  std::vector<int32_t> none(256, 0);
  const int32_t* bad[3] = {hr.data(), none.data(), hb.data()};
  EXPECT_FALSE(halvorex::PointFromHistogramsRGB_32s(bad, 60, 50, 10.0f, p));
  EXPECT_EQ(p.RGBisValidity, 0);
}

TEST(ColorSamples, ClusteringKeepsAtMostEightPointsPerSide) {
  // Two or fewer foreground estimates are copied as they are.
  ColorSamples<TPointInf_32s> two;
  two.F = {Rgb32(10, 10, 10), Rgb32(12, 10, 10)};
  std::vector<TPointInf_32s> fg, bg;
  ASSERT_EQ(halvorex::ClusterColorSamplesRGB_32s(two, 40, true, fg, bg), 0);
  EXPECT_EQ(fg.size(), 2u);
  EXPECT_TRUE(bg.empty());

  // Nine estimates far apart: none merges, the first eight are kept.
  ColorSamples<TPointInf_32s> nine;
  for (int i = 0; i < 9; ++i) nine.F.push_back(Rgb32(i * 28, 255 - i * 28, (i * 97) % 256));
  ASSERT_EQ(halvorex::ClusterColorSamplesRGB_32s(nine, 10, true, fg, bg), 0);
  ASSERT_EQ(fg.size(), 8u);
  EXPECT_EQ(fg[7].R, 7 * 28);

  // Nine estimates, the first two close: they merge, and the ninth is kept.
  ColorSamples<TPointInf_32s> close = nine;
  close.F[1] = Rgb32(1, 255, 0);
  ASSERT_EQ(halvorex::ClusterColorSamplesRGB_32s(close, 10, true, fg, bg), 0);
  ASSERT_EQ(fg.size(), 8u);
  EXPECT_EQ(fg[1].R, 2 * 28);
  EXPECT_EQ(fg[7].R, 8 * 28);

  // Uncertain estimates: near the foreground they join it, far from it they
  // become background.
  ColorSamples<TPointInf_32s> mixed;
  mixed.F = {Rgb32(20, 20, 120)};
  mixed.U = {Rgb32(21, 20, 120), Rgb32(230, 230, 230)};
  mixed.K = {Rgb32(240, 240, 240)};
  ASSERT_EQ(halvorex::ClusterColorSamplesRGB_32s(mixed, 40, true, fg, bg), 0);
  EXPECT_EQ(fg.size(), 2u);
  EXPECT_EQ(bg.size(), 2u);
  // Without any foreground, an uncertain estimate far from the background
  // becomes foreground; one close to it is dropped.
  ColorSamples<TPointInf_32s> noFg;
  noFg.U = {Rgb32(20, 20, 120), Rgb32(239, 240, 240)};
  noFg.K = {Rgb32(240, 240, 240)};
  ASSERT_EQ(halvorex::ClusterColorSamplesRGB_32s(noFg, 40, true, fg, bg), 0);
  ASSERT_EQ(fg.size(), 1u);
  EXPECT_EQ(fg[0].B, 120);
  EXPECT_EQ(bg.size(), 1u);
  // Neither foreground nor background: uncertain estimates are ignored.
  ColorSamples<TPointInf_32s> alone;
  alone.U = {Rgb32(20, 20, 120)};
  ASSERT_EQ(halvorex::ClusterColorSamplesRGB_32s(alone, 40, true, fg, bg), 0);
  EXPECT_TRUE(fg.empty());
  EXPECT_TRUE(bg.empty());
  // The outlier step moves a lonely foreground estimate to the background.
  ColorSamples<TPointInf_32s> lonely;
  lonely.F = {Rgb32(20, 20, 120), Rgb32(21, 20, 120), Rgb32(22, 20, 120), Rgb32(200, 30, 30)};
  ASSERT_EQ(halvorex::ClusterColorSamplesRGB_32s(lonely, 40, false, fg, bg), 0);
  EXPECT_EQ(fg.size(), 3u);
  ASSERT_EQ(bg.size(), 1u);
  EXPECT_EQ(bg[0].R, 200);
  ASSERT_EQ(halvorex::ClusterColorSamplesRGB_32s(lonely, 40, true, fg, bg), 0);
  EXPECT_EQ(fg.size(), 4u);
}

}  // namespace
