// The MRZ carried in a barcode: recognition and extraction.
#include <gtest/gtest.h>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/TestFields.h"
#include "codeconvertor/countries/MRZ.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

const std::string kUtoTd3 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";
const std::string kTd2 = "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<D231458907UTO7408122F1204159<<<<<<<6";
const std::string kUtoTd1 = "I<UTOD231458907<<<<<<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<";

// The specimen with a listed state in the issuing-state field.
std::string Listed(std::string mrz, const std::string& state = "DEU") { return mrz.replace(2, 3, state); }

class MrzParser : public ::testing::Test {
 protected:
  void SetUp() override { mrz_test::loadFormats(); }
  CMRZ parser;
};

TEST_F(MrzParser, Recognition) {
  struct Case {
    std::string payload;
    int expected;
  };
  const Case cases[] = {
      {kUtoTd3, 11},                                    // "UTO" is not a standard code
      {Listed(kUtoTd3), 0},
      {Listed(kTd2), 0},
      {Listed(kUtoTd1), 0},
      {Listed(kUtoTd3, "D<<"), 11},                     // non-standard codes do not count
      {"P1" + Listed(kUtoTd3).substr(2), 1},           // unknown document code
      {Listed(kTd2).substr(0, 36) + "\r\n" + Listed(kTd2).substr(36), 0},  // 74 bytes
      {Listed(kUtoTd3) + std::string(12, '<'), 1},      // 100 bytes
      {Listed(kTd2).substr(0, 71), 1},
      {Listed(kUtoTd3).substr(0, 80) + "\x80", 1},
      {std::string(88, 'A'), 1},                     // no filler
      {"", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parser.check(c.payload), c.expected) << c.payload;
}

TEST_F(MrzParser, ParsesTd3WithAndWithoutSeparators) {
  for (const std::string& payload :
       {Listed(kUtoTd3), Listed(kUtoTd3).substr(0, 44) + "\r\n" + Listed(kUtoTd3).substr(44),
        "\"" + Listed(kUtoTd3).substr(0, 44) + "\\n" + Listed(kUtoTd3).substr(44) + "\"",
        Listed(kUtoTd3).substr(0, 44) + "\\r\\n" + Listed(kUtoTd3).substr(44)}) {
    FieldList list;
    EXPECT_EQ(parser.parse(payload, *list), 0);
    EXPECT_EQ(ValueOf(*list, 2), "L898902C3") << payload;
    EXPECT_EQ(ValueOf(*list, 1), "DEU") << payload;
    EXPECT_GT(list->nFields, 5u);
  }
}

TEST_F(MrzParser, CountriesWithLongerPayloadsAreCut) {
  // A 72-character Beninese MRZ followed by further data.
  const std::string benin = Listed(kTd2, "BEN");
  FieldList list;
  EXPECT_EQ(parser.parse(benin + "EXTRA|DATA", *list), 0);
  EXPECT_EQ(ValueOf(*list, 2), "D23145890");
  FieldList plain;
  parser.parse(benin, *plain);
  EXPECT_EQ(list->nFields, plain->nFields);
}

TEST_F(MrzParser, NoMrzGivesNoFieldButSuccess) {
  FieldList list;
  EXPECT_EQ(parser.parse(std::string(80, 'X'), *list), 0);
  EXPECT_EQ(list->nFields, 0u);
  EXPECT_EQ(parser.parse("", *list), 0);
  EXPECT_EQ(list->nFields, 0u);
}

}  // namespace
