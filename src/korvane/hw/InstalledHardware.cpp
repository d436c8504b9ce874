// The hardware factory of the installed library. The drivers of the real
// readers are not built yet: the camera driver lists no device, so no reader
// is opened, and the USB observer reports nothing.
#include <atomic>

#include "korvane/KorvaneLog.h"
#include "korvane/hw/HardwareFactory.h"

namespace korvane::hw {

namespace {

class NoObserver : public IUsbObserver {
 public:
  void AddArrivalListener(Listener) override {}
  void AddRemovalListener(Listener) override {}
  int32_t RegisterInterfaceClass(const std::string&) override { return 0; }
  int32_t WatchHandle(uint64_t) override { return 0; }
  void Stop() override {}
};

class InstalledFactory : public HardwareFactory {
 public:
  std::shared_ptr<IReaderDevice> CreateReaderDevice() override { return nullptr; }
  int32_t EnumerateDriverDevices(DriverDeviceList* list, int32_t* count, bool) override {
    if (!list || !count) return kBadArgument;
    *count = 0;
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      Log("EnumerateDriverDevices: no reader driver is available on this system");
    }
    return 0;
  }
  std::unique_ptr<IUsbObserver> CreateUsbObserver() override { return std::make_unique<NoObserver>(); }
};

}  // namespace

HardwareFactory& Factory() {
  static InstalledFactory factory;
  return factory;
}

}  // namespace korvane::hw
