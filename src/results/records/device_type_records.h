// The capture-device information of a page: which device and camera made it
// and which image corrections were applied. The payload of the device-type
// result (type 82). Shared with host programs byte for byte, 4-byte packing.
//
// Ownership: a record owns its extension (`new`), which only copies of the
// record duplicate.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

// Plain data that some devices add to the record.
struct TDeviceTypeExtension {
  uint64_t words[6];
};

struct TDeviceTypeInfo {
  uint32_t devType;
  uint32_t cameraIndex;
  uint32_t bayerMatrix;
  uint32_t flip;
  uint32_t resultLightType;
  uint32_t devClass;
  uint32_t execLightCompensation;
  uint32_t execColorCompensation;
  uint32_t execContrastEnhancement;
  uint32_t execGrayFromColor;
  uint32_t lightOVDLevel;
  TDeviceTypeExtension* extension;  // may be null
  uint32_t devId;
  uint8_t uvBackgroundCompensated;
  uint32_t execGammaCorrection;
  uint8_t colorCalibrated;
  uint32_t calibrationVersion;
};

#pragma pack(pop)

static_assert(sizeof(TDeviceTypeExtension) == 48);
static_assert(offsetof(TDeviceTypeInfo, extension) == 44);
static_assert(offsetof(TDeviceTypeInfo, devId) == 52);
static_assert(offsetof(TDeviceTypeInfo, execGammaCorrection) == 60);
static_assert(sizeof(TDeviceTypeInfo) == 72);
