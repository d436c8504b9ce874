// The USB observer: one thread per library that receives the system's device
// arrivals and removals (the udev monitor, and the changes the process posts)
// and hands them, as device_info records, to the attach and detach callback
// lists of the command interface. Interface classes stay registered until
// the observer ends; a watched handle is reported once on its removal and
// then forgotten.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/readerio/DeviceMonitor.h"

namespace hwdeviceqzt {

// A class identifier, in its stored field order.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};
// Reads "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces.
bool ParseGuid(const std::string& text, Guid* out);
// The observer's key text of a class: upper case, without braces.
std::string GuidKeyText(const Guid& guid);
// 64-bit FNV-1a over bytes.
uint64_t Fnv1a64(const void* data, size_t length);

namespace type {

template <class Observer>
class base_observer {
 public:
  struct device_info {
    char hardwareId[256] = {};
    char description[256] = {};
    uint16_t vid = 0;
    uint16_t pid = 0;
    int32_t kind = 0;  // 1 interface arrived or removed, 2 port arrived, 3 watched handle removed
    uint64_t handle = 0;
    uint64_t reserved = 0;
  };
};

}  // namespace type

namespace usb {

class observer;
using device_info = type::base_observer<observer>::device_info;

// Callbacks taking a device_info, each slot with a removed mark, and one
// callback run after each emit.
class callback_list {
 public:
  using callback = std::function<void(const device_info&)>;
  // The slot number of the new callback.
  size_t add(callback cb);
  // Marks the slot removed; it leaves the list at the next emit.
  void remove(size_t slot);
  void set_after_emit(std::function<void()> cb);
  // Calls every set callback under the list's lock, drops empty and removed
  // slots keeping the order of the others, then calls the after-emit
  // callback.
  void emit(const device_info& info);
  size_t size() const;

 private:
  struct Slot {
    callback cb;
    bool removed = false;
  };
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::function<void()> afterEmit_;
};

// Fills a record from a hardware ID ("...VID_xxxx&PID_yyyy...").
device_info MakeDeviceInfo(const std::string& hardwareId, const std::string& description, int32_t kind,
                           uint64_t handle);

class observer : public type::base_observer<observer> {
 public:
  // Starts the thread; a failure to start it is an exception.
  observer(callback_list& attachList, callback_list& detachList);
  ~observer();
  observer(const observer&) = delete;
  observer& operator=(const observer&) = delete;

  // A persistent registration for the interfaces of that class (key: the
  // FNV-1a hash of its key text); false for a text that names no class.
  bool RegisterInterfaceClass(const std::string& classGuid);
  // A one-shot registration for a non-null handle (key: the handle).
  void RegisterHandle(uint64_t handle);

  // Whether a key is registered (applied on the observer thread).
  bool IsRegistered(uint64_t key) const;
  size_t RegistrationCount() const;
  const std::string& ClassName() const { return className_; }

 private:
  struct Registration {
    bool oneShot = false;
    std::string classKey;  // lower-case class text of an interface class
  };
  struct Request {
    bool oneShot = false;
    uint64_t key = 0;
    std::string classKey;
  };
  void Run();
  void ApplyRegistrations();
  void Dispatch(const platform::readerio::DeviceChange& change);

  std::string className_;
  callback_list& attachList_;
  callback_list& detachList_;
  std::unordered_map<uint64_t, Registration> registrations_;
  mutable std::mutex registrationsLock_;
  std::atomic<bool> running_{true};
  std::deque<Request> requests_;
  std::mutex requestsLock_;
  std::unique_ptr<platform::readerio::DeviceChangeSource> source_;
  std::thread thread_;
};

}  // namespace usb
}  // namespace hwdeviceqzt
