// Indian registration, licence and identity-card payloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/IND_Registration.h"
#include "common/text/TextSplit.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {


std::string RegistrationSample(const std::string& path) {
  std::ifstream in(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples" / path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The decimal text of big-endian bytes.
std::string ToDecimal(const std::string& bytes) {
  std::string digits = "0";  // least significant first
  for (unsigned char b : bytes) {
    int carry = b;
    for (char& d : digits) {
      const int v = (d - '0') * 256 + carry;
      d = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    while (carry > 0) {
      digits += static_cast<char>('0' + carry % 10);
      carry /= 10;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return std::string(digits.rbegin(), digits.rend());
}

// A record of fields joined by 0xFF, as a decimal number (no gzip).
std::string Record(const std::vector<std::string>& pieces) {
  std::string bytes;
  for (size_t i = 0; i < pieces.size(); ++i) bytes += (i ? "\xFF" : "") + pieces[i];
  return ToDecimal(bytes);
}

std::vector<std::string> RegistrationPieces(const std::string& stamp) {
  return {"V2", "3", stamp, "Asha Kumari", "15-08-1987", "F", "", "Pune", "", "12", "Kothrud", "411038", "Kothrud",
          "Maharashtra", "MG Road", "Haveli", "Pune City", "PHOTO"};
}

TEST(IndiaRegistration, Recognition) {
  CIND_TNRC tnrc;
  CIND_RC rc;
  CIND_HPDL hpdl;
  CIND_PVC_ID pvc;
  CIND_JRC jrc;
  CIND_ID5 id5;
  EXPECT_EQ(tnrc.check("Reg No:TN01,Reg Date:1,Name:A,Engine No:E,Chasis:C,Tax valid to:2030"), 0);
  EXPECT_EQ(tnrc.check("Reg No:TN01,Reg Date:1,Name:A,Engine No:E,Tax valid to:2030"), 1);
  EXPECT_EQ(rc.check("Registration No:1\nRegistration Date:2\nEngine No:3\nChassis No:4\nClick URL to verify:u"), 0);
  EXPECT_EQ(hpdl.check("RAVI,\nDLNo:1,\nDOB:2"), 0);
  EXPECT_EQ(hpdl.check("RAVI,DLNo:1,\nDOB:2"), 1);

  EXPECT_EQ(pvc.check(RegistrationSample("IND_PVC_ID/record.txt")), 0);
  EXPECT_EQ(pvc.check(Record(RegistrationPieces("456720190215123456789"))), 0);  // no gzip: split as it is
  std::vector<std::string> sixteen = RegistrationPieces("4567");
  sixteen.resize(16);
  EXPECT_EQ(pvc.check(Record(sixteen)), 1);
  EXPECT_EQ(pvc.check("12345678901234567890123456789012345678901234567890x"), 1);
  EXPECT_EQ(pvc.check("1234"), 1);
  EXPECT_EQ(pvc.check(std::string(CIND_PVC_ID::kMaxDigits + 1, '7')), 1);  // refused before any division

  const std::string jrcText =
      "VEHREGNO:JK01A1234\nREGDATE:1\nMANUFAC:M\nFUEL:PETROL\nVEHCLASS:LMV\nBODYTYPE:SALOON\nSEATCAP:5\n"
      "STANDCAP:0\nMANUFDATE:2019\nCHASISNO:CH1\nENGINENO:EN1\nMODELNO:SWIFT\nOWNERNAME:RAVI\nS\\W\\D OF:MOHAN\n"
      "ADDRESS:SRINAGAR\nUNLADENWT:900\nCUBICCAP:1197\nNOOFCYLIN:4\nREGNVALIDITY:2034\nCOLOUR:WHITE\n"
      "R.L.W.:1400\nISSUE AUTH:RTO SRINAGAR\n";
  EXPECT_EQ(jrc.check(jrcText), 0);
  EXPECT_EQ(jrc.check(replaceSubstrings(jrcText, "R.L.W.:1400\n", "")), 1);
  EXPECT_EQ(id5.check("aadhaar no:1,Name:A,Gender:F,DOB:1,co:c,house:h,street:s,lmark:l,po:p,dist:d,state:s,pc:1"),
            0);
  EXPECT_EQ(id5.check("Name:A,aadhaar no:1,Gender:F,DOB:1,co:c,house:h,street:s,lmark:l,po:p,dist:d,state:s,pc:1"),
            1);
}

TEST(IndiaRegistration, Cases) {
  auto tnrc = std::make_shared<CIND_TNRC>();
  auto rc = std::make_shared<CIND_RC>();
  auto hpdl = std::make_shared<CIND_HPDL>();
  auto pvc = std::make_shared<CIND_PVC_ID>();
  auto jrc = std::make_shared<CIND_JRC>();
  auto id5 = std::make_shared<CIND_ID5>();
  std::vector<std::string> noIndicator = RegistrationPieces("4567");
  noIndicator[1] = "7";
  std::vector<std::string> letterFirst = RegistrationPieces("4567");
  letterFirst[0] = "VX";
  RunCases({
      {"TNRC", tnrc, "Reg No:TN01AB1234,Reg Date:01/02/2019,Name:RAVI,Engine No:EN1,Chasis:CH1,Tax valid to:2034", 0,
       {{ft_RegCert_RegNumber, 0, "TN01AB1234"}, {ft_Date_of_Registration, 0, "01/02/2019"},
        {ft_Surname_And_Given_Names, 0, "RAVI"}, {ft_Engine_Number, 0, "EN1"}, {ft_Chassis_Number, 0, "CH1"},
        {ft_Date_of_Expiry, 0, "2034"}}},
      {"TNRC: empty", tnrc, "", 1, {}},
      {"RC: literal backslash-n is a line break", rc,
       "Registration No:MH12AB1234\\nRegistration Date:01/02/2019\\nEngine No:EN1\\nChassis No:CH1\\n"
       "Click URL to verify:https://rc.example.in/v?id=1",
       0,
       {{ft_RegCert_RegNumber, 0, "MH12AB1234"}, {ft_Date_of_Registration, 0, "01/02/2019"},
        {ft_Engine_Number, 0, "EN1"}, {ft_Chassis_Number, 0, "CH1"}, {ft_URL, 0, "https://rc.example.in/v?id=1"}}},
      {"RC: comma variant", rc,
       "Registration No:MH12AB1234,Registration Date:01/02/2019,Engine No:EN1,Chassis No:CH1,"
       "Click URL to verify:https://rc.example.in/v?id=1",
       0,
       {{ft_RegCert_RegNumber, 0, "MH12AB1234"}, {ft_Date_of_Registration, 0, "01/02/2019"},
        {ft_Engine_Number, 0, "EN1"}, {ft_Chassis_Number, 0, "CH1"},
        {ft_URL, 0, "https://rc.example.in/v?id=1"}}},
      {"HPDL: name up to the first comma and line feed", hpdl, "RAVI, KUMAR,\nDLNo:HP-01,\nDOB:01/01/1990", 0,
       {{ft_Surname_And_Given_Names, 0, "RAVI, KUMAR"}, {ft_Document_Number, 0, "HP-01"},
        {ft_Date_of_Birth, 0, "01/01/1990"}}},
      {"PVC_ID: gzip record", pvc, RegistrationSample("IND_PVC_ID/record.txt"), 0,
       {{ft_Reference_Number, 0, "4567"}, {ft_Issue_Timestamp, 0, "20190215123456789"},
        {ft_Date_of_Creation, 0, "20190215"}, {ft_Surname_And_Given_Names, 0, "Asha Kumari"},
        {ft_Date_of_Birth, 0, "15-08-1987"}, {ft_Sex, 0, "F"}, {ft_OtherPerson_Name, 0, "W/O Ravi Kumar"},
        {ft_Address_Municipality, 0, "Pune"}, {ft_Address_Area, 0, "Near Lake"}, {ft_Address_House, 0, "12"},
        // The vocabulary has one code for the zip and the postal code: the
        // pin code and the post office are joined in one field.
        {ft_Address_Location, 0, "Kothrud"}, {ft_Address_Zipcode, 0, "411038 Kothrud"},
        {ft_Address_State, 0, "Maharashtra"},
        {ft_Address_Street, 0, "MG Road"}, {ft_Cty, 0, "Haveli"}, {ft_Address_City, 0, "Pune City"},
        {ft_Address, 0, "W/O Ravi Kumar Pune Near Lake 12 Kothrud 411038 Kothrud Maharashtra MG Road Haveli Pune City"}}},
      {"PVC_ID: empty address pieces leave no double blanks", pvc, Record(RegistrationPieces("4567")), 0,
       {{ft_Address, 0, "Pune 12 Kothrud 411038 Kothrud Maharashtra MG Road Haveli Pune City"},
        {ft_Reference_Number, 0, "4567"}, {ft_Issue_Timestamp, 0, kNone}, {ft_Date_of_Creation, 0, kNone}}},
      {"PVC_ID: three characters stay a timestamp", pvc, Record(RegistrationPieces("456")), 0,
       {{ft_Issue_Timestamp, 0, "456"}, {ft_Reference_Number, 0, kNone}}},
      {"PVC_ID: no indicator field", pvc, Record(noIndicator), 1, {}},
      {"PVC_ID: first field not ending in a digit", pvc, Record(letterFirst), 1, {}},
      {"PVC_ID: not a number", pvc, "V2 Asha Kumari", 1, {}},
      {"JRC", jrc,
       "VEHREGNO:JK01A1234\nREGDATE:01/02/2019\nMANUFAC:M\nFUEL:PETROL\nVEHCLASS:LMV\nBODYTYPE:SALOON\nSEATCAP:5\n"
       "STANDCAP:0\nMANUFDATE:2019\nCHASISNO:CH1\nENGINENO:EN1\nMODELNO:SWIFT\nOWNERNAME:RAVI\nS\\W\\D OF:MOHAN\n"
       "ADDRESS:SRINAGAR\nUNLADENWT:900\nCUBICCAP:1197\nNOOFCYLIN:4\nREGNVALIDITY:2034\nCOLOUR:WHITE\n"
       "R.L.W.:1400\nISSUE AUTH:RTO SRINAGAR\n",
       0,
       {{ft_RegCert_RegNumber, 0, "JK01A1234"}, {ft_Date_of_Registration, 0, "01/02/2019"}, {ft_Fuel_Type, 0, "PETROL"},
        {ft_Vehicle_Category, 0, "LMV"}, {ft_RegCert_BodyType, 0, "SALOON"}, {ft_Number_of_Seats, 0, "5"},
        {ft_Number_of_Standing_Places, 0, "0"}, {ft_Chassis_Number, 0, "CH1"}, {ft_Engine_Number, 0, "EN1"},
        {ft_RegCert_CarMark, 0, "SWIFT"}, {ft_Surname_And_Given_Names, 0, "RAVI"}, {ft_Fathers_Name, 0, "MOHAN"},
        {ft_Address, 0, "SRINAGAR"}, {ft_Reg_Cert_Weight, 0, "900"}, {ft_Engine_Volume, 0, "1197"},
        {ft_NumberOfCylinders, 0, "4"}, {ft_Date_of_Expiry, 0, "2034"}, {ft_RegCert_CarColor, 0, "WHITE"},
        {ft_Authority, 0, "RTO SRINAGAR"}}},
      {"ID5: composed address", id5,
       "aadhaar no:xxxx9012,Name:ASHA,Gender:F,DOB:15/08/1987,co:RAVI,house:12,street:MG ROAD,lmark:LAKE,"
       "po:KOTHRUD,dist:PUNE,state:MH,pc:411038",
       0,
       {{ft_Document_Number, 0, "xxxx9012"}, {ft_Sex, 0, "F"}, {ft_Address_City, 0, "KOTHRUD"},
        {ft_Address, 0, "RAVI, 12, MG ROAD, LAKE, KOTHRUD, PUNE, MH, 411038"}}},
      {"ID5: care-of and zip code only", id5,
       "aadhaar no:1,Name:A,Gender:F,DOB:1,co:RAVI,house:,street:,lmark:,po:,dist:,state:,pc:411038", 0,
       {{ft_Address, 0, "RAVI, 411038"}}},
  });
}

}  // namespace

namespace {

TEST(IndiaRegistration, CommaVariantWritesTheAddressOnce) {
  CIND_RC rc;
  FieldList list;
  ASSERT_EQ(rc.parse("Registration No:A1,Registration Date:1,Engine No:E,Chassis No:C,Click URL to verify:u", *list),
            0);
  uint32_t urls = 0;
  for (uint32_t i = 0; i < list->nFields; ++i) urls += list->pArrayFields[i].FieldType == ft_URL ? 1 : 0;
  EXPECT_EQ(urls, 1u);
  EXPECT_EQ(list->nFields, 5u);
}

// The record's own signature is not verified: a conversion that asks for the
// authenticity check still reports no signature result.
TEST(IndiaRegistration, SecureQrConversionReportsNoSignature) {
  const auto previous = PublishedCodeConvertorSettings();
  auto settings = std::make_shared<CodeConvertorSettings>();
  ASSERT_EQ(settings->Parse(R"({"Main": {"Standards": "IND_PVC_ID"}, "IND_PVC_ID": {}})"), 0);
  PublishCodeConvertorSettings(settings);
  CCodeConvertor module;
  FieldList list;
  const BarcodeConversion outcome = module.convert(RegistrationSample("IND_PVC_ID/record.txt"), kCodeAny, *list, true);
  PublishCodeConvertorSettings(previous);
  EXPECT_EQ(outcome.parserCode, CIND_PVC_ID::kCode);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.signature, kSignatureUnavailable);
  EXPECT_EQ(ValueOf(*list, ft_Surname_And_Given_Names), "Asha Kumari");
}

}  // namespace
