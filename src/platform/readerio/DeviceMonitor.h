// Device arrivals and removals: the udev monitor of the USB subsystem, and
// changes posted by the process itself (the simulated board posts its attach
// and detach). The USB observer polls one source from its own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::readerio {

struct DeviceChange {
  bool arrival = true;
  // "USB\VID_XXXX&PID_YYYY&REV_ZZZZ", empty when unknown.
  std::string hardwareId;
  std::string description;
  // The device's interface path when it is a device of a listed vendor,
  // else empty; and its sysfs folder.
  std::string path;
  std::string sysfsDir;
};

class DeviceChangeSource {
 public:
  virtual ~DeviceChangeSource() = default;
  // One waiting change, without blocking; false when none is waiting.
  virtual bool Poll(DeviceChange& change) = 0;
};

// A source over the udev monitor (when udev is reachable) and the posted
// changes.
std::unique_ptr<DeviceChangeSource> OpenDeviceChangeSource();

// Posts a change to every source open now.
void PostDeviceChange(const DeviceChange& change);

}  // namespace platform::readerio
