// Canadian payloads.
#include "codeconvertor/countries/CAN.h"

#include <gtest/gtest.h>

#include "codeconvertor/countries/ParserCases.h"
#include "common/text/TextSplit.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

const std::string kTrack1 = "%BCVICTORIA^DOE,$JOHN^1234 MAIN ST$VICTORIA BC  V8W 1A1^?";
const std::string kTrack3 = "%0AV8W1A1     5 R1          E1  M180080BROBLUS123456789?";
std::string Stripe(const std::string& birth) { return kTrack1 + ";6360281234567=2603" + birth + "?" + kTrack3; }
const std::string kTrackAddress = "1234 MAIN ST VICTORIA BC  V8W 1A1";

TEST(CanadaHealthCard, FixedPositions) {
  CCAN_HC parser;
  const std::string card = "@ON HC 0001123456789          SMITH,JOHN                  19800101 2020010120300101";
  EXPECT_EQ(parser.check(card), 0);
  EXPECT_EQ(parser.check(" " + card), 1);
  ExpectCases(parser, {
      {card, 0,
       {{193, 0, "123456789", ""}, {25, 0, "SMITH,JOHN", ""}, {5, 0, "19800101", ""}, {4, 0, "20200101", ""},
        {3, 0, "20300101", ""}}},
      {card.substr(0, 70), 0, {{193, 0, "123456789", ""}, {25, 0, "SMITH,JOHN", ""}, {5, 0, "19800101", ""}}},
      {"", 0, {}},
  });
}

TEST(CanadaStripeLicence, Tracks) {
  CCAN_BC parser;
  EXPECT_EQ(parser.check(Stripe("19800229")), 0);
  EXPECT_EQ(parser.check("%BD" + Stripe("19800229").substr(3)), 1);
  const std::vector<FieldRow> person = {{8, 0, "DOE", ""}, {9, 0, "JOHN", ""}, {17, 0, kTrackAddress, ""}};
  auto full = [&person](const std::string& birth, const std::string& expiry) {
    std::vector<FieldRow> rows = person;
    rows.insert(rows.end(), {{2, 0, "1234567", ""}, {3, 0, expiry, ""}, {5, 0, birth, ""}, {12, 0, "M", ""},
                             {13, 0, "180", ""}, {14, 0, "080", ""}, {16, 0, "BRO", ""}, {15, 0, "BLU", ""},
                             {19, 0, "S123456789", ""}});
    return rows;
  };
  ExpectCases(parser, {
      // A 29 February birthday expires on 1 March.
      {Stripe("19800229"), 0, full("19800229", "260301")},
      {Stripe("19800329"), 0, full("19800329", "260329")},
      // No "=" after the issuer number: names and address only.
      {kTrack1 + ";6360281234567?", 0, person},
      // No "?;": names only.
      {"%BCVICTORIA^DOE,$JOHN^1234 MAIN ST", 0, {{8, 0, "DOE", ""}, {9, 0, "JOHN", ""}}},
      // No comma in the name, or no end of name at all: nothing.
      {"%BCVICTORIA^DOE JOHN^X?;636028", 51532, {}},
      {"%BCVICTORIA^DOE,JOHN", 51532, {}},
      // No second "^": the name ends at the first digit.
      {"%BCVICTORIA^DOE,JOHN 12 MAIN?;636028", 0,
       {{8, 0, "DOE", ""}, {9, 0, "JOHN", ""}, {17, 0, "2 MAIN", ""}}},
  });
}

TEST(CanadaStripeLicence, NameStartNeverBeyondSixteen) {
  CCAN_BC parser;
  FieldList list;
  // The first "^" at 20: the name starts at 16.
  EXPECT_EQ(parser.parse("%BCABCDEFGHIJKLMX,YZ^DOE,JOHN^", *list), 0);
  EXPECT_EQ(ValueOf(*list, 8), "X");
  EXPECT_EQ(ValueOf(*list, 9), "YZ");
}

TEST(CanadaStripeLicence, NumberRunsToTheEndWhenEqualsFollowsAtOnce) {
  CCAN_BC parser;
  FieldList list;
  EXPECT_EQ(parser.parse(kTrack1 + ";636028=2603", *list), 0);
  EXPECT_EQ(ValueOf(*list, 2), "=2603");
}

TEST(CanadaIdentity, Labels) {
  CCAN_ID parser;
  EXPECT_EQ(parser.check("IDX1\\LNDOE\\FNJANE\\DB1990\\"), 0);
  EXPECT_EQ(parser.check("IDX1\\LNDOE\\FNJANE"), 1);
  ExpectCases(parser, {
      {"IDX1234567\\LNDOE\\FNJANE\\DB19900101\\", 0,
       {{2, 0, "X1234567", ""}, {8, 0, "DOE", ""}, {9, 0, "JANE", ""}, {5, 0, "19900101", ""}}},
      {"", 0, {}},
  });
}

TEST(CanadaHealthInsurance, TaggedLines) {
  CCAN_QHIC parser;
  const std::string card = "\nCNAMDOEJ80010112\nCPRNDOE\nCNOMJOHN\nCSEQ01\nCEXP2030-01\nCDTN1980-01-01\nCSEXM\n";
  EXPECT_EQ(parser.check(card), 0);
  EXPECT_EQ(parser.check(card.substr(1)), 1);  // no leading line feed
  EXPECT_EQ(parser.check(replaceSubstrings(card, "CSEQ", "CSEC")), 1);
  ExpectCases(parser, {
      {card, 0,
       {{19, 0, "DOEJ80010112", ""}, {8, 0, "DOE", ""}, {9, 0, "JOHN", ""}, {3, 0, "2030-01", ""},
        {5, 0, "1980-01-01", ""}, {12, 0, "M", ""}}},
      {"", 51532, {}},
  });
}

TEST(CanadaBirthCertificate, Layouts) {
  CCAN_COB parser;
  const std::string mask = "{MONTH_CCC_Ccc} {DAY_D_DD} {YEAR}";
  std::string fixed = std::string("DOE").append(37, ' ') + std::string("JOHN").append(76, ' ') + "01JAN1980" + "M" +
                      std::string("TORONTO").append(43, ' ') + "ON" + "05JAN1980" +
                      std::string("REG-1").append(20, ' ') + "06JAN1980" + "BK77";
  ExpectCases(parser, {
      {"DOE,JOHN,01JAN1980,M,TORONTO,05JAN1980,REG-1,06JAN1980,BK77", 0,
       {{8, 0, "DOE", ""}, {9, 0, "JOHN", ""}, {5, 0, "01JAN1980", ""}, {12, 0, "M", ""},
        {6, 0, "TORONTO", ""}, {70, 0, "05JAN1980", ""}, {57, 0, "REG-1", ""}, {4, 0, "06JAN1980", ""},
        {165, 0, "BK77", ""}}},
      // Dates written with a comma: two pieces joined again, province named.
      {"DOE,JOHN,JAN 1,1980,M,TORONTO,ON,JAN 5,1980,REG-1,JAN 6,1980,BK77", 0,
       {{8, 0, "DOE", ""}, {9, 0, "JOHN", ""}, {5, 0, "JAN 1 1980", mask}, {12, 0, "M", ""},
        {6, 0, "TORONTO", ""}, {65, 0, "Ontario", ""}, {70, 0, "JAN 5 1980", mask}, {57, 0, "REG-1", ""},
        {4, 0, "JAN 6 1980", mask}, {165, 0, "BK77", ""}}},
      // An unknown state code stays.
      {"DOE,JOHN,JAN 1,1980,M,TORONTO,XX,JAN 5,1980,REG-1,JAN 6,1980,BK77", 0,
       {{8, 0, "DOE", ""}, {9, 0, "JOHN", ""}, {5, 0, "JAN 1 1980", mask}, {12, 0, "M", ""},
        {6, 0, "TORONTO", ""}, {65, 0, "XX", ""}, {70, 0, "JAN 5 1980", mask}, {57, 0, "REG-1", ""},
        {4, 0, "JAN 6 1980", mask}, {165, 0, "BK77", ""}}},
      {"A,B,C,D,E,F,G,H", 0, {}},        // eight pieces: no layout
      {"A,B,C,D,E,F,G,H,I,J,K", 0, {}},  // eleven: the long layout, below its twelve pieces
      {fixed, 0,
       {{8, 0, "DOE", ""}, {9, 0, "JOHN", ""}, {5, 0, "01JAN1980", ""}, {12, 0, "M", ""},
        {6, 0, "TORONTO", ""}, {65, 0, "Ontario", ""}, {70, 0, "05JAN1980", ""}, {57, 0, "REG-1", ""},
        {4, 0, "06JAN1980", ""}, {165, 0, "BK77", ""}}},
      {"", 51532, {}},
  });
}

}  // namespace
