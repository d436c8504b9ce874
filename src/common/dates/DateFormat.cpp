// Letter masks (D, M, Y): writing a date by a mask, turning a mask into the
// placeholder form of the mask parser, and rewriting a masked date in ISO order.
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <deque>

#include <fmt/format.h>

#include "common/dates/DateUtils.h"
#include "common/files/FileUtils.h"
#include "common/log/function_scope.h"

namespace dateutils {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Replaces every occurrence left to right, continuing after the inserted text.
void ReplaceEvery(std::string& text, const std::string& what, const std::string& with) {
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
}

}  // namespace

bool applyCustomDateFormat(const std::tm& date, const std::string& mask, std::string& output,
                           bool reportErrors) {
  TAVRIN_FUNCTION_SCOPE_NAMED("dateutils::applyCustomDateFormat");
  int dayCount = 0, monthCount = 0, yearCount = 0;
  std::deque<char> separators;
  for (char c : mask) {
    switch (Upper(c)) {
      case 'D': ++dayCount; break;
      case 'M': ++monthCount; break;
      case 'Y': ++yearCount; break;
      default: separators.push_back(c);
    }
  }
  const int yearSkip = yearCount;
  if (yearCount == 1) yearCount = 4;

  std::string dayText, monthText, yearText;
  if (dayCount == 1) {
    dayText = std::to_string(date.tm_mday);
  } else if (dayCount == 2) {
    dayText = fmt::format("{:02}", date.tm_mday);
  } else if (reportErrors) {
    fs_.log(common::log::level::Error, "count D in date format > 2");
    return false;
  }
  if (monthCount == 1) {
    monthText = std::to_string(date.tm_mon + 1);
  } else if (monthCount == 2) {
    monthText = fmt::format("{:02}", date.tm_mon + 1);
  } else if (monthCount == 3) {
    char name[64] = {};
    std::tm t{};
    t.tm_mon = date.tm_mon;
    std::strftime(name, sizeof(name), "%b", &t);
    monthText = name;
  } else if (reportErrors) {
    fs_.log(common::log::level::Error, "count M in date format > 3");
    return false;
  }
  const int fullYear = date.tm_year + 1900;
  if (yearCount == 2) {
    yearText = fmt::format("{:02}", ((fullYear % 100) + 100) % 100);
  } else if (yearCount == 4) {
    yearText = std::to_string(fullYear);
  } else if (reportErrors) {
    fs_.log(common::log::level::Error, "count Y in date format != 2||4");
    return false;
  }

  output.clear();
  size_t i = 0;
  while (i < mask.size()) {
    switch (Upper(mask[i])) {
      case 'D':
        output += dayText;
        i += dayCount;
        break;
      case 'M':
        output += monthText;
        i += monthCount;
        break;
      case 'Y':
        output += yearText;
        i += yearSkip;
        break;
      default:
        if (separators.empty()) return true;
        output += separators.front();
        separators.pop_front();
        ++i;
    }
    // A letter count of 0 cannot occur here (the letter was seen), so the walk advances.
  }
  return true;
}

std::string PlaceholdersFromMask(std::string& mask) {
  for (char& c : mask) c = Upper(c);
  auto count = [&](char letter) {
    size_t n = 0;
    for (char c : mask) n += c == letter;
    return n;
  };
  if (count('D') == 1)
    ReplaceEvery(mask, "D", "{DAY_D_DD}");
  else
    ReplaceEvery(mask, "DD", "{DAY}");
  if (count('M') == 1)
    ReplaceEvery(mask, "M", "{MONTH_D_DD}");
  else
    ReplaceEvery(mask, "MM", "{MONTH_DD}");
  ReplaceEvery(mask, "YYYY", "{YEAR}");
  ReplaceEvery(mask, "YY", "{YEAR_DD}");
  return mask;
}

std::string ReformatDate(const std::string& date, const std::string& mask, bool singleLetters) {
  // Label every character of the date with the mask letter it belongs to.
  std::string labels;
  size_t i = 0, j = 0;
  while (i < date.size() && j < mask.size()) {
    char m = Lower(mask[j]);
    if (m == 'd' || m == 'm' || m == 'y') {
      while (i < date.size() && IsDigit(date[i])) {
        labels += m;
        ++i;
      }
      while (j < mask.size() && Lower(mask[j]) == m) ++j;
    } else {
      if (date[i] != mask[j]) return {};
      labels += date[i];
      ++i;
      ++j;
    }
  }
  if (labels.size() != date.size()) return {};

  auto takeDigits = [&](const std::string& key, bool onlyDigits) {
    std::string part;
    size_t pos = labels.find(key);
    if (pos == std::string::npos) return part;
    for (size_t k = pos; k < pos + key.size(); ++k)
      if (!onlyDigits || IsDigit(date[k])) part += date[k];
    return part;
  };
  auto takeSingle = [&](char label) {
    std::string part;
    size_t pos = labels.find(label);
    if (pos == std::string::npos) return part;
    part += date[pos];
    if (pos + 1 < date.size() && IsDigit(date[pos + 1])) part += date[pos + 1];
    return part;
  };

  std::string day, month, year;
  if (singleLetters) {
    day = takeSingle('d');
    month = takeSingle('m');
  } else {
    day = takeDigits("dd", false);
    month = takeDigits("mm", false);
  }
  year = takeDigits("yyyy", singleLetters);
  if (labels.find("yyyy") == std::string::npos) year = takeDigits("yy", singleLetters);

  if (year.size() == 2) year = (std::atoi(year.c_str()) > 48 ? "19" : "20") + year;
  if (day.size() == 1) day = "0" + day;
  if (month.size() == 1) month = "0" + month;
  if (std::atoi(day.c_str()) < 32 && std::atoi(month.c_str()) <= 12)
    return year + "-" + month + "-" + day;
  return {};
}

std::string MakeTimeStamp() { return MakeTimestampText(); }

std::string getLocalTimeString() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y_%m_%d %H_%M_%S", &local);
  return text;
}

}  // namespace dateutils
