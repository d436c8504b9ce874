#include "procmgr/steps/QualityChecker.h"

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/json_utils.h"

namespace processmanagerdefault {

using namespace rclhelp;

namespace {
constexpr const char* kBlackListFile = "camerasBlackList.json";
}

void TQualityChecker::loadFromText(const std::string& text) {
  blackList_.clear();
  const Json::Value root = jsonFromStdString(text);
  if (!root.isObject()) return;
  const Json::Value& list = root["camerasBlackList"];
  if (!list.isArray()) return;
  for (const Json::Value& item : list)
    if (item.isString()) blackList_.insert(item.asString());
}

void TQualityChecker::loadCamerasBlackList() {
  if (!blackList_.empty()) return;
  std::string text;
  requestFileFromModule(kBlackListFile, text);
  if (text.empty()) readConfigFileText(nullptr, kBlackListFile, text);
  if (text.empty()) return;
  loadFromText(text);
}

int32_t TQualityChecker::checkMetadata(const Json::Value& request, TAuthenticityImageElement& element) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TQualityChecker::checkMetadata");
  if (blackList_.empty()) loadCamerasBlackList();
  if (blackList_.empty()) {
    fs_.log("json with data not loaded");
    return 2;
  }
  const Json::Value& metadata = request.isObject() ? request["metadata"] : Json::Value::nullSingleton();
  const bool hasInfo = metadata.isObject() && metadata["currentCameraInfo"].isObject() &&
                       metadata["currentCameraInfo"].isMember("cameraID");
  if (!hasInfo || !metadata["cameraState"].isArray()) {
    fs_.log("state or info not found");
    return 2;
  }
  const Json::Value& idValue = jsonValueByPath(request, "metadata|currentCameraInfo|cameraID");
  const std::string id = idValue.isString() ? idValue.asString() : std::string();
  if (id.empty()) {
    fs_.log("currentId not found");
    return 2;
  }
  for (const Json::Value& state : metadata["cameraState"]) {
    if (!state.isObject()) continue;
    const Json::Value& stateId = state["cameraID"];
    if (!stateId.isString() || stateId.asString() != id) continue;
    const Json::Value& labelValue = state["label"];
    const std::string label = labelValue.isString() ? labelValue.asString() : std::string();
    if (label.empty()) return 2;
    for (const std::string& entry : blackList_) {
      if (label.find(entry) == std::string::npos) continue;
      // Camera names come from the host: shown only while personal data
      // stays in the log.
      if (!common::log::get_logger()->depersonalize.load()) fs_.log("camera \"{}\" is black-listed", label);
      fs_.log("set negative result");
      element.ElementResult = 0;
      element.ElementDiagnose = 2;
      element.ElementType = 40;
      break;
    }
    return 0;
  }
  return 0;
}

}  // namespace processmanagerdefault
