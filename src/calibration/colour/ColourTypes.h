// Shared vocabulary of the colour compensation: result codes, container
// types, light codes and families, and the calibration image record.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "results/records/device_type_records.h"
#include "results/result_container.h"

namespace colorcompensation {

// Result codes of the module and its operations.
inline constexpr int kOk = 0;
inline constexpr int kUnsupported = 1;
inline constexpr int kNoHologramOutput = -20500;
inline constexpr int kBadInput = -20501;
inline constexpr int kMismatch = -20502;
inline constexpr int kNotBuilt = -20503;
inline constexpr int kNoImage = -20504;
inline constexpr int kBadHologramFrame = -20507;
inline constexpr int kHologramSize = -20508;

// Container types.
inline constexpr uint32_t kRawImage = 1;
inline constexpr uint32_t kBayer = 24;
inline constexpr uint32_t kRawCalibrateImages = 65;
inline constexpr uint32_t kDeviceType = 82;
inline constexpr uint32_t kColorCalibrationInfo = 91;

// Light codes.
inline constexpr uint32_t kOff = 0;
inline constexpr uint32_t kWhiteTop = 2;
inline constexpr uint32_t kWhiteSide = 4;
inline constexpr uint32_t kWhiteFull = 6;
inline constexpr uint32_t kIrTop = 8;
inline constexpr uint32_t kIrSide = 16;
inline constexpr uint32_t kIrFull = 24;
inline constexpr uint32_t kUv = 128;
inline constexpr uint32_t kAxialFirst = 1024;
inline constexpr uint32_t kAxialSecond = 2048;
inline constexpr uint32_t kOvdFirst = 0x20000;
inline constexpr uint32_t kOvdSecond = 0x40000;
inline constexpr uint32_t kWhiteObl = 0x200000;
inline constexpr uint32_t kWhiteSpecial = 0x400000;
inline constexpr uint32_t kWhiteFront = 0x800000;
inline constexpr uint32_t kIrFront = 0x1000000;
inline constexpr uint32_t kIr870Obl = 0x10000000;
inline constexpr uint32_t kLightMask = 0x0FFFFFFF;

// Any infrared bit: the frame gets one channel and no gamma.
inline constexpr uint32_t kInfraredBits = kIrTop | kIrSide | kIrFront | kIr870Obl;
// The white lights whose calibration carries colour maps.
inline constexpr uint32_t kColourLights = kWhiteTop | kWhiteSide | kWhiteObl | kWhiteSpecial | kWhiteFront;

inline bool IsInfrared(uint32_t light) { return (light & kInfraredBits) != 0; }

enum class LightFamily { None, White, Infrared, Axial };

// Whether a requested light selects the family; a light with the bits of
// several families selects each of them.
inline bool SelectsFamily(uint32_t light, LightFamily family) {
  switch (family) {
    case LightFamily::White: return (light & 6) == 6 || (light & kWhiteFront) || (light & kWhiteSpecial);
    case LightFamily::Infrared: return (light & 24) == 24 || (light & kIrFront);
    case LightFamily::Axial: return (light & 0xC00) == 0xC00 || (light & 0x200);
    default: return false;
  }
}

// The first family a requested light selects, tested white, infrared,
// axial.
inline LightFamily SelectedFamily(uint32_t light) {
  for (LightFamily f : {LightFamily::White, LightFamily::Infrared, LightFamily::Axial})
    if (SelectsFamily(light, f)) return f;
  return LightFamily::None;
}

// The family a container's light belongs to (top four bits cleared).
inline LightFamily MemberFamily(uint32_t light) {
  switch (light & kLightMask) {
    case 6: case 0x200000: case 0x400000: case 0x800000: case 0x800006:
      return LightFamily::White;
    case 24: case 0x1000000: case 0x1000018: case 0x10000000:
      return LightFamily::Infrared;
    case 0x200: case 0xC00: case 0xE00:
      return LightFamily::Axial;
    default:
      return LightFamily::None;
  }
}

#pragma pack(push, 4)
// One calibration image record (the payload of container type 65): the
// light, the main image and the red and blue planes. An image whose pixel
// pointer is null is absent.
struct CalibrateImageRecord {
  uint32_t light;
  TRawImageContainer main;
  TRawImageContainer red;
  TRawImageContainer blue;
};
#pragma pack(pop)
static_assert(sizeof(CalibrateImageRecord) == 52);

inline constexpr int kCalibrateSlots = 7;

// The device-type record's fields under the names the colour compensation
// gives them (the record is the tree's TDeviceTypeInfo, read by position).
inline uint32_t DeviceType(const TDeviceTypeInfo& r) { return r.devType; }
inline uint32_t PageIndex(const TDeviceTypeInfo& r) { return r.cameraIndex; }
inline int32_t BayerKind(const TDeviceTypeInfo& r) { return static_cast<int32_t>(r.bayerMatrix); }
inline uint32_t RequestLight(const TDeviceTypeInfo& r) { return r.resultLightType; }
inline bool NewGeneration(const TDeviceTypeInfo& r) { return (r.calibrationVersion & 0x80000000u) != 0; }
// The caller's 3x4 twist matrix (12 floats) or null.
inline const float* CallerTwistMatrix(const TDeviceTypeInfo& r) {
  return r.extension ? reinterpret_cast<const float*>(r.extension->words) : nullptr;
}

}  // namespace colorcompensation
