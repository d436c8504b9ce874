// The MT9F002 driver on the simulated board: the reset sequence and its
// interface kinds, the device word, the video modes and both timings, the
// exposure and gain writes, the bad-frame ladder with its recovery reset,
// restoring calibrated settings and the driver commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "korvane/chips/MicronChipFixture.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using MT9F002 = tavrin_test::MicronBoard<ci::CCamMT9F002>;

// A global environment's SetUp runs once, before the first test, so the path to the lens table is
// in place before a Start needs it.
class LensTable : public ::testing::Environment {
 public:
  void SetUp() override { ci::SetLensCorrectionPath(TAVRIN_LENS_TABLE); }
};
// The initialiser of this namespace-scope constant registers the environment before the tests run.
// GoogleTest takes ownership of the pointer, so it must not be deleted here.
const auto* const kLensTable = ::testing::AddGlobalTestEnvironment(new LensTable);

TEST_F(MT9F002, ResetLeavesTheShadowAndTheSensorConfigured) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  struct Expect {
    uint16_t reg, value;
  };
  // Each register is compared twice, in the driver's shadow and in the sensor model. A value kept
  // in the shadow but not sent, or sent but not kept, fails one of the two.
  for (const Expect& e : {Expect{0x301E, 0x000F}, Expect{0x3016, 0x0111}, Expect{0x3018, 0x0000},
                          Expect{0x3014, 0x0524}, Expect{0x301A, 0x10D8}, Expect{0x3012, 0x0510}}) {
    SCOPED_TRACE(e.reg);
    EXPECT_EQ(chip_.Shadow(e.reg), e.value);
    EXPECT_EQ(sensor_->Reg(e.reg), e.value);
  }
  EXPECT_EQ(sensor_->SoftResets(), 1u);
  EXPECT_FALSE(sensor_->Streaming());
  EXPECT_EQ(sensor_->Reg(0x0112), 0x0C0C);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x8000) << "lens correction on";
  // The lens table from the data file: the runs begin as the table says,
  // the rest is zero.
  EXPECT_EQ(sensor_->Reg(0x3600), 0x16F0);
  EXPECT_EQ(sensor_->Reg(0x3602), 0x4CAD);
  EXPECT_EQ(sensor_->Reg(0x3604), 0x7B0B);
  EXPECT_EQ(sensor_->Reg(0x3700), 0xC991);
  EXPECT_EQ(sensor_->Reg(0x3702), 0x840E);
  EXPECT_EQ(sensor_->Reg(0x3704), 0x60D3);
  // The list of writes is compared, not the register: a register holding zero would look the same
  // whether the table's zero was written or nothing was.
  EXPECT_EQ(WritesOf(0x3626), std::vector<uint16_t>{0});
  // The power context: 70 words into one data register.
  EXPECT_EQ(WritesOf(0x30EA).size(), 70u);
  EXPECT_EQ(WritesOf(0x30EA).front(), 0xF873);
  // The id starts at 7 so that the 0 expected below must have been stored by GetVersion.
  uint32_t version = 0, id = 7;
  EXPECT_EQ(chip_.GetVersion(&version, &id), 0);
  EXPECT_EQ(version, 0x2E01u);
  EXPECT_EQ(id, 0u);
}

TEST_F(MT9F002, InterfaceKindChoosesClockAndPortBit) {
  struct Case {
    const char* what;
    bool fx3;
    uint8_t speed;
    const char* host;
    uint32_t kind;
    uint16_t preDivider;
    uint8_t clock;
    bool portBit;
  };
  // Only FX3 at speed code 4 gets the fast clock and the port bit. Pre-divider and clock move
  // against each other, 4 x 96 = 8 x 48 = 384, so changing one column means changing the other.
  const Case cases[] = {
      {"FX3 super speed", true, 4, "xhci_hcd", 1, 4, 96, true},
      {"FX3 high speed", true, 2, "xhci_hcd", 2, 8, 48, false},
      {"FX2 on a non-EHCI host", false, 2, "xhci_hcd", 3, 8, 48, false},
      {"FX2 on EHCI", false, 2, "ehci-pci", 4, 8, 48, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto config = c.fx3 ? tavrin_test::Fx3Board() : tavrin_test::Fx2Board();
    config.speed = c.speed;
    config.hostDriver = c.host;
    Open(sb::MicronKind::MT9F002, config);
    if (c.fx3) board_->SetPortA(0);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(chip_.InterfaceKind(), c.kind);
    EXPECT_EQ(sensor_->Reg(0x0304), c.preDivider);
    EXPECT_EQ(chip_.PixelClock(), c.clock);
    // The port bit is looked at for FX3 boards only; the false in the two FX2 rows is not compared
    // with anything.
    if (c.fx3) EXPECT_EQ((board_->Gpio() & 0x80000) != 0, c.portBit);
    // The fixture is rebuilt by hand between cases: the old board goes, a new driver object drops
    // the shadows and the remembered mode, and the transport is closed before the next Open uses
    // it. The closing SetUp also leaves a state for the TearDown that GoogleTest runs itself after
    // the last case.
    TearDown();
    boards_.clear();
    chip_ = ci::CCamMT9F002();
    ownUsb_.UnInitialize();
    SetUp();
  }
}

TEST_F(MT9F002, DeviceWordFollowsTheDriverVersion) {
  struct Case {
    uint16_t major, minor;
    uint16_t word;
  };
  // The threshold lies between 1.4 and 1.5. Version 2.0 shows that the major number counts first:
  // judged by its minor number 0 alone it would fall in with 1.4 and get 0x0010.
  for (const Case& c : {Case{1, 4, 0x0010}, Case{1, 5, 0x0510}, Case{2, 0, 0x0510}}) {
    SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor);
    auto config = tavrin_test::Fx2Board();
    config.driver[0] = c.major;
    config.driver[1] = c.minor;
    Open(sb::MicronKind::MT9F002, config);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(chip_.DeviceWord(), c.word);
    TearDown();
    boards_.clear();
    chip_ = ci::CCamMT9F002();
    ownUsb_.UnInitialize();
    SetUp();
  }
}

TEST_F(MT9F002, MissingLensTableLeavesTheCorrectionOff) {
  Open(sb::MicronKind::MT9F002);
  // The path is shared by the whole program, not held by the chip, so it is changed just for this
  // Start and put back before the first check. Otherwise the tests that run later would reset
  // without a table.
  ci::SetLensCorrectionPath((dir_ / "no-such-table.json").string());
  const int32_t r = Start();
  ci::SetLensCorrectionPath(TAVRIN_LENS_TABLE);
  EXPECT_EQ(r, 0) << "the sub-sequences do not fail the reset";
  // Neither the coefficients nor the enable register may be touched: enabling the correction
  // without a table would apply whatever the sensor holds.
  EXPECT_TRUE(WritesOf(0x3600).empty());
  EXPECT_TRUE(WritesOf(0x3780).empty());
  // The value an ordinary reset leaves in 0x3012, so the sequence ran on after the table could not
  // be loaded.
  EXPECT_EQ(chip_.Shadow(0x3012), 0x0510);
}

TEST_F(MT9F002, ReadModifyWriteStartsFromTheLastWriteWhenReadsFail) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  sensor_->SetFailReads(true);
  // Drops the writes of Start, so that the lists below hold only those of the second reset, made
  // while reads fail.
  sensor_->ClearWrites();
  // The reset reports the failure but still carries on with its writes, which is what makes the
  // values below observable.
  EXPECT_NE(chip_.SensorReset(), 0);
  // 0x3016 = 0x0111 is the write before the four changes of 0x3178.
  EXPECT_EQ(WritesOf(0x3178), (std::vector<uint16_t>{0x0101, 0x0101, 0x0101, 0x0101}));
  // The last change of 0x3EE8 clears 0x0300 from what 0x3EE8 got before.
  const auto writes = WritesOf(0x3EE8);
  ASSERT_EQ(writes.size(), 4u);
  // The expected value is worked out from the write before it. That ties the test to the rule,
  // clear 0x0300 and keep the other bits, and not to one particular number.
  EXPECT_EQ(writes[3], writes[2] & ~0x0300);
}

TEST_F(MT9F002, VideoModesAndTimings) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(chip_.SetVideoMode(3), 0);
  EXPECT_EQ(sensor_->Reg(0x300C), 1360);
  EXPECT_EQ(sensor_->Reg(0x300A), 4000);
  EXPECT_EQ(sensor_->Reg(0x034C), 1024);
  EXPECT_EQ(sensor_->Reg(0x034E), 768);
  EXPECT_EQ(sensor_->Reg(0x1008), 688);
  EXPECT_EQ(sensor_->Reg(0x301A) & 0x0008, 0x0008);
  // The same mode again: no traffic.
  board_->ClearLog();
  EXPECT_EQ(chip_.SetVideoMode(3), 0);
  EXPECT_TRUE(Vendor(*board_).empty());
  // An unsupported mode: the hold set and released, nothing else.
  sensor_->ClearWrites();
  // The group hold must be released on the error path too, since a hold left at 1 would keep later
  // register writes from taking effect.
  EXPECT_LT(chip_.SetVideoMode(5), 0);
  EXPECT_EQ(sensor_->Writes(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x0104, 1}, {0x0104, 0}}));
  // GetVideoMode gives the number last asked for, even a refused one, so success has to be judged
  // by the return value of SetVideoMode.
  EXPECT_EQ(chip_.GetVideoMode(), 5);
}

TEST_F(MT9F002, ExposeNeedsALineLength) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  sensor_->ClearWrites();
  // The row count is a division by the line length, which is unknown until a mode is set. The
  // exposure is only remembered here and has to be set again after SetVideoMode.
  chip_.SetExpose(600);
  EXPECT_TRUE(sensor_->Writes().empty()) << "no video mode, no line length";
  EXPECT_EQ(chip_.CurrentExposure(), 600u);
  ASSERT_EQ(chip_.SetVideoMode(3), 0);
  chip_.SetExpose(600);
  // 48 MHz x 60 ms less the fine integration, in lines of 1360 clocks.
  EXPECT_EQ(sensor_->Reg(0x3012), (48u * 600 * 100 - 0x0524) / 1360);
  // The division drops the rest: 2878684 / 1360 gives 2116 rows and loses 924 clocks, about 19 us.
  // One row lasts 1360 / 48 = 28.3 us, so a tolerance of 30 covers any rounding down.
  EXPECT_NEAR(sensor_->IntegrationMicroseconds(), 60000, 30);
  EXPECT_EQ(chip_.SetGain(10, 20, 30, 200), 0);
  EXPECT_EQ(sensor_->Reg(0x3058), 0x1C00 + 10);
  EXPECT_EQ(sensor_->Reg(0x305A), 0x1C00 + 20);
  EXPECT_EQ(sensor_->Reg(0x305C), 0x1C00 + 30);
  // The code is masked to seven bits: 200 is 0xC8, and 0xC8 & 0x7F = 0x48 = 72, so the register
  // gets 0x1C48. The mask keeps a large code out of the upper bits.
  EXPECT_EQ(sensor_->Reg(0x3056), 0x1C00 + (200 & 0x7F));
}

TEST_F(MT9F002, GoodFrameFromTheBrightnessModel) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(3), 0);
  chip_.SetExpose(600);
  chip_.SetGain(63, 63, 63, 63);
  std::vector<uint8_t> frame(1024 * 768);
  ASSERT_EQ(chip_.GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_FALSE(sensor_->Streaming()) << "streaming only during the read";
  // Red on even rows and columns: the light's red share of its green.
  const double red = frame[2 * 1024 + 100], green = frame[2 * 1024 + 101];
  // The four gain codes are equal, so the quotient of two neighbours in row 2 shows the colour of
  // the light and not a difference in gain.
  EXPECT_NEAR(red / green, 0.8, 0.05);
  // Twice the exposure, twice the level (below saturation).
  chip_.SetExpose(300);
  std::vector<uint8_t> half(frame.size());
  ASSERT_EQ(chip_.GetRawFrame(half.data(), static_cast<uint32_t>(half.size())), 0);
  // The same pixel is read in both frames, so its colour and place cancel out and only the
  // exposure, 600 against 300, is left.
  EXPECT_NEAR(static_cast<double>(frame[1024 + 101]) / half[1024 + 101], 2.0, 0.1);
  // The 9s are there to be overwritten; a counter the call did not store would not pass as zero.
  uint32_t bad = 9, consecutive = 9, divider = 9;
  EXPECT_EQ(chip_.GetFrameCounters(&bad, &consecutive, &divider), 0);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(chip_.GetFrameCounters(nullptr, &consecutive, &divider), -2);
}

TEST_F(MT9F002, ShortFramesRunTheLadderToItsEnd) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(22), 0);
  // A hundred faulty frames are far more than the ladder reads, so it has to stop by its own count
  // and not because a good frame arrives.
  sensor_->SetFrameFault(sb::MicronSensor::FrameFault::Short, 100);
  sensor_->ClearWrites();
  // The buffer is filled with 0xAA so that the zeros expected later can only come from the driver,
  // which must not hand over part of a failed frame.
  std::vector<uint8_t> frame(4384 * 3288, 0xAA);
  EXPECT_EQ(chip_.GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), ci::kNoFrameAfterRetries);
  EXPECT_DOUBLE_EQ(chip_.ExposeCoefficient(), 1.9);
  EXPECT_EQ(chip_.FreqDivider(), 1);
  // The first soft reset belongs to Start, so a total of 2 leaves exactly one for the recovery,
  // although failures go on after it.
  EXPECT_EQ(sensor_->SoftResets(), 2u) << "one recovery reset";
  // Failures 1 (coefficient), 2 (retry), 3 (reset), then six more.
  EXPECT_EQ(chip_.TotalBadFrames(), 9u);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0; }));
  // The recovery rewrote mode 22 with the slow timing, and no gains were
  // written: none had been set.
  EXPECT_EQ(sensor_->Reg(0x300C), 5888);
  EXPECT_EQ(sensor_->Reg(0x300A), 4512);
  EXPECT_TRUE(WritesOf(0x305A).empty());
}

TEST_F(MT9F002, OneShortFrameIsRetriedNeverPassedOn) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(3), 0);
  chip_.SetExpose(600);
  ASSERT_EQ(chip_.SetGain(63, 63, 63, 63), 0);
  // With a count of 1 the fault is used up by the first frame, and the second read succeeds
  // without reaching the reset step.
  sensor_->SetFrameFault(sb::MicronSensor::FrameFault::Short, 1);
  std::vector<uint8_t> frame(1024 * 768);
  EXPECT_EQ(chip_.GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_.TotalBadFrames(), 1u);
  EXPECT_NE(frame.back(), 0) << "the whole frame, not the short one";
  // One short frame and one good one: the retry asks the sensor for a new frame and does not wait
  // for the rest of the old one.
  EXPECT_EQ(sensor_->FramesRendered(), 2u);
}

TEST_F(MT9F002, RecoveryRestoresTheLastGains) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(3), 0);
  ASSERT_EQ(chip_.SetGain(11, 22, 33, 44), 0);
  chip_.SetExpose(500);
  // Three faults are just enough to reach the ladder's reset; the frame after it is good. One
  // fewer would end at the retry and leave nothing to restore.
  sensor_->SetFrameFault(sb::MicronSensor::FrameFault::Late, 3);
  std::vector<uint8_t> frame(1024 * 768);
  EXPECT_EQ(chip_.GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_.FreqDivider(), 1);
  EXPECT_EQ(sensor_->Reg(0x305A), 0x1C00 + 22) << "red after the reset";
  EXPECT_EQ(sensor_->Reg(0x3058), 0x1C00 + 11);
  EXPECT_EQ(sensor_->Reg(0x300C), 4952) << "the slow line length";
  // The rows must be worked out again for the slow line: 2398684 / 4952 = 484. The row count of
  // the normal line, 2398684 / 1360 = 1763, would expose more than three times too long.
  EXPECT_EQ(sensor_->Reg(0x3012), (48u * 500 * 100 - 0x0524) / 4952);
}

// A transport whose frames all arrive whole but report a failure.
class FailingFullFrames : public hq::UsbDeviceCommon {
 public:
  // The real transfer still runs, so the data and the byte count are those of a good frame; only
  // its result is replaced by -46.
  int32_t GetResultsBlocked(uint32_t timeoutMs, uint32_t* bytes) override {
    UsbDeviceCommon::GetResultsBlocked(timeoutMs, bytes);
    return -46;
  }
};

TEST_F(MT9F002, FailuresWithAFullFrameAreBounded) {
  FailingFullFrames usb;
  Open(sb::MicronKind::MT9F002, tavrin_test::Fx2Board(), &usb);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(3), 0);
  std::vector<uint8_t> frame(1024 * 768);
  EXPECT_EQ(chip_.GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), ci::kNoFrameAfterRetries);
  // The same nine as with short frames: a failure code counts as a bad frame even when no byte is
  // missing, which keeps the retries finite.
  EXPECT_EQ(chip_.TotalBadFrames(), 9u);
  // This transport is a local and is destroyed before the fixture's TearDown runs, so it is closed
  // here.
  usb.UnInitialize();
}

TEST_F(MT9F002, RestoreSettingsLooksUpTheLightOfTheGain) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(3), 0);
  // The rows differ only in light and exposure, so the exposure that comes back tells which row
  // was chosen. The 50 is the red gain checked in the loop.
  auto put = [this](uint32_t i, uint32_t light, uint16_t exposure) {
    ci::SettingsRow& row = chip_.Settings()[i];
    row = ci::SettingsRow{3, light, 63, 40, 50, 60, 70, exposure, 0xFFFF};
  };
  put(0, 20, 1000);
  put(1, 18, 2000);
  put(2, 19, 3000);
  put(3, 1, 4000);
  // Filling the array does not tell the driver how many rows are valid; the count is set
  // separately.
  chip_.SetSettingsCount(4);
  struct Case {
    int32_t light, level;
    uint32_t exposure;
  };
  // Light and level together select the stored light: 18 with level 3 finds 20, with level 2 finds
  // 19 and with level 0 finds 18; 4 with level 6 finds 18 as well, and 17 or 7 with level 1 finds
  // 1. The rows were stored out of order, so the position cannot stand in for the light.
  for (const Case& c : {Case{18, 3, 1000}, Case{4, 6, 2000}, Case{18, 0, 2000}, Case{18, 2, 3000}, Case{17, 1, 4000}, Case{7, 1, 4000}}) {
    SCOPED_TRACE(::testing::Message() << c.light << "/" << c.level);
    EXPECT_EQ(chip_.RestoreSettings(3, c.light, c.level, 1), 0);
    EXPECT_EQ(chip_.CurrentExposure(), c.exposure);
    EXPECT_EQ(sensor_->Reg(0x305A), 0x1C00 + 50);
  }
  // No entry: success, nothing applied.
  sensor_->ClearWrites();
  EXPECT_EQ(chip_.RestoreSettings(3, 2, 1, 1), 0);
  EXPECT_TRUE(sensor_->Writes().empty());
}

TEST_F(MT9F002, DriverCommands) {
  Open(sb::MicronKind::MT9F002);
  ASSERT_EQ(Start(), 0);
  uint32_t value = 5;
  EXPECT_EQ(chip_.ExecuteCommand(9, &value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(chip_.ExecuteCommand(8, &value), -2);
  EXPECT_EQ(chip_.FastCalibrateV(nullptr), -1);
  EXPECT_TRUE(chip_.GetLightInitFlag());
  int32_t mode = 77;
  EXPECT_EQ(chip_.GetVideoModeFor(1, &mode), 0);
  // The call succeeds without storing a mode, so the caller's variable keeps what it held before
  // and should be set beforehand.
  EXPECT_EQ(mode, 77);
}

TEST(MT9F002Alone, InitializeNeedsEveryService) {
  ci::CCamMT9F002 chip;
  EXPECT_EQ(chip.Initialize(nullptr, nullptr), -2);
  hq::UsbDeviceCommon usb;
  hq::CCamI2C i2c;
  tavrin_test::ReaderStandIn noMemory(&usb, &i2c, nullptr);
  EXPECT_EQ(chip.Initialize(&noMemory, nullptr), hq::kNoInterface);
  hq::CCamMemoryI2C memory;
  tavrin_test::ReaderStandIn noPort(&usb, &i2c, &memory);
  EXPECT_EQ(chip.Initialize(&noPort, nullptr), hq::kNoInterface);
}

}  // namespace

namespace {

// A board of a settings file with a sensor model: the page image is its
// scene.
TEST_F(MT9F002, SettingsBoardWithASensorShowsThePage) {
  const auto folder = dir_ / "reader";
  std::filesystem::create_directories(folder);
  {
    // 64 x 32 grey page: dark left half, light right half.
    std::ofstream pgm(folder / "page.pgm", std::ios::binary);
    pgm << "P5\n64 32\n255\n";
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) pgm.put(static_cast<char>(x < 32 ? 40 : 220));
    // The stream is a temporary and closes at the end of the statement, and the page's stream
    // closes with the block, so both files are complete on disk before LoadBoards reads them.
    std::ofstream(folder / "simreader.json")
        << R"({"page": "page.pgm", "readers": [{"board": {"eeprom": 2, "sensor": "MT9F002"}}]})";
  }
  const auto boards = sb::LoadBoards((folder / "simreader.json").string(), (dir_ / "sys").string());
  ASSERT_EQ(boards.size(), 1u);
  ASSERT_NE(boards[0]->Source(), nullptr);
  sb::InstallBoards(boards);
  board_ = boards[0];
  // The board comes from the file, so the services are set up by hand here. The order matters: I2C
  // needs the transport, the memory needs both, and the reader handed to the driver needs them
  // all.
  ASSERT_EQ(ownUsb_.Initialize(board_->Path().c_str(), false), 0);
  ASSERT_EQ(i2c_.Initialize(&ownUsb_), 0);
  ASSERT_EQ(memory_.Initialize(&ownUsb_, &i2c_), 0);
  const uint32_t portRecord[2] = {0x3301, 1};
  ASSERT_EQ(port_.Initialize(&ownUsb_, portRecord), 0);
  reader_ = std::make_unique<tavrin_test::ChipReaderStandIn>(&ownUsb_, &i2c_, &memory_, &port_);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(3), 0);
  chip_.SetExpose(600);
  ASSERT_EQ(chip_.SetGain(63, 63, 63, 63), 0);
  std::vector<uint8_t> frame(1024 * 768);
  ASSERT_EQ(chip_.GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  // Green pixels of row 1 on either side: 180 x 40/255 and 180 x 220/255.
  EXPECT_NEAR(frame[1024 + 100], 28, 2);
  // Column 100 lies left of the middle of the 1024 wide frame and column 900 right of it: 180 x 40
  // / 255 = 28.2 and 180 x 220 / 255 = 155.3. A mirrored scene would swap the two.
  EXPECT_NEAR(frame[1024 + 900], 155, 2);
}

}  // namespace
