/*
 * Turns the INI text of the colour compensation into the settings of one device type. The text is
 * split into sections, the device's code is looked up in [DevicesList], and the name found there
 * leads to the device's own section, whose matrix and Bayer entries are themselves names to be
 * resolved through [MatrixType] and [BayerType]. [COMMON] is read last, whether or not the device
 * was found. Each read starts from the defaults, so a key that is absent or empty never keeps a
 * value from an earlier read.
 */
#include "calibration/colour/ColourSettings.h"

#include <cstdlib>

#include "calibration/colour/ColourTypes.h"
#include "common/resources/DataFiles.h"

namespace colorcompensation {
namespace {

// The C library's conversions: leading blanks, sign, digits up to the first
// other character; saturating like strtol on a 32-bit long.
int32_t Decimal(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Reads the device codes, with or without a 0x prefix. Values above 0x7FFFFFFF come back as
// 0x7FFFFFFF, and text that does not start with a hexadecimal number gives 0.
int64_t Hexadecimal(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 16);
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < INT32_MIN) return INT32_MIN;
  return v;
}

const authconfig::ConfigKeys* Section(const IniSections& sections, const std::string& name) {
  auto it = sections.find(name);
  return it == sections.end() ? nullptr : &it->second;
}

// The key's value when present and not empty.
bool Present(const authconfig::ConfigKeys* keys, const std::string& key, std::string& value) {
  // Accepts a null section, so the result of Section can be passed on unchecked. On false, value
  // is left as it was.
  if (keys == nullptr) return false;
  auto it = keys->find(key);
  if (it == keys->end() || it->second.empty()) return false;
  value = it->second;
  return true;
}

}  // namespace

// Unlike the library's own settings files, the colour compensation text comes from
// the host and may carry CR LF line ends and indentation: each line is trimmed of
// blanks before it is classified.
IniSections parseIniText(std::string_view text) {
  return authconfig::ConfigFile::parseText(text, authconfig::ConfigFile::LineTrim::Blanks);
}

void setDefaultColorCompensationSettings(ColorCompensationSettings& settings) { settings = ColorCompensationSettings{}; }

// The file counts the layouts backwards against the kinds: the kind is 4 minus the number for 0 to
// 3, and 0 (none) for other numbers.
int32_t BayerKindFromFileNumber(int64_t number) {
  switch (number) {
    case 0: return 4;
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return 0;
  }
}

int readColorCompensationText(ColorCompensationSettings& settings, uint32_t deviceType, std::string_view text) {
  setDefaultColorCompensationSettings(settings);
  const IniSections sections = parseIniText(text);
  const auto* matrices = Section(sections, "MatrixType");
  const auto* layouts = Section(sections, "BayerType");
  if (matrices == nullptr || matrices->empty() || layouts == nullptr || layouts->empty()) return kNoImage;
  const auto* devices = Section(sections, "DevicesList");
  if (devices == nullptr || devices->empty()) return kNoImage;
  for (const auto& [name, code] : *devices) {
    if (code.empty()) continue;
    const int64_t number = Hexadecimal(code);
    // A negative number is dropped before the cast, which would turn it into a large unsigned code
    // that could equal deviceType.
    if (number < 0 || static_cast<uint32_t>(number) != deviceType) continue;
    settings.deviceTypeName = name;
    settings.deviceTypeCode = static_cast<uint32_t>(number);
    const auto* device = Section(sections, name);
    std::string value, named;
    if (Present(device, "MatrixType", value) && Present(matrices, value, named)) settings.MatrixType = Decimal(named);
    // Text that does not start with a number reads as 0 and so selects kind 4, while a name
    // missing from [BayerType] keeps the default kind 2.
    if (Present(device, "BayerType", value) && Present(layouts, value, named))
      settings.BayerType = BayerKindFromFileNumber(Decimal(named));
    if (Present(device, "AutoContrastIR", value)) settings.AutoContrastIR = Decimal(value) > 0;
    const std::pair<const char*, int32_t*> levels[] = {
        {"LIGHT_MAX_W", &settings.LIGHT_MAX_W},         {"LIGHT_MIN_W", &settings.LIGHT_MIN_W},
        {"LIGHT_MIN_WS", &settings.LIGHT_MIN_WS},       {"LIGHT_MAX_IR", &settings.LIGHT_MAX_IR},
        {"LIGHT_MIN_IR", &settings.LIGHT_MIN_IR},       {"LIGHT_MIN_IRST", &settings.LIGHT_MIN_IRST},
        {"LIGHT_ZERRO_W", &settings.LIGHT_ZERRO_W},     {"LIGHT_ZERRO_WST", &settings.LIGHT_ZERRO_WST},
        {"LIGHT_ZERRO_IR", &settings.LIGHT_ZERRO_IR},   {"LIGHT_ZERRO_IRST", &settings.LIGHT_ZERRO_IRST},
        {"LIGHT_ZERRO_UV", &settings.LIGHT_ZERRO_UV}};
    for (const auto& [key, field] : levels)
      if (Present(device, key, value)) *field = Decimal(value);
    // Only the first matching entry counts. A type that matches no entry is not an error: it gets
    // the defaults plus [COMMON], and the result is still kOk.
    break;
  }
  const auto* common = Section(sections, "COMMON");
  std::string value;
  settings.DEBUG_SAVE_IMAGES = Present(common, "DEBUG_SAVE_IMAGES", value) && Decimal(value) > 0;
  settings.DELETE_HOT_PIXELS_UV = Present(common, "DELETE_HOT_PIXELS_UV", value) && Decimal(value) > 0;
  settings.AUTOCONTRAST_UV = Present(common, "AUTOCONTRAST_UV", value) && Decimal(value) > 0;
  if (Present(common, "LIGHT_INCREASE_UV", value)) settings.LIGHT_INCREASE_UV = Decimal(value);
  if (Present(common, "LIGHT_DECREASE_UV", value)) settings.LIGHT_DECREASE_UV = Decimal(value);
  if (Present(common, "LIGHT_OVD_Level", value)) settings.LIGHT_OVD_Level = Decimal(value);
  return kOk;
}

int readColorCompensationIni(ColorCompensationSettings& settings, uint32_t deviceType,
                             const TResultContainerList* list) {
  std::string text;
  readConfigFileText(list, "ColorCompensation.ini", text);
  return readColorCompensationText(settings, deviceType, text);
}

}  // namespace colorcompensation
