// The PLF payload, Palau identity cards, Puerto Rico records and Kosovo
// licences.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/PLF_PLW_PRI_RKS.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kWeight = 14, kEyes = 15, kHair = 16, kStamp = 96, kAddressLocation = 189, kArrival = 646;

// All ten keys; "tg" holds a number with a code and a bare one.
const std::string kForm =
    "eyJ0cyI6IjIwMjYtMDMtMDFUMTA6MDA6MDBaIiwiaWQiOiJQTEYtMDAwMSIsInJmIjoiUjc3IiwibG4iOiJET0UiLCJmbiI6IkpBTkUiLCJk"
    "aSI6IlgxMjM0NTY3IiwidGciOlt7ImNvZGUiOiIrMzAiLCJudW1iZXIiOiIyMTAwMDAwMDAwIn0seyJudW1iZXIiOiI2OTAwMDAwMDAwIn1d"
    "LCJhYyI6IjEiLCJhZCI6IjIwMjYtMDMtMDIiLCJxZSI6IjEiLCJxYSI6IjEgRVhBTVBMRSBTVFJFRVQifQ==";
// The same without "qe" and with a timestamp of 9 characters.
const std::string kFormWithoutQe =
    "eyJ0cyI6IjIwMjYtMDMtMCIsImlkIjoiUExGLTAwMDEiLCJyZiI6IlI3NyIsImxuIjoiRE9FIiwiZm4iOiJKQU5FIiwiZGkiOiJYMTIzNDU2"
    "NyIsInRnIjpbeyJjb2RlIjoiKzMwIiwibnVtYmVyIjoiMjEwMDAwMDAwMCJ9LHsibnVtYmVyIjoiNjkwMDAwMDAwMCJ9XSwiYWMiOiIxIiwi"
    "YWQiOiIyMDI2LTAzLTAyIiwicWEiOiIxIEVYQU1QTEUgU1RSRUVUIn0=";

TEST(Plf, RecognitionAndFields) {
  CPLF plf;
  EXPECT_EQ(plf.check(kForm), 0);
  EXPECT_EQ(plf.check(kFormWithoutQe), 1);
  EXPECT_EQ(plf.check("e30="), 1);  // {}
  EXPECT_EQ(plf.check("not base64!"), 1);
  auto parser = std::make_shared<CPLF>();
  RunCases({{"all keys", parser, kForm, 0,
             {{kStamp, 0, "2026-03-01T10:00:00Z"},
              {kIdentifier, 0, "PLF-0001"},
              {kReference, 0, "R77"},
              {kSurname, 0, "DOE"},
              {kGiven, 0, "JANE"},
              {kNumber, 0, "X1234567"},
              {kAddressLocation, 0, "1 EXAMPLE STREET"},
              {kArrival, 0, "2026-03-02"},
              {kIssue, 0, "2026-03-01"}}},
            {"read without the ten keys; short timestamp", parser, kFormWithoutQe, 0,
             {{kSurname, 0, "DOE"}, {kIssue, 0, "<none>"}}},
            {"empty object", parser, "e30=", -1, {}},
            {"array", parser, "WzFd", -1, {}},
            {"empty", parser, "", -1, {}}});

  FieldList list;
  ASSERT_EQ(plf.parse(kForm, *list), 0);
  std::vector<std::string> phones;
  for (uint32_t i = 0; i < list->nFields; ++i)
    if (list->pArrayFields[i].FieldType == kPhone) phones.push_back(list->pArrayFields[i].Buf_Text);
  EXPECT_EQ(phones, (std::vector<std::string>{"(+30)2100000000", "6900000000"}));
}

TEST(PlwId, RecognitionAndFields) {
  const std::string card =
      "FSNJANE\nMDNn/a\nLSNDOE\nSEXF\nHGT070\nWGT130\nHRCBRO\nEYCBLU\nIDN0012345\nDOB01/02/1990\nDOI03/04/2020\n"
      "DOE03/04/2030";
  CPLW_ID plw;
  EXPECT_EQ(plw.check(card), 0);
  EXPECT_EQ(plw.check("X" + card), 1);
  EXPECT_EQ(plw.check("FSNJANE\nLSNROE\nSEXF\nHGT070\nWGT130\nHRCBRO\nEYCBLU\nIDN1\nDOB1\nDOI1"), 1);
  auto parser = std::make_shared<CPLW_ID>();
  RunCases({{"card", parser, card, 0,
             {{kGiven, 0, "JANE"},
              {kMiddle, 0, "<none>"},
              {kSurname, 0, "DOE"},
              {kSex, 0, "F"},
              {kHeight, 0, "70"},
              {kWeight, 0, "130"},
              {kHair, 0, "BRO"},
              {kEyes, 0, "BLU"},
              {kNumber, 0, "0012345"},
              {kBirth, 0, "01/02/1990"},
              {kIssue, 0, "03/04/2020"},
              {kExpiry, 0, "03/04/2030"}}},
            {"middle name kept, height of zeros kept", parser, "FSNJANE\nMDNANN\nLSNDOE\nHGT000\nDOE1", 0,
             {{kMiddle, 0, "ANN"}, {kHeight, 0, "000"}, {kExpiry, 0, "1"}}},
            {"empty", parser, "", -1, {}}});
}

// A 220-byte record: the given pieces, then a last piece of A, stars and BC.
std::string PriRecord(const std::string& pieces) {
  return pieces + "A" + std::string(220 - pieces.size() - 3, '*') + "BC";
}

TEST(Pri, RecognitionAndLayouts) {
  const std::string sexAfterCit = PriRecord("123456789-123120301-JUAN-null-PEREZ-CIT-F-509-150-BRO-X-");
  const std::string restriction = PriRecord("123456789-123120301-MARIA-LOPEZ-CIT-B-X-F-502-120-GRN-");
  CPRI pri;
  EXPECT_EQ(pri.check(sexAfterCit), 0);
  EXPECT_EQ(pri.check(restriction), 0);
  EXPECT_EQ(pri.check(sexAfterCit.substr(0, 219)), 1);
  EXPECT_EQ(pri.check(sexAfterCit.substr(0, 217) + "XBC"), 1);  // four characters besides the stars
  std::string noCit = sexAfterCit;
  noCit.replace(noCit.find("CIT"), 3, "CIX");
  EXPECT_EQ(pri.check(noCit), 1);
  auto parser = std::make_shared<CPRI>();
  RunCases({{"sex after CIT, null skipped", parser, sexAfterCit, 0,
             {{kNumber, 0, "123456789"},
              {kExpiry, 0, "123120301"},
              {kName, 20490, "JUAN PEREZ"},
              {kRestriction, 0, "<none>"},
              {kSex, 0, "F"},
              {kHeight, 0, "509"},
              {kWeight, 0, "150"},
              {kEyes, 0, "BRO"}}},
            {"restriction code, sex two pieces later", parser, restriction, 0,
             {{kName, 20490, "MARIA LOPEZ"}, {kRestriction, 0, "B"}, {kSex, 0, "F"}, {kEyes, 0, "GRN"}}},
            {"short expiry dropped", parser, "1-2020-A-CIT-M-5-6-BROWN-x-y", 0,
             {{kExpiry, 0, "<none>"}, {kEyes, 0, "BRO"}}},
            {"too few pieces after CIT", parser, "1-2-3-4-5-6-7-CIT-M-5-6", -1, {{kNumber, 0, "<none>"}}},
            {"no CIT", parser, noCit, -1, {}},
            {"fewer than ten pieces", parser, "1-2-CIT-M-5-6-7-8", -1, {}}});
}

TEST(RksDl, RecognitionAndFields) {
  CRKS_DL rks;
  EXPECT_EQ(rks.check("D1DLRKS01234567891122334455667"), 0);
  EXPECT_EQ(rks.check("D1RKS01234567891122334455XXXXX"), 0);
  EXPECT_EQ(rks.check("D1RKS01234567891122334455XXXX"), -1);
  EXPECT_EQ(rks.check("D2RKS01234567891122334455XXXXX"), -1);
  auto parser = std::make_shared<CRKS_DL>();
  RunCases({{"DL prefix", parser, "D1DLRKS01234567891122334455667", 0,
             {{kNumber, 0, "0123456789"}, {kPersonal, 0, "1122334455"}}},
            {"short: only the whole numbers", parser, "D1RKS0123456789112", 0,
             {{kNumber, 0, "0123456789"}, {kPersonal, 0, "<none>"}}},
            {"no RKS", parser, "D1XYZ0123456789", -1, {}}});
}

}  // namespace
