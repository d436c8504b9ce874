// Swiss, Chilean and Ivorian payloads.
#include "codeconvertor/countries/CHE_CHL_CIV.h"

#include <gtest/gtest.h>

#include <memory>

#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/ParserCases.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

// "B" of the project's licence-category table: issue and expiry types.

TEST(SwissLicence, FourPieces) {
  CCHE_DL parser;
  ExpectCases(parser, {
      {"MULLER;ANNA;01.02.1980;123456", 0,
       {{8, 4108, "MULLER", ""}, {9, 4108, "ANNA", ""}, {5, 0, "01.02.1980", ""}, {2, 0, "123456", ""}}},
      {"MULLER;ANNA", 0, {}},
  });
}

TEST(ChileFixed, Positions) {
  CCHL parser;
  const std::string payload = std::string("123456789K") + std::string(9, ' ') + "PE\xD1" "A JUAN" +
                              std::string(21, ' ') + "CHL" + "300101" + "A012345678";
  ExpectCases(parser, {
      {payload, 0,
       {{7, 0, "123456789", ""}, {83, 0, "K", ""}, {25, 13322, "PE\xC3\x91" "A JUAN", ""}, {26, 0, "CHL", ""},
        {3, 0, "300101", ""}, {2, 0, "A012345678", ""}}},
      {payload.substr(0, 51), 0,
       {{7, 0, "123456789", ""}, {83, 0, "K", ""}, {25, 13322, "PE\xC3\x91" "A JUAN", ""}}},
  });
}

class ChileIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = PublishedCodeConvertorSettings();
    auto settings = std::make_shared<CodeConvertorSettings>();
    ASSERT_EQ(settings->Parse(R"({"Main": {"Standards": "CHL_ID"}, "CHL_ID": {},
                                  "ParserSettings": {"CHLDocStatusHost": "status.registry.example"}})"),
              0);
    PublishCodeConvertorSettings(settings);
  }
  void TearDown() override { PublishCodeConvertorSettings(saved); }
  std::shared_ptr<const CodeConvertorSettings> saved;
  CCHL_ID parser;
  const std::string url = "https://status.registry.example/docstatus?RUN=12345678-5&type=CEDULA&serial=A01234567";
};

TEST_F(ChileIdentity, RecognitionFollowsTheHostSetting) {
  EXPECT_EQ(parser.check(url + "&mrz=A012345678580010172601017"), 0);
  EXPECT_EQ(parser.check(url), 1);  // no "&mrz="
  EXPECT_EQ(parser.check("http://status.registry.example/docstatus?RUN=1&type=&serial=&mrz="), 1);
  EXPECT_EQ(parser.check("https://other.example/docstatus?RUN=1&type=&serial=&mrz="), 1);
  PublishCodeConvertorSettings(nullptr);
  EXPECT_EQ(parser.check(url + "&mrz=A012345678580010172601017"), 1);  // no host configured
}

TEST_F(ChileIdentity, QueryAndMrzFields) {
  const std::string full = url + "&mrz=A012345678580010172601017";
  ExpectCases(parser, {
      {full, 0,
       {{584, 0, full, ""}, {7, 0, "12345678-5", ""}, {2, 0, "A01234567", ""}, {2, 0, "A01234567", ""},
        {80, 0, "8", ""}, {5, 0, "580010", ""}, {81, 0, "1", ""}, {3, 0, "726010", ""}, {82, 0, "1", ""}}},
      // A short MRZ part: only the rows that fit.
      {url + "&mrz=A0123456785800", 0,
       {{584, 0, url + "&mrz=A0123456785800", ""}, {7, 0, "12345678-5", ""}, {2, 0, "A01234567", ""},
        {2, 0, "A01234567", ""}, {80, 0, "8", ""}}},
      {"", 51532, {}},
  });
}

TEST(IvorianLicence, CategoryEntries) {
  CCIV parser;
  ExpectCases(parser, {
      {"a|DL123|c|d|e|f|B 01-02-2020 Indefini|B 01-02-2020 01-02-2030", 0,
       {{2, 0, "DL123", ""}, {kBIssue, 0, "01-02-2020", ""}, {kBExpiry, 0, "PERMANENT", "{WORD}"},
        {kBIssue, 0, "01-02-2020", ""}, {kBExpiry, 0, "01-02-2030", ""}}},
      // A "/" issue date, an entry of 17 characters and an unknown category add nothing.
      {"a|DL123|c|d|e|f|B 01/02/2020 Indefini|B 01-02-2020 Ind.|Q 01-02-2020 Indefini", 0, {{2, 0, "DL123", ""}}},
      {"a|DL123|c|d|e|f", 0, {{2, 0, "DL123", ""}}},  // six pieces
      {"a|DL123", 0, {}},
  });
}

TEST(IvorianRegistration, LabelledLines) {
  CCIV_RC parser;
  const std::string payload =
      "Immat.:1234AB01\r\nN\xB0 S\xE9rie:VF1AB000123456789\r\nValidit\xE9:01/01/2030\r\nN\xB0 Ordre:000123\r\n";
  EXPECT_EQ(parser.check(payload), 0);
  EXPECT_EQ(parser.check("Immat.:1\r\nN\xC2\xB0 S\xC3\xA9rie:V\r\nValidit\xC3\xA9:0\r\nN\xC2\xB0 Ordre:1\r\n"), 1);
  ExpectCases(parser, {
      {payload, 0,
       {{57, 0, "1234AB01", ""}, {147, 0, "VF1AB000123456789", ""}, {3, 0, "01/01/2030", ""},
        {2, 0, "000123", ""}}},
      {"", 51532, {}},
  });
}

TEST(IvorianIdentity, ThirteenPieces) {
  CCIV_TID parser;
  const std::string head = "AWA#KONAN#01/01/1990#ABIDJAN#KONAN#YAO#KOUAME#AYA#ENSEIGNANT#BOUAKE#IVOIRIENNE#";
  const std::vector<FieldRow> people = {
      {9, kFrench, "AWA", ""},       {8, kFrench, "KONAN", ""},      {5, 0, "01/01/1990", ""},
      {6, kFrench, "ABIDJAN", ""},   {501, kFrench, "KONAN", ""},    {502, kFrench, "YAO", ""},
      {499, kFrench, "KOUAME", ""},  {500, kFrench, "AYA", ""},      {50, kFrench, "ENSEIGNANT", ""},
      {77, kFrench, "BOUAKE", ""},   {11, kFrench, "IVOIRIENNE", ""}};
  auto with = [&people](std::vector<FieldRow> more) {
    std::vector<FieldRow> all = people;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  ExpectCases(parser, {
      {head + "02/02/2020#C0012345", 0, with({{4, 0, "02/02/2020", ""}, {2, 0, "C0012345", ""}})},
      {head + "02/02/202#C0012345", 0, with({{2, 0, "C0012345", ""}})},          // 9 characters: dropped
      {head + "02/02/2020XY#C0012345", 0, with({{4, 0, "02/02/2020", ""}, {2, 0, "C0012345", ""}})},  // cut
      {"", 51532, {}},
  });
}

TEST(IvorianRegistrationSecond, Pieces) {
  CCIV_RC1 parser;
  ExpectCases(parser, {
      {"R123|KONAN AWA|x|1234AB01|y|VF1AB000123456789", 0,
       {{2, 0, "R123", ""}, {463, 0, "KONAN AWA", ""}, {57, 0, "1234AB01", ""}, {147, 0, "VF1AB000123456789", ""}}},
      {"R123|KONAN", 0, {}},
      {"", 51532, {}},
  });
}

}  // namespace
