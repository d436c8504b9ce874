#include "korvane/CameraTables.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace korvane {

namespace {

struct ModeSize {
  int32_t mode;
  int32_t width;
  int32_t height;
};

constexpr ModeSize kModes[] = {
    {1, 2048, 1536}, {2, 1280, 1024}, {3, 1024, 768},  {6, 640, 480},    {7, 2592, 1944},  {9, 3488, 2616},
    {10, 1744, 1308}, {12, 1280, 960}, {13, 1536, 500}, {15, 512, 384},  {17, 2300, 1350}, {18, 2592, 1728},
    {19, 1296, 972}, {20, 1150, 675}, {21, 648, 486},  {22, 4384, 3288}, {23, 1920, 1080}, {24, 3664, 2744},
    {25, 1832, 1372}, {28, 916, 686}, {29, 1296, 968}, {38, 4896, 3680}, {39, 2448, 1840}, {40, 1224, 920},
    {49, 4200, 3120}, {50, 2100, 1560}, {51, 3360, 2496}, {53, 4176, 3120}, {54, 2088, 1560},
};

// The devices whose single-side lights have their own codes.
constexpr uint32_t kSingleSideDevices[] = {17, 20, 21, 30, 32, 34, 36, 53, 54, 56, 57, 58, 67, 68, 84};

template <typename T, size_t N>
bool In(const T (&list)[N], T value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

constexpr uint32_t kNoBitWindowDevices[] = {22, 30, 32, 34, 45, 46, 53, 54, 57, 58, 62, 84};

constexpr SensorInterfacePreset kPresets[7] = {
    {0x03, 4, 3, 159, 0, 0, 0, 0, 2, 3264, 100}, {0x03, 4, 3, 159, 0, 0, 0, 0, 2, 1632, 100},
    {0x03, 4, 3, 159, 0, 0, 0, 0, 2, 4912, 20},  {0x26, 2, 1, 62, 0, 0, 0, 0, 0, 1920, 1},
    {0x26, 2, 1, 64, 0, 0, 0, 0, 2, 2592, 1},    {0x00, 2, 1, 64, 0, 0, 0, 0, 2, 2592, 100},
    {0x03, 4, 3, 159, 0, 0, 0, 0, 2, 2592, 120},
};

}  // namespace

int32_t GetVideoModeSize(int32_t mode, int32_t* width, int32_t* height, uint32_t* size) {
  if (!width || !height || !size) return -2;
  for (const ModeSize& m : kModes) {
    if (m.mode != mode) continue;
    *width = m.width;
    *height = m.height;
    *size = static_cast<uint32_t>(m.width) * static_cast<uint32_t>(m.height);
    return 0;
  }
  *width = 0;
  *height = 0;
  *size = 0;
  return -1;
}

int32_t GetLightModeByFlags(uint32_t f, uint32_t deviceType) {
  const bool single = In(kSingleSideDevices, deviceType);
  auto has = [f](uint32_t bits) { return (f & bits) == bits; };
  if (has(0x2 | 0x4) || has(0x800000)) return 1;
  if (has(0x400000)) return 39;
  if (has(0x8 | 0x10) || has(0x1000000)) return 2;
  if (has(0x400 | 0x800)) return 13;
  if (has(0x200)) return 4;
  if (has(0x1)) return 18;
  if (has(0x2)) return single ? 23 : 5;
  if (has(0x4)) return single ? 24 : 6;
  if (has(0x8)) return single ? 25 : 8;
  if (has(0x10)) return single ? 26 : 9;
  if (has(0x80)) return 3;
  if (has(0x400)) return 11;
  if (has(0x800)) return 12;
  if (has(0x20)) return 14;
  if (has(0x40)) return 15;
  if (has(0x100)) return 17;
  if (f == 0) return 0;
  if (f == 0x20000) return 37;
  if (f == 0x40000) return 38;
  if (has(0x200000)) return 33;
  if (has(0x10000000)) return 34;
  return 0;
}

int32_t GetLightMask(int32_t lightMode, int32_t cameraIndex, uint32_t deviceType) {
  if (deviceType == 30) {
    const bool first = cameraIndex == 0;
    switch (lightMode) {
      case 23:
      case 25:
      case 3:
        return first ? 32 : 16;
      case 24:
      case 26:
        return first ? 2 : 1;
      case 1:
      case 2:
      case 39:
        return first ? 34 : 17;
      case 14:
      case 15:
        return first ? 17 : 34;
      default:
        break;
    }
  }
  return lightMode == 18 ? 3 : 0;
}

bool SupportsBitWindowSelection(uint32_t deviceType, uint32_t chipVersion, uint32_t secondChipVersion) {
  if (In(kNoBitWindowDevices, deviceType)) return false;
  if (chipVersion == 0x5640) return false;
  if (chipVersion == 0x265 && secondChipVersion == 0x1457) return false;
  return true;
}

bool GetSensorInterfacePreset(uint32_t index, SensorInterfacePreset* record) {
  if (!record || index > 6) return false;
  *record = kPresets[index];
  return true;
}

}  // namespace korvane
