// Names and option keys of the image-quality checks.
#include "dochelpers/quality/image_quality_checks.h"

#include <json/json.h>

std::string ImageQualityCheckName(int32_t checkType) {
  switch (checkType) {
    case 0: return "IQC_ImageGlares";
    case 1: return "IQC_ImageFocus";
    case 2: return "IQC_ImageResolution";
    case 3: return "IQC_ImageColorness";
    case 4: return "IQC_Perspective";
    case 5: return "IQC_Bounds";
    case 6: return "IQC_ScreenCapture";
    case 7: return "IQC_Portrait";
    case 8: return "IQC_Handwritten";
    case 9: return "IQC_Brightness";
    case 10: return "IQC_Occlusion";
    case 100: return "IQIC_ElectronicDeviceDocument";
    case 101: return "IQIC_ScreenCapture";
    default: return "Unknown check type";
  }
}

const std::map<std::string, int32_t>& ImageQualityCheckKeys() {
  static const std::map<std::string, int32_t> keys = {
      {"glaresCheck", 0},
      {"focusCheck", 1},
      {"dpiThreshold", 2},
      {"colornessCheck", 3},
      {"perspectiveCheck", 4},
      {"IQC_Perspective", 4},
      {"documentPosition", 5},
      {"moireCheck", 6},
      {"portraitCheck", 7},
      {"IQC_Portrait", 7},
      {"isHandwrittenDocCheck", 8},
      {"brightnessCheck", 9},
      {"occlusionCheck", 10},
      {"internalElectronicDeviceCheck", 100},
      {"internalScreenCapture", 101},
  };
  return keys;
}

std::vector<int32_t> ParseImageQualityCheckList(const Json::Value& value) {
  std::vector<int32_t> types;
  if (!value.isArray() || value.empty()) return types;
  const auto& keys = ImageQualityCheckKeys();
  for (const Json::Value& element : value) {
    // Host JSON: a non-string element is an unknown key, not a reason to throw.
    if (!element.isString()) continue;
    const auto found = keys.find(element.asString());
    if (found != keys.end()) types.push_back(found->second);
  }
  return types;
}
