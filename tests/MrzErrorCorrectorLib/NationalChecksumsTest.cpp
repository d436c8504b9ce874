// A fixture format with the national check digits: a Romanian personal
// number, a Kuwaiti civil identity number and a Luhn-checked number, read
// from one line and repaired from the recognition alternatives.
#include <gtest/gtest.h>

#include "MrzErrorCorrectorLib/ChecksumCorrectors.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"

using namespace mrz_error_corrector;

namespace {

// Positions count from 1 and the fields cover all 30 characters without a gap. Each checksum
// corrector sits on the check digit's field and names in its arguments the type of the field that
// it protects.
const char* const kFixture = R"([{
  "formatName": "TEST_NATIONAL", "formatSize": "ID-1", "linesCount": 1, "lineLength": 30,
  "fields": [
    {"e_type": 7, "line": 1, "pos": 1, "len": 12, "corrector": {"name": "CDigitCorrector"}},
    {"e_type": 195, "line": 1, "pos": 13, "len": 1, "corrector": {"name": "CDigitCorrector"},
     "checksumCorrector": {"name": "CRomaniaChecksumCorrector", "e_arguments": [7]}},
    {"e_type": 142, "line": 1, "pos": 14, "len": 11, "corrector": {"name": "CDigitCorrector"}},
    {"e_type": 43, "line": 1, "pos": 25, "len": 1, "corrector": {"name": "CDigitCorrector"},
     "checksumCorrector": {"name": "CKuwaitChecksumCorrector", "e_arguments": [142]}},
    {"e_type": 2, "line": 1, "pos": 26, "len": 4, "corrector": {"name": "CDigitCorrector"},
     "removeFillersForChecksum": false},
    {"e_type": 80, "line": 1, "pos": 30, "len": 1, "corrector": {"name": "CDigitCorrector"},
     "checksumCorrector": {"name": "CLuhnFormulaChecksumCorrector", "e_arguments": [2]}}
  ]}])";

// Reads as 180010122114 with digit 4, 28001011234 with digit 7, and 7992 with digit 1. For the
// last one, Luhn doubles the 2 and the first 9: 7 + 9 + 9 + 4 = 29, and 1 completes it to 30.
const std::string kLine = "180010122114428001011234779921";

TEST(NationalChecksumsTest, FixtureDigitsHold) {
  std::vector<MrzFormatDescription> formats;
  CJsonMrzFormatDescriptionParser::Parse(kFixture, formats);
  ASSERT_EQ(formats.size(), 1u);
  const MrzText t(candidateLinesFromText(kLine), formats[0]);
  ASSERT_TRUE(t.isSupported());
  for (const MrzFieldKey key : {MrzFieldKey{195, 0}, MrzFieldKey{43, 0}, MrzFieldKey{80, 0}})
    EXPECT_TRUE(t.field(key).description.checksumCorrector->check(t)) << key.type;
}

TEST(NationalChecksumsTest, MisreadDigitsAreRepaired) {
  std::vector<MrzFormatDescription> formats;
  CJsonMrzFormatDescriptionParser::Parse(kFixture, formats);
  auto lines = candidateLinesFromText(kLine);
  // These indexes count from 0, unlike the fixture's positions, so index 13 is the first digit of
  // the Kuwaiti number. Each wrong digit is the more probable one, so only the check digit can
  // bring back the right one.
  lines[0][2] = {{'8', 95}, {'0', 92}};   // Romanian number
  lines[0][13] = {{'7', 95}, {'2', 93}};  // Kuwaiti number
  lines[0][26] = {{'4', 95}, {'9', 94}};  // Luhn-checked number
  MrzText t(lines, formats[0]);
  EXPECT_EQ(t.field({7, 0}).text, "188010122114");
  EXPECT_FALSE(t.field({195, 0}).description.checksumCorrector->check(t));
  t.correctAll();
  EXPECT_EQ(t.field({7, 0}).text, "180010122114");
  EXPECT_EQ(t.field({142, 0}).text, "28001011234");
  EXPECT_EQ(t.field({2, 0}).text, "7992");
  // Comparing the whole line also proves that the repair changed no other character.
  EXPECT_EQ(t.composeText(), kLine);
}

}  // namespace
