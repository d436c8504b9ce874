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

std::vector<SmartCardReaderDevice> ListSmartCardReaders() {
  const char* root = std::getenv("TAVRIN_SYSFS_ROOT");
  const fs::path devices = fs::path(root != nullptr ? root : "/sys") / "bus" / "usb" / "devices";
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
