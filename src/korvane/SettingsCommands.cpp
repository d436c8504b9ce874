// The host's blocks in the reader's memory: the high-level settings block
// with the time of its last write, and the user data.
#include <cstring>
#include <string>

#include "korvane/Handlers.h"
#include "korvane/HandlerSupport.h"

namespace korvane {

namespace {

constexpr int32_t kDeviceSettingsInvalid = -21;

bool DescriptorOk(const void* p) {
  if (!p) return false;
  SettingsBlockDescriptor d;
  std::memcpy(&d, p, sizeof d);
  return d.data && d.length != 0;
}

}  // namespace

int32_t RP_FX_WriteHighLevelSettings(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_WriteHighLevelSettings");
  if (int32_t r = h.Resolve(Order::DeviceFirst, reinterpret_cast<void*>(1), lockMode, handle, true)) return r;
  if (!DescriptorOk(p)) return kUnsupported;
  h.ParametersOk();
  int32_t result = 0;
  const int32_t bracket = WithSensorPaused(*h.reader, "RP_FX_WriteHighLevelSettings", [&] {
    if (h.reader->WriteDeviceParam(2, p) != 0) {
      Log("RP_FX_WriteHighLevelSettings: ERROR - Data has not been write correctly ");
      result = kDeviceFailed;
    }
  });
  if (bracket != 0) return bracket;
  return h.End(result);
}

int32_t RP_FX_ReadHighLevelSettings(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_ReadHighLevelSettings");
  if (int32_t r = h.Resolve(Order::DeviceFirst, reinterpret_cast<void*>(1), lockMode, handle, true)) return r;
  if (!DescriptorOk(p)) return kUnsupported;
  h.ParametersOk();
  int32_t result = 0;
  const int32_t bracket = WithSensorPaused(*h.reader, "RP_FX_ReadHighLevelSettings", [&] {
    const int32_t r = h.reader->ReadDeviceParam(2, p);
    if (r == kDeviceSettingsInvalid) {
      Log("RP_FX_ReadHighLevelSettings: ERROR - Data has not been read correctly ");
      result = kSettingsInvalid;
    } else if (r != 0) {
      result = kDeviceFailed;
    }
  });
  if (bracket != 0) return bracket;
  Log("RP_FX_ReadHighLevelSettings: END({:#X})", result);
  return result;
}

int32_t RP_FX_ReadHighLevelSettingsStatus(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_ReadHighLevelSettingsStatus");
  if (int32_t r = h.Resolve(Order::DeviceFirst, p, lockMode, handle, true)) return r;
  h.ParametersOk();
  int32_t result = 0;
  const int32_t bracket = WithSensorPaused(*h.reader, "RP_FX_ReadHighLevelSettingsStatus", [&] {
    const int32_t r = h.reader->ReadDeviceParam(3, p);
    if (r == kDeviceSettingsInvalid) {
      Log("RP_FX_ReadHighLevelSettingsStatus: ERROR - Data wasn't savev in EEPROM ");
      result = kSettingsInvalid;
    } else if (r != 0) {
      result = kDeviceFailed;
    } else {
      uint16_t t[8];
      std::memcpy(t, p, sizeof t);
      Log("RP_FX_ReadHighLevelSettingsStatus: HL Data has been written {:02d}:{:02d}:{:02d} {:02d}.{:02d}.{:4d} ", t[4],
          t[5], t[6], t[3], t[1], t[0]);
    }
  });
  if (bracket != 0) return bracket;
  Log("RP_FX_ReadHighLevelSettingsStatus: END({:#X})", result);
  return result;
}

namespace {

int32_t UserData(const char* name, void* p, uint8_t lockMode, uint64_t handle, bool write) {
  Handler h(name);
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  h.ParametersOk();
  const int32_t r = write ? h.reader->WriteDeviceParam(8, p) : h.reader->ReadDeviceParam(8, p);
  int32_t result = 0;
  if (r != 0) {
    // The reader's own answer is shown; the command answers -19619.
    Log("{}: ERROR = {}", name, r);
    result = kDeviceFailed;
  }
  return h.End(result);
}

}  // namespace

int32_t RP_FX_WriteUserData(void* p, uint8_t lockMode, uint64_t handle) {
  return UserData("RP_FX_WriteUserData", p, lockMode, handle, true);
}

int32_t RP_FX_ReadUserData(void* p, uint8_t lockMode, uint64_t handle) {
  return UserData("RP_FX_ReadUserData", p, lockMode, handle, false);
}

}  // namespace korvane
