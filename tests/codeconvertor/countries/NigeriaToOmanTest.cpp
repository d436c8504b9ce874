// Nigerian, Dutch and Omani payloads.
#include <gtest/gtest.h>

#include <iconv.h>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/NigeriaToOman.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

constexpr uint32_t kArabicOman = 8193;

// What glibc's iconv makes of Windows-1256 bytes.
std::string OmaniFromWindows1256(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1256");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in = bytes;
  std::string out(bytes.size() * 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

const std::string kSalim = "\xD3\xC7\xE1\xE3";     // a surname in Windows-1256
const std::string kMuhammad = "\xE3\xCD\xE3\xCF";  // a given name in Windows-1256

TEST(NigeriaToOman, Cases) {
  CNIG_DL nigDl;
  CNGA_ID ngaId;
  CNGA_VC2 vc2;
  CNGA_DID did;
  COMN omn;
  COMN_P1 omnP1;
  COMN_P2 omnP2;
  RunCases({
      {"NIG_DL", &nigDl, "ABC12345678OKAFOR CHIDI  01-01-198001-01-202001-01-2025", 0,
       {{ft_Document_Number, 0, "ABC12345678"}, {ft_Surname_And_Given_Names, 0, "OKAFOR CHIDI"},
        {ft_Date_of_Birth, 0, "01-01-1980"}, {ft_Date_of_Issue, 0, "01-01-2020"},
        {ft_Date_of_Expiry, 0, "01-01-2025"}}},
      {"NGA_ID", &ngaId,
       Placed(106, {{2, "LA"}, {4, "12"}, {9, "SN123456789"}, {20, "12345678901"}, {32, "ADEYEMI"}, {48, "FOLAKE"},
                    {64, "TITILAYO"}, {96, "01-02-2015"}}),
       0,
       {{ft_Address_State, 0, "LA"}, {ft_Police_District, 0, "12"}, {ft_Serial_Number, 0, "SN123456789"},
        {ft_Personal_Number, 0, "12345678901"}, {ft_Surname, 0, "ADEYEMI"}, {ft_Given_Names, 0, "FOLAKE"},
        {ft_Middle_Name, 0, "TITILAYO"}, {ft_Date_of_Issue, 0, "01-02-2015"}}},
      {"NGA_VC2, three lines", &vc2, "AMAKA , OBI\r\n1990-05-05F7\r\n12 MARINA ROAD LAGOS", 0,
       {{ft_Given_Names, 0, "AMAKA"}, {ft_Surname, 0, "OBI"}, {ft_Date_of_Birth, 0, "1990-05-05"}, {ft_Sex, 0, "F"},
        {ft_Address, 0, "12 MARINA ROAD LAGOS"}}},
      {"NGA_VC2, five lines", &vc2, "MUSA BELLO\r\n1985-01-01\r\nM\r\nX\r\nKANO ROAD 4", 0,
       {{ft_Surname_And_Given_Names, 0, "MUSA BELLO"}, {ft_Date_of_Birth, 0, "1985-01-01"}, {ft_Sex, 0, "M"},
        {ft_Address, 0, "KANO ROAD 4"}}},
      {"NGA_VC2, two commas: no name", &vc2, "A,B,C\r\n1990-05-05F\r\nLAGOS", 0,
       {{ft_Given_Names, 0, "<none>"}, {ft_Surname, 0, "<none>"}, {ft_Surname_And_Given_Names, 0, "<none>"},
        {ft_Address, 0, "LAGOS"}}},
      {"NGA_DID", &did, R"({"l": 1, "h": 2, "iss": "2023-04-01"})", 0, {{ft_Date_of_Issue, 0, "2023-04-01"}}},
      {"NGA_DID, no iss", &did, R"({"l": 1, "h": 2})", 0, {{ft_Date_of_Issue, 0, "<none>"}}},
      {"NGA_DID, iss an object", &did, R"({"iss": {"d": 1}})", 0, {{ft_Date_of_Issue, 0, "<none>"}}},
      {"NGA_DID, empty", &did, "", 51532, {}},
      {"NGA_DID, not JSON: a member after a missing comma", &did, R"({"iss": "2023-04-01" "l": 1})", 0,
       {{ft_Date_of_Issue, 0, "<none>"}}},
      {"OMN, Arabic and Latin surnames", &omn,
       "\"ID\",\"OMN\"," + kSalim + ",SALIM,x,y," + kMuhammad + ",MUHAMMAD,12345678,01/01/1980,M,987654,01/01/2030", 0,
       {{ft_Document_Class_Code, 0, "ID"}, {ft_Issuing_State_Code, 0, "OMN"},
        {ft_Surname, kArabicOman, OmaniFromWindows1256(kSalim)}, {ft_Surname, 0, "SALIM"},
        {ft_Given_Names, kArabicOman, OmaniFromWindows1256(kMuhammad)}, {ft_Given_Names, 0, "MUHAMMAD"},
        {ft_Document_Number, 0, "12345678"}, {ft_Date_of_Birth, 0, "01/01/1980"}, {ft_Sex, 0, "M"},
        {ft_Personal_Number, 0, "987654"}, {ft_Date_of_Expiry, 0, "01/01/2030"}}},
      {"OMN_P1", &omnP1, "ID;OMN;" + kSalim + ";" + kMuhammad + ";12345678;01/01/1980;M;01/01/2030", 0,
       {{ft_Surname, kArabicOman, OmaniFromWindows1256(kSalim)}, {ft_Given_Names, kArabicOman, OmaniFromWindows1256(kMuhammad)},
        {ft_Document_Number, 0, "12345678"}, {ft_Date_of_Expiry, 0, "01/01/2030"}}},
      {"OMN_P2, split at \";\"", &omnP2, "ID;OMN;" + kSalim + ";" + kMuhammad + ";12345678;01/01/1980;M;01/01/2030",
       0,
       {{ft_Document_Class_Code, 0, "ID"}, {ft_Surname, kArabicOman, OmaniFromWindows1256(kSalim)},
        {ft_Sex, 0, "M"}, {ft_Date_of_Expiry, 0, "01/01/2030"}}},
      {"OMN_P2, split at \",\"", &omnP2, "ID,OMN,SALIM,MUHAMMAD,12345678,01/01/1980,M,01/01/2030", 0,
       {{ft_Surname, kArabicOman, "SALIM"}, {ft_Document_Number, 0, "12345678"}}},
  });
}

TEST(NigeriaToOman, Recognition) {
  CNGA_DID did;
  CNLD_DL nld;
  COMN omn;
  COMN_P2 omnP2;
  EXPECT_EQ(did.check(R"({"l": 1, "h": 2, "iss": 3})"), 0);
  EXPECT_EQ(did.check(R"({"l": 1, "h": 2})"), 1);
  EXPECT_EQ(did.check("{}"), 1);
  EXPECT_EQ(did.check(R"({"l": 1, "h": 2, "iss": 3 "x": 4})"), 1);
  const std::string line = "D1NLD12345678901234567890ABCDE";
  EXPECT_EQ(nld.check(line), 0);
  EXPECT_EQ(nld.check("D1UTO" + line.substr(5)), 0);
  EXPECT_EQ(nld.check("D1FRA" + line.substr(5)), 0);
  EXPECT_EQ(nld.check(line.substr(0, 29)), -1);
  EXPECT_EQ(nld.check("X" + line), -1);
  EXPECT_EQ(omn.check("\"ID\",\"OMN\""), 0);
  EXPECT_EQ(omn.check("ID,OMN"), 1);
  EXPECT_EQ(omnP2.check("ID;OMN;A"), 0);
  EXPECT_EQ(omnP2.check("ID,OMN,A"), 1);
}

TEST(NigeriaToOman, DutchLicenceLine) {
  mrz_test::loadFormats();
  CNLD_DL nld;
  FieldList list;
  EXPECT_EQ(nld.parse("D1NLD", *list), -1);
  // No format of the MRZ reader reads the one-line licence layout: the
  // parse succeeds without fields (the driver then keeps the payload as text).
  EXPECT_EQ(nld.parse("D1NLD1234567890123456789012345MORE", *list), 0);
  EXPECT_EQ(list->nFields, 0u);
}

}  // namespace
