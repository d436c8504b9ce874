#include "platform/power_supply.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/reader_devices.h"

namespace platform::power {

namespace {

std::string ReadLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool ReadNumber(const std::filesystem::path& file, long* value) {
  const std::string text = ReadLine(file);
  if (text.empty()) return false;
  try {
    size_t used = 0;
    *value = std::stol(text, &used);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

}  // namespace

bool GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) {
  if (!status) return false;
  *status = SYSTEM_POWER_STATUS{};
  const std::filesystem::path root = std::filesystem::path(platform::devices::SysfsRoot()) / "class" / "power_supply";
  std::error_code ec;
  std::vector<std::filesystem::path> supplies;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) supplies.push_back(entry.path());
  if (ec) return true;
  std::sort(supplies.begin(), supplies.end());
  bool sawLine = false, online = false, sawBattery = false;
  for (const auto& supply : supplies) {
    const std::string type = ReadLine(supply / "type");
    if (type == "Mains" || type == "USB" || type == "Wireless") {
      long v = 0;
      if (ReadNumber(supply / "online", &v)) {
        sawLine = true;
        online = online || v == 1;
      }
    } else if (type == "Battery" && !sawBattery) {
      long present = 1;
      if (ReadNumber(supply / "present", &present) && present == 0) continue;
      sawBattery = true;
      long capacity = 0;
      uint8_t flag = 0;
      if (ReadNumber(supply / "capacity", &capacity) && capacity >= 0 && capacity <= 100) {
        status->BatteryLifePercent = static_cast<uint8_t>(capacity);
        if (capacity > 66) flag |= 1;
        if (capacity < 33) flag |= 2;
        if (capacity < 5) flag |= 4;
      }
      if (ReadLine(supply / "status") == "Charging") flag |= 8;
      status->BatteryFlag = flag;
    }
  }
  if (sawLine) status->ACLineStatus = online ? 1 : 0;
  if (!sawBattery && !supplies.empty()) status->BatteryFlag = 128;
  return true;
}

}  // namespace platform::power
