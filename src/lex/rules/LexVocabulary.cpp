// Colour, sex-word, certificate-country and code-filler rules.
#include "lex/rules/LexVocabulary.h"

#include <algorithm>
#include <cctype>

#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "face/CountriesUtils.h"
#include "lex/rules/LexMeasures.h"

namespace Lex {
namespace {

// Rewrites values in place so that different spellings end up as one word, letter or code. Colours
// go through tables in the JSON root, sex words through the alternatives of the sub-field named by
// the value's mask, and certificate names through the country-code conversion. Input that no table
// or pattern recognises generally keeps its text, because the lookups report failure as an empty
// string, a null pointer or a cleared flag. The sex-word step is the one that can add entries to
// the table, so it works with indices and copies there.
std::string mapped(const Json::Value& root, const char* table, const std::string& key) {
  if (!root.isObject() || !root.isMember(table)) return {};
  const Json::Value& section = root[table];
  if (!section.isObject() || !section.isMember(key) || !section[key].isString()) return {};
  return section[key].asString();
}

std::string upperAscii(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The text is stored before the lookup, so a colour missing from the table stays as read with its
// status reset to 0. The "Pers" exception holds for eyes only; a hair value with a source field
// always marks it for comparison.
void convertColour(LexFieldTableEntry& entry, const LexDataJson& lexData, bool eyes) {
  for (LexFieldValue& value : entry.values) {
    const std::u16string text = valueOrSourceText(value);
    if (text.empty()) continue;
    value.text = text;
    value.status = 0;
    std::string key;
    if (eyes) {
      // Eye keys keep the low byte of each character while hair keys are UTF-8, so the two forms
      // agree only for ASCII text.
      for (char16_t c : text) key.push_back(static_cast<char>(c & 0xFF));
    } else {
      key = UncheckedWStrToUtf8(text);
    }
    key = upperAscii(key);
    if (key.empty()) continue;
    const std::string colour = mapped(lexData.root, eyes ? "EyesColor" : "HairColor", key);
    if (!colour.empty()) value.text = UncheckedUtf8ToWStr(colour);
    if (value.sourceField && (!eyes || colour != "Pers")) value.sourceField->InComparison = 1;
  }
}

// The country of a distinguished name. Positions and lengths count
// characters, so a name holding letters of other scripts is never cut
// inside a letter.
std::u16string certificateCountry(const std::u16string& text, bool& changed) {
  // The fixed cases come first because their result does not follow from the C= part. The first
  // matches anywhere in the name, the other two only at its start.
  changed = true;
  if (text.find(u"CN=DS-OECS") != std::u16string::npos) return u"XES";
  if (text.rfind(u"CN=RSM", 0) == 0) return Utf8ToWStr(countriesUtils_lib::ConvertCountryCode2to3("SM"));
  if (text.rfind(u"C=RSS", 0) == 0) return u"RSS";
  changed = false;
  const size_t at = text.find(u"C=");
  if (at == std::u16string::npos) return text;
  // The search starts at the C= part, so commas of earlier parts do not count. In "O=Org,C=FR,L=X"
  // it finds the comma four places after "C=", and 4 - 2 gives a code of two letters.
  const size_t comma = text.find(u',', at);
  size_t length = 0;
  if (comma != std::u16string::npos) {
    if (comma - at <= 3) return text;  // a comma right after "C=" or one later
    length = comma - at - 2;
  } else {
    // Without a comma the code is the last part. A whole text of five characters, such as "C=DEU",
    // holds a three-letter code; otherwise two letters are taken.
    length = text.size() == 5 ? 3 : 2;
  }
  if (at + 2 + length > text.size()) return text;
  std::string code = upperAscii(UncheckedWStrToUtf8(text.substr(at + 2, length)));
  if (length == 2) {
    // A code the country table does not know stays as it is, rather than
    // leaving the field empty.
    const std::string three = countriesUtils_lib::ConvertCountryCode2to3(code);
    if (!three.empty()) code = three;
  }
  changed = true;
  return Utf8ToWStr(code);
}

const TOCR_VisualSubField* subFieldByCaption(const std::string& caption) {
  TOCR_VisualSubField* entries = SubFieldsTable::Entries();
  for (size_t i = 0; entries && i < SubFieldsTable::Count(); ++i)
    if (caption == entries[i].sfName) return &entries[i];
  return nullptr;
}

}  // namespace

void convertEyesColor(LexFieldTableEntry& entry, const LexDataJson& lexData) { convertColour(entry, lexData, true); }

void convertHairColor(LexFieldTableEntry& entry, const LexDataJson& lexData) { convertColour(entry, lexData, false); }

void convertCertificateCountry(LexFieldTableEntry& entry) {
  for (LexFieldValue& value : entry.values) {
    bool changed = false;
    const std::u16string country = certificateCountry(value.text, changed);
    if (changed) value.text = country;
  }
}

// Only the first value's mask decides for the whole entry: "{DAY}{MONTH_DD}{YEAR}" selects the
// date conversion. An empty entry goes to the default one. The chosen function may be unset, and
// calling an empty std::function would throw.
void convertOtherField(LexFieldTableEntry& entry, LexDataMT& runContext, const LexEntryConversion& dateConversion,
                       const LexEntryConversion& defaultConversion) {
  const bool date = !entry.values.empty() && entry.values[0].mask.find("YEAR") != std::string::npos &&
                    entry.values[0].mask.find("MONTH") != std::string::npos &&
                    entry.values[0].mask.find("DAY") != std::string::npos;
  const LexEntryConversion& conversion = date ? dateConversion : defaultConversion;
  if (conversion) conversion(entry, runContext);
}

std::string sexLetterForWord(const TOCR_VisualSubField& subField, const std::u16string& word) {
  if ((subField.sfFieldType & 0xFFFF) != 7) return {};
  const std::vector<std::u16string> alternatives = subField.EnumValues();
  for (size_t i = 0; i < alternatives.size(); ++i) {
    if (alternatives[i] != word) continue;
    // The position in the list gives the letter, so the order of the alternatives matters. Index 2
    // of three is X, while index 2 of four starts the second pair and is F.
    if (alternatives.size() % 2 == 1) return i % 3 == 0 ? "F" : i % 3 == 1 ? "M" : "X";
    return i % 2 == 0 ? "F" : "M";
  }
  return {};
}

void convertSexWords(LexFieldTable& table) {
  // The indices are collected first, so a plain entry added further down is not visited itself,
  // and they stay valid if the table moves.
  std::vector<size_t> sexEntries;
  for (size_t i = 0; i < table.size(); ++i)
    if (FieldTypeOfWord(table[i].fieldType) == 12) sexEntries.push_back(i);
  for (size_t index : sexEntries) {
    // Values are copied out: adding to the plain entry may move the table.
    const int32_t key = table[index].fieldType;
    const bool national = LcidOfWord(key) != 0;
    for (size_t v = 0; v < table[index].values.size(); ++v) {
      const LexFieldValue value = table[index].values[v];
      if (value.text.empty() || value.mask.empty()) continue;
      const std::u16string word = StringUtils::RemoveRegexCharsAndBackslash(value.text);
      const std::string token = StringUtils::RemoveRegexChars(value.mask, "");
      const TOCR_VisualSubField* subField = subFieldByCaption(token);
      if (!subField) continue;
      const std::string letter = sexLetterForWord(*subField, word);
      if (letter.empty()) continue;
      // Looked up again for every value, since an earlier pass may have added the plain entry or
      // moved it.
      LexField* plain = table.find(12);
      bool found = false;
      if (plain)
        for (const LexFieldValue& other : plain->values)
          if (other.containerType == value.containerType) found = true;
      if (national) {
        // One letter for each container type is enough: a plain value already there is kept, even
        // if it differs from the national word.
        if (found) continue;
        LexField& target = table[LexField::findOrAdd(table, 12)];
        LexFieldValue& added = target.appendValue(value.containerType, value.pageIndex, value.sourceField);
        added.text = UncheckedUtf8ToWStr(letter);
        added.mask = "{Sex_MF}";
        added.date = -1;
        continue;
      }
      // A plain word is replaced only if its mask names Sex_WORD and its source field is marked
      // for comparison; otherwise it stays as printed.
      if (value.mask.find("Sex_WORD") != std::string::npos && value.sourceField &&
          value.sourceField->InComparison != 0)
        table[index].values[v].text = UncheckedUtf8ToWStr(letter);
    }
  }
}

void removeFillerFromCodes(LexFieldTable& table) {
  // The whole key is compared, so entries whose key also carries an LCID are not touched. "D<<"
  // becomes "D".
  for (LexField& entry : table)
    if (entry.fieldType == 1 || entry.fieldType == 26)
      for (LexFieldValue& value : entry.values)
        value.text.erase(std::remove(value.text.begin(), value.text.end(), u'<'), value.text.end());
}

}  // namespace Lex
