// Smart-card reader devices from sysfs.
#include "platform/reader_devices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace platform::devices {

namespace {

namespace fs = std::filesystem;

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsUsbDevice(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec);
}

std::string Instance(const fs::path& device) {
  const std::string serial = ReadLine(device / "serial");
  return serial.empty() ? device.filename().string() : serial;
}

std::string DeviceId(const fs::path& device) {
  return Upper("USB\\VID_" + ReadLine(device / "idVendor") + "&PID_" + ReadLine(device / "idProduct") + "\\" +
               Instance(device));
}

}  // namespace

std::string SysfsRoot() {
  const char* root = std::getenv("TAVRIN_SYSFS_ROOT");
  return root != nullptr && *root != 0 ? root : "/sys";
}

std::vector<UsbInterfaceDevice> ListUsbDevicesOfVendor(uint16_t vendorId, const std::string& classGuid,
                                                       const std::string& fallbackDescription) {
  const fs::path devices = fs::path(SysfsRoot()) / "bus" / "usb" / "devices";
  std::vector<UsbInterfaceDevice> out;
  std::error_code ec;
  if (!fs::is_directory(devices, ec)) return out;
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(devices, ec)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& link : entries) {
    if (!IsUsbDevice(link)) continue;  // interfaces (n-m:c.i) carry no identifiers
    const std::string vid = ReadLine(link / "idVendor"), pid = ReadLine(link / "idProduct");
    char* end = nullptr;
    const unsigned long v = std::strtoul(vid.c_str(), &end, 16);
    if (vid.size() != 4 || *end != 0 || v != vendorId) continue;
    const unsigned long p = std::strtoul(pid.c_str(), &end, 16);
    if (pid.size() != 4 || *end != 0) continue;
    UsbInterfaceDevice d;
    d.vendorId = static_cast<uint16_t>(v);
    d.productId = static_cast<uint16_t>(p);
    const fs::path device = fs::canonical(link, ec);
    d.sysfsDir = ec ? link.string() : device.string();
    ec.clear();
    std::string instance = Instance(link);
    std::transform(instance.begin(), instance.end(), instance.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string lowerVid = vid, lowerPid = pid;
    for (std::string* s : {&lowerVid, &lowerPid})
      std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    d.path = "\\\\?\\usb#vid_" + lowerVid + "&pid_" + lowerPid + "#" + instance + "#{" + classGuid + "}";
    const std::string product = ReadLine(link / "product");
    d.description = product.empty() ? fallbackDescription : product;
    d.busNumber = static_cast<uint8_t>(std::strtoul(ReadLine(link / "busnum").c_str(), nullptr, 10));
    d.deviceAddress = static_cast<uint8_t>(std::strtoul(ReadLine(link / "devnum").c_str(), nullptr, 10));
    out.push_back(std::move(d));
  }
  return out;
}

std::string HostControllerDriver(const std::string& sysfsDir) {
  std::error_code ec;
  fs::path at = sysfsDir;
  // Up through the hubs to the first folder that is no USB device: the
  // controller.
  for (int depth = 0; depth < 16 && !at.empty() && IsUsbDevice(at); ++depth) at = at.parent_path();
  if (at.empty() || !fs::is_symlink(at / "driver", ec)) return std::string();
  const fs::path target = fs::read_symlink(at / "driver", ec);
  return ec ? std::string() : target.filename().string();
}

std::vector<SmartCardReaderDevice> ListSmartCardReaders() {
  const fs::path devices = fs::path(SysfsRoot()) / "bus" / "usb" / "devices";
  std::vector<SmartCardReaderDevice> out;
  std::error_code ec;
  if (!fs::is_directory(devices, ec)) return out;
  std::set<std::string> seen;
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(devices, ec)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& link : entries) {
    if (ReadLine(link / "bInterfaceClass") != "0b") continue;
    const fs::path interface = fs::canonical(link, ec);
    if (ec) continue;
    const fs::path device = interface.parent_path();
    if (!IsUsbDevice(device) || !seen.insert(device.string()).second) continue;
    SmartCardReaderDevice d;
    const std::string vid = ReadLine(device / "idVendor"), pid = ReadLine(device / "idProduct");
    const std::string product = ReadLine(device / "product");
    d.description = Wide(product.empty() ? "Smart Card Reader" : product);
    std::string lowerInstance = Instance(device);
    std::transform(lowerInstance.begin(), lowerInstance.end(), lowerInstance.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    d.path = Wide("\\\\?\\usb#vid_" + vid + "&pid_" + pid + "#" + lowerInstance +
                  "#{50dd5230-ba8a-11d1-bf5d-0000f805f530}");
    const std::string revision = ReadLine(device / "bcdDevice");
    d.hardwareId = Wide(Upper("USB\\VID_" + vid + "&PID_" + pid + (revision.empty() ? "" : "&REV_" + revision)));
    d.instanceId = Wide(DeviceId(device));
    for (fs::path parent = device.parent_path(); IsUsbDevice(parent); parent = parent.parent_path())
      d.parentIds.push_back(Wide(DeviceId(parent)));
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace platform::devices
