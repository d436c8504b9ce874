// Date verification against date masks and the national calendars.
#include "lex/rules/LexDateRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "lex/LexDates.h"

namespace Lex {
namespace {

constexpr int32_t kFtOptionalData = 36;
constexpr int32_t kFtOther = 50;
constexpr int32_t kFtVisaValidFrom = 101;
constexpr int32_t kFtFirstIssueDate = 446;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool isLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t lastDayOfMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return -1;
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

bool isDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

int32_t leadingNumber(const std::string& text) {
  int32_t number = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    number = number * 10 + (c - '0');
  }
  return number;
}

bool hasSpace(const std::string& mask) { return contains(mask, " ") || contains(mask, "{SPACE}"); }

// Replaces day, month and year by the Gregorian date of a day number; false
// (parts unchanged) when the number has no date the calendar library covers.
bool takeDayNumber(int64_t number, int32_t& day, int32_t& month, int32_t& year) {
  if (number <= 0 || number > INT32_MAX) return false;
  const std::tm date = dateutils::DaysToTm(static_cast<int32_t>(number));
  if (date.tm_mday == 0) return false;
  day = date.tm_mday;
  month = date.tm_mon + 1;
  year = date.tm_year + 1900;
  return true;
}

void convertCalendar(int32_t lcid, int32_t& day, int32_t& month, int32_t& year) {
  const bool dayAndMonth = day != -1 && month != -1;
  switch (calendarOfLcid(lcid)) {
    case LexCalendar::Thai:
      if (year > 543) year -= 543;
      break;
    case LexCalendar::Persian:
      if (dayAndMonth) dateutils::PersianToGregorian(year, month, day);
      break;
    case LexCalendar::Ethiopic:
      if (dayAndMonth) takeDayNumber(ethiopicDayNumber(year, month, day), day, month, year);
      break;
    case LexCalendar::Hijri:
      if (dayAndMonth && year >= 100 && year <= 1500 && month >= 1 && month <= 12 && day >= 1 && day <= 31)
        takeDayNumber(hijriDayNumber(year, month, day), day, month, year);
      break;
    case LexCalendar::Gregorian:
      break;
  }
}

struct KindDefaults {
  bool forward = true;
  int32_t window = 61;
};

// The date-kind completion of the flagged parts; the kind's direction and
// window of the century decision.
KindDefaults completeByKind(int32_t kind, int32_t fieldType, bool dayMissing, bool monthMissing, int32_t& day,
                            int32_t& month, int32_t year) {
  KindDefaults defaults;
  switch (kind) {
    case 1:
      if (monthMissing) month = 1;
      break;
    case 2:
      if (monthMissing) month = 12;
      if (dayMissing) day = lastDayOfMonth(year, month);
      break;
    case 3:
    case 4:
      if (monthMissing) month = 1;
      if (dayMissing) day = 1;
      defaults.forward = false;
      defaults.window = kind == 3 ? 101 : fieldType == kFtVisaValidFrom ? 21 : fieldType == kFtFirstIssueDate ? 101 : 60;
      break;
    default:
      break;
  }
  return defaults;
}

}  // namespace

LexCalendar calendarOfLcid(int32_t lcid) {
  switch (lcid) {
    case 1054:
      return LexCalendar::Thai;
    case 1065:
      return LexCalendar::Persian;
    case 1118:
      return LexCalendar::Ethiopic;
    case 1025: case 1056: case 1123: case 2049: case 2137: case 3073: case 4096: case 4097: case 5121: case 6145:
      return LexCalendar::Hijri;
    default:
      if (lcid >= 7169 && lcid <= 16385 && (lcid - 7169) % 1024 == 0) return LexCalendar::Hijri;
      return LexCalendar::Gregorian;
  }
}

int64_t ethiopicDayNumber(int32_t year, int32_t month, int32_t day) {
  return 365LL * year + year / 4 + 30LL * month + day + 1723825;
}

int64_t hijriDayNumber(int32_t year, int32_t month, int32_t day) {
  if (year >= dateutils::kUmmAlQuraFirstYear && year <= dateutils::kUmmAlQuraLastYear) {
    static const std::vector<int32_t> starts = dateutils::GetUmmAlQuraMonthStarts();
    const int64_t entry = static_cast<int64_t>(year - dateutils::kUmmAlQuraFirstYear) * 12 + month;
    if (entry < 1 || entry > static_cast<int64_t>(starts.size())) return 0;
    return starts[static_cast<size_t>(entry - 1)] + 2399999LL + day;
  }
  const int64_t y = year + 5519;
  return static_cast<int64_t>(std::trunc((month - 1) * 29.5)) -
         static_cast<int64_t>(std::trunc(static_cast<double>(y % 30) * -354.36667)) + day + (y / 30) * 10631 - 7666;
}

void separateDayMonth(std::string& value, const std::string& mask, size_t position, int32_t day, int32_t month) {
  const size_t monthAt = mask.find("MONTH");
  const size_t dayAt = mask.find("DAY");
  if (monthAt == std::string::npos || dayAt == std::string::npos || position > value.size()) return;
  value.insert(position, 1, ' ');
  const std::string first = std::to_string(monthAt < dayAt ? month : day);
  if (value.find(first, position + 1) != std::string::npos && position + 1 + first.size() <= value.size())
    value.insert(position + 1 + first.size(), 1, ' ');
}

void khmerMaskToLatin(std::string& mask) {
  for (char& c : mask) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  replaceAll(mask, "_KHM", "");
  replaceAll(mask, "{MONTH}", "{MONTH_DD}");
}

namespace {

bool hasRule(const LexFieldValue& value, const char* name) {
  return std::find(value.rules.begin(), value.rules.end(), name) != value.rules.end();
}

void trimPiece(std::u16string& piece) {
  const auto trimmed = [](char16_t c) { return c < 0x80 && !std::isalnum(static_cast<unsigned char>(c)); };
  while (!piece.empty()) {
    if (trimmed(piece.front()))
      piece.erase(0, 1);
    else if (trimmed(piece.back()))
      piece.pop_back();
    else
      break;
  }
}

}  // namespace

void convertDuration(LexFieldTable& table) {
  for (LexField& entry : table) {
    if (entry.fieldType != 103) continue;
    for (LexFieldValue& value : entry.values) {
      if (value.text.empty() || !hasRule(value, "CONV_DURATION")) continue;
      int64_t counters[3] = {0, 0, 0};
      static const char16_t* const kKeywords[3] = {u"days", u"months", u"years"};
      size_t start = 0;
      while (start <= value.text.size()) {
        const size_t comma = value.text.find(u',', start);
        std::u16string piece =
            value.text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
        trimPiece(piece);
        for (size_t k = 0; k < 3; ++k) {
          if (piece.find(kKeywords[k]) == std::u16string::npos) continue;
          const size_t space = piece.find(u' ');
          if (space == std::u16string::npos) continue;
          const std::u16string number = piece.substr(0, space);
          if (!std::all_of(number.begin(), number.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }) ||
              number.size() > 9)
            continue;
          counters[k] = 0;
          for (char16_t c : number) counters[k] = counters[k] * 10 + (c - u'0');
          break;
        }
        if (comma == std::u16string::npos) break;
        start = comma + 1;
      }
      if (counters[1] != 0 || counters[2] != 0 || counters[0] == 0) continue;
      value.text = Utf8ToWStr(std::to_string(counters[0]));
      if (value.sourceField) value.sourceField->InComparison = 2;
    }
    break;
  }
}

void convertYearMonthField(LexField& entry, LexDataMT& data) {
  const int32_t type = FieldTypeOfWord(entry.fieldType);
  const int32_t lcid = LcidOfWord(entry.fieldType);
  if (type != 667 && type != 668 && type != 671) return;
  const bool yearType = type != 671;
  for (LexFieldValue& value : entry.values) {
    const char* dropped = yearType ? "COMP_MONTH" : "COMP_YEAR";
    value.rules.erase(std::remove(value.rules.begin(), value.rules.end(), dropped), value.rules.end());
    int32_t day = -1, month = -1, year = -1;
    bool dayFiller = false, monthDefaulted = false;
    if (dateutils::ParseDateWithMask(WStrToUtf8(value.text), value.mask, day, month, year, dayFiller, monthDefaulted,
                                     lcid) != dateutils::kParseOk)
      continue;
    if (yearType && year == -1) continue;
    const bool dayMissing = day == -1 || dayFiller;
    const bool monthMissing = month == -1 || monthDefaulted;
    const int32_t kindType = type == 668 ? 3 : 5;
    const int32_t kind = GetDateFieldKind(kindType, data.strictDLCategoryExpiry);
    const KindDefaults defaults = completeByKind(kind, kindType, dayMissing, monthMissing, day, month, year);
    if (yearType) {
      int32_t century = -1;
      expandTwoDigitYear(year, month, day, defaults.forward, defaults.window, century, 0);
    }
    std::string format;
    for (char c : data.dateFormat)
      if (yearType ? (c == 'Y' || c == 'y') : (c == 'M' || c == 'm')) format.push_back(c);
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    std::string written;
    if (dateutils::applyCustomDateFormat(date, format, written, false)) value.text = Utf8ToWStr(written);
  }
}

namespace convertDate {

int32_t verifyDate(std::string& value, const std::string& mask, int32_t fieldType, std::string& outputText,
                   int32_t& century, int64_t& dayNumber, LexDataMT& data, int32_t lcid,
                   const TDocVisualExtendedField* source) {
  common::log::function_scope fs_("Lex::convertDate::verifyDate");
  if (value.empty()) return 11;
  std::string working = mask;
  outputText = value;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c == '0'; }) && !contains(working, "YEAR"))
    return 11;

  // Republic of China era years.
  std::string eraPrefix;
  bool compact = false;
  if (contains(working, "{YEAR_CHN}")) {
    if (working.rfind("{YEAR_CHN}", 0) != 0 || value.size() < 4) return 0;
    const size_t eraLength = value[0] == '1' || value[0] == '0' ? 3 : 2;
    eraPrefix = value.substr(0, eraLength);
    value.erase(0, eraLength);
    const int32_t eraYear = leadingNumber(eraPrefix);
    if (eraYear == 0) return 0;
    if (value.size() == 3 && isDigits(value) && !hasSpace(working)) {
      std::string trial = working;
      replaceAll(trial, "{YEAR_CHN}", "");
      replaceAll(trial, "}{", "} {");
      bool read = false;
      for (size_t split : {size_t{1}, size_t{2}}) {
        std::string spaced = value;
        spaced.insert(split, 1, ' ');
        int32_t d = -1, m = -1, y = -1;
        bool filler = false, defaulted = false;
        if (dateutils::ParseDateWithMask(spaced, trial, d, m, y, filler, defaulted, 0) == dateutils::kParseOk) {
          read = true;
          break;
        }
      }
      if (!read) return 0;
    }
    value.insert(0, std::to_string(eraYear + 1911));
    replaceAll(working, "{YEAR_CHN}", "{YEAR}");
    compact = !hasSpace(working);
  }

  if (contains(working, "^")) {
    replaceAll(working, "^", "{SPACE}");
    std::replace(value.begin(), value.end(), '^', ' ');
  }

  int32_t day = -1, month = -1, year = -1;
  bool dayMissing = false, monthMissing = false;
  const int32_t parsed =
      dateutils::ParseDateWithMask(value, working, day, month, year, dayMissing, monthMissing, lcid);
  if (parsed != dateutils::kParseOk) {
    // Dates are personal data whatever their kind: nothing of the value is
    // written while personal data is removed from the log.
    if (!common::log::get_logger()->depersonalize.load())
      fs_.log(common::log::level::Debug, "parse date '{}' mask '{}' fieldType {}: day: {}, month: {}, year: {}",
              value, mask, fieldType, day, month, year);
    return parsed;
  }

  if (compact && !eraPrefix.empty() && outputText.rfind(eraPrefix, 0) == 0 && day != -1 && month != -1) {
    value = outputText;
    separateDayMonth(value, working, eraPrefix.size(), day, month);
  }

  if (lcid != 0 && year != -1) convertCalendar(lcid, day, month, year);

  const int32_t fixedKind = GetDateFieldKind(fieldType, true);
  const bool noDayOrMonthToken = !contains(working, "{DAY}") && !contains(working, "{DAY_DD}") &&
                                 !contains(working, "{MONTH_DD}") && !contains(working, "{MONTH}");
  if (fixedKind == 2 && day == -1 && (year == 99 || year == 9999) && month == 99) {
    day = 1, month = 1, year = 2099;
  } else if (fixedKind == 2 && day == 0 && month == 1 && year == 0) {
    day = 1, month = 1, year = 2100;
    monthMissing = false;
  } else if ((day == 0 || day == -1) && month != -1 && year != -1) {
    day = 28;
    dayMissing = true;
  } else if (day == -1 && month == -1 && noDayOrMonthToken) {
    if (year != -1 && (contains(working, "{YEAR}") || contains(working, "{YEAR_DD}"))) {
      day = 28, month = 1;
      dayMissing = monthMissing = true;
    } else if (fieldType == kFtOptionalData) {
      return 0;
    }
  }

  int32_t kind = fieldType == kFtOther ? 1 : GetDateFieldKind(fieldType, data.strictDLCategoryExpiry);
  const KindDefaults defaults = completeByKind(kind, fieldType, dayMissing, monthMissing, day, month, year);

  int32_t placed = -1;
  const int32_t centuryCode = expandTwoDigitYear(year, month, day, defaults.forward, defaults.window, placed,
                                                 source ? static_cast<int32_t>(source->Validity) : 0);

  int32_t result = 11;
  // The calendar ends with 9999: a later year (a national calendar or era
  // converted past it) is no date.
  const bool possible = year >= 1900 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                        day <= lastDayOfMonth(year, month);
  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  switch (kind) {
    case 2: {
      if (!possible) break;
      int32_t shift = data.shiftExpiryDate;
      if (data.expiryExtensionMonths != 0)
        shift = std::max(shift, data.monthsToExtendedExpiry(gregorianDayNumber(year, month, day)));
      result = dateutils::CompareWithToday(date, shift, 2);
      break;
    }
    case 3:
    case 4:
      if (possible) result = dateutils::CompareWithToday(date, 0, kind);
      break;
    case 1:
      result = centuryCode == 11 ? 11 : 0;
      break;
    default:
      break;
  }
  if (result == 11 || kind == 0) {
    fs_.log(common::log::level::Debug, "unknown date type '{}' with SyntaxError", fieldType);
    return 11;
  }

  std::string formatted;
  int64_t number = 0;
  if (!convertDateToCurrentLocal(year, month, day, formatted, number, data)) {
    fs_.log(common::log::level::Debug,
            "convertDateToCurrentLocal: false, date - SyntaxError, date '{}' mask '{}' typeField '{}'", value, mask,
            fieldType);
    return 11;
  }
  dayNumber = number;
  outputText = formatted;
  century = placed;
  return result;
}

}  // namespace convertDate
}  // namespace Lex

int32_t LexDataMT::monthsToExtendedExpiry(int64_t dayNumber) const {
  if (expiryExtensionMonths == 0) return 0;
  const auto valid = [](const std::tm& date) {
    return date.tm_year + 1900 >= 1900 && date.tm_mon >= 0 && date.tm_mon <= 11 && date.tm_mday >= 1 &&
           date.tm_mday <= dateutils::DaysInMonth(date);
  };
  const std::tm date = dayNumber > 0 && dayNumber <= INT32_MAX ? dateutils::DaysToTm(static_cast<int32_t>(dayNumber))
                                                               : std::tm{};
  const std::tm today = dateutils::Today();
  int32_t months = -1;
  if (valid(date) && valid(today))
    months = (today.tm_year - date.tm_year) * 12 + today.tm_mon - date.tm_mon;
  return expiryExtensionMonths + months;
}
