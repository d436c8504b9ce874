// Country, nationality and state values.
#include "lex/rules/LexCountryCodes.h"

#include <algorithm>
#include <cctype>

#include "common/resources/LookupTables.h"
#include "common/text/UtfConvert.h"

namespace Lex {
namespace {

// A value derived from another, marked as made by the generation step.
void addGeneratedFrom(LexFieldTable& table, int32_t key, TDocVisualExtendedField* source, const LexFieldValue& from,
                      const std::u16string& text, const std::string& mask) {
  // The flag is set on the last value of the entry, so this relies on addValueFrom appending at
  // the end.
  table.addValueFrom(key, source, from, text, mask);
  table.find(key)->values.back().generated = 1;
}

bool marked(const LexFieldValue& value, const char* rule) {
  return std::find(value.rules.begin(), value.rules.end(), rule) != value.rules.end();
}

// Values of the entry by supported source type, in ascending type order.
template <typename Visit>
void bySupportedSource(const LexField& entry, const LexDataJson& lexData, Visit&& visit) {
  // The order of the configured types decides the order of the visits, not the order of the
  // values. The visitor gets references into the entry and must therefore not add to it; the
  // callers collect first and add later.
  for (int32_t type : lexData.supportedContainerTypes)
    for (const LexFieldValue& value : entry.values)
      if (value.containerType == type) visit(value);
}

}  // namespace

void addFrenchNationalityCode(LexFieldTable& table, LexDataMT& runContext) {
  const std::u16string french = UncheckedUtf8ToWStr("Française");
  for (int32_t key : getRuleFieldTypes(runContext, "ADD_FRA_NAT_CODE")) {
    const LexField* entry = table.find(key);
    if (!entry) continue;
    // A copy, because adding to the table while walking the entry's own values could invalidate
    // the loop, for instance when the rule lists type 26 itself.
    const std::vector<LexFieldValue> values = entry->values;
    // Both the rule mark on the value and an exact, case-sensitive match are needed.
    for (const LexFieldValue& value : values)
      if (marked(value, "ADD_FRA_NAT_CODE") && value.text == french)
        addGeneratedFrom(table, 26, value.sourceField, value, u"FRA", "{TEXT}");
  }
}

void addNationalityCode(LexFieldTable& table, LexDataMT& runContext) {
  const CountryCodeMap& names = GetCountryNameToCodeMap();
  for (int32_t key : getRuleFieldTypes(runContext, "ADD_NAT_CODE")) {
    const LexField* entry = table.find(key);
    if (!entry) continue;
    const std::vector<LexFieldValue> values = entry->values;
    for (const LexFieldValue& value : values) {
      if (!marked(value, "ADD_NAT_CODE") || value.text.empty()) continue;
      // Brings the name into the form used for the lookup: quotes and commas go, double spaces
      // shrink, letters become upper case. "Korea,  Republic of" is looked up as "KOREA REPUBLIC
      // OF".
      std::string text = UncheckedWStrToUtf8(value.text);
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '"' || c == ','; }), text.end());
      for (size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
      // Checked again because a text made only of quotes and commas is empty by now.
      if (text.empty()) continue;
      // The cast to unsigned char is needed since std::toupper is undefined for negative values,
      // which UTF-8 bytes can be where char is signed.
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const auto found = names.find(text);
      // A name that is unknown or mapped to an empty code adds nothing and registers nothing.
      if (found == names.end() || found->second.empty()) continue;
      addGeneratedFrom(table, 26, nullptr, value, UncheckedUtf8ToWStr(found->second), "{TEXT}");
      runContext.registerGeneratedType(key, 26);
    }
  }
}

void addCountryAlpha2Codes(LexFieldTable& table, LexDataMT& runContext, const LexDataJson& lexData) {
  const CountryCodeMap& twoToThree = GetCountryCodes2to3Map();
  if (twoToThree.empty()) return;
  for (const auto& [source, target] : {std::pair{1, 696}, std::pair{26, 697}}) {
    const LexField* entry = table.find(source);
    if (!entry) continue;
    // Collected by copy first, so that the table grows only after the walk over the entry has
    // ended.
    std::vector<std::pair<LexFieldValue, std::string>> made;
    bySupportedSource(*entry, lexData, [&](const LexFieldValue& value) {
      // Codes shorter than three characters are padded with fillers to match the three-letter side
      // of the map: "D" is compared as "D<<".
      std::string code = UncheckedWStrToUtf8(value.text);
      while (code.size() < 3) code.push_back('<');
      // The map is keyed by the two-letter code, so the search by three-letter code is linear. The
      // first match ends it, even when its two-letter code is empty.
      for (const auto& [alpha2, alpha3] : twoToThree)
        if (alpha3 == code) {
          if (!alpha2.empty()) made.emplace_back(value, alpha2);
          break;
        }
    });
    for (const auto& [value, alpha2] : made) {
      addGeneratedFrom(table, target, value.sourceField, value, UncheckedUtf8ToWStr(alpha2), "{TEXT}");
      runContext.registerGeneratedType(source, target);
    }
  }
}

void addCountryNumericCodes(LexFieldTable& table, LexDataMT& runContext, const LexDataJson& lexData) {
  (void)runContext;
  const CountryCodeMap& numeric = GetCountryNumericCodesMap();
  if (numeric.empty()) return;
  for (const auto& [source, target] : {std::pair{1, 134}, std::pair{26, 135}}) {
    const LexField* entry = table.find(source);
    if (!entry) continue;
    std::vector<std::pair<LexFieldValue, std::string>> made;
    bySupportedSource(*entry, lexData, [&](const LexFieldValue& value) {
      // The text is looked up as it stands, without the filler padding used for the two-letter
      // codes.
      const auto found = numeric.find(UncheckedWStrToUtf8(value.text));
      if (found != numeric.end() && !found->second.empty()) made.emplace_back(value, found->second);
    });
    for (const auto& [value, code] : made)
      addGeneratedFrom(table, target, value.sourceField, value, UncheckedUtf8ToWStr(code), "{TEXT}");
  }
}

void addDocumentState(LexFieldTable& table, LexDataMT& runContext) {
  for (const auto& [codes, state] : runContext.isoCodes) {
    // Documents without a state are passed over before the entry is created, so type 65 is not
    // added empty.
    if (state.second.empty()) continue;
    LexField& entry = table[LexField::findOrAdd(table, 65)];
    LexFieldValue& value = entry.appendValue(lexsource::kVisual, 0, nullptr);
    value.text = UncheckedUtf8ToWStr(state.second);
    value.mask = "{TEXT}";
    value.date = -1;
    // Stops after the first state found; later documents do not add a second value.
    return;
  }
}

}  // namespace Lex
