#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"
#include "quorzel/formats/vocabulary.h"

namespace {

using namespace qztest;

class Corrections : public ::testing::Test {
 protected:
  // The load has to come before FormatNamed, and td3_ is not to be used after TearDown has freed
  // the descriptions. Clearing the flags ensures that a true seen later was set during the test.
  void SetUp() override {
    ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni()));
    td3_ = FormatNamed("ID3_ICAO");
    td3_->ClearFieldsValidity();
  }
  void TearDown() override { FreeMRZDescriptions(); }
  // Turns a field type into its position in ListFields, which is what the number correction takes.
  // The first field of that type wins, and -1 says that the format has none.
  int32_t IndexOf(int32_t type) const {
    for (size_t i = 0; i < td3_->ListFields.size(); ++i)
      if (td3_->ListFields[i].field->TypeField == type) return static_cast<int32_t>(i);
    return -1;
  }
  // The type must be one the format has, since the -1 of IndexOf would become a huge index here.
  TField_Options& Field(int32_t type) { return *td3_->ListFields[static_cast<size_t>(IndexOf(type))].field; }
  // Appends behind the candidates already there, so the character that was read stays first and
  // CandidatesCount doubles as the next free slot. The caller keeps the count below the size of
  // the array.
  static void AddCandidate(TSymbolResult& s, char c, uint32_t probability) {
    s.ListOfCandidates[s.CandidatesCount].SymbolCode = static_cast<unsigned char>(c);
    s.ListOfCandidates[s.CandidatesCount].SymbolProbability = probability;
    ++s.CandidatesCount;
  }
  TMRZ_Options* td3_ = nullptr;
};

TEST_F(Corrections, NumberAlreadySatisfyingItsCheckDigit) {
  MrzRecord mrz({kTd3Line1, kTd3Line2});
  // Weights 7, 3, 1 repeat over the number and letters count from A = 10, so L898902C3 gives
  // 147+24+9+56+27+0+14+36+3 = 316, and its last digit 6 is the check symbol. The two -1 arguments
  // stand where DigitSizedLetterOBecomesZero passes symbol heights.
  EXPECT_EQ(td3_->moFieldNumberCorrection(&mrz.field, IndexOf(ft_Document_Number), -1, -1), 0);
  EXPECT_TRUE(Field(ft_Document_Number).CheckSumIsValid);
  EXPECT_TRUE(Field(ft_Document_Number).FieldContentIsValid);
  EXPECT_TRUE(Field(ft_Document_Number_Checksum).CheckSumIsValid);
  EXPECT_EQ(LineText(&mrz.field, 1), kTd3Line2);
}

TEST_F(Corrections, NumberRepairedFromACandidate) {
  std::string line2 = kTd3Line2;
  line2[5] = 'O';
  MrzRecord mrz({kTd3Line1, line2});
  // O counts 24 where 0 counts nothing, so the sum becomes 340 and asks for the digit 0, not 6.
  // With the 0 one point behind an O at 90, exchanging the two restores 316.
  mrz.At(1, 5).ListOfCandidates[0].SymbolProbability = 90;
  AddCandidate(mrz.At(1, 5), '0', 89);
  EXPECT_EQ(td3_->moFieldNumberCorrection(&mrz.field, IndexOf(ft_Document_Number), -1, -1), 0);
  EXPECT_EQ(LineText(&mrz.field, 1), kTd3Line2);
  EXPECT_TRUE(Field(ft_Document_Number).CheckSumIsValid);
  // The letter is not lost: it moves to second place behind the digit.
  EXPECT_EQ(mrz.At(1, 5).ListOfCandidates[1].SymbolCode, static_cast<uint32_t>('O'));
}

TEST_F(Corrections, WeakSymbolsAreNeverChanged) {
  std::string line2 = kTd3Line2;
  line2[5] = 'O';
  MrzRecord mrz({kTd3Line1, line2});
  // The distance is one point, as in the repair from 90 and 89, but at 75 the symbol is too
  // uncertain to touch. The call still returns 0, so the flag and not the return value tells
  // whether the number now agrees with its check digit.
  mrz.At(1, 5).ListOfCandidates[0].SymbolProbability = 75;
  AddCandidate(mrz.At(1, 5), '0', 74);
  EXPECT_EQ(td3_->moFieldNumberCorrection(&mrz.field, IndexOf(ft_Document_Number), -1, -1), 0);
  EXPECT_EQ(LineText(&mrz.field, 1), line2);
  EXPECT_FALSE(Field(ft_Document_Number).CheckSumIsValid);
}

TEST_F(Corrections, DigitSizedLetterOBecomesZero) {
  std::string line2 = kTd3Line2;
  line2[5] = 'O';
  MrzRecord mrz({kTd3Line1, line2});
  for (int k = 0; k < 9; ++k) {
    const bool digit = line2[static_cast<size_t>(k)] >= '0' && line2[static_cast<size_t>(k)] <= '9';
    // Digits and the misread letter are made 24 high and the real letters 20, the two heights
    // handed to the correction below. No 0 candidate is added, so the height has to decide that
    // the O at index 5 is a zero.
    mrz.At(1, k).SymbolRect.bottom = mrz.At(1, k).SymbolRect.top + (digit || k == 5 ? 24 : 20);
  }
  EXPECT_EQ(td3_->moFieldNumberCorrection(&mrz.field, IndexOf(ft_Document_Number), 20, 24), 0);
  EXPECT_EQ(LineText(&mrz.field, 1), kTd3Line2);
  // The correction also notes the class each symbol was taken for: C for the letter L, D for the
  // digit 8.
  EXPECT_EQ(mrz.At(1, 0).CodeSymbolMask, 'C');
  EXPECT_EQ(mrz.At(1, 1).CodeSymbolMask, 'D');
  EXPECT_TRUE(Field(ft_Document_Number_Checksum).FieldContentIsValid);
}

TEST_F(Corrections, CheckSymbolCandidatesAndExchange) {
  // The recognised number is right; the check symbol reads 8 (95), B (94),
  // 6 (93): 8 and 6 are accepted and 6 is matched.
  std::string line2 = kTd3Line2;
  line2[9] = '8';
  MrzRecord mrz({kTd3Line1, line2});
  AddCandidate(mrz.At(1, 9), 'B', 94);
  AddCandidate(mrz.At(1, 9), '6', 93);
  EXPECT_EQ(td3_->moFieldNumberCorrection(&mrz.field, IndexOf(ft_Document_Number), -1, -1), 0);
  EXPECT_EQ(mrz.At(1, 9).ListOfCandidates[0].SymbolCode, static_cast<uint32_t>('6'));
  // 6 and 8 change places while B keeps the middle, so this is an exchange and not a shift of the
  // list.
  EXPECT_EQ(mrz.At(1, 9).ListOfCandidates[2].SymbolCode, static_cast<uint32_t>('8'));
}

TEST_F(Corrections, Preconditions) {
  MrzRecord mrz({kTd3Line1, kTd3Line2});
  // Index 99 lies beyond the format's fields, the sex has no check digit to compare with, and a
  // record of one line lacks the line that holds the number. These are refused with -1, as
  // distinct from the 0 for a number that was examined but not repaired.
  EXPECT_EQ(td3_->moFieldNumberCorrection(&mrz.field, 99, -1, -1), -1);
  EXPECT_EQ(td3_->moFieldNumberCorrection(&mrz.field, IndexOf(ft_Sex), -1, -1), -1);
  MrzRecord one_line({kTd3Line1});
  EXPECT_EQ(td3_->moFieldNumberCorrection(&one_line.field, IndexOf(ft_Document_Number), -1, -1), -1);
}

TEST_F(Corrections, FinalCheckDigit) {
  // The other check digits are declared good by hand, which leaves the composite digit as the only
  // open one. The flags belong to the format's fields and not to the record, so they are set
  // before the call.
  for (const auto& nf : td3_->ListFields) nf.field->CheckSumIsValid = true;
  Field(ft_FinalChecksum).CheckSumIsValid = false;
  MrzRecord mrz({kTd3Line1, kTd3Line2});
  EXPECT_EQ(td3_->moFieldFinalCheckSumCorrection(&mrz.field), 0);
  EXPECT_TRUE(Field(ft_FinalChecksum).CheckSumIsValid);

  // "O" for "0" in the document number; only the composite digit sees it.
  td3_->ClearFieldsValidity();
  for (const auto& nf : td3_->ListFields) nf.field->CheckSumIsValid = true;
  Field(ft_FinalChecksum).CheckSumIsValid = false;
  std::string line2 = kTd3Line2;
  line2[5] = 'O';
  MrzRecord o_for_zero({kTd3Line1, line2});
  // This candidate is 45 points behind the O, which was read at 95, and is still taken once it
  // makes the composite digit match.
  AddCandidate(o_for_zero.At(1, 5), '0', 50);
  EXPECT_EQ(td3_->moFieldFinalCheckSumCorrection(&o_for_zero.field), 0);
  EXPECT_TRUE(Field(ft_FinalChecksum).CheckSumIsValid);
  EXPECT_EQ(o_for_zero.At(1, 5).ListOfCandidates[0].SymbolCode, static_cast<uint32_t>('0'));
  EXPECT_EQ(o_for_zero.At(1, 5).ListOfCandidates[1].SymbolCode, static_cast<uint32_t>('O'));
}

TEST_F(Corrections, FinalCheckDigitEdges) {
  MrzRecord short_line({kTd3Line1, kTd3Line2.substr(0, 40)});
  EXPECT_EQ(td3_->moFieldFinalCheckSumCorrection(&short_line.field), -1);  // no final check symbol
  EXPECT_EQ(FormatNamed("ID3_ICAO_VISA")->moFieldFinalCheckSumCorrection(&short_line.field), -1);
  std::string line2 = kTd3Line2;
  // A filler in place of the final digit makes the two flags differ: the content is acceptable,
  // but no checksum has been confirmed. The call itself succeeds with 0.
  line2[43] = '<';
  MrzRecord filler({kTd3Line1, line2});
  EXPECT_EQ(td3_->moFieldFinalCheckSumCorrection(&filler.field), 0);
  EXPECT_TRUE(Field(ft_FinalChecksum).FieldContentIsValid);
  EXPECT_FALSE(Field(ft_FinalChecksum).CheckSumIsValid);
}

TEST_F(Corrections, AnalysisOfOneCheckDigit) {
  std::string digit;
  // The check symbol to test is passed apart from the lines, and the digit worked out from them
  // comes back through the last argument.
  EXPECT_TRUE(td3_->moGetAnalyzeCheckSumValue(ft_Document_Number_Checksum, kTd3Line1, kTd3Line2, "", "", "6", digit));
  EXPECT_EQ(digit, "6");
  EXPECT_FALSE(td3_->moGetAnalyzeCheckSumValue(ft_Document_Number_Checksum, kTd3Line1, kTd3Line2, "", "", "5", digit));
  // The marker shows that an unknown field type leaves the output argument untouched as well as
  // returning false.
  digit = "x";
  EXPECT_FALSE(td3_->moGetAnalyzeCheckSumValue(1234, kTd3Line1, kTd3Line2, "", "", "5", digit));
  EXPECT_EQ(digit, "x");
  EXPECT_TRUE(td3_->moGetAnalyzeCheckSumValue(ft_FinalChecksum, kTd3Line1, kTd3Line2, "", "", "0", digit));
}

TEST_F(Corrections, StateCodes) {
  std::string line1 = kTd3Line1;
  line1[4] = '0';  // "UT0"
  MrzRecord digit({line1, kTd3Line2});
  EXPECT_TRUE(td3_->moTryCorrectStateCode(&digit.field));
  EXPECT_EQ(LineText(&digit.field, 0), kTd3Line1);

  MrzRecord known({kTd3Line1, kTd3Line2});
  // UTO is a known code, so even a 0 only one point behind the U changes nothing.
  AddCandidate(known.At(0, 2), '0', 94);
  EXPECT_FALSE(td3_->moTryCorrectStateCode(&known.field));

  line1[4] = 'Q';  // "UTQ" with a close "O" candidate
  MrzRecord letter({line1, kTd3Line2});
  letter.At(0, 4).ListOfCandidates[0].SymbolProbability = 90;
  AddCandidate(letter.At(0, 4), 'O', 85);
  EXPECT_TRUE(td3_->moTryCorrectStateCode(&letter.field));
  EXPECT_EQ(letter.At(0, 4).ListOfCandidates[0].SymbolCode, static_cast<uint32_t>('O'));
  // The Q is dropped rather than kept as second choice.
  EXPECT_EQ(letter.At(0, 4).CandidatesCount, 1u);

  // This global switch turns the correction off: the UT0 that was put right at the start of the
  // test now keeps its zero.
  FiltrInvalidStateCodes = false;
  line1[4] = '0';
  MrzRecord off({line1, kTd3Line2});
  EXPECT_FALSE(td3_->moTryCorrectStateCode(&off.field));
  EXPECT_EQ(LineText(&off.field, 0), line1);
}

// An issuing state or nationality no country table knows takes the other
// code when that is known and differs in at most two letters; two known
// codes, two unknown ones or codes three letters apart stay.
TEST(StateCodeSymbols, AnUnknownCodeTakesTheOtherKnownCode) {
  // The three letters before the equals sign are the known codes. The list is global, so each of
  // these tests fills it for itself and empties it at the end.
  ListNamesOfCountries = {"EGY=Egypt", "GBR=United Kingdom", "FRA=France"};
  const struct {
    const char* issuer;
    const char* nationality;
    bool changed;
    const char* issuerAfter;
    const char* nationalityAfter;
  } cases[] = {
      {"EGY", "LCY", true, "EGY", "EGY"}, {"HBR", "GBR", true, "GBR", "GBR"}, {"GBR", "GOV", true, "GBR", "GBR"},
      {"EGY", "FRA", false, "EGY", "FRA"}, {"XYZ", "XYQ", false, "XYZ", "XYQ"}, {"EGY", "ABC", false, "EGY", "ABC"},
  };
  for (const auto& c : cases) {
    TSymbolResult s[6];
    for (int i = 0; i < 3; ++i) {
      s[i] = MakeSymbol(c.issuer[i], 0, i);
      s[3 + i] = MakeSymbol(c.nationality[i], 1, 10 + i);
    }
    // EGY and LCY differ in E/L and G/C, two letters, so EGY is copied over; EGY and ABC differ in
    // all three and stay. The row with HBR and GBR shows that the copy also runs from nationality
    // to issuer.
    EXPECT_EQ(FillUnknownStateCode({&s[0], &s[1], &s[2]}, {&s[3], &s[4], &s[5]}), c.changed) << c.issuer << c.nationality;
    std::string issuer, nationality;
    for (int i = 0; i < 3; ++i) issuer += FirstChar(s[i]), nationality += FirstChar(s[3 + i]);
    EXPECT_EQ(issuer, c.issuerAfter) << c.issuer << c.nationality;
    EXPECT_EQ(nationality, c.nationalityAfter) << c.issuer << c.nationality;
  }
  ListNamesOfCountries.clear();
}

// A letter the other code puts in place of one read was not read there: it
// is as certain as the recogniser's candidate for it, and not at all when no
// candidate is that letter; the letters the two codes share keep theirs.
TEST(StateCodeSymbols, ACopiedLetterIsAsCertainAsItsCandidate) {
  ListNamesOfCountries = {"NGA=Nigeria", "FRA=France"};
  struct Alternative {
    int at;  // in the unknown code
    char symbol;
    uint32_t probability;
  };
  const struct {
    const char* what;
    const char* issuer;
    const char* nationality;
    std::vector<Alternative> alternatives;  // of the nationality's symbols
    uint32_t after[3];                      // the nationality's probabilities after
  } cases[] = {
      {"no candidate is a copied letter", "FRA", "N4A", {{0, 'A', 50}, {1, 'G', 68}}, {0, 0, 95}},
      {"a candidate is a copied letter", "FRA", "N4A", {{0, 'F', 40}, {1, 'R', 20}}, {40, 20, 95}},
      {"the highest of the candidates that are the letter", "FRA", "FRX", {{2, 'A', 30}, {2, 'A', 45}}, {95, 95, 45}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSymbolResult s[6];
    for (int i = 0; i < 3; ++i) {
      s[i] = MakeSymbol(c.issuer[i], 0, i);
      s[3 + i] = MakeSymbol(c.nationality[i], 1, 10 + i);
    }
    for (const Alternative& a : c.alternatives) {
      TSymbolResult& symbol = s[3 + a.at];
      // Candidates are added in the given order without sorting, so the row with A at 30 before A
      // at 45 checks that the best match counts and not the first.
      symbol.ListOfCandidates[symbol.CandidatesCount].SymbolCode = static_cast<unsigned char>(a.symbol);
      symbol.ListOfCandidates[symbol.CandidatesCount].SymbolProbability = a.probability;
      ++symbol.CandidatesCount;
    }
    // N4A takes F and R from FRA and shares the A, which keeps its 95. In the first row neither A
    // for F nor G for R matches, hence 0 and 0; in the second, F and R were candidates and bring
    // their 40 and 20.
    ASSERT_TRUE(FillUnknownStateCode({&s[0], &s[1], &s[2]}, {&s[3], &s[4], &s[5]}));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(FirstChar(s[3 + i]), c.issuer[i]) << i;
      EXPECT_EQ(s[3 + i].ListOfCandidates[0].SymbolProbability, c.after[i]) << i;
      EXPECT_EQ(s[i].ListOfCandidates[0].SymbolProbability, 95u) << i;
    }
  }
  ListNamesOfCountries.clear();
}

TEST(StateCodeSymbols, ZeroBecomesOOrD) {
  ListNamesOfCountries = {"DOM=Dominica"};
  TSymbolResult a = MakeSymbol('D', 0, 0), b = MakeSymbol('0', 0, 1), c = MakeSymbol('M', 0, 2);
  EXPECT_TRUE(CorrectStateCodeBySymbols(a, b, c));
  EXPECT_EQ(FirstChar(b), 'O');
  ListNamesOfCountries = {"DDM=Somewhere"};
  // The first call rewrote this symbol to O, so the zero has to be made again. DOM is no longer in
  // the list, and D0M now completes to DDM.
  b = MakeSymbol('0', 0, 1);
  EXPECT_TRUE(CorrectStateCodeBySymbols(a, b, c));
  EXPECT_EQ(FirstChar(b), 'D');
  ListNamesOfCountries.clear();
}

}  // namespace
