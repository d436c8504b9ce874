#include "api/SecretMask.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "results/json/json_depth.h"
#include "results/json/json_text.h"

namespace lumtar40 {

namespace {

constexpr std::array<std::string_view, 12> kSecretParts{
    "password", "passwd", "pwd",         "token",      "secret",      "apikey",
    "api_key",  "authorization", "credential",  "privatekey", "private_key", "cookie"};

}  // namespace

bool IsSecretMemberName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(kSecretParts.begin(), kSecretParts.end(),
                     [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

std::string MaskSecretsInJsonText(std::string_view text) {
  if (!JsonTextNestingWithin(text)) return "<not JSON>";
  rapidjson::Document document = ParseJsonText(text);
  if (document.HasParseError()) return "<not JSON>";
  // Walked without recursion: a stack of values still to visit.
  std::vector<rapidjson::Value*> pending{&document};
  while (!pending.empty()) {
    rapidjson::Value* value = pending.back();
    pending.pop_back();
    if (value->IsObject()) {
      for (auto& member : value->GetObject()) {
        if (IsSecretMemberName(std::string_view(member.name.GetString(), member.name.GetStringLength()))) {
          member.value.SetString("***", document.GetAllocator());
        } else {
          pending.push_back(&member.value);
        }
      }
    } else if (value->IsArray()) {
      for (auto& element : value->GetArray()) pending.push_back(&element);
    }
  }
  return JsonDocumentToText(document);
}

}  // namespace lumtar40
