// The AAMVA licence parser: the invented licence and card samples through the
// driver, the header and directory failures, subfiles found away from their
// offsets, the element check and its format check, the first version's
// elements and the choice beside the country parsers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/TestFields.h"
#include "codeconvertor/countries/BahamasToBermuda.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/standards/AamvaLicence.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {

namespace fs = std::filesystem;

fs::path Samples() { return fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples"; }

// A file with a correct directory around one main subfile of the elements.
std::string Licence(const std::string& versions, const std::string& type, const std::string& elements,
                    const std::string& iin = "636000") {
  const std::string header = "@\n\x1E\rANSI " + iin + versions + "01";
  const std::string subfile = type + elements + "\r";
  char directory[16];
  std::snprintf(directory, sizeof directory, "%s%04zu%04zu", type.c_str(), header.size() + 10, subfile.size());
  return header + directory + subfile;
}

const std::string kElements2020 =
    "DAQD123\nDCAD\nDCBNONE\nDCDNONE\nDBA01022030\nDCSDOE\nDACJANE\nDADQ\nDBD01022022\nDBB12311990\nDBC2\n"
    "DAYBLU\nDAU064 IN\nDAG1 MAIN ST\nDAIALEXANDRIA\nDAJVA\nDAK223140000  \nDCF12345\nDCGUSA\nDDEN\nDDFN\nDDGN";

class AamvaLicence : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string json = ReadFile(fs::path(TAVRIN_DATA_DIR) / "CodeConvertor.json");
    const std::string ini = ReadFile(fs::path(TAVRIN_DATA_DIR) / "ADLParameter.ini");
    ASSERT_EQ(CodeConvertor::Init_CodeConvertor(module, &json, &ini), 0);
  }
  CCodeConvertor module;
};

TEST_F(AamvaLicence, VirginiaLicenceGivesTypedFields) {
  const std::string payload = ReadFile(Samples() / "ADL" / "licence-va.txt");
  FieldList list;
  const BarcodeConversion outcome = module.convert(payload, kCodeAny, *list, false);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.parserCode, CAAMVA_ADL::kCode);
  EXPECT_EQ(outcome.parserName, "ADL");
  EXPECT_FALSE(outcome.textFallback);
  EXPECT_EQ(outcome.formatCheck, 0);
  EXPECT_EQ(ValueOf(*list, ft_Surname), "MARSTEN");
  EXPECT_EQ(ValueOf(*list, ft_First_Name), "CORA");
  EXPECT_EQ(ValueOf(*list, ft_Middle_Name), "ANN");
  EXPECT_EQ(ValueOf(*list, ft_Given_Names), "CORA ANN");
  EXPECT_EQ(ValueOf(*list, ft_Date_of_Birth), "03071988");
  EXPECT_EQ(ValueOf(*list, ft_Date_of_Expiry), "08142031");
  EXPECT_EQ(ValueOf(*list, ft_Date_of_Issue), "08142023");
  EXPECT_EQ(std::string(list->FindField(ft_Date_of_Birth)->FieldMask), std::string("{MONTH_DD}{DAY}{YEAR}"));
  EXPECT_EQ(ValueOf(*list, ft_Document_Number), "T84709439");
  EXPECT_EQ(ValueOf(*list, ft_Sex), "F");
  EXPECT_EQ(ValueOf(*list, ft_Height), "066 IN");
  EXPECT_EQ(ValueOf(*list, ft_Eyes_Color), "GRN");
  EXPECT_EQ(ValueOf(*list, ft_Hair_Color), "BRO");
  EXPECT_EQ(ValueOf(*list, ft_DL_Class), "D");
  EXPECT_EQ(ValueOf(*list, ft_Address_Street), "1402 LANTERN HILL RD");
  EXPECT_EQ(ValueOf(*list, ft_Address_City), "RICHMOND");
  EXPECT_EQ(ValueOf(*list, ft_Address_Postal_Code), "232190000");
  EXPECT_EQ(ValueOf(*list, ft_Address), "1402 LANTERN HILL RD, RICHMOND, VA 232190000");
  EXPECT_EQ(ValueOf(*list, ft_Issuing_State_Code), "USA");
  EXPECT_EQ(ValueOf(*list, ft_Place_of_Issue), "Virginia");
  // Truncation flags and the jurisdiction subfile: one field per element.
  std::vector<std::string> others;
  for (uint32_t i = 0; i < list->nFields; ++i)
    if (list->pArrayFields[i].FieldType == static_cast<uint32_t>(ft_Other)) others.push_back(list->pArrayFields[i].Buf_Text);
  EXPECT_EQ(others, (std::vector<std::string>{"DDE:N", "DDF:N", "DDG:N", "ZVA:01", "ZVB:SAMPLE"}));
}

TEST_F(AamvaLicence, OntarioCardHasYearFirstDatesAndNoMiddleName) {
  const std::string payload = ReadFile(Samples() / "ADL" / "card-on.txt");
  FieldList list;
  const BarcodeConversion outcome = module.convert(payload, kCodeAny, *list, false);
  EXPECT_EQ(outcome.parserCode, CAAMVA_ADL::kCode);
  // An identity card lacks the licence-only elements without failing the check.
  EXPECT_EQ(outcome.formatCheck, 0);
  EXPECT_EQ(ValueOf(*list, ft_Date_of_Birth), "19750130");
  EXPECT_EQ(std::string(list->FindField(ft_Date_of_Birth)->FieldMask), std::string("{YEAR}{MONTH_DD}{DAY}"));
  EXPECT_EQ(ValueOf(*list, ft_Sex), "M");
  EXPECT_EQ(ValueOf(*list, ft_Given_Names), ValueOf(*list, ft_First_Name));
  EXPECT_EQ(ValueOf(*list, ft_Middle_Name), kNone);
  EXPECT_EQ(ValueOf(*list, ft_Address), "20 KING ST W, TORONTO, ON M5H1A1");
  EXPECT_EQ(ValueOf(*list, ft_Place_of_Issue), "Ontario");
}

TEST_F(AamvaLicence, HeaderAndDirectoryFailures) {
  const std::string good = Licence("1000", "DL", kElements2020);
  struct Case {
    const char* name;
    std::string payload;
    int result;
  } cases[] = {
      {"complete", good, kAamvaDecoded},
      {"no file type", "@\n\x1E\rXXXX 636000100001DL00310010DLDAQ1\r", kAamvaNoHeader},
      {"file type too far in", std::string(20, ' ') + good, kAamvaNoHeader},
      {"letters in the issuer number", "@\n\x1E\rANSI 63A000100001DL00310010DLDAQ1\r", kAamvaBadHeader},
      {"header cut in the versions", "@\n\x1E\rANSI 6360001", kAamvaBadHeader},
      {"no entries", "@\n\x1E\rANSI 636000100000DLDAQ1\r", kAamvaBadDirectory},
      {"directory longer than the payload", "@\n\x1E\rANSI 636000100009DL00310010", kAamvaBadDirectory},
      {"letters in an offset", "@\n\x1E\rANSI 636000100001DL003X0010DLDAQ1\r", kAamvaBadDirectory},
      {"subfile type nowhere", "@\n\x1E\rANSI 636000100001DL00990010XXDAQ1\r", kAamvaBadDirectory},
      {"above the size bound", good + std::string(kAamvaMaxPayload, 'x'), kAamvaTooLong},
  };
  for (const Case& c : cases) {
    AamvaPayload decoded;
    EXPECT_EQ(DecodeAamvaPayload(c.payload, decoded), c.result) << c.name;
    CAAMVA_ADL parser;
    FieldList list;
    if (c.result != kAamvaDecoded) {
      EXPECT_EQ(parser.parse(c.payload, *list), -1) << c.name;
      EXPECT_NE(parser.check(c.payload), 0) << c.name;
    }
  }
}

TEST_F(AamvaLicence, SubfilesAwayFromTheirOffsetsAndMissingControlBytes) {
  const std::string good = Licence("1000", "DL", kElements2020);
  // The directory's offset points three bytes early; the subfile is found by
  // its type after the directory and still ends at its CR.
  std::string shifted = good;
  shifted.replace(shifted.find("DL00") + 2, 4, "0038");
  // A scanner that dropped the four control bytes.
  const std::string bare = good.substr(4);
  for (const std::string& payload : {shifted, bare}) {
    AamvaPayload decoded;
    ASSERT_EQ(DecodeAamvaPayload(payload, decoded), kAamvaDecoded);
    ASSERT_EQ(decoded.subfiles.size(), 1u);
    EXPECT_EQ(decoded.version, 10);
    EXPECT_EQ(decoded.jurisdictionVersion, 0);
    EXPECT_EQ(decoded.iin, 636000u);
    ASSERT_FALSE(decoded.subfiles[0].elements.empty());
    EXPECT_EQ(decoded.subfiles[0].elements.front().first, "DAQ");
    EXPECT_EQ(decoded.subfiles[0].elements.back(), (std::pair<std::string, std::string>{"DDG", "N"}));
    CAAMVA_ADL parser;
    EXPECT_EQ(parser.check(payload), 0);
  }
}

TEST_F(AamvaLicence, ElementCheckGivesTheFormatCheck) {
  struct Case {
    const char* name;
    std::string elements;
    int32_t formatCheck;
    std::string failed;
  } cases[] = {
      {"every element as its table says", kElements2020, 0, ""},
      {"sex of two characters", std::string(kElements2020).replace(kElements2020.find("DBC2"), 4, "DBC22"), 2, "DBC"},
      {"letters in the expiry date", std::string(kElements2020).replace(kElements2020.find("DBA0"), 4, "DBAX"), 2,
       "DBA"},
      {"eye colour missing", std::string(kElements2020).replace(kElements2020.find("DAYBLU\n"), 7, ""), 2, "DAY"},
  };
  for (const Case& c : cases) {
    FieldList list;
    const BarcodeConversion outcome = module.convert(Licence("1000", "DL", c.elements), 1, *list, false);
    EXPECT_EQ(outcome.parserCode, CAAMVA_ADL::kCode) << c.name;  // a code of the AAMVA group
    EXPECT_EQ(outcome.formatCheck, c.formatCheck) << c.name;
    auto* parser = dynamic_cast<CAAMVA_ADL*>(module.parser(CAAMVA_ADL::kCode));
    ASSERT_NE(parser, nullptr);
    std::string failed;
    for (const auto& id : parser->failedElements) failed += id;
    EXPECT_EQ(failed, c.failed) << c.name;
  }
  // With the configuration's element check on, a failing value is not written.
  auto settings = std::make_shared<CodeConvertorSettings>(*PublishedCodeConvertorSettings());
  settings->adlFieldCheck = 1;
  const auto saved = PublishedCodeConvertorSettings();
  PublishCodeConvertorSettings(settings);
  const std::string longEyes =
      Licence("1000", "DL", std::string(kElements2020).replace(kElements2020.find("DAYBLU"), 6, "DAYBLUE"));
  FieldList checked;
  module.convert(longEyes, kCodeAny, *checked, false);
  PublishCodeConvertorSettings(saved);
  EXPECT_EQ(ValueOf(*checked, ft_Eyes_Color), kNone);
  EXPECT_EQ(ValueOf(*checked, ft_Surname), "DOE");
  FieldList unchecked;
  module.convert(longEyes, kCodeAny, *unchecked, false);
  EXPECT_EQ(ValueOf(*unchecked, ft_Eyes_Color), "BLUE");
}

TEST_F(AamvaLicence, FirstVersionFullNameAndYearFirstDates) {
  // Version 1: no jurisdiction version in the header, the full name in one
  // element, class and restrictions under their first identifiers, every
  // date year first. No table of its own: nothing fails the check.
  const std::string header = "@\n\x1E\rANSI 6360010101";
  const std::string subfile = "DLDAQ0001\nDAADOE,JOHN,Q\nDARC\nDASB\nDBB19800704\nDBA20290704\nDBC1\nDAU511\r";
  char directory[16];
  std::snprintf(directory, sizeof directory, "DL%04zu%04zu", header.size() + 10, subfile.size());
  FieldList list;
  const BarcodeConversion outcome = module.convert(header + directory + subfile, kCodeAny, *list, false);
  EXPECT_EQ(outcome.parserCode, CAAMVA_ADL::kCode);
  EXPECT_EQ(outcome.formatCheck, 0);
  EXPECT_EQ(ValueOf(*list, ft_Surname_And_Given_Names), "DOE,JOHN,Q");
  EXPECT_EQ(ValueOf(*list, ft_Surname), "DOE");
  EXPECT_EQ(ValueOf(*list, ft_Given_Names), "JOHN Q");
  EXPECT_EQ(ValueOf(*list, ft_DL_Class), "C");
  EXPECT_EQ(ValueOf(*list, ft_DL_Restriction_Code), "B");
  EXPECT_EQ(ValueOf(*list, ft_Place_of_Issue), "New York");
  EXPECT_EQ(std::string(list->FindField(ft_Date_of_Birth)->FieldMask), std::string("{YEAR}{MONTH_DD}{DAY}"));
}

TEST_F(AamvaLicence, DateOrderFollowsTheCountryUnlessOnlyTheOtherIsADate) {
  struct Case {
    const char* name;
    std::string country;
    std::string birth;
    const char* mask;
  } cases[] = {
      {"USA month first", "USA", "07041980", "{MONTH_DD}{DAY}{YEAR}"},
      {"USA but only year first is a date", "USA", "19800704", "{YEAR}{MONTH_DD}{DAY}"},
      {"Canada year first", "CAN", "19800704", "{YEAR}{MONTH_DD}{DAY}"},
      {"Canada but only month first is a date", "CAN", "07041980", "{MONTH_DD}{DAY}{YEAR}"},
  };
  for (const Case& c : cases) {
    std::string elements = kElements2020;
    elements.replace(elements.find("DBB12311990"), 11, "DBB" + c.birth);
    elements.replace(elements.find("DCGUSA"), 6, "DCG" + c.country);
    CAAMVA_ADL parser;
    FieldList list;
    ASSERT_EQ(parser.parse(Licence("1000", "DL", elements), *list), 0) << c.name;
    ASSERT_NE(list->FindField(ft_Date_of_Birth), nullptr) << c.name;
    EXPECT_EQ(std::string(list->FindField(ft_Date_of_Birth)->FieldMask), std::string(c.mask)) << c.name;
  }
}

TEST_F(AamvaLicence, CountryParsersKeepTheirIssuers) {
  CAAMVA_ADL parser;
  // Issuers outside the AAMVA jurisdictions (Bermuda, the Dominican
  // Republic, Paraguay) are left to their country parsers.
  for (const char* sample : {"BMU_DL/licence.bin", "DOM/licence.txt", "PRY_ID/card.txt"}) {
    const std::string payload = ReadFile(Samples() / sample);
    ASSERT_FALSE(payload.empty()) << sample;
    EXPECT_NE(parser.check(payload), 0) << sample;
  }
  const std::string bermuda = ReadFile(Samples() / "BMU_DL" / "licence.bin");
  EXPECT_EQ(module.chooseParser(kCodeAny, bermuda), CBMU_DL::kCode);
  // A header whose subfile names nobody is not a licence.
  EXPECT_NE(parser.check(Licence("1000", "DL", "DAQ0001\nDBA01022030")), 0);
  EXPECT_EQ(parser.check(Licence("1000", "DL", kElements2020)), 0);
  EXPECT_NE(parser.check(Licence("1000", "DL", kElements2020, "999999")), 0);
}

}  // namespace
