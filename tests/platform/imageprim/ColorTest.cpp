// Weighted gray conversion and HLS on 0..255.
#include "ImagePrimTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cfenv>
#include <cmath>
#include <limits>

using imageprim_test::Image;

namespace {

// The weights are in the order of the samples in memory: blue, green, red. They add up to 1, so
// white stays 255.
const Ipp32f kLuma[3] = {0.114f, 0.587f, 0.299f};

TEST(ImagePrimColor, WeightedGrayRoundsToNearest) {
  Image<Ipp8u> bgr(2, 1, 3), gray(2, 1);
  bgr.fill({10, 20, 30, 255, 255, 255});
  ASSERT_EQ(ippiColorToGray_8u_C3C1R(bgr.data(), bgr.step, gray.data(), gray.step, {2, 1}, kLuma), ippStsNoErr);
  EXPECT_EQ(gray.at(0, 0), 22);  // 21.85
  EXPECT_EQ(gray.at(1, 0), 255);
  // The fourth sample has no weight. Were it to count, 250 would move the result away from that of
  // the same three colour samples above.
  Image<Ipp8u> bgra(1, 1, 4);
  bgra.fill({10, 20, 30, 250});
  ASSERT_EQ(ippiColorToGray_8u_AC4C1R(bgra.data(), bgra.step, gray.data(), gray.step, {1, 1}, kLuma), ippStsNoErr);
  EXPECT_EQ(gray.at(0, 0), 22);
  Image<Ipp16u> wide(1, 1, 3), wideGray(1, 1);
  wide.fill({1000, 2000, 3000});
  const Ipp32f pick[3] = {0.0f, 0.663f, 0.337f};
  ASSERT_EQ(ippiColorToGray_16u_C3C1R(wide.data(), wide.step, wideGray.data(), wideGray.step, {1, 1}, pick),
            ippStsNoErr);
  EXPECT_EQ(wideGray.at(0, 0), 2337);  // 1326 + 1011
}

TEST(ImagePrimColor, WeightedGrayAgreesWithOpenCvLuma) {
  Image<Ipp8u> bgr(33, 17, 3, 5), gray(33, 17, 1, 3);
  bgr.randomize(4);
  ASSERT_EQ(ippiColorToGray_8u_C3C1R(bgr.data(), bgr.step, gray.data(), gray.step, bgr.size(), kLuma), ippStsNoErr);
  cv::Mat ref;
  cv::cvtColor(bgr.mat(), ref, cv::COLOR_BGR2GRAY);
  // One level of difference is allowed because OpenCV computes 8-bit gray with integer weights,
  // which can round differently from a float sum.
  EXPECT_LE(cv::norm(ref, gray.mat(), cv::NORM_INF), 1);
  EXPECT_TRUE(gray.paddingIntact());
}

// What the weighted sum is rounded to: the float sum c0 * s0 + c1 * s1 +
// c2 * s2 in that order, to nearest with ties to even, saturated, NaN as 0.
template <class T>
T ExpectedGray(const Ipp32f* c, T s0, T s1, T s2) {
  // Float addition depends on its order, so a regrouped sum could land on the other side of a tie
  // and disagree with the primitive.
  const float v = c[0] * float(s0) + c[1] * float(s1) + c[2] * float(s2);
  // This has to come before the range checks: comparisons with NaN are false, so it would reach
  // the final cast, which is undefined for it.
  if (std::isnan(v)) return T(0);
  // nearbyint follows the current rounding mode, which lets the test with upward rounding use this
  // function too. Widening to double is exact and changes no tie.
  const double r = std::nearbyint(static_cast<double>(v));
  // The limits are applied while the value is still a double. A weight of 3e9 and a sample of 255
  // give 7.65e11, which fits neither T nor an int, and converting it first would be undefined.
  if (r <= std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (r >= std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// Weights that round at ties, go below zero, past the top, past the range of
// an int, and a weight that is no number: every sample value of the first
// channel against random others, in 8 and 16 bits, three and four channels.
TEST(ImagePrimColor, WeightedGrayRoundsAndSaturatesEveryValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows just around the top work on samples of 255: 0.5 + 0.5 + 0.0019 gives about 255.48,
  // which rounds to 255, while 0.003 as the last weight gives about 255.77, which rounds to 256
  // and must saturate.
  const Ipp32f weights[][3] = {{0.114f, 0.587f, 0.299f}, {0.5f, 0.0f, 0.0f},     {-1.0f, 0.25f, 0.25f},
                               {2.5f, 1.0f, 0.0f},       {3e9f, 0.0f, 0.0f},     {-3e9f, 1.0f, 0.0f},
                               {nan, 0.2f, 0.3f},        {1.0f / 3, 1.0f / 3, 1.0f / 3},
                               // sums up to just under, and just past, half a step over the top
                               {0.5f, 0.5f, 0.0019f},    {0.5f, 0.5f, 0.003f},
                               {0.276f, 0.0f, 0.724f},   {0.163f, 0.837f, 0.0f}};
  for (const auto& w : weights) {
    SCOPED_TRACE(testing::Message() << w[0] << " " << w[1] << " " << w[2]);
    // A width of 256 gives each value of an 8-bit sample its own column; the three rows pair it
    // with different random neighbours.
    Image<Ipp8u> bgr(256, 3, 3), bgra(256, 3, 4), gray(256, 3), grayA(256, 3);
    bgr.randomize(11);
    bgra.randomize(12);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 256; ++x) bgr.at(x, y, 0) = bgra.at(x, y, 0) = static_cast<Ipp8u>(x);
    ASSERT_EQ(ippiColorToGray_8u_C3C1R(bgr.data(), bgr.step, gray.data(), gray.step, bgr.size(), w), ippStsNoErr);
    ASSERT_EQ(ippiColorToGray_8u_AC4C1R(bgra.data(), bgra.step, grayA.data(), grayA.step, bgra.size(), w),
              ippStsNoErr);
    Image<Ipp16u> wide(97, 5, 3), wideGray(97, 5);
    cv::Mat wm = wide.mat();
    cv::RNG(13).fill(wm, cv::RNG::UNIFORM, 0, 65536);
    ASSERT_EQ(ippiColorToGray_16u_C3C1R(wide.data(), wide.step, wideGray.data(), wideGray.step, wide.size(), w),
              ippStsNoErr);
    // Mismatches are counted, so a broken weight set gives one failure and not hundreds. Each
    // comparison adds 0 or 1.
    int wrong = 0;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 256; ++x) {
        wrong += gray.at(x, y) != ExpectedGray<Ipp8u>(w, bgr.at(x, y, 0), bgr.at(x, y, 1), bgr.at(x, y, 2));
        wrong += grayA.at(x, y) != ExpectedGray<Ipp8u>(w, bgra.at(x, y, 0), bgra.at(x, y, 1), bgra.at(x, y, 2));
      }
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 97; ++x)
        wrong += wideGray.at(x, y) != ExpectedGray<Ipp16u>(w, wide.at(x, y, 0), wide.at(x, y, 1), wide.at(x, y, 2));
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(gray.paddingIntact());
    EXPECT_TRUE(wideGray.paddingIntact());
  }
  // Ties go to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
  Image<Ipp8u> ties(3, 1, 3), out(3, 1);
  ties.fill({1, 0, 0, 3, 0, 0, 5, 0, 0});
  const Ipp32f half[3] = {0.5f, 0.0f, 0.0f};
  ASSERT_EQ(ippiColorToGray_8u_C3C1R(ties.data(), ties.step, out.data(), out.step, {3, 1}, half), ippStsNoErr);
  EXPECT_EQ(out.at(0, 0), 0);
  EXPECT_EQ(out.at(1, 0), 2);
  EXPECT_EQ(out.at(2, 0), 2);
}

// Rounded upwards, white's weighted sum passes 255 and must saturate there.
TEST(ImagePrimColor, WeightedGrayFollowsTheRoundingMode) {
  Image<Ipp8u> bgr(256, 2, 3), gray(256, 2);
  bgr.randomize(21);
  // Row 0 holds the grays from black to white, with equal samples in each pixel; row 1 stays
  // random.
  for (int x = 0; x < 256; ++x)
    for (int c = 0; c < 3; ++c) bgr.at(x, 0, c) = static_cast<Ipp8u>(x);
  // The mode belongs to the thread and would leak into later tests. The expected values are
  // computed before it is restored, since they depend on it, and the status is checked only
  // afterwards, because a failing ASSERT returns at once.
  const int before = std::fegetround();
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  const IppStatus status =
      ippiColorToGray_8u_C3C1R(bgr.data(), bgr.step, gray.data(), gray.step, bgr.size(), kLuma);
  int wrong = 0;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 256; ++x)
      wrong += gray.at(x, y) != ExpectedGray<Ipp8u>(kLuma, bgr.at(x, y, 0), bgr.at(x, y, 1), bgr.at(x, y, 2));
  std::fesetround(before);
  ASSERT_EQ(status, ippStsNoErr);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(gray.at(255, 0), 255);
}

TEST(ImagePrimColor, BgrToHlsOnByteScale) {
  struct Case {
    Ipp8u b, g, r, h, l, s;
  };
  // Hue is scaled by 255 / 360, so 120 degrees become 85 and 30.1 become 21. In the last case L is
  // (254 + 200) / 2 = 227, and S is 54 / (510 - 454) = 0.964, which is 246 on the byte scale. Gray
  // has no hue, and 0 is expected for it.
  const Case cases[] = {
      {0, 0, 255, 0, 128, 255},     // red: H 0, L 127.5 -> 128
      {0, 255, 0, 85, 128, 255},    // green: H 120 degrees -> 85
      {255, 0, 0, 170, 128, 255},   // blue: 240 degrees -> 170
      {100, 100, 100, 0, 100, 0},   // gray
      {0, 128, 255, 21, 128, 255},  // orange: 30.1 degrees
      {200, 200, 254, 0, 227, 246}, // light: S = 54 / 56
  };
  Image<Ipp8u> bgr(6, 1, 3), h(6, 1), l(6, 1), s(6, 1);
  for (int i = 0; i < 6; ++i) {
    bgr.at(i, 0, 0) = cases[i].b;
    bgr.at(i, 0, 1) = cases[i].g;
    bgr.at(i, 0, 2) = cases[i].r;
  }
  // The call takes a single step for all three planes, so they must share it.
  ASSERT_EQ(h.step, l.step);
  Ipp8u* planes[3] = {h.data(), l.data(), s.data()};
  ASSERT_EQ(ippiBGRToHLS_8u_C3P3R(bgr.data(), bgr.step, planes, h.step, {6, 1}), ippStsNoErr);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(h.at(i, 0), cases[i].h) << i;
    EXPECT_EQ(l.at(i, 0), cases[i].l) << i;
    EXPECT_EQ(s.at(i, 0), cases[i].s) << i;
  }
  // The array itself is valid here and one plane in it is null, so the entries have to be checked
  // as well.
  Ipp8u* missing[3] = {h.data(), nullptr, s.data()};
  EXPECT_EQ(ippiBGRToHLS_8u_C3P3R(bgr.data(), bgr.step, missing, h.step, {6, 1}), ippStsNullPtrErr);
}

TEST(ImagePrimColor, HlsToBgrAndBack) {
  Image<Ipp8u> h(3, 1), l(3, 1), s(3, 1), bgr(3, 1, 3);
  h.fill({0, 85, 40});
  l.fill({128, 128, 100});
  s.fill({255, 255, 0});
  const Ipp8u* planes[3] = {h.data(), l.data(), s.data()};
  ASSERT_EQ(ippiHLSToBGR_8u_P3C3R(planes, h.step, bgr.data(), bgr.step, {3, 1}), ippStsNoErr);
  // The low samples are 1, not 0: L 128 is 0.502 on the unit scale, slightly above the middle, and
  // with full saturation the smallest sample is 2 * 0.502 - 1 = 0.004, or 1 of 255.
  EXPECT_EQ(std::vector<int>({bgr.at(0, 0, 0), bgr.at(0, 0, 1), bgr.at(0, 0, 2)}), std::vector<int>({1, 1, 255}));
  EXPECT_EQ(std::vector<int>({bgr.at(1, 0, 0), bgr.at(1, 0, 1), bgr.at(1, 0, 2)}), std::vector<int>({1, 255, 1}));
  // With S at 0 the hue of 40 must have no effect, and the three samples equal L.
  EXPECT_EQ(std::vector<int>({bgr.at(2, 0, 0), bgr.at(2, 0, 1), bgr.at(2, 0, 2)}), std::vector<int>({100, 100, 100}));
  // Random colours survive a round trip within the rounding of the byte scale.
  Image<Ipp8u> colours(40, 8, 3), hh(40, 8), ll(40, 8), ss(40, 8), back(40, 8, 3);
  colours.randomize(9);
  Ipp8u* out[3] = {hh.data(), ll.data(), ss.data()};
  ASSERT_EQ(ippiBGRToHLS_8u_C3P3R(colours.data(), colours.step, out, hh.step, colours.size()), ippStsNoErr);
  const Ipp8u* in[3] = {hh.data(), ll.data(), ss.data()};
  ASSERT_EQ(ippiHLSToBGR_8u_P3C3R(in, hh.step, back.data(), back.step, colours.size()), ippStsNoErr);
  // Hue costs the most: 60 degrees are 42.5 byte steps and can span 255 levels, so one step is
  // worth up to 6 levels and its rounding up to 3. The rounding of L and S comes on top.
  EXPECT_LE(cv::norm(colours.mat(), back.mat(), cv::NORM_INF), 8);
}

}  // namespace
