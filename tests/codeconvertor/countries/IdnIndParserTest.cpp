// Indonesian and Indian identity, tax and licence payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/IDN_IND.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kHindi = 1081;

// The older identity-card QR form: attributes of one XML element.
const std::string kLetter =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PrintLetterBarcodeData uid=\"123456789012\" name=\"Asha  Kumari \" "
    "gender=\"F\" yob=\"1987\" co=\"W/O Ravi Kumar\" house=\"12-B\" street=\"MG Road\" lm=\"Near Lake\" "
    "loc=\"Kothrud\" vtc=\"Pune\" po=\"Kothrud\" dist=\"Pune\" subdist=\"Haveli\" state=\"Maharashtra\" "
    "pc=\"411038\" dob=\"15/08/1987\"/>";
const std::string kShortQda = "<QDA n=\"Asha Kumari\" u=\"xxxxxxxx9012\" g=\"null\" d=\"15/08/1987\" a=\"Pune, MH\"/>";

std::string Letter(const std::string& attributes) {
  return "<PrintLetterBarcodeData uid=\"1\" name=\"A\" state=\"S\" " + attributes + "/>";
}

TEST(IndiaIdentity, Recognition) {
  CIND_ID id;
  EXPECT_EQ(id.check(kLetter), 0);
  EXPECT_EQ(id.check(kShortQda), 0);
  EXPECT_EQ(id.check("QR-Code:" + kShortQda), 0);
  std::string noState = kLetter;
  noState.replace(noState.find("state="), 6, "stat_=");
  EXPECT_EQ(id.check(noState), 1);
  EXPECT_EQ(id.check("<Q u=\"1\" g=\"M\" d=\"1\" a=\"x\""), 1);  // no "n="
  EXPECT_EQ(id.check(" " + kShortQda), 1);

  CIND_HDL hdl;
  const std::string hdlText =
      "DLNUMBER:HP-0120150012345\nVALIDITY NT:01/01/2035\nNAME:RAVI  KUMAR\nDOB:01/01/1990\nADDRESS:SHIMLA\n"
      "ISSUE DATE:02/02/2015\n";
  EXPECT_EQ(hdl.check(hdlText), 0);
  EXPECT_EQ(hdl.check(hdlText.substr(0, hdlText.find("ISSUE"))), 1);

  CIND_ITDC itdc;
  EXPECT_EQ(itdc.check("Name : A\nFather\xE2\x80\x99s Name : B\nDOB : 1\nPAN : X"), 0);
  EXPECT_EQ(itdc.check("Name : A\nMother's Name : B\nDate of Birth : 1\nPAN : X"), 0);
  EXPECT_EQ(itdc.check("Name : A\nDate of Birth : 1\nPAN : X"), 1);
  EXPECT_EQ(itdc.check("Name : A\nFather's Name : B\nDate of Birth : 1"), 1);

  CIND_DL7 dl7;
  EXPECT_EQ(dl7.check("NAME:A,Driving License No:1,Date Of Birth:2"), 0);
  EXPECT_EQ(dl7.check("Name:A,DLNo:1"), 1);
}

TEST(IndiaIdentity, Cases) {
  auto idl = std::make_shared<CIDN_IDL>();
  auto id = std::make_shared<CIND_ID>();
  auto pdl = std::make_shared<CIND_PDL>();
  auto hdl = std::make_shared<CIND_HDL>();
  auto itdc = std::make_shared<CIND_ITDC>();
  auto dl7 = std::make_shared<CIND_DL7>();
  RunCases({
      {"IDN_IDL: expiry cut to ten characters", idl, "120101234567-BUDI SANTOSO-01/01/2030XYZ", 0,
       {{ft_Document_Number, 0, "120101234567"}, {ft_Surname_And_Given_Names, 0, "BUDI SANTOSO"},
        {ft_Date_of_Expiry, 0, "01/01/2030"}}},
      {"IDN_IDL: short expiry dropped", idl, "1201-BUDI-01/01/30", 0, {{ft_Date_of_Expiry, 0, kNone}}},
      {"IDN_IDL: empty", idl, "", 1, {}},
      {"IND_ID long form", id, kLetter, 0,
       {{ft_Document_Number, 0, "123456789012"}, {ft_Surname_And_Given_Names, 0, "Asha Kumari"}, {ft_Sex, 0, "F"},
        {ft_Date_of_Birth, 0, "15-08-1987"}, {ft_OtherPerson_Name, 0, "W/O Ravi Kumar"},
        {ft_Address_Building, 0, "12"}, {ft_Address_Flat, 0, "B"}, {ft_Address_Street, 0, "MG Road"},
        {ft_Address_Area, 0, "Near Lake"}, {ft_Address_Location, 0, "Kothrud"}, {ft_Address_City, 0, "Pune"},
        {ft_Address_Municipality, 0, "Pune"}, {ft_Address_State, 0, "Maharashtra"},
        {ft_Address_Zipcode, 0, "411038"},
        {ft_Address, 0, "W/O Ravi Kumar, 12-B, MG Road, Near Lake, Kothrud, Pune, Pune, Maharashtra, 411038"}}},
      {"IND_ID: year first date gets a mask", id, Letter("dob=\"1990/05/12\""), 0,
       {{ft_Date_of_Birth, 0, "1990-05-12", "{YEAR}-{MONTH_DD}-{DAY}"}}},
      {"IND_ID: year of birth alone", id, Letter("yob=\"1990\""), 0, {{ft_Date_of_Birth, 0, "1990", "{YEAR}"}}},
      {"IND_ID: null, a lone symbol and dots are no values", id,
       Letter("co=\"null\" house=\"#\" street=\" . . \" lm=\"##\" pc=\"411038\""), 0,
       {{ft_OtherPerson_Name, 0, kNone}, {ft_Address_Building, 0, kNone}, {ft_Address_Street, 0, kNone},
        {ft_Address_Area, 0, "##"}, {ft_Address, 0, "##, S, 411038"}}},
      {"IND_ID: two sexes from M/F", id, Letter("gender=\"M/F\""), 0, {{ft_Sex, kHindi, "M"}, {ft_Sex, 0, "F"}}},
      {"IND_ID: M/ gives the first only", id, Letter("gender=\"M/\""), 0, {{ft_Sex, kHindi, "M"}, {ft_Sex, 0, kNone}}},
      {"IND_ID: short form as read", id, kShortQda, 0,
       {{ft_Surname_And_Given_Names, 0, "Asha Kumari"}, {ft_Document_Number, 0, "xxxxxxxx9012"}, {ft_Sex, 0, "null"},
        {ft_Date_of_Birth, 0, "15/08/1987"}, {ft_Address, 0, "Pune, MH"}}},
      {"IND_ID: short form after the QR-Code prefix", id, "QR-Code:" + kShortQda, 0,
       {{ft_Document_Number, 0, "xxxxxxxx9012"}, {ft_Address, 0, "Pune, MH"}}},
      {"IND_ID: empty", id, "", 1, {}},
      {"IND_PDL: letters-digits number gets its mask", pdl, "MH12AB1234;RAVI KUMAR;MH-12-34", 0,
       {{ft_RegCert_RegNumber, 0, "MH12AB1234"}, {ft_Surname_And_Given_Names, 0, "RAVI KUMAR"},
        {ft_Document_Number, 0, "MH-12-34", "CC-DD-DD"}}},
      {"IND_PDL: seven characters, no mask", pdl, "R;N;MH-1-34", 0, {{ft_Document_Number, 0, "MH-1-34", ""}}},
      {"IND_PDL: three dashes, no mask", pdl, "R;N;M-H-1-3", 0, {{ft_Document_Number, 0, "M-H-1-3", ""}}},
      {"IND_HDL: labels in order", hdl,
       "DLNUMBER:HP-0120150012345\nVALIDITY NT:01/01/2035\nNAME: RAVI   KUMAR \nS\\W\\D OF:MOHAN LAL\n"
       "DOB:01/01/1990\nADDRESS:SHIMLA\nISSUE AUTH:RLA SHIMLA\nISSUE DATE:02/02/2015",
       0,
       {{ft_License_Number, 0, "HP-0120150012345"}, {ft_Date_of_Expiry, 0, "01/01/2035"},
        {ft_Surname_And_Given_Names, 0, "RAVI KUMAR"}, {ft_Fathers_Name, 0, "MOHAN LAL"},
        {ft_Date_of_Birth, 0, "01/01/1990"}, {ft_Address, 0, "SHIMLA"}, {ft_Authority, 0, "RLA SHIMLA"},
        {ft_Date_of_Issue, 0, kNone}}},
      {"IND_HDL: a missing father's name ends the reading", hdl,
       "DLNUMBER:HP-01\nVALIDITY NT:01/01/2035\nNAME:RAVI\nDOB:01/01/1990\nADDRESS:SHIMLA\nISSUE DATE:02/02/2015\n",
       0,
       {{ft_License_Number, 0, "HP-01"}, {ft_Surname_And_Given_Names, 0, "RAVI"}, {ft_Date_of_Birth, 0, kNone},
        {ft_Date_of_Issue, 0, kNone}}},
      {"IND_ITDC", itdc,
       "INCOME TAX DEPARTMENT\nName     : RAVI KUMAR\nFather's Name : MOHAN LAL\nDate of Birth : 01/01/1990\n"
       "PAN : ABCDE1234F",
       0,
       {{ft_Surname_And_Given_Names, 0, "RAVI KUMAR"}, {ft_Fathers_Name, 0, "MOHAN LAL"},
        {ft_Date_of_Birth, 0, "01/01/1990"}, {ft_Document_Number, 0, "ABCDE1234F"}}},
      {"IND_DL7: categories and the date of issue", dl7,
       "Name:RAVI KUMAR,DLNo:MH12 20150001234,DOB:01-01-1990,COV:LMV,01/01/2015:MCWG,02/02/2016,"
       "Validity:(NT)01-01-2035",
       0,
       {{ft_Surname_And_Given_Names, 0, "RAVI KUMAR"}, {ft_Document_Number, 0, "MH12 20150001234"},
        {ft_Date_of_Birth, 0, "01-01-1990"}, {ft_Category, 0, "LMV,MCWG"}, {ft_Date_of_Issue, 0, "02/02/2016"},
        {ft_DLClassCode_NT_To, 0, "01-01-2035"}}},
      {"IND_DL7: one category piece", dl7, "NAME:A,DLNO:1,DOB:2,COV:LMV:,Validity:(NT )2035", 0,
       {{ft_Category, 0, "LMV"}, {ft_DLClassCode_NT_To, 0, "2035"}, {ft_Date_of_Issue, 0, kNone}}},
      {"IND_DL7: empty", dl7, "", 1, {}},
  });
}

}  // namespace
