// One-dimensional signal primitives.
#include "ImagePrimTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the one-dimensional ipps calls on short hand-made arrays and compares status codes and
// results with values worked out by hand. Each test owns its buffers, but inside a test the output
// of one call is often the input of the next, so reordering calls changes the expected numbers.
// Statuses whose results are read afterwards are asserted, while refused arguments are only
// expected, so the rest still runs.
TEST(ImagePrimSignal, FillCopyConvertAndAllocate) {
  Ipp8u* bytes = ippsMalloc_8u(16);
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(ippsSet_8u(7, bytes, 16), ippStsNoErr);
  EXPECT_EQ(bytes[15], 7);
  ippsFree(bytes);
  EXPECT_EQ(ippsMalloc_8u(0), nullptr);
  std::vector<Ipp64f> d(3);
  ASSERT_EQ(ippsSet_64f(1.5, d.data(), 3), ippStsNoErr);
  std::vector<Ipp64f> e(3);
  ASSERT_EQ(ippsCopy_64f(d.data(), e.data(), 3), ippStsNoErr);
  EXPECT_EQ(e[2], 1.5);
  std::vector<Ipp32s> s = {-3, 0, 7};
  ASSERT_EQ(ippsConvert_32s64f(s.data(), e.data(), 3), ippStsNoErr);
  EXPECT_EQ(e[0], -3.0);
  // The count is 2 on a three-element vector: the last element must keep its 7, which shows that
  // nothing is written past the count.
  ASSERT_EQ(ippsSet_32s(-1, s.data(), 2), ippStsNoErr);
  EXPECT_EQ(s, std::vector<Ipp32s>({-1, -1, 7}));
  EXPECT_EQ(ippsSet_32s(0, nullptr, 2), ippStsNullPtrErr);
  EXPECT_EQ(ippsSet_32s(0, s.data(), 0), ippStsSizeErr);
}

TEST(ImagePrimSignal, Arithmetic) {
  std::vector<Ipp64f> a = {1, 2, 3}, b = {4, 5, 6}, c(3, 1.0);
  ASSERT_EQ(ippsMul_64f(a.data(), b.data(), c.data(), 3), ippStsNoErr);
  EXPECT_EQ(c, std::vector<Ipp64f>({4, 10, 18}));
  // Adds onto what the multiplication left in c: 4 + 1*4 = 8, 10 + 2*5 = 20 and 18 + 3*6 = 36.
  ASSERT_EQ(ippsAddProduct_64f(a.data(), b.data(), c.data(), 3), ippStsNoErr);
  EXPECT_EQ(c, std::vector<Ipp64f>({8, 20, 36}));
  ASSERT_EQ(ippsDivC_64f_I(4.0, c.data(), 3), ippStsNoErr);
  EXPECT_EQ(c, std::vector<Ipp64f>({2, 5, 9}));
  // The refused division must leave c at {2, 5, 9}, because the normalisation and the mean below
  // still read it.
  EXPECT_EQ(ippsDivC_64f_I(0.0, c.data(), 3), ippStsDivByZeroErr);
  // Subtracts 2.0 and divides by 0.07: (9 - 2) / 0.07 = 100, within a tolerance because 0.07 has
  // no exact binary form.
  ASSERT_EQ(ippsNormalize_64f(c.data(), a.data(), 3, 2.0, 0.07), ippStsNoErr);
  EXPECT_NEAR(a[2], 100.0, 1e-9);
  EXPECT_EQ(ippsNormalize_64f(c.data(), a.data(), 3, 2.0, 0.0), ippStsDivByZeroErr);
  Ipp64f mean = 0;
  ASSERT_EQ(ippsMean_64f(c.data(), 3, &mean), ippStsNoErr);
  EXPECT_NEAR(mean, 16.0 / 3, 1e-12);
  std::vector<Ipp8u> x = {0xF0, 0x3C}, y = {0x0F, 0xFF}, z(2);
  ASSERT_EQ(ippsAnd_8u(x.data(), y.data(), z.data(), 2), ippStsNoErr);
  EXPECT_EQ(z, std::vector<Ipp8u>({0x00, 0x3C}));
}

TEST(ImagePrimSignal, ThresholdsClipAtTheLevel) {
  std::vector<Ipp64f> v = {-2, 0.5, 3, 10}, out(4);
  ASSERT_EQ(ippsThreshold_GT_64f(v.data(), out.data(), 4, 3.0), ippStsNoErr);
  EXPECT_EQ(out, std::vector<Ipp64f>({-2, 0.5, 3, 3}));
  ASSERT_EQ(ippsThreshold_LT_64f_I(v.data(), 4, 0.0), ippStsNoErr);
  EXPECT_EQ(v, std::vector<Ipp64f>({0, 0.5, 3, 10}));
  ASSERT_EQ(ippsThreshold_GT_64f_I(v.data(), 4, 1.0), ippStsNoErr);
  EXPECT_EQ(v, std::vector<Ipp64f>({0, 0.5, 1, 1}));
}

TEST(ImagePrimSignal, ExtremesGiveTheFirstIndex) {
  // Both extremes occur twice, so a search that kept the last match would answer 3 and 4 instead
  // of 1 and 2.
  const std::vector<Ipp64f> v = {3, -1, 7, -1, 7};
  Ipp64f mn = 0, mx = 0;
  int imn = -1, imx = -1;
  ASSERT_EQ(ippsMinMaxIndx_64f(v.data(), 5, &mn, &imn, &mx, &imx), ippStsNoErr);
  EXPECT_EQ(mn, -1);
  EXPECT_EQ(imn, 1);
  EXPECT_EQ(mx, 7);
  EXPECT_EQ(imx, 2);
  ASSERT_EQ(ippsMinIndx_64f(v.data(), 5, &mn, &imn), ippStsNoErr);
  EXPECT_EQ(imn, 1);
  ASSERT_EQ(ippsMaxIndx_64f(v.data(), 5, &mx, &imx), ippStsNoErr);
  EXPECT_EQ(imx, 2);
  const std::vector<Ipp32f> f = {0.5f, 2.5f, 2.5f};
  Ipp32f fm = 0;
  ASSERT_EQ(ippsMaxIndx_32f(f.data(), 3, &fm, &imx), ippStsNoErr);
  EXPECT_EQ(imx, 1);
  const std::vector<Ipp32s> s = {4, 9, 1};
  Ipp32s sm = 0;
  ASSERT_EQ(ippsMaxIndx_32s(s.data(), 3, &sm, &imx), ippStsNoErr);
  EXPECT_EQ(sm, 9);
  EXPECT_EQ(ippsMaxIndx_32s(s.data(), 0, &sm, &imx), ippStsSizeErr);
}

TEST(ImagePrimSignal, MedianRepeatsTheEndElements) {
  std::vector<Ipp32s> v = {5, 1, 9, 2, 8};
  // The result overwrites the input, yet windows must hold the original samples: at index 2 a
  // window seeing the new 5 instead of the old 1 would give 5, not 2.
  ASSERT_EQ(ippsFilterMedian_32s_I(v.data(), 5, 3), ippStsNoErr);
  // Windows: (5 5 1) (5 1 9) (1 9 2) (9 2 8) (2 8 8).
  EXPECT_EQ(v, std::vector<Ipp32s>({5, 5, 2, 8, 8}));
  std::vector<Ipp64f> d = {0, 10, 0, 0, 10, 10, 0};
  ASSERT_EQ(ippsFilterMedian_64f_I(d.data(), 7, 5), ippStsNoErr);
  EXPECT_EQ(d, std::vector<Ipp64f>({0, 0, 0, 10, 0, 0, 0}));
  EXPECT_EQ(ippsFilterMedian_64f_I(d.data(), 7, 4), ippStsMaskSizeErr);
}

TEST(ImagePrimSignal, ScaledSumRoundsTiesToEven) {
  const std::vector<Ipp32s> v = {1, 2, 2};  // 5
  Ipp32s sum = 0;
  ASSERT_EQ(ippsSum_32s_Sfs(v.data(), 3, &sum, 0), ippStsNoErr);
  EXPECT_EQ(sum, 5);
  // Scale factor 1 halves the sum: 5 / 2 = 2.5 goes to the even 2, where rounding halves up would
  // give 3.
  ASSERT_EQ(ippsSum_32s_Sfs(v.data(), 3, &sum, 1), ippStsNoErr);
  EXPECT_EQ(sum, 2);  // 2.5
  const std::vector<Ipp32s> big = {2000000000, 2000000000};
  // The true sum, 4000000000, does not fit in 32 signed bits and must stop at the maximum instead
  // of wrapping to a negative number.
  ASSERT_EQ(ippsSum_32s_Sfs(big.data(), 2, &sum, 0), ippStsNoErr);
  EXPECT_EQ(sum, 2147483647);
}

}  // namespace
