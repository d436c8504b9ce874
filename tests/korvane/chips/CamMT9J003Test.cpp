// The MT9J003 driver on the simulated board: its video modes, the frame
// modes of the full-video sensor, the register shadow, the UV light's gain
// interpolation and the driver commands.
#include <gtest/gtest.h>

#include "korvane/chips/MicronChipFixture.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace {

namespace sb = platform::simboard;
using MT9J003 = tavrin_test::MicronBoard<ci::CCamMT9J003>;

TEST_F(MT9J003, StartsAndStreamsFramesOfItsModes) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(sensor_->SoftResets(), 1u);
  EXPECT_EQ(chip_.PixelClock(), 40);
  EXPECT_DOUBLE_EQ(sensor_->PixelClockMHz(), 40.0);
  struct Case {
    int32_t mode;
    uint16_t width, height, line;
  };
  for (const Case& c : {Case{24, 3664, 2744, 3776}, Case{25, 1832, 1372, 1920}, Case{28, 916, 686, 1022}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chip_.SetVideoMode(c.mode), 0);
    EXPECT_EQ(sensor_->Reg(0x034C), c.width);
    EXPECT_EQ(sensor_->Reg(0x034E), c.height);
    EXPECT_EQ(sensor_->Reg(0x300C), c.line);
    EXPECT_EQ(chip_.Shadow(0x3014), 522);
    chip_.SetExpose(300);
    ASSERT_EQ(chip_.SetGain(0x1C00, 20, 30, 40, 50), 0);
    EXPECT_EQ(sensor_->Reg(0x305A), 0x1C00 | ((30 - 64) & 0x7F)) << "red";
    std::vector<uint8_t> frame(static_cast<size_t>(c.width) * c.height);
    ASSERT_EQ(chip_.GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
    EXPECT_NE(frame[frame.size() / 2], 0);
    EXPECT_FALSE(sensor_->Streaming());
  }
  EXPECT_EQ(chip_.SetVideoMode(22), -2);
  EXPECT_EQ(chip_.GetVideoMode(), 22);
}

TEST_F(MT9J003, FrameModesOfTheFullVideoSensor) {
  ci::CCamMT9J003 chip;
  struct Case {
    int32_t frameMode, videoMode;
  };
  for (const Case& c : {Case{0, 28}, Case{1, 24}, Case{2, 25}, Case{3, -5}}) {
    int32_t mode = -5;
    EXPECT_EQ(chip.GetVideoModeFor(c.frameMode, &mode), 0);
    EXPECT_EQ(mode, c.videoMode) << c.frameMode;
  }
}

TEST_F(MT9J003, ShadowCoversTheRegistersBelow0x3ECE) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(chip_.WriteReg(0x3ECD, 0x1234), 0);
  EXPECT_EQ(chip_.Shadow(0x3ECD), 0x1234);
  EXPECT_EQ(chip_.WriteReg(0x3EDE, 0x5678), 0);
  EXPECT_EQ(chip_.Shadow(0x3EDE), 0);
  EXPECT_EQ(sensor_->Reg(0x3EDE), 0x5678);
  uint16_t value = 0;
  EXPECT_EQ(chip_.ReadReg(0x3EDE, &value), 0);
  EXPECT_EQ(value, 0x5678);
}

TEST_F(MT9J003, UvLightInterpolatesTowardsItsOwnEntry) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(24), 0);
  chip_.Settings()[0] = ci::SettingsRow{24, 3, 0x1C00, 5, 6, 7, 8, 400, 0xFFFF};
  chip_.Settings()[1] = ci::SettingsRow{24, 30, 0x1800, 9, 10, 11, 12, 1400, 0xFFFF};
  chip_.SetSettingsCount(2);
  struct Case {
    int32_t level;
    uint32_t exposure;
    uint16_t red;
  };
  // Level 11 behaves as 10: nine fifths of the way from 400 towards 1400.
  constexpr uint16_t kRed6 = 0x1C00 | ((6 - 64) & 0x7F), kRed10 = 0x1800 | ((10 - 64) & 0x7F);
  for (const Case& c : {Case{1, 400, kRed6}, Case{6, 1400, kRed10}, Case{11, 400 + 9 * 200, kRed6},
                        Case{3, 800, kRed6}}) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(chip_.RestoreSettings(24, 3, c.level, 1), 0);
    EXPECT_EQ(chip_.CurrentExposure(), c.exposure);
    EXPECT_EQ(sensor_->Reg(0x305A), c.red);
  }
}

TEST_F(MT9J003, DriverCommandsAndFlags) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  uint32_t value = 3;
  EXPECT_EQ(chip_.ExecuteCommand(9, &value), 0);
  EXPECT_EQ(value, 0u);
  // Every other code of the range, and those outside it, answer -2.
  for (int32_t code = -1; code <= 22; ++code) {
    if (code == 9) continue;
    value = 3;
    EXPECT_EQ(chip_.ExecuteCommand(code, &value), -2) << code;
    EXPECT_EQ(value, 3u) << code;
  }
  EXPECT_EQ(chip_.ExecuteCommand(9, nullptr), -2);
  EXPECT_FALSE(chip_.GetLightInitFlag());
  EXPECT_EQ(chip_.FastCalibrateV(nullptr), 0);
  uint32_t bad = 1, consecutive = 1, divider = 1;
  EXPECT_EQ(chip_.GetFrameCounters(&bad, &consecutive, &divider), 0);
  EXPECT_EQ(bad + consecutive + divider, 0u);
}

TEST_F(MT9J003, AllFramesLateEndInAZeroedBuffer) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(28), 0);
  ASSERT_EQ(chip_.SetGain(0x1000, 5, 5, 5, 5), 0);
  sensor_->SetFrameFault(sb::MicronSensor::FrameFault::Late, 100);
  sensor_->ClearWrites();
  std::vector<uint8_t> frame(916 * 686, 0x55);
  EXPECT_EQ(chip_.GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), ci::kNoFrameAfterRetries);
  EXPECT_EQ(chip_.FreqDivider(), 1);
  EXPECT_EQ(sensor_->Reg(0x300C), 2688) << "the slow timing";
  EXPECT_EQ(WritesOf(0x3056).size(), 1u) << "the last gains again after the reset";
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
