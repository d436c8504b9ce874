// The power status read from a power-supply tree laid out as the kernel's
// power-supply class documents it (type, online, present, capacity, status).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/power_supply.h"
#include "Scratch.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

class PowerSupply : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavrin-power-" + std::to_string(::getpid()) + "-" +
                                         tavrin_test::ScratchTestName());
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("TAVRIN_SYSFS_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TAVRIN_SYSFS_ROOT");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void Supply(const std::string& name, const Files& files) {
    const fs::path dir = root_ / "class" / "power_supply" / name;
    fs::create_directories(dir);
    for (const auto& [file, value] : files) std::ofstream(dir / file) << value << "\n";
  }
  fs::path root_;
};

TEST_F(PowerSupply, NoPowerSupplyClassLeavesEverythingUnknown) {
  platform::power::SYSTEM_POWER_STATUS s;
  ASSERT_TRUE(platform::power::GetSystemPowerStatus(&s));
  EXPECT_EQ(s.ACLineStatus, 255);
  EXPECT_EQ(s.BatteryFlag, 255);
  EXPECT_EQ(s.BatteryLifePercent, 255);
  EXPECT_FALSE(platform::power::GetSystemPowerStatus(nullptr));
}

TEST_F(PowerSupply, MainsAndBattery) {
  struct Case {
    const char* what;
    std::string online, capacity, status;
    uint8_t line, flag, percent;
  };
  const Case cases[] = {
      {"charging on mains", "1", "30", "Charging", 1, 2 | 8, 30},
      {"discharging", "0", "36", "Discharging", 0, 0, 36},
      {"full", "1", "100", "Full", 1, 1, 100},
      {"critical", "0", "4", "Discharging", 0, 2 | 4, 4},
      {"capacity out of range", "1", "140", "Unknown", 1, 0, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "class");
    Supply("AC", {{"type", "Mains"}, {"online", c.online}});
    Supply("BAT0", {{"type", "Battery"}, {"present", "1"}, {"capacity", c.capacity}, {"status", c.status}});
    platform::power::SYSTEM_POWER_STATUS s;
    ASSERT_TRUE(platform::power::GetSystemPowerStatus(&s));
    EXPECT_EQ(s.ACLineStatus, c.line);
    EXPECT_EQ(s.BatteryFlag, c.flag);
    EXPECT_EQ(s.BatteryLifePercent, c.percent);
  }
}

TEST_F(PowerSupply, AnyOnlineSupplyCountsAndAnAbsentBatteryIsSkipped) {
  Supply("AC", {{"type", "Mains"}, {"online", "0"}});
  Supply("usb", {{"type", "USB"}, {"online", "1"}});
  Supply("BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "80"}});
  platform::power::SYSTEM_POWER_STATUS s;
  ASSERT_TRUE(platform::power::GetSystemPowerStatus(&s));
  EXPECT_EQ(s.ACLineStatus, 1);
  EXPECT_EQ(s.BatteryFlag, 128) << "no battery present";
  EXPECT_EQ(s.BatteryLifePercent, 255);
}

}  // namespace
