// The reader object with an MT9F002 or MT9J003 sensor and a light board on
// the simulated board: the chip chosen and started, a calibration run over
// the board's lights with its progress percentages, the table saved to the
// reader's memory and the first video mode's white-light settings applied.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/BoardSensors.h"
#include "platform/simreader/LightBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::InitializeRequest;

// The first flag brings up the lights, which calibration needs to switch the lamps between
// measurements.
constexpr InitializeRequest kLightsAndChip{true, false, false, false, 1};

// A global, because the calibration callback is a plain function pointer and carries no context. A
// test clears it before its run.
std::vector<std::pair<int32_t, int32_t>> g_progress;
int32_t RecordProgress(int32_t percent, int32_t lights) {
  g_progress.emplace_back(percent, lights);
  return 0;
}

class MicronReader : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    // Set before any reader is made, because the chip loads the lens table while it starts.
    ci::SetLensCorrectionPath(TAVRIN_LENS_TABLE);
  }
  void TearDown() override {
    // The reader goes first, while the board and its registry folder are still there.
    reader_.reset();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  // The records are in the EEPROM and the lamps and sensor on the board before the reader is
  // opened, so Initialize finds a complete device. The kind decides which of the two sensors
  // answers.
  void Open(sb::MicronKind kind) {
    board_ = Add(tavrin_test::Fx2Board());
    eeprom_ = sb::AddEeprom(*board_, true);
    const uint8_t type[2] = {0, 1};
    Put(hq::MR_DeviceType, type, 2);
    const uint8_t abilities[4] = {0, 0, 0, 0};
    Put(hq::MR_DeviceAbilities, abilities, 4);
    lights_ = std::make_shared<sb::LightBoard>(0x2505);
    lights_->Attach(*board_);
    sensor_ = sb::AddMicronSensor(*board_, kind);
    // The lamps the light board has on light the scene.
    sensor_->SetIllumination([this]() -> sb::Illumination {
      if (lights_->WhiteGroup()) return {0.8, 1.0, 0.7};
      if (lights_->InfraredGroup()) return {1.2, 0.8, 0.6};
      // Lights 3 and 4 switch neither group, so the last command in the light board's log tells
      // which one is on. Clearing that log during a calibration would leave the scene dark.
      const auto commands = lights_->Commands();
      if (!commands.empty() && commands.back().first == 0x0B) return {0.3, 0.4, 0.9};
      if (!commands.empty() && commands.back().first == 0x0F) return {0.9, 1.0, 1.1};
      return {};
    });
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  }
  // Places the record straight in the simulated memory, so no USB traffic is involved.
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Eeprom, record, bytes, length, 0, true, 0, &at), 0);
    auto& b = eeprom_.first->Bytes();
    std::copy(bytes, bytes + length, b.begin() + at.address);
  }
  // The settings table as the reader's memory holds it.
  std::vector<uint8_t> StoredTable(uint32_t rows) {
    hq::MappedRecord at;
    // A row takes 16 bytes. The copy comes from the simulated memory and not from the chip's own
    // table, so it shows what was really saved.
    std::vector<uint8_t> out(16 * rows);
    EXPECT_EQ(hq::MapRecord(hq::MemoryKind::Eeprom, hq::MR_BlockTable, out.data(), 16 * rows, 0, false, 0, &at), 0);
    const auto& b = eeprom_.first->Bytes();
    std::copy(b.begin() + at.address, b.begin() + at.address + 16 * rows, out.begin());
    return out;
  }

  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  std::shared_ptr<sb::LightBoard> lights_;
  std::shared_ptr<sb::MicronSensor> sensor_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
};

TEST_F(MicronReader, CalibrationOfFourLightsReportsItsProgress) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(reader_->Initialize(kLightsAndChip), 0);
  ASSERT_STREQ(reader_->VideoChipName(), "MT9F002");
  auto* chip = dynamic_cast<ci::CCamMT9F002*>(reader_->GetVideoChip());
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(sensor_->Reg(0x3600), 0x16F0) << "the lens table from the data file";

  // Value-initialised: the slots beyond the counts stay 0. The lights are copied in because the
  // array in the structure is longer than the four used.
  korvane::hw::CALIBRATION_CONFIG config{};
  config.nVideoMode[0] = 3;
  config.nVideoModeCount = 1;
  const uint32_t lights[4] = {1, 2, 3, 4};
  std::copy(lights, lights + 4, config.nLightModes);
  config.nLightModeCount = 4;
  config.pCallback = &RecordProgress;
  config.nCameras = 1;
  g_progress.clear();
  ASSERT_EQ(reader_->Calibrate(config), 0);
  // One video mode with four lights makes four steps, each adding 100 / 4 = 25 percent. The second
  // number is the count of lights and stays 4.
  EXPECT_EQ(g_progress, (std::vector<std::pair<int32_t, int32_t>>{{25, 4}, {50, 4}, {75, 4}, {100, 4}}));

  ASSERT_EQ(chip->SettingsCount(), 4u);
  // One row more than was calibrated, so that the byte ending the table, at offset 64, can be
  // checked.
  const std::vector<uint8_t> stored = StoredTable(5);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const ci::SettingsRow& row = chip->Settings()[i];
    EXPECT_EQ(row.lightMode, lights[i]);
    EXPECT_EQ(stored[16 * i], 3) << "video mode";
    EXPECT_EQ(stored[16 * i + 1], lights[i]);
    // High byte first, so 0x00, 0xC8 is an exposure of 200.
    EXPECT_EQ(stored[16 * i + 2] << 8 | stored[16 * i + 3], row.exposure);
  }
  EXPECT_EQ(stored[16 * 4], 0xFF) << "the table ends after four rows";
  // The first video mode with light 1 is applied at the end, all lamps off.
  const ci::SettingsRow white = chip->Settings()[0];
  EXPECT_EQ(chip->CurrentExposure(), white.exposure);
  // The low seven bits carry the row's red gain and the upper bits are fixed: a red of 0x40 gives
  // 0x1C40.
  EXPECT_EQ(sensor_->Reg(0x305A), 0x1C00 + (white.red & 0x7F));
  // Turns the exposure into sensor rows with unsigned integer division, rounding down. An exposure
  // of 200 gives (960000 - 1316) / 1360 = 704. An exposure of 0 would wrap around, so the formula
  // holds only for a real exposure.
  EXPECT_EQ(sensor_->Reg(0x3012), (48u * white.exposure * 100 - 0x0524) / 1360);
  EXPECT_EQ(lights_->WhiteGroup(), 0);
  EXPECT_EQ(lights_->InfraredGroup(), 0);
}

TEST_F(MicronReader, MT9J003ReaderStartsWithoutTheLightInitFlag) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(reader_->Initialize(kLightsAndChip), 0);
  EXPECT_STREQ(reader_->VideoChipName(), "MT9J003");
  EXPECT_EQ(reader_->ChipFlag(), 0);
  // Exactly one soft reset: neither skipped nor repeated during the start.
  EXPECT_EQ(sensor_->SoftResets(), 1u);
  // A frame of mode 28 through the reader's chip.
  auto* chip = reader_->GetVideoChip();
  ASSERT_EQ(chip->SetVideoMode(28), 0);
  // Mode 28 gives 916 by 686 pixels at one byte each, 628376 bytes, and the buffer is exactly that
  // size.
  std::vector<uint8_t> frame(916 * 686);
  EXPECT_EQ(chip->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  // Starts at 7, so the 0 read back must have been written by the command.
  uint32_t jpeg = 7;
  EXPECT_EQ(chip->ExecuteCommand(9, &jpeg), 0);
  EXPECT_EQ(jpeg, 0u);
}

}  // namespace
