// The reader object over a board whose sensor answers 0x50: the AR1820HS
// driver is chosen and started, and frames, restore and calibration reach
// the sensor through the reader's chip.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/SimAr1820.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::InitializeRequest;

constexpr InitializeRequest kFull{false, false, false, false, 1};

class Ar1820Reader : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  }
  void TearDown() override {
    reader_.reset();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  void Open() {
    board_ = Add(tavrin_test::Fx3Board());
    const uint8_t type[2] = {0, 1};
    Put(hq::MR_DeviceType, type, 2);
    const uint8_t abilities[4] = {0, 0, 0, 0};
    Put(hq::MR_DeviceAbilities, abilities, 4);
    sensor_ = sb::AddAr1820Sensor(*board_);
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  }
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Flash, record, bytes, length, 0, true, 0, &at), 0);
    board_->Flash().SetBytes(at.address, std::vector<uint8_t>(bytes, bytes + length));
  }

  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<sb::Ar1820Sensor> sensor_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
};

TEST_F(Ar1820Reader, SensorVersion0x50GetsTheDriver) {
  Open();
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  EXPECT_STREQ(reader_->VideoChipName(), "AR1820HS");
  EXPECT_EQ(reader_->ChipId1(), 0x50u);
  auto* chip = dynamic_cast<ci::CCamAR1820HS*>(reader_->GetVideoChip());
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->Shadow(0x301A), 0x0218);
  EXPECT_DOUBLE_EQ(chip->PixelClock(), 512.0);
  // A frame through the reader's chip.
  int32_t mode = 0;
  ASSERT_EQ(chip->GetVideoModeFor(0, &mode), 0);
  ASSERT_EQ(chip->SetVideoMode(mode), 0);
  ASSERT_EQ(chip->SetGains(20, 64, 64, 64, 64), 0);
  ASSERT_EQ(chip->SetExposure(200), 0);
  std::vector<uint8_t> frame(1224 * 920, 0);
  ASSERT_EQ(chip->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_GT(frame[460 * 1224 + 612], 0);
  // The calibration version of a reader without manufacturer data.
  uint32_t version = 0;
  EXPECT_EQ(chip->ExecuteCommand(16, &version), 0);
  EXPECT_EQ(version, 4u);
}

}  // namespace
