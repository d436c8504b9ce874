// The calibration commands: for the lights the caller names, for the video
// modes and lights of the reader's own identity, and of the focus drive.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "korvane/CalibrationConfig.h"
#include "korvane/CameraTables.h"
#include "korvane/Handlers.h"
#include "korvane/HandlerSupport.h"
#include "korvane/LibrarySettings.h"
#include "korvane/hw/HardwareFactory.h"

namespace korvane {

namespace {

void Modes(CALIBRATION_CONFIG& c, std::initializer_list<uint32_t> modes) {
  c.nVideoModeCount = 0;
  for (uint32_t m : modes)
    if (c.nVideoModeCount < 3) c.nVideoMode[c.nVideoModeCount++] = m;
}

template <size_t N>
bool In(const uint32_t (&list)[N], uint32_t v) {
  for (uint32_t x : list)
    if (x == v) return true;
  return false;
}

// Lowers the document holder of a device of type 30.
void LowerHolder(hw::ISensor* sensor) {
  int32_t state = 0;
  uint8_t position = 0;
  sensor->GetState(&state);
  sensor->SwitchRFID(7, &position);
  if (state == 4 || position == 1) {
    uint8_t down = 0;
    sensor->SwitchRFID(6, &down);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void MoveHolder(hw::ISensor* sensor, uint8_t up) {
  sensor->SwitchRFID(6, &up);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Clears the sensor's enable flag; true when it was set.
bool ClearEnableFlag(hw::ISensor* sensor) {
  if (!sensor) return false;
  uint8_t enabled = 0;
  sensor->SwitchRFID(9, &enabled);
  if (enabled != 1) return false;
  uint8_t off = 0;
  sensor->SwitchRFID(8, &off);
  return true;
}

void SetEnableFlag(hw::ISensor* sensor) {
  uint8_t on = 1;
  sensor->SwitchRFID(8, &on);
}

// The count of attached supported readers, or a negative answer.
int32_t SingleReader() {
  hw::DriverDeviceList list{};
  int32_t count = 0;
  if (hw::EnumerateDriverDevices(&list, &count, false) != 0) count = 0;
  if (count <= 0) return kNoDeviceConnected;
  if (count > 1) return kMultipleReaders;
  return 0;
}

}  // namespace

bool FillCalibrationVideoModes(uint32_t type, uint32_t chip, uint32_t chip2, CALIBRATION_CONFIG& c) {
  switch (chip) {
    case 0x50:
      Modes(c, {38, 39, 40});
      return true;
    case 0x265:
      if (chip2 == 0x1457)
        Modes(c, {7, 19});
      else if (chip2 == 0x153)
        type == 53 ? Modes(c, {50, 51, 49}) : Modes(c, {54, 53});
      else
        Modes(c, {});
      return true;
    case 0x1621:
      type == 12 ? Modes(c, {13}) : Modes(c, {1, 3, 15});
      return true;
    case 0x1801:
      Modes(c, {7, 19, 21});
      return true;
    case 0x2B01:
      Modes(c, {9, 10});
      return true;
    case 0x2C01:
      Modes(c, {24, 25, 28});
      return true;
    case 0x2E00:
    case 0x2E01:
      Modes(c, {22});
      return true;
    case 0x3610:
      Modes(c, {1, 3});
      return true;
    case 0x5621:
      Modes(c, {7});
      return true;
    case 0x5640:
      Modes(c, {7});
      if (type == 30) c.nCameras = 2;
      return true;
    case 0x9657:
    case 0x96B1:
      Modes(c, {2});
      return true;
    default:
      return false;
  }
}

int32_t BuildCalibrationLightList(const uint32_t* flags, uint32_t count, uint32_t type, uint32_t chip,
                                  CALIBRATION_CONFIG& c) {
  constexpr uint32_t kPrecededBy30[] = {0x50, 0x265, 0x1621, 0x1801, 0x2C01, 0x5640};
  constexpr uint32_t kWithSecondLights[] = {21, 32, 34, 53, 54, 57, 58, 67, 68, 84};
  uint32_t at = 0;
  auto put = [&](uint32_t value) {
    if (at >= 32) return false;
    c.nLightModes[at] = value;
    return true;
  };
  bool anyTwo = false;
  for (uint32_t i = 0; i < count && i < 16; ++i) {
    const int32_t lm = GetLightModeByFlags(flags[i], type);
    if (lm == 3 && In(kPrecededBy30, chip)) {
      if (!put(30)) return kUnsupported;
      ++at;
    }
    if ((lm != 14 && lm != 15) || type == 21) {
      const uint32_t value = lm == 23 ? 24u : (lm == 24 ? 23u : static_cast<uint32_t>(lm));
      if (!put(value)) return kUnsupported;
      if (value != 0) ++at;
      Log("RP_FX_Calibrate: config.nLightModes[{}] = {}", i, c.nLightModes[i < 32 ? i : 31]);
      if (at > 0 && c.nLightModes[at - 1] == 18) {
        for (uint32_t v : {22u, 19u, 20u, 21u}) {
          if (!put(v)) return kUnsupported;
          ++at;
        }
      }
    }
    if (lm == 2) anyTwo = true;
  }
  if (In(kWithSecondLights, type)) {
    if (!anyTwo) {
      if (!put(2)) return kUnsupported;
      ++at;
    }
    if (!put(27)) return kUnsupported;
    ++at;
  }
  c.nLightModeCount = at;
  return 0;
}

void FillPreCalibrationConfig(uint32_t type, uint32_t installedLights, uint32_t chip, uint32_t chip2,
                              CALIBRATION_CONFIG& c) {
  switch (chip) {
    case 0x265:
      if (chip2 == 0x1457)
        Modes(c, {19, 7});
      else if (chip2 == 0x153)
        type == 84 ? Modes(c, {53}) : Modes(c, {50, 51, 49});
      break;
    case 0x2C01:
      Modes(c, {24, 25});
      break;
    case 0x2E00:
    case 0x2E01:
      break;
    case 0x9657:
    case 0x96B1:
      Modes(c, {2, 6});
      break;
    default:
      FillCalibrationVideoModes(type, chip, chip2, c);
      break;
  }
  uint32_t at = 0;
  if (installedLights & 1) c.nLightModes[at++] = 1;
  if (installedLights & 2) c.nLightModes[at++] = 2;
  if (installedLights & 4) {
    if (chip == 0x5640 || chip == 0x2C01 || chip == 0x50) c.nLightModes[at++] = 30;
    c.nLightModes[at++] = 3;
  }
  constexpr uint32_t kAdd27[] = {32, 34, 53, 54, 57, 58, 67, 68, 84};
  if (In(kAdd27, type)) c.nLightModes[at++] = 27;
  c.nLightModeCount = at;
}

int32_t RP_FX_Calibrate(void* p, uint8_t lockMode, uint64_t handle) {
  Log("RP_FX_Calibrate: START");
  DevicePtr record = FindReaderDevice(lockMode, handle);
  std::shared_ptr<hw::IReaderDevice> reader = record ? record->Reader() : nullptr;
  if (!reader) return kUnsupported;
  hw::IVideoChip* chip = reader->GetVideoChip();
  if (!chip) {
    Log("RP_FX_Calibrate: ERROR - Could not get video chip");
    return kNoHardware;
  }
  int32_t status = 0;
  chip->ExecuteCommand(16, &status);
  if (status < 0) {
    Log("RP_FX_Calibrate: New calibration detected!");
    Log("RP_FX_Calibrate: Clear SDK calibration status");
    const uint32_t one = 1;
    if (reader->WriteDeviceParam(3, &one) != 0) {
      Log("RP_FX_Calibrate: Clear HL status error");
      if (hw::UsbDeviceCommon* usb = reader->GetUsbDevice()) usb->Close();
      return kDeviceFailed;
    }
    return 0;
  }
  if (!p) return kUnsupported;
  CALIBRATE_FX request;
  std::memcpy(&request, p, sizeof request);
  if (request.nLights == 0 || !request.pLight) return kUnsupported;
  if (record->jpegMode.load()) return kDeviceJpegMode;
  Log("RP_FX_Calibrate: parameters OK");
  if (!request.pCallback) Log("RP_FX_Calibrate: Calibrate without callback");
  CALIBRATION_CONFIG config{};
  config.pCallback = request.pCallback;
  config.nCameras = 1;
  const uint32_t type = record->deviceType.load();
  const uint32_t chipVersion = record->chipId.load(), chip2 = record->secondChipId.load();
  uint8_t connection = 0;
  if (hw::UsbDeviceCommon* usb = reader->GetUsbDevice()) usb->GetInfo(6, &connection);
  if ((chipVersion == 0x50 || chipVersion == 0x265 || chipVersion == 0x2C01) && chip2 != 0x1457 && connection != 4) {
    Log("RP_FX_Calibrate: Calibrating currently not supported");
    return kCalibrationNotPossible;
  }
  if (!FillCalibrationVideoModes(type, chipVersion, chip2, config)) {
    Log("RP_FX_Calibrate: ERROR - Video Chip was not detected");
    return kUnsupported;
  }
  if (chipVersion == 0x2B01) {
    std::vector<uint8_t> warmUp(9131008);
    chip->SetVideoMode(9);
    chip->GetRawFrame(warmUp.data(), 9131008);
    chip->SetVideoMode(10);
    chip->GetRawFrame(warmUp.data(), 2284544);
  }
  const uint32_t entries = request.nLights > 16 ? 16 : request.nLights;
  if (BuildCalibrationLightList(reinterpret_cast<const uint32_t*>(request.pLight), entries, type, chipVersion,
                                config) != 0) {
    Log("RP_FX_Calibrate: ERROR - more than 32 light modes");
    return kUnsupported;
  }
  int32_t remembered = 0;
  bool stopped = false;
  hw::ISensor* sensor = reader->GetSensor(false);
  if (sensor) {
    if (sensor->IsRunning()) {
      Log("RP_FX_Calibrate: Stop document sensor");
      if (sensor->StopSensor() != 0) {
        Log("RP_FX_Calibrate: ERROR - Could not stop sensor");
        remembered = kDeviceFailed;
      } else {
        stopped = true;
      }
    }
    if (type == 30) LowerHolder(sensor);
  }
  const bool lock = IsOsVersionAtLeast(0);
  if (lock) {
    Log("RP_FX_Calibrate: OS Vista or Win7 - set lock of CPU states");
    SetProcessorPowerLock(0);
  }
  if (hw::IDisplay* display = reader->GetDisplay()) {
    display->ChangeStatusString(3);
    Flags().displayCalibratingShown = 1;
  }
  Log("RP_FX_Calibrate: Start calibration");
  const int32_t combined = reader->Calibrate(config) | remembered;
  Log("RP_FX_Calibrate: Return {}", combined);
  if (lock) {
    Log("RP_FX_GetFrames: OS Vista or Win7 - reset lock of CPU states");
    SetProcessorPowerLock(1);
  }
  const int32_t result = combined != 0 ? kDeviceFailed : 0;
  Log("RP_FX_Calibrate: Calibration is finished");
  if (stopped && !sensor->IsRunning() && sensor->RunSensor() != 0) {
    Log("FindFrequencyDivider: ERROR - Could not run sensor");
    return kDeviceFailed;
  }
  Log("RP_FX_Calibrate: END ({:X})", result);
  return result;
}

int32_t RP_FX_PreCalibration(void* p) {
  Log("RP_FX_PreCalibration: START");
  CALIBRATION_CONFIG config{};
  config.nCameras = 1;
  if (p) std::memcpy(&config.pCallback, p, sizeof config.pCallback);
  if (int32_t r = SingleReader()) return r;
  Log("RP_FX_PreCalibration: parameters OK");
  std::shared_ptr<hw::IReaderDevice> reader = Registry().Main()->Reader();
  if (!reader) return kNoReaderObject;
  hw::UsbDeviceCommon* usb = reader->GetUsbDevice();
  hw::IVideoChip* chip = reader->GetVideoChip();
  if (!usb || !chip) {
    Log("RP_FX_PreCalibration: ERROR - Could not get usbdev and sensor");
    return kNoHardware;
  }
  uint32_t type = 0, lights = 0, chipVersion = 0, chip2 = 0;
  uint16_t pid = 0;
  if (reader->ReadDeviceParam(4, &type) != 0 || usb->GetInfo(2, &pid) != 0 ||
      chip->GetVersion(&chipVersion, &chip2) != 0 || reader->ReadDeviceParam(10, &lights) != 0)
    return kDeviceFailed;
  FillPreCalibrationConfig(type, lights, chipVersion, chip2, config);
  hw::ISensor* sensor = reader->GetSensor(false);
  const bool cleared = ClearEnableFlag(sensor);
  if (type == 30) {
    if (!sensor) {
      Log("RP_FX_PreCalibration: ERROR - Could not get sensor");
      return kNoHardware;
    }
    MoveHolder(sensor, 0);
  }
  if (reader->Calibrate(config) != 0) {
    Log("RP_FX_PreCalibration: ERROR - Could not calibrate device");
    return kCalibrationFailed;
  }
  if (type == 30) MoveHolder(sensor, 1);
  if (cleared) SetEnableFlag(sensor);
  Log("RP_FX_PreCalibration: END");
  return 0;
}

int32_t RP_FX_FocusCalibration() {
  Log("RP_FX_FocusCalibration: START");
  if (int32_t r = SingleReader()) return r;
  Log("RP_FX_FocusCalibration: parameters OK");
  std::shared_ptr<hw::IReaderDevice> reader = Registry().Main()->Reader();
  if (!reader) return kNoReaderObject;
  hw::UsbDeviceCommon* usb = reader->GetUsbDevice();
  if (!usb || !reader->GetVideoChip()) {
    Log("RP_FX_FocusCalibration: ERROR - Could not get usbdev and sensor");
    return kNoHardware;
  }
  uint16_t pid = 0;
  uint32_t type = 0;
  if (usb->GetInfo(2, &pid) != 0 || reader->ReadDeviceParam(4, &type) != 0) return kDeviceFailed;
  hw::ISensor* sensor = reader->GetSensor(false);
  const bool cleared = ClearEnableFlag(sensor);
  constexpr uint32_t kFocusDrives[] = {0xE222, 0xE231, 0xE238, 0xE2A3, 0xE322, 0xE331, 0xE338, 0xE3A3};
  if (!In(kFocusDrives, pid)) return kNoDisplayOrFocus;
  if (type == 30) {
    if (!sensor) {
      Log("RP_FX_FocusCalibration: ERROR - Could not get sensor");
      return kNoHardware;
    }
    MoveHolder(sensor, 0);
  }
  reader->CalibrateReaderFocus(0, 0, 0);
  if (type == 30) MoveHolder(sensor, 1);
  if (cleared) SetEnableFlag(sensor);
  Log("RP_FX_FocusCalibration: END");
  return 0;
}

}  // namespace korvane
