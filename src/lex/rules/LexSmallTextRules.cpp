// Code expansion and small text rules.
#include "lex/rules/LexSmallTextRules.h"

#include <algorithm>
#include <cwctype>

#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRules.h"

namespace Lex {
namespace {

bool hasRule(const LexFieldValue& value, const char* rule) {
  return std::find(value.rules.begin(), value.rules.end(), rule) != value.rules.end();
}

using CodeMap = std::map<std::string, std::string>;

// The text of codes with their descriptions; false when a part is no code.
bool describe(const std::vector<std::u16string>& codes, const CodeMap& map, std::u16string& out) {
  out.clear();
  for (const std::u16string& code : codes) {
    const auto it = map.find(UncheckedWStrToUtf8(code));
    if (it == map.end()) return false;
    out += code + u" - " + UncheckedUtf8ToWStr(it->second) + u", ";
  }
  if (out.size() >= 2) out.erase(out.size() - 2);
  return true;
}

void expandValue(LexFieldValue& value, const CodeMap& map, int32_t lcid) {
  std::u16string upper = StringUtils::ToUpperStringForLcid(value.text, lcid);
  if (upper == u"NONE") return;
  const auto whole = map.find(UncheckedWStrToUtf8(value.text));
  if (whole != map.end()) {
    value.text += u" - " + UncheckedUtf8ToWStr(whole->second);
    return;
  }
  if (value.text.find(u'-') != std::u16string::npos) return;
  std::vector<std::u16string> tokens;
  size_t start = 0;
  for (size_t i = 0; i <= value.text.size(); ++i) {
    if (i < value.text.size() && value.text[i] != u' ' && value.text[i] != u',') continue;
    tokens.push_back(value.text.substr(start, i - start));
    start = i + 1;
  }
  std::vector<std::u16string> codes;
  if (tokens.size() == 1) {
    for (char16_t c : value.text) {
      if (!(c >= u'0' && c <= u'9') && !StringUtils::IsUpperForLcid(c, lcid)) return;
      codes.emplace_back(1, c);
    }
  } else {
    codes = tokens;
  }
  std::u16string out;
  if (describe(codes, map, out)) value.text = out;
}

}  // namespace

void expandUsCodes(LexFieldTable& table, const LexDataMT& runContext, const LexDataJson& lexData) {
  if (lexData.usCodes.empty()) return;
  const std::pair<std::string, std::string>* state = nullptr;
  for (const auto& [codes, named] : runContext.isoCodes)
    if (std::find(codes.begin(), codes.end(), "USA") != codes.end()) {
      state = &named;
      break;
    }
  const auto captions = runContext.documentCaptions.find("United States");
  if (!state || state->first.empty() || captions == runContext.documentCaptions.end()) return;
  std::vector<std::string> kinds;
  for (const std::string& caption : captions->second) {
    if (state->second.empty() || caption.rfind(state->second, 0) != 0) continue;
    std::string kind = caption;
    for (size_t at; (at = kind.find(state->second)) != std::string::npos;) kind.erase(at, state->second.size());
    trimNonAlphanumericEnds(kind);
    kinds.push_back(kind);
  }
  for (const auto& [fieldType, states] : lexData.usCodes) {
    LexField* entry = table.find(fieldType);
    if (!entry) continue;
    const auto groups = states.find(state->first);
    if (groups == states.end()) continue;
    const CodeMap* map = nullptr;
    if (const auto all = groups->second.find("All"); all != groups->second.end()) {
      map = &all->second;
    } else {
      for (const auto& entryOfGroup : groups->second) {
        const std::string& group = entryOfGroup.first;
        if (std::any_of(kinds.begin(), kinds.end(), [&](const std::string& k) { return k.rfind(group, 0) == 0; })) {
          map = &entryOfGroup.second;
          break;
        }
      }
    }
    if (!map || map->empty()) continue;
    for (LexFieldValue& value : entry->values) expandValue(value, *map, LcidOfWord(entry->fieldType));
  }
}

void removeTrailingLe(LexFieldTable& table, const LexDataMT& runContext) {
  for (int32_t key : getRuleFieldTypes(runContext, "REMOVE_LE")) {
    LexField* entry = table.find(key);
    if (!entry) continue;
    for (LexFieldValue& value : entry->values) {
      if (!hasRule(value, "REMOVE_LE")) continue;
      std::u16string upper = value.text;
      for (char16_t& c : upper) c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
      if (upper.size() > 3 && upper.find(u" LE") == upper.size() - 3) value.text.erase(value.text.size() - 3);
    }
  }
}

void applyDiffLieMrz(LexFieldTableEntry& entry) {
  const auto reference = std::find_if(entry.values.begin(), entry.values.end(),
                                      [](const LexFieldValue& v) { return v.containerType == lexsource::kChip; });
  if (reference == entry.values.end() || reference->text.size() < 2 || !hasRule(*reference, "DIFF_LIE_MRZ")) return;
  for (LexFieldValue& value : entry.values) {
    if (&value == &*reference || hasRule(value, "DIFF_LIE_MRZ") || value.text.size() < 2) continue;
    const std::u16string& text = reference->text;
    if (value.text[value.text.size() - 2] == text[text.size() - 2]) continue;
    std::u16string candidate = text;
    candidate[candidate.size() - 2] = u'<';
    if (candidate == value.text) reference->text = candidate;
  }
}

void compareArgNumber(LexFieldTableEntry& entry, const LexDataMT& runContext) {
  if (getRuleFieldTypes(runContext, "COMP_ARG_NUMBER").count(entry.fieldType) == 0) return;
  const auto reference = std::find_if(entry.values.begin(), entry.values.end(),
                                      [](const LexFieldValue& v) { return hasRule(v, "COMP_ARG_NUMBER"); });
  if (reference == entry.values.end() || reference->text.empty() || reference->text[0] != u'0') return;
  for (LexFieldValue& value : entry.values) {
    if (&value == &*reference || hasRule(value, "COMP_ARG_NUMBER")) continue;
    if (value.text.size() != reference->text.size()) continue;
    const char16_t first = value.text[0];
    if (!((first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z'))) continue;
    if (value.text.compare(1, std::u16string::npos, reference->text, 1, std::u16string::npos) == 0)
      reference->text[0] = first;
  }
}

}  // namespace Lex
