#include "korvane/hw/usb/UsbObserver.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/DriverDevices.h"
#include "korvane/hw/usb/HWDevice.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace hwdeviceqzt {

bool ParseGuid(const std::string& text, Guid* out) {
  std::string t = text;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  std::string hex;
  for (char c : t)
    if (c != '-') {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      hex += c;
    }
  if (hex.size() != 32 || !out) return hex.size() == 32;
  auto part = [&](size_t at, size_t n) { return std::strtoull(hex.substr(at, n).c_str(), nullptr, 16); };
  out->data1 = static_cast<uint32_t>(part(0, 8));
  out->data2 = static_cast<uint16_t>(part(8, 4));
  out->data3 = static_cast<uint16_t>(part(12, 4));
  for (int i = 0; i < 8; ++i) out->data4[i] = static_cast<uint8_t>(part(16 + 2 * i, 2));
  return true;
}

std::string GuidKeyText(const Guid& g) {
  return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", g.data1, g.data2,
                     g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                     g.data4[7]);
}

uint64_t Fnv1a64(const void* data, size_t length) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) {
    hash ^= p[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

namespace usb {

size_t callback_list::add(callback cb) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.push_back({std::move(cb), false});
  return slots_.size() - 1;
}

void callback_list::remove(size_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slot < slots_.size()) slots_[slot].removed = true;
}

void callback_list::set_after_emit(std::function<void()> cb) {
  std::lock_guard<std::mutex> lock(mutex_);
  afterEmit_ = std::move(cb);
}

void callback_list::emit(const device_info& info) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A slot marked removed is not called again, though it leaves the list
    // only below: its owner may be gone since it asked to be removed.
    for (const Slot& s : slots_)
      if (s.cb && !s.removed) s.cb(info);
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.cb || s.removed; }),
                 slots_.end());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (afterEmit_) afterEmit_();
}

size_t callback_list::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.size();
}

namespace {

uint16_t NumberAfter(const std::string& text, const char* marker) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const size_t at = upper.find(marker);
  if (at == std::string::npos) return 0;
  return static_cast<uint16_t>(std::strtoul(upper.c_str() + at + std::strlen(marker), nullptr, 16) & 0xFFFF);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The class text of an interface path ("...#{class}"), lower case.
std::string ClassOfPath(const std::string& path) {
  const size_t open = path.rfind("#{");
  if (open == std::string::npos || path.back() != '}') return std::string();
  return Lower(path.substr(open + 2, path.size() - open - 3));
}

}  // namespace

device_info MakeDeviceInfo(const std::string& hardwareId, const std::string& description, int32_t kind,
                           uint64_t handle) {
  device_info info;
  std::strncpy(info.hardwareId, hardwareId.c_str(), sizeof info.hardwareId - 1);
  std::strncpy(info.description, description.c_str(), sizeof info.description - 1);
  info.vid = NumberAfter(hardwareId, "VID_");
  info.pid = NumberAfter(hardwareId, "PID_");
  info.kind = kind;
  info.handle = handle;
  return info;
}

observer::observer(callback_list& attachList, callback_list& detachList)
    : className_(fmt::format("{}.{:x}", "tavrinSDK.USB_observer", reinterpret_cast<uintptr_t>(this))),
      attachList_(attachList),
      detachList_(detachList) {
  registrations_.max_load_factor(1.0f);
  registrations_.rehash(8);
  source_ = platform::readerio::OpenDeviceChangeSource();
  thread_ = std::thread([this] { Run(); });  // std::system_error when it cannot start
}

observer::~observer() {
  running_.store(false);
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> lock(requestsLock_);
    requests_.clear();
  }
  std::lock_guard<std::mutex> lock(registrationsLock_);
  registrations_.clear();
}

bool observer::RegisterInterfaceClass(const std::string& classGuid) {
  Guid g;
  if (!ParseGuid(classGuid, &g)) return false;
  const std::string key = GuidKeyText(g);
  Request r;
  r.oneShot = false;
  r.key = Fnv1a64(key.data(), key.size());
  r.classKey = Lower(key);
  std::lock_guard<std::mutex> lock(requestsLock_);
  requests_.push_back(r);
  return true;
}

void observer::RegisterHandle(uint64_t handle) {
  if (handle == 0) return;
  Request r;
  r.oneShot = true;
  r.key = handle;
  std::lock_guard<std::mutex> lock(requestsLock_);
  requests_.push_back(r);
}

bool observer::IsRegistered(uint64_t key) const {
  std::lock_guard<std::mutex> lock(registrationsLock_);
  return registrations_.count(key) != 0;
}

size_t observer::RegistrationCount() const {
  std::lock_guard<std::mutex> lock(registrationsLock_);
  return registrations_.size();
}

void observer::ApplyRegistrations() {
  std::lock_guard<std::mutex> lock(requestsLock_);
  while (!requests_.empty()) {
    const Request r = requests_.front();
    requests_.pop_front();
    std::lock_guard<std::mutex> map(registrationsLock_);
    if (registrations_.count(r.key) == 0) registrations_[r.key] = {r.oneShot, r.classKey};
  }
}

// No port arrival (kind 2) is emitted: the change sources here (the udev
// monitor of the USB subsystem and the changes the process posts) report
// USB devices only, never a port, so a change is a device interface's
// arrival or removal (kind 1) or the removal of a watched handle (kind 3).
void observer::Dispatch(const platform::readerio::DeviceChange& change) {
  // The interface class of the change: the path's, else the readers' class
  // for a device of the readers' vendor.
  std::string cls = ClassOfPath(change.path);
  if (cls.empty() && NumberAfter(change.hardwareId, "VID_") == ReaderVendorId) cls = ReaderInterfaceClassGuid;
  bool classRegistered = false;
  {
    std::lock_guard<std::mutex> lock(registrationsLock_);
    for (const auto& [key, reg] : registrations_)
      if (!reg.oneShot && !cls.empty() && reg.classKey == cls) classRegistered = true;
  }
  if (classRegistered)
    (change.arrival ? attachList_ : detachList_).emit(MakeDeviceInfo(change.hardwareId, change.description, 1, 0));
  if (change.arrival || change.path.empty()) return;
  for (uint64_t handle : HandlesOpenOn(change.path)) {
    bool watched = false;
    {
      std::lock_guard<std::mutex> lock(registrationsLock_);
      auto it = registrations_.find(handle);
      watched = it != registrations_.end() && it->second.oneShot;
    }
    if (!watched) continue;
    detachList_.emit(MakeDeviceInfo(std::string(), std::string(), 3, handle));
    std::lock_guard<std::mutex> lock(registrationsLock_);
    registrations_.erase(handle);
  }
}

void observer::Run() {
  try {
    while (running_.load()) {
      ApplyRegistrations();
      platform::readerio::DeviceChange change;
      if (source_ && source_->Poll(change)) {
        ApplyRegistrations();  // what was queued before the change was posted
        Dispatch(change);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::yield();
    }
  } catch (const std::exception& e) {
    CiLog("usb::observer: the observer thread ends: {}", e.what());
  }
}

}  // namespace usb
}  // namespace hwdeviceqzt
