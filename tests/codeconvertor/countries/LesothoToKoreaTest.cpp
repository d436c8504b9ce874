// Lesotho, Kenyan, Kyrgyz, Kittitian and Korean payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/LesothoToKorea.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

constexpr uint32_t kKorean = 1042;
const std::string kHangulName = "\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA7\x80";

std::string Kittitian(const std::string& name, const std::string& country = "KNA") {
  std::string s = name;
  s.resize(60, ' ');
  return s + "12345678" + "F" + "000" + "01011990" + "02022020" + "02022030" + country;
}

TEST(LesothoToKorea, Cases) {
  CLSO_ID lso;
  CKEN_DID ken;
  CKGZ_FRC kgz;
  CKNA_DL knaDl;
  CKNA_ID knaId;
  CKOR_AlienReg2 alien;
  CKOR_RC rc;
  RunCases({
      {"LSO_ID", &lso, "ID Number:012345678901\r\nSurname:MOSHOESHOE\r\nFirst Name:LINEO\r\nDate of Birth:01/01/1990\r\n"
       "Gender:F\r\nNFR",
       0,
       {{ft_Document_Number, 0, "012345678901"}, {ft_Surname, 0, "MOSHOESHOE"}, {ft_Given_Names, 0, "LINEO"},
        {ft_Date_of_Birth, 0, "01/01/1990"}, {ft_Sex, 0, "F"}}},
      {"LSO_ID, empty", &lso, "", 51532, {}},
      {"KEN_DID, a comma inside a value cuts it", &ken,
       "Staff Name:OTIENO, JAMES,Staff Code:SC-77,Passport No:AK123456,Institution Name:EMBASSY,Designation:ATTACHE",
       0,
       {{ft_Surname_And_Given_Names, 0, "OTIENO"}, {ft_Document_Number, 0, "SC-77"},
        {ft_Passport_Number, 0, "AK123456"}, {ft_Organization, 0, "EMBASSY"}, {ft_Title, 0, "ATTACHE"}}},
      {"KGZ_FRC, mixed separators", &kgz, "FRC::KG1234567&EXTRA", 0,
       {{ft_Document_Class_Code, 0, "FRC"}, {ft_Document_Number, 0, "KG1234567"}, {ft_Optional_Data, 0, "EXTRA"}}},
      {"KGZ_FRC, empty", &kgz, "", 51532, {}},
      {"KNA_DL, five digits", &knaDl, "JOHN BROWNE 12345-ABCDEFGH01/01/2030", 0,
       {{ft_Surname_And_Given_Names, 0, "JOHN BROWNE"}, {ft_Document_Number, 0, "12345-ABCDEFGH", "DDDDD-DDDDDDDD"},
        {ft_Date_of_Expiry, 0, "01/01/2030"}}},
      {"KNA_DL, no dash after the digit: the name stays", &knaDl, "JOHN BROWNE 12345", 51532,
       {{ft_Surname_And_Given_Names, 0, "JOHN BROWNE"}, {ft_Document_Number, 0, "<none>"}}},
      {"KNA_DL, no digit", &knaDl, "JOHN BROWNE", 51532, {}},
      {"KNA_DL, no name before the first digit", &knaDl, "12345-ABCDEFGH01/01/2030", 0,
       {{ft_Surname_And_Given_Names, 0, "<none>"}, {ft_Document_Number, 0, "12345-ABCDEFGH", "DDDDD-DDDDDDDD"},
        {ft_Date_of_Expiry, 0, "01/01/2030"}}},
      {"KNA_ID", &knaId, Kittitian("LIBURD                        ANNETTE"), 0,
       {{ft_Surname, 0, "LIBURD"}, {ft_Given_Names, 0, "ANNETTE"}, {ft_Document_Number, 0, "12345678"},
        {ft_Sex, 0, "F"}, {ft_Date_of_Birth, 0, "01011990"}, {ft_Date_of_Issue, 0, "02022020"},
        {ft_Date_of_Expiry, 0, "02022030"}, {ft_Nationality_Code, 0, "KNA"}}},
      {"KNA_ID, 98 characters", &knaId, Kittitian("LIBURD").substr(1), 51532, {}},
      {"KOR_AlienReg2", &alien,
       "9001012345678 KIM MINJI (" + kHangulName + ") F CHN S1234567 2020.01.01 2030.01.01", 0,
       {{ft_Surname_And_Given_Names, 0, "KIM MINJI "}, {ft_Sex, 0, "F"}, {ft_Nationality, 0, "CHN"},
        {ft_Serial_Number, 0, "S1234567"}, {ft_Permit_Date_of_Issue, 0, "2020.01.01"},
        {ft_Date_of_Expiry, 0, "2030.01.01"},
        {ft_Social_Security_Number, 0, "9001012345678", "{_@LEX(MAKE_FT5|0|YYMMDD)@}DDDDDD-DDDDDDD"}}},
      {"KOR_AlienReg2, expiry not dotted", &alien, "9001012345678 LEE SU M USA S1 2020.01.01 20300101", 0,
       {{ft_Surname_And_Given_Names, 0, "LEE SU "}, {ft_Date_of_Expiry, 0, "<none>"}, {ft_Serial_Number, 0, "S1"}}},
      {"KOR_AlienReg2, sex first", &alien, "M KIM A B C D E", 0, {{ft_Sex, 0, "<none>"}}},
      {"KOR_AlienReg2, six pieces", &alien, "900101 KIM F CHN S1 2020.01.01", 0, {{ft_Sex, 0, "<none>"}}},
      {"KOR_RC, bracketed Korean part", &rc, "9001015123456/KIM MINJI(" + kHangulName + ")/F/CHN/STUDY/2020.02.02", 0,
       {{ft_Social_Security_Number, 0, "9001015123456"}, {ft_Surname_And_Given_Names, 0, "KIM MINJI"},
        {ft_Surname_And_Given_Names, kKorean, kHangulName}, {ft_Sex, 0, "F"}, {ft_Address_Country, 0, "CHN"},
        {ft_Purpose_of_Entry, kKorean, "STUDY"}, {ft_Date_of_Issue, 0, "2020.02.02"}}},
      {"KOR_RC, no closing bracket", &rc, "9001015123456/KIM MINJI(" + kHangulName + "/F/CHN/STUDY", 0,
       {{ft_Surname_And_Given_Names, 0, "KIM MINJI"}, {ft_Surname_And_Given_Names, kKorean, kHangulName}}},
      {"KOR_RC, no brackets", &rc, "9001015123456/KIM MINJI/F/CHN/STUDY", 0,
       {{ft_Surname_And_Given_Names, 0, "KIM MINJI"}, {ft_Surname_And_Given_Names, kKorean, "<none>"}}},
      {"KOR_RC, empty", &rc, "", 51532, {}},
  });
  // Six digits before the "-": 15 characters, no mask.
  FieldList list;
  ASSERT_EQ(knaDl.parse("JOHN BROWNE 123456-ABCDEFGH01/01/2030", *list), 0);
  EXPECT_EQ(ValueOf(*list, ft_Document_Number), "123456-ABCDEFGH");
  EXPECT_EQ(list->FindField(ft_Document_Number)->FieldMask, nullptr);
}

TEST(LesothoToKorea, Recognition) {
  CLSO_ID lso;
  CKEN_DID ken;
  CKNA_ID knaId;
  EXPECT_EQ(lso.check("ID Number:1\r\nSurname:A\r\nFirst Name:B\r\nDate of Birth:C\r\nGender:F\r\nNFR"), 0);
  EXPECT_EQ(lso.check("ID Number:1\r\nSurname:A\r\nFirst Name:B\r\nDate of Birth:C\r\nGender:F"), 1);
  EXPECT_EQ(ken.check("Staff Name:A,Staff Code:B,Passport No:C,Institution Name:D,Designation:E"), 0);
  EXPECT_EQ(ken.check("Staff Name:A,Staff Code:B,Passport No:C,Institution Name:D"), 1);
  EXPECT_EQ(knaId.check(Kittitian("LIBURD")), 0);
  EXPECT_EQ(knaId.check(Kittitian(std::string(60, '1'))), 1);  // name part all digits
  EXPECT_EQ(knaId.check(Kittitian("LIBURD", "ZZQ")), 1);
  std::string sex = Kittitian("LIBURD");
  sex[68] = 'X';
  EXPECT_EQ(knaId.check(sex), 1);
  std::string letter = Kittitian("LIBURD");
  letter[75] = 'A';
  EXPECT_EQ(knaId.check(letter), 1);
}

}  // namespace
