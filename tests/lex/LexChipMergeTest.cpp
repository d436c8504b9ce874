// The chip field merge control: language slots, comparison exclusions,
// signer certificate fields, validity dates, fillers and foreign scripts.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "LexFixture.h"
#include "common/dates/DateUtils.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRules.h"
#include "lex/rules/LexChipMerge.h"
#include "LexSubFields.h"

namespace {

using lextest::FieldEntry;
using lextest::TextFields;

class LexChipMerge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    dateutils::setTodayClock([] {
      std::tm t{};
      t.tm_year = 124, t.tm_mon = 5, t.tm_mday = 15;
      return t;
    });
    data.dateFormat = "dd.mm.yyyy";
    config.rfidAdditionalFieldsLcid["11,12"]["KGZ"][1049] = {317};
    config.rfidAdditionalFieldsLcid["11,12"]["KAZ"][1049] = {317};
    config.rfidAdditionalFieldsLcid["11,12"]["UKR"][1049] = {24};
    config.rfidAdditionalFieldsLcid["11,12"]["UKR"][1058] = {24};
    config.rfidNoComparison["UZB"] = {8};
    config.rfidNoComparison["TJK"] = {8};
  }
  void TearDown() override { dateutils::setTodayClock({}); }

  // Runs the merge control over every field of the list; the answers.
  std::vector<bool> merge(TextFields& fields, size_t count, const Json::Value& parameters) {
    std::vector<bool> answers;
    for (size_t i = 0; i < count; ++i) {
      TDocVisualExtendedField& field = fields.field(i);
      std::u16string text;
      Lex::getNormalizedFieldText(field, text);
      answers.push_back(Lex::mergeChipField(field, table, 0, texts, text, parameters, config, data));
      last = text;
    }
    return answers;
  }
  static Json::Value country(const char* code, const char* noCompare = "") {
    Json::Value p(Json::objectValue);
    p["countryCode"] = code;
    p["countryNoCompare"] = noCompare;
    return p;
  }

  LexFieldTable table;
  std::map<int32_t, std::u16string> texts;
  LexDataJson config;
  LexDataMT data;
  std::u16string last;
};

TEST_F(LexChipMerge, LanguageSlots) {
  struct Case {
    const char* what;
    const char* country;
    std::vector<FieldEntry> fields;
    int32_t key;         // where the value lands
    const char* stored;  // its text; null: nothing stored
  };
  const Case cases[] = {
      {"KGZ other name goes to the full name", "KGZ", {{317, "ASANOV ASAN", "", 11}}, 25, "ASANOV ASAN"},
      {"KAZ: two fields of one group joined", "KAZ", {{317, "A", "", 11}, {317, "B", "", 11}}, MakeFieldTypeWord(25, 1049), "A B"},
      {"the highest listing LCID wins", "UKR", {{24, "\xD0\x9C\xD0\x92\xD0\xA1", "", 12}}, MakeFieldTypeWord(24, 1058), "\xD0\x9C\xD0\x92\xD0\xA1"},
      {"an unconfigured data group is not assigned", "KGZ", {{317, "ASANOV", "", 1}}, 25, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    texts.clear();
    TextFields fields(102, 0, c.fields);
    const std::vector<bool> answers = merge(fields, c.fields.size(), country(c.country));
    const LexField* entry = table.find(c.key);
    if (!c.stored) {
      EXPECT_FALSE(answers.back());
      EXPECT_EQ(entry, nullptr);
      continue;
    }
    EXPECT_TRUE(answers.back());
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->values.size(), 1u);
    EXPECT_EQ(WStrToUtf8(entry->values[0].text), c.stored);
    EXPECT_EQ(entry->values[0].containerType, 102);
    EXPECT_EQ(WStrToUtf8(texts[c.key]), c.fields.back().text);
  }
}

TEST_F(LexChipMerge, FieldTypes) {
  struct Case {
    const char* what;
    FieldEntry field;
    Json::Value parameters;
    bool handled;
    const char* text;  // the text after the control
    int32_t inComparison;
  };
  const Case cases[] = {
      {"issuer reduced to its country", {327, "CN=CSCA,C=DE,O=Gov", "", 0}, country(""), false, "C=DE", 1},
      {"long country stretch cut to four", {327, "O=X,C=DEUTSCH,", "", 0}, country(""), false, "C=DE", 1},
      {"issuer without a comma after C= dropped", {327, "CN=X, C=FR", "", 0}, country(""), true, "CN=X, C=FR", 1},
      {"data object entry gets its ';'", {331, "A;01012020", "", 0}, country(""), false, "A;01012020;", 1},
      {"data object entry ending in ';' kept", {331, "A;", "", 0}, country(""), false, "A;", 1},
      {"chip surname fillers", {8, "VAN<DER<<BERG", "", 1}, country(""), false, "VAN DER BERG", 1},
      {"UZB exclusion drops the field", {8, "SMITH", "", 1}, country("", "UZB"), true, "SMITH", 1},
      {"TJK exclusion keeps it uncompared", {8, "SMITH", "", 1}, country("", "TJK"), false, "SMITH", 0},
      {"Chinese script of LCID 0 dropped", {9, "AB\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97", "", 11}, country(""), true, "", 1},
      {"three of six kept", {9, "ABC\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D", "", 11}, country(""), false, "ABC\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D", 1},
      {"Cyrillic is covered by a code page", {9, "\xD0\x98\xD0\x92\xD0\x90\xD0\x9D", "", 11}, country(""), false, "\xD0\x98\xD0\x92\xD0\x90\xD0\x9D", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    data.issuerCountryMissing = false;
    TextFields fields(102, 0, {c.field});
    EXPECT_EQ(merge(fields, 1, c.parameters)[0], c.handled);
    EXPECT_EQ(WStrToUtf8(last), c.text);
    EXPECT_EQ(fields.field(0).InComparison, c.inComparison);
  }
  EXPECT_FALSE(data.issuerCountryMissing);
  TextFields missing(102, 0, {{327, "CN=X, C=FR", "", 0}});
  merge(missing, 1, country(""));
  EXPECT_TRUE(data.issuerCountryMissing);
}

TEST_F(LexChipMerge, SubjectOfAnEcwState) {
  TextFields issuer(102, 0, {{327, "C=UT,O=Synthetic,CN=Test CSCA", "", 0}, {328, "C=ECW,", "", 0}});
  LexField& state = table[LexField::findOrAdd(table, 1)];
  state.appendValue(3, 0, nullptr).text = u"ECW";
  LexField& issuers = table[LexField::findOrAdd(table, 327)];
  issuers.appendValue(102, 0, &issuer.field(0)).text = u"C=UT";
  std::u16string text = u"C=ECW,";
  EXPECT_FALSE(Lex::mergeChipField(issuer.field(1), table, 0, texts, text, country(""), config, data));
  EXPECT_EQ(issuer.field(0).InComparison, 0);
  const LexField* entry = table.find(327);
  ASSERT_EQ(entry->values.size(), 2u);
  EXPECT_EQ(entry->values[1].text, u"C=ECW");
  EXPECT_EQ(entry->values[1].sourceField, &issuer.field(1));
  EXPECT_EQ(entry->values[1].mask, "{TEXT}");
}

TEST_F(LexChipMerge, ValidityDates) {
  struct Case {
    const char* what;
    const char* text;
    const char* country;
    int32_t type;
    const char* output;
    int32_t validity;
  };
  const Case cases[] = {
      {"two-digit year", "201231", "", 329, "31.12.2020", 0},
      {"Lao documents use four-digit years", "20201231", "LAO", 329, "31.12.2020", 0},
      {"a certificate valid to a later date", "300101", "", 330, "01.01.2030", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    TextFields fields(102, 0, {{static_cast<uint32_t>(c.type), c.text, "", 0}});
    EXPECT_TRUE(merge(fields, 1, country(c.country))[0]);
    const LexField* entry = table.find(c.type);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->values.size(), 1u);
    EXPECT_EQ(WStrToUtf8(entry->values[0].text), c.output);
    EXPECT_GT(entry->values[0].date, 0);
    EXPECT_EQ(entry->values[0].status, c.validity);
    EXPECT_EQ(entry->values[0].sourceField, nullptr);
  }
}

TEST(LexChipText, NormalisersAndLetterPositions) {
  struct Case {
    uint32_t type;
    const char* text;
    int32_t result;
    const char16_t* normalised;
  };
  for (const Case& c : {Case{9, "<<<  <", 1, u""}, Case{9, " A  B ", 0, u"A B"}, Case{36, " 12 34 ", 0, u"1234"}}) {
    TextFields fields(102, 0, {{c.type, c.text, "", 0}});
    std::u16string text;
    EXPECT_EQ(Lex::getNormalizedFieldText(fields.field(0), text), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(text, c.normalised);
    }
  }
  std::string mask = "YYYY-MM-DD";
  EXPECT_EQ(Lex::keepDateLetterPositions("2020-12-31", mask), "20201231");
  EXPECT_EQ(mask, "YYYYMMDD");
  mask = "YYMMDD";
  EXPECT_EQ(Lex::keepDateLetterPositions("2020-12-31", mask), "2020-12-31");
  EXPECT_EQ(StringUtils::FindCodePageOfChar(u'\u0416'), 1251);
  EXPECT_EQ(StringUtils::FindCodePageOfChar(u'\u00E9'), 1250);
  EXPECT_EQ(StringUtils::FindCodePageOfChar(u'\u4E2D'), 0);
}

}  // namespace
