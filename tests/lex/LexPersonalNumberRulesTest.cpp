// The personal-number rules case by case: forms, verdicts, the steps that
// run outside authenticity mode, and the sex, birth-date and other values
// they derive or cross-check.
#include <gtest/gtest.h>

#include "../common/LogCapture.h"
#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "lex/LexSources.h"
#include "lex/rules/LexPersonalNumbers.h"

namespace {

using lextest::Day;
using lextest::MakeField;
using lextest::Text;
using lextest::ValueEntry;

using lextest::kVisual;
using lextest::kChip;
// The two sex markers are matched by content in check(). An empty string leaves the sex untested,
// while "-" demands that the list holds no sex value at all, so a case that simply omits the sex
// proves nothing about it.
constexpr const char* kAnySex = "";
constexpr const char* kNoSex = "-";
// Birth markers have to be numbers that no real case uses as a day. They also stay clear of -1,
// which a value without a date carries here, as the derived sex value in PolishNumber shows.
constexpr int64_t kAnyBirth = -2;
constexpr int64_t kNoBirth = -3;

// GoogleTest builds a new fixture object for each test, so `data` and `today` start fresh there.
// Within one test they are shared by successive runs, which is why run() sets the mode, the date
// format and the rule table again each time.
class LexPersonalNumberRules : public ::testing::Test {
 protected:
  // The sub-fields are loaded once for the whole suite and released after its last test, so a test
  // must not unload or replace them for itself.
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }

  // The number in the field of `word` (first field of the list), then the
  // other fields; the rule listed for the word; one pass of the dispatch.
  LexFieldList run(const std::string& rule, const std::string& text, bool auth,
                   const std::vector<LexField>& others = {}, int32_t word = 7, const Json::Value& root = Json::Value(),
                   TDocVisualExtendedField* source = nullptr) {
    // The number goes in first because callers read its verdict from list[0]. Values that a rule
    // derives are looked up by field type with find() instead, since their place in the list
    // depends on what `others` held.
    LexFieldList list;
    // The initialiser order is container type, text, mask, rule names, date, source field and
    // status. The -1 says that the number itself carries no date.
    list.push_back(MakeField(word, {{kVisual, text, "{TEXT}", {rule}, -1, source}}));
    for (const LexField& f : others) list.push_back(f);
    data.isProcessAuth = auth;
    data.dateFormat = "yyyy-mm-dd";
    // The rule has to be named twice: on the value itself and in this table, which maps the rule
    // to the words it applies to. Assigning a new table drops the rule of the previous run, so
    // runs in one test don't affect each other.
    Json::Value table(Json::objectValue);
    table[rule].append(word);
    data.customRules = table;
    Lex::applyCheckRules(list, data, root);
    // The list is returned by value, but a value's source field is a plain pointer. A caller that
    // passes `source` must keep its owner alive for as long as it compares that pointer.
    return list;
  }

  // Only the first five members must be given. The defaults leave sex and birth date unchecked and
  // add no companion fields, so a row that cares about the verdict alone can stop after the
  // status.
  struct Case {
    const char* what;
    const char* rule;
    std::string text;
    bool auth;
    int32_t status;
    std::string sex = kAnySex;  // the sex value of the number's source, "-" none
    int64_t birth = kAnyBirth;  // the date of the first date-of-birth value
    std::vector<LexField> others = {};
  };

  // ASSERT macros return from the function they stand in, so a missing sex or birth field ends
  // this loop and skips the remaining cases, while the calling test carries on. The EXPECT lines
  // let the loop continue.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      LexFieldList list = run(c.rule, c.text, c.auth, c.others);
      EXPECT_EQ(list[0].values[0].status, c.status) << c.rule << ": " << c.what;
      EXPECT_EQ(Text(list[0].values[0]), c.text) << c.rule << ": the text is kept";
      const LexField* sex = list.find(12);
      // "None" is met by a missing field as well as by a field with no values, so a rule may
      // create an empty field without failing the case.
      if (c.sex == kNoSex) {
        EXPECT_TRUE(sex == nullptr || sex->values.empty()) << c.rule << ": " << c.what;
      } else if (!c.sex.empty()) {
        ASSERT_NE(sex, nullptr) << c.rule << ": " << c.what;
        // Exactly one value is required, so a rule that appended a second sex value for the same
        // number would fail here even if both texts were right.
        ASSERT_EQ(sex->values.size(), 1u) << c.rule << ": " << c.what;
        EXPECT_EQ(Text(sex->values[0]), c.sex) << c.rule << ": " << c.what;
      }
      const LexField* birth = list.find(5);
      if (c.birth == kNoBirth) {
        EXPECT_TRUE(birth == nullptr || birth->values.empty()) << c.rule << ": " << c.what;
      } else if (c.birth != kAnyBirth) {
        ASSERT_NE(birth, nullptr) << c.rule << ": " << c.what;
        ASSERT_FALSE(birth->values.empty()) << c.rule << ": " << c.what;
        // Only the first date of birth is compared. When a case supplies its own through `others`,
        // that one comes first, so the expected day is the supplied one and not the day read from
        // the number.
        EXPECT_EQ(birth->values[0].date, c.birth) << c.rule << ": " << c.what;
      }
    }
  }

  // Two-digit years are resolved against today, so the clock is pinned to 1 June 2026. The
  // Belarusian case with year 27 and first digit 5 expects 15 because 2027 is still ahead; with
  // the real clock it would change its result some day.
  lextest::FixedToday today{2026, 6, 1};
  LexDataMT data;
};

// The field has no text, only a day number. Rules that compare birth dates must therefore work
// from the date and the container type; the default container matches the one run() gives the
// number.
LexField BirthOn(int64_t day, int32_t kind = kVisual, int32_t status = 0) {
  return MakeField(5, {{kind, "", "", {}, day, nullptr, status}});
}

TEST_F(LexPersonalNumberRules, CheckCharacters) {
  // The usual pattern is 1 for a match, 10 for a wrong check character, 15 for a bad form and 0
  // for not checked, but the Swiss rule answers 12 for a wrong digit. Its EAN-13 example:
  // 756009899840 weighted 1, 3, 1, 3 and so on gives 34 + 3 * 31 = 127, so the check digit is 3,
  // and 4 fails.
  check({
      {"fiscal code", "CHECK_ITA_PN", "NZNRFA92S17W181W", true, 1},
      {"fiscal code before a caret", "CHECK_ITA_PN", "NZNRFA92S17W181W^ROMA", true, 1},
      {"17 characters without a caret are not checked", "CHECK_ITA_PN", "NZNRFA92S17W181WX", true, 0},
      {"lower-case letters count 0", "CHECK_ITA_PN", "nznrfa92s17w181w", true, 10},
      {"altered control letter", "CHECK_ITA_PN", "NZNRFA92S17W181A", true, 10},
      {"outside authenticity", "CHECK_ITA_PN", "NZNRFA92S17W181A", false, 0},
      {"region letter and date", "CHECK_DIGIT_BLR", "3010190A001PB9", true, 1},
      {"wrong check digit", "CHECK_DIGIT_BLR", "3010190A001PB8", true, 10},
      {"first digit 7 skips the date", "CHECK_DIGIT_BLR", "7123456A001PB9", true, 1},
      {"month 13", "CHECK_DIGIT_BLR", "3011390A001PB9", true, 15},
      {"region letter Z", "CHECK_DIGIT_BLR", "3010190Z001PB9", true, 15},
      {"13 characters", "CHECK_DIGIT_BLR", "3010190A001PB", true, 15},
      {"a year 90 or later for 1 and 2", "CHECK_DIGIT_BLR", "1010189A001PB9", true, 15},
      {"a year after this one for 5 and 6", "CHECK_DIGIT_BLR", "5010127A001PB9", true, 15},
      {"outside authenticity", "CHECK_DIGIT_BLR", "3010190A001PB8", false, 0},
      {"one letter", "CHECK_CHN_PN", "A1234563", true, 1},
      {"parentheses ignored", "CHECK_CHN_PN", "A123456(3)", true, 1},
      {"wrong check character", "CHECK_CHN_PN", "A1234564", true, 10},
      {"check value 10 written A", "CHECK_CHN_PN", "Z683365A", true, 1},
      {"two letters", "CHECK_CHN_PN", "AB9876543", true, 1},
      {"too short", "CHECK_CHN_PN", "A12345", true, 15},
      {"nothing but parentheses", "CHECK_CHN_PN", "()", true, 15},
      {"EAN-13 with prefix 756", "CHECK_DIGIT_CHE", "7560098998403", true, 1},
      {"wrong check digit gives 12", "CHECK_DIGIT_CHE", "7560098998404", true, 12},
      {"dotted form", "CHECK_DIGIT_CHE", "756.0098.9984.03", true, 15},
      {"another prefix", "CHECK_DIGIT_CHE", "7570098998403", true, 15},
      {"trimmed", "CHECK_DIGIT_CHE", " 7560098998403.", true, 1},
      {"card number", "CHECK_AUS_MC", "2951234571", true, 1},
      {"in groups", "CHECK_AUS_MC", "2951 23457 1", true, 1},
      {"eleven digits", "CHECK_AUS_MC", "29512345711", true, 15},
      {"wrong check digit", "CHECK_AUS_MC", "2951234561", true, 10},
      {"outside authenticity", "CHECK_AUS_MC", "29512345711", false, 0},
  });
}

TEST_F(LexPersonalNumberRules, PolishNumber) {
  // The tenth digit gives the sex, odd for M: 44051410559 has 5 there and 05271400142 has 4. Month
  // 27 means July 2005, as 20 is added for the 2000s. A wrong check digit still leaves sex and
  // date derived, but a letter stops both.
  check({
      {"sum 101 ends in 9", "CHECK_PESEL", "44051410559", true, 1, "M", Day(1944, 5, 14)},
      {"wrong check digit", "CHECK_PESEL", "44051410558", true, 10, "M", Day(1944, 5, 14)},
      {"month 21..32 for 2000s", "CHECK_PESEL", "05271400142", true, 1, "F", Day(2005, 7, 14)},
      {"a letter", "CHECK_PESEL", "4405141055A", true, 15, kNoSex, kNoBirth},
      {"outside authenticity: sex and date only", "CHECK_PESEL", "44051410558", false, 0, "M", Day(1944, 5, 14)},
  });
  // A source that has a sex value gets it compared, not a second one.
  LexFieldList list = run("CHECK_PESEL", "44051410559", true, {MakeField(12, {{kVisual, "F", "{Sex_MF}"}})});
  // The number says M and the same source already says F. The conflict is marked with 12 on the
  // existing value, and the count stays at one because nothing is appended beside it.
  ASSERT_EQ(list.find(12)->values.size(), 1u);
  EXPECT_EQ(list.find(12)->values[0].status, 12);
  // The appended sex value keeps the number's source field and is derived.
  lextest::SourceFields sources;
  // `sources` owns the field behind this pointer, so it is declared before the run and outlives
  // the checks below.
  TDocVisualExtendedField* source = sources.make(7, "44051410559");
  list = run("CHECK_PESEL", "44051410559", true, {}, 7, Json::Value(), source);
  const LexFieldValue& sex = list.find(12)->values[0];
  EXPECT_EQ(sex.sourceField, source);
  EXPECT_EQ(sex.mask, "{Sex_MF}");
  // The mark tells a value worked out from the number apart from one read off the document.
  EXPECT_EQ(sex.derived, 1);
  EXPECT_EQ(sex.date, -1);
}

TEST_F(LexPersonalNumberRules, AlbanianPrefixAndChineseAgeClass) {
  // The birth date is 2 March 1987 in each row. The prefix I7 fits that year and J7 does not, and
  // the verdict is written to both the number and the birth date. One character too few leaves
  // both untouched at 0.
  struct AlbCase {
    std::string text;
    int32_t status, birthStatus;
  } albanian[] = {{"I712345678", 1, 1}, {"J712345678", 12, 12}, {"I71234567", 0, 0}};
  for (const AlbCase& c : albanian) {
    LexFieldList list = run("CHECK_ALB_NMB", c.text, true, {BirthOn(Day(1987, 3, 2))});
    EXPECT_EQ(list[0].values[0].status, c.status) << c.text;
    EXPECT_EQ(list.find(5)->values[0].status, c.birthStatus) << c.text;
  }
  LexFieldList chip = run("CHECK_ALB_NMB", "J712345678", true, {BirthOn(Day(1987, 3, 2), kChip)});
  EXPECT_EQ(chip[0].values[0].status, 0) << "the birth date of another source is no companion";

  // The holder is born on 10 June 2000, so issue on 9 June 2018 means age 17 and one day later age
  // 18. Three stars fail at 17 and pass at 18; one star passes at 16. An age conflict also marks
  // the birth and issue dates, but a bad star pattern, such as "1*23" or two stars, marks the
  // number alone. Without a star nothing is judged.
  struct AgeCase {
    std::string text;
    int64_t issued;
    int32_t status, companions;
  } ages[] = {
      {"***123", Day(2018, 6, 9), 12, 12},  // 17 on the day before the birthday
      {"***123", Day(2018, 6, 10), 1, 1},  {"*123", Day(2017, 6, 9), 1, 1}, {"1*23", Day(2017, 6, 9), 12, 0},
      {"**123", Day(2018, 6, 10), 12, 0},  {"123", Day(2018, 6, 10), 0, 0},
  };
  for (const AgeCase& c : ages) {
    // Authenticity mode is off in this loop, yet verdicts 1 and 12 are expected, so this rule must
    // not be tied to that mode.
    LexFieldList list = run("VALID_CHN_AGE", c.text, false,
                            {BirthOn(Day(2000, 6, 10)), MakeField(4, {{kVisual, "", "", {}, c.issued}})});
    EXPECT_EQ(list[0].values[0].status, c.status) << c.text;
    EXPECT_EQ(list.find(5)->values[0].status, c.companions) << c.text;
    EXPECT_EQ(list.find(4)->values[0].status, c.companions) << c.text;
  }
}

TEST_F(LexPersonalNumberRules, LuhnFamily) {
  // The Luhn sum of 7102071130089 is 40, which passes. With 7 as the twelfth character it is 38,
  // yet the expected status is 12 and not 10, so the character itself decides. The Swedish
  // comparison looks at the year only: a birth date in May 2010 agrees with a number from April
  // 2010, one in 2011 does not.
  check({
      {"eight digits", "CHECK_ISR_PN", "51404674", true, 15},
      {"eight digits outside authenticity", "CHECK_ISR_PN", "51404674", false, 0},
      {"Dominican length", "CHECK_DOM_PN", "514046747", true, 15},
      {"plus separator", "CHECK_SWE_PN", "100420+2923", true, 1, kNoSex, Day(2010, 4, 20)},
      {"separators anywhere", "CHECK_SWE_PN", "10-0420-2923", true, 1},
      {"eleven digits", "CHECK_SWE_PN", "10042029231", true, 15},
      {"outside authenticity: date only", "CHECK_SWE_PN", "100420-2924", false, 0, kNoSex, Day(2010, 4, 20)},
      {"another month, same year",
       "CHECK_SWE_PN",
       "100420-2923",
       true,
       1,
       kNoSex,
       Day(2010, 5, 21),
       {BirthOn(Day(2010, 5, 21))}},
      {"another year", "CHECK_SWE_PN", "100420-2923", true, 12, kNoSex, Day(2011, 4, 20), {BirthOn(Day(2011, 4, 20))}},
      {"Eswatini", "CHECK_SWZ_PN", "8505121234009", true, 1, kNoSex, Day(1985, 5, 12)},
      {"Eswatini, wrong digit", "CHECK_SWZ_PN", "8505121234008", true, 10},
      {"Eswatini outside authenticity", "CHECK_SWZ_PN", "8505121234008", false, 0, kNoSex, kNoBirth},
      {"two leading characters dropped", "CHECK_ZAF_PN", "ID7102071130089", true, 1, "F", Day(1971, 2, 7)},
      {"12th character 7", "CHECK_ZAF_PN", "7102071130079", true, 12, "F", Day(1971, 2, 7)},
      {"outside authenticity: date and sex", "CHECK_ZAF_PN", "7102075130080", false, 0, "M", Day(1971, 2, 7)},
      {"South African letters", "CHECK_ZAF_PN", "71020711300A9", true, 15, kNoSex, kNoBirth},
  });
  // The card number has a check of its own, and its first nine digits hold the civil number with
  // its check digit. For 00618803 the weights 9 down to 2 give 126, remainder 5 by 11, so 6 is
  // right and 9 is wrong. A card that fails itself gives the civil number 10 too, and a card of
  // bad length leaves it at 0.
  struct CardCase {
    std::string card, civil;
    int32_t cardStatus, civilStatus;
  } cards[] = {
      {"006188036KZ4", "00618803", 1, 1},   {"006188039KZ8", "00618803", 1, 10},  // the civil number's digit is wrong
      {"006188039KZ7", "00618803", 10, 10}, {"006188036KZ4", "", 1, -1},
      {"006188036 KZ4", "00618803", 1, 1},  {"006188036KZ", "00618803", 15, 0},
  };
  for (const CardCase& c : cards) {
    std::vector<LexField> others;
    if (!c.civil.empty()) others.push_back(MakeField(7, {{kVisual, c.civil, "{TEXT}"}}));
    LexFieldList list = run("CHECK_PRT_DN", c.card, true, others, 2);
    EXPECT_EQ(list[0].values[0].status, c.cardStatus) << c.card;
    // A civil status of -1 marks the row without a civil number. The lookup must be skipped there,
    // because the list has no field 7 to read.
    if (c.civilStatus >= 0) EXPECT_EQ(list.find(7)->values[0].status, c.civilStatus) << c.card;
  }
  EXPECT_EQ(run("CHECK_PRT_DN", "006188039KZ7", false, {}, 2)[0].values[0].status, 0);
}

TEST_F(LexPersonalNumberRules, Modulus11Family) {
  // Outside authenticity mode the rules here differ: Chile still checks its digit, Iceland its
  // century digit, and China and Latvia derive the date alone. The Kazakh number 85051230197
  // weighted 1 to 11 gives 252, remainder 10, which is no digit. A second pass with the weights 3
  // to 11, 1, 2 gives 158, remainder 4, the expected last digit.
  check({
      {"eight characters read with a leading zero", "CHECK_CHL_PN", "12345674", false, 1},
      {"nine characters", "CHECK_CHL_PN", "105433891", true, 1},
      {"a letter in the body", "CHECK_CHL_PN", "1054A3891", true, 12},
      {"seven characters", "CHECK_CHL_PN", "1054338", true, 15},
      {"dots and dash", "CHECK_BRA_TN", "741.005.195-75", true, 1},
      {"second digit wrong", "CHECK_BRA_TN", "74100519576", true, 10},
      {"letter", "CHECK_BRA_TN", "7410051A575", true, 12},
      {"ten digits", "CHECK_BRA_TN", "7410051957", true, 15},
      {"check X", "CHECK_CHN_DN", "11010119850512103X", true, 1, kNoSex, Day(1985, 5, 12)},
      {"lower-case x", "CHECK_CHN_DN", "11010119850512103x", true, 10},
      {"outside authenticity: date only", "CHECK_CHN_DN", "11010119850512103x", false, 0, kNoSex, Day(1985, 5, 12)},
      {"seventeen characters", "CHECK_CHN_DN", "11010119850512120", true, 15, kNoSex, kNoBirth},
      {"X alone is left", "CHECK_PRT_PN", "X", true, 0},
      {"eight digits", "CHECK_PRT_PN", "12345678", true, 12},
      {"remainder 1 expects 7", "CHECK_NAM_PN", "85051201277", true, 1, kNoSex, Day(1985, 5, 12)},
      {"thirteen digits skip two", "CHECK_NAM_PN", "0085051201245", true, 1, kNoSex, Day(1985, 5, 12)},
      {"wrong digit", "CHECK_NAM_PN", "85051201246", true, 10},
      {"outside authenticity", "CHECK_NAM_PN", "85051201246", false, 0, kNoSex, kNoBirth},
      {"code 32 has no date", "CHECK_LVA_PN", "321234-56785", true, 1, kNoSex, kNoBirth},
      {"code 32, wrong digit", "CHECK_LVA_PN", "32123456784", true, 10, kNoSex, kNoBirth},
      {"outside authenticity: date only", "CHECK_LVA_PN", "06114518430", false, 0, kNoSex, Day(1945, 11, 6)},
      {"first pass 10", "CHECK_KAZ_PN", "850512301974", true, 1},
      {"both passes 10 expect 0", "CHECK_KAZ_PN", "850512311610", true, 1},
      {"wrong digit", "CHECK_KAZ_PN", "850512311611", true, 10},
      {"born 1985 ends in 9", "CHECK_ISL_PN", "120585-2079", true, 1, kNoSex, Day(1985, 5, 12)},
      {"century digit checked outside authenticity", "CHECK_ISL_PN", "1205852070", false, 12},
      {"unreadable date", "CHECK_ISL_PN", "1299852079", false, 12},
  });
  // Weights 10 down to 2 give 180, remainder 4, so the first digit is 11 - 4 = 7. With that 7
  // appended, weights 11 down to 2 give 226, remainder 6, so the second is 5. Eight characters or
  // a letter give -1 twice, which equals no pair of real digits.
  EXPECT_EQ(Lex::braCheckDigits(u"741005195"), std::make_pair(7, 5));
  EXPECT_EQ(Lex::braCheckDigits(u"74100519"), std::make_pair(-1, -1));
  EXPECT_EQ(Lex::braCheckDigits(u"7410051A5"), std::make_pair(-1, -1));
}

TEST_F(LexPersonalNumberRules, NationalScriptTwins) {
  // A field word combines the field type with a Windows language identifier, 1065 for Persian and
  // 1025 for Arabic. The national value is therefore a different word from plain 7 and needs its
  // own entry in the rule table.
  const int32_t persian = MakeFieldTypeWord(7, 1065);
  const int32_t arabic = MakeFieldTypeWord(7, 1025);
  struct Twin {
    const char* rule;
    int32_t word;
    std::string ascii, national;  // the number in ASCII and in Arabic-Indic digits
    int32_t status;
  } twins[] = {
      {"CHECK_IRN_PN", persian, "0012345679", "\u06F0\u06F0\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F9", 1},
      {"CHECK_IRN_PN", persian, "0012345678", "\u06F0\u06F0\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8", 10},
      {"CHECK_SAU_PN", arabic, "1087654321", "\u0661\u0660\u0668\u0667\u0666\u0665\u0664\u0663\u0662\u0661", 1},
  };
  for (const Twin& t : twins) {
    lextest::SourceFields sources;
    // The shared source pointer is what makes the two values twins, so both fields below must be
    // given the same one.
    TDocVisualExtendedField* source = sources.make(static_cast<uint32_t>(t.word), t.national);
    // With a twin of the same source field the national value takes the
    // twin's verdict.
    LexFieldList list;
    // The national value stands before its ASCII twin, so the case also covers a verdict that has
    // to reach a value earlier in the list.
    list.push_back(MakeField(t.word, {{kVisual, t.national, "{TEXT}", {t.rule}, -1, source}}));
    list.push_back(MakeField(7, {{kVisual, t.ascii, "{TEXT}", {t.rule}, -1, source}}));
    data.isProcessAuth = true;
    // Both words are listed because the dispatch goes by word. The same table serves the run
    // without a twin further down, where word 7 is listed but has no field.
    data.customRules = lextest::ParseJson(std::string("{\"") + t.rule + "\": [7, " + std::to_string(t.word) + "]}");
    Lex::applyCheckRules(list, data, Json::Value());
    EXPECT_EQ(list[1].values[0].status, t.status) << t.rule << " " << t.ascii;
    EXPECT_EQ(list[0].values[0].status, t.status) << t.rule << " " << t.ascii;
    // Alone, the national value is read with ASCII digits.
    LexFieldList alone;
    // A new list is needed, because the values above already carry their verdicts. With no twin to
    // copy from, the status can come only from converting the national digits.
    alone.push_back(MakeField(t.word, {{kVisual, t.national, "{TEXT}", {t.rule}, -1, source}}));
    Lex::applyCheckRules(alone, data, Json::Value());
    EXPECT_EQ(alone[0].values[0].status, t.status) << t.rule << " " << t.ascii;
  }
  check({
      {"trimmed and separators deleted", "CHECK_IRN_PN", "\"001-234 567.9\"", true, 1},
      {"nine digits", "CHECK_IRN_PN", "001234567", true, 15},
      {"outside authenticity", "CHECK_IRN_PN", "001234567", false, 0},
  });
}

TEST_F(LexPersonalNumberRules, BirthNumbers) {
  // A Belgian number from 2003 puts a 2 before its nine digits: 2030512123 leaves 65 by 97, and 97
  // - 65 = 32. Bulgarian month 45 is 5 + 40 for the 2000s, and Czech month 57 is 7 + 50 for a
  // woman. The Czech 855712747 leaves 10 by 11, which is accepted as check digit 0. The Lithuanian
  // sex needs a separate birth date; the date derived from the number does not start that step.
  check({
      {"1985, digit 3: man",
       "CHECK_LTU_NMB",
       "38505121234",
       false,
       0,
       "M",
       Day(1985, 5, 12),
       {BirthOn(Day(1985, 5, 12))}},
      {"1985, digit 5: wrong century",
       "CHECK_LTU_NMB",
       "58505121234",
       true,
       12,
       kNoSex,
       kAnyBirth,
       {BirthOn(Day(1985, 5, 12))}},
      {"without a birth date: no sex step", "CHECK_LTU_NMB", "58505121234", false, 0, kNoSex, Day(1985, 5, 12)},
      {"ten characters", "CHECK_LTU_NMB", "3850512123", true, 15, kNoSex, kNoBirth},
      {"born 2003: check over 2 and nine digits", "CHECK_BEL_PN", "03051212332", true, 1, "M", Day(2003, 5, 12)},
      {"serial 999: sex X", "CHECK_BEL_PN", "85.05.12-999.73", true, 1, "X", Day(1985, 5, 12)},
      {"wrong check: no sex step", "CHECK_BEL_PN", "85051299974", true, 10, kNoSex, Day(1985, 5, 12)},
      {"outside authenticity: no sex step", "CHECK_BEL_PN", "85051299973", false, 0, kNoSex, Day(1985, 5, 12)},
      {"serial 500: F", "CHECK_MKD_PN", "1205985415000", true, 1, "F", Day(1985, 5, 12)},
      {"serial 499: M", "CHECK_MKD_PN", "1205985414992", true, 1, "M", Day(1985, 5, 12)},
      {"Bosnian, wrong digit", "CHECK_BIH_PN", "1205985414993", true, 10, "M", Day(1985, 5, 12)},
      {"month 45 is May 2005, odd ninth digit F", "CHECK_BGR_PN", "0545121234", true, 1, "F", Day(2005, 5, 12)},
      {"month 25 fails the date", "CHECK_BGR_PN", "0525121230", true, 12, "F"},
      {"month 57 is July, F", "CHECK_CZE_PN", "855712/7470", true, 1, "F", Day(1985, 7, 12)},
      {"remainder 10 accepts 0", "CHECK_CZE_PN", "8557127470", true, 1},
      {"nine digits with a slash change nothing", "CHECK_CZE_PN", "855712/747", true, 0, kNoSex, kNoBirth},
      {"eight digits", "CHECK_CZE_PN", "85571274", true, 12, kNoSex, kNoBirth},
  });
  // Both inputs are one digit short, and -1 tells the caller that there is no check digit, a value
  // that cannot equal a digit of the number.
  EXPECT_EQ(Lex::ltuCheckDigit(u"385051212"), -1);
  EXPECT_EQ(Lex::jmbgCheckDigit(u"12059854150"), -1);
  // Month 73 is not turned into a calendar month here: the digits come back unchanged and the sex
  // is X.
  const auto cze = Lex::czeDateAndSex(u"857312");
  EXPECT_EQ(cze.first, "857312");
  EXPECT_EQ(cze.second, u"X");
}

TEST_F(LexPersonalNumberRules, CheckLetters) {
  // The Spanish letter comes from the remainder by 23: 12345678 leaves 14, which is Z. A leading Y
  // counts as 1, so 16630412 leaves 9, which is D. For Finland, 130581659 leaves 18 by 31, which
  // is K. The sign A contradicts 1981 and gives 12, but it does not replace a 10 from the check
  // character, so the same wrong number ends as 10 in authenticity mode and 12 outside it.
  check({
      {"national number", "CHECK_ESP_PN", "12345678Z", true, 1},
      {"foreigner number with Y", "CHECK_ESP_PN", "Y6630412D", true, 1},
      {"wrong letter", "CHECK_ESP_PN", "12345678A", true, 10},
      {"ten characters are ignored", "CHECK_ESP_PN", "123456789Z", true, 0},
      {"a letter inside", "CHECK_ESP_PN", "1234A678Z", true, 12},
      {"outside authenticity", "CHECK_ESP_PN", "12345678A", false, 0},
      {"Zimbabwe", "CHECK_ZWE_PN", "63123456B42", true, 1},
      {"lower-case letter", "CHECK_ZWE_PN", "63123456b42", true, 15},
      {"dash before the letter", "CHECK_ZWE_PN", "63-123456B42", true, 15},
      {"question mark", "CHECK_ZWE_PN", "63123456B4?", true, 15},
      {"wrong letter", "CHECK_ZWE_PN", "63123456C42", true, 10},
      {"prefix F: no date check",
       "CHECK_SGP_PN",
       "F1234567N",
       true,
       1,
       kNoSex,
       Day(1990, 1, 1),
       {BirthOn(Day(1990, 1, 1))}},
      {"prefix S", "CHECK_SGP_PN", "S1234567D", true, 1},
      {"prefix G", "CHECK_SGP_PN", "G1234567X", true, 1},
      {"prefix M", "CHECK_SGP_PN", "M1234567K", true, 1},
      {"prefix A", "CHECK_SGP_PN", "A1234567D", true, 15},
      {"wrong letter", "CHECK_SGP_PN", "S1234567E", true, 10},
      {"ten digits get a dash", "CHECK_FIN_PN", "130581659K", true, 1, "M", Day(1981, 5, 13)},
      {"sign A in the 1900s", "CHECK_FIN_PN", "130581A659K", true, 12},
      {"sign A with a wrong check stays 10", "CHECK_FIN_PN", "130581A659L", true, 10},
      {"outside authenticity: date, sign and sex", "CHECK_FIN_PN", "130581A659L", false, 12, "M", Day(1981, 5, 13)},
      {"nine characters", "CHECK_FIN_PN", "130581659", true, 12},
      {"Taiwan", "CHECK_TWN_PN", "A123456789", true, 1, "M"},
      {"lower-case letter", "CHECK_TWN_PN", "a123456789", true, 10, kNoSex},
      {"wrong digit: no sex", "CHECK_TWN_PN", "A123456788", true, 10, kNoSex},
      {"digit first", "CHECK_TWN_PN", "1123456789", true, 15, kNoSex},
  });
  // A letter inside a Spanish number sets 12 outright, also over the 15 that
  // an earlier rule of the same value gave.
  {
    LexFieldList twice;
    // The value names both rules, and the Swiss one comes first. It rejects the form with 15, so a
    // final 12 shows that the Spanish rule wrote over it.
    twice.push_back(MakeField(7, {{kVisual, "1234A678Z", "{TEXT}", {"CHECK_DIGIT_CHE", "CHECK_ESP_PN"}}}));
    data.isProcessAuth = true;
    data.customRules = lextest::ParseJson(R"({"CHECK_DIGIT_CHE": [7], "CHECK_ESP_PN": [7]})");
    Lex::applyCheckRules(twice, data, Json::Value());
    EXPECT_EQ(twice[0].values[0].status, 12);
  }

  // The district of registration from the configuration.
  const Json::Value root = lextest::ParseJson(R"({"placeOfRegistrationZWE": {"63": "Zvishavane", "08": ""}})");
  // The first two digits, 63, are the key into the configured districts, and the name is appended
  // as field 69 with the container type of the number.
  LexFieldList list = run("CHECK_ZWE_PN", "63123456B42", true, {}, 7, root);
  ASSERT_NE(list.find(69), nullptr);
  EXPECT_EQ(Text(list.find(69)->values[0]), "Zvishavane");
  EXPECT_EQ(list.find(69)->values[0].containerType, kVisual);
  list = run("CHECK_ZWE_PN", "63123456B42", true, {MakeField(69, {{kVisual, "Harare", "{TEXT}"}})}, 7, root);
  ASSERT_EQ(list.find(69)->values.size(), 1u) << "no second place of registration of one source";
  EXPECT_EQ(Text(list.find(69)->values[0]), "Harare");
  list = run("CHECK_ZWE_PN", "63123456B42", true, {MakeField(69, {{kChip, "Harare", "{TEXT}"}})}, 7, root);
  EXPECT_EQ(list.find(69)->values.size(), 2u) << "another source's value does not count";
  EXPECT_EQ(run("CHECK_ZWE_PN", "63123456B42", false, {}, 7, root).find(69), nullptr);
  // Neither number may produce a place of registration. The first one still passes its letter
  // check, so the verdict does not depend on the district; 70 has no entry in the configuration
  // and its letter is wrong as well.
  for (const char* number : {"08204012D27", "70123456A42"}) {
    list = run("CHECK_ZWE_PN", number, true, {}, 7, root);
    EXPECT_EQ(list.find(69), nullptr) << number;
    EXPECT_EQ(list[0].values[0].status, std::string(number) == "08204012D27" ? 1 : 10) << number;
  }

  // Singapore: year of birth from 1968 on, first digit by place before.
  struct SgpCase {
    // T03 stands for 2003, so a birth date in 2004 turns both values to 12. For a birth in 1965
    // the year is not compared and the birth status stays 0. There the first digit is held against
    // the place of birth in field 6: 2 conflicts with Singapore, but passes with another place or
    // with none.
    std::string number, place;
    int64_t born;
    int32_t status, birthStatus;
  } singapore[] = {
      {"T0312345B", "", Day(2003, 4, 1), 1, 1},          {"T0312345B", "", Day(2004, 4, 1), 12, 12},
      {"S1123456I", "Singapore", Day(1965, 4, 1), 1, 0}, {"S2123456G", "SINGAPORE", Day(1965, 4, 1), 12, 0},
      {"S2123456G", "MALAYSIA", Day(1965, 4, 1), 1, 0},  {"S2123456G", "", Day(1965, 4, 1), 1, 0},
  };
  for (const SgpCase& c : singapore) {
    std::vector<LexField> others = {BirthOn(c.born)};
    if (!c.place.empty()) others.push_back(MakeField(6, {{kVisual, c.place, "{TEXT}"}}));
    list = run("CHECK_SGP_PN", c.number, true, others);
    EXPECT_EQ(list[0].values[0].status, c.status) << c.number << " " << c.place;
    EXPECT_EQ(list.find(5)->values[0].status, c.birthStatus) << c.number << " " << c.place;
    EXPECT_EQ(list.find(5)->values.size(), 1u) << "no date of birth is appended";
  }
  // The weights 2, 7, 6, 5, 4, 3, 2 give 106, remainder 7 by 11, which is D for prefix S. An
  // unknown prefix returns 0, which is no letter.
  EXPECT_EQ(Lex::sgpCheckLetter(u"1234567", u'S'), u'D');
  EXPECT_EQ(Lex::sgpCheckLetter(u"1234567", u'X'), 0);
  // A letter among the date digits yields Z. Finnish numbers do not use Z as a check character, so
  // the result cannot match by accident.
  EXPECT_EQ(Lex::finCheckChar(u"13058A-659"), u'Z');
  // The leading letter is replaced by its two-digit code, which makes the text one character
  // longer. A text that begins with a digit is returned as it is.
  EXPECT_EQ(Lex::twnLetterToDigits(u"I123"), u"34123");
  EXPECT_EQ(Lex::twnLetterToDigits(u"1123"), u"1123");
}

TEST_F(LexPersonalNumberRules, CheckDigitsWithoutDates) {
  // The Turkish case has an odd-place sum of 1 and an even-place sum of 36, so 7 - 36 = -29. The
  // tenth digit must be 1, not the -9 that % gives in C++, so the remainder has to be brought
  // above zero. For Thailand, 11 minus the remainder keeps its last digit: 0 gives 1, 1 gives 0
  // and 10 gives 1. A Dutch remainder of 10 has no digit and fails.
  check({
      {"Croatia", "CHECK_HRV_PN", "36236832161", true, 1},
      {"Croatia outside authenticity", "CHECK_HRV_PN", "36236832160", false, 0},
      {"Croatia, ten digits", "CHECK_HRV_PN", "3623683216", true, 15},
      {"India", "CHECK_IND_PN", "668254473791", true, 1},
      {"India, letter", "CHECK_IND_PN", "66825447379A", true, 15},
      {"India outside authenticity", "CHECK_IND_PN", "668254473790", false, 0},
      {"Thailand, remainder 0", "CHECK_THA_PN", "1787210639961", true, 1},
      {"Thailand, remainder 1", "CHECK_THA_PN", "1384496776460", true, 1},
      {"Thailand, remainder 10", "CHECK_THA_PN", "1289678525441", true, 1},
      {"Thailand outside authenticity", "CHECK_THA_PN", "1289678525440", false, 0},
      {"Netherlands, remainder 10", "CHECK_NLD_PN", "313087740", true, 10},
      {"Netherlands", "CHECK_NLD_PN", "715898620", true, 1},
      {"Turkey, 7 odd - even = -29", "CHECK_TUR_PN", "19090909018", true, 1},
      {"Turkey, ten digits", "CHECK_TUR_PN", "1234567890", true, 0},
      {"Turkey, leading 0", "CHECK_TUR_PN", "01234567890", true, 12},
      {"Ecuador, 13 digits ending 001", "CHECK_ECU_PN", "1210081665001", true, 1},
      {"Ecuador, 13 digits ending 002", "CHECK_ECU_PN", "1210081665002", true, 12},
      {"Ecuador, nine digits", "CHECK_ECU_PN", "121008166", true, 0},
      {"Bahrain, remainder 0", "CHECK_BHR_PN", "850512190", true, 1},
      {"Bahrain, remainder 1", "CHECK_BHR_PN", "850512140", true, 1},
      {"Bahrain, wrong", "CHECK_BHR_PN", "850512141", true, 10},
      {"Uruguay, six digits", "CHECK_URY_PN", "123456", true, 15},
      {"Uruguay, seven", "CHECK_URY_PN", "1234561", true, 1},
      {"Uruguay, eight", "CHECK_URY_PN", "12345672", true, 1},
      {"Uruguay, nine: first digit weighs 0", "CHECK_URY_PN", "012345672", true, 1},
      {"Uruguay, wrong", "CHECK_URY_PN", "12345673", true, 10},
      {"Saudi Arabia", "CHECK_SAU_PN", "1087654321", true, 1},
      {"Saudi Arabia, quoted", "CHECK_SAU_PN", "'2123456788'.", true, 1},
      {"Saudi Arabia, begins with 3", "CHECK_SAU_PN", "3123456786", true, 15},
      {"Saudi Arabia, wrong", "CHECK_SAU_PN", "1087654322", true, 10},
  });
  // The code is compared with the end of the document numbers. One number that differs is enough
  // for 12, even beside a matching one, and so is a number shorter than the code. A letter in the
  // code fails although the texts agree, and without a document number the status stays 0.
  struct Aadhaar {
    std::string code;
    std::vector<std::string> documentNumbers;
    int32_t status;
  } codes[] = {
      {"4321", {"XX124321"}, 1},  {"4321", {"XX124321", "XX129999"}, 12}, {"4321", {"321"}, 12}, {"4321", {}, 0},
      {"43a1", {"XX1243a1"}, 12},
  };
  for (const Aadhaar& c : codes) {
    std::vector<LexField> others;
    if (!c.documentNumbers.empty()) {
      std::vector<ValueEntry> numbers;
      // Further numbers get the chip container, so the second row shows that a mismatch counts
      // even when it comes from another source than the code.
      for (size_t i = 0; i < c.documentNumbers.size(); ++i)
        numbers.push_back({i == 0 ? kVisual : kChip, c.documentNumbers[i], "{TEXT}"});
      others.push_back(MakeField(2, numbers));
    }
    EXPECT_EQ(run("COMP_AADHAAR_CODE", c.code, false, others, 1)[0].values[0].status, c.status) << c.code;
  }
  // An empty text passes because the running check value starts at 0 and nothing changes it. A
  // caller must therefore test the length before it relies on this result.
  EXPECT_TRUE(Lex::verhoeffValid(u""));
  EXPECT_TRUE(Lex::verhoeffValid(u"2363"));
  EXPECT_FALSE(Lex::verhoeffValid(u"2364"));
}

TEST_F(LexPersonalNumberRules, EuropeanNumbersWithBirthDates) {
  // Estonia needs its second pass for 3850512914: the first sum is 164, remainder 10, and the
  // second is 150, remainder 7. The Romanian sum is 252, and its remainder 10 is written as 1. Of
  // the fourteen Slovenian characters the first thirteen count, and the last 9 is left out. Serbia
  // accepts the same number as Montenegro but derives no sex from it.
  check({
      {"Norway with a space", "CHECK_NOR_PN", "060168 37340", true, 1, kNoSex, Day(1968, 1, 6)},
      {"Norway, first check 10", "CHECK_NOR_PN", "12058527700", true, 10, kNoSex, Day(1985, 5, 12)},
      {"Norway outside authenticity", "CHECK_NOR_PN", "06016837341", false, 0, kNoSex, Day(1968, 1, 6)},
      {"Norway, letter", "CHECK_NOR_PN", "0601683734A", true, 15, kNoSex, kNoBirth},
      {"Estonia, second pass", "CHECK_EST_PN", "38505129147", true, 1, "M", Day(1985, 5, 12)},
      {"Estonia, second pass 10 gives 0", "CHECK_EST_PN", "38505120330", true, 1, "M", Day(1985, 5, 12)},
      {"Estonia, digit 5 in the 1900s", "CHECK_EST_PN", "58505120330", false, 0, "X", Day(1985, 5, 12)},
      {"Romania, remainder 10 expects 1", "CHECK_ROU_PN", "1850512407831", true, 1, "M", Day(1985, 5, 12)},
      {"Romania, digit 7", "CHECK_ROU_PN", "7850512401231", true, 1, "M", Day(1985, 5, 12)},
      {"Romania, twelve digits", "CHECK_ROU_PN", "785051240123", true, 15, kNoSex, kNoBirth},
      {"Slovenia, fourteen digits", "CHECK_SVN_PN", "20060025039439", true, 1, "M", Day(2002, 6, 20)},
      {"Slovenia, a letter", "CHECK_SVN_PN", "1205985504120A", true, 15, kNoSex, kNoBirth},
      {"Montenegro", "CHECK_MNE_PN", "1205985414992", true, 1, "M", Day(1985, 5, 12)},
      {"Serbia: no sex", "CHECK_SRB_PN", "1205985414992", true, 1, kNoSex, Day(1985, 5, 12)},
      {"Serbia outside authenticity", "CHECK_SRB_PN", "1205985414993", false, 0, kNoSex, Day(1985, 5, 12)},
  });
  // The Romanian check digit goes to the check-digit field.
  LexFieldList list = run("CHECK_ROU_PN", "1850512407831", true);
  // Field 83 is new in the list: the digit is stored there as text with a verdict of its own. The
  // run outside authenticity mode must not add it.
  ASSERT_NE(list.find(83), nullptr);
  EXPECT_EQ(Text(list.find(83)->values[0]), "1");
  EXPECT_EQ(list.find(83)->values[0].status, 1);
  EXPECT_EQ(run("CHECK_ROU_PN", "1850512407831", false).find(83), nullptr);

  // Three digits against two weights return 11, which is neither a digit nor the 10 that remainder
  // 1 gives. A letter returns 0, the same as remainder 0 for 2 + 9 = 11, so callers have to make
  // sure that the text is all digits before they trust a 0.
  EXPECT_EQ(Lex::weightedMod11Digit(u"123", {1, 2}), 11);
  EXPECT_EQ(Lex::weightedMod11Digit(u"1A", {1, 2}), 0);
  EXPECT_EQ(Lex::weightedMod11Digit(u"29", {1, 1}), 0);   // remainder 0
  EXPECT_EQ(Lex::weightedMod11Digit(u"10", {1, 1}), 10);  // remainder 1
  // The digit must fit the century of birth: 3 and 4 for the 1800s, 1 and 2 for the 1900s, 5 and 6
  // for the 2000s. A 1 with a birth in 2005 therefore gives X. The 8 is read as F even with day
  // number 0, and 9 gives X.
  struct RouSex {
    int32_t digit;
    int64_t day;
    const char16_t* sex;
  } sexes[] = {{3, Day(1885, 1, 1), u"M"}, {4, Day(1885, 1, 1), u"F"}, {1, Day(1985, 1, 1), u"M"},
               {2, Day(1985, 1, 1), u"F"}, {5, Day(2005, 1, 1), u"M"}, {6, Day(2005, 1, 1), u"F"},
               {1, Day(2005, 1, 1), u"X"}, {7, Day(1985, 1, 1), u"M"}, {8, 0, u"F"},
               {9, Day(1985, 1, 1), u"X"}};
  for (const RouSex& s : sexes) EXPECT_EQ(Lex::sexFromRouDigit(s.digit, s.day), s.sex) << s.digit;
}

TEST_F(LexPersonalNumberRules, NumbersStayOutOfTheLog) {
  // Every rule of the family over numbers of every form, at every log level.
  const std::vector<std::string> numbers = {"44051410559",   "130581-659K", "12345678Z", "1205985414992",
                                            "7560098998403", "A123456789",  "0012345679"};
  tavrin_test::LogCapture log;
  // The rule names come from the program's own list, so a rule added there is covered without a
  // change here. The birth date is supplied so that the steps comparing it can run and log as
  // well.
  for (const char* rule : Lex::checkRuleNames())
    for (const std::string& number : numbers)
      for (const bool auth : {false, true}) run(rule, number, auth, {BirthOn(Day(1985, 5, 12))});
  // The search is for the complete number as it was passed in. A message holding just a part of
  // it, or the number with its separators removed, would not be noticed.
  for (const auto& line : log.take())
    for (const std::string& number : numbers) EXPECT_EQ(line.message.find(number), std::string::npos) << line.message;
}

TEST_F(LexPersonalNumberRules, ShortAndOddValuesEndAsStatuses) {
  // Every prefix of numbers of each form, and texts of odd characters, under
  // every rule in both modes: a status, never a read past the text.
  std::vector<std::string> texts = {"^", "((", ")", "***", "?", "-+-", " 7 ", "\u0661\u0662", "\u00e9\u00e9\u00e9"};
  // Prefixes start at one character and include the full number, so each position at which a rule
  // indexes or cuts the text is also tried with the text ending before it.
  for (const std::string number : {"ID7102071130089", "11010119850512103X", "NZNRFA92S17W181W^ROMA", "3010190A001PB9",
                                   "63123456B42", "130581-659K", "1205985414992"})
    for (size_t n = 1; n <= number.size(); ++n) texts.push_back(number.substr(0, n));
  for (const char* rule : Lex::checkRuleNames())
    for (const std::string& text : texts)
      for (const bool auth : {false, true}) {
        LexFieldList list;
        // The list is filled inside the macro. If the rule throws, the assignment does not happen
        // and the list stays empty, so the ASSERT below has to come before list[0] is read.
        EXPECT_NO_THROW(list = run(rule, text, auth,
                                   {BirthOn(Day(1985, 5, 12)), MakeField(4, {{kVisual, "", "", {}, Day(2010, 1, 1)}})}))
            << rule << " " << text;
        ASSERT_FALSE(list.empty());
        const int32_t status = list[0].values[0].status;
        // These five are the statuses the personal-number cases in these tests expect. A rule that
        // returns another one fails here and needs this line extended.
        EXPECT_TRUE(status == 0 || status == 1 || status == 10 || status == 12 || status == 15) << rule << " " << text;
      }
}

}  // namespace
