#include "calibration/colour/ColorCompensation.h"

#include <exception>

#include "authenticity/config/ConfigFile.h"
#include "common/log/function_scope.h"
#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/json/container_list_json.h"

namespace colorcompensation {
namespace {

namespace lvl = common::log::level;
constexpr const char* kTag = "ColorCompensation";

struct CommandLog {
  int code;
  const char* name;
};
constexpr CommandLog kCommandLogs[] = {
    {1901, "ccCompensateDemosaic()"},       {1902, "ccGlareCompensation()"},
    {1903, "ccGetOVDImage()"},              {1904, "ccSmartUV()"},
    {1910, "ccInitializeMapsFromCalibrateImages()"}, {1911, "ccCreateCalibrateImages()"},
    {1912, "ccHologramStart()"},            {1913, "ccHologramAppend()"},
    {1914, "ccGlareCompensation()"},
};

const char* CommandName(int command) {
  for (const CommandLog& c : kCommandLogs)
    if (c.code == command) return c.name;
  return nullptr;
}

}  // namespace

CColorCompensation::CColorCompensation()
    : IProcessFunction({205, 1900, 1901, 1902, 1903, 1904, 1910, 1911, 1912, 1913, 1914}) {
  // Callable with what a JSON text gives: images and raw mosaics (1, 24),
  // the device-type record, packed calibrations (91, read within their
  // length and copied) and "ColorCompensation.ini" out of the list's file
  // containers; results are written into the list's images within their own
  // pixels or handed back as copies the module owns. 1900 releases the maps.
  DeclareCallable({1900, 1901, 1902, 1903, 1904, 1910, 1911, 1912, 1913, 1914});
  // 1911 answers 0 also when the list held nothing to make its images
  // from: the images in the output are the work done.
  DeclareSuccessWithOutput({1911}, {0});
}

CColorCompensation::~CColorCompensation() = default;

int CColorCompensation::process(int command, const TResultContainerList* input, const char* json,
                                TResultContainerList** output, char** outputText) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ColorCompensation::process");
  common::container::RclHolder holder;
  holder.addReferencesFromList(input);
  // The module's own output pointer of a JSON request lives for this call
  // only: a command that fails leaves it null, so no output of an earlier
  // command is stamped or answered as JSON.
  TResultContainerList* ownOutput = nullptr;
  if (holder.list().Count == 0 && json != nullptr && *json != '\0') {
    if (!JsonToContainerList(json, holder)) holder.clear();
    if (output == nullptr) output = &ownOutput;
  }
  fs_.log("Processing command '{}'", command);
  maps_.requestList = &holder.list();
  int result;
  // An error of the INI reader or of an operation ends the command with a
  // result code (a missing INI section as -20504, anything else as -20501)
  // instead of leaving the module: the framework's callers expect codes, and
  // the request list set on the maps object is reset either way.
  try {
    result = run(command, holder, output);
  } catch (const authconfig::ConfigFileError& e) {
    common::log::get_logger()->log(kTag, lvl::Error, "ColorCompensation.ini: {}", e.what());
    result = kNoImage;
  } catch (const std::exception& e) {
    common::log::get_logger()->log(kTag, lvl::Error, "command {} failed: {}", command, e.what());
    result = kBadInput;
  }
  maps_.requestList = nullptr;
  if (output != nullptr && holder.list().Count != 0 && *output != nullptr) stampResolution(holder, *output);
  if (outputText != nullptr && output != nullptr && *output != nullptr && (*output)->Count != 0) {
    json_ = ContainerListToJson(**output);
    *outputText = json_.data();
  }
  holder.clear();
  fs_.set_result(result);
  return result;
}

int CColorCompensation::run(int command, common::container::RclHolder& input, TResultContainerList** output) {
  const TResultContainerList* list = &input.list();
  const char* name = CommandName(command);
  if (name == nullptr && command != 205 && command != 1900) {
    common::log::get_logger()->log(kTag, lvl::Error, "Error: unsupported command");
    return kUnsupported;
  }
  if (name != nullptr) common::log::get_logger()->log(kTag, lvl::Info, "{} start", name);
  int result = kOk;
  if (command != 1912 && command != 1913) maps_.hologramOutput = false;
  switch (command) {
    case 205:
    case 1900: maps_.releaseMaps(); break;
    case 1901: result = maps_.ccCompensateDemosaic(list, output); break;
    case 1902: result = maps_.ccGlareCompensation(list, output); break;
    case 1903: result = maps_.ccGetOVDImage(list, output); break;
    case 1904: result = maps_.ccSmartUV(list, output); break;
    case 1910: result = buildMaps(input, output); break;
    case 1911: result = createImages(input, output); break;
    case 1912:
      maps_.hologramAccumulator.clear();
      result = maps_.hologramAccumulate(input, output);
      break;
    case 1913: result = maps_.hologramAccumulate(input, output); break;
    case 1914: result = maps_.ccGlareCompensation_ListRGB(input, output); break;
    default: break;
  }
  if (name != nullptr) common::log::get_logger()->log(kTag, lvl::Info, "{} return {}", name, result);
  return result;
}

int CColorCompensation::buildMaps(common::container::RclHolder& input, TResultContainerList** output) {
  const TResultContainerList* list = &input.list();
  if (list->Count == 0 || output == nullptr) return kBadInput;
  const TResultContainer* rc = TCalibrateMaps::findContainer(list, kDeviceType, -1);
  if (rc == nullptr || rc->buffer == nullptr) return kBadInput;
  auto* device = reinterpret_cast<TDeviceTypeInfo*>(rc->buffer);
  device->devClass = static_cast<uint32_t>(getBayerTypeByDevType(DeviceType(*device)));
  const TResultContainer* images = TCalibrateMaps::findContainer(list, kRawCalibrateImages, -1);
  const auto* record = images ? reinterpret_cast<const CalibrateImageRecord*>(images->buffer) : nullptr;
  TResultContainer result{};
  const int code = maps_.InitializeMaps(record, device, &result);
  maps_.output.clear();
  // A failed build hands out nothing: an empty container must not be stored
  // as a calibration.
  if (code != kOk) return code;
  maps_.output.add(result);
  *output = &maps_.output.list();
  return kOk;
}

int CColorCompensation::createImages(common::container::RclHolder& input, TResultContainerList** output) {
  const TResultContainerList* list = &input.list();
  if (list->Count == 0 || output == nullptr) return kBadInput;
  if (maps_.createCalibrateImages(list) != kOk) return kNoImage;
  maps_.output.clear();
  for (int i = 0; i < maps_.slotCount; ++i) {
    TResultContainer source{};
    source.result_type = kRawCalibrateImages;
    source.light = maps_.slots[i].light;
    source.buf_length = sizeof(CalibrateImageRecord);
    source.buffer = reinterpret_cast<uint8_t*>(&maps_.slots[i]);
    TResultContainer copy{};
    copyResultContainer(&source, 0, &copy);
    TResultContainer* stored = maps_.output.addOwned(copy);
    stored->light = maps_.slots[i].light;
    stored->page_idx = 0;
  }
  *output = &maps_.output.list();
  return kOk;
}

void CColorCompensation::stampResolution(common::container::RclHolder& input, TResultContainerList* output) {
  int32_t resolution = 0;
  for (TResultContainer* c : input.findByType(kRawImage)) {
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (image == nullptr) continue;
    if (image->bmi == nullptr) {
      resolution = 0;
      continue;
    }
    resolution = image->bmi->bmiHeader.biXPelsPerMeter;
    if (image->bmi->bmiHeader.biWidth != 0 && image->bmi->bmiHeader.biHeight != 0) break;
  }
  if (output->List == nullptr) return;
  for (uint32_t i = 0; i < output->Count; ++i) {
    TResultContainer& c = output->List[i];
    if (c.result_type != kRawImage || c.buffer == nullptr) continue;
    auto* image = reinterpret_cast<TRawImageContainer*>(c.buffer);
    if (image->bmi == nullptr) continue;
    image->bmi->bmiHeader.biXPelsPerMeter = resolution;
    image->bmi->bmiHeader.biYPelsPerMeter = resolution;
  }
}

}  // namespace colorcompensation
