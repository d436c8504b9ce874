// Opening a reader on its device path, the three opening commands, close,
// the model query, the frequency divider, the USB observer glue and the
// clean-up when the library leaves the process.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "common/threads/ExitStops.h"
#include "korvane/Commands.h"
#include "korvane/IdentityRules.h"
#include "korvane/KorvaneLog.h"
#include "korvane/LibrarySettings.h"
#include "korvane/hw/HardwareFactory.h"
#include "platform/guid.h"

namespace korvane {

namespace {

struct ObserverSlot {
  std::mutex mutex;
  std::unique_ptr<hw::IUsbObserver> observer;
};

ObserverSlot& Observer() {
  static ObserverSlot slot;
  return slot;
}

// Whether the clean-up of the library leaving the process has run (or may
// no longer run).
std::atomic<bool> cleanupDone{false};

// Added when the first reader is opened. When the process ends with the
// library still loaded it runs before the library's records and the
// readers' own are destroyed, and shuts the readers down while they still
// stand; when the library is unloaded the library destructor has done that
// already. The records its clean-up uses are made first, for a program that
// links the static libraries without the wrapper of static destructors.
void WatchProcessEnd() {
  Values();
  Registry();
  Observer();
  HeldReaderSemaphores();
  MakeDeviceInfoList();
  static const bool stopAdded =
      (common::threads::AddExitStop(&CleanUpOnce, common::threads::ExitStopRank::Starter), true);
  (void)stopAdded;
}

int HexValue(const std::string& text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The record an opening command works on: the main record while it is not
// opened, else a new one.
DevicePtr ChooseRecord() {
  DevicePtr main = Registry().Main();
  return main->Opened() ? std::make_shared<ReaderFXDevice>() : main;
}

void Complete(const DevicePtr& record, const std::shared_ptr<hw::IReaderDevice>& reader, hw::UsbDeviceCommon* usb,
              const std::string& path) {
  record->SetReader(reader);
  record->SetOpened(true);
  record->SetPath(path);
  record->SetHandle(usb->GetHandle());
  if (record != Registry().Main()) Registry().Append(record);
  Registry().IncrementOpen();
  WatchProcessEnd();
}

int32_t ApplyLogSwitch() {
  uint8_t log = Switches().logSwitch.load();
  return RP_FX_SetLog(&log);
}

std::string GuidText(const uint8_t guid[16]) { return platform::GuidCanonicalText(platform::GuidFromStoredBytes(guid)); }

// Switches the reader's indicator and lights off and takes it down.
void ShutDown(hw::IReaderDevice& reader, uint32_t lightVersion, bool withSpeed) {
  if (hw::ISensor* sensor = reader.GetSensor(false)) sensor->StopSensor();
  if (hw::ILight* light = reader.GetLightController(false)) {
    hw::IndicatorDiode off{0, 1, 0};
    light->ExecuteCommand(5, &off);
    if (withSpeed && (lightVersion >> 8) == 0x2D && lightVersion >= 0x2D0F) {
      uint16_t speed = 0x02FF;
      light->ExecuteCommand(15, &speed);
    }
    light->SetLight(0, 255, true);
  }
}

// The shorter opening of commands 19 and 72.
int32_t SimpleOpening(const char* path, bool checkSensor) {
  const char* name = checkSensor ? "RP_FX_CheckSensorInit" : "RP_FX_SimpleInit";
  DevicePtr record = ChooseRecord();
  if (const int32_t logged = ApplyLogSwitch(); logged != 0) return logged;
  if (!checkSensor && IsOsVersionAtLeast(0)) {
    Log("SetFrequencyDivider: OS Vista or Win7 - set power options");
    SetPowerOptions(0);
  }
  Log("{}: START", name);
  Log("{}: parameters OK", name);
  if (checkSensor) Log("{}: open USB Device name = {}", name, path ? path : "");
  if (!path) return -1;
  std::shared_ptr<hw::IReaderDevice> reader = OpenReaderDevice(path, 0);
  if (!reader) return -1;
  hw::InitializeRequest request;
  request.lights = true;
  request.sensor = checkSensor;
  int32_t initialized = -1;
  try {
    initialized = reader->Initialize(request);
  } catch (const std::exception& e) {
    // A part that could not start (its thread, say) raises: the reader is
    // taken down and closed, as a refused opening leaves it.
    Log("{}: ERROR - could not initialize reader: {}", name, e.what());
    reader->UnInitialize();
    CloseReaderDevice(reader);
    return -1;
  }
  reader->SetLog(Switches().logSwitch.load());
  Log("{}: Initialize = {}", name, initialized);
  hw::UsbDeviceCommon* usb = reader->GetUsbDevice();
  auto fail = [&]() {
    reader->UnInitialize();
    CloseReaderDevice(reader);
    return -1;
  };
  if (!usb) return fail();
  Log("{}: USB Device is opened", name);
  uint32_t type = 0, abilities = 0;
  if (reader->ReadDeviceParam(4, &type) != 0) {
    Log("{}: Could not get device type", name);
    return fail();
  }
  record->deviceType = type;
  Log("{}: Device type = {:#X}", name, type);
  if (reader->ReadDeviceParam(5, &abilities) != 0) {
    Log("{}: Could not get device abilities", name);
    return fail();
  }
  record->abilities = abilities;
  Log("{}: Device abilities = {:#X}", name, abilities);
  hw::ILight* light = reader->GetLightController(false);
  uint16_t version = 0;
  if (!light || light->GetVersion(&version, false) != 0) return fail();
  record->lightVersion = version;
  Log("{}: Light = {:#X}", name, version);
  Log("{}: END", name);
  Complete(record, reader, usb, path);
  return static_cast<int32_t>(static_cast<uint32_t>(record->Handle()));
}

}  // namespace

std::shared_ptr<hw::IReaderDevice> OpenReaderDevice(const char* path, uint8_t openMode) {
  Log("OpenReaderDevice: START");
  if (!path) return nullptr;
  Log("OpenReaderDevice: parameters OK");
  const std::string given(path, strnlen(path, 255));
  std::string upper = given;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  Log("OpenReaderDevice: path {}", upper);
  const size_t v = upper.find("VID_");
  if (v == std::string::npos) return nullptr;
  const int vid = HexValue(upper, v + 4);
  const int pid = HexValue(upper, v + 13);
  if (vid < 0 || pid < 0) return nullptr;
  const bool accepted = (pid == 0xC006 && given.find(hw::kCameraInterfaceClass) != std::string::npos) ||
                        (pid >= 0xE000 && pid <= 0xE3FF) || (vid == 0x04B4 && (pid == 0x8613 || pid == 0x00F1));
  if (!accepted) return nullptr;
  std::shared_ptr<hw::IReaderDevice> reader = hw::Factory().CreateReaderDeviceFor(given);
  hw::UsbDeviceCommon* usb = reader ? reader->GetUsbDevice() : nullptr;
  if (!usb) return nullptr;
  Log("OpenReaderDevice: try to open device");
  if (usb->Open(given.c_str(), openMode) != 0) return nullptr;
  Log("OpenReaderDevice: Device is opened");
  Log("OpenReaderDevice: END");
  return reader;
}

void CloseReaderDevice(std::shared_ptr<hw::IReaderDevice>& reader) {
  if (!reader) return;
  if (hw::UsbDeviceCommon* usb = reader->GetUsbDevice()) usb->Close();
  reader.reset();
}

int32_t RP_FX_Init(const char* path, uint8_t eventNameMode) {
  DevicePtr record = ChooseRecord();
  if (!path) return -1;
  const std::string given(path, strnlen(path, 255));
  Log("RP_FX_Init: open USB Device name = {}", given);
  // The probe reads the device identity, which names the semaphore.
  DeviceIdentity identity;
  {
    std::shared_ptr<hw::IReaderDevice> probe = OpenReaderDevice(path, 1);
    if (!probe) return -1;
    hw::InitializeRequest enumerate;
    enumerate.onlyEnumerate = true;
    probe->Initialize(enumerate);
    const int32_t read = probe->ReadDeviceParam(1, &identity);
    Log("RP_FX_Init: Uninitialize of tReader");
    probe->UnInitialize();
    CloseReaderDevice(probe);
    if (read != 0) return -1;
  }
  if (AcquireReaderSemaphore(identity.guid) != 0) {
    Log("RP_FX_Init: Semaphore already exist");
    return -1;
  }
  std::shared_ptr<hw::IReaderDevice> reader;
  auto fail = [&](int32_t result) {
    ReleaseReaderSemaphore(identity.guid);
    if (reader) {
      reader->UnInitialize();
      CloseReaderDevice(reader);
    }
    return result;
  };
  if (const int32_t logged = ApplyLogSwitch(); logged != 0) return fail(logged);
  Capture().saveOutputs = ReadSaveOutputsSetting();
  Capture().cpuPowerState = ReadCpuPowerStateSetting() ? 1 : 0;
  Log("RP_FX_Init: START");
  if (IsOsVersionAtLeast(0)) {
    Log("SetFrequencyDivider: OS Vista or Win7 - set power options");
    SetPowerOptions(0);
  }
  reader = OpenReaderDevice(path, 1);
  if (!reader) return fail(-1);
  hw::InitializeRequest request;
  request.lights = true;
  request.sensor = true;
  request.videoSensor = Values().useFullFrameVideoSensor.load() != 0;
  request.plainEventName = Values().namedEvents.load() != 0 ? eventNameMode : 1;
  int32_t initialized = -1;
  try {
    initialized = reader->Initialize(request);
  } catch (const std::exception& e) {
    // A part that could not start (its thread, say) raises: the reader is
    // taken down and its semaphore given back, so it can be opened again.
    Log("RP_FX_Init: ERROR - could not initialize reader: {}", e.what());
    return fail(-1);
  }
  reader->SetLog(Switches().logSwitch.load());
  hw::UsbDeviceCommon* usb = reader->GetUsbDevice();
  if (!usb) return fail(-1);
  Log("RP_FX_Init: USB Device is opened");
  if (initialized == hw::kDocumentInReader) {
    Log("RP_FX_Init: ERROR - you must remove the document from reader before sensor calibration");
    return fail(kDocumentDuringCalibration);
  }
  if (initialized == hw::kNotAvailable || initialized == hw::kDriverTooOld) {
    Log("RP_FX_Init: ERROR - you must update driver!!!");
    return fail(kDriverTooOld);
  }
  if (initialized != 0) {
    Log("RP_FX_Init: ERROR - could not initialize reader!!!");
    return fail(-1);
  }
  uint32_t type = 0, abilities = 0;
  if (reader->ReadDeviceParam(4, &type) != 0) {
    Log("RP_FX_Init: Could not get device type");
    return fail(-1);
  }
  record->deviceType = type;
  Log("RP_FX_Init: Device type = {:#X}", type);
  if (reader->ReadDeviceParam(5, &abilities) != 0) {
    Log("RP_FX_Init: Could not get device abilities");
    return fail(-1);
  }
  record->abilities = abilities;
  Log("RP_FX_Init: Device abilities = {:#X}", abilities);
  hw::IVideoChip* chip = reader->GetVideoChip();
  uint32_t chipId = 0, secondChipId = 0;
  if (!chip || chip->GetVersion(&chipId, &secondChipId) != 0) return fail(-1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  record->chipId = chipId;
  record->secondChipId = secondChipId;
  Log("RP_FX_Init: Video Chip = {:#X}, Video Chip2 = {:#X}", chipId, secondChipId);
  hw::ILight* light = reader->GetLightController(false);
  uint16_t lightVersion = 0;
  if (!light || light->GetVersion(&lightVersion, false) != 0) return fail(-1);
  record->lightVersion = lightVersion;
  Log("RP_FX_Init: Light = {:#X}", lightVersion);
  const uint32_t serial = MakeDeviceSerialNumber(identity.guid, identity.date, chipId);
  record->serialNumber = serial;
  Log("RP_FX_Init: Device FULL GUID = {}", GuidText(identity.guid));
  Log("RP_FX_Init: Device time = {:02d}.{:02d}.{:04d}", identity.date.day, identity.date.month, identity.date.year);
  Log("RP_FX_Init: Chip ID = {:04X}", chipId);
  Log("RP_FX_Init: Device S/N = {0:#08X} ({0})", serial);
  record->SetGuid(identity.guid);
  record->SetReader(reader);
  record->fullFrameVideoSensor = Values().useFullFrameVideoSensor.load();
  SetFrequencyDivider(record);
  hw::ISensor* sensor = reader->GetSensor(false);
  if (sensor) {
    Log("RP_FX_Init: SEN_SET_TIMER start");
    uint8_t on = 1;
    sensor->SwitchRFID(8, &on);
    Log("RP_FX_Init: SEN_SET_TIMER end");
  }
  LibraryValues& values = Values();
  const bool haveCallback = values.deviceCallback.load() != nullptr;
  if (values.IsRegistered(1)) {
    Log("RP_FX_Init: Try to register KRVXCB_SENSOR");
    if (haveCallback && sensor) sensor->SwitchRFID(10, &values.deviceCallback);
  }
  if (values.IsRegistered(2)) {
    Log("RP_FX_Init: Try to register KRVXCB_FVS");
    if (haveCallback && sensor) sensor->SwitchRFID(11, &values.deviceCallback);
  }
  if (values.IsRegistered(6) && haveCallback && sensor) sensor->SwitchRFID(12, &values.deviceCallback);
  if (values.IsRegistered(3)) {
    Log("RP_FX_Init: Try to register KRVXCB_USBDEATTACH");
    if (haveCallback) GetUsbObserver().WatchHandle(usb->GetHandle());
  }
  Log("RP_FX_Init: register CB end");
  Log("RP_FX_Init: devPat to save = {}", given);
  Complete(record, reader, usb, given);
  Log("RP_FX_Init: END");
  return static_cast<int32_t>(static_cast<uint32_t>(record->Handle()));
}

int32_t RP_FX_SimpleInit(const char* path) { return SimpleOpening(path, false); }

int32_t RP_FX_CheckSensorInit(const char* path) { return SimpleOpening(path, true); }

int32_t RP_FX_Close(uint8_t lockMode, uint64_t handle) {
  Log("RP_FX_Close: START");
  DevicePtr record = FindReaderDevice(lockMode, handle);
  if (!record) return kUnsupported;
  std::shared_ptr<hw::IReaderDevice> reader = record->Reader();
  uint8_t guid[16];
  record->Guid(guid);
  const uint8_t zero[16] = {};
  if (std::memcmp(guid, zero, 16) != 0) ReleaseReaderSemaphore(guid);
  StopUsbObserver();
  if (reader) {
    hw::UsbDeviceCommon* usb = reader->GetUsbDevice();
    ShutDown(*reader, record->lightVersion.load(), true);
    Log("RP_FX_Close: Uninitialize");
    reader->UnInitialize();
    if (usb) {
      Log("RP_FX_Close: Close device");
      usb->Close();
      Log("RP_FX_Close: Device closed");
    }
  }
  Log("RP_FX_Close: Check win version");
  if (IsOsVersionAtLeast(0) && Registry().OpenCount() == 1) {
    Log("Close: OS Vista or Win7 -restore CPU power Policy");
    SetProcessorPowerLock(1);
  }
  if (lockMode == 0) Registry().RemoveByHandle(handle);
  Registry().DecrementOpen();
  record->Reset();
  Log("RP_FX_Close: END");
  return 0;
}

int32_t RP_FX_GetId(void* output, uint8_t lockMode, uint64_t handle) {
  Log("RP_FX_GetId: START");
  DevicePtr record = FindReaderDevice(lockMode, handle);
  if (!record) return kUnsupported;
  std::shared_ptr<hw::IReaderDevice> reader = record->Reader();
  if (!reader) return -1;
  if (!output) return kUnsupported;
  Log("RP_FX_GetId: parameters OK");
  auto* code = static_cast<uint32_t*>(output);
  *code = 0;
  hw::IVideoChip* chip = reader->GetVideoChip();
  uint32_t chipId = 0;
  if (!chip || chip->GetVersion(&chipId, nullptr) != 0) return kChipVersionUnread;
  uint32_t type = 0;
  if (reader->ReadDeviceParam(4, &type) != 0) return kDeviceFailed;
  Log("RP_FX_GetId: DeviceType = {:#X}, ChipVersion = {:#X}", type, chipId);
  *code = GetDeviceTypeCode(type, chipId);
  Log("RP_FX_GetId: Device ID = {:#X}", *code);
  if (*code != 0) {
    Log("RP_FX_GetId: END");
    return 0;
  }
  Log("RP_FX_GetId: ERROR - Could not recognized model");
  Log("RP_FX_GetId: END");
  return kUnsupported;
}

int32_t SetFrequencyDivider(const DevicePtr& record) {
  Log("SetFrequencyDivider: START");
  std::shared_ptr<hw::IReaderDevice> reader = record ? record->Reader() : nullptr;
  if (!reader) return kUnsupported;
  uint32_t kind = 0;
  reader->GetInterfaceKind(&kind);
  if (kind == 1) {
    Log("SetFrequencyDivider: CI.dll library - END");
    return 0;
  }
  // Every reader of this library reports kind 1; another kind keeps the
  // divider in the record only as well.
  return 0;
}

hw::IUsbObserver& GetUsbObserver() {
  ObserverSlot& slot = Observer();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.observer) {
    slot.observer = hw::Factory().CreateUsbObserver();
    slot.observer->AddArrivalListener(
        [](const hw::UsbDeviceInfo& info) { CallDeviceCallback(info.deviceHandle, KRVXCB_USBATTACH); });
    slot.observer->AddRemovalListener(
        [](const hw::UsbDeviceInfo& info) { CallDeviceCallback(info.deviceHandle, KRVXCB_USBDEATTACH); });
    slot.observer->RegisterInterfaceClass(hw::kCameraInterfaceClass);
    slot.observer->RegisterInterfaceClass(hw::kSecondInterfaceClass);
  }
  return *slot.observer;
}

bool UsbObserverRunning() {
  ObserverSlot& slot = Observer();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.observer != nullptr;
}

void StopUsbObserver() {
  std::unique_ptr<hw::IUsbObserver> observer;
  {
    ObserverSlot& slot = Observer();
    std::lock_guard<std::mutex> lock(slot.mutex);
    observer = std::move(slot.observer);
  }
  // Stopped outside the slot's lock: its thread may be reporting right now.
  if (observer) observer->Stop();
}

void CallDeviceCallback(uint64_t device, uint32_t event) {
  KRVXCallback callback = Values().deviceCallback.load();
  if (!callback) return;
  try {
    callback(device, event, 0, nullptr);
  } catch (...) {
  }
}

void DetachCleanup() {
  LibraryValues& values = Values();
  values.deviceCallback = nullptr;
  values.framesCallback = nullptr;
  values.ClearRegistered();
  FreeDeviceInfoList();
  auto shut = [](const DevicePtr& record) {
    std::shared_ptr<hw::IReaderDevice> reader = record->Reader();
    if (!record->Opened() || !reader) return;
    uint8_t guid[16];
    record->Guid(guid);
    ReleaseReaderSemaphore(guid);
    ShutDown(*reader, record->lightVersion.load(), false);
    reader->UnInitialize();
    if (hw::UsbDeviceCommon* usb = reader->GetUsbDevice()) usb->Close();
    Registry().DecrementOpen();
  };
  for (const DevicePtr& record : Registry().TakeList()) shut(record);
  shut(Registry().Main());
  // The main record stays with the library, closed: no reader outlives the
  // clean-up through it.
  if (Registry().Main()->Opened()) Registry().Main()->Reset();
}

void CleanUpOnce() {
  if (cleanupDone.exchange(true)) return;
  DetachCleanup();
}

void EndCleanup() { cleanupDone = true; }

}  // namespace korvane
