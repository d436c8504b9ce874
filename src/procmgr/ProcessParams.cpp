// Processing parameters of a request.
#include "procmgr/ProcessParams.h"

#include <langinfo.h>
#include <locale.h>

#include <json/json.h>

#include "common/resources/DataFiles.h"

namespace {

const char* const kFlagNames[] = {"returnTransliteratedFields", "generateRussianDataSpecificLcid"};

void readInt(const Json::Value& object, const char* key, int32_t& member) {
  const Json::Value& value = object[key];
  if (value.isInt()) member = value.asInt();
}

void readBool(const Json::Value& object, const char* key, bool& member) {
  const Json::Value& value = object[key];
  if (value.isBool()) member = value.asBool();
}

void readString(const Json::Value& object, const char* key, std::string& member) {
  const Json::Value& value = object[key];
  if (value.isString()) member = value.asString();
}

}  // namespace

int32_t LocaleMeasurementSystem(const std::string& localeName) {
  // A locale object of its own, so the process locale is neither read nor
  // changed by another thread meanwhile.
  locale_t locale = newlocale(LC_MEASUREMENT_MASK, localeName.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return -1;
  // glibc: 1 metric, 2 U.S.
  const char* value = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, locale);
  const int32_t system = (value != nullptr && value[0] == 2) ? 1 : 0;
  freelocale(locale);
  return system;
}

ProcessParams::ProcessParams() {
  // The user's locale is read once per process: records of parameters are
  // made for every request.
  static const int32_t userSystem = LocaleMeasurementSystem() == 1 ? 1 : 0;
  measureSystem = userSystem;
}

bool ProcessParams::flag(const std::string& name, bool absent) const {
  const auto it = flags.find(name);
  return it == flags.end() ? absent : it->second;
}

ProcessParams ProcessParams::fromJson(const Json::Value& processParam) {
  ProcessParams params;
  if (!processParam.isObject()) return params;
  readString(processParam, "dateFormat", params.dateFormat);
  readInt(processParam, "measureSystem", params.measureSystem);
  readInt(processParam, "lexAnalysisDepth", params.lexAnalysisDepth);
  readInt(processParam, "shiftExpiryDate", params.shiftExpiryDate);
  readInt(processParam, "convertCase", params.convertCase);
  readInt(processParam, "minimalHolderAge", params.minimalHolderAge);
  readBool(processParam, "splitNames", params.splitNames);
  readBool(processParam, "generateNumericCodes", params.generateNumericCodes);
  readBool(processParam, "selectLongestNames", params.selectLongestNames);
  readBool(processParam, "strictDLCategoryExpiry", params.strictDLCategoryExpiry);
  readBool(processParam, "generateAlpha2Codes", params.generateAlpha2Codes);
  readString(processParam, "dbPath", params.dbPath);
  readString(processParam, "extendedStopList", params.extendedStopList);
  for (const char* name : kFlagNames) {
    const Json::Value& value = processParam[name];
    if (value.isBool()) params.flags[name] = value.asBool();
  }
  return params;
}

ProcessParams ProcessParams::fromText(const std::string& text) {
  Json::Value root;
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), root) != 0) return {};
  return fromJson(root);
}
