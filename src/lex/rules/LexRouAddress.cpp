// Romanian address parsing.
#include "lex/rules/LexRouAddress.h"
#include "lex/rules/LexRuleText.h"

#include <algorithm>
#include <cctype>

#include "common/resources/LookupTables.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexGeneration.h"

namespace Lex {
namespace {

void addGeneratedFrom(LexFieldTable& table, int32_t key, const LexFieldValue& from, const std::u16string& text) {
  table.addValueFrom(key, from.sourceField, from, text, "{TEXT}");
  table.find(key)->values.back().generated = 1;
}

std::u16string collapseSpaces(std::u16string text) {
  for (size_t at; (at = text.find(u"  ")) != std::u16string::npos;) text.erase(at, 1);
  return text;
}

std::u16string trimSpaces(const std::u16string& text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

void eraseAll(std::u16string& text, char16_t c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

bool marked(const LexFieldValue& value, const char* rule) {
  return std::find(value.rules.begin(), value.rules.end(), rule) != value.rules.end();
}

}  // namespace

void resolveAddressLineBreak(std::u16string& text, int32_t lcid) {
  static const std::u16string kStreetTypes[] = {u"Str.", u"Bd.",  u"Bld.", u"Ale.", u"Int.", u"\u015eos.", u"Drm.",
                                                u"Std.", u"Cal.", u"Car.", u"Spl.", u"Fdt.", u"P\u163a.", u"Prl."};
  if (text.find(u"Aleea ") != std::u16string::npos) text = StringUtils::ReplaceAll(text, u"Aleea", u"Ale.");
  const size_t p = text.find(u'^');
  if (p == std::u16string::npos) return;
  const size_t d = text.find(u'.', p);
  const bool nextLower = p + 1 < text.size() && StringUtils::IsLowerForLcid(text[p + 1], lcid);
  if (d == std::u16string::npos && nextLower) return eraseAll(text, u'^');
  const size_t sp = text.find(u' ', p);
  if (sp != std::u16string::npos && (d == std::u16string::npos || sp < d)) {
    if (nextLower) return eraseAll(text, u'^');
    const bool streetBefore = std::any_of(std::begin(kStreetTypes), std::end(kStreetTypes), [&](const std::u16string& t) {
      const size_t at = text.find(t);
      return at != std::u16string::npos && at < p;
    });
    if (streetBefore) {
      std::replace(text.begin(), text.end(), u'^', u' ');
      return;
    }
    const size_t end = d == std::u16string::npos ? text.size() : text.rfind(u' ', d);
    text.erase(p, end - p);
    return;
  }
  std::replace(text.begin(), text.end(), u'^', u' ');
}

std::u16string extractAddressPart(std::u16string& text, const std::u16string& keyword) {
  const size_t b = text.find(keyword);
  if (b == std::u16string::npos) return {};
  const size_t s = b + keyword.size();
  if (s >= text.size()) return {};
  size_t e = text.size();
  const size_t dot = text.find(u'.', s);
  if (dot != std::u16string::npos) {
    const size_t space = text.rfind(u' ', dot);
    if (space != std::u16string::npos && space > b) e = space;
  }
  std::u16string part = text.substr(s, e > s ? e - s : 0);
  text.erase(b, e - b);
  std::replace(part.begin(), part.end(), u',', u' ');
  return trimSpaces(collapseSpaces(part));
}

std::u16string extractVillageAndCommune(std::u16string& text) {
  const size_t village = text.find(u"Sat.");
  if (village == std::u16string::npos) return {};
  const size_t commune = text.find(u"Com.");
  if (commune != std::u16string::npos && commune < village) return {};
  eraseAll(text, u'(');
  eraseAll(text, u')');
  const std::u16string communeName = extractAddressPart(text, u"Com.");
  const std::u16string villageName = extractAddressPart(text, u"Sat.");
  text = collapseSpaces(text);
  if (villageName == communeName) return villageName;
  return villageName + u" (" + communeName + u")";
}

void splitStreetType(const std::u16string& text, LexFieldTable& table, int32_t lcid, const LexFieldValue& source) {
  const std::u16string trimmed = trimToAlphanumerics(text);
  const size_t dot = trimmed.find(u'.');
  if (trimmed.empty() || dot == std::u16string::npos || dot + 1 == trimmed.size()) return;
  const std::u16string street = trimToAlphanumerics(trimmed.substr(dot + 1));
  if (!street.empty()) addGeneratedFrom(table, MakeFieldTypeWord(76, lcid), source, street);
  const std::u16string type = trimmed.substr(0, dot);
  if (!type.empty()) addGeneratedFrom(table, MakeFieldTypeWord(676, lcid), source, type);
}

std::u16string lookupRouZipcode(const std::u16string& county, const std::u16string& city) {
  if (county.empty() || city.empty()) return {};
  const ROUAddressMap& map = GetROUAddressMap();
  const auto cities = map.find(county);
  if (cities == map.end()) return {};
  const auto zip = cities->second.find(city);
  return zip == cities->second.end() ? std::u16string() : UncheckedUtf8ToWStr(zip->second);
}

void parseRouAddress(LexFieldTable& table, const LexDataJson& lexData, LexDataMT& runContext) {
  struct Keyword {
    const char16_t* text;
    int32_t fieldType;
  };
  static const Keyword kKeywords[] = {{u"Jud.", 64},  {u"Mun.", 77},    {u"Or\u015f.", 77}, {u"Com.", 77},
                                      {u"Sat.", 77},  {u"Sec.", 677},   {u"ap.", 68},       {u"et.", 672},
                                      {u"sc.tr.", 673}, {u"sc.", 673},  {u"bl.", 674},      {u"camin.", 680},
                                      {u"nr.", 675}};
  for (int32_t key : getRuleFieldTypes(runContext, "PARSE_ROU_ADDR")) {
    if (!table.find(key)) continue;
    const int32_t lcid = LcidOfWord(key);
    const auto word = [&](int32_t type) { return MakeFieldTypeWord(type, lcid); };
    const std::vector<LexFieldValue> values = table.find(key)->values;
    for (const LexFieldValue& source : values) {
      if (!marked(source, "PARSE_ROU_ADDR")) continue;
      std::u16string text = source.text;
      resolveAddressLineBreak(text, lcid);
      text = trimSpaces(collapseSpaces(text));
      const bool municipality = text.find(u"Mun.") != std::u16string::npos;
      std::u16string city;
      const std::u16string village = extractVillageAndCommune(text);
      if (!village.empty()) {
        addGeneratedFrom(table, word(77), source, village);
        addGeneratedFrom(table, word(679), source, u"Satul");
        city = village;
      }
      std::u16string county;
      for (const Keyword& keyword : kKeywords) {
        if (std::u16string(keyword.text) == u"Sat." && findEntry(table, 77) >= 0) continue;
        std::u16string part = extractAddressPart(text, keyword.text);
        if (part.empty()) continue;
        if (keyword.fieldType == 64 && part.size() == 2) {
          const std::string name = getSectionText(lexData.root, "ROUCounties", UncheckedWStrToUtf8(part));
          if (!name.empty()) part = UncheckedUtf8ToWStr(name);
        }
        addGeneratedFrom(table, word(keyword.fieldType), source, part);
        if (keyword.fieldType == 64) {
          county = part;
          addGeneratedFrom(table, word(678), source, u"Jude\u0163ul");
        } else if (keyword.fieldType == 77) {
          city = part;
          const std::string type = getSectionText(lexData.root, "ROUCityTypes", UncheckedWStrToUtf8(keyword.text));
          if (!type.empty()) addGeneratedFrom(table, word(679), source, UncheckedUtf8ToWStr(type));
        } else if (keyword.fieldType == 677 && !municipality) {
          addGeneratedFrom(table, word(678), source, u"Capital");
          addGeneratedFrom(table, word(679), source, u"Sectorul");
        }
      }
      splitStreetType(text, table, lcid, source);
      const std::u16string zip = lookupRouZipcode(county, city);
      if (!zip.empty()) addGeneratedFrom(table, 257, source, zip);
    }
  }
}

}  // namespace Lex
