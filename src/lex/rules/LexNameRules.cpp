// Titles, prefixes, name joining and case-based name splitting.
#include "lex/rules/LexNameRules.h"
#include "lex/rules/LexRuleText.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <map>

#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "common/translit/Transliteration.h"
#include "lex/LexDataJson.h"

namespace Lex {
namespace {

// Rewrites name fields by configured rules: cuts titles and prefixes off, joins surnames, and
// splits names by ending or letter case. Most rules take their field keys from the run's
// configuration and touch only values marked with the rule's name, while makeSexFromTitle gets its
// key from the caller. Parts that become values of their own are added to the same table and
// flagged as generated. Adding can move values in memory, so the rules copy what they still need
// or look the field up again.
void addGeneratedFrom(LexFieldTable& table, int32_t key, const LexFieldValue& from, const std::u16string& text,
                      const std::string& mask) {
  table.addValueFrom(key, from.sourceField, from, text, mask);
  table.find(key)->values.back().generated = 1;
}

// Needs the exact rule name; parseCase does its own test because it accepts any mark that begins
// with PARSE_CASE.
bool marked(const LexFieldValue& value, const char* rule) {
  return std::find(value.rules.begin(), value.rules.end(), rule) != value.rules.end();
}

// Converts unit by unit, so the length stays the same and a title's length found in the copy can
// be used to cut the original text.
std::u16string upper(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out) c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
  return out;
}

}  // namespace

void makeSexFromTitle(LexFieldTable& table, LexDataMT& runContext, int32_t key) {
  // Each title ends in a blank or full stop, so "MRS X" does not match "MR ". "GEB. " has no
  // letter: it is cut off, but no sex value comes of it.
  static const std::map<std::u16string, std::u16string> kTitles = {
      {u"GEB. ", u""}, {u"LADY ", u"F"}, {u"MISS ", u"F"}, {u"MR ", u"M"}, {u"MR.", u"M"},
      {u"MRS ", u"F"}, {u"MRS.", u"F"},  {u"MS ", u"F"},   {u"MS.", u"F"}};
  if (!table.find(key)) return;
  for (size_t i = 0; i < table.find(key)->values.size(); ++i) {
    LexFieldValue& value = table.find(key)->values[i];
    if (value.text.empty()) continue;
    const std::u16string copy = upper(value.text);
    for (const auto& [title, letter] : kTitles) {
      if (copy.rfind(title, 0) != 0) continue;
      // The trim removes what the title leaves in front: "Mr. Smith" loses three characters, then
      // the blank, and becomes "Smith".
      value.text = trimToAlphanumerics(value.text.substr(std::min(title.size(), value.text.size())));
      if (letter.empty()) continue;
      // Copied because the new value may move the one that the reference points to; the break
      // below ends its use.
      const LexFieldValue from = value;
      addGeneratedFrom(table, 12, from, letter, "{Sex_MF}");
      runContext.registerGeneratedType(key, 12);
      break;
    }
  }
}

void removePrefix(LexFieldTable& table, LexDataMT& runContext) {
  // The whole rule is off when the run configures any field for CHECK_GBR_PN.
  if (!getRuleFieldTypes(runContext, "CHECK_GBR_PN").empty()) return;
  static const std::u16string kPrefixes[] = {u"MS ", u"MRS ", u"MISS ", u"LADY ", u"MR ", u"DR ", u"REV ", u"PROFF "};
  for (int32_t key : getRuleFieldTypes(runContext, "REMOVE_PREFIX")) {
    LexField* entry = table.find(key);
    if (!entry) continue;
    for (LexFieldValue& value : entry->values) {
      if (!marked(value, "REMOVE_PREFIX") || value.text.empty()) continue;
      for (const std::u16string& prefix : kPrefixes)
        if (value.text.rfind(prefix, 0) == 0) {
          // One prefix at most is removed per value, so "DR REV LEE" becomes "REV LEE". The
          // comparison is case-sensitive, unlike the title rules, so "Mr Lee" stays as it is.
          value.text.erase(0, prefix.size());
          break;
        }
    }
  }
}

void addAcademicTitle(LexFieldTable& table, LexDataMT& runContext) {
  // Longest titles first, or "DR." would already match a text that begins with "DR.EH.DR.".
  static const std::u16string kTitles[] = {u"DR.EH.DR.", u"DR.EH.DR ", u"DR.", u"DR "};
  for (int32_t key : getRuleFieldTypes(runContext, "ADD_TITLE")) {
    if (!table.find(key)) continue;
    // The loop runs over a copy, since adding values of type 255 may move the table's own.
    const std::vector<LexFieldValue> values = table.find(key)->values;
    for (const LexFieldValue& value : values) {
      if (!marked(value, "ADD_TITLE")) continue;
      const std::u16string copy = upper(value.text);
      for (const std::u16string& title : kTitles) {
        if (copy.rfind(title, 0) != 0) continue;
        // The title keeps its printed case and the name keeps its title: "Dr. Lee" stays whole and
        // "Dr." is added.
        const std::u16string text = value.text.substr(0, std::min(title.size(), value.text.size()));
        if (!text.empty()) addGeneratedFrom(table, 255, value, text, "{TEXT}");
        break;
      }
    }
  }
}

void glueNames(LexFieldTable& table, LexDataMT& runContext) {
  for (int32_t key : getRuleFieldTypes(runContext, "GLUE_NAMES")) {
    if (!table.find(key)) continue;
    const int32_t lcid = LcidOfWord(key);
    const int32_t type = FieldTypeOfWord(key);
    const LexFieldValue* second = firstVisual(table.find(MakeFieldTypeWord(145, lcid)));
    if (!second || second->text.empty()) continue;
    // The text is copied because the pointer may go stale once values are added below.
    const std::u16string secondText = second->text;
    for (size_t i = 0; i < table.find(key)->values.size(); ++i) {
      const LexFieldValue p = table.find(key)->values[i];
      if (!marked(p, "GLUE_NAMES")) continue;
      // The surname as printed is saved under type 670 before the second one is appended; the
      // other way round the saved copy would hold both. The value is then looked up again, as the
      // addition may have moved it.
      addGeneratedFrom(table, MakeFieldTypeWord(670, lcid), p, p.text, p.mask);
      table.find(key)->values[i].appendWord(secondText);
    }
    // A field with a language repeats the joining for the plain fields of the same types. This
    // part does not look at rule marks and changes the first visual value alone.
    if (lcid == 0) continue;
    const LexFieldValue* plainSecond = firstVisual(table.find(145));
    LexField* surnames = table.find(type);
    if (!plainSecond || !firstVisual(surnames) || plainSecond->text.empty() || firstVisual(surnames)->text.empty())
      continue;
    const std::u16string plainSecondText = plainSecond->text;
    const LexFieldValue surname = *firstVisual(surnames);
    addGeneratedFrom(table, 670, surname, surname.text, surname.mask);
    for (LexFieldValue& value : table.find(type)->values)
      if (value.containerType == lexsource::kVisual) {
        value.appendWord(plainSecondText);
        break;
      }
  }
}

void splitRussianNames(LexFieldTable& table, LexDataMT& runContext) {
  static const std::u16string kEndings[] = {u"\u0418\u0427", u"\u041e\u0412\u041d\u0410", u"\u0415\u0412\u041d\u0410",
                                            u"\u0410\u0412\u041d\u0410", u"\u042f\u0412\u041d\u0410",
                                            u"\u0418\u0427\u041d\u0410"};
  for (int32_t key : getRuleFieldTypes(runContext, "SPLIT_RUS_NAMES")) {
    if (!table.find(key)) continue;
    const int32_t lcid = LcidOfWord(key);
    for (size_t i = 0; i < table.find(key)->values.size(); ++i) {
      LexFieldValue& w = table.find(key)->values[i];
      // Closes the gaps around hyphens first, so that a blank beside a hyphen is not taken for the
      // last word break. This reaches each value of the field, marked or not.
      w.text = StringUtils::ReplaceAll(StringUtils::ReplaceAll(w.text, u" -", u"-"), u"- ", u"-");
      const size_t pos = w.text.rfind(u' ');
      if (!marked(w, "SPLIT_RUS_NAMES") || lcid != 1049 || pos == std::u16string::npos || pos + 1 == w.text.size())
        continue;
      // Upper-cased for the comparison with the capital endings. The whole text is converted and
      // then cut at the position found in the original, which relies on the conversion keeping the
      // length.
      const std::u16string last = StringUtils::ToUpperStringForLcid(w.text, 1049).substr(pos + 1);
      for (const std::u16string& ending : kEndings) {
        const size_t at = last.find(ending);
        // The ending must close the word and be shorter than it; a last word that is nothing but
        // the ending is not split off.
        if (ending.size() >= last.size() || at == std::u16string::npos || at + ending.size() != last.size()) continue;
        const std::u16string given = w.text.substr(0, pos);
        const std::u16string patronymic = w.text.substr(pos + 1);
        // With the only blank at the very front nothing is left for the given name, so the text
        // stays whole while the last word is still added under type 129.
        if (!given.empty()) w.text = given;
        const LexFieldValue from = w;
        addGeneratedFrom(table, MakeFieldTypeWord(129, 1049), from, patronymic, "{TEXT}");
        break;
      }
    }
  }
}

// Returns the upper-case words first and the rest second, each in its original order. "SMITH John
// A" gives "SMITH" and "John A".
std::pair<std::u16string, std::u16string> splitWordsByCase(const std::u16string& text, int32_t lcid) {
  if (text.empty()) return {};
  static const std::u16string kPunctuation = u" -_[+*\\()<>/#,{}.:;$'=]";
  std::vector<std::u16string> words;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(u' ', start);
    words.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) break;
    start = at + 1;
  }
  std::u16string upperText, otherText;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::u16string word = words[i] + u" ";
    // Punctuation does not count against upper case, so "SMITH-JONES" qualifies; the blank just
    // appended is in the set for the same reason.
    const bool isUpper = std::all_of(word.begin(), word.end(), [&](char16_t c) {
      return StringUtils::IsUpperForLcid(c, lcid) || kPunctuation.find(c) != std::u16string::npos;
    });
    // A single letter after a word that went to the mixed-case part is an initial and follows that
    // word, though it is upper case itself.
    const bool initial = i > 0 && word.size() == 2 && !upperText.empty() &&
                         otherText.find(words[i - 1] + u" ") != std::u16string::npos;
    (isUpper && !initial ? upperText : otherText) += word;
  }
  if (!upperText.empty()) upperText.pop_back();
  if (!otherText.empty()) otherText.pop_back();
  return {upperText, otherText};
}

void parseCase(LexFieldTable& table, LexDataMT& runContext, const LexDataJson& lexData) {
  const Json::Value& rules = runContext.customRules;
  if (!rules.isObject() || !rules.isMember("PARSE_CASE")) return;
  const Json::Value& config = rules["PARSE_CASE"];
  if (!config.isObject() || config.empty()) return;
  const int32_t key = config.get("type", 0).isInt() ? config.get("type", 0).asInt() : 0;
  const std::string first = config.get("firstTypeParam", "").isString() ? config["firstTypeParam"].asString() : "";
  const std::string second = config.get("secondTypeParam", "").isString() ? config["secondTypeParam"].asString() : "";
  // Each parameter is a field type followed by one letter, so it needs at least two characters:
  // "25C" sends the upper-case words to type 25, and a final 'c' takes the other words.
  if (key == 0 || first.size() <= 1 || second.size() <= 1) return;
  std::map<char, int32_t> targets;
  for (const std::string& target : {first, second})
    targets.emplace(target.back(), readLeadingInt(target.substr(0, target.size() - 1)));
  if (!table.find(key)) return;
  const int32_t lcid = LcidOfWord(key);
  // A copy, because the loop below adds values and may move the originals.
  const std::vector<LexFieldValue> values = table.find(key)->values;
  const auto holdsSource = [&](int32_t targetKey, int32_t kind) {
    const LexField* entry = table.find(targetKey);
    return entry && std::any_of(entry->values.begin(), entry->values.end(),
                                [&](const LexFieldValue& v) { return v.containerType == kind; });
  };
  for (const LexFieldValue& q : values) {
    if (q.text.empty() || std::none_of(q.rules.begin(), q.rules.end(),
                                       [](const std::string& r) { return r.rfind("PARSE_CASE", 0) == 0; }))
      continue;
    // Nothing is left to do when every target already has a value of this source kind under its
    // plain type.
    if (std::all_of(targets.begin(), targets.end(),
                    [&](const auto& t) { return holdsSource(t.second, q.containerType); }))
      continue;
    // Part separators become blanks, as splitWordsByCase breaks words at blanks only.
    const std::u16string text = trimToAlphanumerics(StringUtils::ReplaceAll(q.text, u"^", u" "));
    const auto [upperWords, otherWords] = splitWordsByCase(text, lcid);
    for (const auto& [letter, type] : targets) {
      if (letter != 'C' && letter != 'c') continue;
      const std::u16string& part = letter == 'C' ? upperWords : otherWords;
      if (part.empty()) continue;
      const int32_t targetKey = MakeFieldTypeWord(type, lcid);
      // A target that already has a value of this source kind keeps it and gets no second one.
      if (holdsSource(targetKey, q.containerType)) continue;
      // The reference is filled in completely before the Latin copy is added, since that addition
      // may move it.
      LexFieldValue& added = table[LexField::findOrAdd(table, targetKey)].appendValue(q.containerType, 0, nullptr);
      added.appendWord(part);
      added.mask = "{TEXT}";
      added.date = -1;
      added.generated = 1;
      if (q.sourceField) added.sourceField = q.sourceField;
      // A Latin copy of the part under the plain field type, for the types
      // the configuration lists and the languages it does not leave out.
      if (runContext.cyrillicConversion == 0 || holdsSource(type, q.containerType)) continue;
      const std::vector<int32_t> keptLcids = readIntList(lexData.root, "TransliterationRules", "lcids");
      const std::vector<int32_t> latinTypes = readIntList(lexData.root, "TransliterationRules", "types");
      if (std::find(keptLcids.begin(), keptLcids.end(), lcid) != keptLcids.end() ||
          std::find(latinTypes.begin(), latinTypes.end(), type) == latinTypes.end())
        continue;
      const std::string latin = IcaoTransliterate(lcid, part);
      if (!latin.empty()) addGeneratedFrom(table, type, q, UncheckedUtf8ToWStr(latin), "{TEXT}");
    }
  }
}

}  // namespace Lex
