// Driving-licence categories: category lines with dates, the chip's
// data-object entries and the category tables of the generation step, over
// the shipped category file (EU model: the categories of Directive
// 2006/126/EC, fields 9 to 12 of the licence).
#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LexFixture.h"
#include "LexSubFields.h"
#include "common/dates/DateUtils.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/LookupTables.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRuleStandIns.h"
#include "lex/LexRules.h"
#include "lex/LexSources.h"
#include "lex/rules/LexGeneration.h"
#include "lex/rules/LexLicenceCategories.h"

namespace {

using lextest::FieldEntry;
using lextest::TextFields;

// Category field types of the shipped file: A 381/382/383, B 384/385/386,
// C 390/391/392 (first date, second date, text).
constexpr int32_t kAFrom = 381, kATo = 382, kANotes = 383;
constexpr int32_t kBFrom = 384, kBTo = 385, kBNotes = 386;
constexpr int32_t kCFrom = 390, kCTo = 391, kCNotes = 392;

using lextest::FromDataFolder;

// The day number a stored date should carry, made with the library's own conversion so that both
// sides count from the same day. The tm fields count years from 1900 and months from 0: 2015, 2, 1
// becomes 115, 1, 1.
int64_t Ymd(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
  return dateutils::TmToDays(t);
}

// One expected or found value, flattened out of its table entry. The default date must differ from
// -1, because -1 is itself an expected result: a value without a day number.
struct StoredValue {
  int32_t key;
  std::string text;
  int64_t date = -2;  // -2: not compared
};

// Sub-fields and the category table are loaded once for the suite; clock, date format and the
// empty table are set up anew for each test. The helpers fill the table with source values and
// flatten it again for comparison.
class LexLicenceCategories : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lextest::LoadRuleSubFields();
    // The category table is read once for the process, from the shipped file.
    SetFilePathFunction(&FromDataFolder);
    // This first access loads the table, so it has to happen while the path function is set. The
    // function can be removed afterwards because the loaded table stays.
    ASSERT_EQ(GetDLCategoriesMap().count("B"), 1u);
    SetFilePathFunction(nullptr);
  }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    // Today is fixed at 15 June 2024, so the outcome of expiry checks does not depend on the day
    // of the run.
    dateutils::setTodayClock([] {
      std::tm t{};
      t.tm_year = 124, t.tm_mon = 5, t.tm_mday = 15;
      return t;
    });
    data.dateFormat = "dd.mm.yyyy";
  }
  // An empty function removes the fixed clock, which would otherwise reach the tests that run
  // later in the same process.
  void TearDown() override { dateutils::setTodayClock({}); }

  // Rows come out in table order and, within an entry, in value order. The comparison goes by
  // position, so the cases check the order in which values were added as well as their content.
  std::vector<StoredValue> contents() const {
    std::vector<StoredValue> out;
    for (const LexField& entry : table)
      for (const LexFieldValue& value : entry.values) out.push_back({entry.fieldType, WStrToUtf8(value.text), value.date});
    return out;
  }
  static void expectContents(const std::vector<StoredValue>& got, const std::vector<StoredValue>& want) {
    // ASSERT leaves only this helper, not the calling test. It keeps the loop below from indexing
    // past the shorter list when the sizes differ.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, want[i].key) << i;
      EXPECT_EQ(got[i].text, want[i].text) << i;
      if (want[i].date != -2) {
        EXPECT_EQ(got[i].date, want[i].date) << i;
      }
    }
  }
  // Adds a source value with fixed marks: container 17 unless told otherwise, page 2, merge flag
  // 1. The tests look for these marks on the values made from it, so changing them here means
  // changing those checks too.
  LexFieldValue& addValue(int32_t key, const std::u16string& text, std::vector<std::string> rules,
                          int32_t kind = 17) {
    LexFieldValue& value = table[LexField::findOrAdd(table, key)].appendValue(kind, 2, nullptr);
    value.text = text;
    value.rules = std::move(rules);
    value.mergeFlag = 1;
    return value;
  }
  void listRule(const char* rule, int32_t key) { data.customRules[rule].append(key); }

  LexFieldTable table;
  LexDataJson config;
  LexDataMT data;
};

TEST_F(LexLicenceCategories, CategoryLinesWithDates) {
  // Each code maps to three field types in the order text, first date, second date: "392,390,391"
  // is kCNotes, kCFrom, kCTo. Code R has 0 as its first-date type, which is why its line is
  // refused.
  Json::Reader().parse(R"({"categoryAUS": {"C": "392,390,391", "LR": "603,601,602", "B": "386,384,385",
                           "R": "1,0,3", "H": "1,x,3"}})",
                       config.root);
  struct Case {
    const char* what;
    const char* text;
    bool read;
    std::vector<StoredValue> stored;
  };
  // A line is codes, two dates and an optional text. "C, LR 01-02-15 01-02-20" stores four values,
  // the same two dates for either code. The words of a text are joined, so "AUTO ONLY" becomes
  // "AUTOONLY". A refused line must leave the table empty.
  const Case cases[] = {
      {"slashes become dots, four-digit years", "C 01/02/2015 01/02/2020", true,
       {{kCFrom, "01.02.2015", Ymd(2015, 2, 1)}, {kCTo, "01.02.2020", Ymd(2020, 2, 1)}}},
      {"two categories share the dates", "C, LR 01-02-15 01-02-20", true,
       {{kCFrom, "01.02.2015"}, {kCTo, "01.02.2020"}, {601, "01.02.2015"}, {602, "01.02.2020"}}},
      {"a condition text", "B 01.02.15 01.02.20 AUTO ONLY", true,
       {{kBFrom, "01.02.2015"}, {kBTo, "01.02.2020"}, {kBNotes, "AUTOONLY", -1}}},
      {"two dates written together", "C 01.02.1501.02.20", true, {{kCFrom, "01.02.2015"}, {kCTo, "01.02.2020"}}},
      {"two dates joined by a dash", "C 01.02.2015-01.02.2020", true, {{kCFrom, "01.02.2015"}, {kCTo, "01.02.2020"}}},
      {"codes written together, one date only", "BC 01.02.15", false, {}},
      {"codes written together with two dates", "BC 01.02.15-01.02.20", true,
       {{kBFrom, "01.02.2015"}, {kBTo, "01.02.2020"}, {kCFrom, "01.02.2015"}, {kCTo, "01.02.2020"}}},
      {"six-digit dates are too short to be dates", "C,LR 010215 010220", false, {}},
      {"one word", "C", false, {}},
      {"a category without a first-date type is no category", "R 01.02.15 01.02.20", false, {}},
      {"an unknown code", "Q 01.02.15 01.02.20", false, {}},
      {"a date the verifier rejects keeps its code", "C 31.02.15 01.02.20", true,
       {{kCFrom, "31.02.15"}, {kCTo, "01.02.2020"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    TextFields fields(17, 0, {{286, c.text, ""}});
    // The 3 and the true are the page index and the merge flag that the loop below expects on each
    // stored value.
    EXPECT_EQ(Lex::parseCategoryDateLines(fields.field(0), table, config, data, 3, true), c.read);
    // Each category's values are added in ascending field type order.
    std::vector<StoredValue> want = c.stored;
    std::vector<StoredValue> got = contents();
    expectContents(got, want);
    for (const LexField& entry : table)
      for (const LexFieldValue& v : entry.values) {
        EXPECT_EQ(v.containerType, 17);
        EXPECT_EQ(v.pageIndex, 3);
        EXPECT_EQ(v.mergeFlag, 1);
        EXPECT_EQ(v.sourceField, nullptr);
        // The expected mask follows from the field type: date types carry the configured format,
        // other types the plain text mask.
        EXPECT_EQ(v.mask, GetDateFieldKind(FieldTypeOfWord(entry.fieldType), true) ? "dd.mm.yyyy" : "{TEXT}");
      }
  }
  table.clear();
  TextFields bad(17, 0, {{286, "C 31.02.15 01.02.20", ""}});
  Lex::parseCategoryDateLines(bad.field(0), table, config, data, 0, false);
  // 31 February is still stored, so the entry exists, and the rejection shows in its status.
  EXPECT_EQ(table.find(kCFrom)->values[0].status, 11);
}

TEST_F(LexLicenceCategories, CategoryOnSeveralLines) {
  Json::Reader().parse(R"({"categoryAUS": {"C": "392,390,391", "B": "386,384,385"}})", config.root);
  // The caret separates lines. For C the first dates are 2015, 2010 and 2012: both later ones are
  // below 2015 and the last of them, 2012, is kept, not the earliest. The second dates are 2020,
  // 2025 and 2019: only 2025 is not below 2020, so it is kept.
  TextFields fields(17, 0, {{286, "C 01.02.15 01.02.20 COND^B 05.05.05 05.05.25^C 01.03.10 01.03.25 X^C 01.01.12 01.01.19", ""}});
  EXPECT_TRUE(Lex::parseCategoryDateLines(fields.field(0), table, config, data, 0, false));
  // B once: its two dates. C on three lines: of the first dates below the
  // first line's the last one, of the second dates not below the first
  // line's the last one, and the lines with texts summarised.
  expectContents(contents(), {{kBFrom, "05.05.2005"},
                              {kBTo, "05.05.2025"},
                              {kCFrom, "01.01.2012", Ymd(2012, 1, 1)},
                              {kCTo, "01.03.2025", Ymd(2025, 3, 1)},
                              {kCNotes, "COND from 01.02.2015 to 01.02.2020^X from 01.03.2010 to 01.03.2025", -1}});
}

TEST_F(LexLicenceCategories, CategoryOnSeveralLinesSkipsUnreadableDates) {
  Json::Reader().parse(R"({"categoryAUS": {"C": "392,390,391"}})", config.root);
  // 31 February and 31 April are no dates: the verifier gives them no day
  // number, so they are neither earlier nor later than a date that was read.
  // When the first line's date is one of them, the dates are measured
  // against the first line whose date was read.
  const struct {
    const char* lines;
    const char* from;
    int64_t fromDay;
  } rows[] = {
      {"C 01.02.15 31.02.20^C 31.02.10 01.03.25^C 01.04.17 31.04.26", "01.02.2015", Ymd(2015, 2, 1)},
      {"C 31.02.15 01.02.20^C 01.03.17 01.03.25^C 01.01.16 31.04.26", "01.01.2016", Ymd(2016, 1, 1)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines);
    table.clear();
    TextFields fields(17, 0, {{286, row.lines, ""}});
    EXPECT_TRUE(Lex::parseCategoryDateLines(fields.field(0), table, config, data, 0, false));
    // Both rows end with the same second date, and no line has a text, so two values are all that
    // may be stored.
    expectContents(contents(), {{kCFrom, row.from, row.fromDay}, {kCTo, "01.03.2025", Ymd(2025, 3, 1)}});
  }
}

TEST_F(LexLicenceCategories, MergeTakesCategoryLines) {
  TextFields fields(17, 0, {{286, "C 01.02.15 01.02.20", ""}, {286, "no lines here", ""}});
  Json::Reader().parse(R"({"categoryAUS": {"C": "392,390,391"}})", config.root);
  // The helper's field list takes type, text and mask only, so the name is written in afterwards,
  // and only for the first field. strncpy fills the rest of the buffer with zeros.
  std::strncpy(fields.field(0).FieldName, "Category", sizeof fields.field(0).FieldName);
  EXPECT_NE(Lex::licenceCategoryRule(fields.field(0), table, config, data, 0, false), 0);
  EXPECT_EQ(Lex::licenceCategoryRule(fields.field(1), table, config, data, 0, false), 0);
  // The two entries are the first and second date of the accepted field; the refused one added
  // nothing.
  EXPECT_EQ(table.size(), 2u);
}

TEST_F(LexLicenceCategories, DataObjectEntries) {
  struct Case {
    const char* what;
    std::vector<std::u16string> texts;
    std::vector<StoredValue> stored;
  };
  // Items are separated by semicolons: a code, two dates of eight digits, then two texts joined
  // again by a semicolon. The texts are taken by position, so in
  // "B;01012015;01012030;C;X;C;02022016;02022031" the first C is a text and the next category
  // starts at the sixth item. If either text is empty after trimming, no text is stored: "(78);."
  // yields dates only.
  const Case cases[] = {
      {"one category of five items", {u"B;01012015;01012030;78;79"},
       {{kBFrom, "01.01.2015", Ymd(2015, 1, 1)}, {kBTo, "01.01.2030", Ymd(2030, 1, 1)}, {kBNotes, "78;79", -1}}},
      {"a keyword after a prefix word", {u"CAT. B;01012015;01012030;78;79"},
       {{kBFrom, "01.01.2015"}, {kBTo, "01.01.2030"}, {kBNotes, "78;79"}}},
      {"texts trimmed, an empty one drops the text", {u"B;01012015;01012030;(78);."},
       {{kBFrom, "01.01.2015"}, {kBTo, "01.01.2030"}}},
      {"a second item of the wrong length", {u"B;0101201;01012030;A;B"}, {}},
      {"two categories", {u"B;01012015;01012030;78;79;C;02022016;02022031;95;96"},
       {{kBFrom, "01.01.2015"}, {kBTo, "01.01.2030"}, {kBNotes, "78;79"}, {kCFrom, "02.02.2016"}, {kCTo, "02.02.2031"},
        {kCNotes, "95;96"}}},
      {"items four and five are the texts whatever they hold", {u"B;01012015;01012030;C;02022016;02022031"},
       {{kBFrom, "01.01.2015"}, {kBTo, "01.01.2030"}, {kBNotes, "C;02022016"}}},
      {"no fifth item: the walk goes on at the fourth, a keyword there starts afresh",
       {u"B;01012015;01012030;C;02022016"},
       {{kBFrom, "01.01.2015"}, {kBTo, "01.01.2030"}, {kBNotes, "C;02022016"}}},
      {"no fifth item: the fourth is read as a keyword", {u"B;01012015;01012030;C"},
       {{kBFrom, "01.01.2015"}, {kBTo, "01.01.2030"}}},
      {"a keyword whose first date follows a text", {u"B;01012015;01012030;C;X;C;02022016;02022031"},
       {{kBFrom, "01.01.2015"}, {kBTo, "01.01.2030"}, {kBNotes, "C;X"}, {kCFrom, "02.02.2016"}, {kCTo, "02.02.2031"}}},
      {"fewer than three items", {u"B;01012015"}, {}},
      {"a date that is no date keeps its text, the other one is converted", {u"B;99999999;01012030;;"},
       {{kBFrom, "99999999", -1}, {kBTo, "01.01.2030"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    // An unrelated entry, placed first, shows that the parser removes its source entry and nothing
    // else.
    addValue(1, u"UTO", {});
    for (const std::u16string& text : c.texts) {
      LexFieldValue& v = table[LexField::findOrAdd(table, 331)].appendValue(102, 4, nullptr);
      v.text = text;
    }
    Lex::parseDataObjectEntries(table, data);
    // The source entry goes even when nothing could be read from it, as with "B;01012015".
    EXPECT_EQ(table.find(331), nullptr);
    // Guards the access to the first element below.
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0].fieldType, 1);
    // With the unrelated entry gone, the contents are just what the parser made.
    table.erase(table.begin());
    expectContents(contents(), c.stored);
    for (const LexField& entry : table)
      for (const LexFieldValue& v : entry.values) {
        EXPECT_EQ(v.containerType, 102);
        EXPECT_EQ(v.pageIndex, 4);
        EXPECT_NE(v.status, 15) << "mask mismatches are cleared";
        // The mask describes the date as it was read, eight digits without separators, while the
        // stored text has dots: 01012015 is kept as 01.01.2015.
        EXPECT_EQ(v.mask, GetDateFieldKind(FieldTypeOfWord(entry.fieldType), true) ? "{DAY}{MONTH_DD}{YEAR}" : "{TEXT}");
      }
  }
}

TEST_F(LexLicenceCategories, CategoriesWithSpecialNotes) {
  struct Case {
    const char* what;
    const char16_t* classes;
    std::vector<std::string> rules;
    const char16_t* notes;
    std::vector<StoredValue> stored;  // after the two source entries
  };
  // Type 20 holds the codes and type 162 the notes, both split at the caret; the part at a
  // position belongs to the code at that position. Each part is split at single spaces into first
  // date, second date and text, so two spaces in a row make an empty second date and 78 remains
  // the text. The unknown Q still uses up its part, which keeps B on the second one.
  const Case cases[] = {
      {"one part per category", u"A^B", {"SPLIT_DL"}, u"01.01.2010 01.01.2020 78^02.02.2012 02.02.2022",
       {{kAFrom, "01.01.2010", -1}, {kATo, "01.01.2020", -1}, {kANotes, "78", -1}, {kBFrom, "02.02.2012"},
        {kBTo, "02.02.2022"}}},
      {"fewer parts than codes", u"A^B", {"SPLIT_DL"}, u"01.01.2010", {}},
      {"two spaces leave the second date empty", u"A", {"SPLIT_DL"}, u"01.01.2010  78",
       {{kAFrom, "01.01.2010"}, {kANotes, "78"}}},
      {"an unknown code is skipped", u"Q^B", {"SPLIT_DL"}, u"01.01.2010^02.02.2012", {{kBFrom, "02.02.2012"}}},
      {"the class value must name the rule", u"A", {"SPLIT_DL_X"}, u"01.01.2010", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    addValue(20, c.classes, c.rules);
    addValue(162, c.notes, {});
    Lex::splitDlCategoryNotes(table, data);
    std::vector<StoredValue> got = contents();
    // Drops the two source values, one of type 20 and one of type 162, that stand ahead of the
    // made ones.
    got.erase(got.begin(), got.begin() + 2);
    expectContents(got, c.stored);
    // Entries 0 and 1 are the sources; page and merge flag of the made values must match those
    // that addValue gave them.
    for (size_t i = 2; i < table.size(); ++i)
      for (const LexFieldValue& v : table[i].values) {
        EXPECT_EQ(v.pageIndex, 2);
        EXPECT_EQ(v.mergeFlag, 1);
      }
  }
}

TEST_F(LexLicenceCategories, CategoryTables) {
  struct Case {
    const char* what;
    const char* rule;
    std::vector<std::string> rules;  // the value's rule list
    const char16_t* text;
    std::vector<StoredValue> stored;  // after the source entry
  };
  // Horizontal lines hold one category each: code, two dates, texts. Ten stars stand for an open
  // end and become 01.01.2100, but "**.**.****" does not match, and a line with one date is
  // dropped. The other layouts work by columns: the codes are on the first line, and the dates and
  // texts on the lines below belong to the code at the same position. A wrong number of second
  // dates costs only those dates, while a wrong number of first dates leaves the table unsplit.
  const Case cases[] = {
      {"horizontal: dates written together, texts", "SPLIT_DL_HORISONTAL", {"SPLIT_DL_HORISONTAL", "DD.MM.YYYY"},
       u"B 01.01.201001.01.2030 78 79", {{kBFrom, "01.01.2010", Ymd(2010, 1, 1)}, {kBTo, "01.01.2030", Ymd(2030, 1, 1)}, {kBNotes, "78 79", -1}}},
      {"horizontal: stars for an open end", "SPLIT_DL_HORISONTAL", {"SPLIT_DL_HORISONTAL", "DD.MM.YYYY"},
       u"C 01.01.2010 **********^B 01.01.2010 **.**.****^A 01.01.2010", {{kCFrom, "01.01.2010"}, {kCTo, "01.01.2100"}}},
      {"horizontal: the default mask", "SPLIT_DL_HORISONTAL", {"SPLIT_DL_HORISONTAL"}, u"A 01/01/2010 01/01/2030",
       {{kAFrom, "01.01.2010"}, {kATo, "01.01.2030"}}},
      {"category table: the texts line first", "SPLIT_DL_CATEGORY", {"SPLIT_DL_CATEGORY", "DD.MM.YYYY"},
       u"A B C^01.01.2010 02.02.2011 03.03.2012", {}},
      {"category table: a further item puts the dates first", "SPLIT_DL_CATEGORY",
       {"SPLIT_DL_CATEGORY", "DD.MM.YYYY", "1"}, u"A B C^01.01.2010 02.02.2011 03.03.2012",
       {{kAFrom, "01.01.2010", -1}, {kBFrom, "02.02.2011"}, {kCFrom, "03.03.2012"}}},
      {"category table: codes and texts re-split", "SPLIT_DL_CATEGORY", {"SPLIT_DL_CATEGORY", "DD.MM.YYYY", "1"},
       u"AB1C^01.01.201002.02.2011  03.03.2012^78,79 95 X",
       {{kANotes, "78,79", -1}, {kAFrom, "01.01.2010"}, {431, "95"}, {429, "02.02.2011"}, {kCNotes, "X"},
        {kCFrom, "03.03.2012"}}},
      {"vertical: first and second dates", "SPLIT_DL_VERTICAL", {"SPLIT_DL_VERTICAL", "DD.MM.YYYY"},
       u"A B^01.01.2010 02.02.2012^01.01.2020 02.02.2022",
       {{kAFrom, "01.01.2010"}, {kATo, "01.01.2020"}, {kBFrom, "02.02.2012"}, {kBTo, "02.02.2022"}}},
      {"vertical: second dates of another count are left out", "SPLIT_DL_VERTICAL",
       {"SPLIT_DL_VERTICAL", "DD.MM.YYYY"}, u"A B^01.01.2010 02.02.2012^01.01.2020",
       {{kAFrom, "01.01.2010"}, {kBFrom, "02.02.2012"}}},
      {"texts then dates", "SPLIT_ZAF_DL", {"SPLIT_ZAF_DL", "DD.MM.YYYY"}, u"A B^78 79^01.01.2010 02.02.2012",
       {{kANotes, "78", -1}, {kAFrom, "01.01.2010", -1}, {kBNotes, "79"}, {kBFrom, "02.02.2012"}}},
      {"two lines: texts then dates", "SPLIT_ZAF_DL", {"SPLIT_ZAF_DL", "DD.MM.YYYY"}, u"A B^78 79",
       {}},
      {"four lines are never split", "SPLIT_DL_CATEGORY", {"SPLIT_DL_CATEGORY", "DD.MM.YYYY", "1"},
       u"A^01.01.2010^X^Y", {}},
      {"first dates of another count", "SPLIT_DL_CATEGORY", {"SPLIT_DL_CATEGORY", "DD.MM.YYYY", "1"},
       u"A B C^01.01.2010 02.02.2011", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    // A rule listed by the previous case would otherwise stay switched on for type 145 and split
    // this value as well.
    data.customRules = Json::Value(Json::objectValue);
    listRule(c.rule, 145);
    // Set again for each case, because splitting can add the made types to this list (see
    // HorizontalLinesRegisterTheirTypes).
    data.lowProbabilityWords = {145};
    addValue(145, c.text, c.rules);
    Lex::splitDlCategoryTables(table, data, config);
    std::vector<StoredValue> got = contents();
    // Removes the single source value, so only the made ones are compared.
    got.erase(got.begin());
    expectContents(got, c.stored);
    for (size_t i = 1; i < table.size(); ++i)
      for (const LexFieldValue& v : table[i].values) {
        EXPECT_EQ(v.pageIndex, 2);
        EXPECT_EQ(v.mergeFlag, 1);
        EXPECT_EQ(v.containerType, 17);
      }
  }
}

TEST_F(LexLicenceCategories, HorizontalLinesRegisterTheirTypes) {
  data.lowProbabilityWords = {145};
  LexFieldValue& value = addValue(145, u"B 01.01.2010 01.01.2030 78", {"SPLIT_DL_HORISONTAL"});
  // Calls the splitter directly, so no rule needs to be listed in data and the mask is passed as
  // an argument instead of being taken from the value's rules.
  Lex::splitDlHorizontalLines(table, value, 145, "{DAY}.{MONTH_DD}.{YEAR}", data);
  // New types are appended behind their source 145, in the order in which the values were stored.
  EXPECT_EQ(data.lowProbabilityWords, (std::vector<int32_t>{145, kBFrom, kBTo, kBNotes}));
  // The second date, 1 January 2030, lies after the fixed today of 15 June 2024.
  EXPECT_EQ(table.find(kBTo)->values[0].status, 1) << "an expiry date not expired";
}

// These helpers work on plain strings, so the test needs neither the fixture's table nor its
// clock.
TEST(LexCategoryTexts, Helpers) {
  struct Codes {
    const char* line;
    size_t n;
    std::vector<std::string> codes;
    std::vector<std::string> want;
  };
  // The number is the count of codes the line must give: "AB1C" has three, so asking for two
  // returns nothing. Where two codes fit, the longer wins, B1 over B.
  const Codes codes[] = {
      {"AB1C", 3, {"A", "B", "B1", "C"}, {"A", "B1", "C"}},
      {"AB1C", 2, {"A", "B", "B1", "C"}, {}},
      {"B(C)D", 3, {"B", "(C)", "D"}, {"B", "(C)", "D"}},  // codes are text, not patterns
      {"-A B.", 2, {"A", "B"}, {"A", "B"}},
  };
  for (const Codes& c : codes) EXPECT_EQ(Lex::splitCategoryCodes(c.line, c.n, c.codes), c.want) << c.line;

  struct Texts {
    const char* line;
    size_t n;
    std::vector<std::string> want;
  };
  // Spaces are dropped and dots become commas, then each part takes one character, or more where a
  // comma joins them, and the last part takes the rest. "78.79 95" is read as "78,7995" and gives
  // 7, then 8,7, then 995. The result can be shorter than asked for: "AB,C" has only two parts for
  // three.
  const Texts texts[] = {
      {"AB,C", 3, {"A", "B,C"}},
      {"78.79 95", 3, {"7", "8,7", "995"}},
      {"ABCD", 2, {"A", "BCD"}},
      {"AB", 1, {"AB"}},
  };
  for (const Texts& t : texts) EXPECT_EQ(Lex::splitCategoryTexts(t.line, t.n), t.want) << t.line;

  EXPECT_EQ(Lex::extractMaskedDates("01.01.2010 02.02.2020 03.03.2030", "{DAY}.{MONTH_DD}.{YEAR}"),
            (std::vector<std::string>{"01.01.2010", "02.02.2020", "03.03.2030"}));
  // Dates are found by the shape of the mask, so neither a leading letter nor the lack of a space
  // between two dates matters.
  EXPECT_EQ(Lex::extractMaskedDates("x01.01.201002.02.2020", "{DAY}.{MONTH_DD}.{YEAR}"),
            (std::vector<std::string>{"01.01.2010", "02.02.2020"}));
  // The mask wants two digits for the day, so "2.02.2020" is not taken.
  EXPECT_EQ(Lex::extractMaskedDates("01.01.2010 2.02.2020", "{DAY}.{MONTH_DD}.{YEAR}"),
            (std::vector<std::string>{"01.01.2010"}));
  // Placeholder names are accepted in either case, and YEAR_DD gives two letters where YEAR gives
  // four.
  EXPECT_EQ(Lex::maskPlaceholdersToLetters("{day}/{MONTH_DD}/{YEAR_DD} {YEAR}"), "DD/MM/YY YYYY");

  struct Match {
    const char* text;
    const char* letters;
    bool plain, stars;
  };
  // Separators have to match exactly and each letter needs its digit, so "1.01.2010" fails for
  // being one short. The variant with stars also accepts a run of stars as long as the mask, ten
  // for DD.MM.YYYY, but not stars mixed with dots. An empty text matches an empty mask.
  const Match matches[] = {
      {"01.01.2010", "DD.MM.YYYY", true, true}, {"01-01-2010", "DD.MM.YYYY", false, false},
      {"**********", "DD.MM.YYYY", false, true}, {"**.**.****", "DD.MM.YYYY", false, false},
      {"", "", true, true},                       {"1.01.2010", "DD.MM.YYYY", false, false},
  };
  for (const Match& m : matches) {
    EXPECT_EQ(Lex::matchesLetterMask(m.text, m.letters), m.plain) << m.text;
    EXPECT_EQ(Lex::matchesLetterMaskOrStars(m.text, m.letters), m.stars) << m.text;
  }
}

}  // namespace
