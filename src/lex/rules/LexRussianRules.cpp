// Russian and Belarusian authority and passport rules.
#include "lex/rules/LexRussianRules.h"

#include <algorithm>
#include <cwctype>

#include "common/locale/LcidLocale.h"
#include "common/log/function_scope.h"
#include "common/translit/Transliteration.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "face/CountriesUtils.h"
#include "lex/rules/LexDerivedFields.h"
#include "lex/rules/LexGeneration.h"

namespace Lex {
namespace {

constexpr int32_t kRussian = 1049;
constexpr int32_t kBelarusian = 1059;
const int32_t kAuthorityRu = MakeFieldTypeWord(24, kRussian);
const int32_t kAuthorityByRegion = MakeFieldTypeWord(133, kRussian);
const int32_t kAuthorityOfCode = MakeFieldTypeWord(24, kLexicalLcidCyrillicVariant);

bool listed(const LexDataMT& data, const char* name) { return !getRuleFieldTypes(data, name).empty(); }

LexField* entryOf(LexFieldTable& table, int32_t key) {
  const int32_t at = findEntry(table, key);
  return at < 0 ? nullptr : &table[static_cast<size_t>(at)];
}

LexFieldValue& addVisual(LexField& entry, const std::u16string& text, int32_t kind = lexsource::kVisual) {
  LexFieldValue& value = entry.appendValue(kind, 0, nullptr);
  value.text = text;
  value.mask = "{TEXT}";
  value.date = -1;
  value.status = 0;
  value.generated = 1;
  return value;
}

std::vector<std::u16string> splitSpaces(const std::u16string& text) {
  std::vector<std::u16string> words;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t at = text.find(u' ', start);
    const std::u16string word = text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start);
    if (!word.empty()) words.push_back(word);
    if (at == std::u16string::npos) break;
    start = at + 1;
  }
  return words;
}

// True when a derived word of the authority matches a word read.
bool authorityWordsAgree(const LexField& derived, const LexField& read, const LexDataJson& lexData) {
  std::u16string readText = StringUtils::ToUpperStringForLcid(read.values.front().text, kRussian);
  for (char16_t& c : readText)
    if (c == u'.' || c == u',' || c == u'^') c = u' ';
  for (const auto& [name, texts] : lexData.russiaAuthorityException)
    if (std::find(texts.begin(), texts.end(), readText) != texts.end()) return true;
  std::u16string derivedText = derived.values.front().text;
  std::replace(derivedText.begin(), derivedText.end(), u'|', u' ');
  const std::vector<std::u16string> derivedWords = splitSpaces(derivedText);
  const std::vector<std::u16string> readWords = splitSpaces(readText);
  static const std::vector<std::u16string> kRegionKinds = {
      UncheckedUtf8ToWStr("КРАЙ"), UncheckedUtf8ToWStr("ОБЛАСТЬ"), UncheckedUtf8ToWStr("АО"),
      UncheckedUtf8ToWStr("РЕСПУБЛИКА")};
  for (const std::u16string& raw : derivedWords) {
    const std::u16string word = StringUtils::ToUpperStringForLcid(raw, kRussian);
    if (word.size() < 4 || std::find(kRegionKinds.begin(), kRegionKinds.end(), word) != kRegionKinds.end()) continue;
    size_t best = 0;
    for (const std::u16string& other : readWords) {
      best = std::max(best, longestCommonSubsequence(word, other));
      const size_t shorter = std::min(word.size(), other.size());
      const size_t difference = word.size() > other.size() ? word.size() - other.size() : other.size() - word.size();
      if (difference < 3 && other.size() > 3 && best + 2 >= shorter) return true;
    }
  }
  return false;
}

void checkAuthorityWords(LexFieldTable& table, const LexDataJson& lexData) {
  LexField* read = table.find(kAuthorityRu);
  LexField* derived = table.find(kAuthorityByRegion);
  if (!read || read->values.empty() || !derived || derived->values.empty()) return;
  if (authorityWordsAgree(*derived, *read, lexData)) return;
  read->values.front().status = std::max(read->values.front().status, 12);
  derived->values.front().status = std::max(derived->values.front().status, 12);
}

std::string utf8WithoutSpaces(const std::u16string& text) {
  std::string out = UncheckedWStrToUtf8(text);
  out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string latin(const std::string& text) {
  return UncheckedWStrToUtf8(countriesUtils_lib::TransliterateRusToLatin(UncheckedUtf8ToWStr(text)));
}

}  // namespace

size_t longestCommonSubsequence(const std::u16string& a, const std::u16string& b) {
  std::vector<size_t> row(b.size() + 1, 0);
  for (char16_t ca : a) {
    size_t diagonal = 0;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = ca == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row[b.size()];
}

void translateAuthorityBlr(LexFieldTable& table, LexDataJson& lexData, LexDataMT& runContext) {
  if (!listed(runContext, "TRANS_FT24_BLR")) return;
  if (lexData.placeOfIssueBelarus.empty()) loadTranslateTables(lexData);
  const int32_t source = MakeFieldTypeWord(24, kBelarusian);
  const LexField* belarusian = table.find(source);
  if (!belarusian || belarusian->values.empty()) return;
  const auto hit = lexData.placeOfIssueBelarus.find(belarusian->values.front().text);
  if (hit == lexData.placeOfIssueBelarus.end()) return;
  const std::u16string russian = hit->second;
  addVisual(table[LexField::findOrAdd(table, kAuthorityRu)], russian);
  runContext.registerGeneratedType(source, kAuthorityRu);
}

void makeAuthorityRus(LexFieldTable& table, LexDataJson& lexData, LexDataMT& runContext) {
  if (!listed(runContext, "MAKE_FT24_RUS") && !listed(runContext, "MAKE_FT3_RUS")) return;
  if (findEntry(table, 2) >= 0) {
    const size_t into = LexField::findOrAdd(table, kAuthorityByRegion);
    const LexField number = *entryOf(table, 2);
    makeAuthorityByRegion(number, table[into], lexData);
    runContext.registerGeneratedType(2, kAuthorityByRegion);
    if (!table[into].values.empty()) {
      if (runContext.russianAuthorityExceptions != 0) checkAuthorityWords(table, lexData);
      for (LexFieldValue& value : table.find(kAuthorityByRegion)->values) {
        const size_t bar = value.text.find(u'|');
        if (bar != std::u16string::npos) value.text.erase(bar);
      }
    }
  }
  LexField* code = entryOf(table, 73);
  const Json::Value& root = lexData.root;
  if (!code || !root.isObject() || !root.isMember("RussiaRegionCodesMatching")) return;
  const LexField* number = entryOf(table, 2);
  if (number && !number->values.empty() && !code->values.empty() && number->values.front().text.size() > 2 &&
      code->values.front().text.size() > 2) {
    const std::string numberPrefix = UncheckedWStrToUtf8(number->values.front().text.substr(0, 2));
    const std::string codePrefix = UncheckedWStrToUtf8(code->values.front().text.substr(0, 2));
    const Json::Value& matching = root["RussiaRegionCodesMatching"];
    if (matching.isObject() && matching.isMember(numberPrefix)) {
      const std::string list = matching[numberPrefix].isString() ? matching[numberPrefix].asString() : "";
      if (list.empty()) return;
      bool found = false;
      size_t start = 0;
      while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty() && item[0] == ' ') item.erase(0, 1);
        if (item == codePrefix) found = true;
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      if (!found) code->status = 13;
    }
  }
  if (runContext.russianAuthorityMirror == 0) return;
  const size_t into = LexField::findOrAdd(table, kAuthorityOfCode);
  const LexField codes = *entryOf(table, 73);
  makeAuthorityName(codes, table[into], lexData);
  std::vector<int32_t>& lowProbability = runContext.lowProbabilityWords;
  if (std::find(lowProbability.begin(), lowProbability.end(), 73) != lowProbability.end())
    lowProbability.push_back(kAuthorityOfCode);
}

void makeAuthorityBlr(LexFieldTable& table, LexDataJson& lexData, LexDataMT& runContext) {
  if (!listed(runContext, "MAKE_FT24_BLR")) return;
  if (!table.find(24)) return;
  if (lexData.belarusAuthorityNames.empty()) loadTranslateTables(lexData);
  const size_t into = LexField::findOrAdd(table, kAuthorityRu);
  if (into + 1 != table.size()) return;
  const std::vector<LexFieldValue> codes = table.find(24)->values;
  for (const LexFieldValue& code : codes) {
    const std::string text = UncheckedWStrToUtf8(code.text);
    if (text.size() != 3) continue;
    const auto name = lexData.belarusAuthorityNames.find(text);
    if (name == lexData.belarusAuthorityNames.end()) continue;
    LexFieldValue& value = addVisual(table[into], name->second, code.containerType);
    value.sourceField = code.sourceField;
  }
}

void makeCountryCodesRus(LexFieldTable& table, LexDataMT& runContext) {
  if (!listed(runContext, "MAKE_FT26_RUS") && !listed(runContext, "MAKE_FT3_RUS")) return;
  for (int32_t key : {26, 1}) {
    if (table.find(key)) continue;
    addVisual(table[LexField::findOrAdd(table, key)], u"RUS");
  }
}

void addRussianCopies(LexFieldTable& table, const LexDataJson& lexData, int32_t targetLcid) {
  std::vector<int32_t> types;
  for (const LexField& entry : table) {
    const int32_t type = FieldTypeOfWord(entry.fieldType);
    const int32_t codePage = GetCodePageForLcid(LcidOfWord(entry.fieldType));
    if (lexData.fieldClasses.get(type) != 0 || codePage == -1 || codePage == 1251) continue;
    if (table.find(MakeFieldTypeWord(type, targetLcid)) || entry.values.empty()) continue;
    const std::u16string& text = entry.values.front().text;
    const size_t numeric = static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char16_t c) {
      return (c >= u'0' && c <= u'9') || c == u' ' || c == u'<';
    }));
    if (numeric >= 1 && numeric >= text.size() / 2) continue;
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  for (int32_t type : types) {
    const LexField* plain = table.find(type);
    if (!plain || plain->values.empty()) continue;
    const LexFieldValue from = plain->values.front();
    std::u16string text = from.text;
    for (char16_t& c : text) c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
    text = LatinToCyrillic(text);
    if (type == 12 && targetLcid == kRussian) {
      if (from.text == u"F") text = UncheckedUtf8ToWStr("ЖЕН");
      if (from.text == u"M") text = UncheckedUtf8ToWStr("МУЖ");
    }
    table.addValueFrom(MakeFieldTypeWord(type, targetLcid), nullptr, from, text, "{TEXT}");
    table.find(MakeFieldTypeWord(type, targetLcid))->values.back().generated = 1;
  }
}

void makeRussianPassportMrz(LexFieldTable& table, LexDataMT& runContext) {
  if (const LexField* mrz = entryOf(table, 51); mrz && !mrz->values.empty() && mrz->values.front().sourceField)
    return;
  std::string text = "PNRUS";
  std::string nameLine;
  char kept = '<';
  std::vector<int32_t>& lowProbability = runContext.lowProbabilityWords;
  const auto holds = [&](int32_t word) {
    return std::find(lowProbability.begin(), lowProbability.end(), word) != lowProbability.end();
  };
  for (int32_t type : {8, 9, 129, 2, 26, 5, 12, 36}) {
    if (!holds(51) && (holds(type) || holds(MakeFieldTypeWord(type, kRussian)))) lowProbability.push_back(51);
    const LexField* entry = type == 36 ? nullptr : table.find(MakeFieldTypeWord(type, kRussian));
    if (!entry) entry = table.find(type);
    if (!entry || entry->values.empty()) return;
    const LexFieldValue& first = entry->values.front();
    const std::string value = utf8WithoutSpaces(first.text);
    switch (type) {
      case 8:
        nameLine += latin(value) + "<<";
        break;
      case 9:
        nameLine += latin(value) + "<";
        break;
      case 129:
        nameLine += latin(value) + std::string(40, '<');
        nameLine.resize(39);
        text += nameLine + "^";
        break;
      case 2: {
        // The series digit moves to the optional data; a shorter number
        // has none and gives no zone.
        if (value.size() < 4) return;
        kept = value[3];
        std::string number = value;
        number.erase(3, 1);
        text += number + "0";
        break;
      }
      case 26:
        text += value;
        break;
      case 5: {
        std::string date = value;
        if (first.sourceField && first.sourceField->Buf_Text && first.sourceField->Buf_Length > 0) {
          date.assign(first.sourceField->Buf_Text, static_cast<size_t>(first.sourceField->Buf_Length));
          while (!date.empty() && date.back() == '\0') date.pop_back();
        }
        if (date.size() != 10) return;
        text += date.substr(8, 2) + date.substr(3, 2) + date.substr(0, 2) + "0";
        break;
      }
      case 12:
        text += (!first.text.empty() && first.text[0] == u'\u0416') ? 'F' : 'M';
        text += std::string(7, '<');
        break;
      case 36: {
        std::string optional(1, kept);
        std::string issued = "<<<<<<";
        if (const LexField* issue = table.find(4)) {
          for (const LexFieldValue& v : issue->values) {
            const TDocVisualExtendedField* source = v.sourceField;
            if (!source || !source->Buf_Text || source->Buf_Length <= 9) continue;
            const std::string bytes(source->Buf_Text, static_cast<size_t>(source->Buf_Length));
            if (!isDigit(bytes[2]) && !isDigit(bytes[5]))
              issued = bytes.substr(8, 2) + bytes.substr(3, 2) + bytes.substr(0, 2);
            break;
          }
        }
        optional += issued;
        std::string authority = "<<<<<<";
        if (const LexField* code = table.find(73); code && !code->values.empty()) {
          std::string codeText = UncheckedWStrToUtf8(code->values.front().text);
          if (codeText.size() > 6 && !isDigit(codeText[3])) authority = codeText.erase(3, 1).substr(0, 6);
        }
        optional += authority;
        text += optional + std::string(23, '<');
        // Filled with '<': a zero byte would end the value's text.
        text.resize(88, '<');
        text += "0";
        break;
      }
      default:
        break;
    }
  }
  if (text.size() != 89) return;
  // The zone is made of the values' bytes: a misread letter of another script
  // cut there becomes U+FFFD instead of ending the run.
  addVisual(table[LexField::findOrAdd(table, 51)], Utf8ToWStr(text), lexsource::kMrz);
}

}  // namespace Lex
