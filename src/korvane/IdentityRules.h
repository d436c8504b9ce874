// The identity of a reader from the values read from it: device-type byte,
// camera chip identifier, USB product identifier, GUID and device time,
// ability bits and installed lights. Pure functions over tables.
#pragma once

#include <array>
#include <cstdint>

namespace korvane {

// The device date as the identity stores it: year, month, day of week, day.
struct DeviceDate {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
};

// Device parameter 1: the GUID as stored, then the date and the time of day.
struct DeviceIdentity {
  uint8_t guid[16] = {};
  DeviceDate date;
  uint16_t timeOfDay[4] = {};  // hour, minute, second, milliseconds
};
static_assert(sizeof(DeviceIdentity) == 32);

bool IsSupportedReaderPid(uint16_t pid);
bool IsNewerFamilyPid(uint16_t pid);

// The device-type code of a model; 0 when the pair names none.
uint32_t GetDeviceTypeCode(uint32_t deviceTypeByte, uint32_t cameraId);

// Four bytes, least significant first: GUID bytes 8 and 9, the camera's
// prefix nibble over the low nibble of GUID byte 10, the month in BCD.
// 0 for a camera without a prefix.
uint32_t MakeDeviceSerialNumber(const uint8_t guid[16], const DeviceDate& date, uint32_t cameraId);

// The inputs of the device flags beyond the code, byte and abilities.
struct DeviceFlagInputs {
  uint32_t deviceTypeCode = 0;
  uint32_t deviceTypeByte = 0;
  uint32_t abilities = 0;
  int32_t specialCalibrationVersion = 0;
  uint16_t lightVersion = 0;
  uint8_t jpegCapability = 0;
};
uint32_t GetDeviceFlags(const DeviceFlagInputs& in);

// The default video modes of a code, 0-terminated; false when the code is
// not in the table (the modes stay 0).
bool GetDefaultModes(uint32_t deviceTypeCode, std::array<int32_t, 6>& modes);
// Removes the high-bandwidth modes unless the connection code is 4; true
// when one was removed.
bool StripModes(std::array<int32_t, 6>& modes, uint8_t connectionCode);

// The device list's light mask from the installed lights.
uint32_t GetListLightMask(uint32_t installedLights, uint32_t deviceTypeCode, uint32_t cameraId);

int32_t GetSimpleDeviceType(uint32_t deviceTypeByte, uint16_t pid);
int32_t GetLightSetCode(int32_t simpleDeviceType, uint32_t lightMask);
// Leaves `mask` as it was for the types whose codes are not all listed.
void GetLightMaskBySetCode(int32_t simpleDeviceType, int32_t lightSetCode, uint32_t& mask);

// The device-type byte and PID that turn a reader with these chips into the
// simple device type; -1 when it cannot be. Only the rows the rules give are
// known; every other combination answers -1.
int32_t GetDeviceTypeAndPid(int32_t simpleDeviceType, uint32_t cameraId1, uint32_t cameraId2, bool newerFamily,
                            uint8_t& deviceTypeByte, uint16_t& pid);

}  // namespace korvane
