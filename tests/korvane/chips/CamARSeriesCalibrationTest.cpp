// The AR-series calibration on the simulated board: the exposure search
// and white balance through the driver's own frames, the entries CalibrateV
// appends per light, the specific calibration's conversion, lens shading
// and colour matrix, the mask, and the AR1335_2's brightness and colour
// steps with its video-mode-50 copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/chips/ArCalibration.h"
#include "common/LogCapture.h"
#include "korvane/chips/ArChipFixture.h"
#include "platform/simreader/SimOptics.h"

namespace {

namespace sb = platform::simboard;
namespace ar = ci::arcal;
using ci::ArVariant;

struct Step {
  uint32_t light, videoMode, camera;
};

class ArCal : public tavrin_test::ArBoard {
 protected:
  void Begin(ArVariant variant) {
    Open(variant);
    ASSERT_EQ(Start(), 0);
  }
  // A flat card (255) of the frame's size under a light of equal channels
  // `intensity` (or the given cast).
  void Card(uint32_t width, uint32_t height, sb::Illumination light) {
    Sensor().SetScene(std::vector<uint8_t>(static_cast<size_t>(width) * height, 255), width, height);
    Sensor().SetIllumination([light] { return light; });
  }
  // The level a card of 255 reaches per 100 µs of exposure: 0.3 x the
  // light's intensity x the gain.
  static double LevelPerExposure(double intensity) { return 0.3 * intensity; }
  int32_t CalibrateV(uint32_t light, uint32_t videoMode, uint32_t camera = 1) {
    Step s{light, videoMode, camera};
    return chip_->CalibrateV(&s);
  }
  void FillTable(uint64_t count) {
    for (uint64_t i = chip_->SettingsCount(); i < count; ++i) {
      ci::SettingsRow row;
      row.videoMode = 99;
      row.lightMode = 99;
      ASSERT_EQ(ci::AppendSettingsEntry(*chip_, row), 0);
    }
  }
  static std::vector<std::string> Lines(tavrin_test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.take())
      if (l.tag == "CI") out.push_back(l.message);
    return out;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  uint32_t ApExposure() { return static_cast<uint32_t>(Ap().Word(0x500C)) << 16 | Ap().Word(0x500E); }
};

// ---- The exposure search through the driver --------------------------------------

TEST_F(ArCal, LevelHalfTheTargetDoublesTheExposure) {
  Begin(ArVariant::AR0522);
  // 120 at exposure 200: the next exposure is 400, which reaches 240.
  Card(1296, 972, {2.0, 2.0, 2.0});
  uint16_t exposure = 200, blue = 64, red = 64;
  ASSERT_EQ(chip_->CalibrateWBiterative(19, 16, exposure, blue, red, 64, 240, 99, false), 0);
  EXPECT_EQ(exposure, 400);
  EXPECT_EQ(ApExposure(), 40000u) << "the last exposure set is the doubled one";
  EXPECT_EQ(blue, 64);
  EXPECT_EQ(red, 64);
  EXPECT_EQ(chip_->GetVideoMode(), 19);
}

TEST_F(ArCal, ColourCastIsBalancedAndUltravioletKeepsItsGains) {
  Begin(ArVariant::AR0522);
  // Red 1.25 and blue 0.8 of the green: red comes down, blue goes up.
  Card(1296, 972, {2.5, 2.0, 1.6});
  uint16_t exposure = 200, blue = 64, red = 64;
  ASSERT_EQ(chip_->CalibrateWBiterative(19, 16, exposure, blue, red, 64, 200, 50, false), 0);
  EXPECT_NEAR(red, 64 / 1.25, 1.5);
  EXPECT_NEAR(blue, 64 / 0.8, 1.5);
  exposure = 200, blue = 70, red = 60;
  ASSERT_EQ(chip_->CalibrateWBiterative(19, 16, exposure, blue, red, 64, 200, 50, true), 0);
  EXPECT_EQ(blue, 70);
  EXPECT_EQ(red, 60);
}

TEST_F(ArCal, DarkFrameEndsTheSearchWithOutputsUnchanged) {
  Begin(ArVariant::AR0522);
  Card(1296, 972, {0.0, 0.0, 0.0});
  uint16_t exposure = 200, blue = 64, red = 64;
  EXPECT_EQ(chip_->CalibrateWBiterative(19, 16, exposure, blue, red, 64, 240, 99, false), -13);
  EXPECT_EQ(exposure, 200);
}

TEST_F(ArCal, BayerLevelIsTheBrightestPlanes) {
  // Green 100, blue 150, red 50 at every site of a 4 x 4 frame.
  std::vector<uint8_t> f(16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) f[y * 4 + x] = (y % 2 == x % 2) ? 100 : (y % 2 == 0 ? 150 : 50);
  EXPECT_EQ(ci::CCamARSeries::GetBayerLevel(f.data(), 4, 4, 50), 150);
}

// ---- CalibrateV ---------------------------------------------------------------------

TEST_F(ArCal, Ar0522CalibrateVAppendsTheLightsEntry) {
  struct Case {
    uint32_t light;
    uint16_t level;  // the target the Bayer level reaches
    bool greyGains;
  };
  const double intensity = 1.5;
  for (const Case& c : {Case{20, 95, false}, Case{4, 50, false}, Case{1, 240, false}, Case{2, 240, true}}) {
    SCOPED_TRACE(c.light);
    Begin(ArVariant::AR0522);
    // A warm cast: the white light's entry balances it, the grey lights'
    // entries keep equal gains.
    Card(1296, 972, {intensity * 1.25, intensity, intensity});
    ASSERT_EQ(CalibrateV(c.light, 19, 2), 0);
    ASSERT_EQ(chip_->SettingsCount(), 1u);
    const ci::SettingsRow row = chip_->Settings()[0];
    EXPECT_EQ(row.videoMode, 19u);
    EXPECT_EQ(row.lightMode, c.light);
    EXPECT_EQ(row.gain, 16);
    EXPECT_EQ(row.level, 2u) << "the camera";
    EXPECT_EQ(row.greenBlue, 64);
    EXPECT_EQ(row.greenRed, 64);
    // The brightest plane (red) reaches the level.
    EXPECT_NEAR(row.exposure, c.level / (LevelPerExposure(intensity) * 1.25), 0.04 * row.exposure);
    if (c.greyGains) {
      EXPECT_EQ(row.red, 64);
      EXPECT_EQ(row.blue, 64);
    } else {
      EXPECT_NEAR(row.red, 64 / 1.25, 1.5);
      EXPECT_NEAR(row.blue, 64, 1);
    }
    EXPECT_EQ(Sensor().Reg(0x301E), 0) << "data pedestal";
    EXPECT_EQ(Sensor().Reg(0x3782), 0x0500);
  }
}

TEST_F(ArCal, UltravioletCopiesTheWhiteLightsBalance) {
  Begin(ArVariant::AR0522);
  ci::SettingsRow white;
  white.videoMode = 19;
  white.lightMode = 1;
  white.blue = 80;
  white.red = 50;
  white.level = 1;
  ASSERT_EQ(ci::AppendSettingsEntry(*chip_, white), 0);
  Card(1296, 972, {0.2, 0.2, 1.0});
  ASSERT_EQ(CalibrateV(3, 19, 1), 0);
  const ci::SettingsRow row = chip_->Settings()[1];
  EXPECT_EQ(row.blue, 80);
  EXPECT_EQ(row.red, 50);
}

TEST_F(ArCal, FullTableAnswersBeforeMeasuring) {
  Begin(ArVariant::AR0522);
  Card(1296, 972, {1.0, 1.0, 1.0});
  FillTable(60);
  const uint32_t frames = chip_->FramesRead();
  EXPECT_EQ(CalibrateV(1, 19), -2);
  EXPECT_EQ(chip_->SettingsCount(), 60u);
  EXPECT_EQ(chip_->FramesRead(), frames);
}

TEST_F(ArCal, Ar1335CalibratesOnlyItsFullMode) {
  Begin(ArVariant::AR1335);
  const uint32_t frames = chip_->FramesRead();
  EXPECT_EQ(CalibrateV(1, 7), 0);
  EXPECT_EQ(chip_->SettingsCount(), 0u);
  EXPECT_EQ(chip_->FramesRead(), frames);
}

// ---- Specific calibration --------------------------------------------------------------

TEST_F(ArCal, SpecificOutsideTheFullModeOnlySetsTheVersion) {
  Begin(ArVariant::AR0522);
  const uint32_t frames = chip_->FramesRead();
  EXPECT_EQ(chip_->CalibrateSpecificCalibration(1, 29, 1, nullptr), 0);
  EXPECT_EQ(chip_->SettingsCount(), 0u);
  EXPECT_EQ(chip_->SpecificVersion(), 0x81000001u);
  EXPECT_EQ(chip_->FramesRead(), frames);
}

TEST_F(ArCal, SecondHasNoSpecificCalibration) {
  Begin(ArVariant::AR1335_2);
  chip_->SetSpecificVersion(7);
  const uint32_t frames = chip_->FramesRead();
  EXPECT_EQ(chip_->CalibrateSpecificCalibration(1, 53, 1, nullptr), -1);
  EXPECT_EQ(chip_->SpecificVersion(), 7u);
  EXPECT_EQ(chip_->SettingsCount(), 0u);
  EXPECT_EQ(chip_->FramesRead(), frames);
}

TEST_F(ArCal, SpecificWithoutAFreeRecordChangesNothing) {
  for (uint64_t count : {14u, 60u}) {
    SCOPED_TRACE(count);
    Begin(ArVariant::AR0522);
    FillTable(count);
    std::vector<uint8_t> before(chip_->SpecificData(), chip_->SpecificData() + ci::kSpecificDataBytes);
    chip_->SetSpecificVersion(7);
    const uint32_t frames = chip_->FramesRead();
    Sensor().ClearWrites();
    EXPECT_EQ(chip_->CalibrateSpecificCalibration(1, 7, 1, nullptr), -2);
    EXPECT_EQ(chip_->SpecificVersion(), 7u) << "tag unchanged";
    EXPECT_EQ(chip_->SettingsCount(), count);
    EXPECT_EQ(std::memcmp(before.data(), chip_->SpecificData(), before.size()), 0);
    EXPECT_EQ(chip_->FramesRead(), frames);
    EXPECT_TRUE(Sensor().Writes().empty());
  }
}

TEST_F(ArCal, UltravioletSpecificConvertsToGain128AndStoresTheMatrix) {
  Begin(ArVariant::AR0522);
  // The first pass ends at exposure 600 (level 200 at 97 %): k = 600 / 32
  // = 18.75, so the second pass runs at gain 128 and exposure 75.
  Card(2592, 1944, {200.0 / 180.0, 200.0 / 180.0, 200.0 / 180.0});
  tavrin_test::LogCapture log;
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(30, 7, 1, nullptr), 0);
  const auto lines = Lines(log);
  EXPECT_TRUE(Has(lines, "first pass: nExp = 600,"));
  EXPECT_TRUE(Has(lines, "koeff = 18.75"));
  EXPECT_TRUE(Has(lines, "Gain changed to = 128"));
  EXPECT_TRUE(Has(lines, "Exposure changed to = 75"));
  EXPECT_TRUE(Has(lines, "No Green Shading for this light mode: 30"));
  ASSERT_EQ(chip_->SettingsCount(), 1u);
  const ci::SettingsRow row = chip_->Settings()[0];
  EXPECT_EQ(row.gain, 128);
  EXPECT_EQ(row.exposure % 8, 0) << "stored as eight times the second pass's";
  EXPECT_NEAR(row.exposure, 600, 24);
  EXPECT_EQ(row.blue, 64) << "the starting gains, no white-light entry";
  ci::SpecificRecord record{};
  ASSERT_TRUE(chip_->Record(0, &record));
  EXPECT_EQ(record.nVideoMode, 7);
  EXPECT_EQ(record.nLightMode, 30);
  EXPECT_EQ(record.nCamera, 1);
  EXPECT_EQ(record.bShading, 0);
  EXPECT_EQ(record.bColorMatrix, 1);
  const float m00 = record.aColorMatrix[0], m03 = record.aColorMatrix[3], m22 = record.aColorMatrix[10];
  EXPECT_EQ(std::bit_cast<uint32_t>(m00), 0x3FAB3D08u);
  EXPECT_EQ(m03, 0.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(m22), 0x3FA2B021u);
  EXPECT_EQ(chip_->SpecificVersion(), 0x81000001u);
}

TEST_F(ArCal, WhiteSpecificConvertsTo25At256) {
  Begin(ArVariant::AR0522);
  // Level 200 at 97 % reached at exposure 400: k = 400 / 256 = 1.5625.
  Card(2592, 1944, {200.0 / 120.0, 200.0 / 120.0, 200.0 / 120.0});
  tavrin_test::LogCapture log;
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(1, 7, 1, nullptr), 0);
  const auto lines = Lines(log);
  EXPECT_TRUE(Has(lines, "first pass: nExp = 400,"));
  EXPECT_TRUE(Has(lines, "koeff = 1.5625"));
  EXPECT_TRUE(Has(lines, "Gain changed to = 25"));
  EXPECT_TRUE(Has(lines, "Exposure changed to = 256"));
  const ci::SettingsRow row = chip_->Settings()[0];
  EXPECT_EQ(row.gain, 25);
  EXPECT_NEAR(row.exposure, 256, 8);
  EXPECT_EQ(chip_->SettingsCount(), 1u);
  EXPECT_EQ(chip_->SpecificVersion(), 0x81000001u);
}

TEST_F(ArCal, WhiteSpecificFitsAndLoadsTheShading) {
  Begin(ArVariant::AR0522);
  // A grey card through the lens (cos^4 fall-off) whose centre reaches 200
  // at exposure 400: k = 400 / 256 = 1.5625, gain 25 at exposure 256.
  sb::OpticsParams optics;
  const sb::OpticalImage lens =
      sb::ImageThroughLens(sb::GreyCard(2592, 1944, 255), cv::Mat(), optics, sb::LightCast{}, 2592, 1944, -1);
  cv::Mat grey;
  lens.green.convertTo(grey, CV_8U);
  std::vector<uint8_t> scene(grey.begin<uint8_t>(), grey.end<uint8_t>());
  Sensor().SetScene(scene, 2592, 1944);
  const double centre = lens.green.at<float>(972, 1296);
  // The 97th percentile sits near the centre's level.
  const double intensity = 200.0 / (0.3 * 400 * centre / 255.0);
  Sensor().SetIllumination([intensity] { return sb::Illumination{intensity, intensity, intensity}; });
  Sensor().ClearWrites();
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(1, 7, 1, nullptr), 0);
  const ci::SettingsRow row = chip_->Settings()[0];
  EXPECT_NEAR(row.gain, 25, 1);
  EXPECT_NEAR(row.exposure, 256, 16);
  // The mask of the evenly lit card: 10 inside the plane's edges.
  EXPECT_EQ(chip_->Mask().x, 10);
  EXPECT_EQ(chip_->Mask().y, 10);
  EXPECT_EQ(chip_->Mask().width, 1295 - 20);
  EXPECT_EQ(chip_->Mask().height, 971 - 20);
  ci::SpecificRecord record{};
  ASSERT_TRUE(chip_->Record(0, &record));
  EXPECT_EQ(record.bShading, 1);
  EXPECT_EQ(record.bColorMatrix, 0);
  // The fitted correction: about 1 in the centre, the inverse fall-off at
  // the mask's corner.
  double c[25];
  uint16_t codes[25];
  for (int i = 0; i < 25; ++i) {
    codes[i] = static_cast<uint16_t>(record.aShading[i]);
    c[i] = ar::ShadingValue(codes[i]);
  }
  EXPECT_NEAR(c[0], 1.0, 0.08);
  const double cx = 1 - 10.0 / 648, cy = 1 - 10.0 / 486;
  double corner = 0;
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b) corner += c[5 * a + b] * std::pow(cx, b) * std::pow(cy, a);
  const double falloff = sb::Cos4Falloff(optics, 2592, 1944, 20, 20) / sb::Cos4Falloff(optics, 2592, 1944, 1296, 972);
  EXPECT_NEAR(corner, 1.0 / falloff, 0.1);
  // Loaded: each code to its four channel registers, then shading on.
  for (const auto& [reg, value] : ar::ShadingRegisterWrites(codes)) EXPECT_EQ(Sensor().Reg(reg), value) << reg;
  EXPECT_EQ(Sensor().Reg(0x37C0), 0);
  EXPECT_EQ(Sensor().WritesOf(0x3780).back(), 0x8000);
}

TEST_F(ArCal, GreyLightSpecificEndsWithEqualGains) {
  Begin(ArVariant::AR0522);
  Card(2592, 1944, {1.5, 1.2, 1.0});
  // The white light first (its mask serves the infrared's shading fit),
  // then the infrared into the next record.
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(1, 7, 1, nullptr), 0);
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(2, 7, 1, nullptr), 0);
  ASSERT_EQ(chip_->SettingsCount(), 2u);
  const ci::SettingsRow white = chip_->Settings()[0], infrared = chip_->Settings()[1];
  EXPECT_LT(white.red, 64) << "the white light balances the cast";
  EXPECT_GT(white.blue, 64);
  EXPECT_EQ(infrared.lightMode, 2u);
  EXPECT_EQ(infrared.red, 64);
  EXPECT_EQ(infrared.blue, 64);
  EXPECT_EQ(infrared.greenRed, 64);
  ci::SpecificRecord r0{}, r1{};
  ASSERT_TRUE(chip_->Record(0, &r0));
  ASSERT_TRUE(chip_->Record(1, &r1));
  EXPECT_EQ(r0.nLightMode, 1);
  EXPECT_EQ(r1.nLightMode, 2);
  EXPECT_EQ(r1.bShading, 1);
}

TEST_F(ArCal, Ar1335SecondPassTargetsAndUltravioletExposure) {
  Begin(ArVariant::AR1335);
  Card(4176, 3120, {1.0, 1.0, 1.0});
  tavrin_test::LogCapture log;
  // Light 20: 95 at the median first, then 190 at the 97th percentile.
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(1, 53, 1, nullptr), 0);
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(20, 53, 1, nullptr), 0);
  const auto lines = Lines(log);
  EXPECT_TRUE(Has(lines, "CCamAR1335::CalibrateSpecificCalibration: first pass: nExp = " +
                             std::to_string(std::lround(95 / LevelPerExposure(1.0))) + ","));
  const ci::SettingsRow row = chip_->Settings()[1];
  EXPECT_EQ(row.videoMode, 53u);
  EXPECT_EQ(row.lightMode, 20u);
  // 190 / 0.3 = 633 above the limit 512: gain 16 x 633 / 512 at 512.
  EXPECT_EQ(row.exposure, 512);
  EXPECT_NEAR(row.gain, 16.0 * (190 / LevelPerExposure(1.0)) / 512, 1);
  ci::SpecificRecord record{};
  ASSERT_TRUE(chip_->Record(1, &record));
  EXPECT_EQ(record.bShading, 1) << "AR1335 shades every light";
  // CalibrateV light 30: 200 at 97 %, stored eight times.
  ASSERT_EQ(CalibrateV(30, 53), 0);
  EXPECT_NEAR(chip_->Settings()[2].exposure, 8 * 200 / LevelPerExposure(1.0), 8 * 4);
}

TEST_F(ArCal, MaskOfADocumentOnDark) {
  Begin(ArVariant::AR0522);
  // Plane columns 21-599 and rows 16-459 lit: borders 20, 600, 15, 460.
  std::vector<uint8_t> scene(1296 * 972, 0);
  for (int y = 2 * 16; y < 2 * 460; ++y)
    for (int x = 2 * 21; x < 2 * 600; ++x) scene[static_cast<size_t>(y) * 1296 + x] = 255;
  Sensor().SetScene(scene, 1296, 972);
  Sensor().SetIllumination([] { return sb::Illumination{1, 1, 1}; });
  ci::SettingsRow building;
  building.gain = 16;
  building.blue = building.red = building.greenBlue = building.greenRed = 64;
  building.exposure = 400;
  chip_->Settings()[chip_->SettingsCount()] = building;
  ASSERT_EQ(chip_->CalibrateMask(1, 19, 1), 0);
  EXPECT_EQ(chip_->Mask().x, 30);
  EXPECT_EQ(chip_->Mask().y, 25);
  EXPECT_EQ(chip_->Mask().width, 560);
  EXPECT_EQ(chip_->Mask().height, 425);
  EXPECT_EQ(Sensor().Reg(0x3780), 0) << "shading off while measuring";
}

// ---- AR1335_2 ----------------------------------------------------------------------------

TEST_F(ArCal, SecondBrightnessStepMovesOffARepeatedExposure) {
  Begin(ArVariant::AR1335_2);
  // Level 3 under the target, 80 x (1 + 3/255) truncates to 80, the
  // remembered exposure: one unit further.
  chip_->SetBrightnessState(80, 5);
  uint16_t exposure = 80;
  EXPECT_EQ(chip_->CalibrateBrightness(0.025, 150, 0, 147, 0, exposure), 3);
  EXPECT_EQ(exposure, 81);
  // Within the tolerance: 0, nothing moves.
  EXPECT_EQ(chip_->CalibrateBrightness(0.025, 150, 0, 148, 0, exposure), 0);
  EXPECT_EQ(exposure, 81);
  // A sign change interpolates between the two exposures.
  chip_->SetBrightnessState(100, -10);
  exposure = 200;
  EXPECT_EQ(chip_->CalibrateBrightness(0.005, 150, 0, 140, 0, exposure), 10);
  EXPECT_EQ(exposure, (200 * 10 + 100 * 10) / 20);
}

TEST_F(ArCal, SecondColourStepKeepsCodesWithin383) {
  Begin(ArVariant::AR1335_2);
  struct Case {
    int32_t avr, r, gr, b, gb;
    uint16_t red, greenRed, blue, greenBlue;
    int32_t result;
    uint16_t wantRed, wantGreenRed, wantBlue, wantGreenBlue;
  };
  for (const Case& c : {
           Case{100, 100, 100, 50, 100, 64, 64, 200, 64, 1, 64, 64, 383, 64},   // 400 limited
           Case{100, 100, 100, 0, 100, 64, 64, 2, 64, 1, 64, 64, 200, 64},      // 0 counts as 1
           Case{100, 100, 100, 0, 100, 64, 64, 50, 64, 1, 64, 64, 383, 64},
           Case{3, 3, 3, 0, 3, 64, 64, 0, 64, 0, 64, 64, 0, 64},                // "Color calibration - OK"
           Case{100, 101, 99, 100, 102, 64, 64, 64, 64, 0, 64, 64, 64, 64},     // balanced
       }) {
    SCOPED_TRACE(c.b * 1000 + c.blue);
    uint16_t red = c.red, gr = c.greenRed, blue = c.blue, gb = c.greenBlue;
    EXPECT_EQ(chip_->CalibrateWB(c.avr, c.r, c.gr, c.b, c.gb, red, gr, blue, gb), c.result);
    EXPECT_EQ(red, c.wantRed);
    EXPECT_EQ(gr, c.wantGreenRed);
    EXPECT_EQ(blue, c.wantBlue);
    EXPECT_EQ(gb, c.wantGreenBlue);
  }
}

TEST_F(ArCal, SecondCopiesTheMode50Entry) {
  Begin(ArVariant::AR1335_2);
  ci::SettingsRow white;
  white.videoMode = 50;
  white.lightMode = 1;
  white.gain = 5;
  white.blue = 0x1A0;
  white.red = 0x181;
  white.greenBlue = 64;
  white.greenRed = 0x140;
  white.exposure = 321;
  ASSERT_EQ(ci::AppendSettingsEntry(*chip_, white), 0);
  white.lightMode = 4;
  white.exposure = 444;
  ASSERT_EQ(ci::AppendSettingsEntry(*chip_, white), 0);
  const uint32_t frames = chip_->FramesRead();
  Sensor().ClearWrites();
  ASSERT_EQ(CalibrateV(1, 7), 0);
  ASSERT_EQ(CalibrateV(13, 7), 0);
  EXPECT_EQ(chip_->FramesRead(), frames);
  EXPECT_TRUE(Sensor().Writes().empty()) << "the sensor is not touched";
  ASSERT_EQ(chip_->SettingsCount(), 4u);
  const ci::SettingsRow copy = chip_->Settings()[2];
  EXPECT_EQ(copy.videoMode, 7u);
  EXPECT_EQ(copy.lightMode, 1u);
  EXPECT_EQ(copy.gain, 5);
  EXPECT_EQ(copy.exposure, 321);
  EXPECT_EQ(copy.blue, 0xA0);
  EXPECT_EQ(copy.red, 0x81);
  EXPECT_EQ(copy.greenRed, 0x40);
  const ci::SettingsRow four = chip_->Settings()[3];
  EXPECT_EQ(four.lightMode, 4u) << "13 looked up and stored as 4";
  EXPECT_EQ(four.exposure, 444);
  // The 61st append answers -2.
  FillTable(60);
  EXPECT_EQ(CalibrateV(1, 7), -2);
  EXPECT_EQ(chip_->SettingsCount(), 60u);
}

TEST_F(ArCal, SecondLight25EndsWithGains64AndTheTarget) {
  Begin(ArVariant::AR1335_2);
  ci::SettingsRow infrared;
  infrared.videoMode = 50;
  infrared.lightMode = 2;
  infrared.blue = 90;
  infrared.red = 100;
  infrared.greenBlue = infrared.greenRed = 70;
  infrared.exposure = 3000;
  ASSERT_EQ(ci::AppendSettingsEntry(*chip_, infrared), 0);
  Card(2100, 1560, {0.6, 0.6, 0.6});
  tavrin_test::LogCapture log;
  const int32_t rr = CalibrateV(25, 50);
  ASSERT_EQ(rr, 0);
  ASSERT_EQ(chip_->SettingsCount(), 2u);
  const ci::SettingsRow row = chip_->Settings()[1];
  EXPECT_EQ(row.videoMode, 50u);
  EXPECT_EQ(row.lightMode, 25u);
  EXPECT_EQ(row.blue, 64);
  EXPECT_EQ(row.red, 64);
  EXPECT_EQ(row.greenBlue, 64);
  EXPECT_EQ(row.greenRed, 64);
  // The brightness loop towards a mean of 190 on the colour gains of 64
  // as the sensor decodes them.
  const double perExposure = 0.3 * 0.6 * Sensor().ChannelGain(1);
  EXPECT_NEAR(row.exposure, 190 / perExposure, 0.02 * row.exposure);
}

TEST_F(ArCal, SecondWhiteBalancesItsColourCodes) {
  Begin(ArVariant::AR1335_2);
  // The default ramp scene under a warm light.
  Sensor().SetIllumination([] { return sb::Illumination{1.25, 1.0, 0.8}; });
  tavrin_test::LogCapture log;
  ASSERT_EQ(CalibrateV(1, 50), 0);
  const auto lines = Lines(log);
  EXPECT_TRUE(Has(lines, "COLOR CALIBRATION"));
  EXPECT_TRUE(Has(lines, "Set Params  Expose:150 ")) << "the second loop starts from 150";
  const ci::SettingsRow row = chip_->Settings()[0];
  // Each channel's light times its code alike (to the 2-level window).
  const double g = row.greenRed;
  EXPECT_NEAR(row.red * 1.25 / g, 1.0, 0.04);
  EXPECT_NEAR(row.blue * 0.8 / g, 1.0, 0.04);
  EXPECT_NEAR(row.greenBlue / g, 1.0, 0.04);
}

}  // namespace

// After a balanced colour stage only the lights outside 18 to 22 measure
// their brightness again; a level light keeps the exposure it reached
// before its colours were balanced.
TEST_F(ArCal, SecondBrightnessAgainOnlyOutsideTheLevelLights) {
  struct Case {
    uint32_t light;
    size_t brightnessLoops;
  };
  const Case cases[] = {{1, 2}, {20, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.light);
    Begin(ArVariant::AR1335_2);
    Sensor().SetIllumination([] { return sb::Illumination{1.25, 1.0, 0.8}; });
    tavrin_test::LogCapture log;
    ASSERT_EQ(CalibrateV(c.light, 50), 0);
    const auto lines = Lines(log);
    EXPECT_TRUE(Has(lines, "COLOR CALIBRATION"));
    const auto loops = static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("BRIGHTNESS CALIBRATION") != std::string::npos;
    }));
    EXPECT_EQ(loops, c.brightnessLoops);
    ASSERT_EQ(chip_->SettingsCount(), 1u);
    EXPECT_EQ(chip_->Settings()[0].lightMode, c.light);
  }
}

// The iteration counter runs through the call: the brightness loop after
// the colour stage goes on from the colour stage's count, so the two
// together take at most 50 frames. Without light no loop reaches its
// target: the first runs to the limit, the colour stage finds the dark
// channels equal at once, and the second runs on to the limit.
TEST_F(ArCal, SecondBrightnessAfterColourContinuesTheCount) {
  Begin(ArVariant::AR1335_2);
  Card(2100, 1560, {0, 0, 0});
  tavrin_test::LogCapture log;
  ASSERT_EQ(CalibrateV(1, 50), 0);
  const auto lines = Lines(log);
  const auto colour = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("COLOR CALIBRATION") != std::string::npos;
  });
  ASSERT_NE(colour, lines.end());
  const auto second = std::find_if(colour, lines.end(), [](const std::string& l) {
    return l.find("BRIGHTNESS CALIBRATION") != std::string::npos;
  });
  ASSERT_NE(second, lines.end());
  auto count = [](auto from, auto to, const char* text) {
    return std::count_if(from, to, [text](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  // Each colour iteration but the balanced last one changes a code.
  const auto colourFrames = count(colour, second, "CalibrateWB: gR:") + 1;
  const auto secondFrames = count(second, lines.end(), "Set Params");
  EXPECT_FALSE(Has(std::vector<std::string>(second, lines.end()), "Calibrate OK"));
  EXPECT_EQ(colourFrames + secondFrames, 50);
}
