/*
 * Checks the helpers that the camera drivers share: the settings table, the MIPI record, light
 * families, command names and the virtual and steady clocks. These cases need no simulated board;
 * the table case uses a bare chip object, the others plain values. The last case builds nine
 * concrete drivers and calls them through the CCamVideoChip pointer, so the same command rule is
 * checked on each.
 */
#include "korvane/chips/ChipSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace ci {
namespace {

TEST(ChipSupportTest, SettingsTableTakesSixtyRowsThenRefuses) {
  CCamVideoChip chip;
  SettingsRow row;
  for (uint32_t i = 0; i < kSettingsRows; ++i) {
    row.videoMode = i;
    ASSERT_EQ(AppendSettingsEntry(chip, row), 0) << i;
  }
  // Mode 99 differs from the mode in the last stored row, so the final check would notice a
  // refused append that still overwrote that row.
  row.videoMode = 99;
  EXPECT_EQ(AppendSettingsEntry(chip, row), -2);
  EXPECT_EQ(chip.SettingsCount(), kSettingsRows);
  EXPECT_EQ(chip.Settings()[kSettingsRows - 1].videoMode, kSettingsRows - 1);
}

TEST(ChipSupportTest, MipiWireFormIsFieldsInOrderHighByteFirst) {
  korvane::SensorInterfacePreset raw{};
  ASSERT_TRUE(korvane::GetSensorInterfacePreset(5, &raw));
  const auto wire = MipiConfigWire(raw);
  // Raw preset: format 0, two lanes, pre-divider 1, feedback 64, reference
  // divider 2, 2592 pixels a line, FIFO delay 100.
  const std::array<uint8_t, 15> expected = {0, 2, 1, 0x00, 0x40, 0, 0, 0, 0x00, 0x00, 2, 0x0A, 0x20, 0x00, 0x64};
  // Two-byte fields show the order: 2592 is 0x0A20 and goes out as 0x0A, 0x20.
  EXPECT_EQ(wire, expected);
}

TEST(ChipSupportTest, FocusFamiliesAndCommandNames) {
  // Lights 11 and 40 belong to neither family and come back unchanged.
  const struct { int32_t light, family; } cases[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 1}, {7, 1}, {13, 1}, {24, 1}, {8, 2}, {10, 2}, {25, 2}, {26, 2}, {11, 11}, {40, 40}};
  for (const auto& c : cases) EXPECT_EQ(FocusLightFamily(c.light), c.family) << c.light;
  EXPECT_FALSE(IsChipCommandCode(0));
  EXPECT_FALSE(IsChipCommandCode(22));
  EXPECT_STREQ(ChipCommandName(VEC_SET_JPEG_MODE), "VEC_SET_JPEG_MODE");
  EXPECT_STREQ(ChipCommandName(VEC_GET_CAMERA_TEMP), "VEC_GET_CAMERA_TEMP");
  EXPECT_STREQ(ChipCommandName(22), "");
}

// The start is in nanoseconds, 5000000 being 5 ms. A wait whose condition already holds costs
// nothing; an unmet one adds its full 1000 ms. SleptMs leaves out the start: 40 + 1000 = 1040.
TEST(ChipSupportTest, VirtualClockMovesOnlyBySleepsAndUnmetWaits) {
  VirtualChipClock clock(5000000);
  EXPECT_EQ(clock.NowMs(), 5);
  clock.SleepMs(40);
  EXPECT_EQ(clock.NowMs(), 45);
  std::mutex mutex;
  std::condition_variable condition;
  std::unique_lock<std::mutex> lock(mutex);
  bool flag = true;
  EXPECT_TRUE(clock.WaitFor(condition, lock, 1000, [&] { return flag; }));
  EXPECT_EQ(clock.NowMs(), 45);
  flag = false;
  EXPECT_FALSE(clock.WaitFor(condition, lock, 1000, [&] { return flag; }));
  EXPECT_EQ(clock.NowMs(), 1045);
  EXPECT_EQ(clock.SleptMs(), 1040);
}

TEST(ChipSupportTest, SteadyClockWaitEndsWhenNotified) {
  ChipClock& clock = DefaultChipClock();
  std::mutex mutex;
  std::condition_variable condition;
  bool flag = false;
  std::thread notifier([&] {
    std::lock_guard<std::mutex> guard(mutex);
    flag = true;
    condition.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_TRUE(clock.WaitFor(condition, lock, 10000, [&] { return flag; }));
  // Unlock before joining: after a timed-out wait the notifier may still need this mutex, and join
  // would then block for good. The check above is an EXPECT so that the join is reached even on
  // failure.
  lock.unlock();
  notifier.join();
}

}  // namespace
}  // namespace ci

#include "korvane/chips/DeclaredChips.h"

namespace ci {
namespace {

// Every driver refuses a code outside 1..21 before anything else: the
// drivers here are not initialised and have no chip lock, so a driver that
// took the lock first would not come back.
TEST(ChipCommandCodes, EveryDriverRefusesCodesOutsideTheRangeWithoutTheLock) {
  CCamOV5640_2 ov5640;
  CCamAR0522 ar0522;
  CCamAR1335 ar1335;
  CCamAR1335_2 ar1335b;
  CCamAR1820HS ar1820;
  CCamMT9P031 mt9p031;
  CCamMT9T001 mt9t001;
  CCamMT9J003 mt9j003;
  CCamMT9F002 mt9f002;
  const struct {
    const char* name;
    CCamVideoChip* chip;
  } drivers[] = {{"OV5640", &ov5640},   {"AR0522", &ar0522},   {"AR1335", &ar1335},
                 {"AR1335_2", &ar1335b}, {"AR1820HS", &ar1820}, {"MT9P031", &mt9p031},
                 {"MT9T001", &mt9t001},  {"MT9J003", &mt9j003}, {"MT9F002", &mt9f002}};
  for (const auto& d : drivers)
    for (int32_t code : {-1, 0, 22, 100}) {
      // A marker value, so that a write to the parameter shows even when the return code is right.
      int32_t value = 0x5A5A;
      EXPECT_EQ(d.chip->ExecuteCommand(code, &value), -2) << d.name << " code " << code;
      EXPECT_EQ(value, 0x5A5A) << d.name << " code " << code << " wrote its parameter";
    }
}

}  // namespace
}  // namespace ci
