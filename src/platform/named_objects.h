// Named events and device-removal notices shared by every library of the
// process: the main library and the reader control libraries it loads find
// one registry through the exported entry "TavrinNamedObjects".
//
// Events are auto-reset and created non-signalled by whichever side opens a
// name first; an event lives while a handle to it is open. A removal notice
// registered for a device handle is called when a control library reports
// that device gone.
#pragma once

#include <cstdint>

extern "C" {

using TavrinRemovalNotice = void (*)(void* context, uint64_t deviceHandle);

// The registry's entry points as a control library sees them.
struct TavrinNamedObjectTable {
  uint32_t size;  // the size of this block, for later additions
  // A handle to the event of that name (created when absent); null for an
  // empty name.
  void* (*openEvent)(const char* name);
  // 0 when set, -1 for a null handle.
  int32_t (*setEvent)(void* event);
  // 1 when the event was signalled within the time (and is reset again), 0
  // on time-out, -1 for a null handle.
  int32_t (*waitEvent)(void* event, uint32_t milliseconds);
  void (*closeEvent)(void* event);
  // A registration (null for a null notice); the notice runs on the thread
  // that reports the removal and must not call back into the registry.
  void* (*registerRemoval)(uint64_t deviceHandle, TavrinRemovalNotice notice, void* context);
  // After it returns the notice is never called again.
  void (*unregisterRemoval)(void* registration);
  // Called by a control library when a device was unplugged.
  void (*deviceRemoved)(uint64_t deviceHandle);
};

// Exported by the main library (and by test programs): the process's table.
using TavrinNamedObjectsEntry = const TavrinNamedObjectTable* (*)();
__attribute__((visibility("default"))) const TavrinNamedObjectTable* TavrinNamedObjects();
}

namespace platform::named {

// The registry this code carries.
const TavrinNamedObjectTable* LocalTable();
// The process's registry: the one the exported entry gives when the process
// has it, else the local one.
const TavrinNamedObjectTable& Objects();

// A handle owning one open event.
class NamedEvent {
 public:
  NamedEvent() = default;
  explicit NamedEvent(const char* name) { Open(name); }
  ~NamedEvent() { Close(); }
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  bool Open(const char* name);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  bool Set();
  // True when signalled within the time.
  bool Wait(uint32_t milliseconds);

 private:
  void* handle_ = nullptr;
};

}  // namespace platform::named
