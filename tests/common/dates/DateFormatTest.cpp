// Letter masks, placeholders, ISO rewriting, time stamps and Japanese eras.
#include <gtest/gtest.h>

#include <regex>

#include "common/dates/DateUtils.h"
#include "common/log/CaptureWriter.h"
#include "common/log/logger.h"

namespace {

std::tm Date(int y, int m, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  return t;
}

TEST(ApplyCustomDateFormat, WritesByMask) {
  struct Case {
    const char* mask;
    const char* text;
  } cases[] = {
      {"D/M/YY", "5/3/21"},        {"DD.MM.YYYY", "05.03.2021"}, {"yyyy-mm-dd", "2021-03-05"},
      {"D.M.Y", "5.3.2021"},       {"MM/DD/YY", "03/05/21"},     {"DDMMYYYY", "05032021"},
  };
  for (const auto& c : cases) {
    std::string out = "old";
    EXPECT_TRUE(dateutils::applyCustomDateFormat(Date(2021, 3, 5), c.mask, out, true)) << c.mask;
    EXPECT_EQ(out, c.text) << c.mask;
  }
}

TEST(ApplyCustomDateFormat, BadCountsFailWithTheirMessage) {
  auto capture = std::make_shared<testlog::CaptureWriter>();
  auto logger = common::log::get_logger();
  logger->add_writer(capture);
  logger->enabled = true;
  logger->threshold = common::log::level::Debug;

  struct Case {
    const char* mask;
    const char* message;
  } cases[] = {{"DDD.MM.YYYY", "count D in date format > 2"},
               {"DD.MMMM.YYYY", "count M in date format > 3"},
               {"DD.MM.YYY", "count Y in date format != 2||4"}};
  for (const auto& c : cases) {
    capture->take();
    std::string out = "unchanged";
    EXPECT_FALSE(dateutils::applyCustomDateFormat(Date(2021, 3, 5), c.mask, out, true));
    EXPECT_EQ(out, "unchanged");
    bool found = false;
    for (const auto& rec : capture->take())
      if (rec.tag == "dateutils::applyCustomDateFormat" && rec.level == common::log::level::Error &&
          rec.message.rfind(c.message, 0) == 0)
        found = true;
    EXPECT_TRUE(found) << c.mask;
  }
  logger->enabled = false;
  logger->threshold = common::log::level::Info;

  // Without the report flag the failing part stays empty.
  std::string out;
  EXPECT_TRUE(dateutils::applyCustomDateFormat(Date(2021, 3, 5), "DDD.MM.YYYY", out, false));
  EXPECT_EQ(out, ".03.2021");
}

TEST(PlaceholdersFromMask, Forms) {
  struct Case {
    const char* mask;
    const char* placeholders;
  } cases[] = {{"dd.mm.yyyy", "{DAY}.{MONTH_DD}.{YEAR}"},
               {"d/m/yy", "{DAY_D_DD}/{MONTH_D_DD}/{YEAR_DD}"},
               {"YYYYMMDD", "{YEAR}{MONTH_DD}{DAY}"},
               {"dd mm yy", "{DAY} {MONTH_DD} {YEAR_DD}"}};
  for (const auto& c : cases) {
    std::string mask = c.mask;
    EXPECT_EQ(dateutils::PlaceholdersFromMask(mask), c.placeholders);
    EXPECT_EQ(mask, c.placeholders);
  }
}

TEST(ReformatDate, Cases) {
  struct Case {
    const char* date;
    const char* mask;
    bool single;
    const char* iso;
  } cases[] = {
      {"05.12.49", "dd.mm.yy", false, "1949-12-05"},
      {"05.12.48", "dd.mm.yy", false, "2048-12-05"},
      {"05-12-48", "dd.mm.yy", false, ""},
      {"05.12.2020", "dd.mm.yyyy", false, "2020-12-05"},
      {"2020/12/05", "yyyy/mm/dd", false, "2020-12-05"},
      {"5.12.20", "d.m.yy", true, "2020-12-05"},
      {"15.3.2020", "d.m.yyyy", true, "2020-03-15"},
      {"35.12.2020", "dd.mm.yyyy", false, ""},
      {"05.13.2020", "dd.mm.yyyy", false, ""},
      {"05.12.2020x", "dd.mm.yyyy", false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dateutils::ReformatDate(c.date, c.mask, c.single), c.iso) << c.date << " " << c.mask;
}

TEST(MakeTimeStamp, Layout) {
  std::string stamp = dateutils::MakeTimeStamp();
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}\.\d{2}\.\d{2}-\d{2}\.\d{2}\.\d{2}\.\d{1,7})")))
      << stamp;
}

TEST(SystemShortDateFormat, IsALetterMaskOrEmpty) {
  std::string mask = dateutils::GetSystemShortDateFormat();
  if (mask.empty()) GTEST_SKIP() << "no date layout for the user's locale";
  EXPECT_NE(mask.find_first_of("dD"), std::string::npos) << mask;
  EXPECT_NE(mask.find_first_of("yY"), std::string::npos) << mask;
  EXPECT_EQ(mask.find('%'), std::string::npos) << mask;
}

TEST(JapaneseEras, IndexAndYears) {
  EXPECT_EQ(dateutils::JapaneseEraIndex("\xE5\xB9\xB3\xE6\x88\x90"), 3);  // Heisei
  EXPECT_EQ(dateutils::JapaneseEraIndex("\xE4\xBB\xA4\xE5\x92\x8C"), 4);  // Reiwa
  EXPECT_EQ(dateutils::JapaneseEraIndex("Heisei"), 0);
  EXPECT_EQ(dateutils::JapaneseEraToGregorianYear(31, 3), 2019);
  EXPECT_EQ(dateutils::JapaneseEraToGregorianYear(1, 4), 2019);
  EXPECT_EQ(dateutils::JapaneseEraToGregorianYear(64, 2), 1989);
  EXPECT_EQ(dateutils::JapaneseEraToGregorianYear(32, 3), 32);  // beyond Heisei
  EXPECT_EQ(dateutils::JapaneseEraToGregorianYear(0, 3), 0);
  EXPECT_EQ(dateutils::JapaneseEraToGregorianYear(5, 0), 5);
}

}  // namespace

TEST(LocalTimeString, YearToSecondsWithUnderscores) {
  const std::string text = dateutils::getLocalTimeString();
  ASSERT_EQ(text.size(), 19u) << text;
  for (size_t i : {4u, 7u, 13u, 16u}) EXPECT_EQ(text[i], '_') << text;
  EXPECT_EQ(text[10], ' ');
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
    EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
}

// The clock the date rules read can be fixed; an empty clock is the
// machine's again.
TEST(TodayClock, SetAndRestored) {
  dateutils::setTodayClock([] {
    std::tm t{};
    t.tm_year = 110;
    t.tm_mday = 1;
    t.tm_hour = 13;  // only the date counts
    return t;
  });
  EXPECT_EQ(dateutils::TodayJdn(), 2455198);
  const std::tm today = dateutils::Today();
  EXPECT_EQ(today.tm_hour, 0);
  std::tm expiry{};
  expiry.tm_year = 112;
  expiry.tm_mon = 3;
  expiry.tm_mday = 15;
  EXPECT_EQ(dateutils::CompareWithToday(expiry, 0, 3), dateutils::kCompareNotHeld) << "2012 is not before 2010";
  dateutils::setTodayClock(nullptr);
  EXPECT_GT(dateutils::TodayJdn(), 2461000) << "the machine's date (after 2026)";
}
