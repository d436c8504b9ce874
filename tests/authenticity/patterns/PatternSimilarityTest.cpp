// Template similarity with its contrast penalty, the tile-by-tile presence
// score, crop pairs, dynamic range, hues and hue histograms.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/PatternSimilarity.h"

namespace {

using namespace patterns;

// A seeded textured grey image.
cv::Mat Texture(cv::Size size, int seed, int low = 0, int high = 255) {
  cv::Mat m(size, CV_8UC1);
  cv::RNG rng(static_cast<uint64_t>(seed));
  rng.fill(m, cv::RNG::UNIFORM, low, high);
  cv::GaussianBlur(m, m, cv::Size(5, 5), 0);
  return m;
}

TEST(TemplateSimilarity, FindsTheTemplateAndPenalisesAContrastMismatch) {
  const cv::Mat search = Texture({120, 100}, 1);
  const cv::Mat templ = search(cv::Rect(30, 20, 40, 30)).clone();
  struct Case {
    const char* what;
    float scale;
    bool strict;
  } cases[] = {{"scale 1", 1.0f, false}, {"strict", 1.0f, true}, {"halved", 0.5f, false}};
  for (const Case& c : cases) {
    float score = -1.0f;
    ASSERT_EQ(TemplateSimilarity(templ, search, score, c.scale, c.strict), 0) << c.what;
    EXPECT_GT(score, 0.9f) << c.what;
  }
  // A template flattened to a third of its contrast: the normalised
  // correlation still matches, the strict mode takes 0.1 off.
  cv::Mat flat;
  templ.convertTo(flat, CV_8UC1, 1.0 / 3.0, 85);
  float loose = 0.0f, strict = 0.0f;
  ASSERT_EQ(TemplateSimilarity(flat, search, loose, 1.0f, false), 0);
  ASSERT_EQ(TemplateSimilarity(flat, search, strict, 1.0f, true), 0);
  EXPECT_GT(loose, 0.8f);
  EXPECT_NEAR(strict, loose - 0.1f, 1e-4);
  float score = 5.0f;
  EXPECT_EQ(TemplateSimilarity(cv::Mat(), search, score, 1.0f, false), -1);
  EXPECT_EQ(TemplateSimilarity(templ, cv::Mat(), score, 1.0f, false), -1);
  // A template larger than the search image matches nothing.
  ASSERT_EQ(TemplateSimilarity(search, templ, score, 1.0f, false), 0);
  EXPECT_EQ(score, 0.0f);
}

TEST(PatternPresenceScore, ScoresAPatternThatIsThereAboveOneThatIsNot) {
  // The pattern: dark blobs on light paper, 8 pixels per millimetre.
  cv::Mat pattern(120, 160, CV_8UC1, cv::Scalar(220));
  for (int k = 0; k < 4; ++k) cv::circle(pattern, {25 + 35 * k, 40 + 12 * (k % 2)}, 12, cv::Scalar(40), -1);
  cv::rectangle(pattern, cv::Rect(20, 80, 120, 20), cv::Scalar(70), -1);
  cv::Mat sample(260, 360, CV_8UC1, cv::Scalar(215));
  pattern.copyTo(sample(cv::Rect(100, 70, 160, 120)));
  const cv::Mat other = Texture({360, 260}, 7, 100, 160);
  struct Case {
    const char* what;
    cv::Mat sample;
    bool high;
  } cases[] = {{"present", sample, true}, {"absent", other, false}};
  for (const Case& c : cases) {
    float score = 0.0f;
    ASSERT_EQ(PatternPresenceScore(pattern, c.sample, {100, 70, 160, 120}, 8, score, false), 0) << c.what;
    if (c.high) EXPECT_GT(score, 0.9f) << c.what;
    else EXPECT_LT(score, 0.5f) << c.what;
    EXPECT_LE(score, 1.0f) << c.what;
  }
  // A pattern without objects above a^2 evaluates the whole pattern alone.
  const cv::Mat plain = Texture({40, 30}, 3);
  cv::Mat holder(60, 80, CV_8UC1, cv::Scalar(128));
  plain.copyTo(holder(cv::Rect(20, 15, 40, 30)));
  float score = 0.0f;
  ASSERT_EQ(PatternPresenceScore(plain, holder, {20, 15, 40, 30}, 50, score, false), 0);
  EXPECT_FLOAT_EQ(score, 0.99f);
  struct Bad {
    cv::Mat pattern, sample;
    cv::Rect rect;
    int32_t a;
  } bad[] = {{cv::Mat(), sample, {0, 0, 10, 10}, 8},
             {pattern, cv::Mat(), {0, 0, 10, 10}, 8},
             {pattern, sample, {0, 0, 10, 10}, 0},
             {pattern, sample, {0, 0, 0, 10}, 8}};
  for (const Bad& b : bad) {
    float s = 0.0f;
    EXPECT_EQ(PatternPresenceScore(b.pattern, b.sample, b.rect, b.a, s, false), -1);
  }
}

TEST(CropPairSimilarity, ComparesOneRectangleOfTwoImages) {
  const cv::Mat first = Texture({200, 150}, 11);
  cv::Mat shifted = cv::Mat(150, 200, CV_8UC1, cv::Scalar(0));
  first(cv::Rect(0, 0, 197, 148)).copyTo(shifted(cv::Rect(3, 2, 197, 148)));
  struct Case {
    const char* what;
    cv::Mat second;
    cv::Rect rect, clipped;
    bool similar;
  } cases[] = {
      {"same image", first, {50, 40, 60, 50}, {50, 40, 60, 50}, true},
      {"shifted by a few pixels", shifted, {50, 40, 60, 50}, {50, 40, 60, 50}, true},
      {"other image", Texture({200, 150}, 12), {50, 40, 60, 50}, {50, 40, 60, 50}, false},
      {"clipped to the second image", first, {170, 130, 60, 50}, {170, 130, 30, 20}, true},
  };
  for (const Case& c : cases) {
    cv::Rect rect = c.rect;
    float score = -1.0f;
    CropPairSimilarity(first, c.second, rect, 1, score, 1.0f);
    EXPECT_EQ(rect, c.clipped) << c.what;
    if (c.similar) EXPECT_GT(score, 0.9f) << c.what;
    else EXPECT_LT(score, 0.6f) << c.what;
  }
  cv::Rect outside(500, 500, 10, 10);
  float score = 1.0f;
  CropPairSimilarity(first, first, outside, 1, score, 1.0f);
  EXPECT_TRUE(outside.empty());
}

TEST(HasDynamicRange, NeedsMoreThanThirtyLevelsAboveTwenty) {
  // Half the pixels at `low`, half at `high`: the 1 % levels are those two.
  struct Case {
    int low, high;
    bool wide;
  } cases[] = {{15, 60, true}, {25, 50, false}, {0, 51, true}, {0, 50, false}, {100, 100, false}};
  for (const Case& c : cases) {
    cv::Mat image(20, 20, CV_8UC1, cv::Scalar(c.low));
    image(cv::Rect(0, 0, 20, 10)).setTo(c.high);
    EXPECT_EQ(HasDynamicRange(image, 1), c.wide) << c.low << ".." << c.high;
    cv::Mat colour;
    cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
    EXPECT_EQ(HasDynamicRange(colour, 1), c.wide) << c.low << ".." << c.high << " in colour";
  }
}

TEST(RgbToHue, GivesWholeDegrees) {
  struct Case {
    int r, g, b, hue;
  } cases[] = {{255, 0, 0, 0},     {0, 255, 0, 120},   {0, 0, 255, 240}, {255, 0, 128, 329},
               {80, 80, 80, 80},   {255, 255, 0, 60},  {0, 255, 255, 180}, {255, 0, 255, 300},
               {200, 100, 50, 20}, {10, 20, 30, 210}};
  for (const Case& c : cases) EXPECT_EQ(RgbToHue(c.r, c.g, c.b), c.hue) << c.r << "," << c.g << "," << c.b;
}

TEST(CalcHueHistogram, CountsClearlyColouredPixels) {
  std::vector<int32_t> histogram;
  int32_t count = -7;
  // Pure red (hue 0) and green (60 of 180, 85 stretched).
  cv::Mat colours(10, 10, CV_8UC3, cv::Scalar(0, 200, 0));
  ASSERT_EQ(CalcHueHistogram(colours, count, histogram), 0);
  EXPECT_EQ(count, 100);
  ASSERT_EQ(histogram.size(), 256u);
  cv::Mat hls;
  cv::cvtColor(colours, hls, cv::COLOR_BGR2HLS);
  const int bin = static_cast<int>(hls.at<cv::Vec3b>(0, 0)[0] * 1.4166666f);
  EXPECT_EQ(histogram[static_cast<size_t>(bin)], 100);
  // Nearly white: every pixel has a hue but is too light.
  cv::Mat white(10, 10, CV_8UC3, cv::Scalar(240, 245, 250));
  count = -7;
  EXPECT_EQ(CalcHueHistogram(white, count, histogram), -1);
  EXPECT_EQ(count, 0);
  // Grey has no hue: nothing counted, the count untouched.
  cv::Mat grey(10, 10, CV_8UC3, cv::Scalar(90, 90, 90));
  count = -7;
  EXPECT_EQ(CalcHueHistogram(grey, count, histogram), 0);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(CalcHueHistogram(cv::Mat(10, 10, CV_8UC1, cv::Scalar(9)), count, histogram), -1);
  EXPECT_EQ(CalcHueHistogram(cv::Mat(), count, histogram), 0);
}

}  // namespace
