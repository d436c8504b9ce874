// The colour compensation settings of one reader type, their defaults and
// their reading from ColorCompensation.ini.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "authenticity/config/ConfigFile.h"
#include "results/result_container.h"

namespace colorcompensation {

struct ColorCompensationSettings {
  bool DELETE_HOT_PIXELS_UV = false;
  int32_t LIGHT_OVD_Level = 75;
  bool AUTOCONTRAST_UV = false;
  int32_t LIGHT_INCREASE_UV = 75;
  int32_t LIGHT_DECREASE_UV = 75;
  bool DEBUG_SAVE_IMAGES = false;
  std::string deviceTypeName = "ZOMA_DeviceType_FX_QR12_115";
  uint32_t deviceTypeCode = 0xD812115;
  int32_t MatrixType = 3;
  int32_t BayerType = 2;  // Bayer kind: 1 GBRG, 2 GRBG, 3 BGGR, 4 RGGB, 0 none
  bool AutoContrastIR = false;
  int32_t LIGHT_MAX_W = 240;
  int32_t LIGHT_MIN_W = 110;
  int32_t LIGHT_MIN_WS = 80;
  int32_t LIGHT_MAX_IR = 240;
  int32_t LIGHT_MIN_IR = 110;
  int32_t LIGHT_MIN_IRST = 80;
  int32_t LIGHT_ZERRO_W = 48;
  int32_t LIGHT_ZERRO_WST = 48;
  int32_t LIGHT_ZERRO_IR = 48;
  int32_t LIGHT_ZERRO_IRST = 48;
  int32_t LIGHT_ZERRO_UV = 48;
};

using IniSections = authconfig::ConfigSections;

// The sections of an INI text: lines trimmed of surrounding blanks, ';'
// comments, names and values kept byte for byte around the '='. Throws
// authconfig::ConfigFileError for a repeated section or key and for a key
// line before the first section.
IniSections parseIniText(std::string_view text);

void setDefaultColorCompensationSettings(ColorCompensationSettings& settings);

// The file's Bayer layout number (0-3) as a Bayer kind.
int32_t BayerKindFromFileNumber(int64_t number);

// Reads the settings for the device type from an INI text: 0, or -20504
// when [MatrixType], [BayerType] or [DevicesList] is missing or empty (the
// defaults then stay). Throws as parseIniText does.
int readColorCompensationText(ColorCompensationSettings& settings, uint32_t deviceType, std::string_view text);

// The same with the text of "ColorCompensation.ini" from the configuration
// file request of the list (else the data folder).
int readColorCompensationIni(ColorCompensationSettings& settings, uint32_t deviceType,
                             const TResultContainerList* list = nullptr);

}  // namespace colorcompensation
