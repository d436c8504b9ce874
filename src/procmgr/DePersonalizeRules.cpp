/*
 * Turns JSON rule lists into TDePersonalizeRule vectors and keeps one process-wide list behind a
 * mutex. The readers end in FindRules, whose three-way answer tells a missing member from one of
 * the wrong kind. The boolean functions fold those two together, but the process-wide setter needs
 * the difference to choose between keeping its list and emptying it. A jsoncpp request is written
 * to text and parsed again, so both JSON libraries share one reader.
 */
#include "procmgr/DePersonalizeRules.h"

#include <mutex>

#include "procmgr/json_utils.h"
#include "results/json/json_depth.h"
#include "results/json/json_text.h"

namespace {

struct Rules {
  std::mutex mutex;
  std::vector<TDePersonalizeRule> rules;
};
Rules& TheRules() {
  static Rules rules;
  return rules;
}

const rapidjson::Value* PresentMember(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto member = object.FindMember(name);
  return member == object.MemberEnd() ? nullptr : &member->value;
}

const rapidjson::Value* FirstRuleMember(const rapidjson::Value& root) {
  // The first name present wins whatever its kind: a null "dePersonalize" still hides a filled
  // "toHide".
  for (const char* name : {"dePersonalize", "toHide"})
    if (const rapidjson::Value* member = PresentMember(root, name)) return member;
  const rapidjson::Value* params = PresentMember(root, "processParam");
  if (params == nullptr || !params->IsObject()) return nullptr;
  for (const char* name : {"dePersonalize", "toHide"})
    if (const rapidjson::Value* member = PresentMember(*params, name)) return member;
  return nullptr;
}

// -1: none of the members; 0: a member that is no array; 1: rules read.
int FindRules(const rapidjson::Value& root, std::vector<TDePersonalizeRule>& rules) {
  const rapidjson::Value* member = FirstRuleMember(root);
  if (member == nullptr) return -1;
  rules.clear();
  if (!member->IsArray()) return 0;
  for (const auto& element : member->GetArray()) {
    TDePersonalizeRule rule;
    JsonToDePersonalizeRule(element, rule);
    rules.push_back(std::move(rule));
  }
  return 1;
}

int ParseRules(const std::string& text, std::vector<TDePersonalizeRule>& rules) {
  if (text.empty() || !JsonTextNestingWithin(text)) return -1;
  const rapidjson::Document document = ParseJsonText(text);
  if (document.HasParseError()) return -1;
  return FindRules(document, rules);
}

}  // namespace

bool findDePersonalizeRules(const rapidjson::Value& root, std::vector<TDePersonalizeRule>& rules) {
  return FindRules(root, rules) == 1;
}

bool parseDePersonalizeRules(const std::string& text, std::vector<TDePersonalizeRule>& rules) {
  return ParseRules(text, rules) == 1;
}

std::vector<TDePersonalizeRule> readDePersonalizeRules(const Json::Value& request) {
  std::vector<TDePersonalizeRule> rules;
  if (request.isNull()) return rules;
  // Once the request has a "processParam", rules beside it are not looked at.
  const Json::Value& scope =
      request.isObject() && request.isMember("processParam") ? request["processParam"] : request;
  if (!scope.isObject()) return rules;
  parseDePersonalizeRules(rclhelp::jsonToCompactString(scope), rules);
  return rules;
}

bool ReadDePersonalizeRules(const std::string& text) {
  std::vector<TDePersonalizeRule> rules;
  const int found = ParseRules(text, rules);
  // An answer of 0 goes on: {"toHide": 5} empties the stored list and returns false.
  if (found < 0) return false;
  // Parsing is finished before the lock is taken, so readers wait only for the move.
  std::lock_guard<std::mutex> lock(TheRules().mutex);
  TheRules().rules = std::move(rules);
  return found == 1;
}

std::vector<TDePersonalizeRule> DePersonalizeRules() {
  std::lock_guard<std::mutex> lock(TheRules().mutex);
  return TheRules().rules;
}
