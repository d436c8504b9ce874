// Histogram levels and threshold rules, checked against the rules they
// implement (isodata rounds, percentile levels, the value rules per branch).
#include <array>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "dochelpers/image_ops.h"
#include "results/image/buffer_image.h"

namespace {

std::array<int32_t, 256> Counts(std::initializer_list<std::pair<int, int>> bins) {
  std::array<int32_t, 256> h{};
  for (auto [level, count] : bins) h[static_cast<size_t>(level)] = count;
  return h;
}

cv::Mat Ramp(int from, int to) {
  cv::Mat m(1, to - from + 1, CV_8UC1);
  for (int i = 0; i < m.cols; ++i) m.at<uint8_t>(i) = static_cast<uint8_t>(from + i);
  return m;
}

}  // namespace

TEST(Isodata, RangesWithoutCountsAndSingleBins) {
  auto h = Counts({{40, 3}});
  int32_t level = -1;
  IsodataThreshold(h.data(), &level, 100, 200);  // nothing in range
  EXPECT_EQ(level, 150);
  IsodataThreshold(h.data(), &level, 60, 10);  // start >= end
  EXPECT_EQ(level, 35);
  IsodataThreshold(h.data(), &level, 0, 256);
  EXPECT_EQ(level, 40);
  // Two equal modes: the level settles midway.
  auto two = Counts({{50, 10}, {200, 10}});
  IsodataThreshold(two.data(), &level, 0, 256);
  EXPECT_EQ(level, 125);
  // Unequal modes: first mean 80 -> means 50 and 200 -> 125, stable.
  auto skew = Counts({{50, 80}, {200, 40}, {90, 1}});
  IsodataThreshold(skew.data(), &level, 0, 256);
  EXPECT_EQ(level, 125);
}

TEST(Isodata, ImageLevelsLeaveBlackOut) {
  cv::Mat m(10, 30, CV_8UC1, cv::Scalar(0));
  m(cv::Rect(0, 0, 10, 5)).setTo(100);
  m(cv::Rect(10, 0, 10, 5)).setTo(200);
  CBufferImage view;
  ASSERT_EQ(bufferImageFromMat(m, view), 0);
  int32_t main = 0, lower = 0, upper = 0;
  ASSERT_EQ(IsodataThresholdsOfImage(view, &main, &lower, &upper), 0);
  EXPECT_EQ(main, 150);  // the many black pixels take no part
  EXPECT_EQ(lower, 100);
  EXPECT_EQ(upper, 200);
  CBufferImage empty;
  EXPECT_EQ(IsodataThresholdsOfImage(empty, &main, &lower, &upper), -1);

  int32_t level = -7;
  ImageIsodataThreshold(cv::Mat(), &level, 256);
  EXPECT_EQ(level, -7);
  ImageIsodataThreshold(m(cv::Rect(0, 0, 20, 5)), &level, 256);
  EXPECT_EQ(level, 150);
  ImageIsodataThreshold(m(cv::Rect(0, 0, 20, 5)), &level, 120);  // only the 100 mode counts
  EXPECT_EQ(level, 100);
}

TEST(Histograms, DirectCountingMatchesCalcHist) {
  cv::Mat small(40, 50, CV_8UC1), large(60, 50, CV_8UC1);
  cv::randu(small, 0, 256);
  cv::randu(large, 0, 256);
  for (const cv::Mat* m : {&small, &large}) {
    CBufferImage view;
    bufferImageFromMat(*m, view);
    int32_t counts[256];
    ImageInterfaceHistogram(view, counts);
    std::vector<int32_t> reference;
    ASSERT_EQ(CalcHistogram(*m, reference, 256, 0, 256), 0);
    EXPECT_EQ(std::vector<int32_t>(counts, counts + 256), reference) << m->total();
  }
  int32_t untouched[256];
  untouched[0] = 77;
  CBufferImage none;
  ImageInterfaceHistogram(none, untouched);
  EXPECT_EQ(untouched[0], 77);
}

TEST(Histograms, PercentileSpread) {
  int32_t low = -1, high = -1, spread = -1;
  EXPECT_EQ(HistogramSpreadOfArray(nullptr, 0, 0, &low, &high, &spread), -1);
  auto h = Counts({{10, 5}, {20, 5}, {200, 5}});
  // Low: the running sum first exceeds 4 at 10; high: from the top at 200.
  EXPECT_EQ(HistogramSpreadOfArray(h.data(), 4, 4, &low, &high, &spread), 0);
  EXPECT_EQ(low, 10);
  EXPECT_EQ(high, 200);
  EXPECT_EQ(spread, 190);
  // Exceeding needs strictly more: 5 is not above 5, so 20 and 20.
  EXPECT_EQ(HistogramSpreadOfArray(h.data(), 5, 5, &low, &high, &spread), 0);
  EXPECT_EQ(low, 20);
  EXPECT_EQ(high, 20);
  EXPECT_EQ(spread, 1);  // levels meet above 0
  // Counts never exceeded: low 255, high -1, no spread, outputs zeroed.
  EXPECT_EQ(HistogramSpreadOfArray(h.data(), 100, 100, &low, &high, &spread), -1);
  EXPECT_EQ(low + high + spread, 0);

  EXPECT_EQ(HistogramSpread(cv::Mat(3, 3, CV_8UC1, cv::Scalar(9)), 0, 0), 1);
  EXPECT_EQ(HistogramSpread(cv::Mat(3, 3, CV_8UC1, cv::Scalar(0)), 0, 0), 0);
  EXPECT_EQ(HistogramSpread(cv::Mat(), 0, 0), -1);
  EXPECT_EQ(HistogramSpread(cv::Mat(3, 3, CV_8UC3), 0, 0), 0);
  low = 3;
  EXPECT_EQ(HistogramSpreadBounds(cv::Mat(3, 3, CV_8UC3), 0, 0, &low, &high, &spread), -1);
  EXPECT_EQ(low, 3);
}

// The tail levels of an image with separate low and high tail counts: the
// pattern checks' "tail levels" of a one-channel image.
TEST(Histograms, TailLevelsOfAnImage) {
  // 100 pixels: 10 at 5, 80 at 100, 10 at 250.
  cv::Mat m(10, 10, CV_8UC1, cv::Scalar(100));
  m.row(0).setTo(5);
  m.row(9).setTo(250);
  struct Case {
    int32_t lowTail, highTail, code, low, high, spread;
  } cases[] = {
      {0, 0, 0, 5, 250, 245},       // the extremes
      {9, 9, 0, 5, 250, 245},       // 10 exceeds 9
      {10, 10, 0, 100, 100, 1},     // meet above 0
      {10, 0, 0, 100, 250, 150},    // different tails
      {95, 95, -1, 0, 0, 0},        // crossed: all zero
  };
  for (const Case& c : cases) {
    int32_t low = -7, high = -7, spread = -7;
    EXPECT_EQ(HistogramSpreadBounds(m, c.lowTail, c.highTail, &low, &high, &spread), c.code) << c.lowTail;
    EXPECT_EQ(low, c.low) << c.lowTail;
    EXPECT_EQ(high, c.high) << c.lowTail;
    EXPECT_EQ(spread, c.spread) << c.lowTail;
  }
  int32_t low = 0, high = 0, spread = 0;
  EXPECT_EQ(HistogramSpreadBounds(cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), 0, 0, &low, &high, &spread), -1);
  EXPECT_EQ(low + high + spread, 0);
}

TEST(Histograms, PercentileMiddleAndUpperMean) {
  // 1000 pixels: 100 at level 20, 900 spread over 100..189 (10 each).
  cv::Mat m(1, 1000, CV_8UC1);
  for (int i = 0; i < 100; ++i) m.at<uint8_t>(i) = 20;
  for (int i = 0; i < 900; ++i) m.at<uint8_t>(100 + i) = static_cast<uint8_t>(100 + i / 10);
  uint8_t upper = 0, middle = 0;
  // Low count 1 -> level 20; high count 10 -> level 188 (the top bin holds
  // exactly 10); middle 20 + 168 / 2 = 104; mean of 104..189 is 146.5.
  PercentileMidLevel(m, &upper, &middle, 0.001f, 0.01f);
  EXPECT_EQ(middle, 104);
  EXPECT_EQ(upper, 146);
  PercentileMidLevel(cv::Mat(2, 2, CV_8UC3), &upper, &middle, 0.001f, 0.01f);
  EXPECT_EQ(middle, 0);
  EXPECT_EQ(upper, 0);
}

TEST(Thresholds, OtsuOnlyForBinaryAtLevelZero) {
  cv::Mat m = (cv::Mat_<uint8_t>(1, 6) << 1, 2, 10, 200, 210, 220);
  cv::Mat otsu = m.clone();
  const int32_t level = ThresholdInPlaceGetLevel(otsu, 0, 255, 0);
  EXPECT_GE(level, 10);
  EXPECT_LT(level, 200);
  EXPECT_EQ(cv::countNonZero(otsu), 3);
  cv::Mat plain = m.clone();
  EXPECT_EQ(ThresholdInPlaceGetLevel(plain, 1, 255, 0), 1);
  EXPECT_EQ(cv::countNonZero(plain), 5);  // only the pixel at 1 is not above 1
  cv::Mat colour(2, 2, CV_8UC3, cv::Scalar(5, 5, 5));
  EXPECT_EQ(ThresholdInPlaceGetLevel(colour, 0, 255, 0), 0);
  EXPECT_EQ(colour.at<cv::Vec3b>(0)[0], 5);
}

TEST(Thresholds, ValueRulesEveryBranch) {
  const cv::Mat ramp = Ramp(0, 255);
  const int t = 100;
  for (int v : {100, 0, 255, 77}) {
    cv::Mat above = ramp.clone(), below = ramp.clone();
    SetAboveThresholdToValue(above, t, v);
    SetBelowThresholdToValue(below, t, v);
    for (int p = 0; p < 256; ++p) {
      EXPECT_EQ(above.at<uint8_t>(p), p > t ? v : p) << "above v=" << v << " p=" << p;
      EXPECT_EQ(below.at<uint8_t>(p), p <= t ? v : p) << "below v=" << v << " p=" << p;
    }
  }
  for (auto [level, value] : {std::pair{0, 10}, {255, 10}, {100, 256}, {100, -1}}) {
    cv::Mat m = ramp.clone();
    SetAboveThresholdToValue(m, level, value);
    SetBelowThresholdToValue(m, level, value);
    EXPECT_EQ(cv::countNonZero(m != ramp), 0) << level << " " << value;
  }
}

TEST(Thresholds, BandRules) {
  const cv::Mat ramp = Ramp(0, 255);
  struct Case {
    int a, b, c, d;
    int at50, at100, at101, at200;
  } cases[] = {
      {100, 0, 100, 255, 0, 0, 255, 255},    // equal levels, (0, 255): binary
      {100, 255, 100, 0, 255, 255, 0, 0},    // equal levels, anything else: inverted
      {100, 0, 100, 0, 255, 255, 0, 0},
      {60, 0, 150, 255, 0, 100, 101, 255},   // two rules
  };
  for (const Case& c : cases) {
    cv::Mat m = ramp.clone();
    ThresholdBand(m, c.a, c.b, c.c, c.d);
    EXPECT_EQ(m.at<uint8_t>(50), c.at50);
    EXPECT_EQ(m.at<uint8_t>(100), c.at100);
    EXPECT_EQ(m.at<uint8_t>(101), c.at101);
    EXPECT_EQ(m.at<uint8_t>(200), c.at200);
  }
}

TEST(Thresholds, StretchByPercentiles) {
  cv::Mat src = Ramp(50, 150);
  cv::Mat dst;
  // Spread 100 is not above 100: nothing written.
  EXPECT_EQ(StretchContrastByPercentiles(src, dst, 0.0f, 0.0f, 100.0f), 1);
  EXPECT_TRUE(dst.empty());
  ASSERT_EQ(StretchContrastByPercentiles(src, dst, 0.0f, 0.0f, 10.0f), 0);
  // Levels 50..150 ramp over 0..255 (table over [50, 151)).
  EXPECT_EQ(dst.at<uint8_t>(0), 0);
  // The top level H maps through entry H of a ramp ending at H + 1: just below 255.
  EXPECT_EQ(dst.at<uint8_t>(100), static_cast<int>(100.0f * 255.0f / 101.0f));
  EXPECT_EQ(dst.at<uint8_t>(50), static_cast<int>(50.0f * 255.0f / 101.0f));
  EXPECT_EQ(StretchContrastByPercentiles(cv::Mat(2, 2, CV_8UC1, cv::Scalar(0)), dst, 0, 0, 0), -1);

  // Interface form: 256 / (H - L) steps, rounded.
  CBufferImage view, out;
  bufferImageFromMat(src, view);
  ASSERT_EQ(StretchImageContrast(view, out, 0.0f, 0.0f), 0);
  ASSERT_EQ(out.GetWidth(), src.cols);
  EXPECT_EQ(out.GetData()[0], 0);
  EXPECT_EQ(out.GetData()[100], 255);
  EXPECT_EQ(out.GetData()[25], static_cast<int>(2.56 * 25 + 0.5));
  cv::Mat flat(1, 10, CV_8UC1, cv::Scalar(9));
  CBufferImage flatView, untouched;
  bufferImageFromMat(flat, flatView);
  EXPECT_EQ(StretchImageContrast(flatView, untouched, 0.0f, 0.0f), 1);
  EXPECT_EQ(untouched.GetData(), nullptr);
}
