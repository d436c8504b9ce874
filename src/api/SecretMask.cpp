#include "api/SecretMask.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "results/json/json_depth.h"
#include "results/json/json_text.h"

namespace lumtar40 {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Stems that mark a secret wherever they stand in a name.
constexpr std::array<std::string_view, 9> kSecretStems{"pass",   "pwd",    "secret",     "token",    "credential",
                                                       "cookie", "apikey", "privatekey", "accesskey"};
// Short stems that mark a secret only as the start of a word of the name
// ("pinCode", "accessKey", "auth_header"), so "mapping" or "monkey" stay.
constexpr std::array<std::string_view, 3> kWordStems{"pin", "key", "auth"};
// Words that contain a stem above and name no secret.
constexpr std::array<std::string_view, 5> kHarmlessWords{"passport", "bypass", "compass", "authenticity",
                                                         "keyboard"};
// Free text entered by people, which can hold anything.
constexpr std::array<std::string_view, 7> kFreeTextNames{"userdata", "comment", "comments", "note",
                                                         "notes", "remark", "freetext"};

template <size_t N>
bool Among(const std::array<std::string_view, N>& set, std::string_view word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

// The lower-case words of a name: split at separators, digits and at each
// upper-case letter that follows a lower-case one.
std::vector<std::string> Words(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (!std::isalpha(c)) {
      flush();
      continue;
    }
    if (std::isupper(c) && i > 0 && std::islower(static_cast<unsigned char>(name[i - 1]))) flush();
    word.push_back(static_cast<char>(std::tolower(c)));
  }
  flush();
  return words;
}

bool WordIsSecret(const std::string& word) {
  if (Among(kHarmlessWords, word)) return false;
  for (std::string_view stem : kSecretStems)
    if (word.find(stem) != std::string::npos) return true;
  for (std::string_view stem : kWordStems)
    if (word.compare(0, stem.size(), stem) == 0) return true;
  return false;
}

bool IsFreeTextName(std::string_view name) { return Among(kFreeTextNames, Lower(name)); }

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
}

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~+/=").find(c) != std::string_view::npos;
}

// Replaces the user part of every URL ("scheme://user:pass@host").
std::string MaskUrlUsers(const std::string& text) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    if (at == 0 || !IsSchemeChar(text[at - 1])) continue;
    const size_t start = at + 3;
    size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != '@' &&
           !std::isspace(static_cast<unsigned char>(text[end])))
      ++end;
    if (end >= text.size() || text[end] != '@') continue;
    out.append(text, copied, start - copied).append("***");
    copied = end;
    at = end - 2;  // go on after the '@'
  }
  return copied == 0 ? text : out.append(text, copied, std::string::npos);
}

// Replaces the token after every "Bearer " (any case).
std::string MaskBearerTokens(const std::string& text) {
  const std::string lower = Lower(text);
  std::string out;
  size_t copied = 0;
  for (size_t at = lower.find("bearer"); at != std::string::npos; at = lower.find("bearer", at + 6)) {
    if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) continue;
    size_t start = at + 6;
    if (start >= text.size() || !std::isspace(static_cast<unsigned char>(text[start]))) continue;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    size_t end = start;
    while (end < text.size() && IsTokenChar(text[end])) ++end;
    if (end == start) continue;
    out.append(text, copied, start - copied).append("***");
    copied = end;
  }
  return copied == 0 ? text : out.append(text, copied, std::string::npos);
}

// Credentials inside a text: the user part of URLs and bearer tokens.
std::string MaskSecretsInText(const std::string& text) { return MaskBearerTokens(MaskUrlUsers(text)); }

}  // namespace

bool IsSecretMemberName(std::string_view name) {
  // Names written in one word ("accesstoken", "userpassword") are one word
  // here and still hold their stem.
  const std::vector<std::string> words = Words(name);
  return std::any_of(words.begin(), words.end(), WordIsSecret);
}

std::string MaskSecretsInJsonText(std::string_view text) {
  if (!JsonTextNestingWithin(text)) return "<not JSON>";
  rapidjson::Document document = ParseJsonText(text);
  if (document.HasParseError()) return "<not JSON>";
  auto& allocator = document.GetAllocator();
  // Walked without recursion: a stack of values still to visit.
  std::vector<rapidjson::Value*> pending{&document};
  while (!pending.empty()) {
    rapidjson::Value* value = pending.back();
    pending.pop_back();
    if (value->IsObject()) {
      for (auto& member : value->GetObject()) {
        const std::string_view name(member.name.GetString(), member.name.GetStringLength());
        if (IsSecretMemberName(name) || IsFreeTextName(name)) {
          member.value.SetString("***", allocator);
        } else {
          pending.push_back(&member.value);
        }
      }
    } else if (value->IsArray()) {
      for (auto& element : value->GetArray()) pending.push_back(&element);
    } else if (value->IsString()) {
      const std::string original(value->GetString(), value->GetStringLength());
      const std::string masked = MaskSecretsInText(original);
      if (masked != original) value->SetString(masked.data(), static_cast<rapidjson::SizeType>(masked.size()), allocator);
    }
  }
  return JsonDocumentToText(document);
}

}  // namespace lumtar40
