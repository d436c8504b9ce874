// The PC/SC reader manager: thresholds, the working list, connecting and
// disconnecting readers.
#include <algorithm>
#include <cstring>
#include <exception>

#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_session.h"
#include "platform/pcsc.h"
#include "platform/reader_devices.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "platform/registry.h"
#include "common/threads/ThreadName.h"

namespace {

const char16_t kSettingsKey[] = u"Software\\Tavrin\\Pellamy";

std::string Indent() { return RFIDLog_IndentText(); }

void ReadThreshold(const platform::registry::Key& key, const char16_t* name, uint32_t& out) {
  uint32_t type = 0, size = sizeof(uint32_t), value = 0;
  if (key.GetValue(name, platform::registry::RRF_RT_REG_DWORD, &type, &value, &size) ==
      platform::registry::ERROR_SUCCESS)
    out = value;
}

// Clears the flag when it goes out of scope.
struct Guard {
  std::atomic<bool>& flag;
  ~Guard() { flag.store(false); }
};

}  // namespace

TTavrinPSCSManager::TTavrinPSCSManager(TRFIDThread* s, std::recursive_mutex* commandLock)
    : session(s), commandLock_(commandLock) {
  using platform::registry::Hive;
  platform::registry::Key key;
  if (platform::registry::Key::Open(Hive::CurrentUser, kSettingsKey, key) == platform::registry::ERROR_SUCCESS ||
      platform::registry::Key::Open(Hive::LocalMachine, kSettingsKey, key) == platform::registry::ERROR_SUCCESS) {
    ReadThreshold(key, u"ValidFW_Old", validFirmwareOld);
    ReadThreshold(key, u"ValidFW", validFirmware);
  }
  if (platform::pcsc::Calls().EstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
    context = 0;
    return;
  }
  Refresh();
  // The watcher learns the current state here, so that no change made after
  // the constructor returns is missed.
  SCARDCONTEXT own = 0;
  if (platform::pcsc::Calls().EstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &own) == SCARD_S_SUCCESS) {
    SCARD_READERSTATE state{};
    state.szReader = "\\\\?PnP?\\Notification";
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    platform::pcsc::Calls().GetStatusChange(own, 0, &state, 1);
    watcherState_ = state.dwEventState & ~SCARD_STATE_CHANGED;
    watcherContext_.store(own);
    watcher_ = std::thread([this] {
      common::threads::NameThisThread("tv-pcsc-watch");
      WatchDevices();
      stopWatcher_.MarkEnded();
    });
  }
}

// An exception thrown by the host's callback (a device-change notification)
// or by the refresh ends the watcher, logged, as it ends the card-status
// thread; uncaught it would end the process.
void TTavrinPSCSManager::WatchDevices() {
  try {
    FollowDevices();
  } catch (const std::exception& e) {
    RFIDLog_Printf(1, nullptr, 0, "WatchDevices() exception caught: %s", e.what());
  } catch (...) {
    RFIDLog_Printf(1, nullptr, 0, "WatchDevices() unknown exception caught!");
  }
}

void TTavrinPSCSManager::FollowDevices() {
  const auto& calls = platform::pcsc::Calls();
  SCARDCONTEXT own = watcherContext_.load();
  SCARD_READERSTATE state{};
  state.szReader = "\\\\?PnP?\\Notification";
  state.dwCurrentState = watcherState_;
  while (!stopWatcher_.Requested()) {
    // A context lost earlier is replaced before the next wait; while none
    // can be had (no service), the watcher pauses and tries again. The
    // state known before is kept, so that what changed meanwhile is seen.
    if (own == 0) {
      if (calls.EstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &own) != SCARD_S_SUCCESS) own = 0;
      watcherContext_.store(own);
      if (own == 0) {
        stopWatcher_.Pause();
        continue;
      }
    }
    // A change that waits for a running command is tried again soon.
    const LONG rc = calls.GetStatusChange(own, changePending_.load() ? 100 : 2000, &state, 1);
    if (rc == SCARD_S_SUCCESS) {
      const DWORD now = state.dwEventState & ~SCARD_STATE_CHANGED;
      if ((state.dwCurrentState & ~SCARD_STATE_CHANGED) != now) changePending_.store(true);
      state.dwCurrentState = now;
    } else if (rc != SCARD_E_TIMEOUT && !stopWatcher_.Requested()) {
      // Any other failure (which a service that is gone answers at once,
      // again and again) pauses the watcher before its next wait, the stop
      // ending the pause; a context the service no longer knows is replaced.
      if (RFIDPcscContextLost(rc)) {
        watcherContext_.store(0);
        calls.ReleaseContext(own);
        own = 0;
      }
      if (stopWatcher_.Pause()) break;
    }
    if (changePending_.load() && !stopWatcher_.Requested()) OnDeviceChange();
  }
}

// Reader arrival and removal come from the PC/SC service's pseudo-reader
// instead of device-change window messages, which this platform has not. A
// removed reader is disconnected by the refresh, which drops every reader
// the service no longer lists, so no device lookup comes first; and the
// session keeps no state flag that would hold the refresh back.
// The window messages would be handled on the thread that initialised the
// library, between its commands; the watcher runs on a thread of its own,
// so it takes the command lock instead: a command that holds a reader or
// its channel finishes before the refresh may free them. It only tries the
// lock (a command never waits for the watcher, and the library's free,
// which holds the lock while it stops the watcher, is never blocked by
// it); a change it cannot apply stays pending.
void TTavrinPSCSManager::OnDeviceChange() {
  changePending_.store(true);
  std::unique_lock<std::recursive_mutex> command;
  if (commandLock_ != nullptr) {
    command = std::unique_lock<std::recursive_mutex>(*commandLock_, std::try_to_lock);
    if (!command.owns_lock()) return;
  }
  bool expected = false;
  if (!changing_.compare_exchange_strong(expected, true)) return;
  Guard guard{changing_};
  changePending_.store(false);
  if (session != nullptr) session->SendUserNotification(0x20008, 0);
  Refresh();
  if (session != nullptr) session->SendUserNotification(0x20001, 0);
}

// The service cancels only a wait under way: a cancel that comes just
// before the watcher begins its next wait is lost, and that wait would run
// its course. The cancel is sent again until the watcher has ended.
void TTavrinPSCSManager::EndWatcher() {
  stopWatcher_.Request();
  if (!watcher_.joinable()) return;
  // (A call from the watcher itself does not wait for its own end.)
  const bool own = watcher_.get_id() == std::this_thread::get_id();
  do platform::pcsc::Calls().Cancel(watcherContext_.load());
  while (!own && !stopWatcher_.WaitEnded());
  watcher_.join();
}

void TTavrinPSCSManager::StopThreads() {
  EndWatcher();
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  for (auto& reader : readers)
    if (reader) reader->StopStatusThread();
}

TTavrinPSCSManager::~TTavrinPSCSManager() {
  EndWatcher();
  if (watcherContext_.load() != 0) platform::pcsc::Calls().ReleaseContext(watcherContext_.load());
  TRFIDLogScope scope(u"TTavrinPSCSManager::~TTavrinPSCSManager()");
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  for (size_t i = 0; i < readers.size(); ++i) DisconnectReader(static_cast<int32_t>(i), false);
  readers.clear();
  names.clear();
  if (context != 0) platform::pcsc::Calls().ReleaseContext(context);
}

void TTavrinPSCSManager::Refresh() {
  bool expected = false;
  if (!refreshing_.compare_exchange_strong(expected, true)) return;
  Guard guard{refreshing_};
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  TRFIDLogScope scope(u"TTavrinPSCSManager::Refresh()");
  const auto& calls = platform::pcsc::Calls();
  if (context == 0 && calls.EstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
    context = 0;
  std::vector<std::string> listed;
  DWORD size = 0;
  if (context != 0 && calls.ListReaders(context, nullptr, nullptr, &size) == SCARD_S_SUCCESS && size > 0) {
    std::string multi(size, '\0');
    if (calls.ListReaders(context, nullptr, multi.data(), &size) == SCARD_S_SUCCESS) {
      for (size_t pos = 0; pos < multi.size() && multi[pos] != 0;) {
        const std::string n(multi.c_str() + pos);
        listed.push_back(n);
        pos += n.size() + 1;
      }
    }
  }
  std::vector<std::unique_ptr<TTavrinPCSCReader>> kept;
  for (const std::string& n : listed) {
    auto it = std::find(names.begin(), names.end(), n);
    if (it != names.end() && readers[static_cast<size_t>(it - names.begin())]) {
      kept.push_back(std::move(readers[static_cast<size_t>(it - names.begin())]));
    } else {
      kept.push_back(std::make_unique<TTavrinPCSCReader>(this, n));
    }
  }
  // Readers no longer listed are disconnected and freed.
  for (auto& old : readers)
    if (old) old->Disconnect(false);
  readers = std::move(kept);
  names = listed;
  if (RFIDLog_IsOn()) {
    const std::string line(69, '=');
    RFIDLog_Printf(1, nullptr, 0, "%s%s", Indent().c_str(), line.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s=== Found %d SmartCard Reader(s)", Indent().c_str(), static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
      RFIDLog_Printf(0, nullptr, 0, "%s=== Reader %d : %s", Indent().c_str(), static_cast<int>(i), names[i].c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), line.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
  }
  RefreshDevices();
  for (size_t i = 0; i < readers.size(); ++i) readers[i]->listIndex = static_cast<int32_t>(i);
  if (RFIDLog_IsOn()) {
    const std::string line(69, '=');
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), line.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s=== Working Readers' List", Indent().c_str());
    for (size_t i = 0; i < readers.size(); ++i) {
      const TTavrinPCSCDevice* device = readers[i]->device;
      RFIDLog_Printf(0, nullptr, 0, "%s=== Reader %d", Indent().c_str(), static_cast<int>(i));
      RFIDLog_Printf(0, nullptr, 0, "%s=== Name : %s", Indent().c_str(), names[i].c_str());
      RFIDLog_Printf(0, nullptr, 0, "%s=== Device Path : %s", Indent().c_str(),
                     device != nullptr ? RFIDUtils::ToUtf8String(device->path).c_str() : "N/A");
    }
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), line.c_str());
  }
  if (readers.empty() && context != 0) {
    calls.ReleaseContext(context);
    context = 0;
  }
}

uint32_t TTavrinPSCSManager::ConnectReader(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  TRFIDLogScope scope(u"TTavrinPSCSManager::ConnectReader()");
  if (index < 0 || static_cast<size_t>(index) >= readers.size()) return RFID_Error_PCSC_ReaderNotAvailable;
  auto& reader = readers[static_cast<size_t>(index)];
  if (!reader) reader = std::make_unique<TTavrinPCSCReader>(this, names[static_cast<size_t>(index)]);
  if (reader->IsMakersReader()) {
    const uint32_t major = reader->firmwareMajor, minor = reader->firmwareMinor;
    const uint32_t oldMajor = validFirmwareOld >> 16, oldMinor = validFirmwareOld & 0xFFFF;
    const uint32_t curMajor = validFirmware >> 16, curMinor = validFirmware & 0xFFFF;
    const bool old = major < oldMajor || (major == oldMajor && minor < oldMinor) ||
                     (major == curMajor && minor < curMinor);
    if (old && session != nullptr) session->SendUserNotification(0x10000, RFID_Error_OldFirmware);
  }
  return reader->Connect();
}

uint32_t TTavrinPSCSManager::DisconnectReader(int32_t index, bool keepSettings) {
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  TRFIDLogScope scope(u"TTavrinPSCSManager::DisconnectReader()");
  if (index < 0 || static_cast<size_t>(index) >= readers.size()) return RFID_Error_AlreadyDone;
  auto& reader = readers[static_cast<size_t>(index)];
  if (!reader || !reader->Connected()) return RFID_Error_AlreadyDone;
  reader->Disconnect(keepSettings);
  return 1;
}

TTavrinPCSCReader* TTavrinPSCSManager::CurrentReader() {
  const int32_t i = CurrentReaderIndex();
  return i < 0 ? nullptr : readers[static_cast<size_t>(i)].get();
}

int32_t TTavrinPSCSManager::CurrentReaderIndex() {
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  for (size_t i = 0; i < readers.size(); ++i)
    if (readers[i] && readers[i]->Connected()) return static_cast<int32_t>(i);
  return -1;
}

int32_t TTavrinPSCSManager::FindReader(const std::string& name, const std::string& alternative) const {
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int32_t>(i);
  if (!alternative.empty())
    for (size_t i = 0; i < names.size(); ++i)
      if (readers[i] && readers[i]->device == nullptr && names[i].find(alternative) != std::string::npos)
        return static_cast<int32_t>(i);
  return -1;
}

void TTavrinPSCSManager::RefreshDevices() {
  // Records held by the readers that stay are carried over; the others go.
  std::vector<std::unique_ptr<TTavrinPCSCDevice>> kept;
  for (auto& d : devices) {
    const bool held = std::any_of(readers.begin(), readers.end(),
                                  [&](const auto& r) { return r && r->device == d.get(); });
    if (held) kept.push_back(std::move(d));
  }
  devices = std::move(kept);
  for (const auto& found : platform::devices::ListSmartCardReaders()) {
    if (FindDevice(found.path) >= 0) continue;
    auto d = std::make_unique<TTavrinPCSCDevice>();
    d->description = found.description;
    d->path = found.path;
    d->hardwareId = RFIDUtils::ToUpper(found.hardwareId);
    d->instanceId = RFIDUtils::ToUpper(found.instanceId);
    d->driverVersion = found.driverVersion;
    for (const auto& p : found.parentIds) d->parentIds.push_back(RFIDUtils::ToUpper(p));
    devices.push_back(std::move(d));
  }
  if (RFIDLog_IsOn()) {
    const std::string line(69, '=');
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), line.c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s=== Found %d SmartCard Reader Devices(s)", Indent().c_str(),
                   static_cast<int>(devices.size()));
    for (size_t i = 0; i < devices.size(); ++i) {
      RFIDLog_Printf(0, nullptr, 0, "%s=== Reader %d", Indent().c_str(), static_cast<int>(i));
      RFIDLog_Printf(0, nullptr, 0, "%s=== Name       : %s", Indent().c_str(),
                     RFIDUtils::ToUtf8String(devices[i]->description).c_str());
      RFIDLog_Printf(0, nullptr, 0, "%s=== Path       : %s", Indent().c_str(),
                     RFIDUtils::ToUtf8String(devices[i]->path).c_str());
      RFIDLog_Printf(0, nullptr, 0, "%s=== HardwareID : %s", Indent().c_str(),
                     RFIDUtils::ToUtf8String(devices[i]->hardwareId).c_str());
      RFIDLog_Printf(0, nullptr, 0, "%s=== InstanceID : %s", Indent().c_str(),
                     RFIDUtils::ToUtf8String(devices[i]->instanceId).c_str());
      for (size_t p = 0; p < devices[i]->parentIds.size(); ++p)
        RFIDLog_Printf(0, nullptr, 0, "%s=== ParentID_%d : %s", Indent().c_str(), static_cast<int>(p + 1),
                       RFIDUtils::ToUtf8String(devices[i]->parentIds[p]).c_str());
    }
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), line.c_str());
  }
  // Two passes: the exact attribute name, then the description as part of
  // a reader's name. The attribute name (vendor, IFD type, unit) comes from a
  // driver request that the reader devices listed from sysfs do not answer,
  // so it stays empty here and the devices are matched by description.
  for (int pass = 0; pass < 2; ++pass) {
    for (auto& d : devices) {
      const bool held = std::any_of(readers.begin(), readers.end(),
                                    [&](const auto& r) { return r && r->device == d.get(); });
      if (held) continue;
      const int32_t i = FindReader(RFIDUtils::ToUtf8String(d->attributeName),
                                   pass == 0 ? std::string() : RFIDUtils::ToUtf8String(d->description));
      if (i < 0 || (pass == 0 && d->attributeName.empty())) continue;
      TTavrinPCSCReader& r = *readers[static_cast<size_t>(i)];
      r.device = d.get();
      const uint64_t v = d->driverVersion;
      r.driverVersion = static_cast<uint32_t>(((v >> 48) & 0xFF) << 24 | ((v >> 32) & 0xFF) << 16 |
                                              ((v >> 16) & 0xFF) << 8 | (v & 0xFF));
    }
  }
}

int32_t TTavrinPSCSManager::FindDevice(const std::u16string& path) const {
  const std::u16string lower = RFIDUtils::ToLower(path);
  const size_t at = lower.find(u"pid_");
  if (at == std::u16string::npos) return -1;
  const size_t hash = lower.find(u'#', at);
  if (hash == std::u16string::npos) return -1;
  const std::u16string fromPid = lower.substr(at), afterHash = lower.substr(hash + 1);
  for (size_t i = 0; i < devices.size(); ++i)
    if (RFIDUtils::ToLower(devices[i]->path).find(fromPid) != std::u16string::npos) return static_cast<int32_t>(i);
  for (size_t i = 0; i < devices.size(); ++i)
    if (RFIDUtils::ToLower(devices[i]->path).find(afterHash) != std::u16string::npos) return static_cast<int32_t>(i);
  return -1;
}

int32_t TTavrinPSCSManager::FindReaderBySN(int32_t serial) const {
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  if (serial == 0 || serial == -1) return -1;
  for (size_t i = 0; i < readers.size(); ++i)
    if (readers[i] && readers[i]->serialNumber == serial) return static_cast<int32_t>(i);
  return -1;
}

TRFIDApduChannel* TTavrinPSCSManager::ConnectedChannel() {
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  for (auto& r : readers)
    if (r && r->card && r->card->card != 0) return r->card.get();
  return nullptr;
}

bool TTavrinPSCSManager::ConnectedChannelProgress(uint32_t& percent) {
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  const TRFIDApduChannel* channel = ConnectedChannel();
  if (channel == nullptr) return false;
  percent = channel->progress.load();
  return true;
}
