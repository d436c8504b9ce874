// Mozambican payloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/Mozambique.h"
#include "common/resources/ResourceStore.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

constexpr uint32_t kPortuguese = 2070;
// Field types of the categories in the test's category table.
constexpr uint32_t kAConditions = 383, kAFirstIssue = 381, kBConditions = 386, kBFirstIssue = 384;

class Mozambique : public ::testing::Test {
 protected:
  void SetUp() override { WriteCategories(R"({"A": "383,381,382", "B": "386,384,385"})"); }
  void TearDown() override {
    std::filesystem::remove(mrz_test::dataFolder() / "DLCategories.json");
    common::resources::clearCaches();
  }
  static void WriteCategories(const std::string& text) {
    std::ofstream(mrz_test::dataFolder() / "DLCategories.json", std::ios::binary) << text;
    common::resources::clearCaches();
  }
};

std::string MozambiqueLicence(const std::string& classes, const std::string& conditions, const std::string& dates) {
  return "JO\xC3O MACHAVA,110100123456B,01/01/1980,BK001,DL778899,01/01/2020,01/01/2030," + classes + "," +
         conditions + "," + dates + ",R1,M,2";
}

const std::string kDl1 =
    "100,100,\"MARIA ALBERTINA\",110500654321C,02/03/1975,DL5544,I:\\IMAGES\\MOZ\\5544.JPG,"
    "\"01/02/2020 - 01/02/2030\",B,00,05/07/1999,R2,F,1,C,31/12/2025";

TEST_F(Mozambique, Cases) {
  CMOZ moz;
  CMOZ_DL dl;
  CMOZ_VC vc;
  CMOZ_DL1 dl1;
  RunCases({
      {"MOZ, PM: personal number from piece 7", &moz, "PM;AB123456;01012030;MOZ;MACHAVA;ANA;05061990;NUIT778", 0,
       {{ft_Document_Class_Code, 0, "PM"}, {ft_Document_Number, 0, "AB123456"}, {ft_Date_of_Expiry, 0, "01012030"},
        {ft_Issuing_State_Code, 0, "MOZ"}, {ft_Surname, 0, "MACHAVA"}, {ft_Given_Names, 0, "ANA"},
        {ft_Date_of_Birth, 0, "05061990"}, {ft_Personal_Number, 0, "NUIT778"}}},
      {"MOZ, PF: state code of birth from piece 8", &moz, "PF;AB123456;01012030;MOZ;MACHAVA;ANA;05061990;X7;MPM",
       0, {{ft_Place_of_Birth_StateCode, 0, "MPM"}, {ft_Personal_Number, 0, "<none>"}}},
      {"MOZ, VD visa", &moz, "VD;V0099;01012025;MOZ;SMITH;JOHN;01011970;30;MULTIPLAS;P1234567", 0,
       {{ft_Duration_of_Stay, 0, "30"}, {ft_Number_of_Entries, kPortuguese, "MULTIPLAS"},
        {ft_Passport_Number, 0, "P1234567"}, {ft_Place_of_Birth_StateCode, 0, "<none>"}}},
      {"MOZ, empty", &moz, "", 0, {{ft_Document_Class_Code, 0, "<none>"}}},
      {"MOZ_DL, two categories", &dl, MozambiqueLicence("A B", "VA XX", "01/05 03/10"), 0,
       {{ft_Surname_And_Given_Names, kPortuguese, "JO\xC3\x83O MACHAVA"}, {ft_Personal_Number, 0, "110100123456B"},
        {ft_Booklet_Number, 0, "BK001"}, {ft_Document_Number, 0, "DL778899"}, {ft_DL_Class, 0, "A B"},
        {ft_DL_Restriction_Code, 0, "R1"}, {ft_Sex, kPortuguese, "M"}, {ft_Copy, 0, "2"},
        {ft_Conditions, 0, "<none>"}, {ft_First_Issue_Date, 0, "<none>"},
        {kAFirstIssue, 0, "01/05", "{MONTH_DD}/{YEAR_DD}"}, {kAConditions, 0, "VA", "{TEXT}"},
        {kBFirstIssue, 0, "03/10", "{MONTH_DD}/{YEAR_DD}"}, {kBConditions, 0, "XX", "{TEXT}"}}},
      {"MOZ_DL, lists of different lengths", &dl, MozambiqueLicence("A B", "VA XX", "01/05"), 0,
       {{ft_Conditions, 0, "VA XX"}, {ft_First_Issue_Date, 0, "01/05"}, {kAFirstIssue, 0, "<none>"}}},
      {"MOZ_DL, a category not in the table", &dl, MozambiqueLicence("A Z B", "VA ZZ XX", "01/05 02/07 03/10"), 0,
       {{kAConditions, 0, "VA"}, {kBConditions, 0, "XX"}, {kBFirstIssue, 0, "03/10"}, {ft_Conditions, 0, "<none>"}}},
      {"MOZ_DL, one piece", &dl, "JOAO MACHAVA", 51532, {}},
      {"MOZ_VC", &vc,
       R"({"RegistrationNumber": "AAA-123-MP", "DocumentType": "LV", "DocumentNumber": "0011223",
           "Firstname": "Jos\u00e9", "Lastname": "Cossa"})",
       0,
       {{ft_Document_Number, 0, "AAA-123-MP"}, {ft_Personal_Number, 0, "0011223"},
        {ft_Given_Names, kPortuguese, "Jos\xC3\xA9"}, {ft_Surname, kPortuguese, "Cossa"}}},
      {"MOZ_VC, array", &vc, "[1, 2]", 51532, {}},
      {"MOZ_VC, not JSON: a member after a missing comma", &vc,
       R"({"RegistrationNumber": "AAA-123-MP", "DocumentType": "LV", "DocumentNumber": "0011223",
           "Firstname": "Jose", "Lastname": "Cossa" "x": 1})",
       51532, {{ft_Document_Number, 0, "<none>"}, {ft_Surname, kPortuguese, "<none>"}}},
      {"MOZ_VC, empty object", &vc, "{}", 51532, {}},
      {"MOZ_DL1, validity period split", &dl1, kDl1, 0,
       {{ft_Surname_And_Given_Names, kPortuguese, "MARIA ALBERTINA"}, {ft_Personal_Number, 0, "110500654321C"},
        {ft_Date_of_Birth, 0, "02/03/1975"}, {ft_Document_Number, 0, "DL5544"},
        {ft_Date_of_Issue, 0, "01/02/2020"}, {ft_Date_of_Expiry, 0, "01/02/2030"}, {ft_DL_Class, 0, "B"},
        {ft_Conditions, 0, "00"}, {ft_First_Issue_Date, 0, "05/07/1999"}, {ft_DL_Restriction_Code, 0, "R2"},
        {ft_Sex, kPortuguese, "F"}, {ft_Number_of_Duplicates, 0, "1"}, {ft_Permit_DL_Class, 0, "C"},
        {ft_Permit_Date_of_Expiry, 0, "31/12/2025"}}},
      {"MOZ_DL1, two dashes stay one date", &dl1,
       "100,100,\"A B\",1,2,3,I:\\IMAGES\\MOZ\\3.JPG,01-02-2020,B,00,05/07/1999,R2,F,1", 0,
       {{ft_Date_of_Issue, 0, "01-02-2020"}, {ft_Date_of_Expiry, 0, "<none>"}}},
      {"MOZ_DL1, one dash without blanks", &dl1,
       "100,100,\"A B\",1,2,3,I:\\IMAGES\\MOZ\\3.JPG,01/02/2020-01/02/2030,B,00,05/07/1999,R2,F,1", 0,
       {{ft_Date_of_Issue, 0, "01/02/2020"}, {ft_Date_of_Expiry, 0, "01/02/2030"}}},
      {"MOZ_DL1, 13 pieces", &dl1, "100,100,\"A B\",1,2,3,4,5,6,7,8,9,10", 51532, {}},
  });
}

TEST_F(Mozambique, WithoutCategoryTableTheListsStay) {
  std::filesystem::remove(mrz_test::dataFolder() / "DLCategories.json");
  common::resources::clearCaches();
  CMOZ_DL dl;
  RunCases({{"MOZ_DL, no table", &dl, MozambiqueLicence("A B", "VA XX", "01/05 03/10"), 0,
             {{ft_Conditions, 0, "VA XX"}, {ft_First_Issue_Date, 0, "01/05 03/10"}, {kAConditions, 0, "<none>"}}}});
}

TEST_F(Mozambique, Recognition) {
  CMOZ moz;
  CMOZ_VC vc;
  CMOZ_DL1 dl1;
  for (const char* kind : {"PM;", "PF;", "VB;", "VD;"}) EXPECT_EQ(moz.check(std::string(kind) + "X"), 0) << kind;
  EXPECT_EQ(moz.check("PX;A"), 1);
  EXPECT_EQ(moz.check("PM"), 1);
  const std::string json =
      R"({"RegistrationNumber": "1", "DocumentType": "2", "DocumentNumber": "3", "Firstname": "4", "Lastname": "5"})";
  EXPECT_EQ(vc.check(json), 0);
  EXPECT_EQ(vc.check(R"({"RegistrationNumber": "1", "DocumentType": "2", "DocumentNumber": "3", "Firstname": "4"})"),
            1);
  EXPECT_EQ(vc.check("[" + json + "]"), 1);
  EXPECT_EQ(vc.check(""), 1);
  EXPECT_EQ(dl1.check(kDl1), 0);
  EXPECT_EQ(dl1.check("100,100,MARIA,I:\\IMAGES\\MOZ\\"), 1);  // no quote
  EXPECT_EQ(dl1.check("100,100,\"MARIA\",I:\\IMAGES\\"), 1);
}

}  // namespace
