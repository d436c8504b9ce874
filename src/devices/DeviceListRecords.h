// The device lists of the own readers' control library, as both sides see
// them: the fixed 50-slot list the main library hands in zeroed (commands 11
// and 42) and the 844-byte information records of the list the control
// library owns (commands 54 and 89). Fixed-width fields, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reader_list {

inline constexpr size_t kSlots = 50;
inline constexpr size_t kPathLength = 256;
inline constexpr size_t kModesPerSlot = 6;

struct DeviceListRecord {
  int32_t deviceType[kSlots];               // device-type code, 0 = none
  char path[kSlots][kPathLength];           // device interface path
  int32_t modes[kSlots][kModesPerSlot];     // default video modes, 0-terminated
  int32_t lightMask[kSlots];
  int32_t firmwareVersion[kSlots];
  int32_t freeEeprom[kSlots];
  uint32_t serialNumber[kSlots];
  char pathCopy[kSlots][kPathLength];
  int32_t deviceFlags[kSlots];
  int32_t extraFlags[kSlots];               // bit 0: a high-bandwidth mode was removed
  uint8_t guid[kSlots][16];                 // as the device stores it (command 42 only)
};

static_assert(offsetof(DeviceListRecord, deviceType) == 0);
static_assert(offsetof(DeviceListRecord, path) == 200);
static_assert(offsetof(DeviceListRecord, modes) == 13000);
static_assert(offsetof(DeviceListRecord, lightMask) == 14200);
static_assert(offsetof(DeviceListRecord, firmwareVersion) == 14400);
static_assert(offsetof(DeviceListRecord, freeEeprom) == 14600);
static_assert(offsetof(DeviceListRecord, serialNumber) == 14800);
static_assert(offsetof(DeviceListRecord, pathCopy) == 15000);
static_assert(offsetof(DeviceListRecord, deviceFlags) == 27800);
static_assert(offsetof(DeviceListRecord, extraFlags) == 28000);
static_assert(offsetof(DeviceListRecord, guid) == 28200);
static_assert(sizeof(DeviceListRecord) == 29000);

#pragma pack(push, 4)
struct DeviceInfoRecord {
  int32_t recordSize;            // 844 once the device was initialised
  char path[256];
  char description[256];
  uint8_t guid[16];              // as the device stores it
  uint16_t deviceTime[8];        // year, month, day of week, day, hour, minute, second, ms
  uint8_t hardwareId[64];
  uint8_t hardwareIdLength;
  uint8_t reserved0[3];
  int32_t firmwareVersion;
  int32_t simpleDeviceType;
  int32_t lightMask;
  int32_t abilityGroup1;
  uint8_t reserved1[28];
  char labelSerial[64];
  uint8_t reserved2[16];
  int32_t featureFlags;
  uint8_t newPidFlag;
  uint8_t reserved3[3];
  uint32_t serialNumber;
  int32_t displayType;
  int32_t abilityGroup2;
  uint8_t userData[16];
  uint8_t settingsStatus[16];
  int32_t magneticData;
  int32_t lightSetCode;
  uint16_t i2cWord;
  uint8_t reserved4[2];
  int32_t lensType;
  int32_t spectrometerType;
  char spectrometerSerial[32];
};
#pragma pack(pop)

static_assert(offsetof(DeviceInfoRecord, path) == 4);
static_assert(offsetof(DeviceInfoRecord, description) == 260);
static_assert(offsetof(DeviceInfoRecord, guid) == 516);
static_assert(offsetof(DeviceInfoRecord, deviceTime) == 532);
static_assert(offsetof(DeviceInfoRecord, hardwareId) == 548);
static_assert(offsetof(DeviceInfoRecord, hardwareIdLength) == 612);
static_assert(offsetof(DeviceInfoRecord, firmwareVersion) == 616);
static_assert(offsetof(DeviceInfoRecord, simpleDeviceType) == 620);
static_assert(offsetof(DeviceInfoRecord, lightMask) == 624);
static_assert(offsetof(DeviceInfoRecord, abilityGroup1) == 628);
static_assert(offsetof(DeviceInfoRecord, labelSerial) == 660);
static_assert(offsetof(DeviceInfoRecord, featureFlags) == 740);
static_assert(offsetof(DeviceInfoRecord, newPidFlag) == 744);
static_assert(offsetof(DeviceInfoRecord, serialNumber) == 748);
static_assert(offsetof(DeviceInfoRecord, displayType) == 752);
static_assert(offsetof(DeviceInfoRecord, abilityGroup2) == 756);
static_assert(offsetof(DeviceInfoRecord, userData) == 760);
static_assert(offsetof(DeviceInfoRecord, settingsStatus) == 776);
static_assert(offsetof(DeviceInfoRecord, magneticData) == 792);
static_assert(offsetof(DeviceInfoRecord, lightSetCode) == 796);
static_assert(offsetof(DeviceInfoRecord, i2cWord) == 800);
static_assert(offsetof(DeviceInfoRecord, lensType) == 804);
static_assert(offsetof(DeviceInfoRecord, spectrometerType) == 808);
static_assert(offsetof(DeviceInfoRecord, spectrometerSerial) == 812);
static_assert(sizeof(DeviceInfoRecord) == 844);

// The parameter of commands 54 and 89: the library's array and its count.
struct DeviceInfoList {
  DeviceInfoRecord* records;
  int32_t count;
};
static_assert(offsetof(DeviceInfoList, count) == 8);

}  // namespace reader_list
