// Georgian and Abkhazian payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/GEO_ABK.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kModel = 58, kVin = 147;
// Date types of "DLCategories.json": B, C1.
constexpr uint32_t kC1Issue = 387, kC1Expiry = 388;

const std::string kGeoLicence =
    "GIORGI BERIDZE,01/02/1990,01001012345,DL1234567,TBILISI, VAKE,,B 01.02.2015 01.02.2025,X 1 2 3,C1 01.02.2016 ---";

TEST(Geo, Recognition) {
  CGEO geo;
  EXPECT_EQ(geo.check(kGeoLicence), 0);
  EXPECT_EQ(geo.check(kGeoLicence + std::string(150 - kGeoLicence.size(), ' ')), 1);  // 150 characters
  EXPECT_EQ(geo.check("A,01/02/1990,B,C"), 1);                                // no "."
  EXPECT_EQ(geo.check("A,01.02/1990,B,C,D"), 1);                               // "." before "/"
  EXPECT_EQ(geo.check("A,1990x/,B.,C,D"), 1);                                  // piece 1 not digits and "/"
}

TEST(Geo, FieldsAndCategories) {
  auto geo = std::make_shared<CGEO>();
  RunCases({{"licence", geo, kGeoLicence, 0,
             {{kName, 0, "GIORGI BERIDZE"},
              {kBirth, 0, "01/02/1990"},
              {kPersonal, 0, "01001012345"},
              {kNumber, 0, "DL1234567"},
              {kPlace, 0, "TBILISI, VAKE"},
              {kBIssue, 0, "01.02.2015"},
              {kBExpiry, 0, "01.02.2025"},
              {kC1Issue, 0, "01.02.2016"},
              {kC1Expiry, 0, "01.01.2100", "{DAY}.{MONTH_DD}.{YEAR}"}}},
            {"four words are no entry", geo, "A,01/02/1990,P,N,PLACE,B 01.02.2015 01.02.2025 X", -1,
             {{kName, 0, "A"}, {kPlace, 0, "<none>"}}},
            // Two blanks in a row: the issue date is missing, the expiry is still read.
            {"entry without issue date", geo, "A,01/02/1990,P,N,PLACE,B  01.02.2025", 0,
             {{kBIssue, 0, "<none>"}, {kBExpiry, 0, "01.02.2025"}}},
            {"four pieces", geo, "A,01/02/1990,P,N", -1, {}}});
}

TEST(Geo, RegistrationAndIdentity) {
  RunCases({{"registration", std::make_shared<CGEO_RS>(), "AA-123-BB/RC7654321/TOYOTA", 0,
             {{kRegNumber, 0, "AA-123-BB"}, {kNumber, 0, "RC7654321"}, {kModel, 0, "TOYOTA"}}},
            {"identity", std::make_shared<CGEO_SID>(), "NINO;KAPANADZE;GEO;01.02.1990;F;12AB34567;01001012345;S1", 0,
             {{kGiven, 0, "NINO"},
              {kSurname, 0, "KAPANADZE"},
              {kNationality, 0, "GEO"},
              {kBirth, 0, "01.02.1990"},
              {kSex, 0, "F"},
              {kNumber, 0, "12AB34567"},
              {kPersonal, 0, "01001012345"},
              {kSerial, 0, "S1"}}},
            {"identity too short", std::make_shared<CGEO_SID>(), "NINO;KAPANADZE", 0, {{kGiven, 0, "<none>"}}}});
}

const std::string kPassport12 =
    "P<<RESPUBLIKA<ABHAZI8<<ADLEIBA<<AMRA<<RUSLANOVNA<<J<<01.02.1990<<SUKHUM<<AB1234567<<01.03.2015<<01.03.2025<<"
    "SUKHUM CITY";

TEST(Abkhazia, ValidationAndLayouts) {
  CABKHAZIA abk;
  EXPECT_EQ(abk.check(kPassport12), 0);
  EXPECT_EQ(abk.check("P<<RESPUBLIKA<ABHAZI"), 1);
  const std::string sixteen =
      "P<<RESPUBLIKA<ABHAZI8<<ADLEIBA<<AMRA<<RUSLANOVNA<<M<<1990-02-01<<NEW<<ATHOS<<GAGRA<<DISTRICT<<AB7654321<<"
      "01.03.2015<<01.03.2025<<SUKHUM<<UNREAD";
  std::string badSex = kPassport12;
  badSex.replace(badSex.find("<<J<<"), 5, "<<X<<");
  std::string badDate = kPassport12;
  badDate.replace(badDate.find("01.03.2015"), 10, "FIRST MAR ");
  auto parser = std::make_shared<CABKHAZIA>();
  RunCases({{"twelve pieces", parser, kPassport12, 0,
             {{kDocClass, 0, "P"},
              {kNationality, 0, "RESPUBLIKA ABHAZI8"},
              {kSurname, 0, "ADLEIBA"},
              {kGiven, 0, "AMRA"},
              {kFather, 0, "RUSLANOVNA"},
              {kSex, 0, "F"},
              {kBirth, 0, "01.02.1990", "{DAY}.{MONTH_DD}.{YEAR}"},
              {kPlaceOfBirth, 0, "SUKHUM"},
              {kNumber, 0, "AB1234567"},
              {kIssue, 0, "01.03.2015"},
              {kExpiry, 0, "01.03.2025"},
              {kPlaceOfIssue, 0, "SUKHUM CITY"}}},
            {"sixteen pieces", parser, sixteen, 0,
             {{kSex, 0, "M"},
              {kBirth, 0, "1990-02-01"},
              {kPlaceOfBirth, 0, "NEW ATHOS GAGRA DISTRICT"},
              {kNumber, 0, "AB7654321"},
              {kPlaceOfIssue, 0, "SUKHUM"}}},
            {"sex X", parser, badSex, -1, {{kSurname, 0, "<none>"}}},
            {"issue date not a date", parser, badDate, -1, {{kSurname, 0, "<none>"}}},
            // Fewer than eleven pieces is refused without reading past the end.
            {"ten pieces", parser, "P<<RESPUBLIKA<ABHAZI8<<A<<B<<C<<J<<01.02.1990<<X<<Y<<Z", -1, {}},
            {"empty", parser, "", -1, {}}});
}

TEST(AbkDl, RecognitionAndFields) {
  CABK_DL dl;
  const std::string licence = "AB 123456>ADLEIBA>AMRA>01.03.2015>01.03.2025>>";
  EXPECT_EQ(dl.check(licence), 0);
  EXPECT_EQ(dl.check("AB 12345X>ADLEIBA>AMRA>01.03.2015>01.03.2025"), 1);
  EXPECT_EQ(dl.check("AB 123456>Adleiba>AMRA>01.03.2015>01.03.2025"), 1);
  EXPECT_EQ(dl.check("AB 123456>ADLEIBA>AMRA>>01.03.2025"), 1);
  EXPECT_EQ(dl.check(licence + "X"), 1);
  RunCases({{"licence", std::make_shared<CABK_DL>(), licence, 0,
             {{kNumber, 1049, "AB 123456"},
              {kSurname, 0, "ADLEIBA"},
              {kGiven, 0, "AMRA"},
              {kIssue, 0, "01.03.2015"},
              {kExpiry, 0, "01.03.2025"}}}});
}

TEST(AbkRc, RecognitionAndFields) {
  CABK_RC rc;
  const std::string certificate = "AB>123456>A123BC>XTA21099012345678>ADLEIBA>AMRA>";
  EXPECT_EQ(rc.check(certificate), 0);
  EXPECT_EQ(rc.check("AB>12345>A123BC>XTA21099012345678>ADLEIBA>AMRA"), 1);
  EXPECT_EQ(rc.check("AB>123456>A123BC>XTA21099012345678>ADLEIBA>AMRA>X"), 1);
  RunCases({{"certificate", std::make_shared<CABK_RC>(), certificate, 0,
             {{kNumber, 1049, "AB 123456"},
              {kRegNumber, 1049, "A123BC"},
              {kVin, 0, "XTA21099012345678"},
              {kSurname, 0, "ADLEIBA"},
              {kGiven, 0, "AMRA"}}}});
}

}  // namespace
