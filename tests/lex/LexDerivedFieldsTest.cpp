// Ages, terms, shifted dates, country names and authorities, with today
// fixed at 2010-01-01.
#include <filesystem>

#include "LexFixture.h"
#include "common/text/UtfConvert.h"
#include "face/CountriesUtils.h"
#include "lex/LexDates.h"
#include "lex/rules/LexDerivedFields.h"

namespace {

class LexDerivedFields : public lextest::LexFixture {
 protected:
  void SetUp() override {
    LexFixture::SetUp();
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "CountriesUtils.json",
                               root_ / "CountriesUtils.json");
    countriesUtils_lib::releaseCountriesUtils();
    data_.dateFormat = "dd.MM.yyyy";
  }
  void TearDown() override {
    countriesUtils_lib::releaseCountriesUtils();
    LexFixture::TearDown();
  }
  LexDataMT data_;
};

LexFieldTableEntry dated(std::initializer_list<std::tuple<int, int, int, int32_t>> dates) {
  LexFieldTableEntry entry;
  for (const auto& [y, m, d, kind] : dates) {
    LexFieldValue& value = entry.values.emplace_back();
    value.date = y == 0 ? -1 : Lex::gregorianDayNumber(y, m, d);
    value.containerType = kind;
    value.pageIndex = 2;
    value.mergeFlag = 1;
  }
  return entry;
}

TEST_F(LexDerivedFields, YearsSince) {
  struct Case {
    int y, m, d;
    int32_t threshold;
    std::u16string text;
    int32_t validity;
  };
  const Case cases[] = {
      {1992, 1, 2, 18, u"17", 12},  // eighteen the day after today
      {1992, 1, 1, 18, u"18", 0},
      {2005, 6, 1, 0, u"4", 0},     // no threshold: validity 0 whatever the age
      {1950, 1, 1, 0, u"60", 0},
  };
  for (const Case& c : cases) {
    LexFieldTableEntry target = dated({{1900, 1, 1, 3}});  // emptied first
    Lex::makeYearsSince(dated({{c.y, c.m, c.d, 17}, {0, 0, 0, 3}}), target, c.threshold);
    ASSERT_EQ(target.values.size(), 1u) << c.y;
    EXPECT_EQ(target.values[0].text, c.text) << c.y;
    EXPECT_EQ(target.values[0].status, c.validity) << c.y;
    EXPECT_EQ(target.values[0].mask, "{TEXT}");
    EXPECT_EQ(target.values[0].containerType, 17);
    EXPECT_EQ(target.values[0].pageIndex, 2);
    EXPECT_EQ(target.values[0].mergeFlag, 1);
  }
  LexFieldTableEntry target;
  Lex::makeYearsSince(dated({{2011, 1, 1, 17}}), target, 0);
  EXPECT_TRUE(target.values.empty()) << "a date after today gives no age";
}

TEST_F(LexDerivedFields, YearsBetween) {
  const LexFieldTableEntry birth = dated({{1974, 8, 12, 3}, {1974, 8, 12, 17}});
  const LexFieldTableEntry issue = dated({{1970, 1, 1, 3}, {2011, 8, 11, 17}, {2011, 8, 12, 3}});
  LexFieldTableEntry target;
  Lex::makeYearsBetween(birth, issue, target, false);
  ASSERT_EQ(target.values.size(), 2u);
  EXPECT_EQ(target.values[0].text, u"37") << "the MRZ issue date before birth is skipped";
  EXPECT_EQ(target.values[1].text, u"36");
  Lex::makeYearsBetween(birth, issue, target, true);
  ASSERT_EQ(target.values.size(), 2u);
  EXPECT_EQ(target.values[0].text, u"36") << "any source: the first date not before birth";

  // The second value's attributes when its source field is compared less.
  TDocVisualExtendedField a{}, b{};
  a.InComparison = 2;
  b.InComparison = 1;
  LexFieldTableEntry born = dated({{1974, 8, 12, 17}});
  LexFieldTableEntry issued = dated({{2011, 8, 12, 17}});
  born.values[0].sourceField = &a;
  issued.values[0].sourceField = &b;
  issued.values[0].pageIndex = 5;
  Lex::makeYearsBetween(born, issued, target, false);
  ASSERT_EQ(target.values.size(), 1u);
  EXPECT_EQ(target.values[0].sourceField, &b);
  EXPECT_EQ(target.values[0].pageIndex, 5);
}

TEST_F(LexDerivedFields, RemainderTerm) {
  struct Case {
    int y, m, d;
    int32_t shift;
    int32_t sourceValidity;
    std::u16string text;
    int32_t validity;
  };
  const Case cases[] = {
      {2010, 3, 15, 0, 1, u"2", 1},
      {2010, 1, 31, 0, 0, u"0", 0},
      {2009, 12, 31, 0, 0, u"0", 12},  // expired yesterday: -1 months
      {2009, 12, 31, 6, 0, u"5", 0},
      {2012, 1, 1, 0, -1, u"24", 0},
  };
  for (const Case& c : cases) {
    LexDataMT run;
    run.shiftExpiryDate = c.shift;
    LexFieldTableEntry source = dated({{c.y, c.m, c.d, 17}});
    source.values[0].status = c.sourceValidity;
    LexFieldTableEntry target = dated({{0, 0, 0, 3}});
    EXPECT_TRUE(Lex::makeRemainderTerm(source, target, run));
    ASSERT_EQ(target.values.size(), 2u) << "the target is not emptied";
    EXPECT_EQ(target.values[1].text, c.text) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(target.values[1].status, c.validity) << c.y << "-" << c.m << "-" << c.d;
  }
  LexFieldTableEntry target;
  EXPECT_FALSE(Lex::makeRemainderTerm(dated({{0, 0, 0, 17}}), target, data_));
}

TEST_F(LexDerivedFields, DatePlusMonths) {
  struct Case {
    int y, m, d;
    int32_t months;
    std::u16string text;
    int32_t validity;
  };
  const Case cases[] = {
      {2011, 1, 31, 1, u"28.02.2011", 1}, {2012, 1, 31, 1, u"29.02.2012", 1}, {1990, 6, 15, 240, u"15.06.2010", 1},
      {1990, 6, 15, 540, u"15.06.2035", 1}, {1960, 6, 15, 1200, u"15.06.2060", 1}, {1989, 11, 30, 3, u"28.02.1990", 12},
      {2011, 3, 31, -13, u"28.02.2010", 1}, {2011, 11, 15, 14, u"15.01.2013", 1},
  };
  for (const Case& c : cases) {
    LexFieldTableEntry target = dated({{1900, 1, 1, 3}});
    Lex::makeDatePlusMonths(c.months, dated({{c.y, c.m, c.d, 3}}), target, data_);
    ASSERT_EQ(target.values.size(), 1u);
    EXPECT_EQ(target.values[0].text, c.text) << c.months;
    EXPECT_EQ(target.values[0].status, c.validity) << c.months;
    EXPECT_EQ(target.values[0].containerType, 3);
    EXPECT_EQ(target.values[0].sourceField, nullptr);
    EXPECT_GT(target.values[0].date, 0);
  }
}

TEST_F(LexDerivedFields, CountryNames) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"DEU", u"Germany"}, {u"FRA<", u"France"}, {u"DE", u"Germany"}, {u"ZZZ", u""}, {u"ZZ", u""},
      // Germany's machine-readable code is the single letter, filled to three.
      {u"D<<", u"Germany"}, {u"D", u"Germany"}};
  for (const auto& [code, name] : cases) {
    LexFieldTableEntry source;
    source.values.emplace_back().text = code;
    LexFieldTableEntry target;
    Lex::makeCountryNames(source, target);
    ASSERT_EQ(target.values.size(), 1u) << "an unknown code still gives a value";
    EXPECT_EQ(target.values[0].text, name) << UncheckedWStrToUtf8(code);
  }
}

TEST_F(LexDerivedFields, RussianAuthorities) {
  LexDataJson config;
  config.translateTablesRead = true;
  config.russiaRegionsNames = {{"45", u"Moscow"}, {"771", u"Seven-seven-one"}};
  config.russiaRegionsNamesOkato = {{"45", u"Moscow (OKATO)"}, {"603", u"Rostov (OKATO)"}};
  config.russiaAuthorityNames = {{"770001", u"Office 770-001"}};
  const std::pair<std::u16string, std::u16string> regions[] = {
      {u"45 03 123456", u"Moscow (OKATO) (2000-2014), Moscow"},
      {u"7710123456", u"Seven-seven-one"},  // no name for "77": the first three characters
      {u"6031234567", u"Rostov (OKATO)"},  // only the second table names "603"
      {u"45 03 12345", u""},                  // nine characters without the spaces
  };
  for (const auto& [numberText, name] : regions) {
    LexFieldTableEntry source;
    source.values.emplace_back().text = numberText;
    LexFieldTableEntry target;
    Lex::makeAuthorityByRegion(source, target, config);
    if (name.empty()) {
      EXPECT_TRUE(target.values.empty());
      continue;
    }
    ASSERT_EQ(target.values.size(), 1u) << UncheckedWStrToUtf8(numberText);
    EXPECT_EQ(target.values[0].text, name);
  }

  LexFieldTableEntry codes;
  LexFieldValue& code = codes.values.emplace_back();
  code.text = u"770-001";
  code.containerType = 17;
  LexFieldTableEntry authority;
  Lex::makeAuthorityName(codes, authority, config);
  ASSERT_EQ(authority.values.size(), 1u);
  EXPECT_EQ(authority.values[0].text, u"Office 770-001");
  Lex::makeAuthorityName(codes, authority, config);
  ASSERT_EQ(authority.values.size(), 1u);
  EXPECT_EQ(authority.values[0].status, 1) << "the same text is confirmed";
  authority.values[0].text = u"OTHER";
  Lex::makeAuthorityName(codes, authority, config);
  EXPECT_EQ(authority.values[0].text, u"Office 770-001") << "another text is replaced";
  codes.values[0].text = u"77-0001";
  codes.values[0].containerType = 3;
  Lex::makeAuthorityName(codes, authority, config);
  EXPECT_EQ(authority.values.size(), 2u);
  codes.values[0].text = u"770-0011";
  Lex::makeAuthorityName(codes, authority, config);
  EXPECT_EQ(authority.values.size(), 2u) << "seven digits are no code";
}

}  // namespace

#include "lex/rules/LexGeneration.h"
#include "results/rcl_holder.h"

namespace {

// The generation step of a run makes the derived fields from the table.
TEST_F(LexDerivedFields, MadeByTheGenerationStep) {
  LexFieldTable table;
  const auto add = [&](int32_t key, int y, int m, int d, const char16_t* text) {
    LexFieldValue& value = table[LexField::findOrAdd(table, key)].values.emplace_back();
    value.containerType = 3;
    value.text = text;
    if (y != 0) value.date = Lex::gregorianDayNumber(y, m, d);
  };
  add(5, 1992, 1, 2, u"02.01.1992");
  add(4, 2008, 5, 1, u"01.05.2008");
  add(3, 2010, 3, 15, u"15.03.2010");
  add(26, 0, 0, 0, u"DEU");
  add(1, 0, 0, 0, u"DE");
  data_.minimalHolderAge = 18;
  common::container::RclHolder holder;
  const LexDataJson config;
  Lex::process::loadField::generateFields(table, holder, config, data_, Lex::builtGenerationRules());
  const auto text = [&](int32_t key) {
    const LexField* field = table.find(key);
    return field && !field->values.empty() ? UncheckedWStrToUtf8(field->values[0].text) : std::string("-");
  };
  EXPECT_EQ(text(185), "17");
  EXPECT_EQ(table.find(185)->values[0].status, 12);
  EXPECT_EQ(text(522), "16");
  EXPECT_EQ(text(523), "1");
  EXPECT_EQ(text(11), "Germany");
  EXPECT_EQ(text(364), "2");
}

}  // namespace
