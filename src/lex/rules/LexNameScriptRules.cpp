// Issuing state, name and script rules.
#include "lex/rules/LexNameScriptRules.h"
#include "lex/rules/LexRuleText.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/resources/LookupTables.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/bankcard/card_brand.h"
#include "face/CountriesUtils.h"
#include "lex/rules/LexDerivedFields.h"
#include "lex/rules/LexGeneration.h"
#include "procmgr/container_queries.h"
#include "results/rcl_holder.h"

namespace ChinaConvert {

// The result is all or nothing: one piece that is not four characters long, or one code the table
// lacks, drops the characters already collected. A wrong code thus gives no name rather than a
// shortened one.
std::u16string CodesToText(const std::u16string& codes, const std::map<std::string, char16_t>& table) {
  if (codes.size() <= 3) return {};
  std::u16string out;
  size_t start = 0;
  // The bound includes codes.size(), so a trailing space yields a last empty piece, which fails
  // the length test. A double space fails the same way. "1234 5678" is cut at 0 and 5 and gives
  // two characters if the table has both codes.
  while (start <= codes.size()) {
    const size_t space = codes.find(u' ', start);
    const std::u16string code = codes.substr(start, space == std::u16string::npos ? std::u16string::npos : space - start);
    if (code.size() != 4) return {};
    const auto found = table.find(UncheckedWStrToUtf8(code));
    if (found == table.end()) return {};
    out.push_back(found->second);
    if (space == std::u16string::npos) break;
    start = space + 1;
  }
  return out;
}

}  // namespace ChinaConvert

namespace Lex {
namespace {

// A value derived from another, marked as made by the generation step.
void addGeneratedFrom(LexFieldTable& table, int32_t key, TDocVisualExtendedField* source, const LexFieldValue& from,
                      const std::u16string& text, const std::string& mask) {
  table.addValueFrom(key, source, from, text, mask);
  // The flag goes to the last value of the entry, so this relies on addValueFrom having just
  // appended there.
  table.find(key)->values.back().generated = 1;
}

LexFieldValue& addVisual(LexFieldTable& table, int32_t key, const std::u16string& text, const std::string& mask) {
  LexFieldValue& value = table[LexField::findOrAdd(table, key)].appendValue(lexsource::kVisual, 0, nullptr);
  value.text = text;
  value.mask = mask;
  // -1 stands for no day number, as for values whose date could not be read.
  value.date = -1;
  value.generated = 1;
  return value;
}

}  // namespace

void addIssuingStateCode(LexFieldTable& table, common::container::RclHolder& input, const LexDataMT& runContext,
                         std::u16string& chosenCode) {
  // Cleared before the first return, so a caller who passes a used string does not mistake its old
  // content for a choice.
  chosenCode.clear();
  LexField* codes = table.find(1);
  if (runContext.descriptionMrzFlag) return;
  if (codes && std::any_of(codes->values.begin(), codes->values.end(),
                           [](const LexFieldValue& v) { return v.containerType == lexsource::kVisual; }))
    return;

  std::vector<std::u16string> candidates;
  // Duplicates are dropped but the order of finding is kept, because the first candidate is the
  // default choice below.
  const auto addCandidate = [&](const std::u16string& code) {
    if (!code.empty() && std::find(candidates.begin(), candidates.end(), code) == candidates.end())
      candidates.push_back(code);
  };
  for (const auto& [isoCodes, state] : runContext.isoCodes)
    for (const std::string& code : isoCodes) addCandidate(UncheckedUtf8ToWStr(code));
  if (candidates.empty())
    for (const TResultContainer* chosen : rclhelp::findContainersInList(&input.list(), 9)) {
      // A candidate's buffer is its record whatever its length (8 for one
      // held by pointer, 0 from a host's JSON list without a length).
      if (!chosen->buffer) continue;
      const auto* candidate = reinterpret_cast<const TOneCandidate*>(chosen->buffer);
      if (!candidate->ZelmIDList) continue;
      const char* icao = candidate->ZelmIDList->ICAOCode;
      // strnlen keeps the read inside the array when the code fills it without a terminating zero.
      addCandidate(UncheckedUtf8ToWStr(std::string(icao, strnlen(icao, sizeof(candidate->ZelmIDList->ICAOCode)))));
    }
  if (candidates.empty()) return;

  std::u16string chosen = candidates.front();
  // Visual values have already led to a return, so the codes compared here come from other
  // sources. With candidates AUT and DEU, a single distinct reading DEU selects DEU, and a reading
  // FRA leaves the default AUT. Readings that disagree, or an entry without values, choose nothing
  // and leave chosenCode empty. With no entry at all the first candidate is taken.
  if (candidates.size() > 1 && codes) {
    std::vector<std::u16string> read;
    for (const LexFieldValue& value : codes->values)
      if (std::find(read.begin(), read.end(), value.text) == read.end()) read.push_back(value.text);
    if (read.size() != 1) return;
    if (std::find(candidates.begin(), candidates.end(), read.front()) != candidates.end()) chosen = read.front();
  }
  chosenCode = chosen;
  if (chosen != u"!BC") addVisual(table, 1, chosen, "{TEXT}");
}

void makeIssuingStateName(LexFieldTable& table, LexDataMT& runContext, const std::u16string& chosenCode) {
  if (chosenCode == u"!BC") return;
  if (const LexField* codes = table.find(1)) {
    // A copy, because findOrAdd may add an entry and so move the one `codes` points to. The target
    // is held as an index for the same reason.
    const LexField source = *codes;
    const size_t into = LexField::findOrAdd(table, 38);
    makeCountryNames(source, table[into]);
    runContext.registerGeneratedType(source.fieldType, 38);
    return;
  }
  if (chosenCode.empty()) return;
  addVisual(table, 38, UncheckedUtf8ToWStr(countriesUtils_lib::FindCountryName(UncheckedWStrToUtf8(chosenCode))), "");
}

// Changes the first visual given name in place and leaves its mask and status alone. A second run
// would append the family name again.
void addFamilyNameToGivenNames(LexFieldTable& table, LexDataMT& runContext) {
  if (getRuleFieldTypes(runContext, "ADD_FT126").empty()) return;
  const LexFieldValue* family = firstVisual(table.find(126));
  LexField* given = table.find(9);
  if (!family || !firstVisual(given)) return;
  for (LexFieldValue& value : given->values)
    if (value.containerType == lexsource::kVisual) {
      // `family` points into the table and stays good here, since the loop changes a text but adds
      // no value or entry.
      value.text += u" " + family->text;
      return;
    }
}

void addBankCardBrand(LexFieldTable& table) {
  const LexField* numbers = table.find(493);
  if (!numbers) return;
  // All brands are worked out before the first is added, because addVisual may add an entry and
  // move the one `numbers` points to. An unknown brand arrives as an empty string and is skipped;
  // two numbers of one brand give two values.
  std::vector<std::string> brands;
  for (const LexFieldValue& value : numbers->values) brands.push_back(GetBankCardBrand(value.text));
  for (const std::string& brand : brands)
    if (!brand.empty()) addVisual(table, 286, UncheckedUtf8ToWStr(brand), "");
}

void removeFrenchSpousePrefixes(LexFieldTable& table) {
  const int32_t at = findEntry(table, 163);
  if (at < 0) return;
  static const std::u16string kPrefixes[] = {u"ep.", u"\u00e9p.", u"vve.", u"vv\u00e9."};
  for (LexFieldValue& value : table[static_cast<size_t>(at)].values) {
    // 1036 is the LCID of French. A value without a source field has no known language and is left
    // as it is.
    if (!value.sourceField || value.sourceField->wLCID != 1036) continue;
    if (std::none_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](const std::u16string& p) { return value.text.rfind(p, 0) == 0; }))
      continue;
    // Each prefix ends at its first full stop, so cutting after that stop fits all four. "ep.
    // DUPONT" becomes " DUPONT", and the trimming below then gives "DUPONT".
    std::u16string text = value.text.substr(value.text.find(u'.') + 1);
    // The test for c < 128 comes first so that a wide character is not cut down to a byte for
    // isalnum. Accented and other non-ASCII letters therefore survive at both ends.
    const auto trimmed = [](char16_t c) { return c < 128 && !std::isalnum(static_cast<unsigned char>(c)); };
    while (!text.empty() && trimmed(text.front())) text.erase(0, 1);
    while (!text.empty() && trimmed(text.back())) text.pop_back();
    value.text = text;
  }
}

void convertTelegraphCodes(LexFieldTable& table) {
  const ChinaConvertMap& maps = GetChinaConvertMap();
  struct Found {
    LexFieldValue value;
    std::u16string text;
    int32_t key;
  };
  // Results are gathered first and applied after the scan, since adding entries would upset the
  // loops over the table. The value is copied for the same reason.
  std::vector<Found> found;
  for (const LexField& entry : table)
    for (const LexFieldValue& value : entry.values) {
      const TDocVisualExtendedField* source = value.sourceField;
      if (!source || !source->Buf_Text || (source->wLCID != 50001 && source->wLCID != 50002)) continue;
      const auto map = maps.find(source->wLCID == 50001 ? "SimplifiedToUnicode" : "TraditionalToUnicode");
      if (map == maps.end()) continue;
      // A stray byte becomes U+FFFD, which is no code: that field gives
      // nothing and the run goes on.
      std::u16string codes = Utf8ToWStr(source->Buf_Text);
      // A caret parts the lines of a field; as a space it lets codes on several lines be read as
      // one sequence.
      std::replace(codes.begin(), codes.end(), u'^', u' ');
      const std::u16string text = ChinaConvert::CodesToText(codes, map->second);
      if (!text.empty()) found.push_back({value, text, MakeFieldTypeWord(source->wFieldType, 2052)});
    }
  for (const Found& f : found) {
    LexField* target = table.find(f.key);
    if (!target || target->values.empty()) {
      addGeneratedFrom(table, f.key, f.value.sourceField, f.value, f.text, "{TEXT}");
      continue;
    }
    // Just the first value under the Chinese key is compared. Equal texts confirm it by lifting a
    // status below 1 to 1, while a higher status stays.
    LexFieldValue& first = target->values.front();
    if (first.text == f.text) {
      first.status = std::max(first.status, 1);
      continue;
    }
    // U+67CF and U+6822 are variants of one character. If the value differs from the converted
    // text in nothing but having U+6822 for U+67CF, its own spelling is kept. Any other difference
    // lets the converted text replace it, with the status unchanged.
    if (f.text.find(u'\u67CF') != std::u16string::npos) {
      std::u16string variant = f.text;
      std::replace(variant.begin(), variant.end(), u'\u67CF', u'\u6822');
      if (variant != first.text) first.text = f.text;
    } else {
      first.text = f.text;
    }
  }
}

std::set<int32_t> languagesOfTable(const LexFieldTable& table) {
  std::set<int32_t> lcids;
  // The first value speaks for its whole entry; languages of later values are not looked at.
  for (const LexField& entry : table)
    if (!entry.values.empty() && entry.values.front().sourceField && entry.values.front().sourceField->wLCID != 0)
      lcids.insert(entry.values.front().sourceField->wLCID);
  return lcids;
}

}  // namespace Lex
