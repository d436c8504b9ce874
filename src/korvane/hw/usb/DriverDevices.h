// The readers of the camera driver's interface class: listing (paths, IDs,
// descriptions), counting, a device's description and its host controller.
// Paths take the driver's form "\\?\usb#vid_xxxx&pid_yyyy#<instance>#{class}":
// the vendor ID at characters 12-15, the product ID at 21-24.
#pragma once

#include <cstdint>
#include <string>

#include "korvane/IdentityRules.h"
#include "korvane/hw/ReaderHardware.h"

namespace hwdeviceqzt {

class HWDevice;

// The reader list: 50 entries of path, description and IDs.
using DriverDeviceList = korvane::hw::DriverDeviceList;
inline constexpr uint8_t kMaxListedReaders = 50;

// Fills one entry per reader whose product ID is supported (every reader with
// `listAll`), at most 50; -2 for a missing list or count, -35 when the class
// cannot be listed.
int32_t EnumerateDriverDevices(DriverDeviceList* list, uint8_t* count, bool listAll);
// Readers other than the uncounted boot-loader identities; -2, -35.
int32_t CountDriverDevices(uint32_t* count);
// The description of the device's own interface; `length` in: the buffer's
// size, out: the bytes copied with their NUL.
int32_t GetDeviceDescription(const HWDevice* device, char* text, uint32_t* length);
// `hostNotEhci` false when the reader of that lower-cased path hangs below
// a controller served by an EHCI driver, true otherwise; -2, -35.
int32_t CheckEhciHost(const std::string& lowerPath, bool* hostNotEhci);

// The 16-bit hexadecimal number at `at` of a path (4 digits), 0 when absent.
uint16_t PathNumber(const std::string& path, size_t at);
// Path comparison: case ignored, the first four characters skipped.
bool SamePath(const std::string& a, const std::string& b);

// Whether a product ID is one of the own readers' (the command interface's).
using korvane::IsSupportedReaderPid;

}  // namespace hwdeviceqzt
