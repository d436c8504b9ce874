// The firmware objects over the simulated board: the boot records at the
// start of the EEPROM or the flash, the FX3 boot loader from the firmware
// store (its manifest, placeholders and checksum), the product-ID tables,
// the version and the FIFO flag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/ReaderStandIn.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/Firmware.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardMemories.h"

namespace {

namespace fs = std::filesystem;
namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

class Fx2Firmware : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    board_ = Add(tavrin_test::Fx2Board());
    eeprom_ = sb::AddEeprom(*board_, true);
    ASSERT_EQ(usb_.Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_.Initialize(&usb_), 0);
    ASSERT_EQ(memory_.Initialize(&usb_, &i2c_), 0);
    ASSERT_EQ(firmware_.Initialize(&reader_), 0);
    board_->ClearLog();
  }
  std::vector<uint8_t> Start(size_t n) {
    auto& b = eeprom_.first->Bytes();
    return std::vector<uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  hq::UsbDeviceCommon usb_;
  hq::CCamI2C i2c_;
  hq::CCamMemoryI2C memory_;
  tavrin_test::ReaderStandIn reader_{&usb_, &i2c_, &memory_};
  ci::CCamFirmware firmware_;
};

TEST_F(Fx2Firmware, BootRecordOfAProductId) {
  ASSERT_EQ(firmware_.InitEEPROM(0xE014, 7), 0);
  EXPECT_EQ(Start(8), (std::vector<uint8_t>{0xC0, 0xB4, 0x04, 0x14, 0xE0, 0x02, 0x02, 0x01}));
  ASSERT_EQ(firmware_.InitEEPROM(0xC000, 0), 0);
  EXPECT_EQ(Start(8), (std::vector<uint8_t>{0xC0, 0xB4, 0x04, 0x00, 0xC0, 0x01, 0x00, 0x01}));
  EXPECT_EQ(firmware_.InitEEPROM(0, 0), hq::kBadArgument);
}

TEST_F(Fx2Firmware, ABlockWithoutTheBootMarkerIsRefused) {
  const uint8_t block[8] = {0xC2, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(firmware_.WriteBootRecord(0, block, 8), hq::kBadArgument);
  EXPECT_TRUE(Vendor(*board_).empty());
  EXPECT_EQ(Start(1)[0], 0xFF);
  // A set flag writes nothing either.
  const uint8_t record[1] = {0xC0};
  EXPECT_EQ(firmware_.WriteBootRecord(1, record, 1), 0);
  EXPECT_TRUE(Vendor(*board_).empty());
}

TEST_F(Fx2Firmware, ProductIdsForKinds) {
  struct Case {
    uint32_t kind, chip;
    uint8_t apply;
    uint16_t pid;
    bool written;
  };
  const Case cases[] = {
      {0, 0x1621, 0, 0xC006, true}, {0, 0x1801, 0, 0xE014, true}, {0, 0x9999, 0, 0xC000, true},
      {18, 0, 1, 0xE019, true},     {37, 0x8431, 1, 0xE007, true}, {38, 0x1801, 1, 0xE017, true},
      {40, 0x5555, 1, 0xC000, true}, {42, 0, 1, 0xE003, true},    {99, 0, 1, 0xC000, true},
      {18, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    eeprom_.first->Bytes()[3] = 0xFF;
    eeprom_.first->Bytes()[4] = 0xFF;
    uint16_t pid = 0;
    hq::PidSelection s{c.chip, c.kind, c.apply, &pid};
    ASSERT_EQ(firmware_.WritePidForKind(&s), 0) << c.kind;
    EXPECT_EQ(pid, c.pid) << c.kind;
    const auto start = Start(5);
    EXPECT_EQ(start[3] | start[4] << 8, c.written ? c.pid : 0xFFFF) << c.kind;
  }
}

TEST_F(Fx2Firmware, VersionIsReadOnce) {
  uint32_t version = 0;
  ASSERT_EQ(firmware_.GetVersion(&version), 0);
  EXPECT_EQ(version, 0x3301u);
  ASSERT_EQ(firmware_.GetVersion(&version), 0);
  EXPECT_EQ(Vendor(*board_).size(), 1u);
  uint32_t size = 0;
  ASSERT_EQ(firmware_.GetAvailableMemory(&size), 0);
  EXPECT_EQ(size, 0x1DE00u);
}

TEST_F(Fx2Firmware, FifoFlagIsBitOneOfTheRegister) {
  for (const uint32_t value : {0x02u, 0xFDu}) {
    board_->Registers()[0xE6A7] = value;
    uint8_t flag = 7;
    ASSERT_EQ(firmware_.GetFifoFlag(&flag), 0);
    EXPECT_EQ(flag, (value >> 1) & 1) << value;
  }
}

class Fx3Firmware : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    board_ = Add(tavrin_test::Fx3Board());
    ASSERT_EQ(usb_.Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(memory_.Initialize(&usb_, nullptr), 0);
    ASSERT_EQ(firmware_.Initialize(&reader_), 0);
    store_ = dir_ / "firmware";
    fs::create_directories(store_);
    for (const char* name : {"fx3-bootloader.img", "manifest.txt"})
      fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "korvane" / "firmware" / name, store_ / name);
    hq::SetFirmwareFolder(store_.string());
    board_->Flash().ResetCounters();
  }
  void TearDown() override {
    hq::SetFirmwareFolder("");
    BoardFixture::TearDown();
  }
  std::vector<uint8_t> Start(size_t n) {
    const auto b = board_->Flash().Bytes();
    return std::vector<uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::shared_ptr<sb::Board> board_;
  hq::UsbDeviceCommon usb_;
  hq::CCamMemorySPI memory_;
  tavrin_test::ReaderStandIn reader_{&usb_, nullptr, &memory_};
  ci::CCamFirmwareFX3 firmware_;
  fs::path store_;
};

TEST_F(Fx3Firmware, ShortBootRecord) {
  ASSERT_EQ(firmware_.InitEEPROM(0xE314, 1), 0);
  EXPECT_EQ(Start(8), (std::vector<uint8_t>{0x43, 0x59, 0x10, 0xB2, 0x14, 0xE3, 0xB4, 0x04}));
  EXPECT_EQ(firmware_.InitEEPROM(0xE314, 2), hq::kBadArgument);
  EXPECT_EQ(firmware_.InitEEPROM(0, 1), hq::kBadArgument);
}

TEST_F(Fx3Firmware, BootLoaderFromTheStore) {
  const auto original = ReadFile(store_ / "fx3-bootloader.img");
  ASSERT_EQ(original.size(), hq::kFx3BootLoaderBytes);
  ASSERT_EQ(firmware_.InitEEPROM(0xE314, 0), 0);
  const auto written = Start(hq::kFx3BootLoaderBytes);
  const uint32_t before = Le32(original.data() + original.size() - 4);
  const uint32_t after = Le32(written.data() + written.size() - 4);
  EXPECT_EQ(after - before, 0x14u * 65537u + 0x1000000u);
  size_t placeholders = 0, differences = 0;
  for (size_t i = 0; i + 4 <= written.size() - 4; ++i)
    if (written[i] == 0xB4 && written[i + 1] == 0x04 && written[i + 2] == 0x14 && written[i + 3] == 0xE3) ++placeholders;
  for (size_t i = 0; i < written.size() - 4; ++i) differences += written[i] != original[i];
  EXPECT_EQ(placeholders, 2u);
  EXPECT_EQ(differences, 3u) << "two low bytes and the second placeholder's high byte";
  // The checksum as a script written apart from the loader recomputes it.
  const fs::path out = dir_ / "patched.img";
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(written.data()),
                                             static_cast<std::streamsize>(written.size()));
  const std::string command = std::string("/usr/bin/python3 ") + std::string(TAVRIN_SOURCE_DIR) + "/scripts/check_fx3_image.py " +
                              out.string() + " 0xE314";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(Fx3Firmware, NoUsableImageSendsNothing) {
  struct Case {
    const char* what;
    void (*spoil)(const fs::path&);
  };
  const Case cases[] = {
      {"no image", [](const fs::path& d) { fs::remove(d / "fx3-bootloader.img"); }},
      {"no manifest", [](const fs::path& d) { fs::remove(d / "manifest.txt"); }},
      {"a changed byte",
       [](const fs::path& d) {
         std::fstream f(d / "fx3-bootloader.img", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f.put('\x5A');
       }},
      {"a longer file",
       [](const fs::path& d) { std::ofstream(d / "fx3-bootloader.img", std::ios::binary | std::ios::app).put('\0'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"fx3-bootloader.img", "manifest.txt"})
      fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "korvane" / "firmware" / name, store_ / name,
                    fs::copy_options::overwrite_existing);
    c.spoil(store_);
    board_->ClearLog();
    EXPECT_EQ(firmware_.InitEEPROM(0xE314, 0), hq::kFailure);
    EXPECT_TRUE(Vendor(*board_).empty());
  }
}

TEST_F(Fx3Firmware, StoreNamesArePlainFileNames) {
  std::vector<uint8_t> image;
  for (const char* name : {"../manifest.txt", "/etc/passwd", "", ".hidden", "a/b.img"})
    EXPECT_EQ(hq::LoadFirmwareImage(name, image), hq::kFirmwareMismatch) << name;
  EXPECT_EQ(hq::LoadFirmwareImage("fx3-bootloader.img", image), 0);
  EXPECT_EQ(image.size(), hq::kFx3BootLoaderBytes);
}

TEST_F(Fx3Firmware, ProductIdsForKinds) {
  struct Case {
    uint32_t kind, chip;
    int32_t result;
    uint16_t pid;
  };
  const Case cases[] = {
      {0, 0x1621, 0, 0xE315},  {0, 0x2E01, 0, 0xE316},  {0, 0x1234, 0, 0xE300}, {25, 0x0050, 0, 0xE341},
      {25, 0x1234, -2, 0},     {27, 0x4B06, 0, 0xE336},  {27, 0x1234, 0, 0xE300}, {38, 0x1801, -2, 0},
      {38, 0x1621, -2, 0},     {40, 0x1621, 0, 0xE301},  {55, 0, 0, 0xE342},      {77, 0, 0, 0xE300},
  };
  for (const auto& c : cases) {
    uint16_t pid = 0;
    hq::PidSelection s{c.chip, c.kind, 0, &pid};
    board_->ClearLog();
    EXPECT_EQ(firmware_.WritePidForKind(&s), c.result) << c.kind << " " << c.chip;
    EXPECT_EQ(pid, c.pid) << c.kind << " " << c.chip;
    if (c.result != 0) {
      EXPECT_TRUE(Vendor(*board_).empty()) << c.kind;
      continue;
    }
    const auto start = Start(6);
    EXPECT_EQ(start[4] | start[5] << 8, c.pid) << c.kind;
  }
  uint8_t flag = 0;
  EXPECT_EQ(firmware_.GetFifoFlag(&flag), 0);
  EXPECT_EQ(flag, 1);
}

TEST(FirmwareBinding, MissingObjects) {
  tavrin_test::ReaderStandIn empty(nullptr, nullptr, nullptr);
  ci::CCamFirmware fx2;
  ci::CCamFirmwareFX3 fx3;
  EXPECT_EQ(fx2.Initialize(&empty), hq::kBadArgument);
  EXPECT_EQ(fx3.Initialize(&empty), hq::kNoInterface);
  uint32_t version = 0;
  EXPECT_EQ(fx3.GetVersion(&version), hq::kBadArgument);
}

}  // namespace
