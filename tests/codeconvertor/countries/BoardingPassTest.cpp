// The bar-coded boarding pass, with a fixed clock.
#include "codeconvertor/countries/BoardingPass.h"

#include <gtest/gtest.h>

#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/ParserCases.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

// IATA Resolution 792, Attachment B, example 1 (mandatory items only).
const std::string kExample1 = "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100";
// The same flight with a version-6 unique block (issued on day 325 of a year
// ending in 6) and a repeated block with ticket and frequent-flyer items.
const std::string kUnique = ">618" "0OO" "6325" "B" "AC " "0014123456789";
const std::string kRepeated = "2A" "014" "1234567890" "0" "1" "AC " "LH " "1234567890123   " "0" "20K" "Y";
const std::string kConditional =
    "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 148" + kUnique + kRepeated + "^100";

std::tm Day(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return t;
}

class BoardingPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = PublishedCodeConvertorSettings();
    auto settings = std::make_shared<CodeConvertorSettings>();
    ASSERT_EQ(settings->Parse(R"({"Main": {"Standards": "BoardingPass"}, "BoardingPass": {},
        "Airports": {"YUL": "Montreal-Trudeau International", "FRA": "Frankfurt am Main"},
        "Airlines": {"AC": "Air Canada", "LH": "Lufthansa"}})"),
              0);
    PublishCodeConvertorSettings(settings);
  }
  void TearDown() override { PublishCodeConvertorSettings(saved); }
  void At(int year) {
    parser.clock = [year] { return Day(year, 6, 15); };
  }
  std::shared_ptr<const CodeConvertorSettings> saved;
  BoardingPass parser;
};

const std::vector<FieldRow> kMandatory2025 = {
    {25, 0, "DESMARAIS/LUC", ""}, {365, 0, "E", ""},   {352, 0, "ABC123", ""},
    {353, 0, "YUL", ""},          {455, 0, "Montreal-Trudeau International", ""},
    {354, 0, "FRA", ""},          {456, 0, "Frankfurt am Main", ""},
    {355, 0, "AC 0834", ""},      {694, 0, "AC", ""},  {693, 0, "834", ""},
    {356, 0, "22112025", ""},     {366, 0, "J", ""},   {357, 0, "1A", ""},
    {367, 0, "25", ""}};

TEST_F(BoardingPassTest, Recognition) {
  EXPECT_EQ(parser.check(kExample1), 0);
  EXPECT_EQ(parser.check(kConditional), 0);
  auto with = [](size_t at, const std::string& text) {
    std::string changed = kExample1;
    changed.replace(at, text.size(), text);
    return changed;
  };
  const std::pair<std::string, int> cases[] = {
      {with(0, "ANSI"), 1},          {with(1, "ANSI"), 1},       {with(2, "ANSI"), 0},
      {with(19, "ANSI"), 0},         {kExample1 + "ANSI", 1},    {"MON" + kExample1.substr(3), 1},
      {with(1, "5"), 1},             {with(1, "0"), 0},          {with(44, "000"), 1},
      {with(44, "367"), 1},          {with(44, "366"), 0},       {with(44, "   "), 1},
      {with(30, "YuL"), 1},          {with(2, "D1S"), 0},        {with(6, "1"), 1},
      {kExample1.substr(0, 47), 1},  {"X" + kExample1.substr(1), 1},
  };
  for (const auto& [payload, expected] : cases) EXPECT_EQ(parser.check(payload), expected) << payload;
}

TEST_F(BoardingPassTest, MandatoryItemsOfExampleOne) {
  At(2025);
  ExpectCases(parser, {{kExample1, 0, kMandatory2025}});
}

TEST_F(BoardingPassTest, ConditionalItems) {
  At(2026);
  std::vector<FieldRow> rows = kMandatory2025;
  rows[10] = {356, 0, "22112026", ""};
  rows.insert(rows.end(), {{358, 0, "21112026", ""},
                           {368, 0, "AC", ""},
                           {457, 0, "Air Canada", ""},
                           {369, 0, "014", ""},
                           {370, 0, "1234567890", ""},
                           {498, 0, "0", ""},
                           {371, 0, "LH", ""},
                           {458, 0, "Lufthansa", ""},
                           {372, 0, "1234567890123", ""},
                           {373, 0, "20K", ""},
                           {462, 0, "Y", ""}});
  ExpectCases(parser, {{kConditional, 0, rows}});
}

TEST_F(BoardingPassTest, IssueYearBehindTheClockAndFlightInTheNextYear) {
  // In 2025 a year digit 6 means 2016; day 325 of 2016 is 20 November and
  // the flight (day 326) is counted from the year of issue.
  At(2025);
  FieldList list;
  ASSERT_EQ(parser.parse(kConditional, *list), 0);
  EXPECT_EQ(ValueOf(*list, 358), "20112016");
  EXPECT_EQ(ValueOf(*list, 356), "21112016");
  // Issued on day 360, flying on day 5: the next year.
  std::string late = kConditional;
  late.replace(late.find("6325"), 4, "5360");
  late.replace(44, 3, "005");
  FieldList next;
  ASSERT_EQ(parser.parse(late, *next), 0);
  EXPECT_EQ(ValueOf(*next, 358), "26122025");
  EXPECT_EQ(ValueOf(*next, 356), "05012026");
}

TEST_F(BoardingPassTest, DatesSeatsAndTruncation) {
  At(2024);
  std::string leap = kExample1;
  leap.replace(44, 3, "060");
  leap.replace(48, 4, "010A");
  leap.replace(52, 5, "00010");
  FieldList list;
  ASSERT_EQ(parser.parse(leap, *list), 0);
  EXPECT_EQ(ValueOf(*list, 356), "29022024");
  EXPECT_EQ(ValueOf(*list, 357), "10A");
  EXPECT_EQ(ValueOf(*list, 367), "1");
  // The short flight number loses its leading zeros only.
  std::string tens = kExample1;
  tens.replace(36, 8, "LH 0400 ");
  FieldList flight;
  ASSERT_EQ(parser.parse(tens, *flight), 0);
  EXPECT_EQ(ValueOf(*flight, 355), "LH 0400");
  EXPECT_EQ(ValueOf(*flight, 693), "400");
  // A blank flight day adds no date; reading goes on.
  std::string blank = kExample1;
  blank.replace(44, 3, "   ");
  FieldList noDate;
  ASSERT_EQ(parser.parse(blank, *noDate), 0);
  EXPECT_EQ(ValueOf(*noDate, 356), "<none>");
  EXPECT_EQ(ValueOf(*noDate, 357), "1A");
  // A cut payload keeps what was read.
  FieldList cut;
  ASSERT_EQ(parser.parse(kExample1.substr(0, 40), *cut), 0);
  EXPECT_EQ(ValueOf(*cut, 354), "FRA");
  EXPECT_EQ(ValueOf(*cut, 355), "<none>");
}

TEST_F(BoardingPassTest, SecondLegAddsNothing) {
  At(2025);
  const std::string twoLegs = "M2" + kExample1.substr(2, 56) + "00" + "DEF456 FRAAMSLH 0400 327Y002B0001 100";
  FieldList list;
  ASSERT_EQ(parser.parse(twoLegs, *list), 0);
  EXPECT_EQ(RowsOf(*list), kMandatory2025);
}

TEST_F(BoardingPassTest, NoTablesNoFields) {
  auto empty = std::make_shared<CodeConvertorSettings>();
  ASSERT_EQ(empty->Parse(R"({"Main": {"Standards": "BoardingPass"}, "Airports": {}, "Airlines": {}})"), 0);
  PublishCodeConvertorSettings(empty);
  FieldList list;
  EXPECT_EQ(parser.parse(kExample1, *list), 1);
  EXPECT_EQ(list->nFields, 0u);
}

}  // namespace
