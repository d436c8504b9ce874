// Field conversion: the dispatch by class, the date conversion of a field
// with its fallbacks and century alignment, the derived-date check, the
// conversion pass and the date relations between fields.
#include <gtest/gtest.h>

#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "lex/LexSources.h"
#include "lex/run/LexConversion.h"

namespace {

using lextest::Day;
using lextest::MakeField;
using lextest::Text;
using lextest::ValueEntry;

using lextest::kMrz;
using lextest::kVisual;
using lextest::kChip;
constexpr const char* kDmy = "{DAY}.{MONTH_DD}.{YEAR}";

class LexConversion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    data.dateFormat = "yyyy-mm-dd";
    lextest::Configure(config, R"({"FieldClass": {"1": "3|4|5|320", "3": "77"}})");
  }
  void convertDate(LexField& field) { Lex::process::loadField::fieldsConvertion::convertDate(field, data); }

  lextest::FixedToday today{2026, 6, 1};
  LexDataMT data;
  LexDataJson config;
  lextest::SourceFields sources;
};

TEST_F(LexConversion, DateValuesOfOneField) {
  struct Case {
    const char* what;
    int32_t word;
    ValueEntry value;
    int32_t status;
    int64_t date;
    const char* text;  // null: not checked
    const char* mask;  // null: not checked
  };
  const Case cases[] = {
      {"placeholder mask", 5, {kVisual, "07.05.1980", kDmy}, 0, Day(1980, 5, 7), "1980-05-07", kDmy},
      {"mask led by NO_COMP_DAY", 5, {kVisual, "07.05.1980", std::string("NO_COMP_DAY") + kDmy}, 0, Day(1980, 5, 7),
       "1980-05-07", nullptr},
      {"two-digit year written with four digits", 5, {kVisual, "01.02.85", "{DAY}.{MONTH_DD}.{YEAR_DD}"}, 0,
       Day(1985, 2, 1), "1985-02-01", kDmy},
      {"chip letter mask", 5, {kChip, "150385", "DDMMYY"}, 0, Day(1985, 3, 15), "1985-03-15", nullptr},
      {"chip mask without date letters: fixed masks", 5, {kChip, "19850315", "XXXX"}, 0, Day(1985, 3, 15),
       "1985-03-15", nullptr},
      {"single value with a mask without placeholder", 5, {kVisual, "sometime", "DATE"}, 0, -1, nullptr, nullptr},
      {"empty text", 5, {kVisual, "", kDmy}, 11, -1, "", nullptr},
      {"only fillers with UNLIMITED stay", 3, {kVisual, "<<<<<<", kDmy, {"UNLIMITED"}, -1, nullptr, 7}, 7, -1,
       "<<<<<<", kDmy},
      {"end of century accepted with a remark", 3, {kVisual, "31.12.2099", kDmy}, 1, Day(2099, 12, 31),
       "2099-12-31", nullptr},
      // The mask becomes "{TEXT}": the verifier's answer for a text, no date.
      {"visual year borrowed without a dated visual value", 5, {kMrz, "0312", "{DAY}{MONTH_DD}", {"YEAR_AS_VISUAL"}},
       15, -1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    LexField field = MakeField(c.word, {c.value});
    convertDate(field);
    const LexFieldValue& v = field.values[0];
    EXPECT_EQ(v.status, c.status) << c.what;
    if (c.date == -1) EXPECT_LT(v.date, 1) << c.what;
    else EXPECT_EQ(v.date, c.date) << c.what;
    if (c.text) EXPECT_EQ(Text(v), c.text) << c.what;
    if (c.mask) EXPECT_EQ(v.mask, c.mask) << c.what;
  }
}

TEST_F(LexConversion, SourceFieldsOfSpecialDates) {
  // An expired date whose text holds 990101 is the far date of a document
  // that does not expire; its source is then neither valid nor compared.
  TDocVisualExtendedField* far = sources.make(3, "990101");
  LexField expiry = MakeField(3, {{kVisual, "990101", "{YEAR_DD}{MONTH_DD}{DAY}", {}, -1, far}});
  convertDate(expiry);
  EXPECT_EQ(expiry.values[0].status, 0);
  EXPECT_EQ(expiry.values[0].date, Lex::kFarDateDay);
  EXPECT_EQ(far->Validity, 0);
  EXPECT_EQ(far->InComparison, 0);

  TDocVisualExtendedField* end = sources.make(3, "31.12.2099");
  LexField late = MakeField(3, {{kVisual, "31.12.2099", kDmy, {}, -1, end}});
  convertDate(late);
  EXPECT_EQ(late.values[0].status, 1);
  EXPECT_EQ(end->Validity, 1);

  // A source in another language is left to its own conversion.
  TDocVisualExtendedField* russian = sources.make(MakeFieldTypeWord(5, 1049), "07.05.1980");
  LexField other = MakeField(5, {{kVisual, "07.05.1980", kDmy, {}, -1, russian, 12}});
  convertDate(other);
  EXPECT_EQ(Text(other.values[0]), "07.05.1980");
  EXPECT_EQ(other.values[0].status, 12);
  EXPECT_EQ(other.values[0].date, -1);

  // No mask at all marks the value and the field.
  LexField bare = MakeField(5, {{kVisual, "07.05.1980", ""}});
  convertDate(bare);
  EXPECT_EQ(bare.values[0].status, 11);
  EXPECT_EQ(bare.status, 11);
}

TEST_F(LexConversion, VisualValuesGoFirstForBorrowedYears) {
  data.customRules = lextest::ParseJson(R"({"YEAR_AS_VISUAL": [5]})");
  const int64_t chipDate = Day(1985, 3, 12);
  LexField field = MakeField(5, {{kChip, "850312", "YYMMDD", {"YEAR_AS_VISUAL"}, chipDate},
                                 {kMrz, "850312", "{YEAR_DD}{MONTH_DD}{DAY}"},
                                 {kVisual, "12.03.1985", kDmy}});
  field.chipReference = 0;
  field.mrzReference = 1;
  convertDate(field);
  ASSERT_EQ(field.values.size(), 3u);
  EXPECT_EQ(field.chipReference, 1) << "the references follow their values";
  EXPECT_EQ(field.mrzReference, 2);
  EXPECT_EQ(field.values[0].containerType, kVisual);
  EXPECT_EQ(field.values[0].date, Day(1985, 3, 12));
  EXPECT_EQ(field.values[1].containerType, kChip);
  EXPECT_EQ(Text(field.values[1]), "850312") << "a dated chip value is not touched";
  EXPECT_EQ(field.values[1].date, chipDate);
  EXPECT_EQ(field.values[2].containerType, kMrz);
}

TEST_F(LexConversion, CenturiesAlignedForBirthTwins) {
  LexField field = MakeField(5, {{kVisual, "07.05.1925", kDmy}, {kMrz, "07.05.2025", kDmy}});
  convertDate(field);
  for (const LexFieldValue& v : field.values) {
    EXPECT_EQ(v.date, Day(1925, 5, 7));
    EXPECT_EQ(Text(v), "1925-05-07");
  }
  EXPECT_TRUE(Lex::hasCenturyTwin({{0, Day(1925, 5, 7)}, {1, Day(2025, 5, 7)}}));
  EXPECT_FALSE(Lex::hasCenturyTwin({{0, Day(1925, 5, 7)}, {1, Day(2025, 5, 8)}}));
  EXPECT_FALSE(Lex::hasCenturyTwin({{0, Day(1925, 5, 7)}, {1, -1}}));
  EXPECT_FALSE(Lex::hasCenturyTwin({{0, Day(1925, 5, 7)}}));
}

TEST_F(LexConversion, DispatchByClass) {
  // Personalisation dates keep the characters under the date letters.
  LexField personal = MakeField(320, {{kVisual, "12.05.2021", "DD.MM.YYYY"}});
  Lex::convertField(personal, config, data);
  EXPECT_EQ(personal.values[0].mask, "{DAY}{MONTH_DD}{YEAR}");
  EXPECT_EQ(personal.values[0].date, Day(2021, 5, 12));

  LexDataJson plain;
  lextest::Configure(plain, R"({"FieldClass": {}})");
  LexField dated = MakeField(320, {{kVisual, "12.05.2021", "DD.MM.YYYY", {}, Day(2021, 5, 12)}});
  Lex::convertField(dated, plain, data);
  EXPECT_EQ(Text(dated.values[0]), "12.05.2021");
  EXPECT_EQ(dated.values[0].mask, "DD.MM.YYYY");

  // Certificate times keep their date part.
  LexField validFrom = MakeField(329, {{kChip, "250131120000Z", ""}, {kChip, "25013", "M"}});
  Lex::convertField(validFrom, plain, data);
  EXPECT_EQ(Text(validFrom.values[0]), "250131");
  EXPECT_EQ(validFrom.values[0].mask, "{YEAR_DD}{MONTH_DD}{DAY}");
  EXPECT_EQ(Text(validFrom.values[1]), "25013");
  EXPECT_EQ(validFrom.values[1].mask, "M");

  // The class comes from the first value's source field, unless that is a
  // category field.
  LexField borrowed = MakeField(50, {{kVisual, "07.05.1980", kDmy, {}, -1, sources.make(5, "07.05.1980")}});
  Lex::convertField(borrowed, config, data);
  EXPECT_EQ(borrowed.values[0].date, Day(1980, 5, 7));
  LexField category = MakeField(5, {{kVisual, "07.05.1980", kDmy, {}, -1, sources.make(286, "07.05.1980")}});
  Lex::convertField(category, config, data);
  EXPECT_EQ(category.values[0].date, Day(1980, 5, 7));

  // Sex values get no conversion: their statuses stay.
  LexField sex = MakeField(12, {{kVisual, "M  ", "", {}, -1, nullptr, 12}});
  Lex::convertField(sex, plain, data);
  EXPECT_EQ(sex.values[0].status, 12);
  EXPECT_EQ(Text(sex.values[0]), "M  ");

  // Class 3 leaves values of a source in another language alone.
  LexField foreign = MakeField(77, {{kVisual, "A  B", "{TEXT}", {}, -1, sources.make(MakeFieldTypeWord(77, 1049), "A  B"), 12}});
  Lex::convertField(foreign, config, data);
  EXPECT_EQ(Text(foreign.values[0]), "A  B");
  EXPECT_EQ(foreign.values[0].status, 12);
}

TEST_F(LexConversion, SpaceNormalisation) {
  LexField field = MakeField(8, {{kVisual, "ANNA   MARIA", "", {}, -1, nullptr, 12},
                                 {kVisual, "", "", {}, -1, sources.make(8, "JOHN  SMITH")},
                                 {kVisual, "", "", {}, -1, sources.make(8, "")}});
  Lex::normalizeSpaces(field);
  EXPECT_EQ(Text(field.values[0]), "ANNA MARIA");
  EXPECT_EQ(field.values[0].status, 0);
  EXPECT_EQ(Text(field.values[1]), "JOHN SMITH");
  EXPECT_EQ(Text(field.values[2]), "");
}

TEST_F(LexConversion, DerivedDates) {
  const uint8_t exact[2] = {0, 0};
  const uint8_t yearsOnly[2] = {0, 1};
  struct Case {
    const char* what;
    std::vector<ValueEntry> birth;  // values of the date-of-birth field
    std::string dateText, mask;
    const uint8_t* options;
    int32_t birthStatus, sourceStatus;
    int64_t result;
    size_t birthCount;
  };
  const Case cases[] = {
      {"same date verifies", {{kVisual, "", "", {}, Day(1985, 5, 12)}}, "850512", "{YEAR_DD}{MONTH_DD}{DAY}", exact, 1,
       0, Day(1985, 5, 12), 1},
      {"a century later is the same birth", {{kVisual, "", "", {}, Day(1985, 5, 12)}}, "20850512",
       "{YEAR}{MONTH_DD}{DAY}", exact, 1, 0, Day(1985, 5, 12), 1},
      {"another day fails both", {{kVisual, "", "", {}, Day(1985, 5, 13)}}, "850512", "{YEAR_DD}{MONTH_DD}{DAY}",
       exact, 12, 12, Day(1985, 5, 12), 1},
      {"years only", {{kVisual, "", "", {}, Day(1985, 12, 31)}}, "850101", "{YEAR_DD}{MONTH_DD}{DAY}", yearsOnly, 1,
       0, Day(1985, 1, 1), 1},
      {"a failed value is left", {{kVisual, "", "", {}, Day(1985, 5, 13), nullptr, 12}}, "850512",
       "{YEAR_DD}{MONTH_DD}{DAY}", exact, 12, 0, Day(1985, 5, 12), 1},
      {"another source does not take part", {{kChip, "", "", {}, Day(1985, 5, 13)}}, "850512",
       "{YEAR_DD}{MONTH_DD}{DAY}", exact, 0, 0, Day(1985, 5, 12), 2},
      {"impossible date", {}, "850230", "{YEAR_DD}{MONTH_DD}{DAY}", exact, 0, 12, 0, 1},
  };
  for (const Case& c : cases) {
    LexFieldList list;
    list.push_back(MakeField(7, {{kVisual, "X", "{TEXT}"}}));
    if (!c.birth.empty()) list.push_back(MakeField(5, c.birth));
    LexFieldValue source = list[0].values[0];
    std::string text = c.dateText;
    const int32_t result = Lex::checkOrAddDerivedDate(5, list, text, c.mask, source, data, c.options, true);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(source.status, c.sourceStatus) << c.what;
    const LexField* birth = list.find(5);
    ASSERT_NE(birth, nullptr) << c.what;
    EXPECT_EQ(birth->values.size(), c.birthCount) << c.what;
    if (!c.birth.empty()) EXPECT_EQ(birth->values[0].status, c.birthStatus) << c.what;
    if (birth->values.size() > c.birth.size()) {
      EXPECT_EQ(birth->values.back().containerType, kVisual) << c.what;
      EXPECT_EQ(birth->values.back().mask, data.dateFormat) << c.what;
    }
  }
}

TEST_F(LexConversion, DoubtfulVisualDatesOfTheConversionPass) {
  struct Case {
    int32_t mode;
    size_t values;
    size_t left;
    int32_t status;
  };
  const Case cases[] = {{0, 2, 0, -1}, {0, 1, 1, 0}, {1, 2, 2, 11}, {1, 1, 1, 0}, {2, 1, 1, 11}};
  for (const Case& c : cases) {
    data.comparisonMode = c.mode;
    data.lowProbabilityWords = {5};
    LexFieldList list;
    std::vector<ValueEntry> values(c.values, ValueEntry{kVisual, "07.05.1980", "", {}, -1, nullptr, 0, 1});
    list.push_back(MakeField(5, values));
    list[0].mrzReference = static_cast<int32_t>(c.values) - 1;
    Lex::process::loadField::fieldsConvertion::run(list, config, data);
    ASSERT_EQ(list[0].values.size(), c.left) << "mode " << c.mode << ", " << c.values << " values";
    EXPECT_LT(list[0].mrzReference, static_cast<int32_t>(c.left)) << "no reference past the values";
    if (c.left) EXPECT_EQ(list[0].values[0].status, c.status) << "mode " << c.mode;
  }
}

TEST_F(LexConversion, FieldRelations) {
  LexDataJson relations;
  lextest::Configure(relations, R"({"FieldRelations": {"a": "4 < 3", "b": "5 ? 4", "c": "221 < 3"}})");
  LexFieldList list;
  list.push_back(MakeField(4, {{kVisual, "", "", {}, Day(2020, 1, 1)}, {kVisual, "", "", {}, -1}}));
  list.push_back(MakeField(3, {{kVisual, "", "", {}, Day(2019, 1, 1)}}));
  list.push_back(MakeField(5, {{kVisual, "", "", {}, Day(1980, 1, 1)}}));
  list.push_back(MakeField(221, {{kVisual, "", "", {}, Day(2030, 1, 1)}}));
  EXPECT_EQ(Lex::process::loadField::checkRelations(list, relations), 0);
  EXPECT_EQ(list[0].values[0].status, 12) << "issue after expiry; and any pair of kind 2";
  EXPECT_EQ(list[0].values[1].status, 0) << "a value without date takes no part";
  EXPECT_EQ(list[1].values[0].status, 12);
  EXPECT_EQ(list[2].values[0].status, 12) << "kind 2 never holds";
  EXPECT_EQ(list[3].values[0].status, 0) << "relations of 221 are ignored";

  LexDataJson none;
  lextest::Configure(none, "{}");
  EXPECT_EQ(Lex::process::loadField::checkRelations(list, none), -1);
}

}  // namespace
