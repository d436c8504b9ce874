// What the transport reads of the host: the processor's vendor and, where the
// machine has USB buses, the host controllers' drivers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "common/log/logger.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/reader_devices.h"

namespace {

TEST(HostChecks, AmdProcessorAgreesWithCpuinfo) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  if (!cpuinfo) GTEST_SKIP() << "no /proc/cpuinfo";
  std::string line, vendor;
  while (std::getline(cpuinfo, line))
    if (line.rfind("vendor_id", 0) == 0) {
      vendor = line.substr(line.find(':') + 2);
      break;
    }
  if (vendor.empty()) GTEST_SKIP() << "no vendor_id line";
  EXPECT_EQ(hwdeviceqzt::IsAmdProcessor(), vendor == "AuthenticAMD") << vendor;
}

TEST(HostChecks, ControllerDriversAgreeWithLsusb) {
  std::error_code ec;
  if (!std::filesystem::is_directory("/sys/bus/usb/devices", ec)) GTEST_SKIP() << "no USB buses on this machine";
  FILE* pipe = ::popen("lsusb -t 2>/dev/null", "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  ::pclose(pipe);
  const std::regex root(R"(Bus (\d+)\.Port \d+: Dev \d+, Class=root_hub, Driver=([^/,\s]+))");
  int checked = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), root), end; it != end; ++it) {
    const int bus = std::stoi((*it)[1]);
    const std::string driver = (*it)[2];
    const auto hub = std::filesystem::canonical("/sys/bus/usb/devices/usb" + std::to_string(bus), ec);
    if (ec) continue;
    EXPECT_EQ(platform::devices::HostControllerDriver(hub.string()), driver) << "bus " << bus;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "lsusb named no root hub";
}

TEST(HostChecks, TheLogSwitchYieldsToAnExplicitSetting) {
  auto& logger = *common::log::get_logger();
  const bool was = logger.enabled.load(), wasExplicit = logger.explicitly_set.load();
  logger.explicitly_set = false;
  hwdeviceqzt::SetLog(true);
  EXPECT_TRUE(logger.enabled.load());
  hwdeviceqzt::SetLog(false);
  EXPECT_FALSE(logger.enabled.load());
  logger.set_explicitly(true);
  hwdeviceqzt::SetLog(false);
  EXPECT_TRUE(logger.enabled.load());
  logger.enabled = was;
  logger.explicitly_set = wasExplicit;
}

}  // namespace
