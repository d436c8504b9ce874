// Ages, terms, shifted dates, country names and authorities.
#include "lex/rules/LexDerivedFields.h"

#include <algorithm>
#include <cstdlib>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "face/CountriesUtils.h"
#include "lex/LexDates.h"
#include "lex/LexRules.h"

namespace Lex {
namespace {

std::u16string number(int64_t n) { return UncheckedUtf8ToWStr(std::to_string(n)); }

// A new value carrying its source's kind, source field, page and flag.
LexFieldValue& newValueFrom(LexFieldTableEntry& target, const LexFieldValue& from, const std::u16string& text) {
  LexFieldValue& value = target.values.emplace_back();
  value.containerType = from.containerType;
  value.sourceField = from.sourceField;
  value.mergeFlag = from.mergeFlag;
  value.pageIndex = from.pageIndex;
  value.text = text;
  value.mask = "{TEXT}";
  value.date = -1;
  value.generated = 1;
  return value;
}

std::string withoutFillers(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '<'), text.end());
  return text;
}

std::u16string mapped(const std::map<std::string, std::u16string>& table, const std::string& key) {
  const auto it = table.find(key);
  return it == table.end() ? std::u16string() : it->second;
}

}  // namespace

void makeYearsSince(const LexFieldTableEntry& source, LexFieldTableEntry& target, int32_t threshold) {
  target.values.clear();
  const int64_t today = dateutils::TodayJdn();
  for (const LexFieldValue& from : source.values) {
    if (from.date <= 0) continue;
    const int32_t years = completedYears(from.date, today);
    if (years < 0) continue;
    LexFieldValue& value = newValueFrom(target, from, number(years));
    value.status = threshold != 0 && years < threshold ? 12 : 0;
  }
}

void makeYearsBetween(const LexFieldTableEntry& first, const LexFieldTableEntry& second, LexFieldTableEntry& target,
                      bool anySource) {
  target.values.clear();
  for (const LexFieldValue& a : first.values) {
    if (a.date <= 0) continue;
    for (const LexFieldValue& b : second.values) {
      if (b.date <= 0 || (!anySource && b.containerType != a.containerType)) continue;
      const int32_t years = completedYears(a.date, b.date);
      if (years < 0) continue;
      const bool fromSecond =
          a.sourceField && b.sourceField && b.sourceField->InComparison < a.sourceField->InComparison;
      LexFieldValue& value = newValueFrom(target, fromSecond ? b : a, number(years));
      value.status = 0;
      break;
    }
  }
}

bool makeRemainderTerm(const LexFieldTableEntry& source, LexFieldTableEntry& target, LexDataMT& runContext) {
  bool made = false;
  const std::tm today = dateutils::Today();
  for (const LexFieldValue& from : source.values) {
    if (from.date <= 0) continue;
    const std::tm date = dateutils::DaysToTm(static_cast<int32_t>(from.date));
    const int32_t shift =
        std::max(runContext.shiftExpiryDate, runContext.monthsToExtendedExpiry(dateutils::TmToDays(date)));
    const int32_t months = 12 * (date.tm_year - today.tm_year) + (date.tm_mon - today.tm_mon) -
                           (date.tm_mday < today.tm_mday ? 1 : 0) + shift;
    LexFieldValue& value = newValueFrom(target, from, months < 0 ? u"0" : number(months));
    value.status = months < 0 ? 12 : std::max(0, from.status);
    made = true;
  }
  return made;
}

void makeDatePlusMonths(int32_t months, const LexFieldTableEntry& source, LexFieldTableEntry& target,
                        LexDataMT& runContext) {
  target.values.clear();
  const int64_t today = dateutils::TodayJdn();
  for (const LexFieldValue& from : source.values) {
    if (from.date <= 0) continue;
    const std::tm date = dateutils::DaysToTm(static_cast<int32_t>(from.date));
    int32_t year = date.tm_year + 1900;
    int32_t month = date.tm_mon + 1;
    int32_t rest = months;
    if (std::abs(rest) >= 12) {
      year += rest / 12;
      rest %= 12;
    }
    month += rest;
    if (month > 12) {
      ++year;
      month -= 12;
    } else if (month < 1) {
      --year;
      month += 12;
    }
    std::tm moved{};
    moved.tm_year = year - 1900;
    moved.tm_mon = month - 1;
    moved.tm_mday = 1;
    const int32_t day = std::min(date.tm_mday, dateutils::DaysInMonth(moved));
    std::string text;
    int64_t dayNumber = -1;
    if (!convertDateToCurrentLocal(year, month, day, text, dayNumber, runContext)) continue;
    LexFieldValue& value = target.values.emplace_back();
    value.containerType = from.containerType;
    value.generated = 1;
    value.text = UncheckedUtf8ToWStr(text);
    value.mask = runContext.getDateFormat(false);
    value.date = dayNumber;
    value.status = dayNumber < today ? 12 : 1;
  }
}

void makeCountryNames(const LexFieldTableEntry& source, LexFieldTableEntry& target) {
  target.values.clear();
  for (const LexFieldValue& from : source.values) {
    std::string code = withoutFillers(UncheckedWStrToUtf8(from.text));
    // The machine-readable zone writes Germany as the single letter D
    // ("D<<" before the fillers go); it is converted to three letters like
    // the two-letter codes, or the German documents would get no name.
    if (code == "D")
      code = "DEU";
    else if (code.size() == 2)
      code = countriesUtils_lib::ConvertCountryCode2to3(code);
    std::string name = withoutFillers(countriesUtils_lib::FindCountryName(code));
    std::replace(name.begin(), name.end(), '_', ' ');
    LexFieldValue& value = newValueFrom(target, from, u"");
    value.appendWord(UncheckedUtf8ToWStr(name));
  }
}

void makeAuthorityByRegion(const LexFieldTableEntry& source, LexFieldTableEntry& target, LexDataJson& lexData) {
  target.values.clear();
  if (lexData.russiaRegionsNames.empty()) loadTranslateTables(lexData);
  for (const LexFieldValue& from : source.values) {
    const std::string text = UncheckedWStrToUtf8(from.text);
    std::string compact = text;
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    if (text.size() <= 9 || compact.size() <= 9) continue;
    std::string key = text.substr(0, 2);
    std::u16string name = mapped(lexData.russiaRegionsNames, key);
    if (name.empty()) {
      key = text.substr(0, 3);
      name = mapped(lexData.russiaRegionsNames, key);
    }
    const std::u16string okato = mapped(lexData.russiaRegionsNamesOkato, key);
    if (!okato.empty()) name = okato + (name.empty() ? u"" : u" (2000-2014), " + name);
    if (!name.empty()) newValueFrom(target, from, name);
  }
}

void makeAuthorityName(const LexFieldTableEntry& source, LexFieldTableEntry& target, LexDataJson& lexData) {
  if (lexData.russiaAuthorityNames.empty()) loadTranslateTables(lexData);
  for (const LexFieldValue& from : source.values) {
    std::string code = UncheckedWStrToUtf8(from.text);
    if (code.size() < 6) continue;
    code.erase(std::remove(code.begin(), code.end(), '-'), code.end());
    if (code.size() != 6) continue;
    const std::u16string name = mapped(lexData.russiaAuthorityNames, code);
    if (name.empty()) continue;
    auto same = std::find_if(target.values.begin(), target.values.end(),
                             [&](const LexFieldValue& v) { return v.containerType == from.containerType; });
    if (same == target.values.end()) {
      newValueFrom(target, from, name);
    } else if (same->text == name && same->status <= 0) {
      same->status = 1;
    } else {
      same->text = name;
    }
  }
}

}  // namespace Lex
