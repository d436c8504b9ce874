// Processing parameters of a request.
#include "procmgr/ProcessParams.h"

#include <json/json.h>

#include "common/resources/DataFiles.h"

ProcessParams ProcessParams::fromJson(const Json::Value& processParam) {
  ProcessParams params;
  if (!processParam.isObject()) return params;
  const Json::Value& shift = processParam["shiftExpiryDate"];
  if (shift.isInt()) params.shiftExpiryDate = shift.asInt();
  return params;
}

ProcessParams ProcessParams::fromText(const std::string& text) {
  Json::Value root;
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), root) != 0) return {};
  return fromJson(root);
}
