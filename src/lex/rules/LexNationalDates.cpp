// Khmer and Hebrew date fields.
#include "lex/rules/LexNationalDates.h"

#include <algorithm>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexDateRules.h"
#include "modularity/CharacterTables.h"

namespace Lex {
namespace {

constexpr int32_t kLcidKhmer = 1107;
constexpr int32_t kLcidHebrew = 1037;
constexpr int32_t kDateClass = 1;

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the search would match without end.
void replaceAll(std::u16string& text, const std::u16string& from, const std::u16string& to) {
  for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// 0 means that the character is no numeral letter; parseHebrewYear rejects the word on it.
int32_t letterValue(char16_t c) {
  const std::map<char16_t, int64_t>& values = common::modularity::HebrewLetterValues();
  const auto it = values.find(c);
  return it == values.end() ? 0 : static_cast<int32_t>(it->second);
}

// The first value of the source type in the entry of exactly the key.
LexFieldValue* firstOfType(LexFieldTable& table, int32_t key, int32_t sourceType) {
  LexField* entry = table.find(key);
  // An entry held under any word other than the exact key counts as none, so a language variant is
  // not taken for the plain field.
  if (!entry || entry->fieldType != key) return nullptr;
  for (LexFieldValue& value : entry->values)
    if (value.containerType == sourceType) return &value;
  return nullptr;
}

bool isDateClass(const LexDataJson& config, int32_t fieldType) { return config.fieldClasses.get(fieldType) == kDateClass; }

}  // namespace

std::map<std::u16string, int32_t> getHebrewMonthNumbers() {
  const std::pair<const char16_t*, int32_t> names[] = {
      {u"\u05E0\u05D9\u05E1\u05DF", 1},         {u"\u05D0\u05D9\u05D9\u05E8", 2}, {u"\u05E1\u05D9\u05D5\u05DF", 3},
      {u"\u05EA\u05DE\u05D5\u05D6", 4},         {u"\u05D0\u05D1", 5},             {u"\u05D0\u05DC\u05D5\u05DC", 6},
      {u"\u05EA\u05E9\u05E8\u05D9", 7},         {u"\u05D7\u05E9\u05D5\u05DF", 8}, {u"\u05DB\u05E1\u05DC\u05D5", 9},
      {u"\u05D8\u05D1\u05EA", 10},              {u"\u05E9\u05D1\u05D8", 11},      {u"\u05D0\u05D3\u05E8", 12},
      {u"\u05D0\u05D3\u05E8 \u05D0", 12},       {u"\u05D0\u05D3\u05E8 \u05D1", 13}};
  std::map<std::u16string, int32_t> months;
  for (const auto& [name, number] : names) {
    months[name] = number;
    // The same name with the letter bet in front, the Hebrew "in", as dates are often written "5
    // in Nisan".
    months[std::u16string(1, u'\u05D1') + name] = number;
  }
  return months;
}

// Keys carry no geresh or gershayim, so the caller must strip these marks before looking a day up.
// Tens come before units: 23 is kaf followed by kUnits[2], gimel.
std::map<std::u16string, int32_t> getHebrewDayNumbers() {
  static const char16_t kUnits[] = u"\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8";
  std::map<std::u16string, int32_t> days;
  for (int32_t d = 1; d <= 9; ++d) days[std::u16string(1, kUnits[d - 1])] = d;
  days[u"\u05D9"] = 10;
  for (int32_t d = 11; d <= 19; ++d) days[std::u16string(1, u'\u05D9') + kUnits[d - 11]] = d;
  days.erase(u"\u05D9\u05D4");  // 15 and 16 are written as 9 + 6 and 9 + 7
  days.erase(u"\u05D9\u05D5");
  days[u"\u05D8\u05D5"] = 15;
  days[u"\u05D8\u05D6"] = 16;
  days[u"\u05DB"] = 20;
  for (int32_t d = 21; d <= 29; ++d) days[std::u16string(1, u'\u05DB') + kUnits[d - 21]] = d;
  days[u"\u05DC"] = 30;
  return days;
}

bool parseHebrewYear(const std::u16string& word, int32_t& year) {
  if (word.empty()) return false;
  int32_t value = 5000;
  size_t start = 0;
  // A leading he or vav is read as the thousands, 5000 or 6000, and not added as 5 or 6. The
  // letters for 400, 300, 80 and 4 give 5784 with or without a he in front.
  if (word[0] == u'\u05D4' || word[0] == u'\u05D5') {
    value = letterValue(word[0]) * 1000;
    start = 1;
  }
  for (size_t i = start; i < word.size(); ++i) {
    const char16_t c = word[i];
    if (c == u'\u05F3' || c == u'\u05F4' || c == u'\u200F') continue;
    const int32_t letter = letterValue(c);
    if (letter == 0) return false;
    value += letter;
  }
  // Written on success alone; after a false return the caller's year is unchanged.
  year = value;
  return true;
}

// Counts the days to the new year from the mean lunar month, applies the postponement rules, then
// adds the months and days gone by within the year.
int64_t hebrewDayNumber(int32_t year, int32_t month, int32_t day) {
  // Nineteen years hold 235 months. A month is 29 days and 13753 parts, with 25920 parts to the
  // day. The 64-bit factor keeps the products from overflowing.
  const int64_t months = (235LL * year - 234) / 19;
  const int64_t parts = 12084 + 13753 * months;
  int64_t days = 29 * months + parts / 25920;
  // The new year may not fall on a Sunday, Wednesday or Friday and moves on by a day. For 5784
  // there are 71526 months and 2112205 days; 3 * 2112206 % 7 is 1, so the count becomes 2112206.
  if ((3 * (days + 1)) % 7 < 3) ++days;
  int64_t n = days + dateutils::HebrewYearLengthCorrection(year) + day + 347997;
  // Leap years have 13 months: for 5784 the remainder is 0, a leap year, and for 5783 it is 12, a
  // common one.
  const int32_t last = (7LL * year + 1) % 19 < 7 ? 13 : 12;
  // The year begins with month 7 although months are numbered from 1 at Nisan. A month below 7
  // therefore lies after months 7 to `last` and after the lower-numbered ones before it.
  if (month < 7) {
    for (int32_t k = 7; k <= last; ++k) n += dateutils::HebrewMonthLength(year, k);
    for (int32_t k = 1; k < month; ++k) n += dateutils::HebrewMonthLength(year, k);
  } else {
    for (int32_t k = 7; k < month; ++k) n += dateutils::HebrewMonthLength(year, k);
  }
  return n;
}

// Statuses are raised here and not lowered, so an earlier 12 outlasts a later match. When a value
// of the same source type exists nothing is added, even with `add` set. The source's status may
// change, and callers carry it back to the table.
int64_t addOrCheckDateValue(int32_t fieldType, LexFieldTable& table, const std::string& text,
                            const std::string& mask, LexFieldValue& source, LexDataMT& data, bool add) {
  std::string value = text, output;
  int32_t century = -1;
  int64_t day = -1;
  const int32_t code = convertDate::verifyDate(value, mask, fieldType, output, century, day, data, 0, nullptr);
  const bool dated = day > 0;
  if (code == 11 && !dated && source.status < 12) source.setStatus(12, true);
  if (LexFieldValue* existing = firstOfType(table, fieldType, source.containerType)) {
    // A value whose date was not read has no day number to differ from:
    // it is not judged here, and the caller may replace it.
    if (dated && existing->date > 0) {
      const int32_t verdict = existing->date == day ? 1 : 12;
      if (existing->status < verdict) existing->setStatus(verdict, true);
      if (verdict == 12 && source.status < 12) source.setStatus(12, true);
    }
    return dated ? day : 0;
  }
  // A text without a readable date is added too, with -1 as its day number, while the function
  // returns 0.
  if (add)
    table.addValue(fieldType, source.containerType, source.sourceField, Utf8ToWStr(output), data.getDateFormat(false),
                   source.pageIndex, source.mergeFlag, source.status == 1 ? 1 : 0, dated ? day : -1, 0);
  return dated ? day : 0;
}

void convertKhmerDates(LexFieldTable& table, const LexDataJson& config, LexDataMT& data) {
  // Both loops go by index and ask for the size anew, because the call below may add entries to
  // the table. Those entries carry no language and are passed over by the LCID test.
  for (size_t e = 0; e < table.size(); ++e) {
    if (LcidOfWord(table[e].fieldType) != kLcidKhmer) continue;
    const int32_t type = FieldTypeOfWord(table[e].fieldType);
    if (!isDateClass(config, type)) continue;
    for (size_t v = 0; v < table[e].values.size(); ++v) {
      // A copy, since the table may move its values while the source is still in use. Its status
      // is taken back to the freshly indexed original afterwards.
      LexFieldValue source = table[e].values[v];
      if (source.text.empty()) continue;
      std::u16string latin = source.text;
      // The ten Khmer digits are consecutive, so the distance from U+17E0 is the digit: U+17E5
      // becomes '5'. The mask is converted alongside to suit the new text.
      for (char16_t& c : latin)
        if (c >= u'\u17E0' && c <= u'\u17E9') c = static_cast<char16_t>(u'0' + (c - u'\u17E0'));
      std::string mask = source.mask;
      khmerMaskToLatin(mask);
      addOrCheckDateValue(type, table, WStrToUtf8(latin), mask, source, data, true);
      LexFieldValue& original = table[e].values[v];
      if (source.status > original.status) original.setStatus(source.status, true);
      // Passes on a worse status the plain value already had, for example from an earlier check,
      // so that both readings show it.
      if (const LexFieldValue* plain = firstOfType(table, type, original.containerType))
        if (plain->status != 0 && plain->status > original.status) original.setStatus(plain->status, true);
    }
  }
}

void convertHebrewDates(LexFieldTable& table, const LexDataJson& config, LexDataMT& data) {
  const auto months = getHebrewMonthNumbers();
  const auto days = getHebrewDayNumbers();
  for (size_t e = 0; e < table.size(); ++e) {
    if (LcidOfWord(table[e].fieldType) != kLcidHebrew) continue;
    const int32_t type = FieldTypeOfWord(table[e].fieldType);
    if (!isDateClass(config, type)) continue;
    for (size_t v = 0; v < table[e].values.size(); ++v) {
      std::u16string text = table[e].values[v].text;
      replaceAll(text, u"''", u"\u05F4");
      replaceAll(text, u"'", u"\u05F3");
      text.erase(std::remove_if(text.begin(), text.end(), [](char16_t c) { return c == u'\u05F3' || c == u'\u05F4'; }),
                 text.end());
      if (text.empty()) continue;
      std::vector<std::u16string> words;
      size_t start = 0;
      while (start <= text.size()) {
        const size_t space = text.find(u' ', start);
        std::u16string word = text.substr(start, space == std::u16string::npos ? std::u16string::npos : space - start);
        if (!word.empty()) words.push_back(std::move(word));
        if (space == std::u16string::npos) break;
        start = space + 1;
      }
      // Four words are taken as day, two-word month and year; a middle pair that is no month fails
      // the lookup below.
      if (words.size() == 4) {
        words[1] += u" " + words[2];
        words.erase(words.begin() + 2);
      }
      if (words.size() != 3) continue;
      const auto day = days.find(words[0]);
      const auto month = months.find(words[1]);
      int32_t year = 0;
      if (day == days.end() || month == months.end() || !parseHebrewYear(words[2], year)) continue;
      if (month->second < 1 || month->second > 13 || day->second < 1 || day->second > 30 || year < 5000) continue;
      const int64_t n = hebrewDayNumber(year, month->second, day->second);
      if (n <= 0 || n > INT32_MAX) continue;
      std::tm date = dateutils::DaysToTm(static_cast<int32_t>(n));
      // tm_year counts from 1900, so earlier dates are dropped here.
      if (date.tm_year < 0 || date.tm_mon < 0 || date.tm_mon > 11 || date.tm_mday < 1 ||
          date.tm_mday > dateutils::DaysInMonth(date))
        continue;
      LexFieldValue& s = table[e].values[v];
      LexField* plain = table.find(type);
      if (plain && plain->fieldType == type && firstOfType(table, type, s.containerType)) {
        // Type 5 may differ by one day, or by two in month 12, and still be confirmed; other types
        // must match exactly. A plain date one day off gets 1 for type 5 and 12 otherwise.
        const int64_t tolerance = type != 5 ? 0 : month->second == 12 ? 2 : 1;
        for (LexFieldValue& p : plain->values) {
          // A Latin date that was not read has no day number to differ from.
          if (p.containerType != s.containerType || p.date <= 0) continue;
          const int32_t code = std::llabs(p.date - n) > tolerance ? 12 : 1;
          std::tm check = date;
          // The comparison with today can worsen the verdict but not improve it, as the larger
          // code wins.
          const int32_t st = std::max(code, dateutils::CompareWithToday(check, 0, GetDateFieldKind(type, true)));
          if (p.status < st) p.setStatus(st, true);
          if (s.status < st) s.setStatus(st, true);
        }
        // A plain value of the same source type blocks adding, even when its own date could not be
        // read.
        continue;
      }
      std::string formatted;
      const std::string format = data.getDateFormat(false);
      if (!dateutils::applyCustomDateFormat(date, format, formatted, true)) continue;
      // Copied because addValue may move the values that `s` refers to.
      LexFieldValue copy = s;
      table.addValue(type, copy.containerType, copy.sourceField, Utf8ToWStr(formatted), format, copy.pageIndex,
                     copy.mergeFlag, 0, n, 0);
    }
  }
}

}  // namespace Lex
