// The OV5640 driver's calibrations on the simulated board with a virtual
// clock: the brightness controller's steps, the focus sweep over a lens whose
// blur grows away from its best position, and CalibrateV's skips, copies,
// derivations and measured entries.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Ov5640Fixture.h"
#include "common/LogCapture.h"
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

// Light 18 starts from the same-mode entry of light 4 itself (its light
// code compared as stored, not mapped onto 18): the first gain written is
// that entry's, and no brightness step runs before the colour step.
TEST_F(Ov5640Calibration, AxialLightStartsFromTheCoaxialEntry) {
  Boot();
  SetTable({Row(6, 4, 1200, 77)});
  sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 200), 640, 480);
  auto source = std::make_shared<RecordingSource>(sensors_.camera1);
  board_->SetFrameSource(source);
  ASSERT_EQ(chip_->SetVideoMode(6), 0);
  ClearTraces();
  ASSERT_EQ(chip_->CalibrateV(18, 6, 1), 0);
  const auto gains = WritesOf(*sensors_.camera1, 0x350B);
  ASSERT_FALSE(gains.empty());
  EXPECT_EQ(gains.front(), 77);
  ASSERT_FALSE(source->frames.empty());
  EXPECT_TRUE(source->frames.front().afterColour);
  EXPECT_EQ(Last().lightMode, 18u);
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

namespace tavrin_test {
namespace {

class Ov5640Shading : public Ov5640Calibration {
 protected:
  // The entry the specific calibration has just written (at the count).
  void Measuring(uint16_t exposure, uint16_t gain, uint16_t red, uint16_t blue) {
    SetTable({Row(7, 1, 300)});
    ci::SettingsRow& e = chip_->Settings()[chip_->SettingsCount()];
    e = Row(6, 1, exposure, gain);
    e.red = red, e.blue = blue;
  }
};

// The green step on a vignetted grey card: no gain at the centre, more
// towards the corners, the matrix laid out column by column in
// 0x5800-0x5823, the blue/red block neutral, the lens correction on and the
// caller's mask prepared in place.
TEST_F(Ov5640Shading, GreenStepOnAVignettedCard) {
  Boot();
  sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 150), 640, 480);
  sensors_.camera1->SetVignetting(0.4);
  Measuring(600, 16, 1024, 1024);
  cv::Mat mask(480, 640, CV_8U, cv::Scalar(1));
  uint8_t matrix[36] = {};
  ASSERT_EQ(chip_->CalibrateGreenShading(1, 6, 1, matrix, false, mask), 0);
  const uint8_t centre = matrix[6 * 2 + 2], corner = matrix[0], edge = matrix[6 * 0 + 2];
  EXPECT_LE(centre, 2);
  EXPECT_GT(corner, edge);
  EXPECT_GT(edge, centre);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(sensors_.camera1->Reg(static_cast<uint16_t>(0x5800 + i)), matrix[i]) << i;
  // Grid column 2, row 4 at 0x5810.
  EXPECT_EQ(sensors_.camera1->Reg(0x5810), matrix[16]);
  for (uint16_t reg = 0x5824; reg <= 0x583D; ++reg) EXPECT_EQ(sensors_.camera1->Reg(reg), 0x88);
  EXPECT_EQ(sensors_.camera1->Reg(0x5000), 0x87);
  EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
  EXPECT_EQ(mask.at<uint8_t>(240, 320), 255);
}

// The blue/red step on a card whose light the white balance already
// balances: every cell neutral (8 and 8, within one step).
TEST_F(Ov5640Shading, ChromaticStepOfABalancedCard) {
  Boot();
  sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 120), 640, 480);
  sensors_.camera1->SetIllumination([] { return sb::Illumination{0.8, 1.0, 0.64}; });
  Measuring(600, 16, 1280, 1600);
  cv::Mat mask(480, 640, CV_8U, cv::Scalar(1));
  uint8_t matrix[25] = {};
  ASSERT_EQ(chip_->CalibrateChromaticShadingIterative(1, 6, 1, matrix, mask), 0);
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(matrix[i] >> 4, 8, 1);
    EXPECT_NEAR(matrix[i] & 0x0F, 8, 1);
    EXPECT_EQ(sensors_.camera1->Reg(static_cast<uint16_t>(0x5824 + i)), matrix[i]);
  }
  // The mask given is the caller's and stays as it was.
  EXPECT_EQ(mask.at<uint8_t>(0, 0), 1);
  EXPECT_EQ(sensors_.camera1->Reg(0x5043), 0x2B);
}

// Masks that cannot be used answer -2 before the sensor is touched; the
// matrix keeps what it held.
TEST_F(Ov5640Shading, UnusableMasksAreRefused) {
  Boot();
  Measuring(600, 16, 1024, 1024);
  const cv::Mat masks[] = {cv::Mat(), cv::Mat(240, 320, CV_8U, cv::Scalar(1)),
                           cv::Mat(480, 640, CV_16U, cv::Scalar(1))};
  for (const cv::Mat& m : masks) {
    ClearTraces();
    uint8_t green[36] = {}, colour[25] = {};
    EXPECT_EQ(chip_->CalibrateGreenShading(1, 6, 1, green, false, m), -2);
    EXPECT_EQ(chip_->CalibrateChromaticShadingIterative(1, 6, 1, colour, m), -2);
    EXPECT_TRUE(sensors_.camera1->Writes().empty());
    for (const uint8_t v : green) EXPECT_EQ(v, 0);
  }
  // An empty marked area (all 0) or values other than 0, 1 and 255: -2 and
  // the matrix unchanged.
  for (const int value : {0, 7}) {
    SCOPED_TRACE(value);
    cv::Mat m(480, 640, CV_8U, cv::Scalar(value));
    uint8_t green[36] = {};
    EXPECT_EQ(chip_->CalibrateGreenShading(1, 6, 1, green, false, m), -2);
    for (const uint8_t v : green) EXPECT_EQ(v, 0);
  }
}

}  // namespace
}  // namespace tavrin_test

namespace tavrin_test {
namespace {

class Ov5640Uv : public Ov5640Calibration {
 protected:
  void BootJpeg() {
    Boot();
    ASSERT_EQ(chip_->SetVideoMode(6), 0);
    int32_t on = 1;
    ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
    sensors_.camera1->SetScene(std::vector<uint8_t>(640 * 480, 100), 640, 480);
    // The balance runs at analogue gain code 0, which the sensor model
    // renders black; its high gain byte keeps the model's frame lit.
    ASSERT_EQ(chip_->ovWriteReg(kCam1, 0x350A, 0x01), 0);
  }
  const ci::SettingsRow* Find(uint32_t light) {
    for (uint64_t i = 0; i < chip_->SettingsCount(); ++i)
      if (chip_->Settings()[i].videoMode == 6 && chip_->Settings()[i].lightMode == light) return &chip_->Settings()[i];
    return nullptr;
  }
};

// Module 1: its fixed gains (red 1759 -> 06 DF, blue 1624 -> 06 58), the
// exposure searched to a blue level of 240, the ultraviolet entries written
// with the second one at ten times the exposure.
TEST_F(Ov5640Uv, FixedModuleWritesBothEntries) {
  BootJpeg();
  SetTable({Row(6, 3, 300, 16), Row(6, 30, 500, 16)});
  ci::Ov5640UvRequest request{3, 6, 1, 1};
  ASSERT_EQ(chip_->CalibrateUVbalance(&request), 0);
  EXPECT_EQ(sensors_.camera1->Reg(0x3400), 0x06);
  EXPECT_EQ(sensors_.camera1->Reg(0x3401), 0xDF);
  EXPECT_EQ(sensors_.camera1->Reg(0x3404), 0x06);
  EXPECT_EQ(sensors_.camera1->Reg(0x3405), 0x58);
  EXPECT_EQ(sensors_.camera1->Reg(0x350B), 0x00);
  const ci::SettingsRow* uv = Find(3);
  const ci::SettingsRow* uv6 = Find(30);
  ASSERT_TRUE(uv && uv6);
  EXPECT_EQ(uv->red, 1759);
  EXPECT_EQ(uv->blue, 1624);
  EXPECT_EQ(uv->gain, 0);
  EXPECT_EQ(uv6->exposure, 10 * uv->exposure);
  EXPECT_NE(uv->exposure, 300);
}

// The values written to the entries are logged after the save line.
TEST_F(Ov5640Uv, FixedModuleLogsTheSavedValues) {
  BootJpeg();
  SetTable({Row(6, 3, 300, 16), Row(6, 30, 500, 16)});
  LogCapture log;
  ASSERT_EQ(chip_->CalibrateUVbalance(3, 6, 1, 1), 0);
  const uint16_t exposure = Find(3)->exposure;
  std::vector<std::string> saved;
  bool after = false;
  for (const auto& line : log.take()) {
    if (line.message.find("Save parameters to device") != std::string::npos) after = true;
    else if (after) saved.push_back(line.message);
  }
  ASSERT_GE(saved.size(), 3u);
  EXPECT_NE(saved[0].find("Exposure = " + std::to_string(exposure) + " * 100 us"), std::string::npos);
  EXPECT_NE(saved[1].find("Red = 0X6DF"), std::string::npos);
  EXPECT_NE(saved[2].find("Blue = 0X658"), std::string::npos);
}

// The failures: an unknown module or no source entry -1; a missing second
// entry -1 with the first written; module 0 on a frame too small to cut -2
// with nothing written.
TEST_F(Ov5640Uv, Failures) {
  BootJpeg();
  SetTable({Row(6, 3, 300, 16)});
  EXPECT_EQ(chip_->CalibrateUVbalance(3, 6, 1, 5), -1);
  EXPECT_EQ(Find(3)->exposure, 300);
  EXPECT_EQ(chip_->CalibrateUVbalance(18, 6, 1, 1), -1);
  EXPECT_EQ(chip_->CalibrateUVbalance(3, 6, 1, 0), -2);
  EXPECT_EQ(Find(3)->exposure, 300);
  EXPECT_EQ(chip_->CalibrateUVbalance(3, 6, 1, 1), -1);
  EXPECT_EQ(Find(3)->red, 1759);
}

// The light is mapped once before the source lookup: light 13 starts from
// the entry stored under light 4, and light 4 from the one under 18.
TEST_F(Ov5640Uv, SourceEntryOfAMappedLight) {
  BootJpeg();
  for (const auto& [light, stored] : {std::pair{13u, 4u}, std::pair{4u, 18u}}) {
    SCOPED_TRACE(light);
    SetTable({Row(6, stored, 300, 16), Row(6, 3, 300, 16), Row(6, 30, 500, 16)});
    EXPECT_EQ(chip_->CalibrateUVbalance(static_cast<int32_t>(light), 6, 1, 1), 0);
    EXPECT_EQ(Find(30)->exposure, 10 * Find(3)->exposure);
  }
}

}  // namespace
}  // namespace tavrin_test

namespace tavrin_test {
namespace {

class Ov5640Specific : public Ov5640Calibration {
 protected:
  static constexpr int32_t kW = 2592, kH = 1944;
  void BootCard() {
    Boot();
    sensors_.camera1->SetScene(std::vector<uint8_t>(kW * kH, 160), kW, kH);
    sensors_.camera1->SetVignetting(0.3);
    sensors_.camera1->SetIllumination([] { return sb::Illumination{0.8, 1.0, 0.7}; });
  }
  cv::Mat Mask() const { return cv::Mat(kH, kW, CV_8U, cv::Scalar(1)); }
  const ci::OvSpecificRecord& Record(int i) const {
    return reinterpret_cast<const ci::OvSpecificRecord*>(chip_->SpecificData())[i];
  }
};

// Video mode 6: the 62 lens-correction registers reset, nothing appended,
// the tag set; CalibrateV then skips.
TEST_F(Ov5640Specific, OtherVideoModeOnlyResetsAndTags) {
  BootCard();
  ClearTraces();
  const cv::Mat mask = Mask();
  EXPECT_EQ(chip_->CalibrateSpecificCalibration(1, 6, 1, &mask), 0);
  const auto writes = sensors_.camera1->Writes();
  ASSERT_EQ(writes.size(), 62u);
  for (size_t i = 0; i < 62; ++i) {
    EXPECT_EQ(writes[i].first, 0x5800 + i);
    EXPECT_EQ(writes[i].second, i < 36 ? 0x00 : 0x88);
  }
  EXPECT_EQ(chip_->SettingsCount(), 0u);
  EXPECT_EQ(chip_->SpecificVersion(), 0x81000001u);
  EXPECT_EQ(chip_->CalibrateV(1, 6, 1), 0);
  EXPECT_EQ(chip_->SettingsCount(), 0u);
}

// White, then infrared and the two ultraviolet lights at mode 7: entries
// and records at consecutive indices; the infrared light without blue/red
// shading and with R = G = B; light 30 at ten times light 3's exposure;
// the white entry's frame at the white balance's target.
TEST_F(Ov5640Specific, LightsAtFullResolution) {
  BootCard();
  cv::Mat mask = Mask();
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(1, 7, 1, &mask), 0);
  // The caller's mask was prepared in place by the green step.
  EXPECT_EQ(mask.at<uint8_t>(kH / 2, kW / 2), 255);
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(2, 7, 1, &mask), 0);
  for (uint16_t reg = 0x5824; reg <= 0x583D; ++reg) EXPECT_EQ(sensors_.camera1->Reg(reg), 0x88);
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(3, 7, 1, &mask), 0);
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(30, 7, 1, &mask), 0);
  ASSERT_EQ(chip_->SettingsCount(), 4u);
  const uint32_t lights[] = {1, 2, 3, 30};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chip_->Settings()[i].lightMode, lights[i]);
    EXPECT_EQ(chip_->Settings()[i].videoMode, 7u);
    EXPECT_EQ(Record(i).nLightMode, lights[i]);
    EXPECT_EQ(Record(i).nCamera, 1);
    EXPECT_EQ(Record(i).bGreenShading, 1);
    EXPECT_EQ(Record(i).bColorMatrix, 1);
    EXPECT_EQ(Record(i).aColorMatrix[2], 0x4B);
    EXPECT_EQ(Record(i).bColorShading, i == 0 ? 1 : 0);
  }
  EXPECT_EQ(Record(0).aColorShading[25], 0x88);
  // The vignetted card: the corners need more green gain than the centre.
  EXPECT_GT(Record(0).aGreenShading[0], Record(0).aGreenShading[6 * 2 + 2]);
  const ci::SettingsRow& ir = chip_->Settings()[1];
  EXPECT_EQ(ir.red, ir.greenRed);
  EXPECT_EQ(ir.blue, ir.greenRed);
  EXPECT_EQ(chip_->Settings()[3].exposure, 10 * chip_->Settings()[2].exposure);
  EXPECT_EQ(chip_->SpecificVersion(), 0x81000001u);
}

// Light 20's white balance aims at 190 at the 97th percentile.
TEST_F(Ov5640Specific, ColourLightTarget) {
  BootCard();
  const cv::Mat mask = Mask();
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(20, 7, 1, &mask), 0);
  const ci::SettingsRow e = chip_->Settings()[0];
  chip_->CalcAndSetExpose(kCam1, e.exposure);
  std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_NEAR(FrameLevelOf(frame, kW, kH, 97), 190.0, 8.0);
}

// A record index past the last (38 records) or a full table: -2 before
// anything is measured, nothing written, the tag unchanged.
TEST_F(Ov5640Specific, NoFreeRecord) {
  BootCard();
  const cv::Mat mask = Mask();
  for (const uint64_t count : {38ull, 60ull}) {
    SCOPED_TRACE(count);
    chip_->SetSettingsCount(count);
    chip_->SetSpecificVersion(0);
    ClearTraces();
    EXPECT_EQ(chip_->CalibrateSpecificCalibration(1, 7, 1, &mask), -2);
    EXPECT_TRUE(sensors_.camera1->Writes().empty());
    EXPECT_EQ(chip_->SettingsCount(), count);
    EXPECT_EQ(chip_->SpecificVersion(), 0u);
  }
}

}  // namespace
}  // namespace tavrin_test
