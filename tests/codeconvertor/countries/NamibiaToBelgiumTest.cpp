// Namibian, Azerbaijani, Burundian and Belgian payloads.
#include <gtest/gtest.h>

#include <utility>

#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/NamibiaToBelgium.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

const std::string kS = "\xF7";

// The Namibian licence: a 13-byte lead-in, surname, given names, 15 skipped
// bytes, the authority, 5 skipped bytes, the number, the classes up to ";",
// 9 skipped bytes and the copy. `parts` says how many separators follow.
std::string NamibianLicence(const std::string& number, int parts) {
  std::string s = "NAMLICENCE-01" + std::string("SHIPANGA") + kS + "NDAPEWA" + kS;
  if (parts < 3) return s + std::string(15, '#') + "WINDHOEK";
  s += std::string(15, '#') + "WINDHOEK" + kS + "#####" + number + kS;
  if (parts < 5) return s + "B C1";
  return s + "B C1;" + std::string(9, '#') + "02" + kS;
}

// Texts placed at fixed positions in a blank line of the given length.
std::string Fixed(size_t length, const std::vector<std::pair<size_t, std::string>>& parts,
                  const std::string& lead = "") {
  std::string s(length, ' ');
  s.replace(0, lead.size(), lead);
  for (const auto& [at, text] : parts) s.replace(at, text.size(), text);
  return s;
}

const std::string kLead(std::string("  \0    ", 7));
const std::string kAzerbaijanPassport = Fixed(165,
                                    {{7, "MAMMADOV"}, {23, "ELCHIN"}, {35, "MIGRATION SERVICE"}, {77, "RASUL"},
                                     {93, "AZERBAIJANI"}, {136, "C1234567"}, {144, "5ABC123"}, {155, "01022020"}},
                                    kLead);
const std::string kBelgianJson =
    R"({"data": {"surname": "Peeters", "firstName": "Lotte", "birthDate": "1990-04-01",
        "expiryDate": "2032-04-01", "passportNumber": "EP123456"}, "signature": "MEUCIQ"})";

TEST(NamibiaToBelgium, Cases) {
  CNAM_DL namDl;
  CNAM_ID namId;
  CNAM_VK namVk;
  CAZE aze;
  CAZE_P1 azeP1;
  CAZE_DL azeDl;
  CAZE_IDSP azeIdsp;
  CBDI_DL bdi;
  CBEL bel;
  CBEL_EP_2022 belEp;
  RunCases({
      {"NAM_DL, every part", &namDl, NamibianLicence("123456789012", 6), 0,
       {{ft_Surname_And_Given_Names, 0, "NDAPEWA SHIPANGA"}, {ft_Authority, 0, "WINDHOEK"},
        {ft_Document_Number, 0, "123456789012", "DDDDDDDDDDCD"}, {ft_DL_Class, 0, "B C1"}, {ft_Copy, 0, "02"}}},
      {"NAM_DL, no third separator", &namDl, NamibianLicence("", 2), 0,
       {{ft_Surname_And_Given_Names, 0, "NDAPEWA SHIPANGA"}, {ft_Authority, 0, "<none>"},
        {ft_Document_Number, 0, "<none>"}}},
      {"NAM_DL, no \";\" after the number", &namDl, NamibianLicence("123456789A12", 4), 0,
       {{ft_Surname_And_Given_Names, 0, "NDAPEWA SHIPANGA"}, {ft_Document_Number, 0, "123456789A12"},
        {ft_Authority, 0, "<none>"}, {ft_DL_Class, 0, "<none>"}}},
      {"NAM_DL, empty authority, classes and copy", &namDl,
       "NAMLICENCE-01SHIPANGA" + kS + "NDAPEWA" + kS + std::string(15, '#') + kS + "#####" + "123456789012" + kS +
           ";" + std::string(9, '#') + kS,
       0,
       {{ft_Surname_And_Given_Names, 0, "NDAPEWA SHIPANGA"}, {ft_Authority, 0, "<none>"},
        {ft_Document_Number, 0, "123456789012", "DDDDDDDDDDCD"}, {ft_DL_Class, 0, "<none>"}, {ft_Copy, 0, "<none>"}}},
      {"NAM_DL, surname only", &namDl, "NAMLICENCE-01SHIPANGA" + kS + "NDAPEWA", 0,
       {{ft_Surname_And_Given_Names, 0, "SHIPANGA"}}},
      {"NAM_DL, 13 bytes", &namDl, "NAMLICENCE-01", 0, {{ft_Surname_And_Given_Names, 0, "<none>"}}},
      {"NAM_ID", &namId, "900101AB;IIPUMBU;NDESHI;x;y;F;NAM;AB1234", 0,
       {{ft_Optional_Data, 0, "900101AB"}, {ft_Surname, 0, "IIPUMBU"}, {ft_Given_Names, 0, "NDESHI"},
        {ft_Sex, 0, "F"}, {ft_Issuing_State_Code, 0, "NAM"}, {ft_Document_Number, 0, "AB1234", "CCDDDD"},
        {ft_Date_of_Birth, 0, "900101"}}},
      {"NAM_ID, five characters of optional data", &namId, "90010;IIPUMBU;NDESHI;x;y;F;NAM;A12345", 0,
       {{ft_Date_of_Birth, 0, "<none>"}, {ft_Document_Number, 0, "A12345"}}},
      {"NAM_ID, empty", &namId, "", 51532, {}},
      {"NAM_VK", &namVk, "ECN-VC;8001015800;42;AMUTENYA;JOSEF;778899", 0,
       {{ft_Personal_Number, 0, "8001015800"}, {ft_Surname, 0, "AMUTENYA"}, {ft_Given_Names, 0, "JOSEF"},
        {ft_Document_Number, 0, "778899"}}},
      {"AZE", &aze,
       Fixed(154, {{0, "ALIYEVA"}, {25, "NIGAR"}, {72, "ELDAR"}, {92, "AZERBAIJANI"}, {121, "01011990"},
                   {129, "AA123456"}, {146, "05052015"}}),
       0,
       {{ft_Surname, 0, "ALIYEVA"}, {ft_Given_Names, 0, "NIGAR"}, {ft_Fathers_Name, 0, "ELDAR"},
        {ft_Nationality, 0, "AZERBAIJANI"}, {ft_Date_of_Birth, 0, "01011990"}, {ft_Document_Number, 0, "AA123456"},
        {ft_Date_of_Issue, 0, "05052015"}}},
      {"AZE, short payload keeps the rows that fit", &aze, Fixed(60, {{0, "ALIYEVA"}, {25, "NIGAR"}}), 0,
       {{ft_Surname, 0, "ALIYEVA"}, {ft_Given_Names, 0, "NIGAR"}, {ft_Date_of_Birth, 0, "<none>"}}},
      {"AZE_P1", &azeP1, kAzerbaijanPassport, 0,
       {{ft_Surname, 0, "MAMMADOV"}, {ft_Given_Names, 0, "ELCHIN"}, {ft_Authority, 0, "MIGRATION SERVICE"},
        {ft_Fathers_Name, 0, "RASUL"}, {ft_Nationality, 0, "AZERBAIJANI"}, {ft_Document_Number, 0, "C1234567"},
        {ft_Personal_Number, 0, "5ABC123"}, {ft_Date_of_Issue, 0, "01022020"}}},
      {"AZE_DL", &azeDl, "DLAZ123456  010190   010130", 0,
       {{ft_Document_Number, 1068, "AZ123456"}, {ft_Date_of_Birth, 0, "010190"}, {ft_Date_of_Expiry, 0, "010130"}}},
      {"AZE_IDSP", &azeIdsp,
       Fixed(152, {{8, "HASANOV"}, {26, "TURAL"}, {72, "VUSAL"}, {88, "STATELESS"}, {102, "AZE"},
                   {121, "02021992"}, {129, "SP1234"}, {144, "03032021"}}),
       0,
       {{ft_Surname, 0, "HASANOV"}, {ft_Given_Names, 0, "TURAL"}, {ft_Fathers_Name, 0, "VUSAL"},
        {ft_Citizenship_Status, 0, "STATELESS"}, {ft_Issuing_State_Code, 0, "AZE"},
        {ft_Date_of_Birth, 0, "02021992"}, {ft_Document_Number, 0, "SP1234"}, {ft_Date_of_Issue, 0, "03032021"}}},
      {"BDI_DL", &bdi, "Name=NDAYISHIMIYE ALINE;DLNo=BU445566;cat=B;DOB=12/12/1991 ISSUED", 0,
       {{ft_Surname_And_Given_Names, 0, "NDAYISHIMIYE ALINE"}, {ft_Document_Number, 0, "BU445566"},
        {ft_DL_Class, 0, "B"}, {ft_Date_of_Birth, 0, "12/12/1991"}}},
      {"BDI_DL, empty", &bdi, "", 51532, {}},
      {"BEL_ID_2020", &bel, "X;90010112345;592123456789;01012030;01011990", 0,
       {{ft_Personal_Number, 0, "90010112345"}, {ft_Document_Number, 0, "592123456789"},
        {ft_Date_of_Expiry, 0, "01012030"}, {ft_Date_of_Birth, 0, "01011990"}}},
      {"BEL_ID_2020, empty", &bel, "", 0, {}},
      {"BEL_EP_2022", &belEp, kBelgianJson, 0,
       {{ft_Surname, 0, "Peeters"}, {ft_Given_Names, 0, "Lotte"}, {ft_Date_of_Birth, 0, "1990-04-01"},
        {ft_Date_of_Expiry, 0, "2032-04-01"}, {ft_Document_Number, 0, "EP123456"}}},
      {"BEL_EP_2022 forced without the number", &belEp,
       R"({"data": {"surname": "Peeters", "firstName": "Lotte", "birthDate": "1990-04-01", "expiryDate": "2032-04-01"}})",
       0, {{ft_Surname, 0, "Peeters"}, {ft_Date_of_Expiry, 0, "2032-04-01"}, {ft_Document_Number, 0, "<none>"}}},
      {"BEL_EP_2022 without data", &belEp, R"({"signature": "x"})", 51532, {}},
      {"BEL_EP_2022, not JSON: a member after a missing comma", &belEp,
       R"({"data": {"surname": "Peeters", "firstName": "Lotte"} "signature": "x"})", 51532, {{ft_Surname, 0, "<none>"}}},
      {"BEL_EP_2022, empty", &belEp, "", 51532, {}},
  });
}

TEST(NamibiaToBelgium, Recognition) {
  CNAM_VK namVk;
  CAZE_P1 azeP1;
  CBDI_DL bdi;
  CBEL_EP_2022 belEp;
  EXPECT_EQ(namVk.check("ECN-VC;8001015800;42;AMUTENYA;JOSEF;778899"), 0);
  EXPECT_EQ(namVk.check("ECN-VC;8001015800;42;AMUTENYA;JOSEF;77889X"), 1);
  EXPECT_EQ(namVk.check("ECN-VC;8001015800;42;AMUTENYA;JOSEF;778899;1"), 1);
  EXPECT_EQ(namVk.check("ECN-VC;8001015800;;AMUTENYA;JOSEF;778899"), 1);
  EXPECT_EQ(azeP1.check(kAzerbaijanPassport), 0);
  EXPECT_EQ(azeP1.check(kLead + "  X"), 1);  // blanks at 7 and 8
  EXPECT_EQ(azeP1.check(kLead + " X"), 0);
  EXPECT_EQ(azeP1.check(kLead + "X"), 1);    // 8 bytes
  EXPECT_EQ(azeP1.check(" " + kAzerbaijanPassport), 1);
  EXPECT_EQ(bdi.check("Name=A;DLNo=1;cat=B;DOB=1 "), 0);
  EXPECT_EQ(bdi.check("Name=A;DLNo=1;cat=B"), 1);
  EXPECT_EQ(bdi.check("X;Name=A;DLNo=1;cat=B;DOB=1 "), 1);
  EXPECT_EQ(belEp.check(kBelgianJson), 0);
  std::string noNumber = kBelgianJson;
  noNumber.replace(noNumber.find("passportNumber"), 14, "passportNumbr");
  EXPECT_EQ(belEp.check(noNumber), 1);
  std::string noSignature = kBelgianJson;
  noSignature.replace(noSignature.find("signature"), 9, "signatura");
  EXPECT_EQ(belEp.check(noSignature), 1);
  EXPECT_EQ(belEp.check("[]"), 1);
}

// The passport's "signature" member is never checked: nothing is prepared
// for verification, so the payload cannot be reported as verified.
TEST(NamibiaToBelgium, BelgianPassportSignatureIsNotChecked) {
  CBEL_EP_2022 belEp;
  FieldList list;
  ASSERT_EQ(belEp.parse(kBelgianJson, *list), 0);
  belEp.reset(kBelgianJson);
  EXPECT_TRUE(belEp.signature.empty());
  EXPECT_TRUE(belEp.signedData.empty());
  EXPECT_TRUE(belEp.signerCertificate.empty());
}

}  // namespace
