// One area's analysis: the hue distance, the glare test, the cut of the
// greys, the verdict rule and the HLS planes against Python's colorsys.
#include <cstdio>
#include <sstream>

#include "authenticity/holoestim/HoloEstimFixtures.h"
#include "dochelpers/imageops/Colour.h"

namespace holoestimtest {
namespace {

using choloestimation::HoloElementState;

TEST(HoloElementState, HueDistanceOnTheCircle) {
  struct Case {
    int a, b, distance;
  } cases[] = {{5, 175, 10}, {175, 5, 10}, {0, 90, 90}, {0, 91, 89}, {30, 30, 0}, {179, 0, 1}, {10, 60, 50}};
  for (const Case& c : cases) EXPECT_EQ(choloestimation::hueDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
}

TEST(HoloElementState, VerdictRule) {
  struct Case {
    bool final;
    int track, percent, coverage, verdict;
    bool givenUp;
  } cases[] = {
      {false, 10, 95, 0, 1, false},    {false, 10, 100, 0, 1, false},  {false, 10, 50, 100, 5, false},
      {false, 10, 5, 100, 100, false}, {false, 10, 5, 90, 0, false},   {false, 599, 5, 90, 0, false},
      {false, 600, 5, 90, 100, false}, {true, 10, 5, 90, 100, false},  {true, 10, 85, 90, 1, false},
      {true, 10, 25, 80, 5, false},    {true, 10, 15, 80, 100, false},    {true, 10, 19, 75, 100, false}, {true, 10, 15, 74, 5, false},
      {true, 10, 5, 74, 0, false},     {true, 10, 95, 74, 1, false},   {false, 10, 100, 100, 0, true},
  };
  for (const Case& c : cases) {
    HoloElementState s;
    s.trackCount = c.track;
    s.percent = c.percent;
    s.givenUp = c.givenUp;
    s.updateVerdict(c.final, c.coverage);
    EXPECT_EQ(s.verdict, c.verdict) << c.final << " T" << c.track << " P" << c.percent << " C" << c.coverage;
  }
}

TEST(HoloElementState, GlareLimits) {
  // A grey crop with a white square: the dilated mask covers about 18 %.
  cv::Mat grey(100, 100, CV_8UC1, cv::Scalar(120));
  grey(cv::Rect(30, 30, 33, 33)).setTo(255);
  const double covered = cv::countNonZero(choloestimation::makeGlareMask(grey, 5, 5)) / 100.0;
  ASSERT_GT(covered, 15.0);
  ASSERT_LT(covered, 20.0);
  struct Case {
    int percent;
    bool glare;
  } cases[] = {{15, true}, {18, false}, {20, false}, {10, true}};
  for (const Case& c : cases) {
    bool glare = false;
    ASSERT_EQ(choloestimation::hasGlare(grey, c.percent, glare), 0);
    EXPECT_EQ(glare, covered >= c.percent) << c.percent;
  }
  // Nothing above 250: no glare, however bright.
  bool glare = true;
  ASSERT_EQ(choloestimation::hasGlare(cv::Mat(20, 20, CV_8UC1, cv::Scalar(250)), 1, glare), 0);
  EXPECT_FALSE(glare);
  // Inputs it refuses.
  EXPECT_EQ(choloestimation::hasGlare(cv::Mat(4, 4, CV_16UC3), 10, glare), -1);
  EXPECT_EQ(choloestimation::hasGlare(cv::Mat(4, 4, CV_8UC2), 10, glare), -1);
  EXPECT_EQ(choloestimation::hasGlare(cv::Mat(), 10, glare), -1);

  // The same square on a colour crop: refused as a reference, taken as a check.
  cv::Mat crop(100, 100, CV_8UC3, cv::Scalar(120, 120, 120));
  crop(cv::Rect(30, 30, 33, 33)).setTo(cv::Scalar(255, 255, 255));
  HoloElementState s;
  ASSERT_EQ(s.allocate(100, 100), 0);
  ASSERT_EQ(s.setReference(crop, glare), 0);
  EXPECT_TRUE(glare);
  EXPECT_EQ(s.trackCount, 0);
  ASSERT_EQ(s.setReference(cv::Mat(100, 100, CV_8UC3, cv::Scalar(120, 120, 120)), glare), 0);
  EXPECT_FALSE(glare);
  EXPECT_EQ(s.trackCount, 1);
  ASSERT_EQ(s.measureColourChange(crop, 0), 0);
  EXPECT_EQ(s.trackCount, 2);
}

TEST(HoloElementState, TruncateAbove) {
  cv::Mat image = (cv::Mat_<uint8_t>(1, 4) << 10, 100, 200, 250);
  struct Case {
    int level;
    std::vector<int> out;
  } cases[] = {{150, {10, 100, 150, 150}}, {0, {10, 100, 140, 140}}, {255, {10, 100, 200, 250}}};
  for (const Case& c : cases) {
    cv::Mat m = image.clone();
    ASSERT_EQ(choloestimation::truncateAbove(m, c.level), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(+m.at<uint8_t>(0, i), c.out[i]) << c.level << " " << i;
  }
  cv::Mat colour(2, 2, CV_8UC3), none;
  EXPECT_EQ(choloestimation::truncateAbove(colour, 10), -1);
  EXPECT_EQ(choloestimation::truncateAbove(none, 10), -1);
}

TEST(HoloElementState, ReferenceRefusesOtherImages) {
  HoloElementState s;
  bool glare = false;
  EXPECT_EQ(s.setReference(cv::Mat(10, 10, CV_8UC1, cv::Scalar(3)), glare), -1);
  EXPECT_EQ(s.setReference(cv::Mat(10, 10, CV_8UC4, cv::Scalar(3)), glare), -1);
  ASSERT_EQ(s.setReference(cv::Mat(10, 10, CV_8UC3, cv::Scalar(30, 60, 90)), glare), 0);
  // A crop of another size cannot be compared.
  EXPECT_EQ(s.measureColourChange(cv::Mat(11, 10, CV_8UC3, cv::Scalar(0)), 0), -1);
  EXPECT_EQ(s.allocate(0, 10), -1);
  EXPECT_EQ(choloestimation::approveAreaOf(50, 100), 200);
  EXPECT_EQ(choloestimation::approveAreaOf(100, 200), 600);
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pclose(pipe) != 0) out = "failed: " + out;
  return out;
}

TEST(HoloElementState, HlsPlanesAgreeWithColorsys) {
  // The rendered series' colours and a few more.
  std::vector<cv::Vec3b> colours = {hls(20, 140, 40), hls(20, 40, 40), hls(20, 170, 40), hls(100, 128, 255),
                                    hls(0, 255, 0)};
  for (int k = 1; k <= 10; ++k) colours.push_back(hls((60 + 8 * k) % 180, 128, 255));
  colours.push_back(cv::Vec3b(10, 20, 250));
  colours.push_back(cv::Vec3b(250, 20, 10));
  colours.push_back(cv::Vec3b(37, 200, 120));
  std::string args;
  for (const cv::Vec3b& c : colours)
    args += " " + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  const std::string out =
      run("/usr/bin/python3 " + std::string(TAVRIN_SOURCE_DIR) + "/tests/authenticity/holoestim/holo_hls.py" + args);
  std::istringstream lines(out);
  for (const cv::Vec3b& c : colours) {
    int h = -1, l = -1, s = -1;
    ASSERT_TRUE(lines >> h >> l >> s) << out;
    cv::Mat hue, lightness, saturation;
    ASSERT_EQ(SplitHls(cv::Mat(1, 1, CV_8UC3, cv::Scalar(c[0], c[1], c[2])), hue, lightness, saturation), 0);
    // Rounding differs by at most one step; the hue compared on its circle.
    EXPECT_LE(choloestimation::hueDistance(hue.at<uint8_t>(0, 0), h), 1) << c;
    EXPECT_NEAR(lightness.at<uint8_t>(0, 0), l, 1) << c;
    EXPECT_NEAR(saturation.at<uint8_t>(0, 0), s, 1) << c;
  }
}

}  // namespace
}  // namespace holoestimtest
