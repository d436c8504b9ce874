// Copies, fills, border copies, conversions, mirroring, arithmetic with
// scale factors, logic, thresholds and lookup tables.
#include "ImagePrimTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

using imageprim_test::Image;

namespace {

TEST(ImagePrimCopy, AllocatorPadsRowsAndFreeAcceptsNull) {
  int step = 0;
  Ipp8u* p = ippiMalloc_8u_C3(5, 4, &step);
  ASSERT_NE(p, nullptr);
  // Five pixels of three bytes need 15 bytes, and the step must also be a multiple of 32. With the
  // start aligned as well, each row begins on a 32-byte boundary.
  EXPECT_GE(step, 15);
  EXPECT_EQ(step % 32, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
  ippiFree(p);
  ippiFree(nullptr);
  // An empty size and a missing place for the step both yield null, so callers have to check the
  // pointer before using the step.
  EXPECT_EQ(ippiMalloc_8u_C1(0, 4, &step), nullptr);
  EXPECT_EQ(ippiMalloc_32f_C1(4, 4, nullptr), nullptr);
}

TEST(ImagePrimCopy, StatusOrderIsPointerThenSizeThenStep) {
  Image<Ipp8u> a(4, 3), b(4, 3);
  // This call is wrong twice, with a null source and an empty size, and the pointer error must
  // win.
  EXPECT_EQ(ippiCopy_8u_C1R(nullptr, a.step, b.data(), b.step, {0, 0}), ippStsNullPtrErr);
  EXPECT_EQ(ippiCopy_8u_C1R(a.data(), a.step, b.data(), b.step, {0, 3}), ippStsSizeErr);
  EXPECT_EQ(ippiCopy_8u_C1R(a.data(), a.step, b.data(), b.step, {4, -1}), ippStsSizeErr);
  EXPECT_EQ(ippiCopy_8u_C1R(a.data(), 0, b.data(), b.step, {4, 3}), ippStsStepErr);
  // Four pixels of three bytes take 12 bytes, so the destination's step just fits and the source's
  // step of 4 is the one at fault.
  EXPECT_EQ(ippiCopy_8u_C3R(a.data(), 4, b.data(), 12, {4, 3}), ippStsStepErr);  // step shorter than a row
}

TEST(ImagePrimCopy, CopiesOnlyTheRectangleAtTheirSteps) {
  Image<Ipp16u> src(3, 2, 3, 5), dst(3, 2, 3, 11);
  src.randomize(1);
  ASSERT_EQ(ippiCopy_16u_C3R(src.data(), src.step, dst.data(), dst.step, src.size()), ippStsNoErr);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dst.at(0, y, i), src.at(0, y, i));
  EXPECT_TRUE(dst.paddingIntact());
}

TEST(ImagePrimCopy, ChannelCopyStartsAtTheGivenSample) {
  // Green of 4-byte pixels: the caller passes the address of sample 1.
  Image<Ipp8u> src(3, 2, 4), dst(3, 2, 1);
  // Each sample encodes its pixel and channel: the pixel at x 1, y 1 holds 40 to 43, so its green
  // must arrive as 41.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) src.at(x, y, c) = static_cast<Ipp8u>(10 * (y * 3 + x) + c);
  ASSERT_EQ(ippiCopy_8u_C4C1R(src.data() + 1, src.step, dst.data(), dst.step, dst.size()), ippStsNoErr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.at(x, y), 10 * (y * 3 + x) + 1);
  // The last sample of 3-byte pixels does not read past the row.
  Image<Ipp8u> rgb(2, 1, 3, 0), plane(2, 1);
  // Starting at sample 2, the second pixel's value lies at offset 5, the last byte of the row.
  // Loading a full pixel from there would touch offsets 6 and 7.
  rgb.fill({1, 2, 3, 4, 5, 6});
  ASSERT_EQ(ippiCopy_8u_C3C1R(rgb.data() + 2, rgb.step, plane.data(), plane.step, plane.size()), ippStsNoErr);
  EXPECT_EQ(plane.at(0, 0), 3);
  EXPECT_EQ(plane.at(1, 0), 6);
}

TEST(ImagePrimCopy, ReplicateBorderRepeatsEdgePixels) {
  Image<Ipp8u> src(2, 2), dst(5, 4);
  src.fill({1, 2, 3, 4});
  // The last two arguments are the rows above and the columns to the left. What remains is filled
  // on the other sides: 5 - 2 - 2 = 1 column to the right and 4 - 2 - 1 = 1 row below.
  ASSERT_EQ(ippiCopyReplicateBorder_8u_C1R(src.data(), src.step, src.size(), dst.data(), dst.step, dst.size(), 1, 2),
            ippStsNoErr);
  const Ipp8u expected[4][5] = {{1, 1, 1, 2, 2}, {1, 1, 1, 2, 2}, {3, 3, 3, 4, 4}, {3, 3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.at(x, y), expected[y][x]) << x << "," << y;
  // Two source columns and two border columns need a width of 4, so a destination of width 3 is
  // refused.
  EXPECT_EQ(ippiCopyReplicateBorder_8u_C1R(src.data(), src.step, src.size(), dst.data(), dst.step, {3, 4}, 1, 2),
            ippStsSizeErr);
}

TEST(ImagePrimCopy, SetConvertAndScale) {
  Image<Ipp32f> f(3, 2);
  ASSERT_EQ(ippiSet_32f_C1R(2.5f, f.data(), f.step, f.size()), ippStsNoErr);
  EXPECT_EQ(f.at(2, 1), 2.5f);
  EXPECT_TRUE(f.paddingIntact());
  Image<Ipp8u> b(3, 1);
  b.fill({0, 128, 255});
  ASSERT_EQ(ippiConvert_8u32f_C1R(b.data(), b.step, f.data(), f.step, {3, 1}), ippStsNoErr);
  EXPECT_EQ(f.at(1, 0), 128.0f);
  // 16-bit to 8-bit maps 0..65535 onto 0..255: v / 257, rounded.
  Image<Ipp16u> w(4, 1);
  w.fill({0, 257, 385, 65535});
  // The region is three pixels wide to fit b, so the first three samples of w are converted.
  ASSERT_EQ(ippiScale_16u8u_C1R(w.data(), w.step, b.data(), b.step, {3, 1}, ippAlgHintFast), ippStsNoErr);
  EXPECT_EQ(b.at(0, 0), 0);
  EXPECT_EQ(b.at(1, 0), 1);
  EXPECT_EQ(b.at(2, 0), 1);  // 385 / 257 = 1.498
}

TEST(ImagePrimCopy, MirrorAxes) {
  struct Case {
    IppiAxis axis;
    std::vector<Ipp8u> expected;
  };
  // The axis is the line mirrored about: the horizontal one swaps the rows, and the vertical one
  // reverses each row.
  for (const Case& c : {Case{ippAxsHorizontal, {4, 5, 6, 1, 2, 3}}, Case{ippAxsVertical, {3, 2, 1, 6, 5, 4}},
                        Case{ippAxsBoth, {6, 5, 4, 3, 2, 1}}}) {
    Image<Ipp8u> img(3, 2);
    img.fill({1, 2, 3, 4, 5, 6});
    Image<Ipp8u> out(3, 2);
    ASSERT_EQ(ippiMirror_8u_C1R(img.data(), img.step, out.data(), out.step, img.size(), c.axis), ippStsNoErr);
    // The in-place call has to come second, since it overwrites the image that the first call
    // reads.
    ASSERT_EQ(ippiMirror_8u_C1IR(img.data(), img.step, img.size(), c.axis), ippStsNoErr);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(out.at(i % 3, i / 3), c.expected[i]) << c.axis;
      EXPECT_EQ(img.at(i % 3, i / 3), c.expected[i]) << c.axis;
    }
  }
}

TEST(ImagePrimArith, AddScalesAndRoundsTiesToEven) {
  struct Case {
    Ipp8u a, b;
    int scale;
    Ipp8u expected;
  };
  // The sum is divided by two to the power of the scale factor, and a negative factor multiplies:
  // (10 + 20) * 2 = 60. Saturation applies to the scaled result, so (100 + 100) * 2 = 400 ends at
  // 255.
  const Case cases[] = {
      {200, 100, 0, 255},  // saturated
      {3, 4, 1, 4},        // 3.5 -> 4
      {2, 3, 1, 2},        // 2.5 -> 2
      {1, 0, 2, 0},        // 0.25 -> 0
      {3, 3, 2, 2},        // 1.5 -> 2
      {10, 20, -1, 60},    // times 2
      {100, 100, -1, 255},
  };
  for (const Case& c : cases) {
    Image<Ipp8u> src(1, 1), dst(1, 1);
    src.at(0, 0) = c.a;
    dst.at(0, 0) = c.b;
    ASSERT_EQ(ippiAdd_8u_C1IRSfs(src.data(), src.step, dst.data(), dst.step, {1, 1}, c.scale), ippStsNoErr);
    EXPECT_EQ(dst.at(0, 0), c.expected) << int(c.a) << "+" << int(c.b) << " sf " << c.scale;
  }
}

TEST(ImagePrimArith, SubtractConstantPerChannelSaturates) {
  Image<Ipp8u> img(2, 1, 3);
  img.fill({10, 20, 30, 5, 50, 255});
  const Ipp8u v[3] = {6, 25, 100};
  ASSERT_EQ(ippiSubC_8u_C3IRSfs(v, img.data(), img.step, {2, 1}, 0), ippStsNoErr);
  // Each constant goes with its own channel: 10 - 6 = 4 and 255 - 100 = 155, while 20 - 25 and 5 -
  // 6 stop at 0.
  const Ipp8u expected[6] = {4, 0, 0, 0, 25, 155};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(img.at(0, 0, i), expected[i]);
  // A one-channel call on three-channel data treats each byte as a pixel, so a width of 2 reaches
  // just the first two samples, 4 and 0.
  ASSERT_EQ(ippiSubC_8u_C1IRSfs(1, img.data(), img.step, {2, 1}, 1), ippStsNoErr);
  EXPECT_EQ(img.at(0, 0, 0), 2);  // (4 - 1) / 2 = 1.5 -> 2
  EXPECT_EQ(img.at(0, 0, 1), 0);
}

TEST(ImagePrimArith, FloatSubtractNotAndAnd) {
  Image<Ipp32f> a(2, 1), b(2, 1);
  a.fill({1.5f, 2.0f});
  b.fill({4.0f, 1.0f});
  ASSERT_EQ(ippiSub_32f_C1IR(a.data(), a.step, b.data(), b.step, {2, 1}), ippStsNoErr);
  EXPECT_EQ(b.at(0, 0), 2.5f);  // srcDst - src
  EXPECT_EQ(b.at(1, 0), -1.0f);
  Image<Ipp8u> x(2, 1), y(2, 1), z(2, 1);
  x.fill({0xF0, 0x0F});
  y.fill({0x3C, 0xFF});
  // AND keeps the bits set in both samples, 0xF0 & 0x3C = 0x30, and the NOT below flips that to
  // 0xCF.
  ASSERT_EQ(ippiAnd_8u_C1R(x.data(), x.step, y.data(), y.step, z.data(), z.step, {2, 1}), ippStsNoErr);
  EXPECT_EQ(z.at(0, 0), 0x30);
  EXPECT_EQ(z.at(1, 0), 0x0F);
  ASSERT_EQ(ippiNot_8u_C1IR(z.data(), z.step, {2, 1}), ippStsNoErr);
  EXPECT_EQ(z.at(0, 0), 0xCF);
}

TEST(ImagePrimArith, ThresholdsReplaceStrictlyBeyondTheLevel) {
  Image<Ipp8u> img(4, 1), out(4, 1);
  img.fill({9, 10, 11, 200});
  // The pixel equal to the level, 10, stays as it is; 11 is the first to be replaced. This call
  // leaves img unchanged for the in-place one that follows.
  ASSERT_EQ(ippiThreshold_GTVal_8u_C1R(img.data(), img.step, out.data(), out.step, {4, 1}, 10, 99), ippStsNoErr);
  EXPECT_EQ(std::vector<int>({out.at(0, 0), out.at(1, 0), out.at(2, 0), out.at(3, 0)}), std::vector<int>({9, 10, 99, 99}));
  ASSERT_EQ(ippiThreshold_LTVal_8u_C1IR(img.data(), img.step, {4, 1}, 10, 0), ippStsNoErr);
  EXPECT_EQ(std::vector<int>({img.at(0, 0), img.at(1, 0), img.at(2, 0), img.at(3, 0)}), std::vector<int>({0, 10, 11, 200}));
  Image<Ipp8u> rgb(1, 1, 3);
  rgb.fill({5, 50, 150});
  // The middle sample, 50, lies below its own level of 60 but above that of the first channel, so
  // mixing up the levels would replace it.
  const Ipp8u thr[3] = {4, 60, 100}, val[3] = {1, 2, 3};
  ASSERT_EQ(ippiThreshold_GTVal_8u_C3IR(rgb.data(), rgb.step, {1, 1}, thr, val), ippStsNoErr);
  EXPECT_EQ(rgb.at(0, 0, 0), 1);
  EXPECT_EQ(rgb.at(0, 0, 1), 50);
  EXPECT_EQ(rgb.at(0, 0, 2), 3);
}

TEST(ImagePrimArith, LookupByLevelsAndLinearLookup) {
  Image<Ipp8u> img(6, 1), out(6, 1);
  img.fill({0, 9, 10, 19, 20, 255});
  // A pixel from levels[i] up to but not including levels[i + 1] becomes values[i]: 19 gives 100
  // and 20 gives 200. The last level only closes the last interval, and its value shows up in no
  // result here.
  const Ipp32s levels[3] = {10, 20, 30}, values[3] = {100, 200, 0};
  ASSERT_EQ(ippiLUT_8u_C1R(img.data(), img.step, out.data(), out.step, {6, 1}, values, levels, 3), ippStsNoErr);
  // Outside levels[0]..levels[2] the pixels stay.
  EXPECT_EQ(std::vector<int>({out.at(0, 0), out.at(1, 0), out.at(2, 0), out.at(3, 0), out.at(4, 0), out.at(5, 0)}),
            std::vector<int>({0, 9, 100, 100, 200, 255}));
  // Stretch 50..150 onto 0..255, levels (0, 50, 150, 255), values (0, 0, 255, 255).
  Image<Ipp8u> ramp(5, 1);
  ramp.fill({49, 50, 100, 149, 150});
  // Between two levels the value is interpolated: 100 is halfway from 50 to 150 and gives 127.5,
  // and 149 gives 99 * 2.55 = 252.45. Equal values at both ends make the outer segments flat, so
  // 49 gives 0.
  const Ipp32s lv[4] = {0, 50, 150, 255}, vv[4] = {0, 0, 255, 255};
  ASSERT_EQ(ippiLUT_Linear_8u_C1IR(ramp.data(), ramp.step, {5, 1}, vv, lv, 4), ippStsNoErr);
  EXPECT_EQ(ramp.at(0, 0), 0);
  EXPECT_EQ(ramp.at(1, 0), 0);
  EXPECT_EQ(ramp.at(2, 0), 128);  // 127.5 -> 128 (ties to even)
  EXPECT_EQ(ramp.at(3, 0), 252);  // 252.45
  EXPECT_EQ(ramp.at(4, 0), 255);
  // One level bounds no interval, so the table is refused.
  EXPECT_EQ(ippiLUT_8u_C1R(img.data(), img.step, out.data(), out.step, {6, 1}, values, levels, 1), ippStsBadArgErr);
}

}  // namespace

namespace {

TEST(ImagePrimCopy, StepThatSplitsASampleIsAStepError) {
  std::vector<Ipp32f> a(40), b(40);
  // Four floats take 16 bytes, so a step of 18 is long enough for a row. It is refused because it
  // is no multiple of 4, which would start the second row in the middle of a float.
  EXPECT_EQ(ippiConvert_8u32f_C1R(reinterpret_cast<Ipp8u*>(a.data()), 16, b.data(), 18, {4, 2}), ippStsStepErr);
}

}  // namespace
