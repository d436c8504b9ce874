// Nesting depth of JSON texts and values.
#include "results/json/json_depth.h"

#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

bool JsonTextNestingWithin(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool JsonValueNestingWithin(const rapidjson::Value& value, size_t limit) {
  std::vector<std::pair<const rapidjson::Value*, size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [current, depth] = pending.back();
    pending.pop_back();
    if (!current->IsObject() && !current->IsArray()) continue;
    if (depth > limit) return false;
    if (current->IsObject()) {
      for (auto it = current->MemberBegin(); it != current->MemberEnd(); ++it)
        pending.emplace_back(&it->value, depth + 1);
    } else {
      for (const rapidjson::Value& element : current->GetArray()) pending.emplace_back(&element, depth + 1);
    }
  }
  return true;
}

bool JsonValueMembersUnique(const rapidjson::Value& value) {
  std::vector<const rapidjson::Value*> pending{&value};
  std::unordered_set<std::string_view> names;
  while (!pending.empty()) {
    const rapidjson::Value* current = pending.back();
    pending.pop_back();
    if (current->IsObject()) {
      names.clear();
      for (auto it = current->MemberBegin(); it != current->MemberEnd(); ++it) {
        if (!names.emplace(it->name.GetString(), it->name.GetStringLength()).second) return false;
        pending.push_back(&it->value);
      }
    } else if (current->IsArray()) {
      for (const rapidjson::Value& element : current->GetArray()) pending.push_back(&element);
    }
  }
  return true;
}
