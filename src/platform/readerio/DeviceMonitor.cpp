/*
 * Merges two streams of USB arrivals and removals into one polled source: udev events read from a
 * netlink socket, and changes the process posts itself. Each source registers its own queue in a
 * process-wide set, and PostDeviceChange copies a change into each registered queue under the lock
 * they share. Poll serves that queue first and then takes at most one udev event, without waiting.
 * Without udev a source still delivers posted changes.
 */
#include "platform/readerio/DeviceMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <new>

#include <cctype>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>

namespace platform::readerio {

namespace {

struct Posted {
  std::mutex mutex;
  // Holds pointers to queues owned by the sources, so a queue has to leave the set before its
  // source goes away.
  std::set<std::deque<DeviceChange>*> queues;
};

Posted& ThePosted() {
  // Never destroyed: objects that end at unload still reach it. It lives in
  // the library's own storage rather than on the heap, so unloading the
  // library leaves nothing allocated behind.
  alignas(Posted) static unsigned char storage[sizeof(Posted)];
  static Posted* posted = new (storage) Posted;
  return *posted;
}

std::string Upper(std::string text) {
  // The cast to unsigned char matters: toupper is undefined for negative char values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

const char* Attribute(udev_device* d, const char* name) {
  const char* v = udev_device_get_sysattr_value(d, name);
  return v ? v : "";
}

class Source : public DeviceChangeSource {
 public:
  Source() {
    {
      std::lock_guard<std::mutex> lock(ThePosted().mutex);
      ThePosted().queues.insert(&queue_);
    }
    udev_ = udev_new();
    if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_) {
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
      // If receiving cannot be enabled the monitor is dropped, and Poll then serves posted changes
      // alone.
      if (udev_monitor_enable_receiving(monitor_) < 0) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
      }
    }
  }
  ~Source() override {
    {
      // Unregistering under the lock keeps PostDeviceChange from pushing into a queue that is
      // being destroyed.
      std::lock_guard<std::mutex> lock(ThePosted().mutex);
      ThePosted().queues.erase(&queue_);
    }
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
  }
  bool Poll(DeviceChange& change) override {
    {
      std::lock_guard<std::mutex> lock(ThePosted().mutex);
      if (!queue_.empty()) {
        change = queue_.front();
        queue_.pop_front();
        return true;
      }
    }
    if (!monitor_) return false;
    pollfd fd{udev_monitor_get_fd(monitor_), POLLIN, 0};
    // A timeout of 0 returns at once, so the polling thread is not held up here.
    if (::poll(&fd, 1, 0) <= 0) return false;
    udev_device* d = udev_monitor_receive_device(monitor_);
    if (!d) return false;
    const std::string action = udev_device_get_action(d) ? udev_device_get_action(d) : "";
    bool known = action == "add" || action == "remove";
    if (known) {
      change = DeviceChange{};
      change.arrival = action == "add";
      const char* vid = udev_device_get_property_value(d, "ID_VENDOR_ID");
      const char* pid = udev_device_get_property_value(d, "ID_MODEL_ID");
      const char* rev = udev_device_get_property_value(d, "ID_REVISION");
      if (!vid) vid = Attribute(d, "idVendor");
      if (!pid) pid = Attribute(d, "idProduct");
      // With vendor 1a2b, product 3c4d and revision 0100 this gives
      // USB\VID_1A2B&PID_3C4D&REV_0100. A missing revision drops the REV part; a missing vendor or
      // product leaves the id empty.
      if (*vid && *pid)
        change.hardwareId = Upper(std::string("USB\\VID_") + vid + "&PID_" + pid + (rev && *rev ? std::string("&REV_") + rev : ""));
      const char* model = udev_device_get_property_value(d, "ID_MODEL_FROM_DATABASE");
      change.description = model ? model : Attribute(d, "product");
      change.sysfsDir = udev_device_get_syspath(d) ? udev_device_get_syspath(d) : "";
    }
    // The property strings belong to the device, so they are copied into `change` before this
    // release.
    udev_device_unref(d);
    return known;
  }

 private:
  std::deque<DeviceChange> queue_;  // guarded by the posted lock
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

}  // namespace

std::unique_ptr<DeviceChangeSource> OpenDeviceChangeSource() { return std::make_unique<Source>(); }

void PostDeviceChange(const DeviceChange& change) {
  std::lock_guard<std::mutex> lock(ThePosted().mutex);
  for (auto* queue : ThePosted().queues) queue->push_back(change);
}

}  // namespace platform::readerio
