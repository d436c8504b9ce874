// Bahamian, Bosnian, Belarusian, Belizean and Bermudian payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/BahamasToBermuda.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/ParserSettingsScope.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kSerbianLatin = 2074;
constexpr uint32_t kBelarusian = 1059;

// The file header of the AAMVA card design standard (Annex D) with the IIN of
// the Bermudian issuer, version 02 and two entries.
const std::string kBahamasHeader("@\n\x1E\rANSI 168100020002DL0", 24);
const std::string kElements =
    "0410278ZA03190008DLDCAC DCBNONE DBA01-JAN-1900 DCSSMITH  JONES DCTJOHN DBD01-FEB-2020 DBB12-MAR-1980 DBCM "
    "DAYBRO DAU5-10 DCE170 DAG12 FRONT ST DAIHAMILTON DAQ123456 DCGBMU DAZBLK";

TEST(BahamasToBermuda, Recognition) {
  CBHS_SB bhs;
  CBLR_MFA mfa;
  CBLZ_DL blzDl;
  CBMU_DL bmu;
  const std::string address = "https://seafarers.example.bs/verifycertificate?id=7&b=01/02/1980&s=ROLLE&tn=C12345";
  EXPECT_EQ(bhs.check(address), 1);  // no host configured
  {
    ParserSettingsScope scope({{CBHS_SB::kHostSetting, "seafarers.example.bs"}});
    EXPECT_EQ(bhs.check(address), 0);
    EXPECT_EQ(bhs.check("https://seafarers.example.bs/verifycertificate?id=7&b=1&tn=C1"), 1);
    EXPECT_EQ(bhs.check("https://other.example.bs/verifycertificate?id=7&b=1&s=R&tn=C1"), 1);
  }
  EXPECT_EQ(mfa.check("MFABLR|1"), 0);
  EXPECT_EQ(mfa.check("XMFABLR"), 1);
  EXPECT_EQ(blzDl.check("First Name:A\nLast Name:B\nBirth Date:1\nLicense Number:2\nAddress:3\nExpire Date:4"), 0);
  EXPECT_EQ(blzDl.check("Last Name:B\nFirst Name:A\nBirth Date:1\nLicense Number:2\nAddress:3\nExpire Date:4"), 1);
  EXPECT_EQ(bmu.check(kBahamasHeader + kElements), 0);
  EXPECT_EQ(bmu.check(kBahamasHeader + "DCSSMITH\nDCTJOHN\n"), 1);  // element lines
  EXPECT_EQ(bmu.check(kBahamasHeader.substr(0, 23)), 1);
}

TEST(BahamasToBermuda, Cases) {
  auto bhs = std::make_shared<CBHS_SB>();
  auto bih = std::make_shared<CBIH>();
  auto mfa = std::make_shared<CBLR_MFA>();
  auto blrId = std::make_shared<CBLR_ID>();
  auto blz = std::make_shared<CBLZ>();
  auto blzDl = std::make_shared<CBLZ_DL>();
  auto bmu = std::make_shared<CBMU_DL>();
  const std::string address = "https://seafarers.example.bs/verifycertificate?id=7&b=01/02/1980&s=ROLLE&tn=C12345";
  const std::string mfaPieces =
      "MFABLR|01.02.2024|INV-778|ORG|+375171234567|IVANOV|PETR|01.01.1980|RUS|P1234567|01.01.2030|COMPANY|DIRECTOR|"
      "01.03.2024|31.03.2024|30|B|BUSINESS";
  RunCases({
      {"BHS_SB: the address and three query values", bhs, address, 0,
       {{ft_URL, 0, address}, {ft_Date_of_Birth, 0, "01/02/1980"}, {ft_Surname, 0, "ROLLE"},
        {ft_Document_Number, 0, "C12345"}}},
      {"BHS_SB: empty values still give the address", bhs, "https://x.example/verifycertificate?&b=&s=&tn=", 0,
       {{ft_URL, 0, "https://x.example/verifycertificate?&b=&s=&tn="}, {ft_Surname, 0, kNone}}},
      {"BHS_SB: empty", bhs, "", 1, {}},
      {"BIH: digits, then the name", bih, "1234567890123" + std::string("HODZIC AMRA") + std::string(18, ' '), 0,
       {{ft_Personal_Number, 0, "1234567890123"}, {ft_Surname_And_Given_Names, kSerbianLatin, "HODZIC AMRA"}}},
      {"BIH: short after the digits, no name", bih, "1234567890123HODZIC", 0,
       {{ft_Personal_Number, 0, "1234567890123"}, {ft_Surname_And_Given_Names, kSerbianLatin, kNone}}},
      {"BIH: name and number two blanks apart", bih, "HOD\x8EI\xC6 AMRA  1234567890123", 0,
       {{ft_Surname_And_Given_Names, kSerbianLatin, "HOD\xC5\xBDI\xC4\x86 AMRA"},
        {ft_Personal_Number, 0, "1234567890123"}}},
      {"BIH: four blanks push the number out", bih, "HODZIC AMRA    1234567890123", 0,
       {{ft_Surname_And_Given_Names, kSerbianLatin, "HODZIC AMRA"}, {ft_Personal_Number, 0, kNone}}},
      {"BIH: short number dropped", bih, "HODZIC AMRA  12345", 0, {{ft_Personal_Number, 0, kNone}}},
      {"BLR_MFA: '|' pieces", mfa, mfaPieces, 0,
       {{ft_Date_of_Registration, 0, "01.02.2024"}, {ft_Invitation_Number, 0, "INV-778"},
        {ft_Invited_by, kRussian, "ORG"}, {ft_Phone, 0, "+375171234567"}, {ft_Surname, 0, "IVANOV"},
        {ft_Given_Names, 0, "PETR"}, {ft_Date_of_Birth, 0, "01.01.1980"}, {ft_Nationality, kRussian, "RUS"},
        {ft_Passport_Number, 0, "P1234567"}, {ft_Date_of_Expiry, 0, "01.01.2030"}, {ft_Company_Name, 0, "COMPANY"},
        {ft_Title, kRussian, "DIRECTOR"}, {ft_Visa_Valid_From, 0, "01.03.2024"},
        {ft_Visa_Valid_Until, 0, "31.03.2024"}, {ft_Duration_of_Stay, 0, "30"}, {ft_Visa_Type, 0, "B"},
        {ft_Purpose_of_Entry, kRussian, "BUSINESS"}}},
      {"BLR_MFA: '|' wins over tabs", mfa, "MFABLR|01.02.2024\tX|INV|O|P|S", 0,
       {{ft_Date_of_Registration, 0, "01.02.2024\tX"}, {ft_Surname, 0, "S"}}},
      {"BLR_MFA: no delimiter", mfa, "MFABLR 01.02.2024", 0, {{ft_Date_of_Registration, 0, kNone}}},
      {"BLR_ID: numbered layout", blrId,
       "1234567A001PB1\r\nIVANOU\r\nPIOTR\r\nPETROVICH\r\nIVANOV\r\nPETR\r\n01.01.1980\r\nMP1234567\r\n01.01.2030\r\nMVD",
       0,
       {{ft_Personal_Number, 0, "1234567A001PB1"}, {ft_Surname, kRussian, "IVANOU"}, {ft_Fathers_Name, kRussian,
        "PETROVICH"}, {ft_Surname, 0, "IVANOV"}, {ft_Date_of_Birth, 0, "01.01.1980"},
        {ft_Document_Number, 0, "MP1234567"}, {ft_Date_of_Expiry, 0, "01.01.2030"}, {ft_Authority, 0, "MVD"}}},
      {"BLR_ID: dates after two names", blrId,
       "IVANOU\r\nPIOTR\r\nIVANOV\r\nPETR\r\n01.01.1980\r\nX\r\nMP1234567\r\n01.02.2020\r\n01.02.2030\r\n3010180A001PB1",
       0,
       {{ft_Surname, kBelarusian, "IVANOU"}, {ft_Given_Names, kBelarusian, "PIOTR"}, {ft_Surname, kRussian, "IVANOV"},
        {ft_Given_Names, kRussian, "PETR"}, {ft_Date_of_Birth, 0, "01.01.1980"}, {ft_Document_Number, 0, "MP1234567"},
        {ft_Date_of_Issue, 0, "01.02.2020"}, {ft_Date_of_Expiry, 0, "01.02.2030"},
        {ft_Personal_Number, 0, "3010180A001PB1"}}},
      {"BLR_ID: dates at another line, no names", blrId, "NAME\r01.01.1980\rX\rMP1\r01.02.2020\r01.02.2030\rPN", 0,
       {{ft_Surname, kBelarusian, kNone}, {ft_Date_of_Birth, 0, "01.01.1980"}, {ft_Personal_Number, 0, "PN"}}},
      {"BLR_ID: no dated line", blrId, "NAME\rOTHER", 1, {}},
      {"BLR_ID: one line", blrId, "123456", 1, {}},
      {"BLZ: five words", blz, " B123 MARIA JOSE CASTILLO 01/02/1980 ", 0,
       {{ft_Document_Number, 0, "B123"}, {ft_Surname_And_Given_Names, 0, "MARIA JOSE CASTILLO"},
        {ft_Date_of_Birth, 0, "01/02/1980"}}},
      {"BLZ: two words", blz, "B123 01/02/1980", 1, {}},
      {"BLZ_DL", blzDl,
       "First Name:MARIA\nLast Name:CASTILLO\nBirth Date:01/02/1980\nLicense Number:DL-123\nAddress:BELMOPAN\n"
       "Expire Date:01/02/2030",
       0,
       {{ft_Given_Names, 0, "MARIA"}, {ft_Surname, 0, "CASTILLO"}, {ft_Date_of_Birth, 0, "01/02/1980"},
        {ft_License_Number, 0, "DL-123"}, {ft_Address, 0, "BELMOPAN"}, {ft_Date_of_Expiry, 0, "01/02/2030"}}},
      {"BMU_DL: elements by code", bmu, kBahamasHeader + kElements, 0,
       {{ft_DL_Class, 0, "C"}, {ft_DL_Restriction_Code, 0, "NONE"}, {ft_Date_of_Expiry, 0, "01-JAN-2099"},
        {ft_Surname, 0, "SMITH JONES"}, {ft_Given_Names, 0, "JOHN"}, {ft_Date_of_Issue, 0, "01-FEB-2020"},
        {ft_Date_of_Birth, 0, "12-MAR-1980"}, {ft_Sex, 0, "M"}, {ft_Eyes_Color, 0, "BRO"}, {ft_Height, 0, "5-10"},
        {ft_Weight, 0, "170"}, {ft_Address_Street, 0, "12 FRONT ST"}, {ft_Address_City, 0, "HAMILTON"},
        {ft_Document_Number, 0, "123456"}, {ft_Issuing_State_Code, 0, "BMU"}}},
      {"BMU_DL: element lines of the card standard", bmu,
       kBahamasHeader + "DCAC\nDCSSMITH\nDCTJOHN\nDAQ123456\n", 0,
       {{ft_DL_Class, 0, "C"}, {ft_Surname, 0, "SMITH"}, {ft_Given_Names, 0, "JOHN"}, {ft_Document_Number, 0, kNone}}},
      {"BMU_DL: nothing read after DCG", bmu, kBahamasHeader + "DCSSMITH DCGBM DCTJOHN DAQ1", 0,
       {{ft_Surname, 0, "SMITH"}, {ft_Issuing_State_Code, 0, "BM "}, {ft_Given_Names, 0, kNone}}},
      {"BMU_DL: a code inside a value splits it", bmu, kBahamasHeader + "DCSADCAMS DAQ1 DCT", 0,
       {{ft_Surname, 0, "A"}, {ft_DL_Class, 0, "MS"}, {ft_Document_Number, 0, "1"}}},
      {"BMU_DL: empty", bmu, "", 1, {}},
  });
}

}  // namespace
