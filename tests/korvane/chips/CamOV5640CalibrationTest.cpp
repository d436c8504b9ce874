// The OV5640 driver's calibrations on the simulated board with a virtual
// clock: the brightness controller's steps, the focus sweep over a lens whose
// blur grows away from its best position, and CalibrateV's skips, copies,
// derivations and measured entries.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Ov5640Fixture.h"
#include "korvane/chips/CamMicronChip.h"
#include "korvane/chips/Ov5640Calibration.h"
#include "platform/simreader/SimOptics.h"

namespace tavrin_test {
namespace {

class Ov5640Calibration : public Ov5640Board {
 protected:
  void Boot(int32_t type = 1) {
    deviceType_ = type;
    Open();
    ASSERT_EQ(Start(), 0);
  }
  size_t Count() const { return chip_->SettingsCount(); }
  const ci::SettingsRow& Last() { return chip_->Settings()[chip_->SettingsCount() - 1]; }
};

// The controller's documented steps through the driver's own fields.
TEST_F(Ov5640Calibration, BrightnessControllerSteps) {
  Boot();
  // Gain-only phase, a bright target, no bright pixels, no previous step.
  uint16_t gain = 40, exposure = 500;
  uint8_t phase = 1;
  EXPECT_EQ(chip_->CalibrateBrightness(0.005, 240, 0.15, 189, 0.0, &gain, &exposure, 255, 3000, 0, &phase), 51);
  EXPECT_EQ(gain, 44);
  EXPECT_EQ(chip_->BrightPrevGain(), 40);
  EXPECT_EQ(chip_->BrightPrevError(), 51);

  struct Case {
    uint16_t exposure, expected;
  } cases[] = {{1500, 2520}, {2400, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exposure);
    Boot();
    // A first step with a positive error, then the step under test.
    uint16_t g = 30, x = 1000;
    uint8_t p = 0;
    ASSERT_EQ(chip_->CalibrateBrightness(0.02, 180, 0, 129, 0, &g, &x, 255, 3000, 0, &p), 51);
    x = c.exposure;
    EXPECT_EQ(chip_->CalibrateBrightness(0.02, 180, 0, 129, 0, &g, &x, 255, 3000, 0, &p), 51);
    EXPECT_EQ(x, c.expected);
  }
  // The target reached: 0, the controller unchanged.
  Boot();
  gain = 40, exposure = 500, phase = 0;
  EXPECT_EQ(chip_->CalibrateBrightness(0.02, 180, 0, 180, 0, &gain, &exposure, 255, 3000, 0, &phase), 0);
  EXPECT_EQ(chip_->BrightPrevGain(), 0);
  EXPECT_EQ(chip_->BrightPrevExposure(), 0);
}

// Frame analysis on the board's frame: the Bayer means of a flat scene and
// a frame mostly dark giving no bright fraction.
TEST_F(Ov5640Calibration, FrameAnalysisOfTheBoardFrame) {
  Boot();
  ASSERT_EQ(chip_->SetVideoMode(29), 0);
  std::vector<uint8_t> frame(1254528);
  sensors_.camera1->SetScene(std::vector<uint8_t>(1296 * 968, 40), 1296, 968);
  double bright = -1;
  int32_t average = -1, centre = -1, R = -1, Gr = -1, B = -1, Gb = -1;
  ASSERT_EQ(chip_->GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 1296, 968, &bright, &average,
                                      &centre, &R, &Gr, &B, &Gb, 1),
            0);
  const double expected = sensors_.camera1->ExpectedMean();
  if (expected <= 70) {
    // Everything at or below the dark threshold: no bright fraction.
    EXPECT_EQ(bright, 0.0);
  }
  EXPECT_NEAR(centre, expected, 2.0);
  // A failed frame leaves the outputs at 0 and answers its code.
  sensors_.camera1->SetMute(true);
  chip_->SetTimeout(50);
  EXPECT_NE(chip_->GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 1296, 968, &bright,
                                      &average, &centre, &R, &Gr, &B, &Gb, 1),
            0);
  EXPECT_EQ(bright, 0.0);
  EXPECT_EQ(centre, 0);
  EXPECT_EQ(average, 0);
}

// Skips: a manufacturer calibration or video mode 29 stores nothing.
TEST_F(Ov5640Calibration, SkipsStoreNothing) {
  Boot();
  SetTable({Row(7, 1, 300)});
  EXPECT_EQ(chip_->CalibrateV(1, 29, 1), 0);
  EXPECT_EQ(Count(), 1u);
  chip_->SetSpecificVersion(0x80000001u);
  ClearTraces();
  EXPECT_EQ(chip_->CalibrateV(1, 7, 1), 0);
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(sensors_.camera1->Writes().empty());
}

// A manufacturer-calibrated reader keeps its entries: clearing the table
// is skipped and the calibration run's steps store nothing.
TEST_F(Ov5640Calibration, ManufacturerCalibrationKeepsItsEntries) {
  Boot();
  SetTable({Row(7, 1, 300), Row(7, 2, 450), Row(29, 3, 600)});
  chip_->SetSpecificVersion(0x80000001u);
  EXPECT_EQ(chip_->ClearSettings(), 0);
  ci::CalibrationStep step{1, 7, 1};
  EXPECT_EQ(chip_->CalibrateV(&step), 0);
  ASSERT_EQ(Count(), 3u);
  EXPECT_EQ(chip_->Settings()[1].exposure, 450);
  EXPECT_EQ(chip_->Settings()[2].lightMode, 3u);
}

// Light 12 copies light 11's mode-7 entry without touching the sensor; the
// 61st entry answers -2 and stores nothing.
TEST_F(Ov5640Calibration, CopyFromAxialLeftAndAFullTable) {
  Boot();
  ci::SettingsRow axial = Row(7, 11, 777, 33);
  axial.red = 0x500, axial.blue = 0x300;
  SetTable({Row(7, 1, 300), axial});
  ClearTraces();
  ASSERT_EQ(chip_->CalibrateV(12, 7, 1), 0);
  EXPECT_TRUE(sensors_.camera1->Writes().empty());
  ASSERT_EQ(Count(), 3u);
  EXPECT_EQ(Last().lightMode, 12u);
  EXPECT_EQ(Last().exposure, 777);
  EXPECT_EQ(Last().gain, 33);
  EXPECT_EQ(Last().red, 0x500);
  EXPECT_EQ(Last().blue, 0x300);

  std::vector<ci::SettingsRow> full(60, Row(6, 5, 100));
  full[0] = axial;
  SetTable(full);
  EXPECT_EQ(chip_->CalibrateV(12, 7, 1), -2);
  EXPECT_EQ(Count(), 60u);
}

// Notes, for every frame the sensor starts, its mean level and whether the
// sensor's own white balance had been switched on (0x5181 0xF1) before it.
class RecordingSource : public sb::FrameSource {
 public:
  explicit RecordingSource(std::shared_ptr<sb::SimOv5640> sensor) : sensor_(std::move(sensor)) {}
  struct Frame {
    bool afterColour;
    double mean;
  };
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) override {
    if (fresh_) {
      fresh_ = false;
      frames.push_back({sensor_->Reg(0x5181) == 0xF1, sensor_->ExpectedMean()});
    }
    return sensor_->Deliver(out, length, bytes);
  }
  void Restart() override {
    fresh_ = true;
    sensor_->Restart();
  }
  std::vector<Frame> frames;

 private:
  std::shared_ptr<sb::SimOv5640> sensor_;
  bool fresh_ = true;
};

// Light 30 (ultraviolet) with lens-shading status 1: the greens 1467;
// light 13 is stored as 4.
TEST_F(Ov5640Calibration, PresetEntriesOnTheBoard) {
  Boot();
  sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 200), 640, 480);
  struct Case {
    uint8_t status;
    uint16_t green;
  } cases[] = {{1, 1467}, {2, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    reader_->lsc[0] = c.status;
    ASSERT_EQ(chip_->CalibrateV(30, 6, 1), 0);
    EXPECT_EQ(Last().lightMode, 30u);
    EXPECT_EQ(Last().greenRed, c.green);
    EXPECT_EQ(Last().greenBlue, c.green);
    EXPECT_EQ(Last().red, 1612);
    EXPECT_EQ(Last().blue, 1122);
  }
  ASSERT_EQ(chip_->CalibrateV(13, 6, 1), 0);
  EXPECT_EQ(Last().lightMode, 4u);
  // A video mode outside the table: its code, nothing stored.
  const size_t before = Count();
  EXPECT_NE(chip_->CalibrateV(1, 99, 1), 0);
  EXPECT_EQ(Count(), before);
}

// Light 1 from scratch: the level 180, the colour from the sensor's own
// white balance, then the bright target at 240, all within 50 iterations;
// a frame restored from the entry comes out at the last level.
TEST_F(Ov5640Calibration, WhiteLightRunsBothTargets) {
  Boot();
  sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 200), 640, 480);
  auto source = std::make_shared<RecordingSource>(sensors_.camera1);
  board_->SetFrameSource(source);
  const int64_t before = clock_.SleptMs();
  ASSERT_EQ(chip_->CalibrateV(1, 6, 1), 0);
  const ci::SettingsRow white = Last();
  EXPECT_EQ(white.lightMode, 1u);
  EXPECT_EQ(white.videoMode, 6u);
  EXPECT_EQ(white.level, 1);
  ASSERT_FALSE(source->frames.empty());
  size_t first = 0, second = 0;
  double lastFirst = 0;
  for (const auto& f : source->frames) {
    if (f.afterColour) {
      ++second;
    } else {
      ++first;
      lastFirst = f.mean;
    }
  }
  EXPECT_GT(first, 0u);
  EXPECT_GT(second, 0u);
  EXPECT_LE(first + second, 51u);
  EXPECT_NEAR(lastFirst, 180.0, 3.0);
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x3406).back(), 0x01);
  // Each iteration waits 300 ms and the colour step 2 s.
  EXPECT_GE(clock_.SleptMs() - before, static_cast<int64_t>(first + second) * 300 + 2000);
  ASSERT_EQ(chip_->RestoreSettings(6, 1, 1, 1), 0);
  EXPECT_NEAR(sensors_.camera1->ExpectedMean(), source->frames.back().mean, 0.05 * 240);
  EXPECT_GT(source->frames.back().mean, 200.0);
}

// The colour lights 19-22 derive their values from light 18's same-mode
// entry: light 21 from (1000, 240) starts at exposure 3000, gain 255.
TEST_F(Ov5640Calibration, ColourLightDerivation) {
  Boot();
  ci::SettingsRow axial = Row(6, 18, 1000, 240);
  SetTable({axial});
  sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 200), 640, 480);
  ASSERT_EQ(chip_->SetVideoMode(6), 0);
  ClearTraces();
  ASSERT_EQ(chip_->CalibrateV(21, 6, 1), 0);
  const auto gains = WritesOf(*sensors_.camera1, 0x350B);
  ASSERT_FALSE(gains.empty());
  EXPECT_EQ(gains.front(), 255);
  // Fixed gain: every iteration keeps 255.
  for (const uint8_t g : gains) EXPECT_EQ(g, 255);
  const auto high = WritesOf(*sensors_.camera1, 0x3500), mid = WritesOf(*sensors_.camera1, 0x3501),
             low = WritesOf(*sensors_.camera1, 0x3502);
  ASSERT_FALSE(high.empty());
  const uint32_t rows = (static_cast<uint32_t>(high.front()) << 12 | mid.front() << 4 | low.front() >> 4);
  EXPECT_EQ(rows, static_cast<uint32_t>(3000 * 100.0 / chip_->RowTime(kCam1)));
}

// The focus sweep over a lens that is sharpest at one position: the board's
// frame is the focus target blurred by the distance of the lens from it.
class FocusSource : public sb::FrameSource {
 public:
  FocusSource(std::shared_ptr<sb::SimOv5640> sensor, int32_t best) : sensor_(std::move(sensor)) {
    optics_.bestFocus = best;
    optics_.blurPerStep = 0.08;
    target_ = cv::Mat(ci::ovcal::kFocusFrameHeight, ci::ovcal::kFocusFrameWidth, CV_8U, cv::Scalar(60));
    for (int y = 0; y < target_.rows; y += 40)
      for (int x = (y / 40) % 2 * 40; x < target_.cols; x += 80)
        cv::rectangle(target_, cv::Rect(x, y, 40, 40), cv::Scalar(200), cv::FILLED);
  }
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) override {
    const uint16_t position = sensor_->FocusPosition();
    if (position != shown_) {
      shown_ = position;
      const sb::OpticalImage image = sb::ImageThroughLens(target_, cv::Mat(), optics_, sb::LightCast{}, target_.cols,
                                                          target_.rows, position);
      cv::Mat grey;
      image.green.convertTo(grey, CV_8U);
      sensor_->SetScene(std::vector<uint8_t>(grey.datastart, grey.dataend), grey.cols, grey.rows);
    }
    return sensor_->Deliver(out, length, bytes);
  }
  void Restart() override { sensor_->Restart(); }

 private:
  std::shared_ptr<sb::SimOv5640> sensor_;
  sb::OpticsParams optics_;
  cv::Mat target_;
  int32_t shown_ = -1;
};

TEST_F(Ov5640Calibration, FocusSweepFindsTheSharpestPosition) {
  Boot();
  board_->SetFrameSource(std::make_shared<FocusSource>(sensors_.camera1, 132));
  uint16_t best = 0;
  ASSERT_EQ(chip_->CalibrateFocus(static_cast<void*>(&best)), 0);
  EXPECT_NEAR(best, 132, 1);
  EXPECT_EQ(chip_->GetVideoMode(), 7);
}

}  // namespace
}  // namespace tavrin_test

namespace tavrin_test {
namespace {

// The percentile level of a frame's brightest Bayer plane, as the
// photometry measures it.
double FrameLevelOf(const std::vector<uint8_t>& frame, int32_t width, int32_t height, float percentile) {
  return ci::ovcal::FrameLevel(ci::ovcal::SplitPlanes(frame.data(), width, height), percentile);
}

// The photometry on the board: a grey card reaches the target at the
// exposure found, with the gains balancing red and blue against green;
// keeping the white balance returns the gains unchanged; a dark scene ends
// with -13 and the outputs unchanged.
TEST_F(Ov5640Calibration, LinearPhotometryOnTheBoard) {
  Boot();
  sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 150), 640, 480);
  sensors_.camera1->SetIllumination([] { return sb::Illumination{0.8, 1.0, 0.6}; });
  struct Case {
    uint16_t startExposure;
    bool keep;
  } cases[] = {{100, false}, {2000, false}, {400, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startExposure);
    ci::Ov5640Photometry p;
    p.videoMode = 6, p.analogGain = 16, p.exposure = c.startExposure, p.target = 200, p.percentile = 97;
    p.keepWhiteBalance = c.keep ? 1 : 0;
    ASSERT_EQ(chip_->CalibrateLinearPhotometry(&p), 0);
    if (c.keep) {
      EXPECT_EQ(p.red, 1024);
      EXPECT_EQ(p.blue, 1024);
    } else {
      EXPECT_NEAR(p.red, 1024 / 0.8, 1024 * 0.03);
      EXPECT_NEAR(p.blue, 1024 / 0.6, 1024 * 0.03);
    }
    // The sensor's lens correction is off, the white balance manual.
    EXPECT_EQ(sensors_.camera1->Reg(0x5000), 0x07);
    EXPECT_EQ(sensors_.camera1->Reg(0x3406), 0x01);
    // A frame at the exposure found reaches the target.
    chip_->CalcAndSetExpose(kCam1, p.exposure);
    std::vector<uint8_t> frame(640 * 480);
    ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
    EXPECT_NEAR(FrameLevelOf(frame, 640, 480, 97), 200.0, 6.0);
  }
  sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 0), 640, 480);
  ci::Ov5640Photometry dark;
  dark.videoMode = 6, dark.analogGain = 16, dark.exposure = 300;
  EXPECT_EQ(chip_->CalibrateLinearPhotometry(&dark), -13);
  EXPECT_EQ(dark.exposure, 300);
  EXPECT_EQ(dark.red, 1024);
  EXPECT_EQ(dark.blue, 1024);
}

// The white balance starts from four fifths of the exposure (1000 -> 800)
// with the lens correction on, and balances red and blue.
TEST_F(Ov5640Calibration, WhiteBalanceOnTheBoard) {
  Boot();
  sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 150), 640, 480);
  sensors_.camera1->SetIllumination([] { return sb::Illumination{0.8, 1.0, 0.6}; });
  ASSERT_EQ(chip_->SetVideoMode(6), 0);
  ClearTraces();
  ci::Ov5640WbValues v;
  v.nExp = 1000, v.nAnalogGain = 16;
  ASSERT_EQ(chip_->CalibrateWB(1, 6, 1, v, 200, 97, false), 0);
  const auto high = WritesOf(*sensors_.camera1, 0x3500), mid = WritesOf(*sensors_.camera1, 0x3501),
             low = WritesOf(*sensors_.camera1, 0x3502);
  ASSERT_FALSE(high.empty());
  const uint32_t rows = (static_cast<uint32_t>(high.front()) << 12 | mid.front() << 4 | low.front() >> 4);
  EXPECT_EQ(rows, static_cast<uint32_t>(800 * 100.0 / chip_->RowTime(kCam1)));
  EXPECT_EQ(sensors_.camera1->Reg(0x5000), 0x87);
  EXPECT_NEAR(v.nRedGain, 1024 / 0.8, 1024 * 0.03);
  EXPECT_NEAR(v.nBlueGain, 1024 / 0.6, 1024 * 0.03);
  EXPECT_EQ(v.nAnalogGain, 16);
  EXPECT_EQ(v.nGreenGain, 1024);
  // A dark scene: -13, the values unchanged.
  sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 0), 640, 480);
  ci::Ov5640WbValues d = v;
  EXPECT_EQ(chip_->CalibrateWB(1, 6, 1, d, 200, 97, false), -13);
  EXPECT_EQ(d.nExp, v.nExp);
  EXPECT_EQ(d.nRedGain, v.nRedGain);
}

}  // namespace
}  // namespace tavrin_test
