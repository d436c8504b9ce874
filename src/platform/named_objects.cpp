/*
 * Keeps events and device-removal registrations in one registry and offers them as a table of C
 * function pointers. NamedEvent works through the table that Objects() picks, so libraries that
 * find the same exported entry meet in the same events. A handle must go back to the table that
 * made it. The name map, each event's signal and the removal list have separate locks.
 */
#include "platform/named_objects.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct Event {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
};

// Lets one share of an event cross the C interface as a plain pointer; deleting it gives up that
// share.
struct EventHandle {
  std::shared_ptr<Event> event;
};

struct Removal {
  uint64_t deviceHandle;
  TavrinRemovalNotice notice;
  void* context;
};

struct Registry {
  std::mutex mutex;
  // Weak pointers, so that only open handles keep an event alive.
  std::map<std::string, std::weak_ptr<Event>> events;
  // Held while notices run, so that unregistering waits for a running one.
  std::recursive_mutex removalMutex;
  std::vector<Removal*> removals;
};

Registry& TheRegistry() {
  // Built once and never destroyed, so that it outlives every thread of the
  // process; it lives in static storage, so an unloaded library leaves no
  // block of its own behind.
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static Registry* registry = new (storage) Registry;
  return *registry;
}

void* OpenEvent(const char* name) {
  if (!name || !*name) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Null both for a new name and for one whose event has died; either gets a fresh event.
  std::shared_ptr<Event> event = r.events[name].lock();
  if (!event) {
    event = std::make_shared<Event>();
    // Must be stored before the sweep below, which would erase a still empty entry as expired.
    r.events[name] = event;
  }
  // Names whose events are all closed are dropped.
  for (auto it = r.events.begin(); it != r.events.end();) it = it->second.expired() ? r.events.erase(it) : ++it;
  return new EventHandle{std::move(event)};
}

int32_t SetEvent(void* handle) {
  if (!handle) return -1;
  Event& e = *static_cast<EventHandle*>(handle)->event;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    // A flag, not a count: two sets before a wait release one waiter.
    e.signalled = true;
  }
  e.cv.notify_one();
  return 0;
}

int32_t WaitEvent(void* handle, uint32_t milliseconds) {
  if (!handle) return -1;
  Event& e = *static_cast<EventHandle*>(handle)->event;
  std::unique_lock<std::mutex> lock(e.mutex);
  // The flag is tested before sleeping and after each wake-up, so an earlier signal returns at
  // once, a spurious wake-up does not count, and 0 milliseconds merely polls.
  if (!e.cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [&e] { return e.signalled; })) return 0;
  e.signalled = false;  // auto-reset: one waiter takes it
  return 1;
}

void CloseEvent(void* handle) { delete static_cast<EventHandle*>(handle); }

void* RegisterRemoval(uint64_t deviceHandle, TavrinRemovalNotice notice, void* context) {
  if (!notice) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.removalMutex);
  auto* removal = new Removal{deviceHandle, notice, context};
  r.removals.push_back(removal);
  return removal;
}

// Waits while another thread runs notices, so the context is no longer used by them once this
// returns. An unknown registration is only compared, never dereferenced, and changes nothing.
void UnregisterRemoval(void* registration) {
  if (!registration) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.removalMutex);
  for (auto it = r.removals.begin(); it != r.removals.end(); ++it) {
    if (*it == registration) {
      delete *it;
      r.removals.erase(it);
      // With the last registration gone nothing of the list stays allocated.
      if (r.removals.empty()) std::vector<Removal*>().swap(r.removals);
      return;
    }
  }
}

// Registrations for the handle are called in the order they were made and stay listed afterwards.
// A notice that changed the list would upset this loop, as the recursive lock does not stop its
// own thread.
void DeviceRemoved(uint64_t deviceHandle) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.removalMutex);
  for (Removal* removal : r.removals)
    if (removal->deviceHandle == deviceHandle) removal->notice(removal->context, deviceHandle);
}

const TavrinNamedObjectTable kTable{sizeof(TavrinNamedObjectTable), OpenEvent,         SetEvent,
                                    WaitEvent,                      CloseEvent,        RegisterRemoval,
                                    UnregisterRemoval,              DeviceRemoved};

}  // namespace

namespace platform::named {

const TavrinNamedObjectTable* LocalTable() { return &kTable; }

const TavrinNamedObjectTable& Objects() {
  static const TavrinNamedObjectTable* table = [] {
    auto entry = reinterpret_cast<TavrinNamedObjectsEntry>(::dlsym(RTLD_DEFAULT, "TavrinNamedObjects"));
    const TavrinNamedObjectTable* found = entry ? entry() : nullptr;
    // A shorter table would be read past its end, so the local one replaces it; a longer one is
    // accepted.
    return found && found->size >= sizeof(TavrinNamedObjectTable) ? found : &kTable;
  }();
  return *table;
}

bool NamedEvent::Open(const char* name) {
  // If this was the last handle, the old event dies with its pending signal, even when the same
  // name is reopened.
  Close();
  handle_ = Objects().openEvent(name);
  return handle_ != nullptr;
}

void NamedEvent::Close() {
  if (handle_) Objects().closeEvent(handle_);
  handle_ = nullptr;
}

bool NamedEvent::Set() { return handle_ && Objects().setEvent(handle_) == 0; }

// A time-out and a closed handle both give false.
bool NamedEvent::Wait(uint32_t milliseconds) { return handle_ && Objects().waitEvent(handle_, milliseconds) == 1; }

}  // namespace platform::named
