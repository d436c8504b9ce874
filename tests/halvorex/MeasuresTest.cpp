// Histogram and profile measures.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <vector>

#include "HalvorexTestSupport.h"
#include "halvorex/color_points.h"
#include "halvorex/ippi_measures.h"

namespace {

// Checks the histogram, range, strip and template measures on small synthetic images and
// hand-filled histograms whose results can be worked out on paper. The fixture binds the
// image-primitive libraries before each test and skips the test when they are not built. Several
// output variables are preset or carry an earlier result, so a check on them also shows that the
// call wrote them.
class Measures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
  }
};

TEST_F(Measures, DynamicRangesOfUniformAndSplitRectangles) {
  cv::Mat flat(6, 10, CV_8UC1, cv::Scalar(77));
  const IppiRect r{0, 0, 10, 6};
  int32_t w = 9, lo = 9, hi = 9, mean = 9;
  ASSERT_EQ(halvorex::ippDynamicRange_8u_C1R(flat.data, int(flat.step), &r, 10, &w, &lo, &hi, &mean), 0);
  EXPECT_EQ(lo, 77);
  EXPECT_EQ(hi, 77);
  // The grey measure gives 0 as the width of a flat image, while the three-channel one below gives
  // 1 for the same grey, so the two widths are not interchangeable.
  EXPECT_EQ(w, 0);
  EXPECT_EQ(mean, 77);
  cv::Mat grey3(6, 10, CV_8UC3, cv::Scalar::all(77));
  ASSERT_EQ(halvorex::ippDynamicRange_8u_C3R(grey3.data, int(grey3.step), &r, 10.0f, &w, &lo, &hi, &mean), 0);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(mean, 77);
  // Half dark (20), half bright (200): 10 % from each end.
  cv::Mat split(6, 10, CV_8UC1, cv::Scalar(20));
  split(cv::Rect(5, 0, 5, 6)).setTo(200);
  ASSERT_EQ(halvorex::ippDynamicRange_8u_C1R(split.data, int(split.step), &r, 10, &w, &lo, &hi, nullptr), 0);
  EXPECT_EQ(lo, 20);
  EXPECT_EQ(hi, 200);
  EXPECT_EQ(w, 180);
  EXPECT_EQ(halvorex::ippDynamicRange_8u_C1R(nullptr, 10, &r, 10, &w, &lo, &hi, nullptr), -1);
  // w held 180 from the call above, so 0 here shows that a refused call still resets its output.
  EXPECT_EQ(w, 0);
  // Channel ranges: sample 2 first.
  cv::Mat colour(4, 4, CV_8UC3, cv::Scalar(10, 100, 200));
  int32_t ws[3], ls[3], hs[3], ms[3];
  const IppiRect r4{0, 0, 4, 4};
  ASSERT_EQ(halvorex::ippChannelRanges_8u_C3R(colour.data, int(colour.step), &r4, 5.0f, ws, ls, hs, ms), 0);
  // The lows come with the samples reversed: entry 0 is sample 2 (200) and entry 2 is sample 0
  // (10), while the means below keep sample order.
  EXPECT_EQ(ls[0], 200);
  EXPECT_EQ(ls[2], 10);
  EXPECT_EQ(ws[1], 1);
  EXPECT_EQ(ms[0], 10);  // means in sample order
  EXPECT_EQ(halvorex::ippChannelRanges_8u_C3R(colour.data, int(colour.step), &r4, 5.0f, nullptr, ls, hs, ms),
            halvorex::kErrMissingArgument);
}

TEST_F(Measures, HistogramRangesCentroidsAndPeaks) {
  std::vector<int32_t> one(256, 0);
  one[42] = 10;
  int32_t w, lo, hi;
  ASSERT_EQ(halvorex::ippHistogramRange(one.data(), 256, 10.0f, &w, &lo, &hi), 0);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(lo, 42);
  EXPECT_EQ(hi, 42);
  EXPECT_EQ(halvorex::ippHistogramRange(nullptr, 256, 10.0f, &w, &lo, &hi), halvorex::kErrMissingArgument);
  EXPECT_EQ(halvorex::ippHistogramRangeByCount(one.data(), 256, 11, &w, &lo, &hi), halvorex::kErrStepOrNoRange);
  EXPECT_EQ(halvorex::ippHistogramCentroid(one.data(), 0, 255), 42);
  EXPECT_EQ(halvorex::ippHistogramCentroid(one.data(), 0, 10), -1);  // empty slice
  // The last level is inclusive: 255 is accepted above for 256 entries, but 256 lies past the end
  // and gives -1, the same value as an empty slice.
  EXPECT_EQ(halvorex::ippHistogramCentroid(one.data(), 5, 256), -1);

  std::vector<int32_t> zero(256, 0);
  int32_t level = 9, share = 9;
  ASSERT_EQ(halvorex::ippHistogramPeak(zero.data(), 256, 5, &level, &share), 0);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(share, 0);
  // Four levels cannot hold a window of 5, so this is refused, unlike the empty histogram above,
  // which succeeds with zeros.
  EXPECT_EQ(halvorex::ippHistogramPeak(zero.data(), 4, 5, &level, &share), halvorex::kErrSizeOrRange);

  // Two peaks; p = 0 extracts until nothing is left.
  std::vector<int32_t> two(256, 0);
  two[30] = 50, two[31] = 50, two[200] = 20;
  ASSERT_EQ(halvorex::ippHistogramPeak(two.data(), 256, 4, &level, &share), 0);
  EXPECT_EQ(level, 30);  // centroid of 30 and 31: 30.5 truncated
  EXPECT_EQ(share, 83);
  std::vector<int32_t> map(256), labels(256);
  ASSERT_EQ(halvorex::ippHistogramPeaks(two.data(), map.data(), labels.data(), 256, 4, 0), 0);
  // map carries a peak's total at its centroid, 50 + 50 at level 30. labels sends level 31 to that
  // centroid, and a level outside the peaks keeps its own number, as 100 does.
  EXPECT_EQ(map[30], 100);
  EXPECT_EQ(map[200], 20);
  EXPECT_EQ(labels[31], 30);
  EXPECT_EQ(labels[100], 100);

  // A circular peak across level 0 stays below 256.
  std::vector<int32_t> hue(256, 0);
  // The four filled levels are neighbours only when 255 wraps to 0; a plain mean would give 510 /
  // 4 = 127, far from the peak.
  hue[254] = 30, hue[255] = 30, hue[0] = 30, hue[1] = 30;
  ASSERT_EQ(halvorex::ippHistogramPeaksCircular(hue.data(), map.data(), labels.data(), 256, 6, 0), 0);
  int found = -1;
  for (int i = 0; i < 256; ++i)
    if (map[i] == 120) found = i;
  ASSERT_GE(found, 0);
  EXPECT_TRUE(found <= 2 || found >= 253) << found;
  // A one-level window still ends.
  ASSERT_EQ(halvorex::ippHistogramPeaksCircular(hue.data(), map.data(), nullptr, 256, 1, 0), 0);
}

TEST_F(Measures, RowColumnStripsAndTemplates) {
  cv::Mat img(8, 12, CV_8UC1, cv::Scalar(200));
  img.row(2).setTo(30);
  // Written after the row, the column wins where they cross: row 2 has one pixel of 60, and column
  // 5 is 60 throughout.
  img.col(5).setTo(60);
  const IppiRect r{0, 0, 12, 8};
  std::vector<int32_t> rows(8), cols(12);
  ASSERT_EQ(halvorex::ippRowDarkLevel_8u_C1R(img.data, int(img.step), &r, 10, rows.data()), 0);
  EXPECT_EQ(rows[2], 30);
  EXPECT_EQ(rows[0], 188);  // bins 60 (1) and 200 (11): 2272 / 12 - 1
  ASSERT_EQ(halvorex::ippColumnDarkLevel_8u_C1R(img.data, int(img.step), &r, 10, cols.data()), 0);
  EXPECT_EQ(cols[5], 60);
  EXPECT_EQ(cols[0], 179);  // bins 30 (1) and 200 (7): 1438 / 8 - 1
  std::vector<double> means(4), devs(4);
  ASSERT_EQ(halvorex::ippStripMeanStdDev_8u_C1R(img.data, int(img.step), &r, 9, means.data(), devs.data()), 0);
  ASSERT_EQ(halvorex::ippStripMeanStdDev_8u_C1R(img.data, int(img.step), &r, 4, means.data(), devs.data()), 0);
  EXPECT_GT(devs[0], 0.0);
  EXPECT_EQ(halvorex::ippStripMeanStdDev_8u_C1R(img.data, int(img.step), &r, 0, means.data(), devs.data()), -6);

  // Template as large as the search rectangle: the one position (0, 0).
  cv::Mat src(20, 30, CV_8UC1);
  cv::randu(src, 0, 256);
  const IppiSize size{30, 20};
  const IppiRect search{4, 3, 10, 8};
  // The search rectangle counts y from the last row in memory, so y = 3 with height 8 covers rows
  // 20 - 3 - 8 = 9 to 16 of src.
  cv::Mat tpl = src(cv::Rect(4, 20 - 3 - 8, 10, 8)).clone();
  const IppiSize tsize{10, 8};
  std::vector<uint8_t> corr(100);
  int32_t pos[2] = {7, 7};
  float value = -1;
  ASSERT_EQ(halvorex::ippMatchTemplate_8u_C1R(src.data, int(src.step), &size, &search, tpl.data, int(tpl.step), &tsize,
                                              corr.data(), 10, nullptr, pos, &value),
            0);
  EXPECT_EQ(pos[0], 0);
  EXPECT_EQ(pos[1], 0);
  EXPECT_GE(value, 250.0f);
  const IppiSize big{11, 8};
  EXPECT_EQ(halvorex::ippMatchTemplate_8u_C1R(src.data, int(src.step), &size, &search, tpl.data, int(tpl.step), &big,
                                              corr.data(), 10, nullptr, pos, &value),
            -5);
}

}  // namespace
