// The system's power state as the Windows power-status call reports it,
// read from the kernel's power-supply class (/sys/class/power_supply, below
// the sysfs root in use: TAVRIN_SYSFS_ROOT, else "/sys"): whether mains
// power is on line and the battery's charge in percent.
#pragma once

#include <cstdint>

namespace platform::power {

struct SYSTEM_POWER_STATUS {
  uint8_t ACLineStatus = 255;         // 0 off line, 1 on line, 255 unknown
  // 1 above 66 %, 2 below 33 %, 4 below 5 %, 8 charging; 128 no battery,
  // 255 unknown.
  uint8_t BatteryFlag = 255;
  uint8_t BatteryLifePercent = 255;   // 0 to 100, 255 unknown
  uint8_t SystemStatusFlag = 0;
  uint32_t BatteryLifeTime = 0xFFFFFFFF;
  uint32_t BatteryFullLifeTime = 0xFFFFFFFF;
};

// Supplies of type "Mains" (also "USB" and "Wireless") count as on line when
// any of them reads online 1; the first "Battery" gives the percentage
// (capacity) and whether it charges (status "Charging"). Without a
// power-supply folder the answers stay unknown. False for a null record.
bool GetSystemPowerStatus(SYSTEM_POWER_STATUS* status);

}  // namespace platform::power
