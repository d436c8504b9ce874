// Argentinian identity, licence and registration payloads and the Antigua
// and Barbuda fixed-position payload.
#include <gtest/gtest.h>

#include "codeconvertor/countries/ARG_ATG.h"
#include "codeconvertor/countries/CountryCases.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kStreet = 76, kCity = 77, kControl = 143, kCopy = 167, kDni = 519;

TEST(Arg, Pieces) {
  auto parser = std::make_shared<CARG>();
  RunCases({{"identity", parser, "20123456789@P\xC9REZ@JUAN@M@12345678@A@01/02/1990@01/02/2020", 0,
             {{kPersonal, 0, "20123456789"},
              {kSurname, 11274, "PÉREZ"},
              {kGiven, 11274, "JUAN"},
              {kSex, 0, "M"},
              {kNumber, 0, "12345678"},
              {kCopy, 0, "A"},
              {kBirth, 0, "01/02/1990"},
              {kIssue, 0, "01/02/2020"}}},
            {"personal number of 10", parser, "2012345678@PEREZ@JUAN", 0, {{kPersonal, 0, "<none>"}}},
            {"two pieces", parser, "2012345678@PEREZ", -1, {}}});
}

TEST(ArgId3, RecognitionAndFields) {
  const std::string id = "00123@12345678@A@x@PEREZ@JUAN@ARGENTINA@01/02/1990@M@01/02/2020@20123456789@ID9@01/02/2035";
  CARG_ID3 id3;
  EXPECT_EQ(id3.check(id), 0);
  EXPECT_EQ(id3.check("x@y@z@x@y@z@ARGENTINA@x@y@z@w"), 0);
  EXPECT_EQ(id3.check("x@1234567@z@x@y@z@CHILE@x@y@z@12345678901"), 0);
  EXPECT_EQ(id3.check("x@1234567@z@x@y@z@CHILE@x@y@z@A2345678901"), 1);
  EXPECT_EQ(id3.check("x@y@z@x@y@z@ARGENTINA@x@y@z"), 1);  // ten pieces
  RunCases({{"identity", std::make_shared<CARG_ID3>(), id, 0,
             {{kNumber, 0, "12345678"},
              {kCopy, 0, "A"},
              {kSurname, 0, "PEREZ"},
              {kGiven, 0, "JUAN"},
              {kNationality, 0, "ARGENTINA"},
              {kBirth, 0, "01/02/1990"},
              {kSex, 0, "M"},
              {kIssue, 0, "01/02/2020"},
              {kPersonal, 0, "20123456789"},
              {kIdentifier, 0, "ID9"},
              {kExpiry, 0, "01/02/2035"}}}});
}

TEST(ArgDl2017, PiecesAndDashMasks) {
  std::vector<std::string> pieces(18, "x");
  pieces[1] = "12345678";
  pieces[2] = "M";
  pieces[3] = "JUAN";
  pieces[4] = "PEREZ";
  pieces[5] = "1-2-1990";
  pieces[6] = "ARGENTINA";
  pieces[14] = "01/02/2020";
  pieces[15] = "1-2-2030";
  pieces[16] = "B1";
  pieces[17] = "0+";
  std::string payload;
  for (const auto& piece : pieces) payload += piece + "\r";
  RunCases({{"licence", std::make_shared<CARG_DL2017>(), payload, 0,
             {{kNumber, 0, "12345678"},
              {kGiven, 0, "JUAN"},
              {kSurname, 0, "PEREZ"},
              {kBirth, 0, "1-2-1990", "{DAY_D_DD}-{MONTH_D_DD}-{YEAR}"},
              {kNationality, 0, "ARGENTINA"},
              {kIssue, 0, "01/02/2020", ""},
              {kExpiry, 0, "1-2-2030", "{DAY_D_DD}-{MONTH_D_DD}-{YEAR}"},
              {kDlClass, 0, "B1"},
              {kBlood, 0, "0+"}}}});
}

TEST(ArgDl5AndRc, Pieces) {
  RunCases({{"licence", std::make_shared<CARG_DL5>(),
             "x@C1@12345678@x@PEREZ@JUAN@AV SIEMPRE VIVA 742@CORDOBA@M@B1@01/02/2030@01/02/2025@0+", 0,
             {{kControl, 0, "C1"},
              {kNumber, 0, "12345678"},
              {kSurname, 0, "PEREZ"},
              {kGiven, 0, "JUAN"},
              {kStreet, 0, "AV SIEMPRE VIVA 742"},
              {kCity, 0, "CORDOBA"},
              {kSex, 0, "M"},
              {kDlClass, 0, "B1"},
              {kExpiry, 0, "01/02/2030"},
              {kIssue, 0, "01/02/2025"},
              {kBlood, 11274, "0+"}}},
            {"registration", std::make_shared<CARG_RC>(), "RC123\nAB123CD\nS99", 0,
             {{kNumber, 0, "RC123"}, {kRegNumber, 0, "AB123CD"}, {kSerial, 0, "S99"}}},
            {"registration empty", std::make_shared<CARG_RC>(), "", -1, {}}});
}

TEST(ArgCdl, RecognitionAndLabels) {
  const std::string licence =
      "Licencia de Conducir de JUAN PEREZ Cat B1 No 12345678 Fexp 01/02/2020 10:00 Fven 01/02/2030 xx Ciudad CORDOBA";
  CARG_CDL cdl;
  EXPECT_EQ(cdl.check(licence), 0);
  EXPECT_EQ(cdl.check(licence.substr(0, licence.find("Ciudad"))), 1);
  RunCases({{"licence", std::make_shared<CARG_CDL>(), licence, 0,
             {{kName, 0, "JUAN PEREZ"},
              {kDlClass, 0, "B1"},
              {kNumber, 0, "12345678"},
              {kIssue, 0, "01/02/2020"},
              {kExpiry, 0, "01/02/2030"},
              {kAddress, 0, "CORDOBA"}}},
            {"empty", std::make_shared<CARG_CDL>(), "", -1, {}}});
}

TEST(ArgDl4, Variants) {
  const std::string layoutA = "12345678" "20200102" "20300102" "B1 " "ARG" + std::string(32, ' ') + "12345678" +
                              "     " "19900102" + Pad("PEREZ", 20) + Pad("JUAN", 30) + "CALLE 1 DNI ARGX";
  const std::string layoutB = "1234567   " "20200102" "20300102" "B1 " "ARG" + std::string(24, ' ') +
                              Pad("DNI12345678", 12) + "    " "M" "19900102" + Pad("PEREZ", 25) + Pad("JUAN", 30) +
                              "CALLE 1  ARGX 99";
  const std::string layoutC = "JUAN PEREZ-12345678-CALLE 1-ARGENTINA-x-x-x-x-x-B1-x-01/02/2020-01/02/2030-x-0+-LENTES";
  auto parser = std::make_shared<CARG_DL4>();
  RunCases({{"not available", parser, "Disculpe pero no se encuentra disponible la URL http://x.example/a", 0,
             {{kUrl, 0, "http://x.example/a"}}},
            {"layout A despite DNI and ARGX", parser, layoutA, 0,
             {{kIssue, 0, "20200102"},
              {kExpiry, 0, "20300102"},
              {kDlClass, 0, "B1"},
              {kNationalityCode, 0, "ARG"},
              {kDni, 0, "12345678"},
              {kBirth, 0, "19900102"},
              {kSurname, 0, "PEREZ"},
              {kGiven, 0, "JUAN"},
              {kAddress, 11274, "CALLE 1 DNI ARGX"}}},
            {"layout B", parser, layoutB, 0,
             {{kIssue, 0, "20200102"},
              {kDni, 0, "DNI12345678"},
              {kSex, 0, "M"},
              {kBirth, 0, "19900102"},
              {kSurname, 0, "PEREZ"},
              {kGiven, 0, "JUAN"},
              {kAddress, 0, "CALLE 1"}}},
            {"layout C", parser, layoutC, 0,
             {{kName, 0, "JUAN PEREZ"},
              {kDni, 0, "12345678"},
              {kAddress, 0, "CALLE 1"},
              {kNationality, 0, "ARGENTINA"},
              {kDlClass, 0, "B1"},
              {kIssue, 0, "01/02/2020", "{DAY}/{MONTH_DD}/{YEAR}"},
              {kExpiry, 0, "01/02/2030", "{DAY}/{MONTH_DD}/{YEAR}"},
              {kBlood, 0, "0+"},
              {kNotes, 0, "LENTES"}}},
            {"digits without ARGX, ten dashes", parser, "1234567 DNI-1-2-3-4-5-6-7-8-9-10", 0,
             {{kName, 0, "<none>"}, {kIssue, 0, "<none>"}}},
            {"empty", parser, "", -1, {}}});
}

TEST(Atg, FixedWindows) {
  const std::string payload = "A123456" "20200102" "20300102" + Pad("JOSEPH", 40) + Pad("MARY ANN", 80) +
                              Pad("ST JOHNS", 27) + "19900102" "F";
  auto parser = std::make_shared<CATG>();
  RunCases({{"full", parser, payload, 0,
             {{kNumber, 0, "A123456"},
              {kIssue, 0, "20200102"},
              {kExpiry, 0, "20300102"},
              {kSurname, 0, "JOSEPH"},
              {kGiven, 0, "MARY ANN"},
              {kPlaceOfBirth, 0, "ST JOHNS"},
              {kBirth, 0, "19900102"},
              {kSex, 0, "F"}}},
            {"100 characters", parser, payload.substr(0, 100), 0,
             {{kSurname, 0, "JOSEPH"}, {kGiven, 0, "<none>"}, {kSex, 0, "<none>"}}}});
}

}  // namespace
