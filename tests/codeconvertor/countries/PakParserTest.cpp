// Pakistani payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/PAK.h"
#include "codeconvertor/countries/ParserSettingsScope.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {


std::string Digits11Record(size_t length) {
  std::string s = "35202123456A";
  while (s.size() < length) s += "X";
  return s;
}

const std::string kArms =
    "Arms License No:GB-12345 AHMED KHAN\nCNIC No:7110112345671\nPISTOL 30 BORE:SN998877>\n"
    "Issue Date:01-02-2020 Expiry Date:01-02-2025";

TEST(Pakistan, Recognition) {
  CPAK pak;
  CPAK_GBAFID arms;
  CPAK_BDL4 bdl4;
  EXPECT_EQ(pak.check(Digits11Record(100)), 0);
  EXPECT_EQ(pak.check(Digits11Record(99)), 1);
  EXPECT_EQ(pak.check(Digits11Record(144)), 1);
  EXPECT_EQ(pak.check(Digits11Record(531)), 1);
  EXPECT_EQ(pak.check(Digits11Record(145)), 0);
  std::string blank = Digits11Record(120);
  blank[60] = ' ';
  EXPECT_EQ(pak.check(blank), 1);
  std::string twelve = Digits11Record(120);
  twelve[11] = '7';
  EXPECT_EQ(pak.check(twelve), 1);
  std::string high = Digits11Record(120);
  high[90] = '\xC3';
  EXPECT_EQ(pak.check(high), 1);

  EXPECT_EQ(arms.check(kArms), 0);
  EXPECT_EQ(arms.check("Licence\n" + kArms), 1);
  EXPECT_EQ(arms.check(kArms.substr(0, kArms.find(" Expiry"))), 1);

  const std::string lines = "CNIC:3520212345671\nLicense Number: LHR-998877\nDriver Name: ALI RAZA";
  EXPECT_EQ(bdl4.check(lines), 0);
  EXPECT_EQ(bdl4.check(lines + "\nISSUED LAHORE"), 1);
  EXPECT_EQ(bdl4.check(" " + lines), 1);
}

TEST(Pakistan, Cases) {
  auto pak = std::make_shared<CPAK>();
  auto arms = std::make_shared<CPAK_GBAFID>();
  auto id = std::make_shared<CPAK_ID>();
  auto id2012 = std::make_shared<CPAK_ID_2012>();
  auto src = std::make_shared<CPAK_SRC>();
  auto idl = std::make_shared<CPAK_IDL>();
  auto bdl3 = std::make_shared<CPAK_BDL3>();
  auto bdl2 = std::make_shared<CPAK_BDL2>();
  auto bdl4 = std::make_shared<CPAK_BDL4>();
  auto pdl = std::make_shared<CPAK_PDL>();
  const std::string address = "https://dl.example.org/searchResult.php?cnic=3520212345671";
  RunCases({
      {"PAK: the first eleven digits", pak, Digits11Record(120), 0, {{ft_Tracking_Number, 0, "35202123456"}}},
      {"PAK: empty gives no field", pak, "", 0, {{ft_Tracking_Number, 0, kNone}}},
      {"GBAFID: seven fields", arms, kArms, 0,
       {{ft_Document_Number, 0, "GB-12345"}, {ft_Surname_And_Given_Names, 0, "AHMED KHAN"},
        {ft_Personal_Number, 0, "7110112345671"}, {ft_Model, 0, "PISTOL 30 BORE"}, {ft_Serial_Number, 0, "SN998877"},
        {ft_Date_of_Issue, 0, "01-02-2020"}, {ft_Date_of_Expiry, 0, "01-02-2025"}}},
      {"GBAFID: no expiry label, the rest still read", arms, kArms.substr(0, kArms.find("Expiry")), 0,
       {{ft_Date_of_Issue, 0, "01-02-2020"}, {ft_Date_of_Expiry, 0, kNone}, {ft_Serial_Number, 0, "SN998877"}}},
      {"GBAFID: no '>' ends the parse without a field", arms,
       "Arms License No:GB-1 A B\nCNIC No:1\nPISTOL:SN1\nIssue Date:01-02-2020 Expiry Date:x", 1,
       {{ft_Document_Number, 0, kNone}}},
      {"GBAFID: a blank right after the number label leaves no number", arms,
       "Arms License No: AHMED KHAN\nCNIC No:7110112345671\nPISTOL 30 BORE:SN998877>\nIssue Date:01-02-2020 X", 0,
       {{ft_Document_Number, 0, kNone}, {ft_Surname_And_Given_Names, 0, "AHMED KHAN"}}},
      {"GBAFID: empty personal number, model, serial and issue date give no fields", arms,
       "Arms License No:GB-1 A B\nCNIC No:\n:>\nIssue Date: Expiry Date:01-02-2025", 0,
       {{ft_Document_Number, 0, "GB-1"}, {ft_Personal_Number, 0, kNone}, {ft_Model, 0, kNone},
        {ft_Serial_Number, 0, kNone}, {ft_Date_of_Issue, 0, kNone}, {ft_Date_of_Expiry, 0, "01-02-2025"}}},
      {"GBAFID: empty", arms, "", 1, {}},
      {"ID: date on line 3, personal number on line 2, number from line 1 with CR LF", id,
       "PAKISTAN\r\n3520212345671 IDENTITY\r\nAB12C3\r\n1985-04-12\r\nLAHORE", 0,
       {{ft_Date_of_Birth, 0, "1985-04-12", "{YEAR}-{MONTH_DD}-{DAY}"}, {ft_Personal_Number, 0, "AB12C3"},
        {ft_Document_Number, 0, "3520212345671"}}},
      {"ID: letters on line 3 move the date to line 4, a year alone", id,
       "PAKISTAN\r3520212345671\rNAME\r1985\rEND", 0,
       {{ft_Date_of_Birth, 0, "1985", "{YEAR}"}, {ft_Document_Number, 0, kNone}, {ft_Personal_Number, 0, kNone}}},
      {"ID: a dotted date is no date", id,
       "P\r3520212345671X\r12.03.1990\r\r", 1, {}},
      {"ID: number from the line before the date", id, "P\rX\r 3520212345671 \r1990-03-12\rZ", 0,
       {{ft_Document_Number, 0, "3520212345671"}, {ft_Date_of_Birth, 0, "1990-03-12", "*"}}},
      {"ID: six letters are no personal number", id, "P\r3520212345671\rABCDEF\r1990-03-12\rZ", 0,
       {{ft_Personal_Number, 0, kNone}, {ft_Document_Number, 0, kNone}}},
      {"ID: an empty line before the date fails, the date stays", id, "P\rX\r\r1990-03-12\rZ", 1, {}},
      {"ID: four lines", id, "A\rB\rC\r1990", 1, {}},
      {"ID_2012", id2012, "AB1234567890352021234567199", 0,
       {{ft_Booklet_Number, 0, "AB1234567890"}, {ft_Identity_Card_Number, 0, "3520212345671"}}},
      {"ID_2012: number cut short", id2012, "AB123456789035202", 0,
       {{ft_Booklet_Number, 0, "AB1234567890"}, {ft_Identity_Card_Number, 0, kNone}}},
      {"SRC", src, "BILAL AHMED\nRG-556677\n12/01/2021", 0,
       {{ft_Surname_And_Given_Names, 0, "BILAL AHMED"}, {ft_Document_Number, 0, "RG-556677"},
        {ft_Date_of_Registration, 0, "12/01/2021"}}},
      {"SRC: empty", src, "", 1, {}},
      {"IDL: double blanks make no empty words", idl, "DL-12345  IMRAN   ALI KHAN 3520212345671", 0,
       {{ft_Document_Number, 0, "DL-12345"}, {ft_Surname_And_Given_Names, 0, "IMRAN ALI KHAN"},
        {ft_Personal_Number, 0, "3520212345671"}}},
      {"IDL: two words", idl, "DL-12345 3520212345671", 1, {}},
      {"BDL3: address and the number after it", bdl3, address, 0,
       {{ft_URL, 0, address}, {ft_Personal_Number, 0, "3520212345671"}}},
      {"BDL3: empty gives 1", bdl3, "", 1, {}},
      {"BDL2", bdl2, "LHR12345 NADIA PERVEEN", 0,
       {{ft_Document_Number, 0, "LHR12345"}, {ft_Surname_And_Given_Names, 0, "NADIA PERVEEN"}}},
      {"BDL4", bdl4, "CNIC:3520212345671\nLicense Number: LHR-998877\nDriver Name: ALI RAZA", 0,
       {{ft_Personal_Number, 0, "3520212345671"}, {ft_Document_Number, 0, "LHR-998877"},
        {ft_Surname_And_Given_Names, 0, "ALI RAZA"}}},
      {"PDL", pdl, "3520212345671,SANA TARIQ,PDL-4455", 0,
       {{ft_Personal_Number, 0, "3520212345671"}, {ft_Surname_And_Given_Names, 0, "SANA TARIQ"},
        {ft_Document_Number, 0, "PDL-4455"}}},
      {"PDL: empty", pdl, "", 1, {}},
  });
}

TEST(Pakistan, VerificationAddressFollowsTheConfiguredHost) {
  CPAK_BDL3 bdl3;
  const std::string longHost = "https://licences.example.gov.pk/searchResult.php?cnic=3520212345671";
  EXPECT_EQ(bdl3.check(longHost), 1);  // no host configured: nothing is recognised
  ParserSettingsScope scope({{CPAK_BDL3::kHostSetting, "licences.example.gov.pk"}});
  EXPECT_EQ(bdl3.check(longHost), 0);
  EXPECT_EQ(bdl3.check("http://licences.example.gov.pk/searchResult.php?cnic=3520212345671"), 1);
  FieldList list;
  EXPECT_EQ(bdl3.parse(longHost, *list), 0);
  EXPECT_EQ(ValueOf(*list, ft_Personal_Number), "3520212345671");
  EXPECT_EQ(ValueOf(*list, ft_URL), longHost);
}

}  // namespace
