#include "procmgr/helpers/light_helpers.h"

#include <algorithm>
#include <unordered_map>

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kWhiteGray = 0x2000000;
constexpr uint32_t kLightMask = 0x0FFFFFFF;

const std::vector<uint32_t>& irFamily() {
  static const std::vector<uint32_t> kLights = {24, 0x1000000, 16, 8, 64, 0x10000000};
  return kLights;
}

bool contains(const std::vector<uint32_t>& lights, uint32_t light) {
  return std::find(lights.begin(), lights.end(), light) != lights.end();
}

// The first raw image of the lights in their order (whole lights compared).
const TResultContainer* firstOfLights(const TResultContainerList* list, const std::vector<uint32_t>& lights) {
  for (uint32_t light : lights)
    for (uint32_t i = 0; i < list->Count; ++i)
      if (list->List[i].result_type == kRawImage && list->List[i].light == light) return &list->List[i];
  return nullptr;
}

TRawImageContainer* imageOf(const TResultContainer* c) {
  return c == nullptr ? nullptr : reinterpret_cast<TRawImageContainer*>(c->buffer);
}

}  // namespace

const std::vector<uint32_t>& whiteLightFamily() {
  static const std::vector<uint32_t> kLights = {6, 0x800000, 4, 2, 32, 0x400000, 0x4000006};
  return kLights;
}

std::vector<uint32_t> getIrLights() { return irFamily(); }

std::vector<uint32_t> getIrLightsAndWhiteGray() {
  std::vector<uint32_t> lights = irFamily();
  lights.push_back(kWhiteGray);
  return lights;
}

std::vector<uint32_t> getLightGroup(uint32_t light) {
  if (contains(whiteLightFamily(), light)) return whiteLightFamily();
  if (contains(irFamily(), light)) return irFamily();
  return {light};
}

TRawImageContainer* findRawImageByLight(const TResultContainerList* list, uint32_t light, bool grayForIr,
                                        bool grayFirstForWhite, bool irAfterWhite, bool whiteForIr) {
  if (list == nullptr || list->List == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == kRawImage && (list->List[i].light & kLightMask) == light)
      return imageOf(&list->List[i]);
  if (contains(whiteLightFamily(), light)) {
    std::vector<uint32_t> lights;
    if (grayFirstForWhite) lights.push_back(kWhiteGray);
    lights.insert(lights.end(), whiteLightFamily().begin(), whiteLightFamily().end());
    if (irAfterWhite) lights.insert(lights.end(), irFamily().begin(), irFamily().end());
    return imageOf(firstOfLights(list, lights));
  }
  if (!contains(irFamily(), light)) return nullptr;
  if (const TResultContainer* ir = firstOfLights(list, irFamily())) return imageOf(ir);
  if (grayForIr)
    for (uint32_t i = 0; i < list->Count; ++i)
      if (list->List[i].result_type == kRawImage && (list->List[i].light & kLightMask) == kWhiteGray)
        return imageOf(&list->List[i]);
  if (whiteForIr) return imageOf(firstOfLights(list, whiteLightFamily()));
  return nullptr;
}

std::string getLightName(uint32_t light) {
  static const std::unordered_map<uint32_t, const char*> kNames = {
      {0, "OFF"},
      {2, "White_Top"},
      {4, "White_Side"},
      {6, "White_Full"},
      {8, "IR_Top"},
      {16, "IR_Side"},
      {24, "IR_Full"},
      {32, "Transmitted"},
      {64, "Transmitted_IR"},
      {128, "UV"},
      {256, "IR_Luminescence"},
      {3072, "AXIAL_White_Full"},
      {0x10000, "AntiStokes"},
      {0x80000, "UVC"},
      {0x100000, "UVB"},
      {0x200000, "White_Obl"},
      {0x400000, "White_Special"},
      {0x800000, "White_Front"},
      {0x1000000, "IR_Front"},
      {0x2000000, "White_Gray"},
      {0x4000000, "OVD"},
      {0x4000006, "White_Holo"},
      {0x10000000, "IR_870_Obl"},
  };
  const auto it = kNames.find(light);
  return it == kNames.end() ? "<unknown>" : it->second;
}

std::string getImageQualityCommandName(int32_t command) {
  static const std::unordered_map<int32_t, const char*> kNames = {
      {106, "ePC_ImageQuality_Init"},
      {107, "ePC_ImageQuality_checkFocusNN"},
      {108, "ePC_ImageQuality_checkGlaresNN"},
      {109, "ePC_ImageQuality_checkHasHandwrittenText"},
      {110, "ePC_ImageQuality_checkFocusNNDevice"},
      {112, "ePC_ImageQuality_checkColorness"},
      {113, "ePC_ImageQuality_checkMoire"},
      {114, "ePC_ImageQuality_checkIsNotHandwrittenRegistrationStamp"},
      {115, "ePC_ImageQuality_checkElectronicDevice"},
      {116, "ePC_ImageQuality_checkOcclusion"},
      {205, "ePC_ModulesInit"},
      {206, "ePC_ModulesFree"},
  };
  const auto it = kNames.find(command);
  return it == kNames.end() ? std::to_string(command) : it->second;
}

}  // namespace rclhelp
