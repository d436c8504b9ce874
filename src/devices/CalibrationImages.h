// The white-object calibration images of a reader: per light the full-size
// image and two colour-difference planes, as the colour compensator analyses
// them and the reader's calibration data keep them.
#pragma once

#include <cstdint>

#include "results/result_container.h"

#pragma pack(push, 4)
// One light: image 0 the full-size image, images 1 and 2 the colour planes
// (only for the white lights 2, 4, 6 and 0x800000).
struct TRawCalibrationImageEntry {
  uint32_t light;
  TRawImageContainer images[3];
};
// Up to seven lights.
struct TRawCalibrationImageSet {
  uint32_t count;
  TRawCalibrationImageEntry entries[7];
};
#pragma pack(pop)

// True for the lights with the two colour planes.
inline bool HasColourPlanes(uint32_t light) { return light == 2 || light == 4 || light == 6 || light == 0x800000; }
// Frees every image of every entry (blocks made with results::NewBytes).
void FreeCalibrationImages(TRawCalibrationImageSet& set);
