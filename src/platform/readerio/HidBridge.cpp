#include "platform/readerio/HidBridge.h"

#include <hidapi/hidapi.h>

#include <cstring>
#include <new>
#include <mutex>
#include <set>

namespace platform::readerio {

namespace {

struct LoaderSlot {
  std::mutex mutex;
  HidLibraryLoader loader;
};

LoaderSlot& Slot() {
  // Never destroyed: objects that end at unload still reach it. It lives in
  // the library's own storage rather than on the heap, so unloading the
  // library leaves nothing allocated behind.
  alignas(LoaderSlot) static unsigned char storage[sizeof(LoaderSlot)];
  static LoaderSlot* slot = new (storage) LoaderSlot;
  return *slot;
}

class HidapiDevice : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* device) : device_(device) {}
  ~HidapiDevice() override { hid_close(device_); }
  int Write(const uint8_t* report, size_t length, uint32_t) override {
    // hidraw writes block until the report is taken: no overlapped form.
    return hid_write(device_, report, length) < 0 ? kHidFailed : kHidDone;
  }
  int Read(uint8_t* report, size_t length, uint32_t waitMs) override {
    if (length < 2) return kHidFailed;
    // Unnumbered input reports arrive without their number byte.
    const int n = hid_read_timeout(device_, report + 1, length - 1, static_cast<int>(waitMs));
    if (n < 0) return kHidFailed;
    if (n == 0) return kHidTimedOut;
    report[0] = 0;
    return kHidDone;
  }
  void Cancel() override {}  // a timed-out hidraw read leaves nothing queued

 private:
  hid_device* device_;
};

class HidapiLibrary : public HidLibrary {
 public:
  HidapiLibrary() { ok_ = hid_init() == 0; }
  ~HidapiLibrary() override {
    if (ok_) hid_exit();
  }
  bool ok() const { return ok_; }
  bool HasEntry(const std::string& name) const override {
    static const std::set<std::string> entries = {"HidD_GetHidGuid",  "HidD_GetManufacturerString",
                                                  "HidD_GetProductString", "HidD_GetFeature",
                                                  "HidD_SetFeature",  "HidD_GetAttributes",
                                                  "HidD_SetOutputReport"};
    return entries.count(name) != 0;
  }
  std::vector<HidDeviceEntry> Enumerate() override {
    std::vector<HidDeviceEntry> out;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next)
      out.push_back({d->path ? d->path : "", d->vendor_id, d->product_id});
    hid_free_enumeration(list);
    return out;
  }
  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    hid_device* d = hid_open_path(path.c_str());
    return d ? std::make_unique<HidapiDevice>(d) : nullptr;
  }

 private:
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<HidLibrary> LoadHidapiLibrary() {
  auto library = std::make_unique<HidapiLibrary>();
  if (!library->ok()) return nullptr;
  return library;
}

std::unique_ptr<HidLibrary> LoadHidLibrary() {
  HidLibraryLoader loader;
  {
    std::lock_guard<std::mutex> lock(Slot().mutex);
    loader = Slot().loader;
  }
  return loader ? loader() : LoadHidapiLibrary();
}

void SetHidLibraryLoader(HidLibraryLoader loader) {
  std::lock_guard<std::mutex> lock(Slot().mutex);
  Slot().loader = std::move(loader);
}

}  // namespace platform::readerio
