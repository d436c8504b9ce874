// The stripe-profile test on hand-made profiles (runs, near and far gaps,
// contrasts), its strip means against the pixels, the stored templates and
// the target search on frames the board's stripe target renders.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "korvane/sensors/StripeProfile.h"
#include "platform/simreader/DocumentSensors.h"

namespace {

namespace sb = platform::simboard;

// A profile around the mean 100: three bright runs and two dark runs whose
// extremes lie at `at` (bright 0, dark 0, bright 1, dark 1, bright 2), the
// runs changing halfway between them; `peak` and `trough` the extremes,
// the other strips of a run halfway between the extreme and the mean.
struct Profile {
  double mean = 100;
  double strips[ci::kStripCount];
};
Profile Make(const int at[5], double peak = 180, double trough = 20, double mean = 100) {
  Profile p;
  p.mean = mean;
  const double bright = mean + (peak - mean) / 2, dark = mean - (mean - trough) / 2;
  for (double& s : p.strips) s = dark;
  int from = at[0] - 2;
  for (int run = 0; run < 5; ++run) {
    const int to = run < 4 ? (at[run] + at[run + 1] + 1) / 2 : at[4] + 3;
    for (int k = from; k < to && k < ci::kStripCount; ++k) p.strips[k] = run % 2 == 0 ? bright : dark;
    p.strips[at[run]] = run % 2 == 0 ? peak : trough;
    from = to;
  }
  return p;
}

TEST(StripeProfile, Table) {
  struct Case {
    const char* what;
    int at[5];
    double peak, trough;
    ci::StripeConstants constants;
    int near, far, flat;
    bool hidden;
  };
  const ci::StripeConstants w = ci::kWindowStripes, v = ci::kWideStripes;
  const Case cases[] = {
      {"three clean stripes", {20, 28, 36, 44, 52}, 180, 20, w, 0, 0, 0, false},
      {"a gap of 4 adds one to W", {20, 24, 32, 40, 48}, 180, 20, w, 1, 0, 0, false},
      {"two gaps of 4 hide", {20, 24, 28, 36, 44}, 180, 20, w, 2, 0, 0, true},
      {"a gap of 3 adds two to W", {20, 23, 31, 39, 47}, 180, 20, w, 2, 0, 0, true},
      {"a gap of 20 adds one to X", {5, 25, 33, 41, 49}, 180, 20, w, 0, 1, 0, false},
      {"a gap of 19 adds nothing here", {5, 24, 32, 40, 48}, 180, 20, w, 0, 0, 0, false},
      {"a gap of 19 adds one to X on the wide frame", {5, 24, 32, 40, 48}, 180, 20, v, 0, 1, 0, false},
      {"a gap of 18 adds nothing on the wide frame", {5, 23, 31, 39, 47}, 180, 20, v, 0, 0, 0, false},
      {"a gap of 21 adds two to X", {5, 26, 34, 42, 50}, 180, 20, w, 0, 2, 0, true},
      {"contrast 0.2 is not counted", {20, 28, 36, 44, 52}, 120, 80, w, 0, 0, 0, false},
      {"contrast below 0.2 is counted", {20, 28, 36, 44, 52}, 119, 80, w, 0, 0, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Profile p = Make(c.at, c.peak, c.trough);
    const ci::StripeProfile r = ci::JudgeStripes(p.mean, p.strips, c.constants);
    EXPECT_EQ(r.maxIndex[0], c.at[0]);
    EXPECT_EQ(r.minIndex[0], c.at[1]);
    EXPECT_EQ(r.maxIndex[1], c.at[2]);
    EXPECT_EQ(r.minIndex[1], c.at[3]);
    EXPECT_EQ(r.maxIndex[2], c.at[4]);
    EXPECT_EQ(r.near, c.near);
    EXPECT_EQ(r.far, c.far);
    EXPECT_EQ(r.flat, c.flat);
    EXPECT_EQ(r.hidden, c.hidden);
  }
}

TEST(StripeProfile, NoStripAboveTheMeanGivesNoRunsAndHides) {
  double strips[ci::kStripCount];
  for (double& s : strips) s = 100;
  const ci::StripeProfile r = ci::JudgeStripes(100, strips, ci::kWindowStripes);
  for (int g : r.gaps) EXPECT_EQ(g, 0);
  EXPECT_EQ(r.near, 8);
  EXPECT_TRUE(r.hidden);
}

TEST(StripeProfile, ZeroDenominatorIsNotCounted) {
  // A black window after one bright strip: the first dark run ends the
  // walk, so the second maximum stays 0 against the minimum 0 (no sum: not
  // counted) and the unwalked minimum 255 (negative contrasts: counted).
  double strips[ci::kStripCount] = {};
  strips[10] = 50;
  const ci::StripeProfile r = ci::JudgeStripes(1, strips, ci::kWindowStripes);
  EXPECT_DOUBLE_EQ(r.minima[0], 0);
  EXPECT_DOUBLE_EQ(r.maxima[1], 0);
  EXPECT_EQ(r.flat, 2);
}

// The strip means are the means of the pixels of 15-wide strips at 3k.
TEST(StripeProfile, StripMeansAreThePixelMeans) {
  sb::StripeTarget target(sb::StripeTarget::Layout::Wide, 600, 200);
  std::vector<uint8_t> frame(1536 * 500);
  ASSERT_TRUE(target.Render(1536 * 500, 0, 0, frame.data()));
  const cv::Mat all(500, 1536, CV_8UC1, frame.data());
  const cv::Mat area = all(cv::Rect(600, 200, 256, 128));
  const ci::StripeProfile p = ci::MeasureStripes(area, ci::kWideStripes);
  EXPECT_DOUBLE_EQ(p.mean, cv::mean(area)[0]);
  for (int k = 0; k < ci::kStripCount; ++k) {
    double sum = 0;
    for (int y = 25; y < 25 + 103; ++y)
      for (int x = 3 * k; x < 3 * k + 15; ++x) sum += area.at<uint8_t>(y, x);
    EXPECT_NEAR(p.strips[k], sum / (15.0 * 103), 1e-9) << k;
    EXPECT_DOUBLE_EQ(p.strips[k], cv::mean(area(cv::Rect(3 * k, 25, 15, 103)))[0]) << k;
  }
  EXPECT_FALSE(p.hidden);
}

TEST(StripeProfile, StoredTemplatesShowThreeStripes) {
  const cv::Mat window(64, 256, CV_8UC1, const_cast<uint8_t*>(ci::WindowStripeTemplate()));
  const cv::Mat wide(128, 256, CV_8UC1, const_cast<uint8_t*>(ci::WideStripeTemplate()));
  for (int x : {66, 89, 113, 136, 160, 183}) EXPECT_GE(window.at<uint8_t>(32, x), 200) << x;
  for (int x : {10, 65, 90, 112, 137, 159, 184, 250}) EXPECT_LE(window.at<uint8_t>(32, x), 15) << x;
  for (int x : {80, 100, 140, 160, 195, 210}) EXPECT_GE(wide.at<uint8_t>(64, x), 60) << x;
  for (int x : {20, 120, 175, 230}) EXPECT_LE(wide.at<uint8_t>(64, x), 15) << x;
  EXPECT_FALSE(ci::StripesHidden(window, ci::kWindowStripes));
  EXPECT_FALSE(ci::StripesHidden(wide, ci::kWideStripes));
}

TEST(StripeProfile, TargetSearchOnRenderedFrames) {
  struct Case {
    const char* what;
    sb::StripeTarget::Layout layout;
    int width, height, x, y;
    const uint8_t* templ;
    int templHeight;
  };
  const Case cases[] = {
      {"XGA", sb::StripeTarget::Layout::Window, 1024, 768, 385, 351, ci::WindowStripeTemplate(), 64},
      {"1536 x 500", sb::StripeTarget::Layout::Wide, 1536, 500, 700, 190, ci::WideStripeTemplate(), 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sb::StripeTarget target(c.layout, c.x, c.y);
    std::vector<uint8_t> frame(static_cast<size_t>(c.width) * c.height);
    ASSERT_TRUE(target.Render(static_cast<uint32_t>(frame.size()), 0, 0, frame.data()));
    const cv::Mat f(c.height, c.width, CV_8UC1, frame.data());
    const cv::Mat t(c.templHeight, 256, CV_8UC1, const_cast<uint8_t*>(c.templ));
    cv::Mat map;
    const cv::Point at = ci::FindStripeTarget(f, t, &map);
    EXPECT_EQ(map.cols, c.width - 255);
    EXPECT_EQ(map.rows, c.height - c.templHeight + 1);
    EXPECT_EQ(map.type(), CV_32FC1);
    // Truncated to even numbers.
    EXPECT_EQ(at.x, c.x & ~1);
    EXPECT_EQ(at.y, c.y & ~1);
  }
}

TEST(StripeProfile, DocumentHidesTheStripes) {
  sb::StripeTarget target(sb::StripeTarget::Layout::Window, 384, 352);
  std::vector<uint8_t> window(256 * 64);
  ASSERT_TRUE(target.Render(256 * 64, 768, 704, window.data()));
  EXPECT_FALSE(ci::StripesHidden(cv::Mat(64, 256, CV_8UC1, window.data()), ci::kWindowStripes));
  target.SetDocument(true);
  ASSERT_TRUE(target.Render(256 * 64, 768, 704, window.data()));
  EXPECT_TRUE(ci::StripesHidden(cv::Mat(64, 256, CV_8UC1, window.data()), ci::kWindowStripes));
}

}  // namespace
