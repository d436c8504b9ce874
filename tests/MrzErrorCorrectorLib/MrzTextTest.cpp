// Parsing lines by a format, scoring and choosing, the correction pass and
// the derived fields.
#include <gtest/gtest.h>

#include "MrzErrorCorrectorLib/ChecksumCorrectors.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/IFieldCorrector.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzTestData.h"

using namespace mrz_error_corrector;

namespace {

// The static pointer holds the format table after the function returns, so the reference given to
// the caller stays valid while the holder keeps handing out the same table. An unknown name
// throws, which fails the test instead of returning a dangling description.
const MrzFormatDescription& format(const std::string& name) {
  static std::shared_ptr<const MrzFormats> formats;
  mrz_test::loadFormats();
  formats = MrzCorrectorInfo::instance()->formats();
  for (const auto& d : formats->descriptions)
    if (d.formatName == name) return d;
  throw std::invalid_argument(name);
}

TEST(MrzTextTest, LineGeometryMustMatch) {
  const auto& td1 = format("ID1_ICAO");
  const auto two = candidateLinesFromText(std::string(60, '<'));
  EXPECT_FALSE(MrzText(two, td1).isSupported());
  auto short1 = candidateLinesFromText(std::string(90, '<'));
  // The count of three lines still fits here and only one line is 29 characters long instead of
  // 30. The text must be refused, yet it keeps its lines.
  short1[0] = short1[0].slice(0, 29);
  const MrzText t(short1, td1);
  EXPECT_FALSE(t.isSupported());
  EXPECT_EQ(t.lines.size(), 3u);
}

// A filler in the check digit's place (index 14, counting from 0) says that the number runs on
// into the optional data. The number then takes indexes 5 to 17, its check digit 9 sits at 18, the
// closing filler at 19, and the optional data shrinks to the ten characters from 20 on.
TEST(MrzTextTest, LongDocumentNumberRearrangesTheFields) {
  const auto& td1 = format("ID1_ICAO");
  const std::string upper = "I<UTOD23145890<7349<<<<<<<<<<<";
  const std::string rest = "7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  const MrzText t(candidateLinesFromText(upper + rest), td1);
  EXPECT_EQ(t.field({2, 0}).text, "D23145890<734");
  EXPECT_EQ(t.field({2, 0}).description.corrector->getMask().size(), 13u);
  EXPECT_EQ(t.field({80, 0}).text, "9");
  EXPECT_EQ(t.field({-100, 0}).text, "<");
  EXPECT_FALSE(t.field({-100, 0}).description.parse);
  EXPECT_EQ(t.field({36, 0}).text, "<<<<<<<<<<");
  EXPECT_EQ(t.field({36, 0}).description.locations[0].pos, 20);
  const auto finalKeys = t.field({84, 0}).description.checksumCorrector->getFields();
  // The closing filler has the value 0 but still uses up one step of the repeating 7, 3, 1
  // weights. Without its key in the list, the weights of the later fields would shift and the
  // final digit would no longer match.
  EXPECT_EQ(finalKeys[2], (MrzFieldKey{-100, 0}));
  EXPECT_TRUE(t.field({84, 0}).description.checksumCorrector->check(t));
  // The format's own corrector keeps its list.
  EXPECT_EQ(td1.fields.back().key.type, 25);

  // Each variant departs from the long number in one point: only one character after the filler,
  // the document code AC, or the state RUS. All of them must keep the plain nine-character number.
  for (const std::string other :
       {"I<UTOD23145890<7<<<<<<<<<<<<<<", "ACUTOD23145890<7349<<<<<<<<<<<", "I<RUSD23145890<7349<<<<<<<<<<<"}) {
    const MrzText same(candidateLinesFromText(other + rest), td1);
    EXPECT_EQ(same.field({2, 0}).text, "D23145890") << other;
  }
}

TEST(MrzTextTest, ScoreAndChoice) {
  const auto& td3 = format("ID3_PASS_ICAO");
  const auto& mrvA = format("ID3_VISA_A_ICAO");
  const auto lines = candidateLinesFromText(
      "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10");
  const MrzText passport(lines, td3);
  // The 100 counts per character: two for P<, three for UTO and one for F make 600.
  EXPECT_EQ(passport.score(), 600);  // document code, state and sex at 100 each
  EXPECT_EQ(MrzText(lines, mrvA).score(), 0);
  // The visa format stands first in the list, so the passport has to win by its score and not by
  // its place.
  EXPECT_EQ(chooseBestFormat(lines, {&mrvA, &td3}).formatName, "ID3_PASS_ICAO");
  // A score of 0 is no match, even when no other format competes.
  EXPECT_FALSE(chooseBestFormat(lines, {&mrvA}).isSupported());
  EXPECT_EQ(passport.allDocumentCodes().count("P<"), 1u);
}

TEST(MrzTextTest, CorrectionPassAndDerivedFields) {
  const auto& td3 = format("ID3_PASS_ICAO");
  auto lines = candidateLinesFromText(
      "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10");
  // The second digit of the number read as 'B' or '8'.
  lines[1][1] = {{'B', 95}, {'8', 92}};
  MrzText t(lines, td3);
  // Before correction the text follows the most probable reading. B counts 11 and 8 counts 8, both
  // with weight 3, so the sum is 325 instead of 316 and gives 5, while the line carries the check
  // digit 6. Only the less probable 8 satisfies it.
  EXPECT_EQ(t.field({2, 0}).text, "LB98902C3");
  t.correctAll();
  EXPECT_EQ(t.field({2, 0}).text, "L898902C3");
  EXPECT_NE(t.composeText().find("^L898902C36UTO"), std::string::npos);
  t.generateDerivedFields();
  EXPECT_EQ(t.field({35, 0}).text, "ID-3");
  EXPECT_EQ(t.field({8, 0}).text, "ERIKSSON");
  // Positions count from 0: the surname fills 5 to 12, two fillers follow, and the given names
  // start at 15.
  EXPECT_EQ(t.field({8, 0}).description.locations[0].pos, 5);
  EXPECT_EQ(t.field({9, 0}).text, "ANNA MARIA");
  EXPECT_EQ(t.field({9, 0}).description.locations[0].pos, 15);
  const size_t count = t.fields.size();
  // Refreshing after the derived fields exist must not append them a second time.
  t.refreshFieldTexts();
  EXPECT_EQ(t.fields.size(), count);
}

TEST(MrzTextTest, ChipStyleStringOfChineseCards) {
  MrzText t;
  t.formatName = "X";
  t.formatSize = MrzSize_ID1;
  t.mrzStringIcaoRfid = true;
  const std::pair<MrzFieldKey, std::string> values[] = {{{0, 0}, "CS"},     {{2, 0}, "12345678"}, {{80, 0}, "1"},
                                                        {{5, 0}, "800101"}, {{81, 0}, "2"},       {{3, 0}, "300101"},
                                                        {{82, 0}, "3"}};
  // The text has no lines at all, so the generated string can draw only on these field values.
  for (const auto& [key, text] : values) {
    MrzTextField f;
    f.description.key = key;
    f.text = text;
    t.fields.push_back(f);
  }
  t.generateDerivedFields();
  const std::string chip = t.field({464, 0}).text;
  // Both halves are 44 characters: 5 + 39 in the first, and 9 + 1 + 3 + 7 + 1 + 7 + 16 in the
  // second. The eight-digit number is padded to nine, and fillers stand where nationality and sex
  // would be.
  EXPECT_EQ(chip, "CSCHN" + std::string(39, '<') + "^12345678<1<<<8001012<3001013" + std::string(16, '<'));
  EXPECT_EQ(chip.find('^'), 44u);
  EXPECT_EQ(chip.size() - chip.find('^') - 1, 44u);
}

}  // namespace
