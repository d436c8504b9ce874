// The first-call set-up of the entry points, the command dispatcher with the
// table of reader commands, and the log switch command.
#include <cstdint>
#include <mutex>

#include "korvane/Commands.h"
#include "korvane/KorvaneLog.h"
#include "korvane/LibrarySettings.h"

namespace korvane {

namespace {

std::mutex& CommandMutex() {
  static std::mutex mutex;
  return mutex;
}

const char* PathOf(void* parameter) { return static_cast<const char*>(parameter); }

}  // namespace

LogSwitches& Switches() {
  static LogSwitches switches;
  return switches;
}

void FirstCallSetup() {
  LogSwitches& s = Switches();
  if (s.firstCallDone.load()) return;
  const uint8_t logging = ReadLoggingSetting() ? 1 : 0;
  s.registryLogging = logging;
  s.logSwitch = logging;
  common::log::get_logger()->set_if_not_explicit(logging != 0);
  s.firstCallDone = 1;
}

int32_t RP_FX_SetLog(void* parameter) {
  Log("RP_FX_SetLog: START");
  if (!parameter) return kUnsupported;
  Log("RP_FX_SetLog: parameters OK");
  if (Switches().registryLogging.load() == 1) {
    Log("RP_FX_SetLog: Log is switched on in the registry. END");
    return 0;
  }
  const uint8_t on = *static_cast<const uint8_t*>(parameter);
  Switches().logSwitch = on;
  common::log::get_logger()->set_if_not_explicit(on != 0);
  for (const DevicePtr& record : Registry().List()) {
    std::shared_ptr<hw::IReaderDevice> reader = record->Reader();
    if (!record->Opened() || !reader) continue;
    Log("RP_FX_SetLog: set logs to IReader interface.");
    reader->SetLog(on);
  }
  DevicePtr main = Registry().Main();
  if (std::shared_ptr<hw::IReaderDevice> reader = main->Reader(); main->Opened() && reader) {
    Log("RP_FX_SetLog: set logs to IReader interface. Main Device");
    reader->SetLog(on);
  }
  Log("RP_FX_SetLog: END");
  return 0;
}

int32_t ReaderCommandDispatcher(uint32_t command, void* parameter, uint8_t lockMode, uint64_t device) {
  // Code 52 is served before the barrier; its handler is not built yet.
  if (command == 52) return kUnsupported;
  if (lockMode == 1) {
    std::lock_guard<std::mutex> barrier(CommandMutex());
  } else if (DevicePtr record = FindReaderDevice(0, device)) {
    // The record's mutex is taken while the reference keeps the record
    // alive, so a close on another thread cannot free it under the lock.
    std::lock_guard<std::mutex> barrier(record->mutex);
  } else {
    std::lock_guard<std::mutex> barrier(CommandMutex());
  }
  if (command - 1u > 88u) return kUnsupported;
  switch (command) {
    case 1:
      return RP_FX_Init(PathOf(parameter), 0);
    case 2:
      return RP_FX_Close(lockMode, device);
    case 3:
      return RP_FX_GetId(parameter, lockMode, device);
    case 11:
      return RP_FX_GetDevicesList(parameter, 0);
    case 19:
      return RP_FX_SimpleInit(PathOf(parameter));
    case 20:
      return RP_FX_SetLog(parameter);
    case 42:
      return RP_FX_GetDevicesList(parameter, 1);
    case 54:
      return RP_FX_GetDevicesListAll(parameter, 0);
    case 61: {
      Log("RP_FX_SetKRVXCallback: START");
      LibraryValues& values = Values();
      values.deviceCallback = reinterpret_cast<KRVXCallback>(parameter);
      if (!parameter) {
        values.framesCallback = nullptr;
        values.ClearRegistered();
      }
      Log("RP_FX_SetKRVXCallback: END({})", 0);
      return 0;
    }
    case 72:
      return RP_FX_CheckSensorInit(PathOf(parameter));
    case 89:
      return RP_FX_GetDevicesListAll(parameter, 1);
    default:
      // The frame, control, settings, calibration, callback-registration
      // and service commands are not built yet.
      return kUnsupported;
  }
}

}  // namespace korvane
