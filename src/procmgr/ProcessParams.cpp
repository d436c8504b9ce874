// Processing parameters of a request.
#include "procmgr/ProcessParams.h"

#include <langinfo.h>
#include <locale.h>
#include <utility>

#include <cstdlib>
#include <mutex>

#include <json/json.h>

#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/ProcessingOptions.h"

namespace {

constexpr std::string_view kTag = "ProcessParams";

// The request may carry personal data: only the member's name is logged.
void logWrongKind(const char* key) {
  common::log::get_logger()->log(kTag, common::log::level::Warning,
                                 "processParam member \"{}\" has another type; its default is kept", key);
}

void readInt(const Json::Value& object, const char* key, int32_t& member) {
  if (!object.isMember(key)) return;
  const Json::Value& value = object[key];
  // jsoncpp's isInt also accepts a real with an integral value in range, so 2.0 is read as 2,
  // while the string "2" is logged and the default stays.
  if (value.isInt()) {
    member = value.asInt();
  } else {
    logWrongKind(key);
  }
}

void readBool(const Json::Value& object, const char* key, bool& member) {
  if (!object.isMember(key)) return;
  const Json::Value& value = object[key];
  if (value.isBool()) {
    member = value.asBool();
  } else {
    logWrongKind(key);
  }
}

void readString(const Json::Value& object, const char* key, std::string& member) {
  if (!object.isMember(key)) return;
  const Json::Value& value = object[key];
  if (value.isString()) {
    member = value.asString();
  } else {
    logWrongKind(key);
  }
}

void readIntList(const Json::Value& object, const char* key, std::vector<int32_t>& list) {
  // Cleared before the member is looked for, so an absent or wrongly typed member gives an empty
  // list, where the scalar readers above leave the old value.
  list.clear();
  if (!object.isMember(key)) return;
  const Json::Value& value = object[key];
  if (!value.isArray()) {
    logWrongKind(key);
    return;
  }
  // An element that is no int becomes 0 instead of being dropped, so list positions match the
  // array's. readIdList depends on this when it patches elements by index.
  for (const Json::Value& element : value) list.push_back(element.isInt() ? element.asInt() : 0);
}

// The same for document identifiers: one written unsigned above the signed
// range, as the database numbers its documents (3069557249), keeps its bits,
// the form the candidates carry (-1225410047).
void readIdList(const Json::Value& object, const char* key, std::vector<int32_t>& list) {
  readIntList(object, key, list);
  // An empty list covers the absent member, the wrong kind and the empty array, so below this line
  // the value is known to be an array.
  if (list.empty()) return;
  const Json::Value& value = object[key];
  for (Json::ArrayIndex i = 0; i < value.size(); ++i)
    if (value[i].isUInt() && !value[i].isInt()) list[i] = static_cast<int32_t>(value[i].asUInt());
}

void readUIntList(const Json::Value& object, const char* key, std::vector<uint32_t>& list) {
  list.clear();
  if (!object.isMember(key)) return;
  const Json::Value& value = object[key];
  if (!value.isArray()) {
    logWrongKind(key);
    return;
  }
  // A negative element, or one above 4294967295, becomes 0 and keeps its place.
  for (const Json::Value& element : value) list.push_back(element.isUInt() ? element.asUInt() : 0);
}

std::string wrapped(const char* key, const Json::Value& value) {
  Json::Value object(Json::objectValue);
  object[key] = value;
  return rclhelp::jsonToCompactString(object);
}

// An unavailable locale (-1) counts as metric, so the member is 0 or 1 and never -1.
int32_t userMeasureSystem() { return LocaleMeasurementSystem() == 1 ? 1 : 0; }

}  // namespace

int32_t LocaleMeasurementSystem(const std::string& localeName) {
  // What names the locale: the name, or for an empty one the environment
  // (LC_ALL, LC_MEASUREMENT, LANG), and where locales lie (LOCPATH). The C
  // library keeps a locale's data once loaded for the life of the process,
  // so the same names give the same answer: it is kept for the last names
  // (every ProcessParams asks), a locale that is not there being asked for
  // again.
  std::string names = localeName;
  for (const char* variable : {"LC_ALL", "LC_MEASUREMENT", "LANG", "LOCPATH"}) {
    const char* value = std::getenv(variable);
    // The zero byte keeps neighbouring values from running together, and the '=' tells a variable
    // set to nothing from one that is not set. Without them two different environments could give
    // the same key and the wrong kept answer.
    names += '\0';
    if (value != nullptr) names.append(1, '=').append(value);
  }
  static std::mutex mutex;
  static std::string keptNames;
  static int32_t kept = -1;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (kept >= 0 && keptNames == names) return kept;
  }
  // A locale object of its own, so the process locale is neither read nor
  // changed by another thread meanwhile.
  locale_t locale = newlocale(LC_MEASUREMENT_MASK, localeName.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return -1;
  // glibc: 1 metric, 2 U.S.
  const char* value = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, locale);
  // The item is a single byte holding the number itself, so it is compared with 2 and not with the
  // character '2'. It belongs to the locale object and has to be read before freelocale.
  const int32_t system = (value != nullptr && value[0] == 2) ? 1 : 0;
  freelocale(locale);
  // The lock is not held while the locale loads. Two threads may both do that work, and the later
  // one's names and answer are stored together as a pair.
  std::lock_guard<std::mutex> lock(mutex);
  keptNames = std::move(names);
  kept = system;
  return system;
}

std::map<std::string, uint32_t> getScenarioFlagKeys() {
  using namespace scenario_flags;
  // "ocr" brings the graphics bit with it: 0x80 | 0x4 = 0x84.
  return {
      {"graphics", kGraphics}, {"images", kImages},   {"locate", kLocate},         {"doctype", kDocType},
      {"mrz", kMrz},           {"ocr", kOcr | kGraphics}, {"barcode", kBarcode}, {"authenticity", kAuthenticity},
      {"detect", kDetect},     {"imageQA", kImageQa}, {"bankCard", 0},             {"rfid", 0},
  };
}

ProcessParams::ProcessParams() { measureSystem = userMeasureSystem(); }

ProcessParams::ProcessParams(const std::string& requestText) : ProcessParams() { parse(requestText); }

ProcessParams::ProcessParams(const Json::Value& request) : ProcessParams(rclhelp::jsonToCompactString(request)) {}

void ProcessParams::reset() {
  const uint32_t keptDisable = processParamDisable;
  const bool keptXml = xmlResults;
  // The kept members are moved out first because the assignment below overwrites the whole object.
  // That assignment also asks for the user's measurement system again.
  std::map<int32_t, bool> keptOptions = std::move(options);
  std::vector<int32_t> keptIds = std::move(documentIdList);
  std::vector<int32_t> keptTypes = std::move(fieldTypesFilter);
  std::vector<uint32_t> keptOutput = std::move(resultTypeOutput);
  *this = ProcessParams();
  processParamDisable = keptDisable;
  xmlResults = keptXml;
  options = std::move(keptOptions);
  documentIdList = std::move(keptIds);
  fieldTypesFilter = std::move(keptTypes);
  resultTypeOutput = std::move(keptOutput);
}

// The order of the steps matters: the numeric flag word, the named flags that add to it, the
// options and typed members, the implied bits and last the disable mask. Each early return leaves
// the state reset() made, with no scenario flags but with the kept lists, options and disable
// mask.
void ProcessParams::parse(const std::string& requestText) {
  reset();
  Json::Value root;
  if (requestText.empty() || parseJsonBuffer(requestText.data(), requestText.size(), root) != 0) return;
  if (!root.isObject() || root.empty()) return;
  if (!root.isMember("processParam")) return;
  // The const view selects jsoncpp's const operator[], which does not insert a null member for a
  // missing key.
  const Json::Value& pp = std::as_const(root)["processParam"];
  if (!pp.isObject() || pp.empty()) return;

  readString(pp, "scenario", scenario);
  // The inner member of the same name is the flag word itself: {"processParam": {"processParam":
  // 128}} starts with 0x80.
  if (pp.isMember("processParam")) {
    if (pp["processParam"].isUInt()) {
      scenarioFlags = pp["processParam"].asUInt();
    } else {
      logWrongKind("processParam");
    }
  }
  checkAuth = true;
  readBool(pp, "checkAuth", checkAuth);
  processAuth = 0;
  if (pp.isMember("processAuth")) {
    const Json::Value& value = pp["processAuth"];
    if (value.isUInt64() && value.isIntegral()) {
      // checkAuth must have been read by now: with "checkAuth": false the given mask is dropped
      // and processAuth stays 0.
      if (checkAuth) processAuth = value.asUInt64();
    } else {
      logWrongKind("processAuth");
    }
  }
  for (const auto& [key, bits] : getScenarioFlagKeys()) {
    // A true value adds bits, but a false one clears nothing: 128 in the numeric word together
    // with "ocr": false still leaves 0x80 set.
    if (pp.isMember(key) && pp[key].isBool() && pp[key].asBool()) scenarioFlags |= bits;
  }
  for (auto it = pp.begin(); it != pp.end(); ++it) {
    // Each boolean member is offered as an option, and setOptionByName drops the names that have
    // no code. False values are stored too, which lets flag() tell "false" from "not given".
    if (it->isBool()) setOptionByName(it.name(), it->asBool());
  }

  readBool(pp, "doCompressOutImages", doCompressOutImages);
  readBool(pp, "doExtendProcessingMode", doExtendProcessingMode);
  readBool(pp, "singleImageProcess", singleImageProcess);
  readBool(pp, "doDetectCan", doDetectCan);
  readBool(pp, "doFlipYAxis", doFlipYAxis);
  readBool(pp, "doLex", doLex);
  readBool(pp, "log", log);
  readBool(pp, "stopOnMrz", stopOnMrz);
  readBool(pp, "returnCroppedBarcode", returnCroppedBarcode);
  readBool(pp, "parseBarcodes", parseBarcodes);
  readString(pp, "dateFormat", dateFormat);
  readInt(pp, "measureSystem", measureSystem);
  readInt(pp, "lexAnalysisDepth", lexAnalysisDepth);
  readInt(pp, "shiftExpiryDate", shiftExpiryDate);
  readInt(pp, "convertCase", convertCase);
  readInt(pp, "minimalHolderAge", minimalHolderAge);
  readBool(pp, "serializeContainers", serializeContainers);
  readBool(pp, "debugSaveRFIDSession", debugSaveRFIDSession);
  readInt(pp, "barcodeParserType", barcodeParserType);
  readBool(pp, "strictBarcodeDigitalSignatureCheck", strictBarcodeDigitalSignatureCheck);
  readBool(pp, "codeConvertRusCodes", codeConvertRusCodes);
  // reset() kept this member, so a request that does not name it leaves the earlier value in
  // force.
  readBool(pp, "xmlResults", xmlResults);
  readBool(pp, "disableAuthResolutionFilter", disableAuthResolutionFilter);
  readBool(pp, "splitNames", splitNames);
  readBool(pp, "generateNumericCodes", generateNumericCodes);
  readBool(pp, "selectLongestNames", selectLongestNames);
  readBool(pp, "strictDLCategoryExpiry", strictDLCategoryExpiry);
  readBool(pp, "generateAlpha2Codes", generateAlpha2Codes);
  readString(pp, "dbPath", dbPath);
  readString(pp, "extendedStopList", extendedStopList);
  // These three readers empty their lists when the member is absent. The lists kept by reset()
  // therefore outlive only a parse that returned early.
  readIdList(pp, "documentIdList", documentIdList);
  readIntList(pp, "fieldTypesFilter", fieldTypesFilter);
  readUIntList(pp, "resultTypeOutput", resultTypeOutput);

  if (pp.isMember("config")) {
    if (pp["config"].isArray()) {
      config = wrapped("config", pp["config"]);
    } else {
      logWrongKind("config");
    }
  }
  if (pp.isMember("authSafeModeSettings") && !pp["authSafeModeSettings"].isNull()) {
    authSafeModeSettings = wrapped("authSafeModeSettings", pp["authSafeModeSettings"]);
  }
  if (pp.isMember("authParams")) {
    const Json::Value& authParams = pp["authParams"];
    if (authParams.isObject() && authParams.isMember("checkLiveness") && authParams["checkLiveness"].isBool() &&
        authParams["checkLiveness"].asBool()) {
      // Runs after the loop over the boolean members, so it replaces a false stored there under
      // the same code.
      setOption(29, true);
    }
  }
  // Needs doExtendProcessingMode, doDetectCan and the options, so it has to follow their reading.
  updateScenarioFlags();
  if (pp.isMember("processParamDisable")) {
    if (pp["processParamDisable"].isUInt()) {
      processParamDisable = pp["processParamDisable"].asUInt();
    } else {
      logWrongKind("processParamDisable");
    }
  }
  // Applied after the implied bits, otherwise they would bring a disabled one back. With "ocr" the
  // word is 0x480FC, and a mask of 0x20 leaves 0x480DC. A later updateScenarioFlags() call would
  // add 0x20 again, because the OCR bit still implies it.
  if (processParamDisable != 0) scenarioFlags &= ~processParamDisable;
}

bool ProcessParams::isOptionEnabled(int32_t code) const {
  const auto it = options.find(code);
  return it != options.end() && it->second;
}

void ProcessParams::setOption(int32_t code, bool value) { options[code] = value; }

void ProcessParams::setOptionByName(const std::string& name, bool value) {
  const int32_t code = getProcessingOptionCode(name);
  if (code != 0) setOption(code, value);
}

void ProcessParams::setScenarioFlag(uint32_t bits, bool on) {
  if (on) {
    scenarioFlags |= bits;
  } else {
    scenarioFlags &= ~bits;
  }
}

// The rules run once from top to bottom, and each may feed a later one, so their order must be
// kept. For 0x84: images give 0x8C, OCR adds the document type (0xAC), that adds MRZ and locate
// (0xFC), locate adds detection (0x80FC) and then face detection (0x480FC). Outside the extended
// mode the word is returned as it is.
uint32_t ProcessParams::updateScenarioFlags() {
  using namespace scenario_flags;
  if (!doExtendProcessingMode) return scenarioFlags;
  scenarioFlags |= kImages;
  if (doDetectCan) scenarioFlags |= kLocate;
  if (scenarioFlags & kOcr) scenarioFlags |= kDocType;
  if (scenarioFlags & kAuthenticity) scenarioFlags |= kDocType;
  if (scenarioFlags & kDocType) scenarioFlags |= kMrz | kLocate;
  if (scenarioFlags & kGraphics) scenarioFlags |= kLocate;
  if (scenarioFlags & kLocate) scenarioFlags |= kDetect | kImages;
  if (isOptionEnabled(6)) scenarioFlags |= kMrz;
  if (scenarioFlags & kLocate) scenarioFlags |= kFaceDetection;
  return scenarioFlags;
}

bool ProcessParams::hasWork() const { return scenarioFlags != 0 || doLex; }

void ProcessParams::setProcessAuth(uint64_t value) { processAuth = value; }

bool ProcessParams::flag(const std::string& name, bool absent) const {
  // An unknown name has code 0, which setOptionByName never stores.
  const auto it = options.find(getProcessingOptionCode(name));
  return it == options.end() ? absent : it->second;
}

ProcessParams ProcessParams::fromJson(const Json::Value& processParam) {
  if (!processParam.isObject()) return ProcessParams();
  // Wrapped as a whole request so that the one parse() serves this entry too.
  Json::Value request(Json::objectValue);
  request["processParam"] = processParam;
  return ProcessParams(request);
}

ProcessParams ProcessParams::fromText(const std::string& text) {
  Json::Value root;
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), root) != 0) return ProcessParams();
  return fromJson(root);
}

bool isUseFrameAsFilterRequested(const Json::Value& request) {
  if (!request.isObject() || !request.isMember("processParam")) return false;
  const Json::Value& pp = request["processParam"];
  // The member's name comes from the option table by code, so the two cannot drift apart.
  const std::string name = getProcessingOptionName(34);
  if (!pp.isObject() || !pp.isMember(name)) return false;
  const Json::Value& value = pp[name];
  if (value.isBool()) return value.asBool();
  if (value.isNumeric()) return value.asDouble() != 0.0;
  return false;
}
