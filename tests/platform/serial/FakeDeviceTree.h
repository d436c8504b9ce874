// A kernel device tree written by hand after one CDC-ACM adapter: the
// terminal's device link leads to the USB interface, whose parent holds the
// vendor, product and product string. A platform serial port and a virtual
// terminal sit beside it. Optionally a device folder whose node links to a
// pseudo-terminal, so that the listed port opens the test's device.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace serialtest {

inline void WriteAttribute(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

struct FakeDeviceTree {
  std::filesystem::path root;
  std::filesystem::path sysfs;
  std::filesystem::path dev;

  FakeDeviceTree(const std::string& tag, const std::string& vid, const std::string& pid,
                 const std::string& target = "") {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / ("tavrin-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    sysfs = root / "sys";
    dev = root / "dev";
    const fs::path usb = sysfs / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    const fs::path intf = usb / "1-2:1.0";
    WriteAttribute(usb / "idVendor", vid + "\n");
    WriteAttribute(usb / "idProduct", pid + "\n");
    WriteAttribute(usb / "product", "Barcode Scanner\n");
    WriteAttribute(usb / "manufacturer", "Scanner maker\n");
    WriteAttribute(usb / "bDeviceClass", "02\n");
    WriteAttribute(intf / "bInterfaceClass", "02\n");
    WriteAttribute(intf / "bInterfaceSubClass", "02\n");
    WriteAttribute(intf / "tty/ttyACM0/dev", "166:0\n");
    WriteAttribute(sysfs / "devices/platform/serial8250/tty/ttyS0/dev", "4:64\n");
    fs::create_directories(sysfs / "devices/virtual/tty/tty0");
    fs::create_directories(sysfs / "class/tty/ttyACM0");
    fs::create_directories(sysfs / "class/tty/ttyS0");
    fs::create_directories(sysfs / "class/tty/tty0");
    fs::create_directory_symlink(intf, sysfs / "class/tty/ttyACM0/device");
    fs::create_directory_symlink(sysfs / "devices/platform/serial8250", sysfs / "class/tty/ttyS0/device");
    fs::create_directories(dev);
    if (!target.empty()) fs::create_symlink(target, dev / "ttyACM0");
  }
  ~FakeDeviceTree() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  FakeDeviceTree(const FakeDeviceTree&) = delete;
  FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;
};

}  // namespace serialtest
