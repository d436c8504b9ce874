#include "procmgr/DePersonalizeRules.h"

#include <mutex>

#include "results/json/json_depth.h"
#include "results/json/json_members.h"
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

const rapidjson::Value* FirstRuleMember(const rapidjson::Value& root) {
  for (const char* name : {"dePersonalize", "toHide"}) {
    const rapidjson::Value& member = JsonMemberOrNull(root, name);
    if (!member.IsNull()) return &member;
  }
  const rapidjson::Value& params = JsonMemberOrNull(root, "processParam");
  for (const char* name : {"dePersonalize", "toHide"}) {
    const rapidjson::Value& member = JsonMemberOrNull(params, name);
    if (!member.IsNull()) return &member;
  }
  return nullptr;
}

}  // namespace

bool ReadDePersonalizeRules(const std::string& text) {
  if (text.empty() || !JsonTextNestingWithin(text)) return false;
  rapidjson::Document document = ParseJsonText(text);
  if (document.HasParseError()) return false;
  const rapidjson::Value* rules = FirstRuleMember(document);
  if (!rules) return false;
  std::lock_guard<std::mutex> lock(TheRules().mutex);
  TheRules().rules.clear();
  if (!rules->IsArray()) return false;
  for (const auto& element : rules->GetArray()) {
    TDePersonalizeRule rule;
    JsonToDePersonalizeRule(element, rule);
    TheRules().rules.push_back(std::move(rule));
  }
  return true;
}

std::vector<TDePersonalizeRule> DePersonalizeRules() {
  std::lock_guard<std::mutex> lock(TheRules().mutex);
  return TheRules().rules;
}
