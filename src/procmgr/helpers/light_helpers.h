// Light families and their order of preference, the page image of a light
// with the fallbacks the callers choose, and the names of lights and of the
// image-quality commands for log lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/result_container.h"

namespace rclhelp {

// 6, 0x800000, 4, 2, 32, 0x400000, 0x4000006.
const std::vector<uint32_t>& whiteLightFamily();
// 24, 0x1000000, 16, 8, 64, 0x10000000.
std::vector<uint32_t> getIrLights();
// The infrared family followed by White_Gray (0x2000000).
std::vector<uint32_t> getIrLightsAndWhiteGray();
// The family of the light (whole light compared), else the light alone.
std::vector<uint32_t> getLightGroup(uint32_t light);
// The buffer of the list's first raw image of the light (flag bits of the
// stored lights cleared); else, for a white light, the first image of the
// white family (White_Gray in front when `grayFirstForWhite`, the infrared
// family behind when `irAfterWhite`); for an infrared light the first of the
// infrared family, else of White_Gray when `grayForIr`, else of the white
// family when `whiteForIr`. Null otherwise.
TRawImageContainer* findRawImageByLight(const TResultContainerList* list, uint32_t light, bool grayForIr,
                                        bool grayFirstForWhite, bool irAfterWhite, bool whiteForIr);
// "White_Full", "IR_Full", ...; "<unknown>" for other codes (flag bits too).
std::string getLightName(uint32_t light);
// "ePC_ImageQuality_Init", ...; the code in decimal for other codes.
std::string getImageQualityCommandName(int32_t command);

}  // namespace rclhelp
