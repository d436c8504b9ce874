// Sums, means, extremes with positions, histograms, counts and template
// matching.
#include "ImagePrimTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

using imageprim_test::Image;

namespace {

// Checks the ippi statistics calls in three ways: against small images worked out by hand, against
// plain loops that count sample by sample, and against OpenCV's template matching. The images
// carry their own row step, which is passed with the data pointer to the calls. Result variables
// often start at impossible values such as -1, so a call that reports success without writing its
// answer, or that adds to what was there, is noticed.
TEST(ImagePrimStats, SumMeanAndExtremesWithFirstPosition) {
  Image<Ipp8u> img(3, 2);
  img.fill({5, 1, 9, 9, 1, 7});
  Ipp64f sum = 0, mean = 0;
  ASSERT_EQ(ippiSum_8u_C1R(img.data(), img.step, img.size(), &sum), ippStsNoErr);
  EXPECT_EQ(sum, 32.0);
  ASSERT_EQ(ippiMean_8u_C1R(img.data(), img.step, img.size(), &mean), ippStsNoErr);
  EXPECT_DOUBLE_EQ(mean, 32.0 / 6);
  Ipp8u v = 0;
  int x = -1, y = -1;
  ASSERT_EQ(ippiMinIndx_8u_C1R(img.data(), img.step, img.size(), &v, &x, &y), ippStsNoErr);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 0);
  // The 9 stands at (2, 0) and at (0, 1). Rows are searched first, since a search down the columns
  // would meet (0, 1) earlier.
  ASSERT_EQ(ippiMaxIndx_8u_C1R(img.data(), img.step, img.size(), &v, &x, &y), ippStsNoErr);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 0);
  Ipp8u mn = 0, mx = 0;
  ASSERT_EQ(ippiMinMax_8u_C1R(img.data(), img.step, img.size(), &mn, &mx), ippStsNoErr);
  EXPECT_EQ(mn, 1);
  EXPECT_EQ(mx, 9);
  // A region of one pixel with the step of the full image: only the 5 may be seen, although the
  // image's minimum is 1.
  ASSERT_EQ(ippiMin_8u_C1R(img.data(), img.step, {1, 1}, &mn), ippStsNoErr);
  EXPECT_EQ(mn, 5);
  Image<Ipp32f> f(2, 2);
  f.fill({0.5f, -1.0f, 3.25f, 3.25f});
  Ipp32f fv = 0;
  ASSERT_EQ(ippiMaxIndx_32f_C1R(f.data(), f.step, f.size(), &fv, &x, &y), ippStsNoErr);
  EXPECT_EQ(fv, 3.25f);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 1);
  Image<Ipp8u> rgb(2, 1, 3);
  rgb.fill({1, 2, 3, 4, 5, 7});
  Ipp64f m3[3];
  // Each channel has its own mean: (1 + 4) / 2 = 2.5 for the first and (3 + 7) / 2 = 5 for the
  // third.
  ASSERT_EQ(ippiMean_8u_C3R(rgb.data(), rgb.step, {2, 1}, m3), ippStsNoErr);
  EXPECT_EQ(m3[0], 2.5);
  EXPECT_EQ(m3[2], 5.0);
}

TEST(ImagePrimStats, HistogramBinsAreHalfOpen) {
  Image<Ipp8u> img(6, 1);
  img.fill({0, 1, 2, 3, 255, 4});
  // Four levels bound three bins: [0, 2) takes 0 and 1, [2, 4) takes 2 and 3, [4, 256) takes 255
  // and 4. The last level is exclusive, so it must be 256 for a 255 to be counted.
  const Ipp32s levels[4] = {0, 2, 4, 256};
  Ipp32s hist[3] = {-1, -1, -1};
  ASSERT_EQ(ippiHistogramRange_8u_C1R(img.data(), img.step, {6, 1}, hist, levels, 4), ippStsNoErr);
  EXPECT_EQ(hist[0], 2);
  EXPECT_EQ(hist[1], 2);
  EXPECT_EQ(hist[2], 2);
  // Levels must rise strictly; the repeated 5 would make a bin that can hold nothing, and the call
  // refuses it.
  const Ipp32s bad[3] = {0, 5, 5};
  EXPECT_EQ(ippiHistogramRange_8u_C1R(img.data(), img.step, {6, 1}, hist, bad, 3), ippStsBadArgErr);
  // 257 levels 0..256 on three samples.
  Image<Ipp8u> rgb(2, 1, 3);
  rgb.fill({7, 8, 9, 7, 0, 255});
  std::vector<Ipp32s> lv(257);
  for (int i = 0; i < 257; ++i) lv[i] = i;
  std::vector<Ipp32s> h0(256), h1(256), h2(256);
  Ipp32s* hp[3] = {h0.data(), h1.data(), h2.data()};
  const Ipp32s* lp[3] = {lv.data(), lv.data(), lv.data()};
  // These are counts of levels, one more than the 256 bins that each output array provides.
  int n[3] = {257, 257, 257};
  ASSERT_EQ(ippiHistogramRange_8u_C3R(rgb.data(), rgb.step, {2, 1}, hp, lp, n), ippStsNoErr);
  EXPECT_EQ(h0[7], 2);
  EXPECT_EQ(h1[8], 1);
  EXPECT_EQ(h1[0], 1);
  EXPECT_EQ(h2[255], 1);
}

// Histograms as counted sample by sample, bin by bin: one plane and three,
// widths around steps of four samples, runs of one value and bins of one
// level, of several and reaching past the samples' range.
TEST(ImagePrimStats, HistogramRangeAsCountedOneByOne) {
  const std::vector<Ipp32s> everyLevel = [] {
    std::vector<Ipp32s> v(257);
    for (int i = 0; i < 257; ++i) v[static_cast<size_t>(i)] = i;
    return v;
  }();
  // The outer bins reach past the sample range: [-5, 0) must stay at 0 and [255, 300) can only
  // collect 255. [0, 1) and [100, 101) hold a single value each.
  const std::vector<Ipp32s> someLevels = {-5, 0, 1, 17, 100, 101, 200, 255, 300};
  for (int width : {1, 3, 4, 5, 8, 13, 64, 257}) {
    for (const std::vector<Ipp32s>* levels : {&everyLevel, &someLevels}) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", " << levels->size() << " levels");
      const int bins = static_cast<int>(levels->size()) - 1;
      Image<Ipp8u> rgb(width, 3, 3);
      rgb.randomize(static_cast<uint64_t>(width));
      // The run lies in the middle channel, which is also tested alone below. 101 is itself a
      // level, so in the second set the whole run belongs to [101, 200) and not to [100, 101). At
      // width 1 there is no run.
      for (int x = 0; x < width / 2; ++x) rgb.at(x, 1, 1) = 101;  // a run of one value
      // The slow reference: a sample goes to bin k when level k <= v < level k + 1, and to no bin
      // if none fits. It reads the image by reference, so it must be called after the pixels are
      // final. With one channel it reads the middle plane, matching the copy made below.
      auto expected = [&](int channels, int channel) {
        std::vector<Ipp32s> h(static_cast<size_t>(bins), 0);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < width; ++x) {
            const int v = channels == 1 ? rgb.at(x, y, 1) : rgb.at(x, y, channel);
            for (int k = 0; k < bins; ++k)
              if ((*levels)[static_cast<size_t>(k)] <= v && v < (*levels)[static_cast<size_t>(k) + 1]) ++h[static_cast<size_t>(k)];
          }
        return h;
      };
      std::vector<Ipp32s> h[3];
      // Starting from -1 shows that the call clears its bins itself: adding to old contents would
      // leave each total one short.
      for (auto& one : h) one.assign(static_cast<size_t>(bins), -1);
      Ipp32s* hp[3] = {h[0].data(), h[1].data(), h[2].data()};
      const Ipp32s* lp[3] = {levels->data(), levels->data(), levels->data()};
      int n[3] = {bins + 1, bins + 1, bins + 1};
      ASSERT_EQ(ippiHistogramRange_8u_C3R(rgb.data(), rgb.step, rgb.size(), hp, lp, n), ippStsNoErr);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(h[c], expected(3, c)) << "plane " << c;
      // The middle plane alone, as a one-plane image.
      Image<Ipp8u> plane(width, 3);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < width; ++x) plane.at(x, y) = rgb.at(x, y, 1);
      std::vector<Ipp32s> one(static_cast<size_t>(bins), -1);
      ASSERT_EQ(ippiHistogramRange_8u_C1R(plane.data(), plane.step, plane.size(), one.data(), levels->data(), bins + 1),
                ippStsNoErr);
      EXPECT_EQ(one, expected(1, 1));
    }
  }
}

TEST(ImagePrimStats, CountInRangeIsInclusive) {
  Image<Ipp8u> img(5, 1);
  img.fill({9, 10, 15, 20, 21});
  int count = 0;
  ASSERT_EQ(ippiCountInRange_8u_C1R(img.data(), img.step, {5, 1}, &count, 10, 20), ippStsNoErr);
  EXPECT_EQ(count, 3);
  // Reversed bounds are an error, not an empty range with a count of 0.
  EXPECT_EQ(ippiCountInRange_8u_C1R(img.data(), img.step, {5, 1}, &count, 20, 10), ippStsBadArgErr);
  Image<Ipp8u> rgb(2, 1, 3);
  rgb.fill({1, 2, 3, 4, 5, 6});
  int counts[3];
  // Each channel has its own range: 1 and 4 both lie in 0..4, of 2 and 5 only 5 lies in 3..5, and
  // neither 3 nor 6 reaches 7..9.
  Ipp8u lo[3] = {0, 3, 7}, hi[3] = {4, 5, 9};
  ASSERT_EQ(ippiCountInRange_8u_C3R(rgb.data(), rgb.step, {2, 1}, counts, lo, hi), ippStsNoErr);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[2], 0);
}

// One plane's count as counted sample by sample: widths around the steps of
// sixteen samples and past 255 such steps, ranges of one value, of all and
// at both ends, and rows whose step holds more than the pixels.
TEST(ImagePrimStats, CountInRangeAsCountedOneByOne) {
  struct Case {
    int width, height;
    Ipp8u lower, upper;
  };
  // 4080 is 255 steps of sixteen. With the range 0 to 255 every sample counts, so a tally of eight
  // bits per lane would be exactly full there and would wrap at width 9000. 15, 17, 31 and 33
  // leave remainders beside whole steps.
  const Case cases[] = {{1, 1, 0, 255},   {15, 2, 10, 20},  {16, 3, 0, 0},     {17, 2, 255, 255},
                        {31, 4, 7, 200},  {33, 1, 128, 128}, {100, 5, 0, 127}, {4079, 2, 1, 254},
                        {4080, 1, 0, 255}, {4100, 3, 50, 60}, {9000, 1, 0, 3}, {9000, 2, 0, 255}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << " x " << k.height << ", " << int(k.lower) << " to " << int(k.upper));
    Image<Ipp8u> img(k.width, k.height);
    img.randomize(static_cast<uint64_t>(k.width));
    // Some runs of one value, so that whole steps fall in or out of range.
    for (int x = 0; x < k.width / 3; ++x) img.at(x, 0) = k.lower;
    int want = 0;
    for (int y = 0; y < k.height; ++y)
      for (int x = 0; x < k.width; ++x) want += img.at(x, y) >= k.lower && img.at(x, y) <= k.upper ? 1 : 0;
    int count = -1;
    ASSERT_EQ(ippiCountInRange_8u_C1R(img.data(), img.step, img.size(), &count, k.lower, k.upper), ippStsNoErr);
    EXPECT_EQ(count, want);
  }
}

TEST(ImagePrimStats, NormalisedCrossCorrelationByHand) {
  // A template of width 2 fits into a source of width 3 at 3 - 2 + 1 = 2 positions, which sets the
  // output width.
  Image<Ipp32f> src(3, 1), tpl(2, 1), dst(2, 1);
  src.fill({1, 2, 2});
  tpl.fill({1, 1});
  ASSERT_EQ(ippiCrossCorrValid_Norm_32f_C1R(src.data(), src.step, src.size(), tpl.data(), tpl.step, tpl.size(),
                                            dst.data(), dst.step),
            ippStsNoErr);
  // The window (1, 2) against (1, 1) has product sum 3 and square sums 5 and 2, giving about
  // 0.949. The next window (2, 2) is a multiple of the template, so it scores 1 whatever its
  // brightness.
  EXPECT_NEAR(dst.at(0, 0), 3.0 / std::sqrt(2.0 * 5.0), 1e-5);
  EXPECT_NEAR(dst.at(1, 0), 1.0, 1e-5);
  EXPECT_TRUE(dst.paddingIntact());
  // Source and template are swapped: a template wider than the source has no valid position, so
  // the sizes are refused.
  EXPECT_EQ(ippiCrossCorrValid_Norm_32f_C1R(tpl.data(), tpl.step, tpl.size(), src.data(), src.step, src.size(),
                                            dst.data(), dst.step),
            ippStsSizeErr);
}

TEST(ImagePrimStats, CorrelationCoefficientScaledBy256Saturates) {
  // Template equal to the window: coefficient 1 -> 256 -> 255; reversed:
  // coefficient -1 -> 0; a shifted ramp half-correlates.
  Image<Ipp8u> src(4, 1), tpl(3, 1), dst(2, 1);
  // Means are removed before correlating. The second window becomes (0, 10, -10) and the template
  // (-10, 0, 10): product sum -100 over square sums of 200 each gives -0.5, and a negative value
  // clips to 0.
  src.fill({10, 20, 30, 10});
  tpl.fill({10, 20, 30});
  ASSERT_EQ(ippiCrossCorrValid_NormLevel_8u_C1RSfs(src.data(), src.step, src.size(), tpl.data(), tpl.step,
                                                   tpl.size(), dst.data(), dst.step, -8),
            ippStsNoErr);
  EXPECT_EQ(dst.at(0, 0), 255);
  // Window (20, 30, 10) against (10, 20, 30): coefficient -0.5 -> 0.
  EXPECT_EQ(dst.at(1, 0), 0);
  // Factor -7 multiplies by 128 instead of 256, so a coefficient of 1 fits in eight bits and
  // appears unclipped.
  ASSERT_EQ(ippiCrossCorrValid_NormLevel_8u_C1RSfs(src.data(), src.step, src.size(), tpl.data(), tpl.step,
                                                   tpl.size(), dst.data(), dst.step, -7),
            ippStsNoErr);
  EXPECT_EQ(dst.at(0, 0), 128);
}

TEST(ImagePrimStats, CrossCorrelationMatchesOpenCvOnRandomImages) {
  struct Case {
    int w, h, tw, th, pad;
  };
  // The last case has a template as large as the source, leaving a single output pixel. Where pad
  // is not 0, source and template get different padding, so mixing up their steps would show.
  for (const Case& c : {Case{32, 20, 5, 4, 0}, Case{41, 17, 9, 9, 13}, Case{64, 8, 64, 8, 3}}) {
    Image<Ipp32f> src(c.w, c.h, 1, c.pad * 4), tpl(c.tw, c.th, 1, c.pad * 8), dst(c.w - c.tw + 1, c.h - c.th + 1, 1, 4);
    src.randomize(c.w);
    tpl.randomize(c.th);
    ASSERT_EQ(ippiCrossCorrValid_Norm_32f_C1R(src.data(), src.step, src.size(), tpl.data(), tpl.step, tpl.size(),
                                              dst.data(), dst.step),
              ippStsNoErr);
    cv::Mat ref;
    cv::matchTemplate(src.mat(), tpl.mat(), ref, cv::TM_CCORR_NORMED);
    // The infinity norm is the largest single difference, so one bad pixel is enough to fail.
    EXPECT_LE(cv::norm(ref, dst.mat(), cv::NORM_INF), 1e-5) << c.w << "x" << c.h;
    EXPECT_TRUE(dst.paddingIntact());
  }
}

}  // namespace
