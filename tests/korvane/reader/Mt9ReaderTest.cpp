// The reader object with an MT9P031 on the simulated board's parallel bus
// and a light board: the chip chosen and started, a calibration run over
// the board's lights filling the table, and shots under the restored
// settings landing on the calibration's targets.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "korvane/chips/CamMT9P031.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimMt9Parallel.h"

namespace tavrin_test {
// Declared by hand and defined in Mt9ReaderClock.cpp; namespace and signature must match the
// definition there, or the link fails.
ci::ChipClock* Mt9VirtualClock();
}

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::InitializeRequest;

constexpr InitializeRequest kLightsAndChip{true, false, false, false, 1};

class Mt9Reader : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first because the registry path below is built from its dir_.
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  }
  void TearDown() override {
    // The reader holds an open device on the fixture's board, so it is released before the board
    // is taken down.
    reader_.reset();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  void Open() {
    board_ = Add(tavrin_test::Fx2Board());
    eeprom_ = sb::AddEeprom(*board_, true);
    const uint8_t type[2] = {0, 1};
    Put(hq::MR_DeviceType, type, 2);
    const uint8_t abilities[4] = {0, 0, 0, 0};
    Put(hq::MR_DeviceAbilities, abilities, 4);
    lights_ = std::make_shared<sb::LightBoard>(0x2505);
    lights_->Attach(*board_);
    sensor_ = sb::AddMt9Parallel(*board_, sb::Mt9Kind::MT9P031);
    // The callback looks at the light board afresh on each call, so a frame follows whatever
    // lights the reader has switched by then. It captures this and is therefore valid only while
    // the fixture lives.
    sensor_->SetIllumination([this]() -> sb::Illumination {
      if (lights_->WhiteGroup()) return {0.8, 1.0, 0.7};
      if (lights_->InfraredGroup()) return {1.2, 0.8, 0.6};
      const auto commands = lights_->Commands();
      // The test for an empty list has to come first, since back() on an empty vector is
      // undefined.
      if (!commands.empty() && commands.back().first == 0x0B) return {0.3, 0.4, 0.9};
      return {};
    });
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  }
  // MapRecord turns the record number into an address, and the bytes then go straight into the
  // EEPROM's contents without any bus traffic.
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Eeprom, record, bytes, length, 0, true, 0, &at), 0);
    auto& b = eeprom_.first->Bytes();
    std::copy(bytes, bytes + length, b.begin() + at.address);
  }

  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  std::shared_ptr<sb::LightBoard> lights_;
  std::shared_ptr<sb::SimMt9Parallel> sensor_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
};

TEST_F(Mt9Reader, CalibrationFillsTheTableAndRestoredShotsHitTheTargets) {
  Open();
  ASSERT_EQ(reader_->Initialize(kLightsAndChip), 0);
  ASSERT_STREQ(reader_->VideoChipName(), "MT9P031");
  auto* chip = dynamic_cast<ci::CCamMT9P031*>(reader_->GetVideoChip());
  ASSERT_NE(chip, nullptr);
  // Set before Calibrate so that the run's waits pass on the virtual clock. The clock is a
  // function-local static and so outlives the reader.
  chip->SetClock(tavrin_test::Mt9VirtualClock());

  korvane::hw::CALIBRATION_CONFIG config{};
  config.nVideoMode[0] = 3;
  config.nVideoModeCount = 1;
  const uint32_t lights[3] = {1, 2, 3};
  std::copy(lights, lights + 3, config.nLightModes);
  config.nLightModeCount = 3;
  config.nCameras = 1;
  ASSERT_EQ(reader_->Calibrate(config), 0);
  // One video mode, three lights and one camera make 1 x 3 x 1 = 3 rows, kept in the order of the
  // request.
  ASSERT_EQ(chip->SettingsCount(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(chip->Settings()[i].lightMode, lights[i]);

  // Shots with the restored settings: the ultraviolet light's centre on
  // its level target (150), white light on its highlight target (15 % of
  // the lit pixels).
  std::vector<uint8_t> frame(1024 * 768);
  for (const uint32_t light : {3u, 1u}) {
    SCOPED_TRACE(light);
    ASSERT_EQ(reader_->RestoreSettings(3, light, 1, 1), 0);
    ASSERT_EQ(reader_->GetLightController(false)->SetLight(static_cast<int32_t>(light), 0xFF, true), 0);
    ci::Mt9FrameStats s;
    // The accepted bands are 150 +/- 7.5, so 142.5 to 157.5, for light 3, and 0.15 +/- 0.051, so
    // 0.099 to 0.201, for light 1.
    ASSERT_EQ(chip->GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 1024, 768, &s), 0);
    if (light == 3)
      EXPECT_NEAR(s.centre, 150, 150 * 0.05);
    else
      EXPECT_NEAR(s.up, 0.15, 0.15 * 0.34);
    reader_->GetLightController(false)->SetLight(0, 0xFF, true);
  }
}

}  // namespace
