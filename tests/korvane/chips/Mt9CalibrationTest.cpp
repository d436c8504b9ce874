// The MT9P031 and MT9T001 calibration table and its restore, the exposure
// setters, the brightness and colour steps and the per-light calibration,
// over the simulated board's parallel-bus sensor model.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvane/chips/Mt9ParallelFixture.h"

namespace tavrin_test {
namespace {

class MT9P031Calibration : public Mt9Board<ci::CCamMT9P031> {};
class MT9T001Calibration : public Mt9Board<ci::CCamMT9T001> {};

TEST_F(MT9P031Calibration, RestoreMapsTheLightInTwoStages) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(7), 0);
  AddEntry(7, 18, 111, 1);
  AddEntry(7, 20, 222, 1);
  AddEntry(7, 22, 333, 1);
  AddEntry(7, 2, 444, 1);
  AddEntry(7, 1, 555, 1);
  struct Case {
    int32_t light, step;
    uint32_t exposure;
  };
  const Case cases[] = {{4, 1, 111},  {12, 1, 111}, {13, 1, 111}, {18, 3, 222}, {18, 0, 111},
                        {18, 1, 111}, {18, 9, 333}, {27, 1, 444}, {39, 1, 555}};
  for (const Case& c : cases) {
    chip().SetExposureField(0);
    EXPECT_EQ(chip().RestoreSettings(7, c.light, c.step, 1), 0);
    EXPECT_EQ(chip().Exposure(), c.exposure) << c.light << "/" << c.step;
  }
  // No entry: 0 and nothing written.
  sensor_->ClearWrites();
  EXPECT_EQ(chip().RestoreSettings(3, 1, 1, 1), 0);
  EXPECT_TRUE(sensor_->Writes().empty());
}

TEST_F(MT9P031Calibration, RestoreAdaptsUltravioletAndCheckLights) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(7), 0);
  AddEntry(7, 3, 300, 40);
  AddEntry(7, 1, 100, 5, 3);
  // Light 3, step 10, no light-30 entry: G = 67 > 55.
  EXPECT_EQ(chip().RestoreSettings(7, 3, 10, 1), 0);
  EXPECT_EQ(chip().Exposure(), 1200u);
  EXPECT_EQ(chip().Shadow(ci::kGainBlue), 0x0800 | ((55 + 56) & 0x7F));
  // Light 17 with step 0 (taken as 1).
  EXPECT_EQ(chip().RestoreSettings(7, 17, 0, 1), 0);
  EXPECT_EQ(chip().Exposure(), 4296u);
  for (uint8_t reg = ci::kGainGreenRed; reg <= ci::kGainGreenBlue; ++reg) EXPECT_EQ(chip().Shadow(reg), 0x3F77);
  // The same entry twice: no colour write the second time.
  EXPECT_EQ(chip().RestoreSettings(7, 1, 1, 1), 0);
  sensor_->ClearWrites();
  EXPECT_EQ(chip().RestoreSettings(7, 1, 1, 1), 0);
  EXPECT_TRUE(WritesOf(ci::kGainBlue).empty());
  EXPECT_EQ(WritesOf(0x09).size(), 1u);
  // With the ultraviolet pair: steps interpolate toward the light-30 exposure.
  AddEntry(7, 30, 800, 40);
  EXPECT_EQ(chip().RestoreSettings(7, 3, 3, 1), 0);
  EXPECT_EQ(chip().Exposure(), 300u + 2 * ((800 - 300) / 5));
  EXPECT_EQ(chip().RestoreSettings(7, 3, 6, 1), 0);
  EXPECT_EQ(chip().Exposure(), 800u);
}

TEST_F(MT9T001Calibration, RestoreDifferences) {
  deviceType_ = 1;
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(1), 0);
  AddEntry(1, 1, 100, 5);
  AddEntry(1, 2, 1000, 5);
  AddEntry(1, 39, 777, 5);
  EXPECT_EQ(chip().RestoreSettings(1, 17, 0, 1), 0);
  EXPECT_EQ(chip().Exposure(), 4200u);
  for (uint8_t reg = ci::kGainGreenRed; reg <= ci::kGainGreenBlue; ++reg) EXPECT_EQ(chip().Shadow(reg), 0x3F67);
  EXPECT_EQ(chip().RestoreSettings(1, 39, 1, 1), 0);
  EXPECT_EQ(chip().Exposure(), 777u);
  // Light 27 falls back to light 2; device type 1 takes 0.7 of it.
  EXPECT_EQ(chip().RestoreSettings(1, 27, 1, 1), 0);
  EXPECT_EQ(chip().Exposure(), 700u);
}

TEST_F(MT9P031Calibration, ShutterWidthFromExposure) {
  Open();
  ASSERT_EQ(Start(), 0);
  const std::pair<uint8_t, uint16_t> regs[] = {{0x04, 2591}, {0x05, 0},      {0x0A, 0}, {0x11, 0x1001},
                                               {0x12, 0x0003}, {0x22, 0}, {0x23, 0}};
  for (const auto& [r, v] : regs) ASSERT_EQ(chip().WriteReg(r, v), 0);
  chip().CalculateAndSetExpose(100);
  EXPECT_EQ(sensor_->Reg(0x09), 137);
  EXPECT_EQ(chip().Exposure(), 100u);
  // A failed shutter write still records the exposure.
  sensor_->FailWritesOf({0x09});
  chip().CalculateAndSetExpose(200);
  EXPECT_EQ(sensor_->Reg(0x09), 137);
  EXPECT_EQ(chip().Exposure(), 200u);
}

TEST_F(MT9T001Calibration, ShutterWidthAndPixelClockHalving) {
  Open();
  ASSERT_EQ(Start(), 0);
  const std::pair<uint8_t, uint16_t> regs[] = {{0x03, 1535}, {0x04, 2047}, {0x05, 142}, {0x06, 25},
                                               {0x0A, 0},    {0x22, 0},    {0x23, 0}};
  for (const auto& [r, v] : regs) ASSERT_EQ(chip().WriteReg(r, v), 0);
  sensor_->ClearWrites();
  chip().CalculateAndSetExpose(100);
  EXPECT_EQ(sensor_->Reg(0x09), 187);
  EXPECT_TRUE(WritesOf(0x0A).empty());
  // At or above the frame time (832) the pixel clock is halved.
  chip().CalculateAndSetExpose(900);
  EXPECT_EQ(sensor_->Reg(0x0A), 0x0001);
  chip().CalculateAndSetExpose(100);
  EXPECT_EQ(sensor_->Reg(0x0A), 0x0000);
  // From stage 2 on register 0x0A is left alone; long exposures do not wrap.
  chip().SetFreqDivider(2);
  sensor_->ClearWrites();
  chip().CalculateAndSetExpose(30000);
  EXPECT_TRUE(WritesOf(0x0A).empty());
  EXPECT_GT(sensor_->Reg(0x09), 187 * 250);
}

TEST_F(MT9P031Calibration, BrightnessStepLevelTarget) {
  Open();
  uint8_t gain = 7;
  uint16_t exposure = 140;
  EXPECT_EQ(chip().CalibrateBrightness(0.025, 150, 0, 100, 0, &gain, &exposure, false), 50);
  EXPECT_EQ(gain, 7);
  EXPECT_EQ(exposure, 167);
  // Tolerance 0.025 accepts -2..2 and rejects 3.
  for (int32_t d : {-2, 0, 2}) EXPECT_EQ(chip().CalibrateBrightness(0.025, 150, 0, 150 + d, 0, &gain, &exposure, false), 0);
  EXPECT_EQ(chip().CalibrateBrightness(0.025, 150, 0, 147, 0, &gain, &exposure, false), 3);
  // Products beyond the fields saturate.
  ci::CCamMT9P031 fresh;
  uint8_t g = 250;
  uint16_t e = 65000;
  fresh.CalibrateBrightness(0.025, 255, 0, 0, 0, &g, &e, false);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(e, 65535);
}

TEST_F(MT9T001Calibration, BrightnessStepLevelTargetAndStall) {
  Open();
  uint8_t gain = 33;
  uint16_t exposure = 210;
  EXPECT_EQ(chip().CalibrateBrightness(0.025, 150, 0, 100, 0, &gain, &exposure, false), 50);
  EXPECT_EQ(gain, 34);
  EXPECT_EQ(exposure, 251);
  // Exposure at most 3500.
  exposure = 3400;
  chip().CalibrateBrightness(0.025, 250, 0, 50, 0, &gain, &exposure, true);
  EXPECT_EQ(exposure, 3500);
  EXPECT_EQ(gain, 34);
  // Stalled at the limit: the error is taken as reached.
  EXPECT_EQ(chip().CalibrateBrightness(0.025, 250, 0, 50, 0, &gain, &exposure, true), 200);
  EXPECT_EQ(chip().CalibrateBrightness(0.025, 250, 0, 50, 0, &gain, &exposure, true), 0);
}

TEST_F(MT9P031Calibration, BrightnessStepHighlightCases) {
  Open();
  // Case C: the gain falls toward 0, never below.
  uint8_t gain = 2;
  uint16_t exposure = 1000;
  EXPECT_EQ(chip().CalibrateBrightness(0.005, 240, 0.15, 200, 0.2, &gain, &exposure, false), -5);
  EXPECT_EQ(gain, 0);
  EXPECT_EQ(exposure, 799);  // 1000 x (1 - 5 / 25), truncated in floating point
  // Case B at the level target makes its step and answers 0.
  ci::CCamMT9P031 b;
  gain = 10;
  exposure = 500;
  EXPECT_EQ(b.CalibrateBrightness(0.005, 240, 0.15, 240, 0.0, &gain, &exposure, false), 0);
  EXPECT_EQ(gain, 13);
  // A later step above the target: the gain falls by 3, the exposure shrinks.
  EXPECT_EQ(b.CalibrateBrightness(0.005, 200, 0.15, 240, 0.0, &gain, &exposure, false), -40);
  EXPECT_EQ(gain, 10);
  EXPECT_EQ(exposure, 421);
}

TEST_F(MT9P031Calibration, ColourStep) {
  Open();
  struct Case {
    int32_t avr, r, gr, b, gb;
    int32_t result;
    uint8_t red, greenRed, blue, greenBlue;
  };
  const Case cases[] = {
      {100, 80, 100, 120, 100, 1, 12, 8, 5, 8},
      {100, 97, 100, 100, 100, 1, 9, 8, 8, 8},
      {100, 99, 101, 100, 98, 0, 8, 8, 8, 8},
      {100, 0, 100, 100, 100, 1, 15, 8, 8, 8},  // an empty channel counts as 1
  };
  for (const Case& c : cases) {
    uint8_t red = 8, greenRed = 8, blue = 8, greenBlue = 8;
    EXPECT_EQ(chip().CalibrateWB(c.avr, c.r, c.gr, c.b, c.gb, &red, &greenRed, &blue, &greenBlue), c.result);
    EXPECT_EQ(red, c.red);
    EXPECT_EQ(greenRed, c.greenRed);
    EXPECT_EQ(blue, c.blue);
    EXPECT_EQ(greenBlue, c.greenBlue);
  }
}

TEST_F(MT9P031Calibration, FrameAnalysisOfBlackAndDimFrames) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(21), 0);
  std::vector<uint8_t> frame(FrameSize());
  ci::Mt9FrameStats s;
  sensor_->SetIllumination([] { return sb::Illumination{0, 0, 0}; });
  ASSERT_EQ(chip().GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 648, 486, &s), 0);
  EXPECT_EQ(s.up, 0);
  EXPECT_EQ(s.avr, 0);
  EXPECT_EQ(s.centre, 0);
  EXPECT_EQ(s.r + s.gr + s.b + s.gb, 0u);
  // 15 % of the pixels bright and saturated: no highlight fraction.
  std::vector<uint8_t> scene(100, 0);
  for (int i = 0; i < 15; ++i) scene[i] = 255;
  sensor_->SetScene(scene, 100, 1);
  sensor_->SetIllumination([] { return sb::Illumination{50, 50, 50}; });
  ASSERT_EQ(chip().GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 648, 486, &s), 0);
  EXPECT_EQ(s.up, 0);
  EXPECT_GT(s.avr, 200);
}

TEST_F(MT9P031Calibration, SkippedModeAndDerivedLights) {
  Open();
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Calibrate(1, 21), 0);
  EXPECT_EQ(chip().SettingsCount(), 0u);
  ASSERT_EQ(chip().SetVideoMode(7), 0);
  AddEntry(7, 18, 1000, 20);
  AddEntry(7, 22, 2000, 20);
  const uint32_t frames = sensor_->FramesRendered();
  EXPECT_EQ(Calibrate(19, 7), 0);
  EXPECT_EQ(Calibrate(21, 7), 0);
  EXPECT_EQ(sensor_->FramesRendered(), frames);
  ASSERT_EQ(chip().SettingsCount(), 4u);
  EXPECT_EQ(chip().Settings()[2].lightMode, 19u);
  EXPECT_EQ(chip().Settings()[2].exposure, 1250);
  EXPECT_EQ(chip().Settings()[2].gain, 22);
  EXPECT_EQ(chip().Settings()[3].exposure, 1750);
}

TEST_F(MT9P031Calibration, LightTwentyTwoStartsFromTheLightEighteenExposure) {
  struct Case {
    int32_t deviceType;
    uint16_t e18, gain, start, startGain;
  };
  for (const Case& c : {Case{5, 1005, 20, 1205, 30}, Case{4, 1000, 20, 1800, 30}, Case{5, 1000, 38, 1200 + 1190, 40}}) {
    deviceType_ = c.deviceType;
    Open();
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(chip().SetVideoMode(19), 0);
    AddEntry(19, 18, c.e18, c.gain);
    // Frames fail, so the call ends after its first exposure setting.
    sensor_->SetFrameFault(sb::SimMt9Parallel::FrameFault::Failed, 1000);
    EXPECT_EQ(Calibrate(22, 19), -13);
    EXPECT_EQ(chip().Exposure(), c.start);
    EXPECT_EQ(chip().Shadow(ci::kGainBlue) & 0x7F, (c.startGain + 56) & 0x7F);
    EXPECT_EQ(chip().SettingsCount(), 1u);
  }
}

TEST_F(MT9P031Calibration, WhiteLightConvergesOnTheModel) {
  Open();
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Calibrate(1, 3), 0);
  ASSERT_EQ(chip().SettingsCount(), 1u);
  const ci::SettingsRow row = chip().Settings()[0];
  EXPECT_EQ(row.videoMode, 3u);
  EXPECT_EQ(row.lightMode, 1u);
  // Restored, the frame's lit half sits near the top of the range with a
  // few highlights, and the colours are balanced.
  ASSERT_EQ(chip().RestoreSettings(3, 1, 1, 1), 0);
  std::vector<uint8_t> frame(FrameSize());
  ci::Mt9FrameStats s;
  ASSERT_EQ(chip().GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 1024, 768, &s), 0);
  EXPECT_NEAR(s.up, 0.15, 0.05);
  for (uint32_t c : {s.r, s.gr, s.b, s.gb}) EXPECT_NEAR(static_cast<double>(c), s.avr, 6);
  // Light 13 is stored as 4.
  EXPECT_EQ(Calibrate(13, 3), 0);
  EXPECT_EQ(chip().Settings()[1].lightMode, 4u);
}

TEST_F(MT9P031Calibration, FullTableStoresNothingMore) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(7), 0);
  AddEntry(7, 18, 1000, 20);
  while (chip().SettingsCount() < ci::kSettingsRows) AddEntry(7, 2, 100, 1);
  EXPECT_EQ(Calibrate(19, 7), -2);
  EXPECT_EQ(chip().SettingsCount(), ci::kSettingsRows);
}

TEST_F(MT9T001Calibration, WithoutALightUnitTheVersionIsZero) {
  withLight_ = false;
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(1), 0);
  AddEntry(1, 18, 1000, 56);
  EXPECT_EQ(Calibrate(19, 1), 0);
  // No light-22 entry: a quarter of the way toward 0; gain 63 is above 60,
  // the excess 3 adds 210 and the gain stays at 60.
  EXPECT_EQ(chip().Settings()[1].gain, 60);
  EXPECT_EQ(chip().Settings()[1].exposure, 1000 - 250 + 210);
}

TEST_F(MT9P031Calibration, FastCalibrationNudgesTheExposure) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(21), 0);
  chip().CalculateAndSetExpose(100);
  auto run = [&](uint8_t command, uint32_t level) {
    ci::FastCalibrateRequest r;
    r.nCommand = command;
    r.nLevel = level;
    return chip().FastCalibrateV(&r);
  };
  EXPECT_EQ(run(0, 210), 0);
  EXPECT_EQ(chip().Exposure(), 100u);
  EXPECT_EQ(run(0, 204), 0);
  EXPECT_EQ(chip().Exposure(), 110u);
  const int64_t before = clock_.SleptMs();
  EXPECT_EQ(run(0, 216), 0);
  EXPECT_EQ(chip().Exposure(), 90u);
  EXPECT_GE(clock_.SleptMs() - before, 50);
  int32_t out = 0;
  ci::FastCalibrateRequest r;
  r.nCommand = 1;
  r.pExposure = &out;
  EXPECT_EQ(chip().FastCalibrateV(&r), 0);
  EXPECT_EQ(out, 90);
  chip().CalculateAndSetExpose(10);
  EXPECT_EQ(run(3, 0), 0);
  EXPECT_EQ(chip().Exposure(), 0u);
}

}  // namespace
}  // namespace tavrin_test

namespace tavrin_test {
namespace {

// A sensor whose colours swing between two code sets: with all codes 8 the
// red channel is dark and blue bright (the step goes to red 12, blue 5);
// with those the step comes back to all 8. The first set's frame deviates
// less (40 against 48).
// The MT9T001 starts from all codes 8.
class SwingingColours : public ci::CCamMT9T001 {
 public:
  int32_t GetRawFrame(uint8_t* buffer, uint32_t length) override {
    const bool first = (Shadow(ci::kGainRed) >> 8) == 8;
    // Channel averages come out one below the level (the counter starts at 1).
    const uint8_t r = first ? 81 : 126, gr = first ? 101 : 100, b = first ? 121 : 82, gb = gr;
    const uint32_t width = 1024;
    for (uint32_t i = 0; i < length; ++i) {
      const uint32_t row = i / width, col = i % width;
      buffer[i] = row % 2 == 0 ? (col % 2 == 0 ? gr : r) : (col % 2 == 0 ? b : gb);
    }
    ++frames;
    if (!first) ++swung;
    return 0;
  }
  uint32_t frames = 0, swung = 0;
};

class SwingingCalibration : public Mt9Board<SwingingColours> {};

TEST_F(SwingingCalibration, RepeatedColourSetStopsAndKeepsTheBetterOne) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Calibrate(1, 3), 0);
  ASSERT_EQ(chip().SettingsCount(), 1u);
  const ci::SettingsRow& row = chip().Settings()[0];
  EXPECT_EQ(row.red, 8);
  EXPECT_EQ(row.blue, 8);
  EXPECT_EQ(row.greenRed, 8);
  EXPECT_EQ(row.greenBlue, 8);
  // The brightness loops stall at the exposure limit; the colour stage
  // took three frames.
  EXPECT_GE(chip().frames, 3u);
  EXPECT_EQ(chip().swung, 1u);
}

}  // namespace
}  // namespace tavrin_test
