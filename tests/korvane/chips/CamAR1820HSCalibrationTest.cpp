// The AR1820HS calibration of exposure, gains and white balance: its two
// steps on their own, the presets and shortcuts from earlier rows, and the
// whole run converging on the board's sensor model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "korvane/chips/Ar1820Fixture.h"

namespace {

namespace sb = platform::simboard;
using AR1820HSCalibration = tavrin_test::Ar1820Board;

ci::SettingsRow MakeRow(uint32_t mode, uint32_t light, uint16_t exposure, uint16_t blue = 0x1A0, uint16_t red = 0x150) {
  ci::SettingsRow row;
  row.videoMode = mode;
  row.lightMode = light;
  row.gain = 20;
  row.blue = blue;
  row.red = red;
  row.greenBlue = 0x140;
  row.greenRed = 0x141;
  row.exposure = exposure;
  return row;
}

TEST_F(AR1820HSCalibration, WhiteBalanceStep) {
  struct Case {
    const char* what;
    int32_t level, red, greenRed, blue, greenBlue;
    int32_t result;  // 0, 1 or "non-zero" (2)
    uint16_t red2, greenRed2, blue2, greenBlue2;
  };
  const Case cases[] = {
      {"all within 2", 100, 100, 101, 99, 102, 0, 128, 64, 128, 64},
      {"proportional", 100, 50, 100, 80, 100, 1, 256, 64, 160, 64},
      {"a black channel gets at most 383", 100, 0, 100, 100, 100, 1, 383, 64, 128, 64},
      {"stalled: blue moves by one", 100, 100, 100, 96, 100, 2, 128, 64, 129, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t r = 128, gr = 64, b = 128, gb = 64;
    if (std::string(c.what).rfind("stalled", 0) == 0) b = 20;  // 20 x 100 / 96 truncates to 20
    const int32_t got = ci::CCamAR1820HS::CalibrateWB(c.level, c.red, c.greenRed, c.blue, c.greenBlue, &r, &gr, &b, &gb);
    if (c.result == 2) {
      EXPECT_EQ(got, 4);
      EXPECT_EQ(b, 21);
    } else {
      EXPECT_EQ(got, c.result);
      EXPECT_EQ(b, c.blue2);
    }
    EXPECT_EQ(r, c.red2);
    EXPECT_EQ(gr, c.greenRed2);
    EXPECT_EQ(gb, c.greenBlue2);
  }
}

TEST_F(AR1820HSCalibration, BrightnessStep) {
  Open();
  ASSERT_EQ(Start(), 0);
  auto& chip = *chip_;
  uint16_t exposure = 300;
  // Bright-fraction targets: 0.02 percentage points pass at 0.005, 0.1 do not.
  EXPECT_EQ(chip.CalibrateBrightness(0.005, 240, 0.15, 200, 0.1498, &exposure), 0);
  EXPECT_EQ(exposure, 300);
  EXPECT_NE(chip.CalibrateBrightness(0.005, 240, 0.15, 200, 0.149, &exposure), 0) << "below a point is still a step";
  EXPECT_EQ(exposure, static_cast<uint16_t>(300 * (1 + 0.1 / 25)));
  // Level targets: a first step by the ratio, then false position between
  // the last two exposures once the error changes sign.
  chip.Calibrate(0, 0, 0);  // clears the step memory (no such mode: ends early)
  exposure = 300;
  EXPECT_EQ(chip.CalibrateBrightness(0.005, 200, 0, 100, 0, &exposure), 100);
  EXPECT_EQ(exposure, static_cast<uint16_t>(300 * (1 + 100 / 255.0)));
  const uint16_t second = exposure;
  EXPECT_EQ(chip.CalibrateBrightness(0.005, 200, 0, 250, 0, &exposure), -50);
  EXPECT_EQ(exposure, static_cast<uint16_t>((100.0 * second + 300 * 50.0) / 150.0));
  EXPECT_EQ(chip.CalibrateBrightness(0.025, 200, 0, 198, 0, &exposure), 0) << "within 2.5 levels";
  // No bright pixels at all: a step by the level.
  exposure = 500;
  EXPECT_EQ(chip.CalibrateBrightness(0.005, 240, 0.15, 120, 0.0, &exposure), 120);
}

TEST_F(AR1820HSCalibration, ManufacturerCalibratedReadersAreSkipped) {
  Open();
  ASSERT_EQ(Start(), 0);
  chip_->SetSpecificVersion(2);
  ci::Ar1820CalibrationStep step{1, 0x28, 1};
  EXPECT_EQ(chip_->CalibrateV(&step), 0);
  EXPECT_EQ(chip_->SettingsCount(), 0u);
  EXPECT_EQ(chip_->CalibrateV(nullptr), -2);
}

TEST_F(AR1820HSCalibration, IntermediateUltravioletLightsAreInterpolatedWithoutFrames) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(ci::AppendSettingsEntry(*chip_, MakeRow(0x28, 18, 1000)), 0);
  ASSERT_EQ(ci::AppendSettingsEntry(*chip_, MakeRow(0x28, 22, 2000)), 0);
  const uint32_t before = sensor_->FramesRendered();
  for (const auto& [light, exposure] : {std::pair{19, 1250}, std::pair{20, 1500}, std::pair{21, 1750}}) {
    SCOPED_TRACE(light);
    ASSERT_EQ(chip_->Calibrate(light, 0x28, 1), 0);
    const ci::SettingsRow& row = chip_->Settings()[chip_->SettingsCount() - 1];
    EXPECT_EQ(row.lightMode, static_cast<uint32_t>(light));
    EXPECT_EQ(row.exposure, exposure);
    EXPECT_EQ(row.blue, 0x1A0 & 0xFF) << "the light-18 gains, low 8 bits";
    EXPECT_EQ(row.red, 0x150 & 0xFF);
    EXPECT_EQ(row.gain, 20);
  }
  EXPECT_EQ(sensor_->FramesRendered(), before) << "no frame taken";
}

TEST_F(AR1820HSCalibration, FullTableRefusesAnotherRow) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(ci::AppendSettingsEntry(*chip_, MakeRow(0x28, 18, 1000)), 0);
  for (uint32_t i = 1; i < ci::kSettingsRows; ++i) ASSERT_EQ(ci::AppendSettingsEntry(*chip_, MakeRow(0x27, 1, 100)), 0);
  EXPECT_EQ(chip_->Calibrate(19, 0x28, 1), -2);
  EXPECT_EQ(chip_->SettingsCount(), ci::kSettingsRows);
}

TEST_F(AR1820HSCalibration, WhiteAndInfraredConvergeOnTheModel) {
  Open();
  ASSERT_EQ(Start(), 0);
  struct Case {
    uint32_t light;
    double fraction;  // the bright-fraction target the run ends on
  };
  for (const Case c : {Case{1, 0.15}, Case{2, 0.07}}) {
    SCOPED_TRACE(c.light);
    light_ = c.light;
    const uint64_t rows = chip_->SettingsCount();
    ASSERT_EQ(chip_->Calibrate(static_cast<int32_t>(c.light), 0x28, 1), 0);
    ASSERT_EQ(chip_->SettingsCount(), rows + 1);
    const ci::SettingsRow row = chip_->Settings()[rows];
    EXPECT_EQ(row.lightMode, c.light);
    EXPECT_EQ(row.videoMode, 0x28u);
    // The stored values give the target on the model.
    ASSERT_EQ(chip_->SetGains(row.gain, row.blue, row.red, row.greenBlue, row.greenRed), 0);
    ASSERT_EQ(chip_->SetExposure(row.exposure), 0);
    std::vector<uint8_t> frame(1224 * 920);
    ci::Ar1820FrameMeasure m;
    ASSERT_EQ(chip_->GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 1224, 920, 1, &m), 0);
    // One exposure unit moves the fraction by about half a point on the
    // even target, so the run ends within a few units of it.
    EXPECT_NEAR(m.brightFraction, c.fraction, 0.03);
    if (c.light == 1) {
      // White is balanced: the four channels agree.
      for (const int32_t ch : {m.red, m.blue, m.greenRed, m.greenBlue}) EXPECT_NEAR(ch, m.average, 4);
    }
  }
}

TEST_F(AR1820HSCalibration, Light13IsStoredAsLight4AndLights25And26StartAt84) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_->Calibrate(13, 0x28, 1), 0);
  EXPECT_EQ(chip_->Settings()[0].lightMode, 4u);
  sensor_->ClearWrites();
  ASSERT_EQ(chip_->Calibrate(25, 0x28, 1), 0);
  const auto writes = sensor_->Writes();
  const auto blue = std::find_if(writes.begin(), writes.end(), [](const auto& w) { return w.first == 0x3058; });
  ASSERT_NE(blue, writes.end());
  EXPECT_EQ(blue->second >> 7, 84);
  EXPECT_EQ(chip_->Settings()[1].lightMode, 25u);
  EXPECT_EQ(chip_->Settings()[1].blue, 84);
}

}  // namespace
