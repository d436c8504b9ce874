// The enumeration commands: the fixed 50-slot list of supported readers
// (commands 11 and 42) and the library-owned information records of every
// device of the camera driver (commands 54 and 89).
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "devices/DeviceListRecords.h"
#include "korvane/Commands.h"
#include "korvane/IdentityRules.h"
#include "korvane/KorvaneLog.h"
#include "korvane/hw/HardwareFactory.h"
#include "platform/guid.h"

namespace korvane {

namespace {

using reader_list::DeviceInfoList;
using reader_list::DeviceInfoRecord;
using reader_list::DeviceListRecord;

// The list of commands 54 and 89; one enumeration at a time.
struct InfoListSlot {
  std::mutex commandMutex;  // serialises the two commands
  std::mutex mutex;         // guards the array
  std::vector<DeviceInfoRecord> records;
};

InfoListSlot& InfoList() {
  static InfoListSlot slot;
  return slot;
}

std::string GuidText(const uint8_t guid[16]) { return platform::GuidCanonicalText(platform::GuidFromStoredBytes(guid)); }

void CopyText(char* to, size_t capacity, const char* from) {
  std::memset(to, 0, capacity);
  std::strncpy(to, from, capacity - 1);
}

bool IsLightSetPid(uint16_t pid) {
  for (uint16_t p : {0xE237, 0xE244, 0xE2A1, 0xE337, 0xE344, 0xE3A1})
    if (p == pid) return true;
  return false;
}

bool IsFeaturePid(uint16_t pid) {
  for (uint16_t p : {0xE222, 0xE231, 0xE238, 0xE2A3, 0xE322, 0xE331, 0xE338, 0xE3A3})
    if (p == pid) return true;
  return false;
}

// One device of the 50-slot list; an answer other than 1 ends the command.
constexpr int32_t kNextDevice = 1;

int32_t ListOne(DeviceListRecord& list, const hw::DriverDeviceList& found, int32_t i, uint8_t mode) {
  std::shared_ptr<hw::IReaderDevice> reader = OpenReaderDevice(found.paths[i], 0);
  if (!reader) return kNextDevice;
  Log("RP_FX_GetDevicesList: Reader opened, number = {}", i);
  hw::UsbDeviceCommon* usb = reader->GetUsbDevice();
  hw::InitializeRequest enumerate;
  enumerate.onlyEnumerate = true;
  if (!usb || reader->Initialize(enumerate) != 0) {
    if (usb) usb->Close();
    return kNextDevice;
  }
  // Whatever ends this device closes its USB connection.
  struct Closer {
    hw::UsbDeviceCommon* usb;
    ~Closer() { usb->Close(); }
  } closer{usb};
  CopyText(list.path[i], sizeof list.path[i], found.paths[i]);
  CopyText(list.pathCopy[i], sizeof list.pathCopy[i], found.paths[i]);
  uint8_t connection = 0;
  usb->GetInfo(6, &connection);
  if (hw::IFirmware* firmware = reader->GetFirmware()) {
    uint32_t version = 0, memory = 0;
    if (firmware->GetVersion(&version) == 0) {
      Log("RP_FX_GetDevicesList: Firmware version = {:#04x}", version);
    } else {
      Log("RP_FX_GetDevicesList: ERROR - Could not get Firmware version");
      version = 0;
    }
    if (firmware->GetAvailableMemory(&memory) == 0) {
      Log("RP_FX_GetDevicesList: Avaialble memory in EEPROM = {}", memory);
    } else {
      Log("RP_FX_GetDevicesList: ERROR - Could not get available memory in EEPROM");
      memory = 0;
    }
    list.firmwareVersion[i] = static_cast<int32_t>(version);
    list.freeEeprom[i] = static_cast<int32_t>(memory);
  }
  hw::IVideoChip* chip = reader->GetVideoChip();
  uint32_t cameraId = 0;
  if (!chip || chip->GetVersion(&cameraId, nullptr) != 0) return kDeviceFailed;
  Log("RP_FX_GetDevicesList: Camera ID = {:04X}", cameraId);
  list.deviceType[i] = 0;
  uint32_t typeByte = 0;
  if (reader->ReadDeviceParam(4, &typeByte) != 0) return kDeviceFailed;
  Log("RP_FX_GetDevicesList: DeviceType = {:#X}, ChipVersion = {:#X}", typeByte, cameraId);
  const uint32_t code = GetDeviceTypeCode(typeByte, cameraId);
  list.deviceType[i] = static_cast<int32_t>(code);
  Log("RP_FX_GetDevicesList: Device ID = {:#X}", code);
  if (code == 0) {
    Log("RP_FX_GetDevicesList: ERROR - Could not recognized model");
    return 0;
  }
  DeviceIdentity identity;
  if (reader->ReadDeviceParam(1, &identity) != 0) return kDeviceFailed;
  Log("RP_FX_GetDevicesList: Device FULL GUID = {}", GuidText(identity.guid));
  Log("RP_FX_GetDevicesList: Device time = {:02d}.{:02d}.{:04d}", identity.date.day, identity.date.month,
      identity.date.year);
  if (mode == 1) std::memcpy(list.guid[i], identity.guid, 16);
  const uint32_t serial = MakeDeviceSerialNumber(identity.guid, identity.date, cameraId);
  list.serialNumber[i] = serial;
  Log("RP_FX_GetDevicesList: Device S/N = {0:#X} ({0})", serial);
  uint32_t abilities = 0;
  if (reader->ReadDeviceParam(5, &abilities) != 0) {
    Log("RP_FX_GetDevicesList: Could not get device abilities");
    return kDeviceFailed;
  }
  Log("RP_FX_GetDevicesList: Device abilities = {:#X}", abilities);
  DeviceFlagInputs inputs;
  inputs.deviceTypeCode = code;
  inputs.deviceTypeByte = typeByte;
  inputs.abilities = abilities;
  if (usb->IsNewerFamily()) {
    int32_t special = 0;
    if (reader->ReadDeviceParam(35, &special) != 0) {
      Log("RP_FX_GetDevicesList: Could not get device param");
      return kDeviceFailed;
    }
    inputs.specialCalibrationVersion = special;
  }
  if (code == 0xD578115) {
    if (hw::ILight* light = reader->GetLightController(true)) {
      light->SetLock(&usb->DeviceLock());
      light->SetAuxHandle(reader->GetI2C());
      uint16_t version = 0;
      if (light->GetVersion(&version, true) == 0) inputs.lightVersion = version;
    }
  }
  uint8_t jpeg = 0;
  usb->GetInfo(11, &jpeg);
  inputs.jpegCapability = jpeg;
  const uint32_t flags = GetDeviceFlags(inputs);
  if (flags & (1u << 13)) Log("RP_FX_GetDevicesList: Device can do jpeg");
  std::array<int32_t, 6> modes{};
  if (!GetDefaultModes(code, modes)) Log("RP_FX_GetDevicesList: ERROR - Device ID {:#X} was not recognized", code);
  if (StripModes(modes, connection)) list.extraFlags[i] |= 1;
  std::memcpy(list.modes[i], modes.data(), sizeof list.modes[i]);
  list.deviceFlags[i] = static_cast<int32_t>(flags);
  Log("RP_FX_GetDevicesList: Get available lights");
  uint32_t installed = 0;  // device parameter 10 is 32 bits wide
  if (reader->ReadDeviceParam(10, &installed) != 0) {
    list.lightMask[i] = 0;
  } else {
    Log("RP_FX_GetDevicesList: Installed lights = {:#X}", installed);
    const uint32_t mask = GetListLightMask(installed, code, cameraId);
    list.lightMask[i] = static_cast<int32_t>(mask);
    Log("RP_FX_GetDevicesList: Device has got lights = {:#X}", mask);
  }
  return kNextDevice;
}

// One information record; 0 or a failure that ends the command.
int32_t InfoOne(DeviceInfoRecord& record, const hw::DriverDeviceList& found, int32_t i, uint8_t mode) {
  std::shared_ptr<hw::IReaderDevice> reader = OpenReaderDevice(found.paths[i], 0);
  if (!reader) return 0;
  Log("RP_FX_GetDevicesListAll: Reader opened, number = {}", i);
  hw::UsbDeviceCommon* usb = reader->GetUsbDevice();
  hw::InitializeRequest enumerate;
  enumerate.onlyEnumerate = true;
  if (!usb || reader->Initialize(enumerate) != 0) {
    reader->UnInitialize();
    if (usb) usb->Close();
    return 0;
  }
  auto fatal = [&]() {
    usb->Close();
    return kDeviceFailed;
  };
  record.recordSize = sizeof(DeviceInfoRecord);
  CopyText(record.description, sizeof record.description, found.descriptions[i]);
  CopyText(record.path, sizeof record.path, found.paths[i]);
  if (hw::IFirmware* firmware = reader->GetFirmware()) {
    uint32_t version = 0;
    if (firmware->GetVersion(&version) == 0) {
      Log("RP_FX_GetDevicesListAll: Firmware version = {:04x}", version);
    } else {
      Log("RP_FX_GetDevicesListAll: ERROR - Could not get Firmware version");
      version = 0;
    }
    record.firmwareVersion = static_cast<int32_t>(version);
  }
  DeviceIdentity identity;
  if (reader->ReadDeviceParam(1, &identity) != 0) return fatal();
  Log("RP_FX_GetDevicesListAll: Device FULL GUID = {}", GuidText(identity.guid));
  Log("RP_FX_GetDevicesListAll: Device time = {:02d}.{:02d}.{:04d}", identity.date.day, identity.date.month,
      identity.date.year);
  std::memcpy(record.guid, identity.guid, 16);
  record.deviceTime[0] = identity.date.year;
  record.deviceTime[1] = identity.date.month;
  record.deviceTime[2] = identity.date.dayOfWeek;
  record.deviceTime[3] = identity.date.day;
  std::memcpy(&record.deviceTime[4], identity.timeOfDay, sizeof identity.timeOfDay);
  if (mode == 1) {
    record.serialNumber = 0xFFFFFFFF;
  } else {
    uint32_t cameraId = 0;
    if (hw::IVideoChip* chip = reader->GetVideoChip(); !chip || chip->GetVersion(&cameraId, nullptr) != 0)
      cameraId = 0;
    Log("RP_FX_GetDevicesListAll: Camera ID = {:04X}", cameraId);
    record.serialNumber = MakeDeviceSerialNumber(identity.guid, identity.date, cameraId);
    Log("RP_FX_GetDevicesListAll: Device S/N = {:#X} ({})", record.serialNumber, record.serialNumber);
  }
  char label[65] = {};
  if (reader->ReadDeviceParam(18, label) != 0) return fatal();
  Log("RP_FX_GetDevicesListAll: Device label serial number = {}", std::string(label, strnlen(label, 64)));
  std::memcpy(record.labelSerial, label, 64);
  uint8_t hardware[8] = {};
  uint32_t hardwareLength = sizeof hardware;
  hw::HardwareNumberRequest request{&hardwareLength, hardware};
  const int32_t hardwareRead = reader->ReadDeviceParam(19, &request);
  if (hardwareRead == 0) {
    const uint32_t n = std::min<uint32_t>(hardwareLength, sizeof hardware);
    std::memcpy(record.hardwareId, hardware, n);
    record.hardwareIdLength = static_cast<uint8_t>(n);
  } else if (hardwareRead != hw::kNotAvailable && hardwareRead != hw::kBadArgument) {
    // The reader object of the camera driver's readers keeps no controller
    // hardware number (it refuses the parameter with -2): like a number that
    // is not available, that leaves the record without one rather than
    // failing every reader's record.
    return fatal();
  }
  uint32_t typeByte = 0;
  uint16_t pid = 0;
  if (reader->ReadDeviceParam(8, record.userData) != 0 || reader->ReadDeviceParam(4, &typeByte) != 0 ||
      usb->GetInfo(2, &pid) != 0)
    return fatal();
  record.simpleDeviceType = GetSimpleDeviceType(typeByte, pid);
  uint32_t magnetic = 0, abilities = 0;
  if (reader->ReadDeviceParam(25, &magnetic) != 0 || reader->ReadDeviceParam(5, &abilities) != 0) return fatal();
  record.magneticData = static_cast<int32_t>(magnetic);
  auto group = [&](std::initializer_list<int> bits) {
    int32_t out = 0, at = 0;
    for (int bit : bits) {
      if (abilities & (1u << bit)) out |= 1 << at;
      ++at;
    }
    return out;
  };
  record.abilityGroup1 = group({20, 21, 23, 22});
  record.abilityGroup2 = group({26, 30, 27, 31});
  int32_t lens = 0, spectrometer = 0;
  if (reader->ReadDeviceParam(37, &lens) == 0) record.lensType = lens;
  if (reader->ReadDeviceParam(39, &spectrometer) == 0) record.spectrometerType = spectrometer;
  char spectrometerSerial[33] = {};
  if (reader->ReadDeviceParam(38, spectrometerSerial) == 0)
    std::memcpy(record.spectrometerSerial, spectrometerSerial, strnlen(spectrometerSerial, 32));
  if (IsSupportedReaderPid(pid)) {
    uint32_t installed = 0;  // device parameter 10 is 32 bits wide
    if (reader->ReadDeviceParam(10, &installed) != 0) return fatal();
    const uint32_t mask = (installed & 0x3Fu) | ((installed & 0x100u) ? 1u << 11 : 0) |
                          ((installed & 0x200u) ? 1u << 12 : 0);
    record.lightMask = static_cast<int32_t>(mask);
    record.lightSetCode = GetLightSetCode(record.simpleDeviceType, mask);
    uint16_t display = 0;
    if (abilities & (1u << 25)) {
      if (reader->ReadDeviceParam(20, &display) != 0) return fatal();
      record.displayType = display;
    }
    record.featureFlags = IsFeaturePid(pid) ? 3 : 1;
    if ((abilities & (1u << 25)) && display != 0) record.featureFlags |= 4;
    uint8_t status[16] = {};
    if (reader->ReadDeviceParam(3, status) == 0) std::memcpy(record.settingsStatus, status, 16);
    if (hw::II2C* i2c = reader->GetI2C()) {
      const uint8_t command = 0x11;
      uint8_t answer[2] = {};
      if (i2c->ExecuteCommand(0x0422, &command, 1, answer, 2) == 0)
        record.i2cWord = static_cast<uint16_t>(answer[0] | (answer[1] << 8));
    }
  } else if (IsLightSetPid(pid)) {
    uint32_t lights = 0;
    if (reader->ReadDeviceParam(24, &lights) != 0) return fatal();
    record.lightMask = static_cast<int32_t>(lights);
    record.lightSetCode = GetLightSetCode(record.simpleDeviceType, lights);
  }
  reader->UnInitialize();
  usb->Close();
  return 0;
}

}  // namespace

int32_t RP_FX_GetDevicesList(void* parameter, uint8_t mode) {
  Log("RP_FX_GetDevicesList: START");
  if (!parameter) return kUnsupported;
  auto& list = *static_cast<DeviceListRecord*>(parameter);
  Log("RP_FX_GetDevicesList: parameters OK");
  auto found = std::make_unique<hw::DriverDeviceList>();
  std::memset(found.get(), 0, sizeof *found);
  int32_t count = 0;
  if (hw::EnumerateDriverDevices(found.get(), &count, false) != 0) count = 0;
  count = std::max(0, std::min<int32_t>(count, static_cast<int32_t>(reader_list::kSlots)));
  for (size_t i = 0; i < reader_list::kSlots; ++i) {
    list.deviceType[i] = 0;
    list.path[i][0] = 0;
    std::memset(list.modes[i], 0, sizeof list.modes[i]);
    list.lightMask[i] = 0;
    list.extraFlags[i] = 0;
  }
  Log("RP_FX_GetDevicesList: Number of connecting devices - {}", count);
  if (count == 0) {
    Log("RP_FX_GetDevicesList: END");
    return 0;
  }
  Log("RP_FX_GetDevicesList: Get devices properties");
  for (int32_t i = 0; i < count; ++i) {
    const int32_t result = ListOne(list, *found, i, mode);
    if (result != kNextDevice) return result;
  }
  Log("RP_FX_GetDevicesList: END");
  return 0;
}

int32_t RP_FX_GetDevicesListAll(void* parameter, uint8_t mode) {
  InfoListSlot& slot = InfoList();
  std::lock_guard<std::mutex> serial(slot.commandMutex);
  Log("RP_FX_GetDevicesListAll: START");
  FreeDeviceInfoList();
  if (!parameter) return kUnsupported;
  auto& out = *static_cast<DeviceInfoList*>(parameter);
  Log("RP_FX_GetDevicesListAll: parameters OK");
  GetUsbObserver();
  auto found = std::make_unique<hw::DriverDeviceList>();
  std::memset(found.get(), 0, sizeof *found);
  int32_t count = 0;
  if (hw::EnumerateDriverDevices(found.get(), &count, true) != 0) count = 0;
  count = std::max(0, std::min<int32_t>(count, 50));
  Log("RP_FX_GetDevicesListAll: Number of connecting devices - {}", count);
  if (count == 0) return kNoDeviceConnected;
  DeviceInfoRecord* records = nullptr;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.records.assign(static_cast<size_t>(count), DeviceInfoRecord{});
    records = slot.records.data();
  }
  out.records = records;
  out.count = count;
  Log("RP_FX_GetDevicesListAll: Get devices properties");
  for (int32_t i = 0; i < count; ++i) {
    const int32_t result = InfoOne(records[i], *found, i, mode);
    if (result != 0) return result;
  }
  Log("RP_FX_GetDevicesListAll: END");
  return 0;
}

void MakeDeviceInfoList() { InfoList(); }

void FreeDeviceInfoList() {
  InfoListSlot& slot = InfoList();
  std::lock_guard<std::mutex> lock(slot.mutex);
  std::vector<DeviceInfoRecord>().swap(slot.records);
}

}  // namespace korvane
