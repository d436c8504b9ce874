// The record map of both memories and the high-level settings protocol
// over a two-half EEPROM on the simulated board.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardMemories.h"

namespace {

namespace hq = hwdeviceqzt;
namespace sb = platform::simboard;
using hq::MemoryKind;

struct MapCase {
  const char* what;
  MemoryKind kind;
  int32_t record;
  uint32_t deviceType;
  int32_t result;
  uint32_t address;
};

TEST(MemoryMap, RecordAddresses) {
  const uint8_t any[4] = {};
  const MapCase cases[] = {
      {"device type, EEPROM", MemoryKind::Eeprom, 1, 0, 0, 0x1FF2},
      {"device type, flash", MemoryKind::Flash, 1, 0, 0, 0x2FFFC},
      {"lights, type 11", MemoryKind::Eeprom, 5, 11, 0, 0x1FF6},
      {"lights, type 10", MemoryKind::Eeprom, 5, 10, 0, 0x1FF0},
      {"lights, flash type 11", MemoryKind::Flash, 5, 11, 0, 0x2FFFE},
      {"high-level status", MemoryKind::Eeprom, 7, 0, 0, 0x1FF4},
      {"high-level time, flash", MemoryKind::Flash, 8, 0, 0, 0x30001},
      {"user data", MemoryKind::Eeprom, 10, 0, 0, 0x1BC0},
      {"whole memory", MemoryKind::Flash, 13, 0, 0, 0},
      {"spectrometer type", MemoryKind::Flash, 35, 0, 0, 0x2EC8F},
      {"record 0", MemoryKind::Eeprom, 0, 0, -2, 0},
      {"record 36", MemoryKind::Flash, 36, 0, -2, 0},
      {"record 4 (no record)", MemoryKind::Flash, 4, 0, -2, 0},
  };
  for (const auto& c : cases) {
    hq::MappedRecord m;
    EXPECT_EQ(hq::MapRecord(c.kind, c.record, any, 2, 0, false, c.deviceType, &m), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(m.address, c.address) << c.what;
    }
  }
  hq::MappedRecord m;
  EXPECT_EQ(hq::MapRecord(MemoryKind::Eeprom, 1, nullptr, 2, 0, false, 0, &m), -2) << "null buffer";
}

TEST(MemoryMap, RecordsTheEepromDoesNotKeep) {
  const uint8_t any[4] = {};
  std::vector<int32_t> records = {18, 19};
  for (int32_t r = 26; r <= 35; ++r) records.push_back(r);
  for (int32_t record : records) {
    hq::MappedRecord m;
    EXPECT_EQ(hq::MapRecord(MemoryKind::Eeprom, record, any, 4, 0, false, 0, &m), -1) << record;
    EXPECT_EQ(hq::MapRecord(MemoryKind::Flash, record, any, 4, 0, false, 0, &m), 0) << record;
  }
}

TEST(MemoryMap, BlockTableHeader) {
  struct Case {
    const char* what;
    MemoryKind kind;
    uint8_t index, unit;
    uint16_t headerLength;
    uint32_t passed;
    bool write;
    int32_t result;
    uint32_t address, length;
  };
  const Case cases[] = {
      {"index 20 read", MemoryKind::Eeprom, 20, 16, 320, 320, false, 0, 0x1D40, 320},
      {"976 bytes end at the limit", MemoryKind::Eeprom, 0, 16, 976, 976, false, 0, 0x1C00, 976},
      {"977 bytes pass it by one", MemoryKind::Eeprom, 0, 16, 977, 977, false, -2, 0, 0},
      {"964 passed store 960", MemoryKind::Eeprom, 0, 16, 960, 964, true, 0, 0x1C00, 960},
      {"write shorter than its header", MemoryKind::Eeprom, 0, 16, 0, 3, true, -2, 0, 0},
      {"header small, transfer too long", MemoryKind::Eeprom, 0, 16, 16, 2000, false, -2, 0, 0},
      {"flash index 40", MemoryKind::Flash, 40, 16, 320, 320, false, 0, 0x30380, 320},
      {"flash past 0x304FF", MemoryKind::Flash, 60, 16, 64, 64, false, -2, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buffer(std::max<uint32_t>(c.passed, 4), 0);
    buffer[0] = c.index;
    buffer[1] = c.unit;
    buffer[2] = static_cast<uint8_t>(c.headerLength >> 8);
    buffer[3] = static_cast<uint8_t>(c.headerLength);
    hq::MappedRecord m;
    EXPECT_EQ(hq::MapRecord(c.kind, 12, buffer.data(), c.passed, 0, c.write, 0, &m), c.result) << c.what;
    if (c.result != 0) continue;
    EXPECT_EQ(m.address, c.address) << c.what;
    EXPECT_EQ(m.length, c.length) << c.what;
    EXPECT_EQ(m.payloadOffset, c.write ? 4u : 0u) << c.what;
  }
}

TEST(MemoryMap, FlashHighLevelDataStaysInsideSixteenBitPages) {
  const uint8_t any[1] = {};
  hq::MappedRecord m;
  EXPECT_EQ(hq::MapRecord(MemoryKind::Flash, 9, any, 1, 0xFFFFFF - 0x30500, false, 0, &m), 0);
  EXPECT_EQ(m.address, 0xFFFFFFu);
  EXPECT_EQ(hq::MapRecord(MemoryKind::Flash, 9, any, 1, 0x1000000 - 0x30500, false, 0, &m), -2);
  EXPECT_EQ(hq::MapRecord(MemoryKind::Flash, 9, any, 1, 0xFFFFFFFFu, false, 0, &m), -2);
}

TEST(MemoryMap, TimeStampsAreLittleEndianFields) {
  const hq::SYSTEMTIME t{2026, 12, 1, 28, 21, 5, 9, 321};
  uint8_t bytes[16];
  hq::PackTime(t, bytes);
  EXPECT_EQ(bytes[0], 0xEA);  // 2026 = 0x07EA
  EXPECT_EQ(bytes[1], 0x07);
  EXPECT_EQ(bytes[6], 28);
  EXPECT_EQ(bytes[14], 0x41);  // 321 = 0x0141
  EXPECT_EQ(bytes[15], 0x01);
  const hq::SYSTEMTIME back = hq::UnpackTime(bytes);
  EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
}

class HighLevelSettings : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    board_ = Add(tavrin_test::Fx2Board());
    eeprom_ = sb::AddEeprom(*board_, true);
    ASSERT_EQ(usb_.Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_.Initialize(&usb_), 0);
    ASSERT_EQ(memory_.Initialize(&usb_, &i2c_), 0);
  }
  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  hq::UsbDeviceCommon usb_;
  hq::CCamI2C i2c_;
  hq::CCamMemoryI2C memory_;
};

TEST_F(HighLevelSettings, WriteReadClear) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  const hq::SYSTEMTIME before = hq::UtcNow();
  ASSERT_EQ(hq::WriteHighLevelSettings(memory_, data.data(), 300), 0);
  auto& bytes = eeprom_.first->Bytes();
  EXPECT_EQ(bytes[0x1FF4], 1);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 0x2000, bytes.begin() + 0x2000 + 300), data);

  uint8_t status = 0;
  hq::SYSTEMTIME when{};
  ASSERT_EQ(hq::ReadHighLevelStatus(memory_, &status, &when), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(when.wYear, before.wYear);
  EXPECT_GE(when.wMonth, 1);

  std::vector<uint8_t> back(300);
  ASSERT_EQ(hq::ReadHighLevelSettings(memory_, back.data(), 300), 0);
  EXPECT_EQ(back, data);

  ASSERT_EQ(hq::ClearHighLevelSettings(memory_), 0);
  EXPECT_EQ(hq::ReadHighLevelSettings(memory_, back.data(), 300), hq::kHighLevelNotValid);
  // The data itself is still there, the time blank.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 0x2000, bytes.begin() + 0x2000 + 300), data);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[0x1BF0 + i], 0xFF);
  ASSERT_EQ(hq::ReadHighLevelStatus(memory_, &status, &when), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(when.wYear, 0);
}

TEST_F(HighLevelSettings, AFailedDataWriteLeavesTheStatusCleared) {
  uint8_t one = 1;
  ASSERT_EQ(memory_.Write(hq::MR_HighLevelStatus, &one, 1, 0), 0);
  // More than the block holds: the data write is refused after status 0.
  std::vector<uint8_t> data(0x1DE01, 0x5A);
  EXPECT_EQ(hq::WriteHighLevelSettings(memory_, data.data(), static_cast<uint32_t>(data.size())), -2);
  EXPECT_EQ(eeprom_.first->Bytes()[0x1FF4], 0);
  uint8_t back[4];
  EXPECT_EQ(hq::ReadHighLevelSettings(memory_, back, 4), hq::kHighLevelNotValid);
}

}  // namespace
