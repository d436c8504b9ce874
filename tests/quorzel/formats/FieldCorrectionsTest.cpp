// Corrections of a field's own symbols (mask and alphabet, look-alikes,
// heights) and the date correction.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"
#include "quorzel/formats/vocabulary.h"

namespace {

using namespace qztest;

struct Cand {
  char c;
  uint32_t p;
};

// Replaces the whole candidate list. Four slots are cleared first so that nothing from an earlier
// call survives behind the new count, and a list may therefore hold four entries at most.
void SetCandidates(TSymbolResult& s, const std::vector<Cand>& list) {
  s.CandidatesCount = static_cast<uint32_t>(list.size());
  for (size_t k = 0; k < 4; ++k) s.ListOfCandidates[k] = TSymbolCandidate{};
  for (size_t k = 0; k < list.size(); ++k) {
    s.ListOfCandidates[k].SymbolCode = static_cast<unsigned char>(list[k].c);
    s.ListOfCandidates[k].SymbolProbability = list[k].p;
  }
}

// Gives the candidates as a string in their stored order, stopping at CandidatesCount so that
// unused slots do not show. "8B" thus means that 8 leads and B follows.
std::string Codes(const TSymbolResult& s) {
  std::string out;
  for (uint32_t k = 0; k < s.CandidatesCount; ++k) out += static_cast<char>(s.ListOfCandidates[k].SymbolCode);
  return out;
}

// One field of one symbol on line 1, column 1, with the given mask and
// alphabets.
class OneSymbolField : public ::testing::Test {
 protected:
  // Parts count columns from one, so {1, 1} is the first column with a length of one symbol. Each
  // alphabet is named by the letter a mask uses for it: C for letters, D for digits and S for the
  // filler.
  void Configure(const std::string& mask) {
    field_.CountPartsInStr[0] = 1;
    field_.PartsInStr[0][0] = TFieldPart{1, 1};
    field_.MaskField = mask;
    SetAlphabet(0, 'C', "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    SetAlphabet(1, 'D', "0123456789");
    SetAlphabet(2, 'S', "<");
  }
  void SetAlphabet(int i, char name, const char* values) {
    field_.FAlphabet[static_cast<size_t>(i)].apName = static_cast<unsigned char>(name);
    std::snprintf(field_.FAlphabet[static_cast<size_t>(i)].apValues, 256, "%s", values);
  }
  TField_Options field_;
  // The X only gives the record one symbol to work on; the tests overwrite it through
  // SetCandidates.
  MrzRecord mrz_{std::vector<std::string>{"X"}};
  TSymbolResult& symbol() { return mrz_.At(0, 0); }
};

struct MaskCase {
  const char* name;
  char mask;
  std::vector<Cand> in;
  int32_t delta;
  std::string codes;
  uint32_t first_prob;
};

class MaskAndAlphabet : public OneSymbolField, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskAndAlphabet, Table) {
  const MaskCase& c = GetParam();
  Configure(std::string(1, c.mask));
  SetCandidates(symbol(), c.in);
  // The delta is how far behind the first symbol a fitting candidate may lie. With 8, a digit at
  // 85 behind a B at 90 is taken, and one at 81, nine points behind, is not.
  field_.foCorrectionResultByMaskAndAlphabet(&mrz_.field, c.delta);
  EXPECT_EQ(Codes(symbol()), c.codes);
  EXPECT_EQ(symbol().ListOfCandidates[0].SymbolProbability, c.first_prob);
}

// A promoted digit ends above the symbol it displaced (94 over 90) but is held to 99. 0 and O
// follow a rule of their own: at a letter position O replaces 0 even from 10 points behind, and a
// lone O at a digit position is rewritten to 0, both keeping the old 90. A delta of 0 acts as 8,
// or the digit at 85 could not have been promoted.
INSTANTIATE_TEST_SUITE_P(
    Corrections, MaskAndAlphabet,
    ::testing::Values(MaskCase{"DigitPromoted", 'D', {{'B', 90}, {'8', 85}}, 8, "8B", 94},
                      MaskCase{"TooFarBelow", 'D', {{'B', 90}, {'8', 81}}, 8, "B8", 90},
                      MaskCase{"ZeroDeltaIsEight", 'D', {{'B', 90}, {'8', 85}}, 0, "8B", 94},
                      MaskCase{"WeakFirstMovesNothing", 'D', {{'B', 5}, {'8', 4}}, 8, "B8", 5},
                      MaskCase{"CappedAt99", 'D', {{'B', 97}, {'8', 95}}, 8, "8B", 99},
                      MaskCase{"ZeroAtLetterPosition", 'C', {{'0', 90}, {'O', 80}}, 8, "O0", 90},
                      MaskCase{"OAtDigitPosition", 'D', {{'O', 90}}, 8, "0", 90},
                      MaskCase{"FittingFirstStays", 'C', {{'B', 90}, {'8', 89}}, 8, "B8", 90}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OneSymbolField, SemanticCorrectionRewritesOrRemoves) {
  Configure("s");
  SetCandidates(symbol(), {{'O', 90}, {'D', 80}});
  EXPECT_EQ(field_.foFieldSemanticCorrection(&mrz_.field, 'O', '0'), 0);
  EXPECT_EQ(Codes(symbol()), "0D");

  // Here the wanted character is already a candidate, and renaming the O would list it twice. The
  // O is removed instead, so the 0 leads with its own 88 and not with the 90 of the O.
  SetCandidates(symbol(), {{'O', 90}, {'0', 88}, {'Q', 70}});
  EXPECT_EQ(field_.foFieldSemanticCorrection(&mrz_.field, 'O', '0'), 0);
  EXPECT_EQ(Codes(symbol()), "0Q");
  EXPECT_EQ(symbol().ListOfCandidates[0].SymbolProbability, 88u);

  // A null record or a zero character to look for is refused with -1.
  EXPECT_EQ(field_.foFieldSemanticCorrection(nullptr, 'O', '0'), -1);
  EXPECT_EQ(field_.foFieldSemanticCorrection(&mrz_.field, '\0', '0'), -1);
}

// Height corrections over a field of several symbols.
class HeightCorrection : public ::testing::Test {
 protected:
  // Makes a fresh record, so heights and candidates set earlier are gone: Build comes first, and
  // SetHeight or SetCandidates for single symbols after it. The whole text becomes one part
  // starting at column 1. An empty mask leaves each position free to be a letter or a digit.
  void Build(const std::string& text, const std::string& mask, int height) {
    mrz_ = std::make_unique<MrzRecord>(std::vector<std::string>{text});
    field_.CountPartsInStr[0] = 1;
    field_.PartsInStr[0][0] = TFieldPart{1, static_cast<int32_t>(text.size())};
    field_.MaskField = mask;
    for (size_t i = 0; i < text.size(); ++i) SetHeight(i, height);
  }
  void SetHeight(size_t i, int h) {
    TSymbolResult& s = At(i);
    s.SymbolRect.bottom = s.SymbolRect.top + h;
  }
  TSymbolResult& At(size_t i) { return mrz_->At(0, static_cast<int>(i)); }
  TField_Options field_;
  std::unique_ptr<MrzRecord> mrz_;
};

TEST_F(HeightCorrection, LetterSizedOneBecomesI) {
  Build("1", "", 30);
  SetCandidates(At(0), {{'1', 90}, {'I', 85}});
  EXPECT_EQ(field_.foFieldCorrectionByHigh(&mrz_->field, 0.9f, 30.0f, 34.0f), 0);
  EXPECT_EQ(Codes(At(0)), "I1");
  EXPECT_EQ(At(0).CodeSymbolMask, 'C');

  Build("1", "", 31);
  SetCandidates(At(0), {{'1', 90}, {'I', 85}});
  EXPECT_EQ(field_.foFieldCorrectionByHigh(&mrz_->field, 0.9f, 30.0f, 34.0f), 0);
  EXPECT_EQ(Codes(At(0)), "1I");
}

TEST_F(HeightCorrection, SmallDistanceNarrowsTheLetterLimit) {
  // D_Hmin 31: margin -1.5, letter limit 28.5.
  Build("1", "", 29);
  SetCandidates(At(0), {{'1', 90}, {'I', 88}});
  field_.foFieldCorrectionByHigh(&mrz_->field, 0.9f, 30.0f, 31.0f);
  EXPECT_EQ(Codes(At(0)), "1I");
  // 29 lies above the limit of 28.5 and 28 below it. With the digit height at 34, as in the test
  // before, a symbol of 30 still counted as a letter.
  Build("1", "", 28);
  SetCandidates(At(0), {{'1', 90}, {'I', 88}});
  field_.foFieldCorrectionByHigh(&mrz_->field, 0.9f, 30.0f, 31.0f);
  EXPECT_EQ(Codes(At(0)), "I1");
}

TEST_F(HeightCorrection, WidenedGapHoldsForLaterPositions) {
  // The '1' at 0 is letter-sized but has no 'I': the gap still becomes 6,
  // so the '8' at 1 with a 'B' 5 points below becomes 'B'.
  Build("18", "", 30);
  SetCandidates(At(0), {{'1', 90}});
  SetCandidates(At(1), {{'8', 90}, {'B', 85}});
  field_.foFieldCorrectionByHigh(&mrz_->field, 0.9f, 30.0f, 34.0f);
  EXPECT_EQ(Codes(At(1)), "B8");

  // A 5 in front does not widen the gap, so the same 8 and B, 5 points apart, now keep their
  // order.
  Build("58", "", 30);
  SetCandidates(At(0), {{'5', 90}});
  SetCandidates(At(1), {{'8', 90}, {'B', 85}});
  field_.foFieldCorrectionByHigh(&mrz_->field, 0.9f, 30.0f, 34.0f);
  EXPECT_EQ(Codes(At(1)), "8B");
}

TEST_F(HeightCorrection, ZeroIgnoresTheGapAndDigitsNeedTheirHeight) {
  Build("0O", "", 30);
  // O is 15 points behind the 0 and third in the list, yet it comes to the front, and the other
  // two move back in their old order. In the second column the box of 36 exceeds the digit height
  // of 34, so there the 0 takes the lead over an O.
  SetCandidates(At(0), {{'0', 95}, {'Q', 90}, {'O', 80}});
  SetHeight(1, 36);
  SetCandidates(At(1), {{'O', 90}, {'0', 80}});
  field_.foFieldCorrectionByHigh(&mrz_->field, 0.9f, 30.0f, 34.0f);
  EXPECT_EQ(Codes(At(0)), "O0Q");
  EXPECT_EQ(Codes(At(1)), "0O");
  EXPECT_EQ(At(1).CodeSymbolMask, 'D');
}

TEST_F(HeightCorrection, FixedMaskPositionsAndMissingHeightsAreLeft) {
  Build("1", "D", 30);
  SetCandidates(At(0), {{'1', 90}, {'I', 88}});
  field_.foFieldCorrectionByHigh(&mrz_->field, 0.9f, 30.0f, 34.0f);
  EXPECT_EQ(Codes(At(0)), "1I");

  Build("1", "", 30);
  SetCandidates(At(0), {{'1', 90}, {'I', 88}});
  // A letter height of -1 stands for a missing measurement: the call succeeds, changes no symbol
  // and leaves CodeSymbolMask unset.
  EXPECT_EQ(field_.foFieldCorrectionByHigh(&mrz_->field, 0.9f, -1.0f, 34.0f), 0);
  EXPECT_EQ(Codes(At(0)), "1I");
  EXPECT_EQ(At(0).CodeSymbolMask, 0);
}

TEST_F(HeightCorrection, OnlyTheFirstPartIsCorrected) {
  Build("11", "", 30);
  field_.PartsInStr[0][0] = TFieldPart{1, 1};
  field_.PartsInStr[0][1] = TFieldPart{2, 1};
  field_.CountPartsInStr[0] = 2;
  SetCandidates(At(0), {{'1', 90}, {'I', 88}});
  SetCandidates(At(1), {{'1', 90}, {'I', 88}});
  field_.foFieldCorrectionByHigh(&mrz_->field, 0.9f, 30.0f, 34.0f);
  EXPECT_EQ(Codes(At(0)), "I1");
  EXPECT_EQ(Codes(At(1)), "1I");
}

TEST_F(HeightCorrection, CheckDigitVariantUsesFixedLimits) {
  // Q disappears from the list: the new 0 takes the first place, C the second, and the count
  // remains 2.
  Build("C", "", 36);
  SetCandidates(At(0), {{'C', 90}, {'Q', 88}});
  EXPECT_EQ(field_.foFieldCheckSumCorrectionByHigh(&mrz_->field, 30, 34), 0);
  // Tall 'C' with two candidates and no '0' among them: written as '0'.
  EXPECT_EQ(Codes(At(0)), "0C");
  EXPECT_EQ(At(0).CodeSymbolMask, 'D');

  Build("8", "", 30);
  SetCandidates(At(0), {{'8', 92}, {'B', 87}});
  field_.foFieldCheckSumCorrectionByHigh(&mrz_->field, 30, 34);
  EXPECT_EQ(Codes(At(0)), "8B");  // 87 is not above the fixed limit
  // Nothing but the B moves, from 87 to 89, and that is enough to pass the limit and put it in
  // front.
  SetCandidates(At(0), {{'8', 92}, {'B', 89}});
  field_.foFieldCheckSumCorrectionByHigh(&mrz_->field, 30, 34);
  EXPECT_EQ(Codes(At(0)), "B8");
}

// The date correction on the birth date of the ICAO passport format.
class DateCorrection : public ::testing::Test {
 protected:
  // The correction takes an index into ListFields and not a type, so the birth date is searched
  // for once here. birth_ stays -1 if no field matches, and the accessors below need it to be
  // found.
  void SetUp() override {
    ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni()));
    td3_ = FormatNamed("ID3_ICAO");
    td3_->ClearFieldsValidity();
    for (size_t i = 0; i < td3_->ListFields.size(); ++i)
      if (td3_->ListFields[i].field->TypeField == ft_Date_of_Birth) birth_ = static_cast<int32_t>(i);
  }
  void TearDown() override { FreeMRZDescriptions(); }
  TField_Options& Birth() { return *td3_->ListFields[static_cast<size_t>(birth_)].field; }
  // The date field stores the index of its check digit in the same list, so no second search by
  // type is needed.
  TField_Options& BirthCheck() { return *td3_->ListFields[static_cast<size_t>(Birth().IndxCheckDigitField)].field; }
  TMRZ_Options* td3_ = nullptr;
  int32_t birth_ = -1;
};

// Birth date at columns 14-19 of line 2, its check digit at 20.
constexpr int kBirth = 13;

TEST_F(DateCorrection, ImpossibleDayTakesACloseCandidate) {
  std::string line2 = kTd3Line2;  // birth 740812, check 2
  line2.replace(kBirth, 6, "740835");
  MrzRecord mrz({kTd3Line1, line2});
  TSymbolResult& tens = mrz.At(1, kBirth + 4);
  SetCandidates(tens, {{'3', 91}, {'2', 88}});
  // 35 is no day, but 25 is. The check digit 2 belongs to 740812, while 740825 gives
  // 49+12+0+56+6+5 = 128 and so 8; the calendar and not the check digit decides here, and only the
  // content flag is expected.
  EXPECT_EQ(td3_->moFieldDateCorrection(&mrz.field, birth_), 0);
  EXPECT_EQ(Codes(tens), "23");
  EXPECT_EQ(LineText(&mrz.field, 1).substr(kBirth, 6), "740825");
  EXPECT_TRUE(Birth().FieldContentIsValid);
}

TEST_F(DateCorrection, CandidateTooWeakOrTooFarLeavesTheDayInvalid) {
  // Both lists miss by one point what the test before accepts at 91 and 88. The first is equally
  // close but one point weaker throughout; the second is stronger but four points apart instead of
  // three.
  for (const std::vector<Cand>& cands : {std::vector<Cand>{{'3', 90}, {'2', 87}}, std::vector<Cand>{{'3', 95}, {'2', 91}}}) {
    std::string line2 = kTd3Line2;
    line2.replace(kBirth, 6, "740835");
    MrzRecord mrz({kTd3Line1, line2});
    SetCandidates(mrz.At(1, kBirth + 4), cands);
    EXPECT_EQ(td3_->moFieldDateCorrection(&mrz.field, birth_), 0);
    EXPECT_EQ(LineText(&mrz.field, 1).substr(kBirth, 6), "740835");
    EXPECT_FALSE(Birth().FieldContentIsValid);
  }
}

TEST_F(DateCorrection, MonthNineteenWithoutZeroStays) {
  std::string line2 = kTd3Line2;
  line2.replace(kBirth, 6, "741912");
  MrzRecord mrz({kTd3Line1, line2});
  // 19 is no month, and the 1 has no other candidate. The correction does not invent a 0: it
  // returns 0, keeps the text and leaves the date marked invalid.
  EXPECT_EQ(td3_->moFieldDateCorrection(&mrz.field, birth_), 0);
  EXPECT_EQ(LineText(&mrz.field, 1).substr(kBirth, 6), "741912");
  EXPECT_FALSE(Birth().FieldContentIsValid);
}

TEST_F(DateCorrection, CheckDigitSearchRepairsAWeakDigit) {
  std::string line2 = kTd3Line2;
  // 710812 sums to 113 and asks for 3; with the 4 back the sum is 122, which gives the 2 that was
  // read. Both dates exist in the calendar, so only the check digit can tell them apart.
  line2[kBirth + 1] = '1';  // 710812 does not give check digit 2
  MrzRecord mrz({kTd3Line1, line2});
  SetCandidates(mrz.At(1, kBirth + 1), {{'1', 90}, {'4', 88}});
  EXPECT_EQ(td3_->moFieldDateCorrection(&mrz.field, birth_), 0);
  EXPECT_EQ(LineText(&mrz.field, 1).substr(kBirth, 6), "740812");
  EXPECT_TRUE(Birth().CheckSumIsValid);
  EXPECT_TRUE(BirthCheck().CheckSumIsValid);
}

// A filler beside a digit of its two-digit group is a zero (the check digit
// counts both 0); a whole group of fillers, an unknown part, stays.
TEST_F(DateCorrection, AFillerBesideADigitOfItsGroupIsAZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"74<812", "740812"}, {"7408<2", "740802"}, {"<40812", "040812"},
      {"74<<12", "74<<12"}, {"7408<<", "7408<<"}, {"740812", "740812"},
  };
  // The groups are year, month and day. In 74<812 the month reads < and 8 and becomes 08, while
  // 74<<12 has no month at all and keeps both fillers.
  for (const auto& [read, expected] : cases) {
    std::string line2 = kTd3Line2;
    line2.replace(kBirth, 6, read);
    MrzRecord mrz({kTd3Line1, line2});
    EXPECT_EQ(td3_->moFieldDateCorrection(&mrz.field, birth_), 0) << read;
    EXPECT_EQ(LineText(&mrz.field, 1).substr(kBirth, 6), expected) << read;
  }
}

TEST_F(DateCorrection, PreconditionsAndFillers) {
  MrzRecord mrz({kTd3Line1, kTd3Line2});
  // Valid indexes run from 0 to one less than the size of the list, so the values just outside
  // both ends are tried along with a null record.
  EXPECT_EQ(td3_->moFieldDateCorrection(nullptr, birth_), -1);
  EXPECT_EQ(td3_->moFieldDateCorrection(&mrz.field, -1), -1);
  EXPECT_EQ(td3_->moFieldDateCorrection(&mrz.field, static_cast<int32_t>(td3_->ListFields.size())), -1);

  std::string line2 = kTd3Line2;
  line2.replace(kBirth, 6, "<<<<<<");
  MrzRecord fillers({kTd3Line1, line2});
  EXPECT_EQ(td3_->moFieldDateCorrection(&fillers.field, birth_), 0);
  EXPECT_TRUE(Birth().FieldContentIsValid);
  // Read at 95, six fillers pass as a valid date that is simply absent. Lowered to 90 they lose
  // that treatment and are compared like other characters.
  for (int i = 0; i < 6; ++i) fillers.At(1, kBirth + i).ListOfCandidates[0].SymbolProbability = 90;
  EXPECT_EQ(td3_->moFieldDateCorrection(&fillers.field, birth_), 0);
  EXPECT_FALSE(Birth().FieldContentIsValid);  // '<' counts above '3' by its code
}

}  // namespace
