// Date, sex and age generation rules.
#include "lex/rules/LexDateSexRules.h"

#include <algorithm>
#include <cstdio>

#include "common/dates/DateUtils.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexDates.h"
#include "lex/LexRules.h"
#include "lex/rules/LexDateRules.h"
#include "lex/rules/LexDerivedFields.h"
#include "lex/rules/LexGeneration.h"

namespace Lex {
namespace {

// A value derived from another, marked as made by the generation step.
void addGeneratedFrom(LexFieldTable& table, int32_t key, TDocVisualExtendedField* source, const LexFieldValue& from,
                      const std::u16string& text, const std::string& mask) {
  table.addValueFrom(key, source, from, text, mask);
  table.find(key)->values.back().generated = 1;
}

bool wordMask(const std::string& mask) {
  return mask.find("WORD") != std::string::npos || mask.find("TEXT") != std::string::npos ||
         mask.find("STRINGS_DEF") != std::string::npos;
}

// The parameters after the item beginning with `name`; empty when absent.
std::vector<std::string> ruleParameters(const LexFieldValue& value, const char* name, size_t count) {
  for (size_t i = 0; i < value.rules.size(); ++i)
    if (value.rules[i].rfind(name, 0) == 0 && i + count < value.rules.size())
      return std::vector<std::string>(value.rules.begin() + static_cast<long>(i) + 1,
                                      value.rules.begin() + static_cast<long>(i + count) + 1);
  return {};
}

std::string placeholderMask(const std::string& letters) {
  std::string out;
  for (size_t i = 0; i < letters.size();) {
    size_t run = 1;
    while (i + run < letters.size() && letters[i + run] == letters[i]) ++run;
    const char c = letters[i];
    if (c == 'D') out += run == 1 ? "{DAY_D_DD}" : "{DAY}";
    else if (c == 'M') out += run == 1 ? "{MONTH_D_DD}" : "{MONTH_DD}";
    else if (c == 'Y') out += run >= 4 ? "{YEAR}" : "{YEAR_DD}";
    else out.append(run, c);
    i += run;
  }
  return out;
}

}  // namespace

void makeAgeAtIssue(LexFieldTable& table, LexDataMT& runContext) {
  if (findEntry(table, 5) < 0 || findEntry(table, 4) < 0) return;
  const size_t into = LexField::findOrAdd(table, 522);
  const LexField& birth = table[static_cast<size_t>(findEntry(table, 5))];
  const LexField& issue = table[static_cast<size_t>(findEntry(table, 4))];
  makeYearsBetween(birth, issue, table[into], false);
  runContext.registerGeneratedType(birth.fieldType, 522);
}

void makeExpiryRus(LexFieldTable& table, LexDataMT& runContext) {
  if (getRuleFieldTypes(runContext, "MAKE_FT3_RUS").empty()) return;
  const LexField* birth = table.find(5);
  const LexField* issue = table.find(4);
  if (!birth || !issue || birth->values.empty() || issue->values.empty() || birth->values[0].date <= 0 ||
      issue->values[0].date <= 0)
    return;
  const int32_t age = completedYears(birth->values[0].date, issue->values[0].date);
  if (age < 14) return;
  const int32_t months = age <= 19 ? 240 : age <= 42 ? 540 : 1200;
  const LexField source = *birth;
  const size_t into = LexField::findOrAdd(table, 3);
  makeDatePlusMonths(months, source, table[into], runContext);
  runContext.registerGeneratedType(source.fieldType, 3);
}

void makeFarExpiryDates(LexFieldTable& table, LexDataMT& runContext, int32_t ruleNumber) {
  if (ruleNumber == 10250) {
    bool qualified = false;
    for (int32_t key : {3, MakeFieldTypeWord(3, 10250)}) {
      LexField* entry = table.find(key);
      if (!entry) continue;
      for (LexFieldValue& value : entry->values) {
        const std::u16string upper = StringUtils::ToUpperStringForLcid(value.text, LcidOfWord(key));
        const bool word = upper == u"NO CADUCA" || upper == u"NOCADUCA";
        const bool zeroDate = value.sourceField && value.sourceField->Buf_Text &&
                              std::string(value.sourceField->Buf_Text) == "000101" && value.status == 12;
        if (!word && !zeroDate) continue;
        std::string text;
        int64_t day = -1;
        convertDateToCurrentLocal(2100, 1, 1, text, day, runContext);
        value.date = 2488070;
        value.text = UncheckedUtf8ToWStr(text);
        value.status = 0;
        qualified = true;
      }
    }
    if (qualified) return;
  }
  const int32_t at = findEntry(table, 3);
  if (at < 0) return;
  std::string dateText;
  if (ruleNumber == 1065 || ruleNumber == 1026) {
    const int32_t issueAt = findEntry(table, 4);
    if (issueAt < 0 || table[static_cast<size_t>(issueAt)].values.empty()) {
      dateText = "01.01.2050";
    } else if (const int64_t day = table[static_cast<size_t>(issueAt)].values[0].date; day > 0) {
      const std::tm date = dateutils::DaysToTm(static_cast<int32_t>(day));
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", date.tm_mday, date.tm_mon + 1,
                    date.tm_year + 1900 + (ruleNumber == 1065 ? 10 : 50));
      dateText = buffer;
    }
  } else {
    dateText = ruleNumber == 1066 ? "01.01.2099" : "01.01.2100";
  }
  // The text is written from a day number, in the Gregorian calendar,
  // whatever calendar the rule number would name as an LCID.
  const int32_t lcid = calendarOfLcid(ruleNumber) == LexCalendar::Gregorian ? ruleNumber : 0;
  LexField& entry = table[static_cast<size_t>(at)];
  for (LexFieldValue& value : entry.values) {
    if (value.date > 0 || !wordMask(value.mask)) continue;
    value.mask = "{DAY}.{MONTH_DD}.{YEAR}";
    std::string work = dateText;
    std::string output;
    int32_t century = -1;
    int64_t day = -1;
    value.status = convertDate::verifyDate(work, value.mask, 3, output, century, day, runContext, lcid, nullptr);
    value.date = day;
    value.text = UncheckedUtf8ToWStr(output);
  }
  if (entry.fieldType != 3) entry.fieldType = 3;
}

void makeBirthDateFromField(LexFieldTable& table, LexDataMT& runContext) {
  for (int32_t key : getRuleFieldTypes(runContext, "MAKE_FT5")) {
    if (!table.find(key)) continue;
    const std::vector<LexFieldValue> sources = table.find(key)->values;
    for (size_t s = 0; s < sources.size(); ++s) {
      const LexFieldValue& source = sources[s];
      const std::vector<std::string> parameters = ruleParameters(source, "MAKE_FT5", 2);
      if (parameters.empty() || !isDigitsOnly(parameters[0]) || parameters[0].empty()) continue;
      const size_t start = static_cast<size_t>(readLeadingInt(parameters[0]));
      std::string mask = parameters[1];
      // Start and length count characters of the text, whatever script the
      // letters before the date are written in.
      if (start > source.text.size() || source.text.size() - start < mask.size()) continue;
      std::string part = UncheckedWStrToUtf8(source.text.substr(start, mask.size()));
      if (!isDigitsOnly(part)) continue;
      if (mask.find("YYY") != std::string::npos && mask.find("YYYY") == std::string::npos)
        expandThreeDigitYear(part, mask);
      const std::string placeholders = placeholderMask(mask);
      std::string output;
      int32_t century = -1;
      int64_t day = -1;
      std::string work = part;
      const int32_t verdict =
          convertDate::verifyDate(work, placeholders, 5, output, century, day, runContext, 0, nullptr);
      if (verdict != 0 || day <= 0 || output.empty()) continue;
      const bool hasDay = mask.find('D') != std::string::npos;
      const bool hasMonth = mask.find('M') != std::string::npos;
      const std::tm read = dateutils::DaysToTm(static_cast<int32_t>(day));
      const size_t births = LexField::findOrAdd(table, 5);
      int32_t largest = 0;
      for (LexFieldValue& birth : table[births].values) {
        // A date of birth that was not read has no day number to differ from.
        if (birth.containerType != source.containerType || birth.date <= 0) continue;
        bool equal = false;
        if (hasDay) {
          equal = birth.date == day;
        } else {
          const std::tm other = dateutils::DaysToTm(static_cast<int32_t>(birth.date));
          equal = other.tm_year == read.tm_year && (!hasMonth || other.tm_mon == read.tm_mon);
        }
        int32_t code = equal ? 1 : 12;
        if (birth.derived != 0 && runContext.comparisonMode < 2) code = 0;
        birth.status = std::max(birth.status, code);
        largest = std::max(largest, code);
      }
      LexField* own = table.find(key);
      if (own && s < own->values.size()) own->values[s].status = std::max(own->values[s].status, largest);
      if (hasDay && hasMonth) {
        LexFieldValue& added = table[births].appendValue(source.containerType, source.pageIndex, source.sourceField);
        added.derived = source.derived;
        added.text = UncheckedUtf8ToWStr(output);
        added.date = day;
        added.mask = placeholders;
        added.status = 0;
        added.generated = 1;
        runContext.registerGeneratedType(key, 5);
      }
    }
  }
}

void makeSexFromField(LexFieldTable& table, LexDataMT& runContext) {
  for (int32_t key : getRuleFieldTypes(runContext, "MAKE_FT12")) {
    if (!table.find(key)) continue;
    const std::vector<LexFieldValue> sources = table.find(key)->values;
    for (size_t s = 0; s < sources.size(); ++s) {
      const LexFieldValue& source = sources[s];
      const std::vector<std::string> parameters = ruleParameters(source, "MAKE_FT12", 1);
      if (parameters.empty() || parameters[0].empty() || !isDigitsOnly(parameters[0])) continue;
      const size_t position = static_cast<size_t>(readLeadingInt(parameters[0]));
      if (source.text.size() <= position) continue;
      const std::u16string letter(1, source.text[position]);
      if (LexField* sex = table.find(12)) {
        int32_t largest = 0;
        for (LexFieldValue& value : sex->values) {
          if (value.containerType != source.containerType) continue;
          const int32_t code = value.text == letter ? 1 : 12;
          value.status = std::max(value.status, code);
          largest = std::max(largest, code);
        }
        LexField* own = table.find(key);
        if (own && s < own->values.size()) own->values[s].status = std::max(own->values[s].status, largest);
        continue;
      }
      addGeneratedFrom(table, 12, source.sourceField, source, letter, "{Sex_MF}");
      runContext.registerGeneratedType(key, 12);
    }
  }
}

}  // namespace Lex
