// The reader object's calibration run over an OV5640 board: the run of
// white, infrared and both ultraviolet lights fills the camera's settings
// table, saves it to the reader's memory (a reload gives the same entries)
// and the reader's settings restore programs the sensor from it; on a
// reader calibrated by its manufacturer the run keeps the table as it is.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "korvane/chips/CamOV5640_2.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardLighting.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimOv5640.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::InitializeRequest;

constexpr InitializeRequest kLightsOn{true, false, false, false, 1};

class Ov5640CalibrationTable : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    // A stand-in of the focus image, listed in the store's manifest.
    InstallFirmwareStore(ci::CCamOV5640_2::kAfFirmwareName,
                         std::vector<uint8_t>(ci::CCamOV5640_2::kAfFirmwareBytes, 0x5A));
    board_ = Add(tavrin_test::Fx3Board());
    const uint8_t type[2] = {0, 1};
    Put(hq::MR_DeviceType, type, 2);
    const uint8_t abilities[4] = {0, 0, 0, 0};
    Put(hq::MR_DeviceAbilities, abilities, 4);
    // White, infrared and ultraviolet installed.
    const uint8_t lights[2] = {0x00, 0x07};
    Put(hq::MR_InstalledLights, lights, 2);
    lights_ = std::make_shared<sb::LightBoard>(0x2505);
    lights_->Attach(*board_);
    sensors_ = sb::AddOv5640(*board_, false);
    // Mid grey with bright bands: 7, 10 and 15 % of the page saturate in
    // turn as the exposure grows, so each light's share target is met.
    std::vector<uint8_t> page(100 * 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 100; ++x) page[y * 100 + x] = x < 7 ? 250 : x < 10 ? 200 : x < 15 ? 170 : 110;
    sensors_.camera1->SetScene(page, 100, 48);
  }
  void Start() {
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
    ASSERT_EQ(reader_->Initialize(kLightsOn), 0);
    chip_ = dynamic_cast<ci::CCamOV5640_2*>(reader_->GetVideoChip());
    ASSERT_NE(chip_, nullptr);
    // The settling pauses pass on a clock of their own.
    chip_->SetClock(&clock_);
  }
  void TearDown() override {
    if (chip_) chip_->SetClock(nullptr);
    if (reader_) reader_->UnInitialize();
    reader_.reset();
    hq::SetFirmwareFolder("");
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Flash, record, bytes, length, 0, true, 0, &at), 0);
    board_->Flash().SetBytes(at.address, std::vector<uint8_t>(bytes, bytes + length));
  }
  static korvane::hw::CALIBRATION_CONFIG Request(std::initializer_list<uint32_t> lights) {
    korvane::hw::CALIBRATION_CONFIG request{};
    request.nVideoMode[0] = 7;
    request.nVideoModeCount = 1;
    for (uint32_t light : lights) request.nLightModes[request.nLightModeCount++] = light;
    request.nCameras = 1;
    return request;
  }
  std::vector<ci::SettingsRow> Table() const {
    return std::vector<ci::SettingsRow>(chip_->Settings(), chip_->Settings() + chip_->SettingsCount());
  }
  static const ci::SettingsRow* Find(const std::vector<ci::SettingsRow>& rows, uint32_t light) {
    for (const auto& r : rows)
      if (r.videoMode == 7 && r.lightMode == light && r.level == 1) return &r;
    return nullptr;
  }
  uint16_t SensorWord(uint16_t reg) const {
    return static_cast<uint16_t>((sensors_.camera1->Reg(reg) & 0x0F) << 8 | sensors_.camera1->Reg(reg + 1));
  }

  ci::VirtualChipClock clock_;
  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<sb::LightBoard> lights_;
  sb::Ov5640Board sensors_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
  ci::CCamOV5640_2* chip_ = nullptr;
};

TEST_F(Ov5640CalibrationTable, TheRunFillsTheTableThatTheRestoreUses) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(reader_->Calibrate(Request({1, 2, 30, 3})), 0);
  const std::vector<ci::SettingsRow> table = Table();
  EXPECT_EQ(table.size(), 4u);
  for (uint32_t light : {1u, 2u, 30u, 3u}) EXPECT_NE(Find(table, light), nullptr) << light;
  // Light 30 starts at the fixed gain 128 and keeps it; light 3 takes it.
  ASSERT_NE(Find(table, 30), nullptr);
  ASSERT_NE(Find(table, 3), nullptr);
  EXPECT_EQ(Find(table, 30)->gain, 128);
  EXPECT_EQ(Find(table, 3)->gain, 128);
  EXPECT_LT(Find(table, 3)->exposure, Find(table, 30)->exposure) << "light 3 aims lower";
  // The run saved the table: a reload from the reader's memory gives it.
  chip_->SetSettingsCount(0);
  ASSERT_EQ(chip_->LoadSettings(), 0);
  const std::vector<ci::SettingsRow> reloaded = Table();
  ASSERT_EQ(reloaded.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reloaded[i].lightMode, table[i].lightMode);
    EXPECT_EQ(reloaded[i].exposure, table[i].exposure);
    EXPECT_EQ(reloaded[i].gain, table[i].gain);
    EXPECT_EQ(reloaded[i].red, table[i].red);
    EXPECT_EQ(reloaded[i].blue, table[i].blue);
    EXPECT_EQ(reloaded[i].greenRed, table[i].greenRed);
  }
  // The restore before a shot programs each light's entry.
  for (uint32_t light : {2u, 1u}) {
    SCOPED_TRACE(light);
    const ci::SettingsRow* row = Find(table, light);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(reader_->RestoreSettings(7, light, 1, 1), 0);
    EXPECT_EQ(sensors_.camera1->Reg(0x350B), row->gain & 0xFF);
    EXPECT_EQ(SensorWord(0x3400), row->red);
    EXPECT_EQ(SensorWord(0x3402), row->greenRed);
    EXPECT_EQ(SensorWord(0x3404), row->blue);
    const double rows = row->exposure * 100.0 / chip_->RowTime(ci::CCamOV5640_2::kCamera1);
    EXPECT_NEAR(sensors_.camera1->ExposureRows(), rows, 1.0);
  }
}

TEST_F(Ov5640CalibrationTable, AManufacturerCalibratedReaderKeepsItsTable) {
  const uint8_t version[4] = {0x81, 0x00, 0x00, 0x01};
  Put(hq::MR_SpecialCalibrationVersion, version, 4);
  ASSERT_NO_FATAL_FAILURE(Start());
  chip_->SetSettingsCount(0);
  ci::SettingsRow row;
  row.videoMode = 7, row.lightMode = 1, row.exposure = 321, row.gain = 33, row.level = 1;
  row.red = row.blue = row.greenRed = row.greenBlue = 0x400;
  ASSERT_EQ(ci::AppendSettingsEntry(*chip_, row), 0);
  row.lightMode = 2, row.exposure = 654;
  ASSERT_EQ(ci::AppendSettingsEntry(*chip_, row), 0);
  const uint32_t frames = sensors_.camera1->FramesRendered();
  EXPECT_EQ(reader_->Calibrate(Request({1, 2, 30, 3})), 0);
  const std::vector<ci::SettingsRow> table = Table();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].exposure, 321);
  EXPECT_EQ(table[1].exposure, 654);
  EXPECT_EQ(sensors_.camera1->FramesRendered(), frames) << "nothing measured";
}

// The same reader with its camera under the lamps the reader switches: the
// white and the infrared lamp cast the scene differently, and the sensor's
// own white balance, which the calibration takes its colour from, brings
// the white lamp's red and blue to green with gains of their own.
class Ov5640LampLitCalibration : public Ov5640CalibrationTable {
 protected:
  void SetUp() override {
    Ov5640CalibrationTable::SetUp();
    sb::FeedLampLight(board_, lights_, *sensors_.camera1);
  }
};

TEST_F(Ov5640LampLitCalibration, TheWhiteBalanceSettlesEachLampsGains) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(reader_->Calibrate(Request({1, 2})), 0);
  const std::vector<ci::SettingsRow> table = Table();
  // White: red and blue brought to green's level under the warm cast,
  // green at unity.
  const ci::SettingsRow* white = Find(table, 1);
  ASSERT_NE(white, nullptr);
  EXPECT_NEAR(white->red, 1024.0 * 0.96 / 1.0, 8.0);
  EXPECT_NEAR(white->blue, 1024.0 * 0.96 / 0.82, 8.0);
  EXPECT_NEAR(white->greenRed, 1024, 8);
  EXPECT_GT(white->blue, white->red) << "the warm lamp lacks blue most";
  // Infrared: one gain for every channel, whatever the lamp's cast.
  const ci::SettingsRow* infrared = Find(table, 2);
  ASSERT_NE(infrared, nullptr);
  EXPECT_EQ(infrared->red, infrared->greenRed);
  EXPECT_EQ(infrared->blue, infrared->greenRed);
  // The restore programs the lamp's own gains into the sensor.
  ASSERT_EQ(reader_->RestoreSettings(7, 1, 1, 1), 0);
  EXPECT_EQ(SensorWord(0x3400), white->red);
  EXPECT_EQ(SensorWord(0x3404), white->blue);
}

}  // namespace
