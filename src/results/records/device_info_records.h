// The description of the connected document reader (result type 31): model,
// lights, serial numbers, camera and names. Shared with host programs byte
// for byte, 4-byte packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

#pragma pack(push, 4)

struct TDeviceInfo {
  uint32_t DeviceType;
  uint32_t Lights;
  uint32_t SerialNumber;
  uint32_t Features;
  uint32_t DeviceCtrl;
  char* DirectShowName;
  char* SystemUID;
  char* Name;
  uint32_t AvailableVideoModes;
  uint64_t LabelSerialNumber;
  char* LabelSerialNumberStr;
  uint64_t CameraSerialNumber;
  GUID CameraGuid;
  uint8_t WillConnect;
};

#pragma pack(pop)

static_assert(offsetof(TDeviceInfo, DirectShowName) == 20);
static_assert(offsetof(TDeviceInfo, LabelSerialNumber) == 48);
static_assert(offsetof(TDeviceInfo, CameraGuid) == 72);
static_assert(sizeof(TDeviceInfo) == 92);
