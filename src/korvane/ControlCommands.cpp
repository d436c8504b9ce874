// The small reader commands: cached identity values, lights, indicator,
// sound, power state, display, document sensor, camera options and the
// test frames.
#include <cstring>
#include <string>

#include "korvane/CameraTables.h"
#include "korvane/Commands.h"
#include "korvane/Handlers.h"
#include "korvane/HandlerSupport.h"
#include "korvane/KorvaneLog.h"
#include "korvane/LibrarySettings.h"

namespace korvane {

ProcessFlags& Flags() {
  static ProcessFlags flags;
  return flags;
}

void TestFrameStore::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.clear();
}

void TestFrameStore::Add(TestFrame frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.push_back(std::move(frame));
}

size_t TestFrameStore::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.size();
}

bool TestFrameStore::Find(uint8_t* buffer, uint32_t capacity, int32_t videoMode, int32_t lightCode, bool jpeg) const {
  if (!buffer) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const TestFrame& f : frames_) {
    if (f.videoMode != videoMode || f.lightCode != lightCode || f.jpeg != jpeg || f.bytes.size() > capacity) continue;
    std::memcpy(buffer, f.bytes.data(), f.bytes.size());
    return true;
  }
  return false;
}

TestFrameStore& TestFrames() {
  static TestFrameStore store;
  return store;
}

bool FindTestFrame(uint8_t* buffer, uint32_t capacity, int32_t videoMode, int32_t lightCode, bool jpeg) {
  return TestFrames().Find(buffer, capacity, videoMode, lightCode, jpeg);
}

void LoadTestFrames(int32_t videoMode, bool jpeg) {
  TestFrames().Clear();
  constexpr uint32_t kWorkSize = 10240000;
  std::vector<uint8_t> work(kWorkSize, 0);
  for (int32_t light : {0, 9, 8, 25, 26, 6, 5, 23, 24, 1, 3, 30}) {
    uint32_t n = kWorkSize;
    if (!ReadTestDataFile(work.data(), &n, light, videoMode, jpeg) || n == 0) continue;
    TestFrame f;
    f.bytes.assign(work.begin(), work.begin() + n);
    f.lightCode = light;
    f.videoMode = videoMode;
    f.jpeg = jpeg;
    TestFrames().Add(std::move(f));
  }
}

int32_t BayerTypeOf(uint32_t t, uint32_t c, uint32_t c2) {
  switch (c) {
    case 0x1621:
    case 0x1801:
    case 0x2B01:
    case 0x2C01:
    case 0x50:
      return 2;
    case 0x2E00:
    case 0x2E01:
      return 4;
    case 0x265:
      return (c2 == 0x1457 || (c2 == 0x153 && t == 84)) ? 2 : 1;
    default:
      return 3;
  }
}

int32_t FlipTypeOf(uint32_t t, uint32_t c, uint32_t c2, uint16_t v) {
  switch (t) {
    case 3:
    case 17:
    case 36:
    case 60:
    case 63:
    case 64:
    case 65:
    case 76:
    case 77:
      return 2;
    case 21:
      if (c == 0x50) return ((v >> 8) == 0x2C && v >= 0x2C10) ? 1 : 2;
      if (c == 0x5640) return 0;
      if (c == 0x265 && c2 == 0x1457) return 2;
      return 1;
    case 4:
    case 8:
    case 12:
    case 20:
      return 1;
    case 53:
    case 84:
      if (c != 0x265) return 0;
      if (c2 == 0x1457) return 2;
      if (c2 == 0x153 && t == 84) return 3;
      return 0;
    default:
      return 0;
  }
}

int32_t AccumulatorCount(uint32_t t) {
  if (t == 4 || t == 8 || t == 36) return 1;
  if (t == 20) return 2;
  return 0;
}

int32_t RP_FX_SetIndLed(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_SetIndLed");
  if (int32_t r = h.Resolve(Order::DeviceFirst, p, lockMode, handle, true)) return r;
  h.ParametersOk();
  auto* led = static_cast<IndicatorLedRecord*>(p);
  if (hw::ISensor* sensor = h.reader->GetSensor(false)) {
    uint8_t hostDrives = 1;
    if (sensor->SwitchRFID(1, &hostDrives) != 0) return kDeviceFailed;
  }
  hw::ILight* light = h.reader->GetLightController(false);
  const uint16_t word0 = led->word0, word1 = led->word1;
  Log("RP_FX_SetIndLed: Set diode color: {:#X} Frequency: {:#X}", word0, word1);
  const uint8_t number = static_cast<uint8_t>(word0 >> 8);
  const uint8_t colour = static_cast<uint8_t>(word0 & 0xFF);
  const auto* bytes = static_cast<const uint8_t*>(p);
  const uint8_t frequency = static_cast<uint8_t>((bytes[3] << 4) + (bytes[2] & 0x0F));
  Log("RP_FX_SetIndLed: Converted color. Num: {:#X} Color: {:#X} Frequency: {:#X} ", number, colour, frequency);
  if (light) {
    if (number == 0x10) {
      const uint16_t version = static_cast<uint16_t>(h.record->lightVersion.load());
      if ((version >> 8) == 0x2D && version >= 0x2D0F) {
        uint8_t speed[2] = {frequency, 2};
        if (light->ExecuteCommand(15, speed) != 0) return kDeviceFailed;
      } else {
        Log("RP_FX_SetIndLed: The device does not support action indicator");
      }
    } else {
      hw::IndicatorDiode diode{colour, number, frequency};
      if (light->ExecuteCommand(5, &diode) != 0) return kDeviceFailed;
    }
  }
  return h.End(0);
}

int32_t RP_FX_GetIndLed(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetIndLed");
  if (int32_t r = h.Resolve(Order::DeviceFirst, p, lockMode, handle, true)) return r;
  h.ParametersOk();
  auto* led = static_cast<IndicatorLedRecord*>(p);
  const uint8_t number = static_cast<uint8_t>(led->word0 >> 8);
  Log("RP_FX_GetIndLed: Converted Num: {:#X}", number);
  // The light command's record: colour, number at byte 4, frequency at 5.
  // The controller reports what it last sent to that diode. An indicator the
  // reader does not have (its abilities give fewer diodes; the simulated
  // boards have at most two) was never sent a colour, so it reads back as
  // never set: colour -1 (0xFF here) and frequency 0, whatever command 8
  // asked for.
  hw::IndicatorDiode diode{0, number, 0};
  if (hw::ILight* light = h.reader->GetLightController(false)) {
    if (light->ExecuteCommand(11, &diode) != 0) return kDeviceFailed;
  }
  led->word0 = static_cast<uint16_t>((number << 8) | (diode.colour & 0xFF));
  led->word1 = static_cast<uint16_t>(((diode.frequency & 0xF0) << 4) | (diode.frequency & 0x0F));
  const uint16_t w0 = led->word0, w1 = led->word1;
  Log("RP_FX_GetIndLed: END. Converted Num: {:#X} Color: {:#X} Frequency: {:#X}", number, w0, w1);
  return 0;
}

namespace {

// A light-controller command on a record (or none).
int32_t LightCommand(const char* name, Order order, void* p, uint8_t lockMode, uint64_t handle, int32_t code,
                     void* record, bool needParameter) {
  Handler h(name);
  if (int32_t r = h.Resolve(order, needParameter ? p : reinterpret_cast<void*>(1), lockMode, handle, true)) return r;
  h.ParametersOk();
  hw::ILight* light = h.reader->GetLightController(false);
  if (!light) return kNoHardware;
  if (light->ExecuteCommand(code, record) != 0) return kDeviceFailed;
  return h.End(0);
}

}  // namespace

int32_t RP_FX_SetSound(void* p, uint8_t lockMode, uint64_t handle) {
  return LightCommand("RP_FX_SetSound", Order::DeviceFirst, p, lockMode, handle, 3, p, true);
}

int32_t RP_FX_PlaySound(uint8_t lockMode, uint64_t handle) {
  return LightCommand("RP_FX_PlaySound", Order::DeviceFirst, nullptr, lockMode, handle, 4, nullptr, false);
}

int32_t RP_FX_GetStateUPS(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetStateUPS");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  h.ParametersOk();
  hw::ILight* light = h.reader->GetLightController(false);
  if (!light) return kNoHardware;
  uint8_t state[2] = {0, 0};
  if (light->ExecuteCommand(2, state) != 0) return kDeviceFailed;
  *static_cast<uint8_t*>(p) = state[0];
  Log("RP_FX_GetStateUPS: State = {} ({:#02X})", state[0], state[0]);
  return h.End(0);
}

int32_t RP_FX_GetAccumStatus(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetAccumStatus");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  h.ParametersOk();
  hw::ILight* light = h.reader->GetLightController(false);
  if (!light) return kNoHardware;
  auto* status = static_cast<uint8_t*>(p);
  if (light->ExecuteCommand(2, status) != 0) return kDeviceFailed;
  Log("RP_FX_GetAccumStatus: AccNum: {0} State = {1} ({1:#02X})", status[1], status[0]);
  return h.End(0);
}

int32_t RP_FX_GetAccumNumber(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetAccumNumber");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, false)) return r;
  h.ParametersOk();
  const int32_t n = AccumulatorCount(h.record->deviceType.load());
  std::memcpy(p, &n, sizeof n);
  Log("RP_FX_GetAccumNumber, Accum Number = {}: END", n);
  return 0;
}

int32_t RP_FX_GetSerialNumber(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetSerialNumber");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, false)) return r;
  h.ParametersOk();
  const uint32_t sn = h.record->serialNumber.load();
  std::memcpy(p, &sn, sizeof sn);
  Log("RP_FX_GetSerialNumber: S/N = {:#X} ({})", sn, sn);
  return h.End(0);
}

int32_t RP_FX_GetDeviceCapabilities(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetDeviceCapabilities");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, false)) return r;
  h.ParametersOk();
  const uint32_t abilities = h.record->abilities.load();
  std::memcpy(p, &abilities, sizeof abilities);
  Log("RP_FX_GetDeviceCapabilities: nDeviceAbilities = {:08X}", abilities);
  return h.End(0);
}

int32_t RP_FX_GetBayerType(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetBayerType");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, false)) return r;
  h.ParametersOk();
  const int32_t type = BayerTypeOf(h.record->deviceType.load(), h.record->chipId.load(), h.record->secondChipId.load());
  std::memcpy(p, &type, sizeof type);
  Log("RP_FX_GetBayerType: Bayer type = {}", type);
  return h.End(0);
}

int32_t RP_FX_GetFlipping(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetFlipping");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, false)) return r;
  h.ParametersOk();
  uint16_t version = 0;
  if (h.reader) {
    if (hw::ILight* light = h.reader->GetLightController(false)) {
      if (light->GetVersion(&version, false) != 0) version = 0;
    }
  }
  const int32_t type = FlipTypeOf(h.record->deviceType.load(), h.record->chipId.load(),
                                  h.record->secondChipId.load(), version);
  std::memcpy(p, &type, sizeof type);
  Log("RP_FX_GetFlipping: Flip type = {:X}", type);
  return h.End(0);
}

namespace {

int32_t SensorState(const char* name, void* p, uint8_t lockMode, uint64_t handle, bool aux) {
  Handler h(name);
  if (int32_t r = h.Resolve(Order::DeviceFirst, p, lockMode, handle, true)) return r;
  hw::ISensor* sensor = h.reader->GetSensor(false);
  if (!sensor) return kNoHardware;
  int32_t out = 0;
  std::memcpy(p, &out, sizeof out);
  int32_t state = 0;
  if ((aux ? sensor->GetAuxState(&state) : sensor->GetState(&state)) != 0) return kDeviceFailed;
  out = state == 1 ? 1 : 0;
  std::memcpy(p, &out, sizeof out);
  return h.End(0);
}

}  // namespace

int32_t RP_FX_GetStatus(void* p, uint8_t lockMode, uint64_t handle) {
  return SensorState("RP_FX_GetStatus", p, lockMode, handle, false);
}

int32_t RP_FX_GetLidStatus(void* p, uint8_t lockMode, uint64_t handle) {
  return SensorState("RP_FX_GetLidStatus", p, lockMode, handle, true);
}

int32_t RP_FX_SetLight(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_SetLight");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  h.ParametersOk();
  hw::ILight* light = h.reader->GetLightController(false);
  if (!light) return kNoHardware;
  uint32_t flags = 0;
  std::memcpy(&flags, p, sizeof flags);
  const uint32_t type = h.record->deviceType.load();
  const int32_t mode = GetLightModeByFlags(flags, type);
  Log("RP_FX_SetLight: Set Light Mode = {:#X}, SDK light  = {:#X}", mode, flags);
  if (light->SetLight(mode, 255, true) != 0) {
    Log("RP_FX_SetLight: ERROR - could not set light");
  } else if (mode == 0 && type == 8) {
    Log("RP_FX_SetLight: Device VD62 Set Light Mode = LM_BOTOM_OFF");
    if (light->SetLight(16, 255, true) != 0) Log("RP_FX_SetLight: ERROR - could not set light");
  }
  return h.End(0);
}

int32_t RP_FX_SetFilter(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_SetFilter");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  h.ParametersOk();
  hw::ILight* light = h.reader->GetLightController(false);
  if (!light) return kNoHardware;
  if (light->SetLight(128, static_cast<const uint8_t*>(p)[4], true) != 0)
    Log("RP_FX_SetFilter: ERROR - could not set filter");
  return h.End(0);
}

int32_t RP_FX_GetFrequencyDivider(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetFrequencyDivider");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, false)) return r;
  h.ParametersOk();
  const int32_t divider = h.record->frequencyDivider.load();
  std::memcpy(p, &divider, sizeof divider);
  return h.End(0);
}

int32_t RP_FX_SetFrequencyDivider(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_SetFrequencyDivider");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, false)) return r;
  h.ParametersOk();
  int32_t divider = 0;
  std::memcpy(&divider, p, sizeof divider);
  h.record->frequencyDivider = divider;
  SetFrequencyDivider(h.record);
  return h.End(0);
}

int32_t RP_FX_ProtectNoise(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_ProtectNoise");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, false)) return r;
  h.ParametersOk();
  if (h.reader) {
    hw::IVideoChip* chip = h.reader->GetVideoChip();
    if (!chip) return kNoHardware;
    int32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    Log(value ? "RP_FX_ProtectNoise: yes" : "RP_FX_ProtectNoise: no");
    chip->SetProtectNoise(value == 0);
  }
  return h.End(0);
}

int32_t RP_FX_GetDriverVersion(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetDriverVersion");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, false)) return r;
  h.ParametersOk();
  if (h.reader) {
    if (hw::UsbDeviceCommon* usb = h.reader->GetUsbDevice()) {
      // The device reports four values; the caller's parameter holds two
      // (major, minor).
      uint16_t v[4] = {0, 0, 0, 0};
      if (usb->GetInfo(1, v) != 0) return kDeviceFailed;
      std::memcpy(p, v, 2 * sizeof v[0]);
      Log("RP_FX_GetDriverVersion: Driver Version = {}.{}.{}", v[0], v[1], v[2]);
    }
  }
  return h.End(0);
}

int32_t RP_FX_GetDocumentPosition(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetDocumentPosition");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, false)) return r;
  h.ParametersOk();
  hw::ISensor* sensor = h.reader ? h.reader->GetSensor(false) : nullptr;
  if (!sensor) return kNoHardware;
  if (sensor->SwitchRFID(2, p) != 0) return kDeviceFailed;
  float f[11];
  std::memcpy(f, p, sizeof f);
  int32_t type = 0;
  std::memcpy(&type, static_cast<uint8_t*>(p) + 40, sizeof type);
  Log("RP_FX_GetDocumentPosition: ({:6.2f}, {:6.2f};  {:6.2f}, {:6.2f}); type = {}; angle = {:6.2f}", f[0], f[1], f[4],
      f[5], type, f[8]);
  return h.End(0);
}

int32_t RP_FX_DocBoundsExecCommand(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_DocBoundsExecCommand");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  hw::ISensor* sensor = h.reader->GetSensor(false);
  if (!sensor) return kNoHardware;
  const int32_t result = sensor->SwitchRFID(4, p);
  Log("RP_FX_DocBoundsExecCommand: END({})", result);
  return result;
}

int32_t RP_FX_UseFullFrameVideoSensor(void* p) {
  Log("RP_FX_UseFullFrameVideoSensor: START");
  if (!p) return kUnsupported;
  Log("RP_FX_UseFullFrameVideoSensor: parameters OK");
  int32_t value = 0;
  std::memcpy(&value, p, sizeof value);
  Values().useFullFrameVideoSensor = value ? 1 : 0;
  Log("RP_FX_UseFullFrameVideoSensor: g_bUseFullFrameVideoSensor = {}", Values().useFullFrameVideoSensor.load());
  Log("RP_FX_UseFullFrameVideoSensor: END");
  return 0;
}

int32_t RP_FX_ControlSensor(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_ControlSensor");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  hw::ISensor* sensor = h.reader->GetSensor(false);
  if (!sensor) return kNoHardware;
  hw::IDisplay* display = h.reader->GetDisplay();
  h.ParametersOk();
  int32_t value = 0;
  std::memcpy(&value, p, sizeof value);
  int32_t result = 0;
  if (value) {
    if (display && Flags().displayCalibratingShown.load()) {
      display->ChangeStatusString(1);
      Flags().displayCalibratingShown = 0;
    }
    Log("RP_FX_ControlSensor: Run document sensor");
    if (sensor->RunSensor() != 0) {
      Log("RP_FX_ControlSensor: ERROR - Could not run sensor");
      result = kDeviceFailed;
    } else if (display) {
      display->RunTouchThread();
    }
  } else {
    Log("RP_FX_ControlSensor: Stop document sensor");
    if (sensor->StopSensor() != 0) {
      Log("RP_FX_ControlSensor: ERROR - Could not stop sensor");
      result = kDeviceFailed;
    } else if (display) {
      display->StopTouchThread();
    }
  }
  if (result == 0) Log("RP_FX_ControlSensor: g_bSensorState = {}", value);
  Log("RP_FX_ControlSensor: END ({})", result);
  return result;
}

int32_t RP_FX_ReadingComplete(uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_ReadingComplete");
  if (int32_t r = h.Resolve(Order::DeviceFirst, reinterpret_cast<void*>(1), lockMode, handle, true)) return r;
  hw::ISensor* sensor = h.reader->GetSensor(false);
  if (!sensor) return kNoHardware;
  if (hw::IDisplay* display = h.reader->GetDisplay(); display && Flags().displayScanningShown.load()) {
    display->ChangeStatusString(1);
    Flags().displayScanningShown = 0;
  }
  int32_t result = 0;
  if (h.record->deviceType.load() == 30) {
    uint8_t up = 1;
    result = sensor->SwitchRFID(6, &up);
    Log("RP_FX_ReadingComplete: Motor UP");
  }
  Log("RP_FX_ReadingComplete: END({})", result);
  return result;
}

int32_t RP_FX_GetCalibrationVersion(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetCalibrationVersion");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  h.ParametersOk();
  uint32_t kind = 0;
  if (h.reader->GetInterfaceKind(&kind) != 0) return kDeviceFailed;
  if (kind != 1) return kUnsupported;
  hw::IVideoChip* chip = h.reader->GetVideoChip();
  if (!chip) return kNoHardware;
  if (chip->ExecuteCommand(16, p) != 0) {
    const int32_t fallback = 4;
    std::memcpy(p, &fallback, sizeof fallback);
  }
  int32_t version = 0;
  std::memcpy(&version, p, sizeof version);
  Log("RP_FX_GetCalibrationVersion: CI Calibration version is - {}", version);
  return h.End(0);
}

int32_t RP_FX_GetWhiteIRFocusCoeff(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_GetWhiteIRFocusCoeff");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  hw::IVideoChip* chip = h.reader->GetVideoChip();
  if (!chip) return kNoHardware;
  const int32_t result = chip->ExecuteCommand(6, p);
  return h.End(result);
}

int32_t RP_FX_JPEGControl(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_JPEGControl");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  hw::IVideoChip* chip = h.reader->GetVideoChip();
  if (!chip) return kNoHardware;
  const uint8_t on = *static_cast<const uint8_t*>(p);
  int32_t result = 0;
  const int32_t bracket = WithSensorPaused(*h.reader, "RP_FX_JPEGControl", [&] {
    result = chip->ExecuteCommand(8, p);
    Log("RP_FX_JPEGControl: JPEG mode {}", on);
    if (result == 0) h.record->jpegMode = on == 1 ? 1 : 0;
    return result;
  });
  if (bracket != 0) return bracket;
  Log("RP_FX_JPEGControl: END({})", result);
  return result;
}

int32_t RP_FX_DisplayCommand(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_DisplayCommand");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  hw::IDisplay* display = h.reader->GetDisplay();
  if (!display) return kNoDisplayOrFocus;
  DisplayCommandRecord record;
  std::memcpy(&record, p, sizeof record);
  Log("RP_FX_DisplayCommand: Command - {}", record.command & 0xFF);
  int32_t result = 0;
  switch (record.command) {
    case 1: {
      if (!record.data || !record.outputSize) return kUnsupported;
      int32_t size[2] = {0, 0};
      result = display->GetScreenSize(&size[0], &size[1]);
      std::memcpy(record.data, size, sizeof size);
      *record.outputSize = 8;
      break;
    }
    case 2:
      result = display->ClrAll();
      break;
    case 3:
      if (!record.data || record.length == 0) return kUnsupported;
      result = display->AddScreen(record.data, record.length, 0);
      break;
    case 4:
      result = display->StopTouchThread();
      if (result == 0) result = display->TouchCalibration();
      break;
    case 5:
      result = display->SetFirstActiveScreen();
      break;
    default:
      Log("RP_FX_DisplayCommand: Bad display command");
      break;
  }
  Log("RP_FX_DisplayCommand: END({})", result);
  return result;
}

int32_t RP_FX_SetVideoMode(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_SetVideoMode");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  hw::IVideoChip* chip = h.reader->GetVideoChip();
  hw::ISensor* sensor = h.reader->GetSensor(false);
  if (!chip || !sensor) return kDeviceFailed;
  uint8_t videoSensor = 0;
  sensor->SwitchRFID(13, &videoSensor);
  bool stopped = false;
  if (videoSensor == 1 && sensor->IsRunning()) {
    sensor->StopSensor();
    stopped = true;
  }
  int32_t mode = 0;
  std::memcpy(&mode, p, sizeof mode);
  Log("RP_FX_SetVideoMode: Set Video Mode = {:#X}", mode);
  const int32_t result = chip->SetVideoMode(mode);
  if (stopped) sensor->RunSensor();
  Log("RP_FX_SetVideoMode: END({})", result);
  return result;
}

namespace {

int32_t ThreadMode(const char* name, void* p, uint8_t lockMode, uint64_t handle, int32_t code) {
  Handler h(name);
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  hw::IVideoChip* chip = h.reader->GetVideoChip();
  if (!chip) return kDeviceFailed;
  const int32_t result = chip->ExecuteCommand(code, p);
  int32_t mode = 0;
  std::memcpy(&mode, p, sizeof mode);
  Log(code == 11 ? "RP_FX_SetThreadMode: END({}) Set Thread Mode = {:#X}"
                 : "RP_FX_GetThreadMode: END({}) Get Thread Mode = {:#X}",
      result, mode);
  return result;
}

}  // namespace

int32_t RP_FX_SetThreadMode(void* p, uint8_t lockMode, uint64_t handle) {
  return ThreadMode("RP_FX_SetThreadMode", p, lockMode, handle, 11);
}

int32_t RP_FX_GetThreadMode(void* p, uint8_t lockMode, uint64_t handle) {
  return ThreadMode("RP_FX_GetThreadMode", p, lockMode, handle, 12);
}

int32_t RP_FX_TestInterface(void* p, uint8_t lockMode, uint64_t handle) {
  Handler h("RP_FX_TestInterface");
  if (int32_t r = h.Resolve(Order::ParameterFirst, p, lockMode, handle, true)) return r;
  int32_t mode = 0;
  std::memcpy(&mode, p, sizeof mode);
  // Frames from files in place of the camera's only where the product
  // enables the test interface.
  if (mode != 0 && !ReadTestInterfaceSetting()) {
    Log("RP_FX_TestInterface: ERROR - the test interface is not enabled (product setting \"TestInterface\")");
    Flags().testInterfaceMode = 0;
    return kUnsupported;
  }
  Flags().testInterfaceMode = mode;
  if (mode != 0) {
    if (hw::IVideoChip* chip = h.reader->GetVideoChip())
      LoadTestFrames(chip->GetVideoMode(), h.record->jpegMode.load() != 0);
  }
  Log("RP_FX_TestInterface: END");
  return 0;
}

}  // namespace korvane
