// Small helpers the processing steps share: tolerant JSON parsing and
// compact writing of parameter texts, and the module call that keeps the
// module's output list and text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "common/log/function_scope.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/result_container.h"

namespace processmanagerdefault::support {

// The text parsed; null for an empty text or one that is not JSON.
inline Json::Value parseJson(const char* text, size_t length) {
  Json::Value value;
  if (text == nullptr || length == 0) return value;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text, text + length, &value, &errors)) return Json::Value();
  return value;
}
inline Json::Value parseJson(const std::string& text) { return parseJson(text.data(), text.size()); }
inline bool parseJson(const std::string& text, Json::Value& value) {
  value = Json::Value();
  if (text.empty()) return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

inline std::string writeCompact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Sets `member` of the object `section` of the parameter text (both made
// when absent, a text that is no object replaced) to `value`, unless
// `onlyWhenAbsent` and the member exists. The text is rewritten compactly.
inline void setParamMember(std::string& json, const char* section, const char* member, const Json::Value& value,
                           bool onlyWhenAbsent) {
  Json::Value root = parseJson(json);
  if (!root.isObject()) root = Json::Value(Json::objectValue);
  Json::Value& object = root[section];
  if (!object.isObject()) object = Json::Value(Json::objectValue);
  if (!(onlyWhenAbsent && object.isMember(member))) object[member] = value;
  json = writeCompact(root);
}

struct ModuleAnswer {
  int code = 1;
  TResultContainerList* list = nullptr;
  char* text = nullptr;
};

// One call through the library's orchestrator; the list and text stay the
// module's until its next call. The call is a scope of the session log
// ("module command N"), so that a step's own time leaves the modules' out.
inline ModuleAnswer callModule(int32_t command, const TResultContainerList* input, const char* json,
                               bool wantText = true) {
  TAVRIN_FUNCTION_SCOPE_NAMED("module command " + std::to_string(command));
  ModuleAnswer answer;
  answer.code = common::modularity::ModuleOrchestrator::Instance().Call(command, input, json, &answer.list,
                                                                          wantText ? &answer.text : nullptr);
  return answer;
}

}  // namespace processmanagerdefault::support
