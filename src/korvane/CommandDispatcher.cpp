// The first-call set-up of the entry points, the command dispatcher with the
// table of reader commands, and the log switch command.
#include <cstdint>
#include <mutex>

#include "korvane/Commands.h"
#include "korvane/Handlers.h"
#include "korvane/KorvaneLog.h"
#include "korvane/LibrarySettings.h"
#include "korvane/ServiceCommands.h"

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
  // Code 52 is served before the barrier.
  if (command == 52) return RP_FX_GetWhiteIRFocusCoeff(parameter, lockMode, device);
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
    case 4:
      return RP_FX_Calibrate(parameter, lockMode, device);
    case 7:
      return RP_FX_GetFrames(parameter, lockMode, device);
    case 8:
      return RP_FX_SetIndLed(parameter, lockMode, device);
    case 9:
      return RP_FX_SetSound(parameter, lockMode, device);
    case 11:
      return RP_FX_GetDevicesList(parameter, 0);
    case 12:
      return RP_FX_GetSerialNumber(parameter, lockMode, device);
    case 13:
      return RP_FX_WriteHighLevelSettings(parameter, lockMode, device);
    case 14:
      return RP_FX_ReadHighLevelSettings(parameter, lockMode, device);
    case 15:
      return RP_FX_GetStatus(parameter, lockMode, device);
    case 16:
      return RP_FX_PlaySound(lockMode, device);
    case 17:
      return RP_FX_GetStateUPS(parameter, lockMode, device);
    case 18:
      return RP_FX_SetLight(parameter, lockMode, device);
    case 19:
      return RP_FX_SimpleInit(PathOf(parameter));
    case 20:
      return RP_FX_SetLog(parameter);
    case 21:
      return RP_FX_SetFrequencyDivider(parameter, lockMode, device);
    case 23:
      return RP_FX_ProtectNoise(parameter, lockMode, device);
    case 24:
      return RP_FX_GetDriverVersion(parameter, lockMode, device);
    case 25:
      return RP_FX_GetDocumentPosition(parameter, lockMode, device);
    case 26:
      return RP_FX_UseFullFrameVideoSensor(parameter);
    case 27:
      return RP_FX_ControlSensor(parameter, lockMode, device);
    case 29:
      return RP_FX_GetBayerType(parameter, lockMode, device);
    case 30:
      return RP_FX_GetFlipping(parameter, lockMode, device);
    case 32:
      return RP_FX_GetDeviceCapabilities(parameter, lockMode, device);
    case 33:
      return RP_FX_WriteUserData(parameter, lockMode, device);
    case 34:
      return RP_FX_ReadUserData(parameter, lockMode, device);
    case 36:
      return RP_FX_ReadHighLevelSettingsStatus(parameter, lockMode, device);
    case 37:
      return RP_FX_SetFilter(parameter, lockMode, device);
    case 38:
      return RP_FX_GetFrequencyDivider(parameter, lockMode, device);
    case 39:
      return RP_FX_DocBoundsExecCommand(parameter, lockMode, device);
    case 41:
      return RP_FX_GetLidStatus(parameter, lockMode, device);
    case 42:
      return RP_FX_GetDevicesList(parameter, 1);
    case 43:
      return RP_FX_ExecuteSpecialCommand(parameter);
    case 45:
      return RP_FX_GetCalibrationVersion(parameter, lockMode, device);
    case 46:
      return RP_FX_GetAccumNumber(parameter, lockMode, device);
    case 47:
      return RP_FX_GetAccumStatus(parameter, lockMode, device);
    case 48:
      return RP_FX_EnableNamedEvents(parameter);
    case 51:
      return RP_FX_ReadingComplete(lockMode, device);
    case 53:
      return RP_FX_JPEGControl(parameter, lockMode, device);
    case 54:
      return RP_FX_GetDevicesListAll(parameter, 0);
    case 55:
      return RP_FX_ChangeDevice(parameter);
    case 56:
      return RP_FX_PreCalibration(parameter);
    case 57:
      return RP_FX_FocusCalibration();
    case 59:
      return RP_FX_GetCommonDeviceParam(parameter);
    case 60:
      return RP_FX_DisplayCommand(parameter, lockMode, device);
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
    case 62:
      return RP_FX_RegisterForCB(parameter);
    case 63:
      return RP_FX_SetVideoMode(parameter, lockMode, device);
    case 67:
      return RP_FX_EraseWholeDevice(parameter);
    case 68:
      return RP_FX_ChangeGMUD(parameter);
    case 70:
      return RP_FX_GetIndLed(parameter, lockMode, device);
    case 71:
      return RP_FX_Write2Device(parameter);
    case 72:
      return RP_FX_CheckSensorInit(PathOf(parameter));
    case 73:
      return RP_FX_SetThreadMode(parameter, lockMode, device);
    case 74:
      return RP_FX_GetThreadMode(parameter, lockMode, device);
    case 75:
      return RP_FX_TestInterface(parameter, lockMode, device);
    case 76:
      return RP_FX_RestoreMemoryDump(parameter);
    case 86:
      return RP_FX_ReadColorCorrectionMat(parameter, lockMode, device);
    case 89:
      return RP_FX_GetDevicesListAll(parameter, 1);
    default:
      return kUnsupported;
  }
}

}  // namespace korvane
