// The image co-processor over the simulated board's AP1302: the firmware
// download and its refusals, the bracketed setters, the register list, the
// focus table and the pass-through to the sensor behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/bus/AP1302.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardCoProcessor.h"

namespace {

namespace fs = std::filesystem;
namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

constexpr uint16_t kSensor = 0x36;

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class CoProcessor : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    board_ = Add(tavrin_test::Fx2Board());
    sensor_ = std::make_shared<sb::RegisterChip>(0x10000, 0x00);
    actuator_ = std::make_shared<sb::RegisterChip>(0x100, 0x00);
    const uint8_t id[2] = {0x14, 0x57};
    sensor_->Write(0x3000, id, 2);
    const uint8_t act[2] = {0xA5, 0x11};
    actuator_->Write(2, act, 2);
    chip_ = sb::AddCoProcessor(*board_, sensor_, actuator_);
    ASSERT_EQ(usb_.Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_.Initialize(&usb_), 0);
    ASSERT_EQ(ap_.Setup(&i2c_, kSensor, false, 0x0C), 0);
    store_ = dir_ / "firmware";
    fs::create_directories(store_);
    for (const char* name : {"ap1302.img", "manifest.txt"})
      fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "korvane" / "firmware" / name, store_ / name);
    hq::SetFirmwareFolder(store_.string());
    board_->ClearLog();
  }
  void TearDown() override {
    hq::SetFirmwareFolder("");
    BoardFixture::TearDown();
  }
  size_t Writes() const {
    size_t n = 0;
    for (const auto& r : Vendor(*board_)) n += (r.setup[0] & 0x80) == 0;
    return n;
  }
  // The writes of that value to that co-processor register.
  size_t WritesOf(uint16_t reg, uint16_t value) const {
    size_t n = 0;
    for (const auto& r : Vendor(*board_))
      if ((r.setup[0] & 0x80) == 0 && Value(r) == ap_.Device() && Index(r) == reg && r.data.size() == 2 &&
          (r.data[0] << 8 | r.data[1]) == value)
        ++n;
    return n;
  }
  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<sb::RegisterChip> sensor_, actuator_;
  std::shared_ptr<sb::Ap1302> chip_;
  hq::UsbDeviceCommon usb_;
  hq::CCamI2C i2c_;
  ci::AP1302 ap_;
  fs::path store_;
};

TEST_F(CoProcessor, SetupFillsTheParameterRanges) {
  ci::AP1302 unbound;
  EXPECT_EQ(unbound.Setup(nullptr, kSensor, false, 0), 1);
  EXPECT_EQ(unbound.Device(), 0x073C);
  EXPECT_EQ(ap_.Parameters()[10].id, 74);
  EXPECT_EQ(ap_.Parameters()[10].lower, 2800);
  EXPECT_EQ(ap_.Parameters()[10].fallback, 6000);
  EXPECT_EQ(ap_.Parameters()[16].upper, 3);
  ci::AP1302 direct;
  ASSERT_EQ(direct.Setup(&i2c_, kSensor, true, 0), 0);
  EXPECT_EQ(direct.Device(), 0x853C);
}

TEST_F(CoProcessor, BuiltInImageDownload) {
  ASSERT_EQ(ap_.CoProcessorInit(nullptr), 0);
  const auto d = chip_->Downloads();
  struct Step {
    uint16_t address;
    uint32_t bytes;
    uint16_t handshake;
  };
  std::vector<Step> expected = {{0x8000, 884, 0}, {0x6002, 2, 2}, {0x8374, 7308, 0}};
  for (int i = 0; i < 6; ++i) expected.push_back({0x8000, 8192, 0});
  expected.push_back({0x8000, 6812, 0});
  expected.push_back({0x6002, 2, 0xFFFF});
  ASSERT_EQ(d.size(), expected.size());
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(d[i].address, expected[i].address) << i;
    EXPECT_EQ(d[i].bytes, expected[i].bytes) << i;
    if (!d[i].window) EXPECT_EQ(d[i].handshake, expected[i].handshake) << i;
  }
  EXPECT_EQ(chip_->Downloaded(), ReadFile(store_ / "ap1302.img")) << "the image's bytes in their stored order";
  EXPECT_EQ(chip_->Resets(), 1u);
  EXPECT_TRUE(chip_->Running());
  // The advanced register's lower half becomes 0x0233, the upper stays.
  EXPECT_EQ(chip_->Advanced(0x00290014), 0x12340233u);
  EXPECT_EQ(chip_->Word(0x6132), 0x4700);
  // The start-up register list: six pairs and the terminating pair.
  EXPECT_EQ(ap_.RegisterListLength(), 54u);
  const uint16_t list[14] = {0xB002, 0x2000, 0xB002, 0x2002, 0xB002, 0x0002, 0xB002,
                             0x0006, 0xB008, 0x6004, 0xB004, 0x01B0, 0x0000, 0x0000};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(chip_->Word(static_cast<uint16_t>(0x2C00 + 2 * i)), list[i]) << i;
  // The remembered control byte is still the constructor's: 0x81 is a full update.
  EXPECT_EQ(ap_.ControlByte(), 0x8Au);
  const uint32_t commits = chip_->Commits();
  ASSERT_EQ(ap_.SetControlByte(0x81), 0);
  EXPECT_EQ(chip_->Commits(), commits + 1);
  EXPECT_EQ(chip_->Word(0x2012) & 0xFF, 0x81);

  // A second start finds the firmware running and sends nothing.
  board_->ClearLog();
  EXPECT_EQ(ap_.CoProcessorInit(nullptr), 0);
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(chip_->Resets(), 1u);
}

TEST_F(CoProcessor, ImagesThatAreNotSent) {
  std::vector<uint8_t> small(6000, 1), large(20000, 2);
  struct Case {
    const char* what;
    ci::CoProcessorImage image;
    int32_t result;
  };
  const Case cases[] = {
      {"6,000 bytes", {small.data(), 6000, 884, 0}, hq::kBadArgument},
      {"boot length past 8 KiB", {large.data(), 20000, 8193, 0}, hq::kBadArgument},
      {"boot length past the image", {large.data(), 8192, 9000, 0}, hq::kBadArgument},
      {"no bytes", {nullptr, 20000, 884, 0}, hq::kBadArgument},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ap_.CoProcessorInit(&c.image), c.result) << c.what;
    EXPECT_EQ(Writes(), 0u) << c.what;
  }
  // The built-in image failing its manifest, or not installed.
  {
    std::fstream f(store_ / "ap1302.img", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(5000);
    f.put('\x01');
  }
  EXPECT_EQ(ap_.CoProcessorInit(nullptr), hq::kFailure);
  fs::remove(store_ / "ap1302.img");
  EXPECT_EQ(ap_.CoProcessorInit(nullptr), hq::kFailure);
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(chip_->Resets(), 0u);
}

TEST_F(CoProcessor, AGivenImageWithAnOddTail) {
  std::vector<uint8_t> image(8192 + 101);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  const ci::CoProcessorImage given{image.data(), static_cast<uint32_t>(image.size()), 100, 0};
  ASSERT_EQ(ap_.CoProcessorInit(&given), 0);
  auto sent = chip_->Downloaded();
  ASSERT_EQ(sent.size(), image.size() + 1);
  EXPECT_EQ(sent.back(), 0x00) << "padded";
  sent.pop_back();
  EXPECT_EQ(sent, image);
  // No built-in start-up of the control byte with a given image.
  EXPECT_EQ(WritesOf(0x2012, 0x0081), 0u);
}

// A reset that failed stops the download after the first 8 KiB: the blocks
// behind it are not sent to a co-processor that did not start.
TEST_F(CoProcessor, AFailedResetSendsNoBlocksPastTheFirst) {
  std::vector<uint8_t> image(3 * 8192 + 100);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3);
  const ci::CoProcessorImage given{image.data(), static_cast<uint32_t>(image.size()), 100, 0};
  sb::Faults f;
  f.failRequest = 1;  // the first reset write
  board_->SetFaults(f);
  EXPECT_NE(ap_.CoProcessorInit(&given), 0);
  uint32_t windowBytes = 0;
  for (const auto& d : chip_->Downloads())
    if (d.window) windowBytes += d.bytes;
  EXPECT_EQ(windowBytes, 8192u) << "the boot part and the rest of the first 8 KiB only";
}

TEST_F(CoProcessor, SettersSkipUnchangedValues) {
  EXPECT_EQ(ap_.SetControlByte(0x8A), 0);
  EXPECT_EQ(ap_.SetSensorMode(6), hq::kBadArgument);
  EXPECT_EQ(ap_.SetSensorMode(0), 0);
  EXPECT_TRUE(Vendor(*board_).empty());
  ASSERT_EQ(ap_.SetSensorMode(3), 0);
  EXPECT_EQ(chip_->Word(0x2014) & 0x0F, 3);
  EXPECT_EQ(chip_->Commits(), 1u);
  EXPECT_EQ(WritesOf(0x1184, 1), 1u);
  EXPECT_EQ(WritesOf(0x1184, 0x000B), 1u);

  ASSERT_EQ(ap_.InitOutputSizeBySensor(), 0);
  EXPECT_EQ(chip_->Word(0x2000), 2592);
  EXPECT_EQ(chip_->Word(0x2002), 1944);
  EXPECT_TRUE(ap_.OutputSizeSet());
  board_->ClearLog();
  EXPECT_EQ(ap_.InitOutputSizeBySensor(), 0);
  EXPECT_TRUE(Vendor(*board_).empty());

  chip_->SetWord(0x52CA, 0x00FF);
  ASSERT_EQ(ap_.SetFlags52CA(), 0);
  EXPECT_EQ(chip_->Word(0x52CA), 0x00F2 | 0x0032);
  ASSERT_EQ(ap_.ClearFlag2010(), 0);
  EXPECT_EQ(chip_->Word(0x2010) & 0x10, 0);
  ASSERT_EQ(ap_.ClearFlags5440(), 0);
  EXPECT_EQ(chip_->Word(0x5440) & 3, 0);
  ASSERT_EQ(ap_.SetMode5058(0x1A), 0);
  EXPECT_EQ(chip_->Word(0x5058) & 0x0F, 0x0A);
}

// The remembered list length follows the co-processor: a list whose table
// did not reach it leaves the length of the last list that did.
TEST_F(CoProcessor, AFailedRegisterListKeepsTheLengthItHad) {
  const uint32_t list[2] = {0x00022000, 0x00086004};
  sb::Faults f;
  f.failRequest = 2;  // the table write, after the read of its address
  board_->SetFaults(f);
  EXPECT_NE(ap_.WriteRegisterList(list, 2), 0);
  EXPECT_EQ(ap_.RegisterListLength(), 0u);
  board_->SetFaults(sb::Faults{});
  ASSERT_EQ(ap_.WriteRegisterList(list, 2), 0);
  EXPECT_EQ(ap_.RegisterListLength(), 10u + 6u + 12u);
}

TEST_F(CoProcessor, FocusTable) {
  ASSERT_EQ(ap_.SetFocusRange(), 0);
  for (uint16_t i = 0; i <= 16; ++i) EXPECT_EQ(chip_->Word(static_cast<uint16_t>(0x607A + 2 * i)), 64 * i) << i;
  EXPECT_EQ(WritesOf(0x609A, 1024), 1u);
}

TEST_F(CoProcessor, PassThroughToTheSensor) {
  const uint16_t values[3] = {0x1111, 0x2222, 0x3333};
  ASSERT_EQ(ap_.WriteRegSensor(kSensor, 0x301A, values, 3), 0);
  EXPECT_EQ(WritesOf(0x60AC, 0x0301), 3u) << "one transfer a value";
  uint8_t stored[4] = {};
  sensor_->Read(0x301A, stored, 4);
  EXPECT_EQ(stored[0] << 8 | stored[1], 0x3333) << "every value to the same register";
  EXPECT_EQ(stored[2] << 8 | stored[3], 0x0000);

  uint16_t id = 0;
  ASSERT_EQ(ap_.ReadRegSensor(kSensor, 0x3000, &id, 1), 0);
  EXPECT_EQ(id, 0x1457);
  EXPECT_EQ(static_cast<uint32_t>(chip_->Word(0x60A0)) << 16 | chip_->Word(0x60A2), 0x036C3000u);

  uint8_t act = 0;
  ASSERT_EQ(ap_.ReadRegAct(0, &act), 0);
  EXPECT_EQ(act, 0xA5);
}

TEST_F(CoProcessor, DirectlyWiredSensor) {
  board_->AddChip(kSensor, sensor_);
  ci::AP1302 direct;
  ASSERT_EQ(direct.Setup(&i2c_, kSensor, true, 0), 0);
  const uint16_t values[3] = {0x0102, 0x0304, 0x0506};
  ASSERT_EQ(direct.WriteRegSensor(kSensor, 0x3100, values, 3), 0);
  uint8_t stored[6] = {};
  sensor_->Read(0x3100, stored, 6);
  EXPECT_EQ(std::vector<uint8_t>(stored, stored + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  size_t transfers = 0;
  for (const auto& r : Vendor(*board_)) transfers += (r.setup[0] & 0x80) == 0 && Value(r) == kSensor;
  EXPECT_EQ(transfers, 1u);
  uint16_t back[3] = {};
  ASSERT_EQ(direct.ReadRegSensor(kSensor, 0x3100, back, 3), 0);
  EXPECT_EQ(back[2], 0x0506);
}

TEST_F(CoProcessor, AWaitThatNeverMatchesTimesOut) {
  chip_->SetWord(0x1184, 0x0001);
  EXPECT_EQ(ap_.WaitRegister(0x1184, 0x0002, 0x00FF), 1);
  // A failed read ends the wait at once with 1.
  sb::Faults f;
  f.failRequest = 1;
  board_->SetFaults(f);
  EXPECT_EQ(ap_.WaitRegister(0x1184, 0x0002, 0x00FF), 1);
}

}  // namespace
