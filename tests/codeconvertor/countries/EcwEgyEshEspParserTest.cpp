// ECW identity cards, Egyptian identity and passport barcodes, Western
// Saharan payloads and the Spanish fixed-width payload.
#include <gtest/gtest.h>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/ECW_EGY_ESH_ESP.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

TEST(Ecw, FixedWindows) {
  const std::string card = Pad("DOE", 35) + Pad("JANE", 51) + "1234567890" "01.02.1990" + Pad("TOWN", 35) +
                           "01.02.2030";
  auto parser = std::make_shared<CECW>();
  RunCases({{"card", parser, card, 0,
             {{kSurname, 0, "DOE"}, {kGiven, 0, "JANE"}, {kPersonal, 0, "1234567890"}, {kBirth, 0, "01.02.1990"},
              {kPlaceOfBirth, 0, "TOWN"}, {kExpiry, 0, "01.02.2030"}}},
            {"cut before the expiry", parser, card.substr(0, 150), 0, {{kExpiry, 0, "<none>"}, {kPlaceOfBirth, 0, "TOWN"}}}});
}

TEST(Egy, DelimitedWindows) {
  const std::string name = "\xC3\xCD\xE3\xCF \xDA\xE1\xED";      // Windows-1256
  const std::string place = "\xC7\xE1\xDE\xC7\xE5\xD1\xC9";
  auto parser = std::make_shared<CEGY>();
  RunCases({{"four fields", parser, "29001011234567^" + name + "^" + place + "^" + place + "#tail", 0,
             {{kNumber, 0, "29001011234567"},
              {kName, 3073, "أحمد علي"},
              {kPlaceOfBirth, 3073, "القاهرة"},
              {kAuthority, 3073, "القاهرة"}}},
            {"no #: no authority", parser, "29001011234567^" + name + "^" + place + "^" + place, 0,
             {{kNumber, 0, "29001011234567"}, {kPlaceOfBirth, 3073, "القاهرة"}, {kAuthority, 3073, "<none>"}}},
            {"one ^: the number only", parser, "123^ABC", 0, {{kNumber, 0, "123"}, {kName, 3073, "<none>"}}},
            {"a ^ first: no number", parser, "^ABC^DEF", 0, {{kNumber, 0, "<none>"}, {kName, 3073, "ABC"}}},
            {"no ^", parser, "29001011234567", 0, {{kNumber, 0, "<none>"}}}});
}

class EgyP3 : public ::testing::Test {
 protected:
  void SetUp() override { mrz_test::loadFormats(); }
  const std::string mrz = "P<EGYERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36EGY7408122F1204159ZE184226B<<<<<10";
};

TEST_F(EgyP3, RecognitionAndExtras) {
  CEGY_P3 p3;
  EXPECT_EQ(p3.check(mrz + "|REF|00012"), 0);
  EXPECT_EQ(p3.check("xxPDEGYxx"), 0);
  EXPECT_EQ(p3.check("PSEGY"), 0);
  EXPECT_EQ(p3.check("P<UTOERIKSSON"), 1);
  auto parser = std::make_shared<CEGY_P3>();
  RunCases({{"MRZ, other and place", parser, mrz + "|REF123|00012", 0,
             {{kNumber, 0, "L898902C3", "*"}, {kOther, 0, "REF123"}, {kPlaceOfIssue, 0, "12"}}},
            {"place of zeros", parser, mrz + "|REF123|000", 0, {{kOther, 0, "REF123"}, {kPlaceOfIssue, 0, "<none>"}}},
            {"one bar: the MRZ only", parser, mrz + "|REF123", 0,
             {{kNumber, 0, "L898902C3", "*"}, {kOther, 0, "<none>"}}},
            {"no bar", parser, mrz, 0, {{kNumber, 0, "L898902C3", "*"}}},
            {"no MRZ", parser, "x|y|0z", 0, {{kNumber, 0, "<none>"}, {kOther, 0, "y"}, {kPlaceOfIssue, 0, "z"}}}});
}

TEST(Esh, FixedWindows) {
  auto esh = std::make_shared<CESH>();
  const std::string id = Pad("NAME AND GIVEN", 90) + Pad("FATHER", 45) + std::string(45, ' ') + "M" "19900102" +
                         Pad("PLACE", 25) + Pad("12345678901234", 14) + "00123456" + std::string(8, ' ') +
                         Pad("MOTHER", 90) + std::string(45, ' ') + Pad("ADDRESS 1", 25) + "20200102";
  auto card = std::make_shared<CESH_ID>();
  RunCases({{"two numbers", esh, std::string(16, ' ') + "A12345678" "87654321", 0,
             {{kNumber, 0, "A12345678"}, {kPersonal, 0, "87654321"}}},
            {"identity card", card, id, 0,
             {{kName, 0, "NAME AND GIVEN"},
              {kFather, 0, "FATHER"},
              {kSex, 0, "M"},
              {kBirth, 0, "19900102"},
              {kPlaceOfBirth, 0, "PLACE"},
              {kNumber, 0, "12345678901234"},
              {kBooklet, 0, "0123456"},
              {kMother, 0, "MOTHER"},
              {kAddress, 0, "ADDRESS 1"},
              {kIssue, 0, "20200102"}}},
            {"short card", card, id.substr(0, 100), 0, {{kName, 0, "NAME AND GIVEN"}, {kSex, 0, "<none>"}}}});
}

TEST(EspSb, FixedWindows) {
  const std::string payload = std::string(288, '#') + "12345678Z" + Pad("ES1234567", 15) + "XXX" + Pad("GARCIA", 20) +
                              Pad("LUCIA", 20) + "XX" + Pad("MADRID", 21);
  auto parser = std::make_shared<CESP_SB>();
  RunCases({{"full", parser, payload, 0,
             {{kNumber, 0, "12345678Z"},
              {kPersonal, 0, "ES1234567"},
              {kSurname, 1034, "GARCIA"},
              {kGiven, 1034, "LUCIA"},
              {kPlaceOfBirth, 1034, "MADRID"}}},
            {"300 characters", parser, payload.substr(0, 300), 0,
             {{kNumber, 0, "12345678Z"}, {kPersonal, 0, "<none>"}}}});
}

}  // namespace
