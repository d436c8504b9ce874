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

// The sysfs root in use: TAVRIN_SYSFS_ROOT, else "/sys".
std::string SysfsRoot();

// One USB device of a vendor, listed under a device-interface class.
struct UsbInterfaceDevice {
  // "\\?\usb#vid_xxxx&pid_yyyy#<serial or port>#{<class>}", lower case.
  std::string path;
  std::string description;  // the product text, else the class's own name
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string sysfsDir;  // the device's folder under devices/
  uint8_t busNumber = 0;
  uint8_t deviceAddress = 0;
};

// The USB devices of vendor `vendorId` in sysfs, sorted by their bus name,
// with paths under the interface class `classGuid` (lower case, without
// braces). `fallbackDescription` names a device without a product text.
std::vector<UsbInterfaceDevice> ListUsbDevicesOfVendor(uint16_t vendorId, const std::string& classGuid,
                                                       const std::string& fallbackDescription);

// The driver that serves the host controller above a USB device folder (the
// name its sysfs "driver" link points to), or empty when none is found.
std::string HostControllerDriver(const std::string& sysfsDir);

}  // namespace platform::devices
