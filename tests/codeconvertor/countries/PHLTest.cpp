// Philippine payloads of fixed, delimited and text layouts.
#include "codeconvertor/countries/PHL.h"

#include <gtest/gtest.h>

#include <memory>

#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/ParserCases.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

TEST(PhilippineFixed, Positions) {
  CPHL parser;
  std::string payload = "XXX" + std::string("N0123456789") + std::string(20, '-') +
                        std::string("JUAN").append(16, ' ') + std::string("CARLOS").append(14, ' ') + "19800101" +
                        std::string(61, '.') + "M" + "20300101" + "170" + "65";
  ExpectCases(parser, {
      {payload, 0,
       {{2, 0, "N0123456789", ""}, {9, 0, "JUAN", ""}, {146, 0, "CARLOS", ""}, {5, 0, "19800101", ""},
        {12, 0, "M", ""}, {3, 0, "20300101", ""}, {13, 0, "170", ""}, {14, 0, "65", ""}}},
      {payload.substr(0, 82), 0,
       {{2, 0, "N0123456789", ""}, {9, 0, "JUAN", ""}, {146, 0, "CARLOS", ""}, {5, 0, "19800101", ""}}},
  });
}

TEST(PhilippineIdentity, ThreeLayouts) {
  CPHL_ID parser;
  const std::vector<FieldRow> labelled = {
      {50, 0, "NURSE", ""}, {57, 0, "0123456", ""}, {3, 0, "01/01/2030", ""}, {4, 0, "01/01/2020", ""}};
  const std::vector<FieldRow> delimited = {
      {50, 0, "NURSE", ""},         {57, 0, "0123456", ""},           {9, kEnglishPhilippines, "JUAN", ""},
      {146, kEnglishPhilippines, "SANTOS", ""}, {8, kEnglishPhilippines, "DELA CRUZ", ""},
      {70, 0, "01/01/2010", ""},    {3, 0, "01/01/2030", ""},         {5, 0, "01/01/1980", ""},
      {4, 0, "01/01/2020", ""}};
  ExpectCases(parser, {
      // The last line is the issue date: the second "DP:" row reads it.
      {"PROF:NURSE\nLN:0123456\nEXP:01/01/2030\nDP:01/01/2020", 0, labelled},
      {"PROF:NURSE\nLN:0123456\nEXP:01/01/2030\nDP:01/01/2020\n", 0, labelled},
      {"NURSE$x$0123456$JUAN$SANTOS$DELA CRUZ$01/01/2010$01/01/2030$01/01/1980$01/01/2020", 0, delimited},
      // Eight "$": not the delimited layout (and no digit string).
      {"NURSE$x$0123456$JUAN$SANTOS$DELA CRUZ$01/01/2010$01/01/2030$01/01/1980", 0, {}},
      {"12340123456010120209", 0,
       {{50, 0, "1234", ""}, {57, 0, "0123456", ""}, {4, 0, "01012020", "{MONTH_DD}{DAY}{YEAR}"}}},
      {"1234012345601012020", 0, {}},  // 19 digits
      {"", 0, {}},
  });
}

TEST(PhilippineSocialSecurity, TenCharacters) {
  CPHL_SSC parser;
  ExpectCases(parser, {{"0123456789XYZ", 0, {{19, 0, "0123456789", ""}}}, {"012345678", 0, {}}});
}

TEST(PhilippineFirearmsLicence, SplitAtTheLastBlank) {
  CPHL_FL parser;
  ExpectCases(parser, {
      {"JUAN DELA CRUZ X1234", 0, {{25, 0, "JUAN DELA CRUZ", ""}, {168, 0, "1234", ""}}},
      {"X1234", 0, {{168, 0, "1234", ""}}},
      {"JUAN ", 0, {{25, 0, "JUAN", ""}}},
      {"", 0, {}},
  });
}

const std::string kDoc = "VC-2020-0000000000012345";
const std::string kLong = "A123 JUAN 7 DELA CRUZ January 5, 1990***MARRIED1**123 RIZAL ST MANILA###" + kDoc;
const std::string kShortRecord = "A 23 MARIA SANTOS 05Jan1990***SINGLE2**45 MABINI ST###" + kDoc;

std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST(PhilippineVoterCertificate, Recognition) {
  CPHL_VC parser;
  EXPECT_EQ(parser.check(kLong), 0);
  EXPECT_EQ(parser.check(kShortRecord), 0);
  EXPECT_EQ(parser.check(Utf16(kLong)), 0);
  EXPECT_EQ(parser.check(Utf16(kLong) + "A"), 1);  // odd length: not UTF-16
  EXPECT_EQ(parser.check("B" + kLong.substr(1)), 1);
  EXPECT_EQ(parser.check("AX" + kLong.substr(2)), 1);
  EXPECT_EQ(parser.check(kLong.substr(0, 50)), 1);
}

TEST(PhilippineVoterCertificate, CutByMonthAndDigits) {
  CPHL_VC parser;
  const std::vector<FieldRow> longRows = {{2, 0, kDoc, ""},
                                          {25, kEnglishPhilippines, "JUAN DELA CRUZ", ""},
                                          {5, 0, "January 5,1990", ""},
                                          {160, 0, "MARRIED", ""},
                                          {17, kEnglishPhilippines, "123 RIZAL ST MANILA", ""}};
  ExpectCases(parser, {
      {kLong, 0, longRows},
      {Utf16(kLong), 0, longRows},
      {kShortRecord, 0,
       {{2, 0, kDoc, ""},
        {25, kEnglishPhilippines, "MARIA SANTOS", ""},
        {5, 0, "05Jan1990", "{DAY}{Month_Ccc}{YEAR}"},
        {160, 0, "SINGLE", ""},
        {17, kEnglishPhilippines, "45 MABINI ST", ""}}},
      // No month at all: the document number stays.
      {"A123 JUAN DELA CRUZ 05 01 1990 SINGLE", 51532, {{2, 0, "A CRUZ 05 01 1990 SINGLE", ""}}},
      // A digit among the last two characters: no address, a failure, no exception.
      {"A123 JUAN January 5, 1990***MARRIED1X", 51532,
       {{2, 0, "uary 5, 1990***MARRIED1X", ""}, {25, kEnglishPhilippines, "JUAN", ""},
        {5, 0, "January 5,1990", ""}, {160, 0, "MARRIED", ""}}},
      {"A123 JUAN January 5", 51532, {}},
      {"", 51532, {}},
  });
}

class PoliceClearance : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = PublishedCodeConvertorSettings();
    auto settings = std::make_shared<CodeConvertorSettings>();
    ASSERT_EQ(settings->Parse(R"({"Main": {"Standards": "PHL_PC"}, "PHL_PC": {},
                                  "ParserSettings": {"PHLClearanceHost": "clearance.example.ph"}})"),
              0);
    PublishCodeConvertorSettings(settings);
  }
  void TearDown() override { PublishCodeConvertorSettings(saved); }
  std::shared_ptr<const CodeConvertorSettings> saved;
  CPHL_PC parser;
  const std::string payload = "JUAN DELA CRUZ\r\nPC-000123\r\nclearance.example.ph/verify-manilapolclearance";
};

TEST_F(PoliceClearance, RecognitionIsByteExact) {
  EXPECT_EQ(parser.check(payload), 0);
  EXPECT_EQ(parser.check(payload + "\r\n"), 1);
  EXPECT_EQ(parser.check(payload.substr(0, payload.size() - 1) + "X"), 1);
  EXPECT_EQ(parser.check("JUAN\nPC\nclearance.example.ph/verify-manilapolclearance"), 1);
  PublishCodeConvertorSettings(nullptr);
  EXPECT_EQ(parser.check(payload), 1);
}

TEST_F(PoliceClearance, LinesWithoutLineFeeds) {
  ExpectCases(parser, {
      {payload, 0,
       {{25, 0, "JUAN DELA CRUZ", ""}, {2, 0, "PC-000123", ""},
        {584, 0, "clearance.example.ph/verify-manilapolclearance", ""}}},
      {"", 51532, {}},
  });
}

TEST(PoliceClearanceEight, ThreeLines) {
  CPHL_PC8 parser;
  ExpectCases(parser, {
      {"JUAN DELA CRUZ\nPC-000123\n01/01/1980", 0,
       {{25, 0, "JUAN DELA CRUZ", ""}, {2, 0, "PC-000123", ""}, {5, 0, "01/01/1980", ""}}},
      {"JUAN DELA CRUZ", 0, {}},
      {"", 51532, {}},
  });
}

}  // namespace
