// The smart-card reader devices of the machine, as the device manager would
// list them: USB interfaces of class 0x0B read from sysfs ("/sys", or the
// folder in TAVRIN_SYSFS_ROOT), with description, device path, hardware and
// instance ids and parent devices. Texts are empty where sysfs has nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::devices {

struct SmartCardReaderDevice {
  std::u16string description;
  // "\\?\usb#vid_xxxx&pid_xxxx#<serial or port>#{50dd5230-ba8a-11d1-bf5d-0000f805f530}"
  std::u16string path;
  std::u16string hardwareId;  // USB\VID_XXXX&PID_XXXX&REV_XXXX
  std::u16string instanceId;  // USB\VID_XXXX&PID_XXXX\<serial or port>
  uint64_t driverVersion = 0;
  std::vector<std::u16string> parentIds;  // parent first, up to the root hub
};

std::vector<SmartCardReaderDevice> ListSmartCardReaders();

}  // namespace platform::devices
