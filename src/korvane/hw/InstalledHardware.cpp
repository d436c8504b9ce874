// The hardware factory of the installed library: the camera driver's readers
// are listed from sysfs, the USB observer watches the system's device
// changes. The reader device object of those readers is not built yet, so a
// listed reader cannot be opened: the factory makes no reader object and
// says so once.
#include <atomic>
#include <memory>

#include "korvane/KorvaneLog.h"
#include "korvane/hw/HardwareFactory.h"
#include "korvane/hw/usb/DriverDevices.h"
#include "korvane/hw/usb/UsbObserver.h"

namespace korvane::hw {

namespace {

namespace usb = hwdeviceqzt::usb;

UsbDeviceInfo Translate(const usb::device_info& info) {
  UsbDeviceInfo out;
  out.deviceHandle = info.handle;
  out.path.assign(info.hardwareId, strnlen(info.hardwareId, sizeof info.hardwareId));
  return out;
}

// The command interface's observer over the USB observer and its two lists.
class Observer : public IUsbObserver {
 public:
  Observer() : observer_(std::make_unique<usb::observer>(attach_, detach_)) {}
  void AddArrivalListener(Listener listener) override {
    attach_.add([listener](const usb::device_info& i) { listener(Translate(i)); });
  }
  void AddRemovalListener(Listener listener) override {
    detach_.add([listener](const usb::device_info& i) { listener(Translate(i)); });
  }
  int32_t RegisterInterfaceClass(const std::string& guid) override {
    if (!observer_) return kBadArgument;
    return observer_->RegisterInterfaceClass(guid) ? 0 : kBadArgument;
  }
  int32_t WatchHandle(uint64_t handle) override {
    if (!observer_) return kBadArgument;
    observer_->RegisterHandle(handle);
    return 0;
  }
  void Stop() override { observer_.reset(); }

 private:
  usb::callback_list attach_;
  usb::callback_list detach_;
  std::unique_ptr<usb::observer> observer_;
};

class InstalledFactory : public HardwareFactory {
 public:
  std::shared_ptr<IReaderDevice> CreateReaderDevice() override {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
      Log("CreateReaderDevice: the reader device object of the camera driver's readers is not available");
    return nullptr;
  }
  int32_t EnumerateDriverDevices(DriverDeviceList* list, int32_t* count, bool all) override {
    if (!list || !count) return kBadArgument;
    uint8_t listed = 0;
    const int32_t r = hwdeviceqzt::EnumerateDriverDevices(list, &listed, all);
    *count = listed;
    return r;
  }
  std::unique_ptr<IUsbObserver> CreateUsbObserver() override { return std::make_unique<Observer>(); }
};

}  // namespace

HardwareFactory& Factory() {
  static InstalledFactory factory;
  return factory;
}

}  // namespace korvane::hw
