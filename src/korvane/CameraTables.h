// The camera tables the command handlers and the camera drivers share: the
// frame size of every video mode, the light modes and masks of the caller's
// light flags, the 10-bit window test and the receiver presets of the
// camera bridge. Pure functions over fixed tables.
#pragma once

#include <cstdint>

namespace korvane {

// 0; -2 when an output is null (nothing written); -1 for a mode outside the
// table (the three outputs set to 0).
int32_t GetVideoModeSize(int32_t mode, int32_t* width, int32_t* height, uint32_t* size);

// The light mode of a set of light flags on a device type.
int32_t GetLightModeByFlags(uint32_t flags, uint32_t deviceType);

// The light mask handed with a light mode to the light controller.
int32_t GetLightMask(int32_t lightMode, int32_t cameraIndex, uint32_t deviceType);

// Whether the reader can choose which 8 of its 10 bits it transfers.
bool SupportsBitWindowSelection(uint32_t deviceType, uint32_t chipVersion, uint32_t secondChipVersion);

// The receiver preset of the camera bridge's MIPI CSI-2 receiver.
#pragma pack(push, 1)
struct SensorInterfacePreset {
  uint8_t dataFormat;
  uint8_t dataLanes;
  uint8_t pllPreDivider;
  uint16_t pllFeedbackDivider;
  uint8_t pllOutputRange;
  uint8_t csiClockDivider;
  uint8_t parallelClockDivider;
  uint16_t masterClockControl;
  uint8_t masterClockReferenceDivider;
  uint16_t horizontalResolution;
  uint16_t fifoDelay;
};
#pragma pack(pop)
static_assert(sizeof(SensorInterfacePreset) == 15);

// True after copying preset `index` (0 to 6) into the record; false for a
// null record or another index.
bool GetSensorInterfacePreset(uint32_t index, SensorInterfacePreset* record);

}  // namespace korvane
