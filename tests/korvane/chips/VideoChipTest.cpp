// The video-chip base over the simulated board: chip identification by the
// probe table (a second 0x5640, the sensor behind the co-processor, the
// GPIO 4 reset of FX3 readers), the settings table in the block table,
// the specific calibration, the row search, the frame buffer and the FIFO
// and port commands.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "korvane/chips/VideoChip.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/ReaderStandIn.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardCoProcessor.h"
#include "platform/simreader/BoardMemories.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Stores the value high byte first, so 0x5640 at 0x300A puts 0x56 there and 0x40 at 0x300B, the
// order in which the tests expect GetVersion to read an identifier back.
std::shared_ptr<sb::RegisterChip> ChipWith(uint16_t reg, uint16_t value) {
  auto chip = std::make_shared<sb::RegisterChip>(0x10000, 0x00);
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  chip->Write(reg, bytes, 2);
  return chip;
}

// Fixture in which one chip_ runs over either kind of simulated reader. FX2 boards keep the tables
// in an EEPROM, FX3 boards in flash, so eeprom_ is filled only by Open(false) and flash_ only by
// Open(true).
class VideoChip : public tavrin_test::BoardFixture {
 protected:
  // Brings the layers up from the bottom: the board, USB on its path, I2C on USB, the memory, then
  // the reader that hands all of them to the chip. An ASSERT that fails in here leaves only this
  // helper, and the calling test still carries on.
  void Open(bool fx3 = false) {
    board_ = Add(fx3 ? tavrin_test::Fx3Board() : tavrin_test::Fx2Board());
    if (!fx3) eeprom_ = sb::AddEeprom(*board_, true);
    ASSERT_EQ(usb_.Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_.Initialize(&usb_), 0);
    if (fx3) {
      flash_ = std::make_unique<hq::CCamMemorySPI>();
      ASSERT_EQ(flash_->Initialize(&usb_, nullptr), 0);
      reader_ = std::make_unique<tavrin_test::ReaderStandIn>(&usb_, &i2c_, flash_.get());
    } else {
      ASSERT_EQ(eepromMemory_.Initialize(&usb_, &i2c_), 0);
      reader_ = std::make_unique<tavrin_test::ReaderStandIn>(&usb_, &i2c_, &eepromMemory_);
    }
    // Byte 10 of the 16-byte record is what InitFlag returns; the 7 differs from the zeros around
    // it, so a wrong offset would show.
    uint8_t record[16] = {};
    record[10] = 7;
    ASSERT_EQ(chip_.Initialize(reader_.get(), record), 0);
    EXPECT_EQ(chip_.InitFlag(), 7);
    // Drops the requests made while opening, so that checks of an empty or exact log see only what
    // the test itself caused.
    board_->ClearLog();
  }
  // Reads of the block table's pages (their first addresses).
  std::vector<uint16_t> PageReads() const {
    std::vector<uint16_t> at;
    // Keeps device-to-host requests whose index is a multiple of 320 bytes from 0x1C00: 0x1C00,
    // 0x1D40 and 0x1E80. The upper bound also lets 0x1FC0 through, so a read past the 960-byte
    // table would appear in the list and fail the comparison.
    for (const auto& r : Vendor(*board_))
      if ((r.setup[0] & 0x80) && Value(r) == 0x0351 && Index(r) >= 0x1C00 && Index(r) < 0x1FD0 &&
          (Index(r) - 0x1C00) % 320 == 0)
        at.push_back(Index(r));
    return at;
  }
  // Writes rows straight into the EEPROM's bytes, bypassing the chip, so it needs an earlier
  // Open(false). Words are big-endian: row 59 gets mode 3, light mode 9, exposure 0x013B and level
  // 3.
  void PutEntries(int count) {
    auto& bytes = eeprom_.first->Bytes();
    for (int i = 0; i < count; ++i) {
      uint8_t* p = bytes.data() + 0x1C00 + 16 * i;
      p[0] = static_cast<uint8_t>(i % 7);
      p[1] = static_cast<uint8_t>(i / 7 + 1);
      p[2] = 0x01;
      p[3] = static_cast<uint8_t>(i);  // exposure
      p[4] = 0x00;
      p[5] = 40;  // gain
      p[14] = 0;
      p[15] = static_cast<uint8_t>(i & 3);  // level
    }
  }
  // Members are destroyed in reverse order, so chip_ goes before the reader, memories and buses it
  // was initialised with. Keep it last.
  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  hq::UsbDeviceCommon usb_;
  hq::CCamI2C i2c_;
  hq::CCamMemoryI2C eepromMemory_;
  std::unique_ptr<hq::CCamMemorySPI> flash_;
  std::unique_ptr<tavrin_test::ReaderStandIn> reader_;
  ci::CCamVideoChip chip_;
};

TEST_F(VideoChip, SettingsTablePages) {
  struct Case {
    int entries;
    uint64_t count;
    std::vector<uint16_t> pages;
  };
  // A page holds 20 rows of 16 bytes. Four rows end inside the first page; 20 fill it exactly, so
  // the second must be read to find the end; 60 fill the whole table, and loading stops without a
  // fourth read.
  for (const Case& c : {Case{4, 4, {0x1C00}}, Case{60, 60, {0x1C00, 0x1D40, 0x1E80}}, Case{20, 20, {0x1C00, 0x1D40}}}) {
    SCOPED_TRACE(c.entries);
    TearDown();
    boards_.clear();
    SetUp();
    // A new chip for each case, so no rows or count carry over; the rows go in after Open because
    // that is what adds the new EEPROM.
    chip_ = ci::CCamVideoChip();
    Open();
    PutEntries(c.entries);
    ASSERT_EQ(chip_.LoadSettings(), 0);
    EXPECT_EQ(chip_.SettingsCount(), c.count);
    EXPECT_EQ(PageReads(), c.pages);
    const auto& last = chip_.Settings()[c.count - 1];
    EXPECT_EQ(last.exposure, 0x0100 + c.count - 1);
    EXPECT_EQ(last.gain, 40);
  }
}

TEST_F(VideoChip, SaveAndClearSettings) {
  Open();
  // With no rows counted the save is refused before any request reaches the board.
  EXPECT_EQ(chip_.SaveSettingsV(), hq::kBadArgument);
  EXPECT_TRUE(Vendor(*board_).empty());
  ci::SettingsRow& row = chip_.Settings()[0];
  row.videoMode = 3;
  row.lightMode = 18;
  row.exposure = 0x1234;
  row.gain = 0x0056;
  row.greenRed = 0xABCD;
  row.level = 2;
  // Filling a row does not count it; the save needs the count set as well.
  chip_.SetSettingsCount(1);
  ASSERT_EQ(chip_.SaveSettingsV(), 0);
  const auto& bytes = eeprom_.first->Bytes();
  const std::vector<uint8_t> entry(bytes.begin() + 0x1C00, bytes.begin() + 0x1C10);
  EXPECT_EQ(entry, (std::vector<uint8_t>{3, 18, 0x12, 0x34, 0x00, 0x56, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0, 2}));
  EXPECT_EQ(bytes[0x1C10], 0xFF);

  // A manufacturer's calibration keeps the table.
  chip_.SetSpecificVersion(5);
  // With a non-zero specific version, ClearSettings reports success but sends nothing, hence the
  // emptied log before the call.
  board_->ClearLog();
  EXPECT_EQ(chip_.ClearSettings(), 0);
  EXPECT_TRUE(Vendor(*board_).empty());
  chip_.SetSpecificVersion(0);
  // Set to 1 beforehand so that the 0 checked below can only come from the clear. The reference
  // taken above shows the EEPROM's current bytes.
  eeprom_.first->Bytes()[0x1FF4] = 1;
  ASSERT_EQ(chip_.ClearSettings(), 0);
  EXPECT_EQ(bytes[0x1FF4], 0) << "the high-level data is invalid too";
  for (uint32_t a = 0x1C00; a < 0x1C00 + 960; ++a) ASSERT_EQ(bytes[a], 0xFF) << a;
  EXPECT_EQ(chip_.SettingsCount(), 0u);
}

TEST_F(VideoChip, FindSettingsRow) {
  Open();
  // Columns are video mode, light mode and level. Rows 1 and 4 differ only in level, which makes
  // the choice between them depend on the level argument.
  const uint32_t rows[][3] = {{1, 1, 0}, {1, 4, 0}, {1, 18, 0}, {2, 2, 0}, {1, 4, 3}};
  for (int i = 0; i < 5; ++i) {
    chip_.Settings()[i].videoMode = rows[i][0];
    chip_.Settings()[i].lightMode = rows[i][1];
    chip_.Settings()[i].level = static_cast<uint16_t>(rows[i][2]);
  }
  chip_.SetSettingsCount(5);
  struct Case {
    uint32_t mode, kind;
    bool withLevel;
    uint16_t level;
    bool found;
    uint32_t index;
  };
  // The kind asked for is not compared directly with the stored light mode: kind 13 finds light
  // mode 4, 7 finds 1, 10 finds 2, and both 4 and 18 find 18. Without a level the first match wins
  // (row 1 for kind 13); level 3 selects row 4, and level 9 finds nothing.
  const Case cases[] = {{1, 13, false, 0, true, 1}, {1, 7, false, 0, true, 0},  {1, 4, false, 0, true, 2},
                        {1, 18, false, 0, true, 2}, {2, 10, false, 0, true, 3}, {1, 13, true, 3, true, 4},
                        {1, 13, true, 9, false, 0}, {5, 1, false, 0, false, 0}};
  for (const auto& c : cases) {
    uint32_t index = 99;
    EXPECT_EQ(chip_.FindSettingsRow(c.mode, c.kind, &index, c.withLevel ? &c.level : nullptr), c.found)
        << c.mode << "/" << c.kind;
    if (c.found) EXPECT_EQ(index, c.index) << c.mode << "/" << c.kind;
  }
}

TEST_F(VideoChip, ProbeTable) {
  struct Case {
    const char* what;
    uint8_t address;
    uint16_t reg, value;
    uint32_t version;
  };
  const Case cases[] = {
      {"0x0510 answers register 0x3000", 0x10, 0x3000, 0x2E01, 0x2E01},
      {"0x045D answers register 0", 0x5D, 0x0000, 0x1801, 0x1801},
      {"0x0737 answers register 0x3000", 0x37, 0x3000, 0x2C01, 0x2C01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets an empty board, otherwise the chip added for the previous case could answer
    // the probe first.
    TearDown();
    boards_.clear();
    SetUp();
    chip_ = ci::CCamVideoChip();
    Open();
    board_->AddChip(c.address, ChipWith(c.reg, c.value));
    // The 77 proves that GetVersion writes 0 when there is no second chip, rather than leaving the
    // output alone.
    uint32_t version = 0, sensor = 77;
    ASSERT_EQ(chip_.GetVersion(&version, &sensor), 0);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(sensor, 0u) << "no second chip";
  }
}

TEST_F(VideoChip, NoChipAnswers) {
  Open();
  // Starts non-zero to show that a failed identification still clears the version. The sensor
  // output is optional and may be null.
  uint32_t version = 5;
  EXPECT_EQ(chip_.GetVersion(&version, nullptr), hq::kDriverCallFailed);
  EXPECT_EQ(version, 0u);
}

TEST_F(VideoChip, TwoOv5640Chips) {
  Open();
  board_->AddChip(0x3C, ChipWith(0x300A, 0x5640));
  board_->AddChip(0x3D, ChipWith(0x300A, 0x5640));
  uint32_t version = 0, sensor = 0;
  ASSERT_EQ(chip_.GetVersion(&version, &sensor), 0);
  EXPECT_EQ(version, 0x5640u);
  EXPECT_EQ(sensor, 0x5640u);
}

TEST_F(VideoChip, SensorBehindTheCoProcessor) {
  hq::SetFirmwareFolder(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/firmware");
  Open(true);
  auto sensor = ChipWith(0x0000, 0x0F56);
  auto ap = sb::AddCoProcessor(*board_, sensor);
  uint32_t version = 0, sensorId = 0;
  // The result is held until the firmware folder is reset, because an ASSERT here would leave the
  // test with the folder still set for later ones.
  const int32_t r = chip_.GetVersion(&version, &sensorId);
  hq::SetFirmwareFolder("");
  ASSERT_EQ(r, 0);
  EXPECT_EQ(version, 0x0265u);
  EXPECT_EQ(sensorId, 0x0F56u);
  EXPECT_TRUE(ap->Running()) << "the built-in image was loaded";
  // The FX3 reader's GPIO 4 was made an output and driven high.
  EXPECT_EQ(board_->GpioDirection() & 0x10, 0x10u);
  EXPECT_EQ(board_->Gpio() & 0x10, 0x10u);
}

TEST_F(VideoChip, SpecificCalibrationThroughTheFlash) {
  Open(true);
  chip_.SetSpecificVersion(0x00010203);
  for (uint32_t i = 0; i < ci::kSpecificDataBytes; ++i) chip_.SpecificData()[i] = static_cast<uint8_t>(i * 3);
  // Counts only the erases of the save. The version at 0x2F8B4 and the data at 0x2ECB4 share a
  // sector, so writing them separately would list sector 2 twice.
  board_->Flash().ResetCounters();
  ASSERT_EQ(chip_.SaveSpecificCalibration(), 0);
  // Both records reach the chip in one pass over sector 2.
  EXPECT_EQ(board_->Flash().Count().erasedSectors, (std::vector<uint32_t>{2}));
  const auto bytes = board_->Flash().Bytes();
  EXPECT_EQ(bytes[0x2F8B4], 0x00);
  EXPECT_EQ(bytes[0x2F8B7], 0x03);
  EXPECT_EQ(bytes[0x2ECB4 + 10], 30);

  // A separate chip object starts without the values set above, so what it returns must have come
  // through the flash.
  ci::CCamVideoChip fresh;
  ASSERT_EQ(fresh.Initialize(reader_.get(), nullptr), 0);
  ASSERT_EQ(fresh.LoadSpecificCalibration(), 0);
  EXPECT_EQ(fresh.SpecificVersion(), 0x00010203u);
  EXPECT_EQ(std::memcmp(fresh.SpecificData(), chip_.SpecificData(), ci::kSpecificDataBytes), 0);

  ASSERT_EQ(fresh.ClearSecificCalibration(), 0);
  ci::CCamVideoChip third;
  ASSERT_EQ(third.Initialize(reader_.get(), nullptr), 0);
  ASSERT_EQ(third.LoadSpecificCalibration(), 0);
  EXPECT_EQ(third.SpecificVersion(), 0u);
  EXPECT_EQ(third.SpecificData()[10], 0) << "no calibration: zeroed data";
}

TEST_F(VideoChip, FrameBufferAndDefaults) {
  Open();
  uint8_t* a = nullptr;
  uint8_t* b = nullptr;
  ASSERT_EQ(chip_.GetFrameBuffer(&a, 1000), 0);
  ASSERT_EQ(chip_.GetFrameBuffer(&b, 1000), 0);
  EXPECT_EQ(a, b);
  // The buffer belongs to the chip and is reused for an equal size. After this larger request only
  // b is used, as the earlier pointer may no longer be valid.
  ASSERT_EQ(chip_.GetFrameBuffer(&b, 2000), 0);
  EXPECT_EQ(b[1999], 0);
  EXPECT_EQ(chip_.GetFrameBuffer(&b, 0), hq::kBadArgument);
  EXPECT_EQ(chip_.GetFrameBuffer(nullptr, 10), hq::kBadArgument);

  ci::IVideoChip& chip = chip_;
  uint16_t value = 0;
  EXPECT_EQ(chip.ReadReg(0, &value), -1);
  EXPECT_EQ(chip.ReadRegICP(0, &value), 0);
  EXPECT_EQ(chip.CalibrateV(nullptr), -1);
  EXPECT_EQ(chip.GetVideoModeFor(0, nullptr), -1);
  EXPECT_TRUE(chip.GetLightInitFlag());
  uint8_t ready = 0;
  EXPECT_EQ(chip.GetReadyFlag(&ready), 0);
  EXPECT_EQ(ready, 1);
  // Points at something first, so the null checked afterwards shows that the call clears the
  // output.
  void* shared = &value;
  EXPECT_EQ(chip.BindFullVideoSensor(nullptr, &shared), 0);
  EXPECT_EQ(shared, nullptr);
  EXPECT_EQ(chip.SetProtectNoise(true), korvane::hw::kNotAvailable);
}

TEST_F(VideoChip, FifoAndPortCommands) {
  Open(true);
  ASSERT_EQ(chip_.StartFifo(), 0);
  EXPECT_TRUE(board_->FifoRunning());
  ASSERT_EQ(chip_.StopFifo(), 0);
  EXPECT_FALSE(board_->FifoRunning());
  ASSERT_EQ(chip_.RWDirPortFX3(0x0F, 0xFF), 0);
  EXPECT_EQ(board_->GpioDirection() & 0xFF, 0x0Fu);
  // The flag selects the direction: false writes 0x05 to the low four lines, made outputs just
  // above, and true reads the port back into the same kind of argument.
  uint32_t v = 0x05;
  ASSERT_EQ(chip_.RWPortFX3(&v, false, 0x0F), 0);
  uint32_t back = 0;
  ASSERT_EQ(chip_.RWPortFX3(&back, true, 0), 0);
  EXPECT_EQ(back & 0x0F, 0x05u);
  // Commands on a chip that was never initialised return an error instead of reaching for a
  // reader; a reader without USB is told apart from a null reader by its own code.
  ci::CCamVideoChip unbound;
  EXPECT_EQ(unbound.StartFifo(), hq::kBadArgument);
  EXPECT_EQ(unbound.EOFCommand(true), hq::kBadArgument);
  tavrin_test::ReaderStandIn noUsb(nullptr, &i2c_);
  EXPECT_EQ(unbound.Initialize(&noUsb, nullptr), hq::kNoInterface);
  EXPECT_EQ(unbound.Initialize(nullptr, nullptr), hq::kBadArgument);
}

}  // namespace
