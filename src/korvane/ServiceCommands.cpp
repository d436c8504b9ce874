// The identity, memory and service commands: identity rewrite (55), write
// of selected parameters (71), special commands (43), whole-memory erase
// (67) and restore (76), GUID/month/user data (68), static per-model
// answers (59) and the colour-correction matrix (86).
#include "korvane/ServiceCommands.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "korvane/Commands.h"
#include "korvane/DeviceRecords.h"
#include "korvane/Handlers.h"
#include "korvane/IdentityRules.h"
#include "korvane/KorvaneLog.h"
#include "korvane/hw/HardwareFactory.h"
#include "devices/DeviceListRecords.h"
#include "platform/guid.h"

namespace korvane {
namespace {

using common::log::level::Error;
using common::log::level::Warning;
using reader_list::DeviceInfoRecord;

constexpr int32_t kRamMappingStart = 0x11;
constexpr int32_t kRamMappingFinish = 0x22;
constexpr uint16_t kRenumRequest = 0x133;

bool IsRfsPid(uint16_t pid) {
  for (uint16_t p : {0xE237, 0xE244, 0xE2A1, 0xE337, 0xE344, 0xE3A1})
    if (p == pid) return true;
  return false;
}

std::string PathText(const char* path, size_t capacity) { return std::string(path, strnlen(path, capacity)); }

// The reader-device object a path-addressed command works on: the connected
// reader's, or one opened here for the command and closed with it.
class PathDevice {
 public:
  // Opens on `path` when no connected reader has it; `request` is the
  // initialisation of a locally opened object.
  PathDevice(const std::string& path, const hw::InitializeRequest& request) {
    if (DevicePtr record = FindReaderDeviceByPath(path); record && record->Opened() && record->Reader()) {
      reader = record->Reader();
      return;
    }
    reader = OpenReaderDevice(path.c_str(), 0);
    if (!reader) return;
    local = true;
    initResult = reader->Initialize(request);
  }
  ~PathDevice() {
    if (!local || !reader) return;
    if (hw::UsbDeviceCommon* usb = reader->GetUsbDevice()) usb->Close();
    reader->UnInitialize();
  }
  PathDevice(const PathDevice&) = delete;
  PathDevice& operator=(const PathDevice&) = delete;

  std::shared_ptr<hw::IReaderDevice> reader;
  bool local = false;
  int32_t initResult = 0;
};

hw::InitializeRequest Enumeration() {
  hw::InitializeRequest r;
  r.onlyEnumerate = true;
  return r;
}

int32_t CountDriverDevices(std::string& onlyPath) {
  hw::DriverDeviceList list{};
  int32_t count = 0;
  if (hw::EnumerateDriverDevices(&list, &count, true) != 0) count = 0;
  if (count == 1) onlyPath = PathText(list.paths[0], sizeof list.paths[0]);
  return count;
}

// The 16-bit device time: year, month, day of week, day, hour, minute,
// second, milliseconds.
struct DeviceTime {
  uint16_t v[8];
};

struct GuidAndTime {
  uint8_t guid[16];
  DeviceTime time;
};
static_assert(sizeof(GuidAndTime) == 32);

DeviceTime LocalTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
           static_cast<uint16_t>(local.tm_wday), static_cast<uint16_t>(local.tm_mday),
           static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
           static_cast<uint16_t>(local.tm_sec), static_cast<uint16_t>(ms)}};
}

bool AllBytes(const uint8_t* b, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i)
    if (b[i] != value) return false;
  return true;
}

bool NewGuid(uint8_t out[16]) {
  const GUID g = platform::CreateGuid();
  std::memcpy(out, &g, 16);
  return !AllBytes(out, 16, 0) && !AllBytes(out, 16, 0xFF);
}

bool GuardTextMatches(const void* data, uint32_t size, const char* guard) {
  return data != nullptr && size == kGuardTextLength && std::memcmp(data, guard, kGuardTextLength) == 0;
}

}  // namespace

uint32_t InstalledLightsFromMask(uint32_t m) {
  uint32_t out = m & 0x1F;
  if (m & (1u << 5)) out |= 0x22;
  if (m & (1u << 11)) out |= 1u << 8;
  if (m & (1u << 12)) out |= 1u << 9;
  return out;
}

// ---------------------------------------------------------------------------

int32_t RP_FX_ChangeDevice(void* parameter) {
  Log("RP_FX_ChangeDevice: START");
  auto* rec = static_cast<DeviceInfoRecord*>(parameter);
  if (!rec || rec->recordSize != static_cast<int32_t>(sizeof(DeviceInfoRecord)) || rec->simpleDeviceType == 0)
    return kUnsupported;
  std::string onlyPath;
  const int32_t count = CountDriverDevices(onlyPath);
  if (count == 0) return kNoDeviceConnected;
  if (count > 1) return kMultipleReaders;
  rec->newPidFlag = 0;
  if (Registry().OpenCount() > 0 || Registry().Main()->Opened()) {
    Log("RP_FX_ChangeDevice: Some device is opened");
    return kReaderConnected;
  }
  Log("RP_FX_ChangeDevice: parameters OK");
  const std::string path = PathText(rec->path, sizeof rec->path);
  LogAt(Warning, "RP_FX_ChangeDevice: rewriting the identity of the reader on {} (simple device type {})", path,
        rec->simpleDeviceType);
  std::shared_ptr<hw::IReaderDevice> reader = OpenReaderDevice(path.c_str(), 0);
  if (!reader) return kCannotOpen;
  Log("RP_FX_ChangeDevice: Device opened");
  hw::UsbDeviceCommon* usb = reader->GetUsbDevice();
  bool pidLoaded = false;
  // Every failure from here closes the USB device; none finishes the RAM
  // mapping.
  auto fail = [&](int32_t code, const char* message) {
    if (message) Log("RP_FX_ChangeDevice: {}", message);
    if (pidLoaded)
      LogAt(Error, "RP_FX_ChangeDevice: ERROR - the new PID stays loaded although the change failed ({})", code);
    if (usb) usb->Close();
    return code;
  };
  if (!usb || reader->Initialize(Enumeration()) != 0) return fail(kCannotInitialize, "Can't initialize device");
  hw::IFirmware* firmware = reader->GetFirmware();
  if (!firmware) return fail(kNoHardware, "can't get firmware interface");

  uint32_t typeByte = 0;
  if (reader->ReadDeviceParam(4, &typeByte) != 0) return fail(kDeviceFailed, nullptr);
  uint16_t pid = 0;
  usb->GetInfo(2, &pid);
  const bool newer = usb->IsNewerFamily();
  uint32_t camera1 = 0, camera2 = 0;
  if (hw::IVideoChip* chip = reader->GetVideoChip()) chip->GetVersion(&camera1, &camera2);
  Log("RP_FX_ChangeDevice: Camera ID1 = {:04X}, Camera ID2 = {:04X}", camera1, camera2);
  const int32_t start = kRamMappingStart;
  reader->WriteDeviceParam(26, &start);

  uint16_t newPid = pid;
  uint32_t newTypeByte = typeByte;
  if (GetSimpleDeviceType(typeByte, pid) != rec->simpleDeviceType) {
    Log("RP_FX_ChangeDevice: GetSimpleDeviceType {} {} {} {}", rec->simpleDeviceType, camera1, camera2, newer);
    uint8_t byte = 0;
    uint16_t p = 0;
    if (GetDeviceTypeAndPid(rec->simpleDeviceType, camera1, camera2, newer, byte, p) == -1)
      return fail(kIdentityMismatch, "Device type is incorrect for this device");
    newTypeByte = byte;
    newPid = p;
    if (newPid != pid) {
      Log("RP_FX_ChangeDevice: Load new PID to device - {:#06x}", newPid);
      if (firmware->LoadProductId(newPid) != 0) return fail(kDeviceFailed, "PID load error");
      pidLoaded = true;
      rec->newPidFlag = 1;
    }
    if (newTypeByte != typeByte && reader->WriteDeviceParam(4, &newTypeByte) != 0)
      return fail(kDeviceFailed, "Device type write error");
  }

  GuidAndTime identity{};
  if (reader->ReadDeviceParam(1, &identity) != 0) return fail(kDeviceFailed, "GUID read error");
  {
    uint8_t bytes[16];
    std::memcpy(bytes, identity.guid, 16);
    Log("RP_FX_GetDevicesList: Device FULL GUID = {}",
        platform::GuidCanonicalText(platform::GuidFromStoredBytes(bytes)));
  }
  Log("RP_FX_ChangeDevice: Device time = {:02d}.{:02d}.{:04d}", identity.time.v[3], identity.time.v[1],
      identity.time.v[0]);
  if (AllBytes(identity.guid, 16, 0) || AllBytes(identity.guid, 16, 0xFF)) {
    uint8_t fresh[16];
    if (!NewGuid(fresh) && !NewGuid(fresh)) return fail(kNoGuid, "GUID generate error");
    std::memcpy(identity.guid, fresh, 16);
    identity.time = LocalTimeNow();
    if (reader->WriteDeviceParam(1, &identity) != 0) return fail(kDeviceFailed, "GUID write error");
    std::memcpy(rec->guid, identity.guid, 16);
    std::memcpy(rec->deviceTime, identity.time.v, 16);
  }
  const uint32_t clearStatus = 1;
  if (reader->WriteDeviceParam(3, &clearStatus) != 0) return fail(kDeviceFailed, "Clear HL status error");
  char label[64] = {};
  std::memcpy(label, rec->labelSerial, sizeof label);
  label[63] = 0;
  if (reader->WriteDeviceParam(18, label) != 0) return fail(kDeviceFailed, "label serial number write error");
  Log("RP_FX_ChangeDevice: Set Device label serial number = {}", label);
  if (newPid != pid || newTypeByte != typeByte) {
    uint8_t user[16];
    std::memset(user, 0xFF, sizeof user);
    const uint32_t magnetic = 0xFFFFFFFFu;
    if (reader->WriteDeviceParam(8, user) != 0 || reader->WriteDeviceParam(25, &magnetic) != 0)
      return fail(kDeviceFailed, "write error");
  }
  uint32_t abilities = 0;
  if (IsSupportedReaderPid(newPid)) {
    const uint32_t installed = InstalledLightsFromMask(static_cast<uint32_t>(rec->lightMask));
    if (reader->WriteDeviceParam(10, &installed) != 0) return fail(kDeviceFailed, "write device lights error");
    switch (rec->abilityGroup1) {
      case 0: break;
      case 1: abilities |= 1u << 20; break;
      case 2: abilities |= 1u << 21; break;
      case 4: abilities |= 1u << 23; break;
      case 8: abilities |= 1u << 22; break;
      default:
        Log("RP_FX_ChangeDevice: invalid indicator value");
        return fail(kUnsupported, nullptr);
    }
    if (installed & (1u << 4)) abilities |= 1u << 24;
    if (camera1 == 0x1621 || camera1 == 0x1801) abilities |= 1u << 28;
    if (camera1 == 0x1801) abilities |= 1u << 29;
    if (rec->displayType >= 1 && rec->displayType <= 4) {
      abilities |= 1u << 25;
      const auto display = static_cast<uint16_t>(rec->displayType);
      if (reader->WriteDeviceParam(20, &display) != 0) return fail(kDeviceFailed, "write device display type error");
    }
    const int32_t g2 = rec->abilityGroup2;
    if (g2 & 1) abilities |= 1u << 26;
    if (g2 & 4) abilities |= 1u << 27;
    if (g2 & 8) abilities |= 1u << 31;
    if (reader->WriteDeviceParam(5, &abilities) != 0) return fail(kDeviceFailed, "write device lights error");
    reader->UnInitialize();
  }
  if (IsRfsPid(newPid)) {
    Log("RP_FX_ChangeDevice: Write Installed lights {:#x}", static_cast<uint32_t>(rec->lightMask));
    const int32_t mask = rec->lightMask;
    if (reader->WriteDeviceParam(24, &mask) != 0) return fail(kDeviceFailed, "INSTALLED LIGHTS RFS write error");
  }
  if (rec->abilityGroup2 & 2) {
    abilities |= 1u << 30;
    if (reader->WriteDeviceParam(5, &abilities) != 0) return fail(kDeviceFailed, "write EFOV error");
  }
  uint8_t hwid[64] = {};
  uint32_t hwidLength = sizeof hwid;
  hw::HardwareNumberRequest request{&hwidLength, hwid};
  // A reader object that keeps no controller hardware number refuses the
  // parameter (-2): there is no number to copy into the unique ID, and the
  // identity written so far still gets its RAM mapping finished instead of
  // being reported as failed (and, on a flash, lost).
  if (const int32_t read = reader->ReadDeviceParam(19, &request); read == hw::kBadArgument) {
    Log("RP_FX_ChangeDevice: the reader keeps no hardware number; the unique ID stays as it is");
  } else if (read != 0) {
    return fail(kDeviceFailed, "hwid READ error");
  } else if (reader->WriteDeviceParam(23, hwid) != 0) {
    return fail(kDeviceFailed, "hwid write error");
  }
  const int32_t finish = kRamMappingFinish;
  if (reader->WriteDeviceParam(26, &finish) != 0) Log("RP_FX_ChangeDevice: Finish Ram mapping error");
  usb->Close();
  Log("RP_FX_ChangeDevice: END");
  return 0;
}

// ---------------------------------------------------------------------------

int32_t RP_FX_Write2Device(void* parameter) {
  Log("RP_FX_Write2Device: START");
  auto* req = static_cast<WriteRequest*>(parameter);
  if (!req || req->recordSize != static_cast<int32_t>(sizeof(WriteRequest))) return kUnsupported;
  const std::string path = PathText(req->path, sizeof req->path);
  std::shared_ptr<hw::IReaderDevice> reader;
  bool local = false;
  if (DevicePtr record = FindReaderDeviceByPath(path); record && record->Opened() && record->Reader()) {
    Log("RP_FX_Write2Device: Some device is opened");
    reader = record->Reader();
  } else {
    Log("RP_FX_Write2Device: Open and initialize device");
    reader = OpenReaderDevice(path.c_str(), 0);
    if (!reader) return kCannotOpen;
    local = true;
  }
  hw::UsbDeviceCommon* usb = reader->GetUsbDevice();
  if (!usb) return kCannotOpen;
  struct LocalClose {
    bool local;
    hw::IReaderDevice& reader;
    hw::UsbDeviceCommon* usb;
    ~LocalClose() {
      if (!local) return;
      reader.UnInitialize();
      usb->Close();
    }
  } closer{local, *reader, usb};
  if (local) {
    Log("RP_FX_Write2Device: USB Device is opened");
    if (reader->Initialize(Enumeration()) != 0) {
      Log("RP_FX_Write2Device: ERROR - could not initialize reader!!!");
      return kDeviceFailed;
    }
  }
  const int32_t start = kRamMappingStart;
  reader->WriteDeviceParam(26, &start);
  Log("RP_FX_Write2Device: RAM mapping enabled");
  int32_t result = 0;
  if (req->labelSerialSelected == 1) {
    char label[64];
    std::memcpy(label, req->labelSerial, sizeof label);
    label[63] = 0;
    result = reader->WriteDeviceParam(18, label);
    if (result != 0) Log("RP_FX_Write2Device: write error5, nRes = {}", result);
  }
  if (result == 0 && req->magneticSelected == 1) {
    int32_t magnetic = 0;
    std::memcpy(&magnetic, reinterpret_cast<const uint8_t*>(req) + offsetof(WriteRequest, magneticData), 4);
    result = reader->WriteDeviceParam(25, &magnetic);
    if (result != 0) Log("RP_FX_Write2Device: write error7, nRes = {}", result);
  }
  if (result == 0 && req->lightsSelected == 1) {
    uint32_t typeByte = 0;
    if (reader->ReadDeviceParam(4, &typeByte) != 0) return kDeviceFailed;
    uint16_t pid = 0;
    usb->GetInfo(2, &pid);
    uint32_t mask = 0;
    GetLightMaskBySetCode(GetSimpleDeviceType(typeByte, pid), req->lightSetCode, mask);
    if (IsSupportedReaderPid(pid)) {
      const uint32_t installed = InstalledLightsFromMask(mask);
      result = reader->WriteDeviceParam(10, &installed);
    } else if (IsRfsPid(pid)) {
      result = reader->WriteDeviceParam(24, &mask);
    }
    if (result != 0) Log("RP_FX_Write2Device: write error8, nRes = {}", result);
  }
  if (result == 0 && req->colourSelected != 0) {
    if (!usb->IsNewerFamily()) {
      result = kNoDisplayOrFocus;
    } else {
      result = reader->WriteDeviceParam(29, req->colourData);
    }
    if (result != 0) Log("RP_FX_Write2Device: write error10, nRes = {}", result);
  }
  const int32_t finish = kRamMappingFinish;
  if (reader->WriteDeviceParam(26, &finish) != 0) Log("RP_FX_Write2Device: Finish Ram mapping error");
  Log("RP_FX_Write2Device: END");
  return result;
}

// ---------------------------------------------------------------------------

namespace {

bool NeedsLights(int32_t code) {
  return code == 1 || code == 2 || code == 19 || code == 20 || code == 26 || code == 27;
}

int32_t RunSpecial(const SpecialCommandRecord& rec, hw::IReaderDevice& reader, hw::ILight* light,
                   hw::UsbDeviceCommon* usb) {
  const uint32_t size = rec.dataSize;
  auto* data = static_cast<uint8_t*>(rec.data);
  switch (rec.code) {
    case 1:
      return light && light->ExecuteCommand(4, nullptr) == 0 ? 0 : kDeviceFailed;
    case 2: {
      if (!light) return kDeviceFailed;
      hw::IndicatorDiode diode{3, 0, 0x44};
      const int32_t a = light->ExecuteCommand(5, &diode);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      diode.frequency = 0;
      const int32_t b = light->ExecuteCommand(5, &diode);
      return a == 0 && b == 0 ? 0 : kDeviceFailed;
    }
    case 7:
      if (!data || size != 8) return kUnsupported;
      return reader.ReadDeviceParam(15, data) == 0 ? 0 : kDeviceFailed;
    case 16: {
      if (!data || !rec.returnedLength) return kUnsupported;
      uint32_t length = size;
      hw::HardwareNumberRequest request{&length, data};
      const int32_t r = reader.ReadDeviceParam(19, &request);
      // A reader object that keeps no controller hardware number refuses
      // the parameter (-2, the request itself being whole): like a number
      // that is not available, the hardware has none.
      if (r == hw::kNotAvailable || r == hw::kBadArgument) return kNoDisplayOrFocus;
      if (r != 0) return kDeviceFailed;
      *rec.returnedLength = length;
      return 0;
    }
    case 17: {
      if (!data || size < 64) return kUnsupported;
      const int32_t r = reader.ReadDeviceParam(18, data);
      if (r == hw::kNoSuchHardware) return kNoDisplayOrFocus;
      if (r == hw::kBadArgument) return kUnsupported;
      return r == 0 ? 0 : kDeviceFailed;
    }
    case 19:
    case 20: {
      if (!data || size != 1) return kUnsupported;
      if (!light) return kDeviceFailed;
      uint8_t on = data[0] != 0 ? 1 : 0;
      return light->ExecuteCommand(rec.code == 19 ? 9 : 10, &on) == 0 ? 0 : kDeviceFailed;
    }
    case 21:
      return 0;
    case 24: {
      if (!data || size != 4) return kUnsupported;
      const int32_t r = reader.ReadDeviceParam(25, data);
      if (r == hw::kBadArgument) return kUnsupported;
      return r == 0 ? 0 : kDeviceFailed;
    }
    case 26: {
      if (!data || size < 2 || !light) return kUnsupported;
      uint16_t version = 0;
      const int32_t r = light->GetVersion(&version, true);
      std::memcpy(data, &version, 2);
      return r;
    }
    case 27: {
      if (!data || size < 4 || !light) return kUnsupported;
      uint16_t colourWord = 0, frequencyWord = 0;
      std::memcpy(&colourWord, data, 2);
      std::memcpy(&frequencyWord, data + 2, 2);
      Log("RP_FX_ExecuteSpecialCommand: Set diode color: {:#X} Frequency: {:#X} ", colourWord, frequencyWord);
      const uint8_t colour = static_cast<uint8_t>(colourWord & 0xFF);
      const uint8_t number = static_cast<uint8_t>(colourWord >> 8);
      const uint8_t frequency = static_cast<uint8_t>(((data[3] << 4) + (frequencyWord & 0x0F)) & 0xFF);
      Log("RP_FX_ExecuteSpecialCommand: Converted color. Num: {:#X} Color: {:#X} Frequency: {:#X} ", number, colour,
          frequency);
      hw::IndicatorDiode diode{colour, number, frequency};
      return light->ExecuteCommand(5, &diode) == 0 ? 0 : kDeviceFailed;
    }
    case 28: {
      hw::IMemory* memory = reader.GetMemory();
      if (!memory) return kNoHardware;
      if (data && size) {
        uint32_t s = size;
        return memory->ReadImage(data, &s);
      }
      if (!rec.returnedLength) return kUnsupported;
      return memory->ReadImage(nullptr, rec.returnedLength);
    }
    case 31:
      if (!GuardTextMatches(data, size, kRenumGuardText)) {
        Log("RP_FX_ExecuteSpecialCommand: SC_USB_RENUM - BAD parameter");
        return kUnsupported;
      }
      LogAt(Warning, "RP_FX_ExecuteSpecialCommand: SC_USB_RENUM on {}", PathText(rec.path, sizeof rec.path));
      return usb && usb->VendorRequest(kRenumRequest) == 0 ? 0 : kDeviceFailed;
    case 32: {
      if (!data || size < 1) return kUnsupported;
      hw::ISensor* sensor = reader.GetSensor(true);
      if (!sensor) return 0;
      uint8_t on = data[0];
      const int32_t r = sensor->SwitchRFID(18, &on);
      Log("RP_FX_ExecuteSpecialCommand: SC_SWITCH_RFID - Switch-{} RFID, nRes = {}", on ? "On" : "Off", r);
      return r == 0 ? 0 : kDeviceFailed;
    }
    default:
      return kNoDisplayOrFocus;
  }
}

}  // namespace

int32_t RP_FX_ExecuteSpecialCommand(void* parameter) {
  Log("RP_FX_ExecuteSpecialCommand: START");
  auto* rec = static_cast<SpecialCommandRecord*>(parameter);
  if (!rec) return kUnsupported;
  Log("RP_FX_ExecuteSpecialCommand: parameters OK");
  const std::string path = PathText(rec->path, sizeof rec->path);
  hw::InitializeRequest request = Enumeration();
  if (NeedsLights(rec->code)) {
    request = hw::InitializeRequest{};
    request.lights = true;
  }
  PathDevice device(path, request);
  if (!device.reader) return kCannotOpen;
  hw::ILight* light = nullptr;
  if (!device.local || NeedsLights(rec->code)) {
    light = device.reader->GetLightController(false);
    if (!light) light = device.reader->GetLightController(true);
    if (!light) return kNoHardware;
  }
  hw::UsbDeviceCommon* usb = device.reader->GetUsbDevice();
  if (device.local) {
    if (!usb) return kCannotOpen;
    Log("RP_FX_ExecuteSpecialCommand: USB Device is opened");
  }
  if (rec->code < 1 || rec->code > 32) return kUnsupported;
  if (device.initResult != 0) {
    Log("RP_FX_ExecuteSpecialCommand: ERROR - could not initialize reader!!!");
    return kDeviceFailed;
  }
  const int32_t result = RunSpecial(*rec, *device.reader, light, usb);
  Log("RP_FX_ExecuteSpecialCommand: END");
  return result;
}

// ---------------------------------------------------------------------------

int32_t RP_FX_EraseWholeDevice(void* parameter) {
  Log("RP_FX_EraseWholeDevice: START");
  auto* rec = static_cast<SpecialCommandRecord*>(parameter);
  if (!rec) return kUnsupported;
  if (!GuardTextMatches(rec->data, rec->dataSize, kEraseGuardText)) {
    Log("RP_FX_EraseWholeDevice: BAD IN parameter");
    return kUnsupported;
  }
  const std::string path = PathText(rec->path, sizeof rec->path);
  PathDevice device(path, Enumeration());
  if (!device.reader) return kCannotOpen;
  hw::IMemory* memory = device.reader->GetMemory();
  if (!memory) return kNoHardware;
  if (rec->code != 21) return kUnsupported;
  LogAt(Warning, "RP_FX_EraseWholeDevice: erasing the whole memory of the reader on {} (code {})", path, rec->code);
  const int32_t result = memory->EraseTotalMemory();
  Log("RP_FX_EraseWholeDevice: END");
  return result;
}

int32_t RP_FX_RestoreMemoryDump(void* parameter) {
  Log("RP_FX_RestoreMemoryDump: START");
  auto* rec = static_cast<SpecialCommandRecord*>(parameter);
  if (!rec) return kUnsupported;
  if (rec->code != 28) {
    Log("RP_FX_RestoreMemoryDump: BAD IN parameter");
    return kUnsupported;
  }
  const std::string path = PathText(rec->path, sizeof rec->path);
  PathDevice device(path, Enumeration());
  if (!device.reader) return kCannotOpen;
  hw::IMemory* memory = device.reader->GetMemory();
  if (!memory) return kNoHardware;
  int32_t result = 0;
  if (!rec->data || rec->dataSize == 0) {
    if (!rec->returnedLength) return kUnsupported;
    result = memory->ReadImage(nullptr, rec->returnedLength);
    Log("RP_FX_RestoreMemoryDump: END");
    return result;
  }
  uint32_t size = 0;
  result = memory->ReadImage(nullptr, &size);
  if (result != 0) return result;
  if (size != rec->dataSize) {
    Log("RP_FX_RestoreMemoryDump: BAD Length parameter");
    return kUnsupported;
  }
  uint8_t hwid[64] = {};
  uint32_t hwidLength = sizeof hwid;
  hw::HardwareNumberRequest request{&hwidLength, hwid};
  // Without the reader's own number the image cannot be matched to it: it
  // is not written.
  if (device.reader->ReadDeviceParam(19, &request) != 0 || hwidLength == 0) {
    Log("RP_FX_RestoreMemoryDump: ERROR - could not read the hardware number");
    return kDeviceFailed;
  }
  hw::UsbDeviceCommon* usb = device.reader->GetUsbDevice();
  const size_t at = usb && usb->IsNewerFamily() ? kHardwareNumberOffsetNewer : kHardwareNumberOffset;
  const auto* image = static_cast<const uint8_t*>(rec->data);
  if (at + hwidLength > rec->dataSize || std::memcmp(image + at, hwid, hwidLength) != 0) {
    Log("RP_FX_RestoreMemoryDump: HW ID of device and dump are INCOMPATIBLE!");
    return kForeignMemoryImage;
  }
  LogAt(Warning, "RP_FX_RestoreMemoryDump: writing a memory image of {} bytes to the reader on {} (code {})",
        rec->dataSize, path, rec->code);
  memory->EraseTotalMemory();
  result = memory->WriteImage(image, rec->dataSize);
  if (usb) usb->VendorRequest(kRenumRequest);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Log("RP_FX_RestoreMemoryDump: END");
  return result;
}

// ---------------------------------------------------------------------------

int32_t RP_FX_ChangeGMUD(void* parameter) {
  Log("RP_FX_ChangeGMUD: START");
  auto* rec = static_cast<IdentityChangeRecord*>(parameter);
  if (!rec) return kUnsupported;
  std::string path;
  const int32_t count = CountDriverDevices(path);
  if (count == 0) return kNoDeviceConnected;
  if (count > 1) return kMultipleReaders;
  PathDevice device(path, Enumeration());
  if (!device.reader) return kCannotOpen;
  if (!device.reader->GetMemory()) return kNoHardware;
  GuidAndTime identity{};
  if (device.reader->ReadDeviceParam(1, &identity) != 0) {
    Log("RP_FX_ChangeGMUD: Error1");
    return kDeviceFailed;
  }
  std::memcpy(identity.guid, rec->guid, 16);
  identity.time.v[0] = 2017;
  identity.time.v[1] = rec->month;
  identity.time.v[2] = 1;
  identity.time.v[3] = 11;
  if (device.reader->WriteDeviceParam(1, &identity) != 0) {
    Log("RP_FX_ChangeGMUD: Error2");
    return kDeviceFailed;
  }
  uint8_t user[16];
  std::memcpy(user, rec->userData, 16);
  if (device.reader->WriteDeviceParam(8, user) != 0) {
    Log("RP_FX_ChangeGMUD: Error3");
    return kDeviceFailed;
  }
  Log("RP_FX_ChangeGMUD: END");
  return 0;
}

// ---------------------------------------------------------------------------

int32_t RP_FX_GetCommonDeviceParam(void* parameter) {
  Log("RP_FX_GetCommonDeviceParam: START");
  auto* q = static_cast<CommonParamQuery*>(parameter);
  if (!q) return kUnsupported;
  const int32_t t = q->simpleDeviceType;
  auto in = [t](std::initializer_list<int32_t> list) {
    for (int32_t v : list)
      if (v == t) return true;
    return false;
  };
  auto answer = [q](int32_t a, int32_t b) {
    q->answer1 = a;
    q->answer2 = b;
  };
  switch (q->query) {
    case 1:
      if (t == 4) answer(3, 1);
      else if (in({5, 7, 12, 15, 16, 32, 41, 46, 47})) answer(1, 1);
      else if (t == 13) answer(9, 1);
      else if (t == 14) answer(5, 4);
      else if (in({37, 38, 63})) answer(3, 2);
      else answer(0, 0);
      break;
    case 2: {
      uint32_t mask = 0;
      GetLightMaskBySetCode(t, q->lightSetCode, mask);
      answer(static_cast<int32_t>(mask), static_cast<int32_t>(mask));
      break;
    }
    case 4:
      if (t == 4) answer(15, 1);
      else if (in({5, 7, 11, 12, 32, 40})) answer(7, 1);
      else if (in({8, 9, 10})) answer(128, 128);
      else if (in({13, 37, 38, 63})) answer(263, 1);
      else if (t == 14) answer(3, 1);
      else if (in({15, 16, 46, 47})) answer(135, 128);
      else if (t == 27) answer(112, 16);
      else if (in({41, 42})) answer(131, 128);
      else answer(0, 0);
      break;
    case 8:
      if (t == 12) answer(1, 1);
      else answer(0, 0);
      break;
    case 16:
      if (t < 8 || t > 63 || in({9, 10, 11, 12, 13, 15, 16, 32, 40, 41, 44, 46, 47, 55, 58, 62})) answer(1, 1);
      else if (t == 14) answer(5, 1);
      else if (in({28, 36})) answer(2, 0);
      else if (in({37, 38, 63})) answer(9, 1);
      else answer(0, 0);
      break;
    case 32:
      q->lightSetCode = GetLightSetCode(t, static_cast<uint32_t>(q->lightMask));
      break;
    default:
      Log("RP_FX_GetCommonDeviceParam: Command not supported");
      break;
  }
  Log("RP_FX_GetCommonDeviceParam: END");
  return 0;
}

// ---------------------------------------------------------------------------

int32_t RP_FX_ReadColorCorrectionMat(void* parameter, uint8_t lockMode, uint64_t device) {
  Log("RP_FX_ReadColorCorrectionMat: START");
  auto* req = static_cast<ColourMatrixRequest*>(parameter);
  if (!req || !req->descriptor) return kUnsupported;
  DevicePtr record = FindReaderDevice(lockMode, device);
  std::shared_ptr<hw::IReaderDevice> reader = record ? record->Reader() : nullptr;
  if (!reader) return kUnsupported;
  Log("RP_FX_ReadColorCorrectionMat: parameters OK");
  // The reader's parameter 29 takes the request with 32-bit flags; the
  // caller's record holds one flag byte (packed by the colour compensator),
  // so the block is built here rather than read past the caller's record.
  struct {
    uint8_t* request;
    uint32_t flags;
  } block{req->descriptor, req->flag};
  const int32_t r = reader->ReadDeviceParam(29, &block);
  if (r != 0) {
    Log("RP_FX_ReadColorCorrectionMat: ERROR = {}", r);
    return kDeviceFailed;
  }
  Log("RP_FX_ReadColorCorrectionMat: END");
  return 0;
}

}  // namespace korvane
