// The scenarios that do not run the frame pipeline: the fast identity card
// (Id3Rus), the invisible personal information (Ipi) and the face service's
// match and search. Each runs its module, answers with its own JSON and
// returns without result generation.
#include "common/log/function_scope.h"
#include <utility>

#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/images_result.h"
#include "procmgr/json_utils.h"
#include "procmgr/module_calls.h"
#include "procmgr/steps/StepSupport.h"
#include "results/json/container_json.h"

namespace procmgrdefault {

namespace {

namespace lvl = common::log::level;

constexpr int32_t kLexicalParams = 655, kIpiWithDocument = 1703, kIpi = 1704;
constexpr int32_t kFaceMatch = 15501, kFaceSearch = 15502, kFaceSearchCreate = 15505;
constexpr int32_t kScenarioId3Rus = 14, kScenarioIpi = 19, kScenarioFaceMatch = 20, kScenarioFaceSearch = 21;

}  // namespace

int ProcMgrDefault::runDirectScenario(FrameRequest& r, int32_t currentCommand, bool notStill) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::runDirectScenario");
  clearOutput();
  stepText_.clear();
  int result = 0;
  int64_t finished = 0;
  const Json::Value& pp = std::as_const(r.request)["processParam"];
  const bool handOut = r.output != nullptr;
  if (scenario_ == kScenarioId3Rus) {
    processmanagerdefault::support::callModule(kLexicalParams, nullptr, r.text.c_str(), false);
    id3Rus.Process(&r.holder.list(), output_, stepText_, notStill);
    // The cropper works in the output holder itself: its graphic fields
    // merge into the graphic records the fast identity-card step left there.
    result = graphicFieldCropper.Process(&output_.list(), r.text, output_);
    const Json::Value step = rclhelp::jsonFromStdString(stepText_);
    finished = step.isObject() && step["ProcessingFinished"].isIntegral() ? step["ProcessingFinished"].asInt64() : 0;
    if (handOut && output_.hasType(1)) *r.output = &output_.list();
  } else if (scenario_ == kScenarioIpi) {
    const Json::Value request = rclhelp::jsonFromStdString(r.text);
    const bool document = request.isObject() && request.isMember("document");
    const processmanagerdefault::support::ModuleAnswer module =
        processmanagerdefault::support::callModule(document ? kIpiWithDocument : kIpi, &r.holder.list(), r.text.c_str());
    if (module.code == 0) {
      if (module.text != nullptr) stepText_ = module.text;
      if (document) {
        rclhelp::mergeAuthenticityResultsFromList(output_, module.list);
      } else if (module.list != nullptr) {
        output_.addCopiesFromList(module.list);
      }
      authenticity.setDone(true);
    }
    finished = 1;
    if (handOut && output_.list().Count != 0) *r.output = &output_.list();
  } else if (scenario_ == kScenarioFaceMatch || scenario_ == kScenarioFaceSearch) {
    const Json::Value& faceApi = pp.isObject() ? pp["faceApi"] : Json::Value::nullSingleton();
    const int32_t command = scenario_ == kScenarioFaceMatch ? kFaceMatch
                            : faceApi.isObject() && faceApi["create"].isObject() ? kFaceSearchCreate
                                                                                 : kFaceSearch;
    const std::string text = faceApi.isNull() ? std::string() : rclhelp::jsonToCompactString(faceApi);
    RclHolder produced;
    rclhelp::CallModuleCommandWithRcl(command, r.holder, text, produced, stepText_);
    output_.addCopiesFromList(&produced.list());
    finished = 1;
    if (handOut && output_.list().Count != 0) *r.output = &output_.list();
  }
  processingFinished_ = finished != 0;
  if (processingFinished_) {
    RclHolder images(output_);
    rclhelp::applyJpegImageSizeMax(pp, images, output_);
  }
  Json::Value answer(Json::objectValue);
  answer["ContainerList"] = rclhelp::jsonFromStdString(ContainerListToJson(output_.list()));
  answer["ProcessingFinished"] = static_cast<Json::Int64>(finished);
  answer["ChipPage"] = 0;
  const Json::Value step = rclhelp::jsonFromStdString(stepText_);
  if (scenario_ == kScenarioIpi && step.isObject() && step.isMember("ipiParams")) answer["ipiParams"] = step["ipiParams"];
  if (scenario_ == kScenarioFaceSearch && !stepText_.empty() && !step.isNull()) answer["FaceSearch"] = step;
  outputJson_ = rclhelp::jsonToCompactString(answer);
  if (r.outputText != nullptr && !outputJson_.empty()) *r.outputText = outputJson_.data();
  return currentCommand == cmd::kProcessImage ? 0 : scenario_ == kScenarioId3Rus ? result : 0;
}

}  // namespace procmgrdefault
