// HID devices as the I2C bridge board needs them: the entry points the
// library offers, the present devices with their identifiers, and a handle
// for output and input reports with a bounded wait and a cancel. The hidapi
// backend (hidraw) is the installed one; tests install their own loader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::readerio {

struct HidDeviceEntry {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

// Transfer answers.
inline constexpr int kHidDone = 1;
inline constexpr int kHidTimedOut = 0;
inline constexpr int kHidFailed = -1;

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // One output report; byte 0 is the report number.
  virtual int Write(const uint8_t* report, size_t length, uint32_t waitMs) = 0;
  // One input report into `report`, byte 0 the report number (restored for
  // devices whose reports are unnumbered).
  virtual int Read(uint8_t* report, size_t length, uint32_t waitMs) = 0;
  // Gives up the transfer that timed out.
  virtual void Cancel() = 0;
};

class HidLibrary {
 public:
  virtual ~HidLibrary() = default;
  // Whether the library offers the named entry point.
  virtual bool HasEntry(const std::string& name) const = 0;
  virtual std::vector<HidDeviceEntry> Enumerate() = 0;
  virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
};

using HidLibraryLoader = std::function<std::unique_ptr<HidLibrary>()>;

// The HID library through the installed loader (hidapi unless another one was
// set); null when it cannot be loaded.
std::unique_ptr<HidLibrary> LoadHidLibrary();
void SetHidLibraryLoader(HidLibraryLoader loader);
std::unique_ptr<HidLibrary> LoadHidapiLibrary();

}  // namespace platform::readerio
