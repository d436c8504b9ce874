// The national calendars of the lexical rules against outside references,
// day by day: Thai and Persian dates through the date verifier against ICU's
// Buddhist and Persian calendars, and Hebrew dates written in Hebrew letters
// (as Debian's hdate prints them) through the Hebrew date rule.
#include <gtest/gtest.h>
#include <unicode/ucal.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "LexSubFields.h"
#include "common/ScratchFolder.h"
#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexData.h"
#include "lex/LexDataJson.h"
#include "lex/rules/LexDateRules.h"
#include "lex/rules/LexNationalDates.h"

namespace {

constexpr int64_t kUnixEpochJdn = 2440588;

// An ICU calendar of a kind ("buddhist", "persian") on UTC days.
class IcuDays {
 public:
  explicit IcuDays(const char* kind) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = std::string("en@calendar=") + kind;
    calendar_ = ucal_open(u"UTC", -1, locale.c_str(), UCAL_DEFAULT, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  }
  ~IcuDays() { ucal_close(calendar_); }
  IcuDays(const IcuDays&) = delete;
  IcuDays& operator=(const IcuDays&) = delete;

  // The calendar's year, month (1-based) and day of a Julian day number.
  void date(int64_t jdn, int& year, int& month, int& day) {
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(calendar_, static_cast<UDate>(jdn - kUnixEpochJdn) * 86400000.0, &status);
    year = ucal_get(calendar_, UCAL_YEAR, &status);
    month = ucal_get(calendar_, UCAL_MONTH, &status) + 1;
    day = ucal_get(calendar_, UCAL_DATE, &status);
    EXPECT_TRUE(U_SUCCESS(status));
  }

 private:
  UCalendar* calendar_ = nullptr;
};

int64_t Jdn(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
  return dateutils::TmToDays(t);
}

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

class LexCalendarOracles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    // Every date of the sweeps lies in the past.
    dateutils::setTodayClock([] {
      std::tm t{};
      t.tm_year = 205, t.tm_mon = 0, t.tm_mday = 1;
      return t;
    });
    data.dateFormat = "dd.mm.yyyy";
  }
  void TearDown() override { dateutils::setTodayClock({}); }

  // Sweeps the Julian days [from, to) through the verifier, the text made of
  // the ICU calendar's date; the count of days checked.
  int64_t sweep(const char* kind, int32_t lcid, int64_t from, int64_t to, bool yearFirst) {
    IcuDays calendar(kind);
    int64_t checked = 0;
    for (int64_t jdn = from; jdn < to; ++jdn) {
      int y = 0, m = 0, d = 0;
      calendar.date(jdn, y, m, d);
      std::string value = yearFirst ? std::to_string(y) + "/" + Two(m) + "/" + Two(d)
                                    : Two(d) + "." + Two(m) + "." + std::to_string(y);
      const std::string mask = yearFirst ? "{YEAR}/{MONTH_DD}/{DAY}" : "{DAY}.{MONTH_DD}.{YEAR}";
      const std::string text = value;
      std::string output;
      int32_t century = -1;
      int64_t day = -1;
      Lex::convertDate::verifyDate(value, mask, 4, output, century, day, data, lcid, nullptr);
      if (day != jdn) {
        ADD_FAILURE() << kind << " " << text << ": day " << day << ", ICU " << jdn;
        return checked;
      }
      ++checked;
    }
    return checked;
  }

  LexDataMT data;
};

TEST_F(LexCalendarOracles, ThaiEveryDayAgainstIcu) {
  // Buddhist Era 2443 to 2643 (1900 to 2100).
  EXPECT_EQ(sweep("buddhist", 1054, Jdn(1900, 1, 1), Jdn(2101, 1, 1), false), Jdn(2101, 1, 1) - Jdn(1900, 1, 1));
}

TEST_F(LexCalendarOracles, PersianEveryDayAgainstIcu) {
  // 1300 to 1479 of the solar Hijri calendar (March 1921 to March 2101).
  EXPECT_EQ(sweep("persian", 1065, Jdn(1921, 3, 21), Jdn(2101, 3, 21), true), Jdn(2101, 3, 21) - Jdn(1921, 3, 21));
}

class LexHebrewHdate : public tavrin_test::ScratchFolder {};

// hdate writes the gershayim of its numbers as '"'; the documents (and the
// rule) use U+05F4 or two apostrophes, so the sweep writes them that way.
TEST_F(LexHebrewHdate, EveryDayAgainstHdate) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/hdate")) << "hdate (Debian package hdate) is not installed";
  LexDataJson config;
  config.fieldClasses[5] = 1;
  LexDataMT data;
  data.dateFormat = "dd.mm.yyyy";
  dateutils::setTodayClock([] {
    std::tm t{};
    t.tm_year = 205, t.tm_mon = 0, t.tm_mday = 1;
    return t;
  });
  const int32_t hebrewBirth = MakeFieldTypeWord(5, 1037);
  int64_t checked = 0;
  for (int year = 1925; year <= 2075; ++year) {
    // hdate keeps a configuration file under $HOME: a scratch one.
    const std::string command = "HOME='" + root_.string() + "' /usr/bin/hdate -q --hebrew --table " +
                                std::to_string(year) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << command;
    size_t lines = 0;
    for (size_t start = 0; start < output.size();) {
      size_t end = output.find('\n', start);
      if (end == std::string::npos) end = output.size();
      const std::string line = output.substr(start, end - start);
      start = end + 1;
      int d = 0, m = 0, y = 0;
      const size_t comma = line.find(',');
      if (comma == std::string::npos || std::sscanf(line.c_str(), "%d.%d.%d", &d, &m, &y) != 3) continue;
      std::u16string hebrew = Utf8ToWStr(line.substr(comma + 1));
      for (char16_t& c : hebrew)
        if (c == u'"') c = u'\u05F4';
      LexFieldTable table;
      LexFieldValue& value = table[LexField::findOrAdd(table, hebrewBirth)].appendValue(17, 0, nullptr);
      value.text = hebrew;
      Lex::convertHebrewDates(table, config, data);
      const LexField* plain = table.find(5);
      const int64_t expected = Jdn(y, m, d);
      if (!plain || plain->values.empty() || plain->values[0].date != expected) {
        ADD_FAILURE() << line << ": " << (plain && !plain->values.empty() ? plain->values[0].date : -1) << " for "
                      << expected;
        dateutils::setTodayClock({});
        return;
      }
      ++lines;
      ++checked;
    }
    ASSERT_GE(lines, 365u) << year;
  }
  EXPECT_EQ(checked, Jdn(2076, 1, 1) - Jdn(1925, 1, 1));
  dateutils::setTodayClock({});
}

}  // namespace
