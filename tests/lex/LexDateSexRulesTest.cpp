// Date, sex and age generation rules, with today fixed at 2010-01-01.
#include "LexFixture.h"
#include "LexSubFields.h"
#include "common/text/UtfConvert.h"
#include "lex/LexDates.h"
#include "lex/rules/LexDateSexRules.h"

namespace {

class LexDateSexRules : public lextest::LexFixture {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  void SetUp() override {
    LexFixture::SetUp();
    data_.dateFormat = "dd.MM.yyyy";
  }
  LexFieldValue& add(int32_t key, const char16_t* text, int y = 0, int m = 0, int d = 0, int32_t kind = 17) {
    LexFieldValue& value = table_[LexField::findOrAdd(table_, key)].values.emplace_back();
    value.text = text;
    value.containerType = kind;
    value.date = y == 0 ? -1 : Lex::gregorianDayNumber(y, m, d);
    return value;
  }
  std::string first(int32_t key) {
    const LexField* field = table_.find(key);
    return field && !field->values.empty() ? UncheckedWStrToUtf8(field->values[0].text) : std::string("-");
  }
  LexDataMT data_;
  LexFieldTable table_;
};

TEST_F(LexDateSexRules, RussianExpiryByAgeAtIssue) {
  struct Case {
    int issueYear, issueMonth, issueDay;
    const char* expiry;
  };
  const Case cases[] = {
      {2010, 6, 10, "15.06.2010"},  // 19 at issue: birth + 20 years
      {2010, 6, 20, "15.06.2035"},  // 20: birth + 45 years
      {2033, 6, 20, "15.06.2090"},  // 43: birth + 100 years
      {2003, 6, 20, "-"},           // 13: nothing
  };
  for (const Case& c : cases) {
    table_.clear();
    data_.customRules["MAKE_FT3_RUS"].append(3);
    add(5, u"15.06.1990", 1990, 6, 15);
    add(4, u"issued", c.issueYear, c.issueMonth, c.issueDay);
    Lex::makeExpiryRus(table_, data_);
    EXPECT_EQ(first(3), c.expiry) << c.issueYear << "-" << c.issueMonth << "-" << c.issueDay;
  }
}

TEST_F(LexDateSexRules, AgeAtIssueOfTheSameSource) {
  add(5, u"birth", 1974, 8, 12, 3);
  add(4, u"issue", 2004, 8, 11, 17);
  Lex::makeAgeAtIssue(table_, data_);
  ASSERT_NE(table_.find(522), nullptr);
  EXPECT_TRUE(table_.find(522)->values.empty()) << "no issue date of the MRZ";
  add(4, u"issue", 2004, 8, 12, 3);
  Lex::makeAgeAtIssue(table_, data_);
  EXPECT_EQ(first(522), "30");
}

TEST_F(LexDateSexRules, FarExpiryDates) {
  struct Case {
    int32_t rule;
    bool withIssue;
    const char16_t* expiryText;
    std::string mask;
    const char* expected;
    int32_t validity;
  };
  const Case cases[] = {
      {1026, true, u"UNLIMITED", "{TEXT}", "05.03.2065", 1},
      {1026, false, u"UNLIMITED", "{TEXT}", "01.01.2050", 1},
      {1065, false, u"UNLIMITED", "{TEXT}", "01.01.2050", 1},
      {1065, true, u"UNLIMITED", "{WORD}", "05.03.2025", 1},
      {1066, true, u"UNLIMITED", "{STRINGS_DEF}", "01.01.2099", 1},
      {10250, false, u"No Caduca", "{TEXT}", "01.01.2100", 0},
      {10250, false, u"PERMANENTE", "{TEXT}", "01.01.2100", 1},
      {1066, true, u"01.01.2012", "{DAY}.{MONTH_DD}.{YEAR}", "01.01.2012", 0},
  };
  for (const Case& c : cases) {
    table_.clear();
    if (c.withIssue) add(4, u"05.03.2015", 2015, 3, 5);
    LexFieldValue& expiry = add(3, c.expiryText);
    expiry.mask = c.mask;
    Lex::makeFarExpiryDates(table_, data_, c.rule);
    EXPECT_EQ(first(3), c.expected) << c.rule << " " << c.mask;
    EXPECT_EQ(table_.find(3)->values[0].status, c.validity) << c.rule << " " << c.mask;
  }
  // The word of another language's expiry entry: the entry becomes plain.
  table_.clear();
  add(MakeFieldTypeWord(3, 1049), u"БЕССРОЧНО").mask = "{TEXT}";
  Lex::makeFarExpiryDates(table_, data_, 1066);
  EXPECT_EQ(first(3), "01.01.2099");
}

TEST_F(LexDateSexRules, BirthDateInsideAField) {
  struct Case {
    std::string mask;
    const char16_t* number;
    const char* added;
    int32_t existingValidity;
    bool birthRead = true;  // false: the existing date of birth has no day number
  };
  const Case cases[] = {
      {"YYMMDD", u"AB1234900115X", "15.01.1990", 1},
      {"YYMMDD", u"AB1234900115X", "15.01.1990", 0, false},  // nothing to differ from
      {"YYMMDD", u"AB1234900116X", "16.01.1990", 12},
      {"YYMM", u"AB1234900199X", "-", 1},  // year and month only: nothing added
      {"YYMMDD", u"AB12349001", "-", 0},    // too short
      {"YYMMDD", u"AB12349A0115", "-", 0},  // not digits
      {"YYMMDD", u"АВ1234900115X", "15.01.1990", 1},  // Cyrillic letters count as one character each
  };
  for (const Case& c : cases) {
    table_.clear();
    data_.customRules["MAKE_FT5"].append(36);
    LexFieldValue& number = add(36, c.number);
    number.rules = {"MAKE_FT5", "6", c.mask};
    if (c.birthRead)
      add(5, u"15.01.1990", 1990, 1, 15);
    else
      add(5, u"31.02.1990");
    Lex::makeBirthDateFromField(table_, data_);
    const LexField* births = table_.find(5);
    EXPECT_EQ(births->values[0].status, c.existingValidity) << UncheckedWStrToUtf8(c.number);
    const std::string added = births->values.size() > 1 ? UncheckedWStrToUtf8(births->values[1].text) : "-";
    EXPECT_EQ(added, c.added) << UncheckedWStrToUtf8(c.number);
    if (births->values.size() > 1) EXPECT_EQ(births->values[1].mask, "{YEAR_DD}{MONTH_DD}{DAY}");
  }
}

TEST_F(LexDateSexRules, SexInsideAField) {
  data_.customRules["MAKE_FT12"].append(36);
  add(36, u"123456789F").rules = {"MAKE_FT12", "9"};
  Lex::makeSexFromField(table_, data_);
  EXPECT_EQ(first(12), "F");
  EXPECT_EQ(table_.find(12)->values[0].mask, "{Sex_MF}");
  // With a sex entry: the letters are compared.
  add(12, u"M", 0, 0, 0, 17);
  table_.find(12)->values.erase(table_.find(12)->values.begin());
  Lex::makeSexFromField(table_, data_);
  EXPECT_EQ(table_.find(12)->values[0].status, 12);
  EXPECT_EQ(table_.find(36)->values[0].status, 12);
  // Position 9 of a text of nine characters: nothing.
  table_.clear();
  add(36, u"123456789").rules = {"MAKE_FT12", "9"};
  Lex::makeSexFromField(table_, data_);
  EXPECT_EQ(table_.find(12), nullptr);
}

}  // namespace
