// The AR1820HS manufacturer's calibration on the board's sensor model: the
// photometry and shading of a light, the refusals that keep the block and
// the table intact, and the colour matrix of the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "korvane/chips/Ar1820Fixture.h"
#include "korvane/chips/ArCalibration.h"

namespace {

namespace sb = platform::simboard;
class AR1820HSSpecific : public tavrin_test::Ar1820Board {
 protected:
  // A settings row of video mode 38 and selector 1 for this light.
  void AddSelectorOneRow(uint8_t light) {
    ci::SettingsRow row;
    row.videoMode = 38;
    row.lightMode = light;
    row.level = 1;
    ASSERT_EQ(ci::AppendSettingsEntry(*chip_, row), 0);
  }
};

constexpr int32_t kFull = 38;
constexpr int32_t kWidth = 4896, kHeight = 3680;

// The spread of the green plane inside a rectangle of plane pixels: the
// (p99 - p1) / p99 of its values, so single dust-like pixels do not count.
double GreenSpread(const std::vector<uint8_t>& frame, const ci::arcal::MaskRect& m) {
  std::vector<uint8_t> v;
  v.reserve(static_cast<size_t>(m.width) * m.height);
  for (int32_t i = m.y; i < m.y + m.height; i += 2)
    for (int32_t j = m.x; j < m.x + m.width; j += 2) v.push_back(frame[static_cast<size_t>(2 * i) * kWidth + 2 * j]);
  std::sort(v.begin(), v.end());
  const double lo = v[v.size() / 100], hi = v[v.size() - 1 - v.size() / 100];
  return (hi - lo) / hi;
}

TEST_F(AR1820HSSpecific, WhiteLightFitsTheShadingThatFlattensTheVignetting) {
  OpenAndStart();
  light_ = 1;
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(1, kFull, 2, nullptr), 0);
  ASSERT_EQ(chip_->SettingsCount(), 1u);
  EXPECT_EQ(chip_->SpecificVersion(), 0x81000001u);
  const ci::SettingsRow row = chip_->Settings()[0];
  EXPECT_EQ(row.videoMode, 38u);
  EXPECT_EQ(row.lightMode, 1u);
  EXPECT_EQ(row.level, 2) << "the selector";
  EXPECT_EQ(row.greenBlue, 64);
  EXPECT_EQ(row.greenRed, 64);
  EXPECT_GT(row.exposure, 0);
  // The mask covers the evenly lit frame but its 10-pixel margins.
  const ci::arcal::MaskRect mask = chip_->MaskRectangle();
  EXPECT_EQ(mask.x, 10);
  EXPECT_EQ(mask.y, 10);
  EXPECT_EQ(mask.width, kWidth / 2 - 1 - 20);
  EXPECT_EQ(mask.height, kHeight / 2 - 1 - 20);
  // The record: keys, shading valid, no matrix for white.
  const uint8_t* rec = chip_->SpecificData();
  EXPECT_EQ(rec[0], 38);
  EXPECT_EQ(rec[1], 1);
  EXPECT_EQ(rec[2], 2);
  EXPECT_EQ(rec[3], 1);
  EXPECT_EQ(rec[5], 0);
  uint16_t constant = 0;
  std::memcpy(&constant, rec + 6, 2);
  EXPECT_NEAR(ci::arcal::ShadingValue(constant), 1.0, 0.15) << "the centre keeps about its level";

  // Without correction the lens darkens the corners by far more than 3 %.
  auto frame = Frame(kFull);
  ASSERT_EQ(chip_->DisableShadingCorrection(), 0);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_GT(GreenSpread(frame, mask), 0.2);
  // The restore loads the fitted polynomial again; the mask's region is
  // then even to 3 %.
  ASSERT_EQ(chip_->RestoreSettings(kFull, 1, 1, 2), 0);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x8000);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_LE(GreenSpread(frame, mask), 0.03);
}

// Ultraviolet after white: the balance of the white row with the same
// selector, the default colour matrix, no shading.
TEST_F(AR1820HSSpecific, UltravioletCopiesTheWhiteBalanceAndStoresTheDefaultMatrix) {
  OpenAndStart();
  light_ = 1;
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(1, kFull, 1, nullptr), 0);
  const ci::SettingsRow white = chip_->Settings()[0];
  EXPECT_NE(white.red, 64) << "white is balanced on the model's colours";
  light_ = 3;
  ASSERT_EQ(chip_->CalibrateSpecificCalibration(3, kFull, 1, nullptr), 0);
  ASSERT_EQ(chip_->SettingsCount(), 2u);
  const ci::SettingsRow uv = chip_->Settings()[1];
  EXPECT_EQ(uv.lightMode, 3u);
  EXPECT_EQ(uv.red, white.red);
  EXPECT_EQ(uv.blue, white.blue);
  const uint8_t* rec = chip_->SpecificData() + ci::kAr1820SpecificRecordBytes;
  EXPECT_EQ(rec[1], 3);
  EXPECT_EQ(rec[3], 0) << "no shading for ultraviolet";
  EXPECT_EQ(rec[5], 1);
  float m[12];
  std::memcpy(m, rec + 156, sizeof m);
  const float want[12] = {1.5123f, -0.3969f, -0.1154f, 0, -0.2915f, 1.59f, -0.2986f, 0, -0.0984f, -0.1622f, 1.2606f, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], want[i]) << i;
  // The reader's query finds it by the ultraviolet flag.
  float out[12] = {};
  const uint8_t one = 1;
  EXPECT_EQ(chip_->GetColorCorrectionMat(0x80, out, 0, &one), 0);
  EXPECT_EQ(out[5], 1.59f);
}

TEST_F(AR1820HSSpecific, OtherVideoModesOnlyMarkTheDeviceCalibrated) {
  OpenAndStart();
  EXPECT_EQ(chip_->CalibrateSpecificCalibration(1, 28, 1, nullptr), 0);
  EXPECT_EQ(chip_->SpecificVersion(), 0x81000001u);
  EXPECT_EQ(chip_->SettingsCount(), 0u);
  EXPECT_TRUE(sensor_->Writes().empty());
}

// The refusals leave the row count, the next row and record and the
// version as they were (one board a test: the fixture opens one).
class AR1820HSRefusal : public tavrin_test::Ar1820Board {
 protected:
  void Expect(uint64_t rows, int32_t light, int32_t result, bool dark) {
    OpenAndStart();
    chip_->SetSettingsCount(rows);
    ci::SettingsRow& next = chip_->Settings()[rows];
    next = {};
    next.exposure = 4321;
    if (dark) sensor_->SetIllumination([] { return sb::Illumination{0, 0, 0}; });
    light_ = static_cast<uint32_t>(light);
    EXPECT_EQ(chip_->CalibrateSpecificCalibration(light, kFull, 1, nullptr), result);
    EXPECT_EQ(chip_->SettingsCount(), rows);
    EXPECT_EQ(chip_->SpecificVersion(), 0u);
    EXPECT_EQ(chip_->Settings()[rows].exposure, 4321) << "no row written";
    const uint8_t* rec = chip_->SpecificData() + std::min<uint64_t>(rows, 13) * ci::kAr1820SpecificRecordBytes;
    EXPECT_TRUE(std::all_of(rec, rec + ci::kAr1820SpecificRecordBytes, [](uint8_t b) { return b == 0; }));
  }
};

TEST_F(AR1820HSRefusal, AFifteenthRecordDoesNotFitTheBlock) {
  Expect(14, 1, -2, false);
  EXPECT_TRUE(sensor_->Writes().empty());
}

TEST_F(AR1820HSRefusal, PhotometryOfABlackFrameHasNoLevelToScaleFrom) { Expect(0, 1, -13, true); }

TEST_F(AR1820HSRefusal, InfraredShadingWithoutTheWhiteLightsMask) {
  // The first pass writes row 0 but the count stays, so the next call
  // overwrites it; the record stays empty.
  OpenAndStart();
  light_ = 2;
  EXPECT_EQ(chip_->CalibrateSpecificCalibration(2, kFull, 1, nullptr), -2);
  EXPECT_EQ(chip_->SettingsCount(), 0u);
  EXPECT_EQ(chip_->SpecificVersion(), 0u);
  const uint8_t* rec = chip_->SpecificData();
  EXPECT_TRUE(std::all_of(rec, rec + ci::kAr1820SpecificRecordBytes, [](uint8_t b) { return b == 0; }));
}

TEST_F(AR1820HSSpecific, ShadingFitNeedsAMaskInsideThePlane) {
  OpenAndStart();
  ci::SettingsRow row;
  row.videoMode = 38;
  row.lightMode = 1;
  row.exposure = 200;
  row.red = row.blue = row.greenBlue = row.greenRed = 64;
  chip_->Settings()[0] = row;
  const ci::arcal::MaskRect masks[] = {{0, 0, 0, 0}, {10, 10, -5, 100}, {10, 10, 100, -1}, {2000, 10, 500, 100}};
  for (const auto& m : masks) {
    SCOPED_TRACE(m.width);
    chip_->SetMaskRectangle(m);
    uint16_t codes[25];
    std::fill(codes, codes + 25, 0x1234);
    EXPECT_EQ(chip_->CalibrateGreenShading(1, kFull, 1, codes, false), -2);
    EXPECT_EQ(codes[0], 0x1234) << "the caller's values stay";
    EXPECT_TRUE(sensor_->Writes().empty());
  }
  // A good mask: an even frame asks for gain 1 and flat terms.
  chip_->SetMaskRectangle({100, 100, 2000, 1500});
  sensor_->SetFalloff(0);
  uint16_t codes[25] = {};
  ASSERT_EQ(chip_->CalibrateGreenShading(1, kFull, 1, codes, false), 0);
  EXPECT_NEAR(ci::arcal::ShadingValue(codes[0]), 1.0, 0.02);
  for (int k = 1; k < 25; ++k) EXPECT_LT(std::abs(ci::arcal::ShadingValue(codes[k])), 0.05) << k;
  EXPECT_EQ(sensor_->Reg(0x3780), 0x0000) << "the fit's frame is taken without correction";
}

TEST_F(AR1820HSSpecific, CoefficientCodes) {
  struct Case {
    double value;
    uint16_t code;
  };
  for (const Case c : {Case{1.0, 0x0010}, Case{-0.75, 0xC00F}, Case{3.0, 0x4011}, Case{-0.5, 0x800F}, Case{0, 0}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ci::arcal::ShadingCode(c.value), c.code);
  }
  // The exponent field stays in 0..31.
  EXPECT_EQ(ci::arcal::ShadingCode(1e-7) & 0x1F, 0);
  EXPECT_EQ(ci::arcal::ShadingCode(70000.0) & 0x1F, 31);
}

TEST_F(AR1820HSSpecific, ColourMatrixStoredTransposedAndReversed) {
  OpenAndStart();
  ASSERT_NO_FATAL_FAILURE(AddSelectorOneRow(3));
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ci::Ar1820ColorMatrixEntry entry{m, 3, 38, 2};
  EXPECT_EQ(chip_->SetSpecificValues(&entry), 1) << "no row with selector 2";
  entry.selector = 1;
  ASSERT_EQ(chip_->SetSpecificValues(&entry), 0);
  EXPECT_EQ(chip_->SetSpecificValues(nullptr), -2);
  float stored[12];
  std::memcpy(stored, chip_->SpecificData() + 156, sizeof stored);
  const float want[12] = {9, 6, 3, 0, 8, 5, 2, 0, 7, 4, 1, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(stored[i], want[i]) << i;
  EXPECT_EQ(chip_->SpecificData()[5], 1);

  // The query: 3 until the device counts as calibrated.
  uint8_t* rec = chip_->SpecificData();
  rec[1] = 3;
  rec[2] = 1;
  float out[12] = {};
  const uint8_t one = 1, two = 2;
  const uint32_t uvFlags = 0x0080;  // the ultraviolet light's flag
  ASSERT_EQ(korvane::GetLightModeByFlags(uvFlags, 1), 3) << "the flag this test assumes";
  EXPECT_EQ(chip_->GetColorCorrectionMat(uvFlags, out, 0, &one), 3);
  chip_->SetSpecificVersion(0x81000001);
  EXPECT_EQ(chip_->GetColorCorrectionMat(uvFlags, out, 0, &two), 2);
  ASSERT_EQ(chip_->GetColorCorrectionMat(uvFlags, out, 0, &one), 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], want[i]) << i;
  rec[5] = 0;
  EXPECT_EQ(chip_->GetColorCorrectionMat(uvFlags, out, 0, nullptr), 1);
  // The alternate flag looks white up as light 23.
  uint8_t* second = rec + ci::kAr1820SpecificRecordBytes;
  second[1] = 23;
  second[2] = 1;
  second[5] = 1;
  std::memcpy(second + 156, want, sizeof want);
  const uint32_t white = 0x0006;
  EXPECT_EQ(chip_->GetColorCorrectionMat(white, out, 0, &one), 2);
  EXPECT_EQ(chip_->GetColorCorrectionMat(white, out, 1, &one), 0);
  // Through the slot, as the reader object asks.
  uint8_t matrix[48] = {};
  const uint32_t variant = 1;
  ci::ColorMatrixQuery query{white, matrix, 1, &variant};
  ASSERT_EQ(chip_->GetSpecificValues(&query), 0);
  EXPECT_EQ(std::memcmp(matrix, want, 48), 0);
  EXPECT_EQ(chip_->GetSpecificValues(nullptr), -2);
}

// The light of a matrix is folded once, as a restore folds it: the coaxial
// light 13 is kept under light 4, and light 4 under light 18.
TEST_F(AR1820HSSpecific, ColourMatrixLightFoldedOnce) {
  OpenAndStart();
  ASSERT_NO_FATAL_FAILURE(AddSelectorOneRow(4));
  ASSERT_NO_FATAL_FAILURE(AddSelectorOneRow(18));
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ci::Ar1820ColorMatrixEntry entry{m, 13, 38, 1};
  ASSERT_EQ(chip_->SetSpecificValues(&entry), 0);
  EXPECT_EQ(chip_->SpecificData()[5], 1) << "light 13 belongs to the light-4 row (record 0)";
  EXPECT_EQ(chip_->SpecificData()[ci::kAr1820SpecificRecordBytes + 5], 0);
  entry.light = 4;
  ASSERT_EQ(chip_->SetSpecificValues(&entry), 0);
  EXPECT_EQ(chip_->SpecificData()[ci::kAr1820SpecificRecordBytes + 5], 1) << "light 4 belongs to the light-18 row";
}

}  // namespace
