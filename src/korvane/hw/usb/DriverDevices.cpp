#include "korvane/hw/usb/DriverDevices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/HWDevice.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "platform/reader_devices.h"

namespace hwdeviceqzt {

namespace {

namespace dev = platform::devices;

// The readers of the interface class; false when the class cannot be listed.
bool ListClass(std::vector<dev::UsbInterfaceDevice>* out) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dev::SysfsRoot(), ec)) return false;
  *out = dev::ListUsbDevicesOfVendor(ReaderVendorId, ReaderInterfaceClassGuid, "Camera driver reader");
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void CopyText(char* to, const std::string& text) {
  std::memset(to, 0, 256);
  std::memcpy(to, text.data(), std::min<size_t>(text.size(), 255));
}

}  // namespace

uint16_t PathNumber(const std::string& path, size_t at) {
  if (path.size() < at + 4) return 0;
  uint16_t v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = path[i];
    if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
    v = static_cast<uint16_t>(v << 4 | (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10)));
  }
  return v;
}

bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.size() < 4) return false;
  for (size_t i = 4; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int32_t EnumerateDriverDevices(DriverDeviceList* list, uint8_t* count, bool listAll) {
  if (!list || !count) return kBadArgument;
  *count = 0;
  std::vector<dev::UsbInterfaceDevice> found;
  if (!ListClass(&found)) {
    CiLog("EnumerateDriverDevices: ERROR - the reader class cannot be listed under {}", dev::SysfsRoot());
    return kNotListable;
  }
  for (const auto& d : found) {
    const uint16_t vid = PathNumber(d.path, 12), pid = PathNumber(d.path, 21);
    if (!listAll && !IsSupportedReaderPid(pid)) continue;
    if (*count == kMaxListedReaders) {
      CiLog("EnumerateDriverDevices: more than {} readers attached, the rest is not listed", kMaxListedReaders);
      break;
    }
    CopyText(list->paths[*count], d.path);
    CopyText(list->descriptions[*count], d.description);
    list->vendorIds[*count] = vid;
    list->productIds[*count] = pid;
    ++*count;
  }
  return 0;
}

int32_t CountDriverDevices(uint32_t* count) {
  if (!count) return kBadArgument;
  *count = 0;
  std::vector<dev::UsbInterfaceDevice> found;
  if (!ListClass(&found)) return kNotListable;
  for (const auto& d : found) {
    const uint16_t pid = PathNumber(d.path, 21);
    if (pid != kUncountedPidA && pid != kUncountedPidB) ++*count;
  }
  return 0;
}

int32_t GetDeviceDescription(const HWDevice* device, char* text, uint32_t* length) {
  if (!device || device->Handle() == kInvalidHandle || !text || !length || *length == 0) return kBadArgument;
  std::vector<dev::UsbInterfaceDevice> found;
  if (!ListClass(&found)) return kNotListable;
  const std::string own = Lower(device->DevicePath());
  auto copy = [&](const std::string& description) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>({description.size(), 255, *length - 1}));
    std::memcpy(text, description.data(), n);
    text[n] = 0;
    *length = n + 1;
  };
  for (const auto& d : found) {
    if (own.empty()) {
      copy(d.description);  // the last one stays
      continue;
    }
    if (Lower(d.path) == own) {
      copy(d.description);
      return 0;
    }
  }
  // Without a path of its own every description was taken in turn and the
  // last one is the answer, so nothing was looked for and nothing failed.
  if (own.empty()) return 0;
  return found.size() > 1 ? kFailure : 0;
}

int32_t CheckEhciHost(const std::string& lowerPath, bool* hostNotEhci) {
  if (!hostNotEhci) return kBadArgument;
  *hostNotEhci = true;
  std::vector<dev::UsbInterfaceDevice> found;
  if (!ListClass(&found)) return kNotListable;
  for (const auto& d : found) {
    if (Lower(d.path) != lowerPath) continue;
    const std::string driver = Lower(dev::HostControllerDriver(d.sysfsDir));
    if (driver.find("ehci") != std::string::npos) *hostNotEhci = false;
    CiLog("CheckEhciHost: host controller driver '{}'", driver);
    break;
  }
  return 0;
}

}  // namespace hwdeviceqzt
