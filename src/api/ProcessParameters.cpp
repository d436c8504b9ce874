// Lumtar40::SetExternalJson: one settings text turned into the stored process
// parameters, the library options and the settings of the bindings. Type
// tests are exact: a member of the wrong JSON type leaves its option as it
// was.
#include <string>

#include "api/ApiCodes.h"
#include "api/FaceService.h"
#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/SecretMask.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "procmgr/DePersonalizeRules.h"
#include "results/json/json_depth.h"
#include "results/json/json_members.h"
#include "results/json/json_text.h"
#include "results/json/preprocess_step_json.h"
#include "results/reports/ReportSettings.h"

namespace {

using rapidjson::Value;

constexpr int32_t kMrzReaderDepersonalizeParameter = 5;

bool ReadBool(const Value& object, const char* name, bool& target) {
  const Value& v = JsonMemberOrNull(object, name);
  if (!v.IsBool()) return false;
  target = v.GetBool();
  return true;
}

template <class Atomic>
bool ReadBoolOption(const Value& object, const char* name, Atomic& option) {
  bool value = false;
  if (!ReadBool(object, name, value)) return false;
  const bool changed = option.load() != value;
  option = value;
  return changed;
}

}  // namespace

int32_t Lumtar40::SetExternalJson(const char* text) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::SetExternalJson");
  const std::string newText = text ? text : "";
  // The text may carry service passwords and tokens: only its masked form
  // is ever logged.
  fs_.log(common::log::level::Debug, "settings: {}", lumtar40::MaskSecretsInJsonText(newText));

  int32_t result = ReadDePersonalizeRules(newText) ? lumtar40::err::NoError : lumtar40::err::InvalidParameter;
  rapidjson::Document document;
  if (JsonTextNestingWithin(newText)) document = ParseJsonText(newText);
  if (newText.empty() || document.HasParseError() || !document.IsObject()) {
    result = lumtar40::err::InvalidParameter;
    fs_.log("result: {}", result);
    return result;
  }
  result = lumtar40::err::NoError;

  const Value& cino = JsonMemberOrNull(document, "CINOReader");
  if (cino.IsObject()) lumtar::Wrappers().cino.QueueSettings(JsonValueToText(cino));

  // Members of the new text replace the stored ones whole.
  rapidjson::Document merged = ParseJsonText(MergeJsonObjectTexts(lumtar40::StoredProcessParams(), newText));
  Value emptyObject(rapidjson::kNullType);
  Value& processParam =
      merged.IsObject() && merged.HasMember("processParam") ? merged["processParam"] : emptyObject;

  bool depersonalizeGiven = false;
  bool depersonalize = false;
  if (processParam.IsObject()) {
    const Value& level = JsonMemberOrNull(processParam, "logLevel");
    if (level.IsString())
      common::log::get_logger()->threshold =
          common::log::level_from_string(std::string_view(level.GetString(), level.GetStringLength()));
    bool logOn = false;
    if (ReadBool(processParam, "log", logOn)) common::log::get_logger()->set_if_not_explicit(logOn);
    depersonalizeGiven = ReadBool(processParam, "depersonalizeLog", depersonalize);
  }

  const Value& report = JsonMemberOrNull(document, "bsiTr03135");
  if (report.IsObject()) reports::SetReportSettings(JsonValueToText(report));

  const Value& parameters = JsonMemberOrNull(document, "processParameters");
  if (parameters.IsObject()) {
    lumtar40::LibraryOptions& o = lumtar40::LibOptions();
    ReadBoolOption(parameters, "stopOnMrz", o.stopOnMrz);
    ReadBoolOption(parameters, "addBorderToImage", o.addBorderToImage);
    ReadBoolOption(parameters, "cropStamps", o.cropStamps);
    if (ReadBoolOption(parameters, "highPerformanceVideodetection", o.highPerformanceVideodetection))
      ReloadVideodetectionParams();
    ReadBoolOption(parameters, "mrzPreProcess", o.mrzPreProcess);
    ReadBoolOption(parameters, "cropFixLeftBottom", o.cropFixLeftBottom);
    const Value& threadMode = JsonMemberOrNull(parameters, "threadMode");
    if (threadMode.IsUint() && (!o.threadModeSet || o.threadMode != threadMode.GetUint())) {
      o.threadMode = threadMode.GetUint();
      o.threadModeSet = true;
      for (TReaderDevice* reader : connectedReaders_) reader->SetThreadMode(o.threadMode);
    }
    const Value& minor = JsonMemberOrNull(parameters, "bsiTr03135Version2Minor");
    if (minor.IsUint() && minor.GetUint() <= INT32_MAX)
      lumtar40::Options().reportMinorVersion = static_cast<int32_t>(minor.GetUint());
    const Value& targetPpm = JsonMemberOrNull(parameters, "targetPPM");
    if (targetPpm.IsUint64() && targetPpm.GetUint64() != o.targetPPM) {
      o.targetPPM = targetPpm.GetUint64();
      // File images were encoded at the old resolution.
      RemoveImageResultsOfType(lumtar40::rtype::FileImage);
      RemoveImageResultsOfType(lumtar40::rtype::FieldFileImage);
    }
    const Value& forceDeviceType = JsonMemberOrNull(parameters, "forceDeviceType");
    if (forceDeviceType.IsUint()) o.forceDeviceType = forceDeviceType.GetUint();
    const Value& extPortrait = JsonMemberOrNull(parameters, "extPortrait");
    if (extPortrait.IsObject()) {
      lumtar40::SetExtPortraitSettings(JsonValueToText(extPortrait));
      lumtar40::ConfigureFaceService(lumtar40::ExtPortraitSettings());
      UpdatePortraitFeature();
      const Value& useFaceApi = JsonMemberOrNull(processParam, "useFaceApi");
      if (processParam.IsObject() && useFaceApi.IsBool() && useFaceApi.GetBool()) {
        processParam.RemoveMember("faceApi");
        processParam.AddMember("faceApi", Value(extPortrait, merged.GetAllocator()), merged.GetAllocator());
      }
    }
    const Value& serial = JsonMemberOrNull(parameters, "serialPortOutput");
    if (serial.IsObject()) serialOutput_.Parse(serial);
    const Value& glare = JsonMemberOrNull(parameters, "imageQualityGlareThreshold");
    if (glare.IsDouble()) o.imageQualityGlareThreshold = static_cast<float>(glare.GetDouble());
    if (ReadBool(parameters, "depersonalizeLog", depersonalize)) depersonalizeGiven = true;
    ReadBoolOption(parameters, "noImageFilters", o.noImageFilters);
    ReadBoolOption(parameters, "noQuorzel", lumtar40::Options().noMrzReader);

    preProcessScenario_.clear();
    const Value& scenario = JsonMemberOrNull(document, "preProcessScenario");
    if (scenario.IsArray())
      for (const Value& element : scenario.GetArray()) {
        TPreProcessScenarioStep step;
        JsonToPreProcessScenarioStep(element, step);
        preProcessScenario_.push_back(std::move(step));
      }
    ReadBoolOption(document, "sensorInVideodetection", o.sensorInVideodetection);
    ReadBoolOption(document, "videodetectionCanReading", o.videodetectionCanReading);
    const Value& resultFormat = JsonMemberOrNull(parameters, "videodetectionResultFormat");
    if (resultFormat.IsUint()) o.videodetectionResultFormat = resultFormat.GetUint();
    if (!preProcessScenario_.empty()) fs_.log("Lumtar40.dll: loaded preprocessing scenario.");
  }

  if (depersonalizeGiven) {
    common::log::get_logger()->depersonalize = depersonalize;
    TMRZReader& mrzReader = lumtar::Wrappers().mrzReader;
    if (mrzReader.setParamsDravlik) {
      int32_t value = depersonalize ? 1 : 0;
      mrzReader.setParamsDravlik(kMrzReaderDepersonalizeParameter, &value);
    }
  }

  const Value& iata = JsonMemberOrNull(document, "iata");
  if (iata.IsObject()) travelData_->SetSettings(JsonValueToText(iata));

  if (processParam.IsObject()) {
    rapidjson::Document stored(rapidjson::kObjectType);
    stored.AddMember("processParam", Value(processParam, stored.GetAllocator()), stored.GetAllocator());
    lumtar40::SetStoredProcessParams(JsonDocumentToText(stored));
  }
  fs_.log("result: {}", result);
  return result;
}
