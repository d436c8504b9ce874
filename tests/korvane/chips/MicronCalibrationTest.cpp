// The per-light calibration of the MT9F002 and MT9J003 drivers on the
// simulated board: the frame analysis against OpenCV, the colour step,
// convergence under the board's lights, and the derived and preset lights.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "korvane/chips/MicronChipFixture.h"

namespace {

namespace sb = platform::simboard;
using F002Calibration = tavrin_test::MicronBoard<ci::CCamMT9F002>;
using J003Calibration = tavrin_test::MicronBoard<ci::CCamMT9J003>;

class LensTable : public ::testing::Environment {
 public:
  // googletest runs this before the first test, so the path is set before a driver is started.
  void SetUp() override { ci::SetLensCorrectionPath(TAVRIN_LENS_TABLE); }
};
// Registered during static initialisation, ahead of RUN_ALL_TESTS. googletest owns the object and
// deletes it, so it must not be deleted here.
const auto* const kLensTable = ::testing::AddGlobalTestEnvironment(new LensTable);

// Light comes first, then mode. Both are plain integers, so swapped arguments would still compile.
ci::CalibrationStep Step(uint32_t light, uint32_t mode) { return {light, mode, 1}; }

TEST_F(F002Calibration, FrameStatisticsAgreeWithOpenCv) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(3), 0);
  chip_.SetExpose(900);
  ASSERT_EQ(chip_.SetGain(63, 63, 63, 63), 0);
  const int w = 1024, h = 768;
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h);
  ci::FrameStatistics s;
  ASSERT_EQ(chip_.GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), w, h, &s), 0);
  const cv::Mat image(h, w, CV_8UC1, frame.data());
  cv::Mat hist;
  const int bins = 256;
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::calcHist(&image, 1, nullptr, cv::Mat(), hist, 1, &bins, ranges);
  double bright = 0, dark = 0;
  for (int v = 240; v < 256; ++v) bright += hist.at<float>(v);
  for (int v = 0; v < 70; ++v) dark += hist.at<float>(v);
  // Without bright pixels the ratio check below would compare zero with zero and prove nothing.
  ASSERT_GT(bright, 0);
  // Dark pixels leave the denominator: with 86432 of the 786432 pixels below 70 and 70000 at 240
  // or more, the ratio is 70000 / 700000 = 0.1. A pixel of exactly 70 counts here but not in the
  // channel means.
  EXPECT_DOUBLE_EQ(s.brightRatio, bright / (w * h - dark));
  // Channel means over the pixels above 70, each sum over its count + 1.
  auto channel = [&](int row, int column) {
    // Takes one pixel from every 2 x 2 colour cell, so each plane has half the width and height;
    // row and column choose the place in the cell.
    cv::Mat plane(h / 2, w / 2, CV_8UC1);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) plane.at<uint8_t>(y, x) = image.at<uint8_t>(2 * y + row, 2 * x + column);
    const cv::Mat mask = plane > 70;
    const double n = cv::countNonZero(mask);
    // Mean times n restores the sum. Nine pixels of 100 give 900 / 10 = 90, and an empty mask
    // gives 0 instead of a division by zero.
    return static_cast<int32_t>(std::floor(cv::mean(plane, mask)[0] * n / (n + 1)));
  };
  EXPECT_NEAR(s.red, channel(0, 0), 1);
  EXPECT_NEAR(s.greenRed, channel(0, 1), 1);
  EXPECT_NEAR(s.greenBlue, channel(1, 0), 1);
  EXPECT_NEAR(s.blue, channel(1, 1), 1);
  EXPECT_EQ(s.mean, (s.red + s.greenRed + s.greenBlue + s.blue) / 4);
}

TEST_F(F002Calibration, DarkFrameHasNoRatioAndNoChannelMeans) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(3), 0);
  chip_.SetExpose(50);
  ASSERT_EQ(chip_.SetGain(63, 63, 63, 63), 0);
  std::vector<uint8_t> frame(1024 * 768);
  ci::FrameStatistics s;
  ASSERT_EQ(chip_.GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 1024, 768, &s), 0);
  // Proves the premise first: with no pixel above 70 there is nothing for the channel means to
  // count, and nothing reaches the bright range.
  EXPECT_LE(*std::max_element(frame.begin(), frame.end()), 70);
  EXPECT_EQ(s.brightRatio, 0);
  EXPECT_EQ(s.red + s.greenRed + s.blue + s.greenBlue + s.mean, 0);
}

TEST(MicronColourStep, BalancedZeroAndOneStepCases) {
  ci::CCamMT9F002 chip;
  uint16_t r = 40, gr = 50, b = 60, gb = 70;
  // After the first 100 the readings go red, green-red, blue, green-blue, the same order as the
  // gain pointers. Readings within 2 of 100 return 0; a step that changes gains returns 1.
  EXPECT_EQ(chip.CalibrateWB(100, 102, 98, 101, 100, &r, &gr, &b, &gb), 0);
  EXPECT_EQ(r + gr + b + gb, 220) << "balanced: gains kept";
  // A zero channel counts as one: its gain goes to the top.
  EXPECT_EQ(chip.CalibrateWB(100, 0, 100, 100, 100, &r, &gr, &b, &gb), 1);
  // With the zero read as one, (40 + 15) x 100 / 1 - 15 = 5485, which the cap brings down to 112.
  EXPECT_EQ(r, 112);
  EXPECT_EQ(gr, 50);
  // New gains from the ratios: (63 + 15) x 100 / 50 - 15 = 141, capped.
  r = gr = b = gb = 63;
  EXPECT_EQ(chip.CalibrateWB(100, 50, 100, 200, 100, &r, &gr, &b, &gb), 1);
  EXPECT_EQ(r, 112);
  EXPECT_EQ(b, 24);  // 78 x 0.5 - 15 + 0.5
  // A channel already at 100 keeps its gain: 78 - 15 + 0.5 = 63.5, cut to 63.
  EXPECT_EQ(gr, 63);
}

// The return value is the target less the mean: 0, then 100, then -100. The calls depend on their
// order, because the last one uses an exposure it is not passed.
TEST(MicronBrightnessStep, MeanOnlyStepsAndInterpolates) {
  ci::CCamMT9F002 chip;
  uint16_t g = 63, e = 600;
  EXPECT_EQ(chip.CalibrateBrightness(0.005, 200, 0, 200, 0, &g, &e), 0);
  // 100 below the target: e x (1 + 100/255), g x (1 + 50/255).
  EXPECT_EQ(chip.CalibrateBrightness(0.005, 200, 0, 100, 0, &g, &e), 100);
  // 600 x 1.392 = 835.3 and 63 x 1.196 = 75.4, both cut to whole numbers.
  EXPECT_EQ(e, 835);
  EXPECT_EQ(g, 75);
  // Overshoot: the next exposure lies between the two.
  EXPECT_EQ(chip.CalibrateBrightness(0.005, 200, 0, 300, 0, &g, &e), -100);
  // The 600 comes from the step before. The two misses are equal in size, so the result is the
  // midpoint, 1435 / 2 = 717.
  EXPECT_EQ(e, (835 + 600) / 2);
}

TEST_F(F002Calibration, LightsOneToFourConverge) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  std::vector<uint8_t> frame(1024 * 768);
  for (const uint32_t light : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(light);
    // The simulated light is set apart from the step's light number and has to match it before the
    // calibration grabs frames.
    light_ = light;
    auto step = Step(light, 3);
    ASSERT_EQ(chip_.CalibrateV(&step), 0);
    // The table is not cleared between passes, so light n lands in row n - 1. Stopping here on a
    // mismatch avoids reading the wrong row below.
    ASSERT_EQ(chip_.SettingsCount(), light);
    const ci::SettingsRow row = chip_.Settings()[light - 1];
    EXPECT_EQ(row.videoMode, 3u);
    EXPECT_EQ(row.lightMode, light);
    // The stored settings give the light's target.
    chip_.SetExpose(row.exposure);
    // SetGain takes blue before red, unlike CalibrateWB. The settings are written again so that
    // the frame below measures the stored row, not whatever the calibration left in the chip.
    ASSERT_EQ(chip_.SetGain(row.blue, row.red, row.greenBlue, row.greenRed), 0);
    ci::FrameStatistics s;
    ASSERT_EQ(chip_.GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 1024, 768, &s), 0);
    // The measure depends on the light: lights 1 and 2 aim at a share of bright pixels, lights 3
    // and 4 at a mean level.
    switch (light) {
      case 1:
        EXPECT_NEAR(s.brightRatio, 0.15, 0.005);
        EXPECT_NE(row.red, 63) << "the colour loop ran";
        EXPECT_GT(row.red, row.greenRed) << "the white light is weak in red";
        EXPECT_LE(std::abs(s.red - s.greenRed), 6);
        break;
      case 2:
        EXPECT_NEAR(s.brightRatio, 0.07, 0.005);
        EXPECT_EQ(row.red, 127) << "measured with every gain at 127";
        break;
      default:
        EXPECT_NEAR(s.mean, 150, 3);
        break;
    }
  }
}

TEST_F(J003Calibration, WhiteLightConverges) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  auto step = Step(1, 25);
  ASSERT_EQ(chip_.CalibrateV(&step), 0);
  ASSERT_EQ(chip_.SettingsCount(), 1u);
  const ci::SettingsRow row = chip_.Settings()[0];
  EXPECT_EQ(row.gain, 0x1800);
  chip_.SetExpose(row.exposure);
  // This driver's SetGain takes the row's gain ahead of the four colour gains, where the MT9F002
  // call has four arguments.
  ASSERT_EQ(chip_.SetGain(row.gain, row.blue, row.red, row.greenBlue, row.greenRed), 0);
  std::vector<uint8_t> frame(1832 * 1372);
  ci::FrameStatistics s;
  ASSERT_EQ(chip_.GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 1832, 1372, &s), 0);
  EXPECT_NEAR(s.brightRatio, 0.15, 0.005);
  EXPECT_GT(s.centreMean, 0);
}

TEST_F(F002Calibration, LightThirteenIsStoredAsFour) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  // The board shows light 4 while the step asks for 13; the row is then filed under 4.
  light_ = 4;
  auto step = Step(13, 3);
  ASSERT_EQ(chip_.CalibrateV(&step), 0);
  ASSERT_EQ(chip_.SettingsCount(), 1u);
  EXPECT_EQ(chip_.Settings()[0].lightMode, 4u);
  EXPECT_EQ(chip_.Settings()[0].level, 0xFFFF) << "the level field keeps the storage's blank";
}

TEST_F(F002Calibration, DerivedLightsTakeNoFrames) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  // The four values after the gain are blue, red, green-blue and green-red. The two rows use
  // different numbers, so the result shows which row each value came from.
  chip_.Settings()[0] = ci::SettingsRow{3, 18, 100, 41, 42, 43, 44, 1000, 0xFFFF};
  chip_.Settings()[1] = ci::SettingsRow{3, 22, 90, 1, 2, 3, 4, 1800, 0xFFFF};
  // Rows written straight into the table do not go through AppendSettingsEntry, so the count is
  // set by hand; the derived row then follows at index 2.
  chip_.SetSettingsCount(2);
  const uint32_t frames = sensor_->FramesRendered();
  auto step = Step(20, 3);
  ASSERT_EQ(chip_.CalibrateV(&step), 0);
  EXPECT_EQ(sensor_->FramesRendered(), frames);
  ASSERT_EQ(chip_.SettingsCount(), 3u);
  const ci::SettingsRow row = chip_.Settings()[2];
  // 1000 + (1800 - 1000) / 4 x 2 = 1400; gain 100 x 1.25 = 125 is 13 over
  // the top: 112, and 70 x 13 more exposure.
  EXPECT_EQ(row.exposure, 1400 + 910);
  EXPECT_EQ(row.gain, 112);
  // The colour gains are light 18's, copied rather than blended with light 22's.
  EXPECT_EQ(row.red, 42);
  EXPECT_EQ(row.greenBlue, 43);
}

TEST_F(J003Calibration, DerivedLightBetweenEighteenAndTwentyTwo) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  chip_.Settings()[0] = ci::SettingsRow{24, 18, 0x1C00, 41, 42, 43, 44, 1000, 0xFFFF};
  chip_.Settings()[1] = ci::SettingsRow{24, 22, 0x1C00, 1, 2, 3, 4, 1800, 0xFFFF};
  chip_.SetSettingsCount(2);
  const uint32_t frames = sensor_->FramesRendered();
  auto step = Step(20, 24);
  ASSERT_EQ(chip_.CalibrateV(&step), 0);
  EXPECT_EQ(sensor_->FramesRendered(), frames);
  // Light 20 lies two of the four steps from 18 to 22: 1000 + 200 x 2 = 1400. No exposure is added
  // for gain here, unlike the MT9F002 case.
  EXPECT_EQ(chip_.Settings()[2].exposure, 1400);
}

TEST_F(F002Calibration, LightEighteenFromTheLightFourEntry) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  chip_.Settings()[0] = ci::SettingsRow{3, 4, 50, 63, 63, 63, 63, 700, 0xFFFF};
  chip_.SetSettingsCount(1);
  light_ = 4;
  auto step = Step(18, 3);
  ASSERT_EQ(chip_.CalibrateV(&step), 0);
  ASSERT_EQ(chip_.SettingsCount(), 2u);
  // The colour loop only: the exposure and gain stay light 4's.
  EXPECT_EQ(chip_.Settings()[1].exposure, 700);
  EXPECT_EQ(chip_.Settings()[1].gain, 50);
  // The light 4 row has 63 for each colour, so another value for red shows that the new row is not
  // a plain copy.
  EXPECT_NE(chip_.Settings()[1].red, 63);
}

TEST_F(F002Calibration, ModesThatStoreNothing) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  auto step = Step(5, 21);
  // A return of 0 does not mean that a row was added; a caller has to compare the count.
  EXPECT_EQ(chip_.CalibrateV(&step), 0);
  EXPECT_EQ(chip_.SettingsCount(), 0u);
  // A full table takes no more rows and measures nothing.
  chip_.SetSettingsCount(ci::kSettingsRows);
  const uint32_t frames = sensor_->FramesRendered();
  step = Step(1, 3);
  EXPECT_EQ(chip_.CalibrateV(&step), ci::kTableFull);
  EXPECT_EQ(chip_.SettingsCount(), ci::kSettingsRows);
  EXPECT_EQ(sensor_->FramesRendered(), frames);
  EXPECT_EQ(chip_.CalibrateV(nullptr), -2);
}

TEST_F(J003Calibration, ModeTwentyEightStoresOnlyInfrared) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  // The same light in mode 25 does add a row, so it is the mode that makes the difference here.
  auto step = Step(1, 28);
  EXPECT_EQ(chip_.CalibrateV(&step), 0);
  EXPECT_EQ(chip_.SettingsCount(), 0u);
}

}  // namespace
