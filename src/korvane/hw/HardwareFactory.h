// The one source of the reader hardware objects. The installed library links
// the factory of the real hardware (no reader is listed until its drivers are
// built); the test library links the simulated readers instead.
#pragma once

#include <memory>
#include <string>

#include "korvane/hw/ReaderHardware.h"

namespace korvane::hw {

class HardwareFactory {
 public:
  virtual ~HardwareFactory() = default;
  // A new, empty reader object.
  virtual std::shared_ptr<IReaderDevice> CreateReaderDevice() = 0;
  // A new, empty reader object for the device at that path (which is not
  // opened yet): the object of that device's kind where a factory makes
  // more than one kind.
  virtual std::shared_ptr<IReaderDevice> CreateReaderDeviceFor(const std::string& path) {
    (void)path;
    return CreateReaderDevice();
  }
  // Lists the camera driver's present devices in enumeration order; with
  // `all` false only supported product identifiers. 0 and the count (at
  // most 50), -2 for a null list or count, -35 when the devices cannot be
  // listed.
  virtual int32_t EnumerateDriverDevices(DriverDeviceList* list, int32_t* count, bool all) = 0;
  virtual std::unique_ptr<IUsbObserver> CreateUsbObserver() = 0;
};

// The library's factory (defined once per library build).
HardwareFactory& Factory();

// Lists through the library's factory.
inline int32_t EnumerateDriverDevices(DriverDeviceList* list, int32_t* count, bool all) {
  return Factory().EnumerateDriverDevices(list, count, all);
}

}  // namespace korvane::hw
