// Barbados, Brunei, Botswana and Central African Republic payloads.
#include "codeconvertor/countries/BRB_BRN_BWA_CAF.h"

#include <gtest/gtest.h>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/Country.h"
#include "codeconvertor/countries/ParserCases.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

// "B" and "C" of the project's licence-category table.
constexpr uint32_t kBDate = 385, kCDate = 391;
const std::string kDateMask = "{DAY_D_DD}/{MONTH_D_DD}/{YEAR_DD}";
// The ICAO TD1 specimen with Brunei as issuing state and nationality.
const std::string kBrnTd1 =
    "I<BRND231458907<<<<<<<<<<<<<<<7408122F1204159BRN<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<";

TEST(BarbadosLicence, Fields) {
  CBRB_DL parser;
  ExpectCases(parser, {
      {"%SMITH^JOHN^DOB800101^EXP 250101?;B123456?",
       0,
       {{25, 0, "SMITH JOHN", ""}, {5, 0, "800101", ""}, {3, 0, "250101", ""},
        {2, 0, "B123456", "{_@LEX(MAKE_FT5|0|YYMMDD)@}"}}},
      // "?+" licence number up to "=": the licence number is a document number, so
      // the labelled reader joins it to the present one.
      {"%DOE^^^JANE ^DOB700202^EXP 300303?;X1?+L77=9",
       0,
       {{25, 0, "DOE JANE", ""}, {5, 0, "700202", ""}, {3, 0, "300303", ""},
        {2, 0, "X1 L77", "{_@LEX(MAKE_FT5|0|YYMMDD)@}"}}},
      {"", 51532, {}},
  });
}

TEST(BruneiIdentityCard, RecognitionNeedsQuoteAndLength) {
  CBRN_ID parser;
  const std::string quoted = "\"" + kBrnTd1 + "\"";
  EXPECT_EQ(parser.check(quoted), 0);
  EXPECT_EQ(parser.check(quoted.substr(0, 90)), 0);
  EXPECT_EQ(parser.check(quoted.substr(0, 89)), 1);
  EXPECT_EQ(parser.check("\"IWBRN" + quoted.substr(6)), 0);
  EXPECT_EQ(parser.check("\"IRBRN" + quoted.substr(6)), 0);
  EXPECT_EQ(parser.check(kBrnTd1 + "XX"), 1);  // no quote
  EXPECT_EQ(parser.check("\"I<BRA" + quoted.substr(6)), 1);
}

TEST(BruneiIdentityCard, QuotesNeverReachTheMrz) {
  mrz_test::loadFormats();
  CBRN_ID parser;
  FieldList list;
  EXPECT_EQ(parser.parse("\"" + kBrnTd1 + "\"", *list), 0);
  EXPECT_EQ(ValueOf(*list, 2), "D23145890");
  EXPECT_EQ(ValueOf(*list, 1), "BRN");
  FieldList shortList;
  EXPECT_EQ(parser.parse("\"" + kBrnTd1.substr(0, 88), *shortList), -1);
  EXPECT_EQ(shortList->nFields, 0u);
}

TEST(Botswana, LabelsInOrder) {
  CBWA parser;
  EXPECT_EQ(parser.check("x MiddleName: y BirthDate: z"), 0);
  EXPECT_EQ(parser.check("MiddleName: only"), 1);
  ExpectCases(parser, {
      {"Surname: MOSWEU\r\nFirstName: KEFILWE\r\nMiddleName: NALEDI\r\nDocNumber: 123\r\nNationality: BWA\r\n"
       "BirthDate: 01/02/1985\r\nSex: F\r\nValidUntil: 01/02/2030\n",
       0,
       {{8, 0, "MOSWEU", ""}, {9, 0, "KEFILWE", ""}, {146, 0, "NALEDI", ""}, {2, 0, "123", ""},
        {11, 0, "BWA", ""}, {5, 0, "01/02/1985", ""}, {12, 0, "F", ""}, {3, 0, "01/02/2030", ""}}},
      // No "Sex: ": reading stops at the birth date's missing end.
      {"Surname: A FirstName: B MiddleName: C DocNumber: D Nationality: E BirthDate: F ValidUntil: G!",
       0,
       {{8, 0, "A", ""}, {9, 0, "B", ""}, {146, 0, "C", ""}, {2, 0, "D", ""}, {11, 0, "E", ""}}},
      // The last value loses the payload's final character; no surname label.
      {"FirstName: B MiddleName: C DocNumber: D Nationality: E BirthDate: F Sex: M ValidUntil: 2030X",
       0,
       {{9, 0, "B", ""}, {146, 0, "C", ""}, {2, 0, "D", ""}, {11, 0, "E", ""}, {5, 0, "F", ""},
        {12, 0, "M", ""}, {3, 0, "2030", ""}}},
      // A next label before the value's start stops reading.
      {"FirstName: X Surname: Y MiddleName: Z", 0, {}},
  });
}

TEST(CentralAfrica, Generic) {
  CCAF parser;
  ExpectCases(parser, {
      {"N1<DOE<JOHN<010190<M<CAF<SMITH<020220<020230",
       0,
       {{2, 0, "N1", ""}, {8, 0, "DOE", ""}, {9, 0, "JOHN", ""}, {5, 0, "010190", ""}, {12, 0, "M", ""},
        {11, 0, "CAF", ""}, {145, 0, "SMITH", ""}, {4, 0, "020220", ""}, {3, 0, "020230", ""}}},
      {"N1<DOE<JOHN<010190", 0, {}},  // four pieces: below the minimum of five
      {"", 0, {}},
  });
}

TEST(CentralAfrica, IdentityCard) {
  CCAF_ID parser;
  ExpectCases(parser, {
      {"X~123~NGUEMA~PAUL~01.01.1990~02.02.2020",
       0,
       {{2, 0, "123", ""}, {8, kFrench, "NGUEMA", ""}, {9, kFrench, "PAUL", ""}, {5, 0, "01.01.1990", ""},
        {4, 0, "02.02.2020", ""}}},
      // Exactly four pieces: pieces 4 and 5 are missing.
      {"X~123~NGUEMA~PAUL", 0, {{2, 0, "123", ""}, {8, kFrench, "NGUEMA", ""}, {9, kFrench, "PAUL", ""}}},
      {"", 51532, {}},
  });
}

std::string LicencePayload(const std::string& notes, const std::string& dates) {
  return "a~b~c~NGUEMA~PAUL~f~g~h~01/01/20~B C~DL77~l~m~" + notes + "~" + dates;
}

TEST(CentralAfrica, LicenceCategories) {
  CCAF_DL parser;
  const std::vector<FieldRow> base = {{8, kFrench, "NGUEMA", ""}, {9, kFrench, "PAUL", ""},
                                      {4, 0, "01/01/20", ""},      {20, 0, "B C", ""},
                                      {2, 0, "DL77", ""}};
  auto with = [&base](std::vector<FieldRow> more) {
    std::vector<FieldRow> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  ExpectCases(parser, {
      {LicencePayload("N1,N2,", "B-01/02/20,C-03/04/21,"),
       0,
       with({{kBDate, 0, "01/02/20", kDateMask}, {kBText, 0, "N1", "{TEXT}"},
             {kCDate, 0, "03/04/21", kDateMask}, {kCText, 0, "N2", "{TEXT}"}})},
      // One note against two categories: dates only.
      {LicencePayload("N1", "B-01/02/20,C-03/04/21,"),
       0,
       with({{kBDate, 0, "01/02/20", kDateMask}, {kCDate, 0, "03/04/21", kDateMask}})},
      // Three parts, an unknown category and an empty date are skipped.
      {LicencePayload("", "B-01-02-20,ZZ-01/01/01,C-"), 0, base},
      {LicencePayload("N1", ""), 0, base},
      {"", 51532, {}},
  });
}

// Latin-1 names are recoded from the French code page.
TEST(CentralAfrica, LicenceNamesRecoded) {
  CCAF_DL parser;
  FieldList list;
  EXPECT_EQ(parser.parse("a~b~c~B\xC9RANGER~L\xC9O~f~g~h~i", *list), 0);
  EXPECT_EQ(ValueOf(*list, 8, kFrench), "B\xC3\x89RANGER");
  EXPECT_EQ(ValueOf(*list, 9, kFrench), "L\xC3\x89O");
}

}  // namespace
