// The AR-series calibration table on the simulated board: gains as the
// sensor decodes them, the settings restore's lookups and exposure rules,
// lens shading and the colour matrices of the specific calibration, and the
// chip command codes of the three drivers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

#include "korvane/chips/ArChipFixture.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace {

namespace sb = platform::simboard;
using ci::ArVariant;
using Ar = tavrin_test::ArBoard;

// The sensor writes from the first 0x0104 = 1 to the next 0x0104 = 0.
std::map<uint16_t, uint16_t> HeldWrites(const std::vector<std::pair<uint16_t, uint16_t>>& writes) {
  std::map<uint16_t, uint16_t> out;
  bool held = false;
  for (const auto& [reg, value] : writes) {
    if (reg == 0x0104) {
      held = value == 1;
      continue;
    }
    if (held) out[reg] = value;
  }
  return out;
}

TEST_F(Ar, GainCodesAndColourGainsAsTheSensorDecodesThem) {
  struct Case {
    ArVariant variant;
    uint16_t gain, blue, red, green;
    uint16_t global, reg3056, reg3058, reg305A;
  };
  for (const Case& c : {Case{ArVariant::AR0522, 16, 80, 72, 64, 0x2000, 0x2000, 0x2800, 0x2400},
                        Case{ArVariant::AR0522, 32, 64, 64, 64, 0x2010, 0x2010, 0x2010, 0x2010},
                        Case{ArVariant::AR0522, 48, 64, 64, 64, 0x2000 + 26, 0x2000 + 26, 0x2000 + 26, 0x2000 + 26},
                        Case{ArVariant::AR1335, 16, 64, 64, 64, 0x2010, 0x2010, 0x2010, 0x2010},
                        Case{ArVariant::AR1335, 32, 64, 64, 64, 0x2020, 0x2020, 0x2020, 0x2020},
                        Case{ArVariant::AR1335, 48, 64, 64, 64, 0x2000 + 42, 0x2000 + 42, 0x2000 + 42, 0x2000 + 42}}) {
    SCOPED_TRACE(c.gain + 1000 * static_cast<int>(c.variant));
    Open(c.variant);
    ASSERT_EQ(Start(), 0);
    Sensor().ClearWrites();
    ASSERT_EQ(chip_->SetGainWB(c.gain, c.blue, c.red, c.green, c.green), 0);
    const auto held = HeldWrites(Sensor().Writes());
    EXPECT_EQ(held.size(), 5u);
    EXPECT_EQ(held.at(0x305E), c.global);
    EXPECT_EQ(held.at(0x3056), c.reg3056);
    EXPECT_EQ(held.at(0x3058), c.reg3058);
    EXPECT_EQ(held.at(0x305A), c.reg305A);
    EXPECT_EQ(Sensor().Reg(0x0104), 0);
    // The code's gain over 16 (to the fine step's rounding), times the
    // colour gain over 64.
    EXPECT_NEAR(Sensor().ChannelGain(3), std::max(c.gain / 16.0, 1.0) * c.blue / 64.0, 0.1);
    uint16_t gains[5];
    chip_->Gains(gains);
    EXPECT_EQ(gains[1], c.blue);
  }
}

TEST_F(Ar, Ar1335SecondGainsByIndex) {
  Open(ArVariant::AR1335_2);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(chip_->GainIndexValue(0), 0x2010);
  EXPECT_EQ(chip_->GainIndexValue(5), 0x2022);
  EXPECT_EQ(chip_->GainIndexValue(12), 0x2030);
  EXPECT_EQ(chip_->GainIndexValue(27), 0x203F);
  Sensor().SetReg(0x3058, 0x0035);
  ASSERT_EQ(chip_->SetGainWB(13, 128, 64, 64, 64), 0);
  EXPECT_EQ(Sensor().Reg(0x305E), 0x2031);
  EXPECT_EQ(Sensor().Reg(0x3058), 0x4035) << "bits 6..0 kept, the gain in 15..7";
  Sensor().ClearWrites();
  EXPECT_EQ(chip_->SetGainWB(28, 64, 64, 64, 64), -2);
  EXPECT_TRUE(Sensor().Writes().empty());
}

class ArRestore : public tavrin_test::ArBoard {
 protected:
  void Fill(uint32_t mode) {
    const struct {
      uint32_t light;
      uint16_t exposure;
    } rows[] = {{1, 100}, {20, 200}, {22, 220}, {18, 180}, {3, 300}, {30, 800}};
    uint64_t n = 0;
    for (const auto& r : rows) chip_->Settings()[n++] = ci::SettingsRow{mode, r.light, 16, 64, 64, 64, 64, r.exposure, 1};
    chip_->SetSettingsCount(n);
  }
  // The exposure the co-processor was given, in 100 µs.
  double Written() { return Sensor().ExposureMicroseconds() / 100.0; }
};

TEST_F(ArRestore, LookupLightAndExposureRules) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  Fill(7);
  struct Case {
    int32_t light, step;
    double exposure;
  };
  for (const Case& c : {Case{1, 1, 100}, Case{18, 3, 200}, Case{18, 8, 220}, Case{4, 2, 180}, Case{12, 1, 180},
                        Case{3, 6, 800}, Case{3, 1, 300}, Case{3, 4, 300 + 3 * ((800 - 300) / 5)}, Case{39, 1, 150},
                        Case{17, 0, 100}}) {
    SCOPED_TRACE(c.light * 100 + c.step);
    chip_->SetSkipFrame(1);
    // Any requested video mode uses the entries of mode 7.
    ASSERT_EQ(chip_->RestoreSettings(29, c.light, c.step, 1), 0);
    EXPECT_DOUBLE_EQ(Written(), c.exposure);
    EXPECT_EQ(Sensor().Reg(0x301A), 0x040C);
  }
}

TEST_F(ArRestore, Ar1335UsesMode53AndTheSecondFamilyItsMode) {
  Open(ArVariant::AR1335);
  ASSERT_EQ(Start(), 0);
  Fill(53);
  chip_->SetSkipFrame(1);
  ASSERT_EQ(chip_->RestoreSettings(54, 1, 1, 1), 0);
  EXPECT_DOUBLE_EQ(Written(), 100);
  EXPECT_EQ(Ap().Word(0x52CC), 0x1000) << "the co-processor settings of light 1";
  EXPECT_EQ(chip_->SkipFrame(), 1) << "no specific calibration: frames settle";

  Open(ArVariant::AR1335_2);
  ASSERT_EQ(Start(), 0);
  Fill(50);
  ASSERT_EQ(chip_->RestoreSettings(50, 3, 6, 1), 0);
  EXPECT_DOUBLE_EQ(Written(), 800);
  Sensor().ClearWrites();
  chip_->SetSkipFrame(0);
  EXPECT_EQ(chip_->RestoreSettings(49, 1, 1, 1), 0) << "no entry for mode 49";
  EXPECT_TRUE(Sensor().Writes().empty());
  EXPECT_EQ(chip_->SkipFrame(), 1);
}

TEST_F(ArRestore, SameRequestAndBadCamera) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  Fill(7);
  ASSERT_EQ(chip_->RestoreSettings(7, 1, 1, 1), 0);
  EXPECT_EQ(chip_->LastRestoreOf(1).nLightMode, 1);
  Sensor().ClearWrites();
  EXPECT_EQ(chip_->RestoreSettings(7, 1, 1, 1), 0);
  EXPECT_EQ(Sensor().Writes(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x301A, 0x8008}}));
  Sensor().ClearWrites();
  EXPECT_EQ(chip_->RestoreSettings(7, 1, 1, 3), -2);
  EXPECT_EQ(Sensor().Writes(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x301A, 0x8008}}));
  Sensor().ClearWrites();
  EXPECT_EQ(chip_->RestoreSettings(7, 0, 1, 1), 0);
  EXPECT_TRUE(Sensor().Writes().empty()) << "light off writes nothing";
}

TEST_F(ArRestore, LensShadingOfTheSpecificCalibration) {
  for (uint8_t valid : {1, 0}) {
    SCOPED_TRACE(valid);
    Open(ArVariant::AR0522);
    ASSERT_EQ(Start(), 0);
    Fill(7);
    ci::SpecificRecord record{};
    record.nVideoMode = 7;
    record.nLightMode = 1;
    record.nCamera = 1;
    record.bShading = valid;
    for (int i = 0; i < 25; ++i) record.aShading[i] = static_cast<int16_t>(i + 1);
    ASSERT_TRUE(chip_->StoreRecord(0, record));
    chip_->SetSpecificVersion(0x81000001);
    Sensor().ClearWrites();
    ASSERT_EQ(chip_->RestoreSettings(7, 1, 1, 1), 0);
    if (valid) {
      EXPECT_EQ(Sensor().Reg(0x3780), 0x8000);
      // Group k repeated over the four channels of block 0x3600 + 0x40 k.
      EXPECT_EQ(Sensor().Reg(0x3600), 1);
      EXPECT_EQ(Sensor().Reg(0x3600 + 2 * 5), 1);
      EXPECT_EQ(Sensor().Reg(0x3640 + 2 * 19), 10);
      EXPECT_EQ(Sensor().Reg(0x3700 + 2 * 4), 25);
    } else {
      EXPECT_EQ(Sensor().WritesOf(0x3780), (std::vector<uint16_t>{0}));
    }
  }
}

TEST(ArColourMatrix, StoredTransposedAndReadBack) {
  ci::CCamAR0522 chip;
  chip.Settings()[0] = ci::SettingsRow{7, 2, 16, 64, 64, 64, 64, 100, 1};
  chip.Settings()[1] = ci::SettingsRow{7, 1, 16, 64, 64, 64, 64, 100, 1};
  chip.SetSettingsCount(2);
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ci::ColorMatrixEntry entry{m, 7, 7, 1};  // light 7 is looked up as 1
  ASSERT_EQ(chip.SetSpecificValues(&entry), 0);
  ci::SpecificRecord record{};
  ASSERT_TRUE(chip.Record(1, &record));
  const float expected[12] = {9, 6, 3, 0, 8, 5, 2, 0, 7, 4, 1, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(record.aColorMatrix[i], expected[i]) << i;
  EXPECT_EQ(record.bColorMatrix, 1);
  record.nLightMode = 1;
  record.nCamera = 1;
  chip.StoreRecord(1, record);

  float out[12] = {};
  uint32_t camera = 1;
  ci::ColorMatrixRequest request{0x2 | 0x4, reinterpret_cast<uint8_t*>(out), 0, &camera};
  EXPECT_EQ(chip.GetSpecificValues(&request), 3) << "no specific calibration";
  chip.SetSpecificVersion(0x81000001);
  ASSERT_EQ(chip.GetSpecificValues(&request), 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  camera = 3;
  EXPECT_EQ(chip.GetSpecificValues(&request), 2);
  camera = 1;
  request.lightFlags = 0x8 | 0x10;  // infrared: no record for it
  EXPECT_EQ(chip.GetSpecificValues(&request), 2);
  ci::ColorMatrixEntry none{m, 3, 7, 1};
  EXPECT_EQ(chip.SetSpecificValues(&none), 1);
  EXPECT_EQ(chip.SetSpecificValues(nullptr), -2);
}

TEST(ArColourMatrix, EntryWithoutARecordWritesNothing) {
  ci::CCamAR0522 chip;
  for (uint32_t i = 0; i < 15; ++i) chip.Settings()[i] = ci::SettingsRow{7, 40 + i, 16, 64, 64, 64, 64, 100, 1};
  chip.SetSettingsCount(15);
  const std::vector<uint8_t> before(chip.SpecificData(), chip.SpecificData() + ci::kSpecificDataBytes);
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ci::ColorMatrixEntry entry{m, 54, 7, 1};  // matches entry 14
  EXPECT_EQ(chip.SetSpecificValues(&entry), 1);
  EXPECT_EQ(std::vector<uint8_t>(chip.SpecificData(), chip.SpecificData() + ci::kSpecificDataBytes), before);
}

TEST_F(Ar, CommandCodesOfEveryArDriver) {
  // Answers by code 0..22 for AR0522, AR1335, AR1335_2 (with a good
  // parameter).
  const int32_t answers[23][3] = {
      {-2, -2, -2}, {-2, -2, -2}, {-2, -2, -2}, {0, -2, -2},   {0, -2, -2},   {0, -2, -2},
      {-2, -2, -2}, {0, 0, 0},    {0, 0, 0},    {0, 0, 0},     {-2, -2, -2},  {-2, -2, -2},
      {-2, -2, -2}, {0, 0, 0},    {0, 0, -2},   {-2, -2, -2},  {0, 0, -2},    {-2, -2, -2},
      {-2, -2, -2}, {-2, -2, -2}, {-2, -2, -2}, {0, -2, 0},    {-2, -2, -2}};
  for (int v = 0; v < 3; ++v) {
    const auto variant = static_cast<ArVariant>(v);
    Open(variant);
    ASSERT_EQ(Start(), 0);
    for (int32_t code = 0; code <= 22; ++code) {
      SCOPED_TRACE(v * 100 + code);
      uint16_t result = 0;
      ci::ChipCameraParam camera{1, 1, &result};
      ci::LightTimeRecord light{clock_.NowNs(), 1};
      int32_t value = 0;
      float temperature = -1;
      void* param = &value;
      if (code >= 3 && code <= 5) param = &camera;
      if (code == 7) param = &light;
      if (code == 21) param = &temperature;
      board_->ClearLog();
      const int32_t answer = chip_->ExecuteCommand(code, param);
      EXPECT_EQ(answer, answers[code][v]);
      if (answer == -2) EXPECT_TRUE(board_->Log().empty()) << "a refused code sends nothing";
      // Every code that reads a parameter refuses a null one.
      board_->ClearLog();
      if (answers[code][v] == 0) {
        EXPECT_EQ(chip_->ExecuteCommand(code, nullptr), -2);
        EXPECT_TRUE(board_->Log().empty());
      }
    }
  }
}

TEST_F(Ar, CommandsOfTheAr0522) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  uint16_t result = 0;
  ci::ChipCameraParam param{1, 0, &result};
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_FOCUS, &param), 0);
  EXPECT_EQ(result, 180) << "the start focus";
  param.nValue = 13;  // a light: no table, the current focus
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_FOCUS, &param), 0);
  EXPECT_EQ(result, 180);
  param.nValue = 1;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_AUTO_FOCUS, &param), 0);
  EXPECT_EQ(Ap().Word(0x5058) & 0x0F, 5);
  EXPECT_TRUE(chip_->AutoFocus());
  param.nValue = 0x123;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_FOCUS, &param), 0);
  EXPECT_EQ(Ap().Word(0x505C), 0x23);
  // A camera byte naming no camera is refused, nothing sent.
  param.nCamera = 3;
  board_->ClearLog();
  for (int32_t code : {ci::VEC_SET_AUTO_FOCUS, ci::VEC_SET_FOCUS, ci::VEC_GET_FOCUS})
    EXPECT_EQ(chip_->ExecuteCommand(code, &param), -2);
  EXPECT_TRUE(board_->Log().empty());

  int32_t version = 0;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CALIBRATION_VERSION, &version), 0);
  EXPECT_EQ(version, 4);
  chip_->SetSpecificVersion(0x81000001);
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CALIBRATION_VERSION, &version), 0);
  EXPECT_EQ(static_cast<uint32_t>(version), 0x81000001u);

  int32_t skip = 5;
  chip_->SetSkipFrame(0);
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_SKIP_FRAME_FLAG, &skip), 0);
  EXPECT_EQ(chip_->SkipFrame(), 1);

  // The temperature sensor reads 0 until enabled: the output stays.
  float temperature = -1;
  Sensor().ClearWrites();
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CAMERA_TEMP, &temperature), 0);
  EXPECT_EQ(temperature, -1);
  EXPECT_EQ(Sensor().WritesOf(0x3126), (std::vector<uint16_t>{0, 0x11}));
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CAMERA_TEMP, &temperature), 0);
  EXPECT_FLOAT_EQ(temperature, 31.5f);
}

TEST_F(Ar, OutOfRangeCodesTakeNoLock) {
  Open(ArVariant::AR1335);
  ASSERT_EQ(Start(), 0);
  std::recursive_mutex* lock = usb_.GetLock();
  std::promise<void> held, release;
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> guard(*lock);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  auto answers = std::async(std::launch::async, [&] {
    return std::make_pair(chip_->ExecuteCommand(0, nullptr), chip_->ExecuteCommand(22, nullptr));
  });
  const bool answered = answers.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  release.set_value();
  holder.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answers.get(), std::make_pair(-2, -2));
}

}  // namespace
