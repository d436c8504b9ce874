// Context checks of a format: masks, soft alphabets, check-digit
// characters and values, dates and the name delimiter.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"
#include "quorzel/formats/vocabulary.h"

namespace {

using namespace qztest;

class ContextChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni()));
    td3_ = FormatNamed("ID3_ICAO");
    Reset();
  }
  void TearDown() override { FreeMRZDescriptions(); }
  void Reset() {
    td3_->CheckCounter = td3_->CheckNotCounter = 0;
    td3_->CurrCheckIsExist = false;
  }
  TMRZ_Options* td3_ = nullptr;
};

TEST_F(ContextChecks, SpecimenConfirmsItsMasks) {
  MrzRecord mrz({kTd3Line1, kTd3Line2});
  int32_t percent = 0, errors = -1;
  EXPECT_TRUE(td3_->ContextIsConfirmMASKs(&mrz.field, &percent, &errors));
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(errors, 0);
  EXPECT_GT(td3_->CheckCounter, 0);
  EXPECT_EQ(td3_->CheckNotCounter, 0);

  Reset();
  std::string line2 = kTd3Line2;
  line2[13] = '#';  // the birth date holds a character of no alphabet
  MrzRecord bad({kTd3Line1, line2});
  EXPECT_FALSE(td3_->ContextIsConfirmMASKs(&bad.field, &percent, &errors));
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(td3_->CheckNotCounter, 1);
  EXPECT_LT(percent, 100);
}

TEST_F(ContextChecks, FormatWithNothingToTestConfirms) {
  IniFixture ini("[LIST_MRZ_NAMES]\nBare=1\n[Bare]\nTYPE_MRZ=ID-3\nLIST_FIELDS=Sex\n[Bare Sex]\nStringInit=Str 2{1,1}\n");
  FreeMRZDescriptions();
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ini.path()));
  TMRZ_Options& bare = *ListMRZDescriptions[0].format;
  MrzRecord mrz({"P", "F"});
  int32_t percent = 0, errors = -1;
  EXPECT_TRUE(bare.ContextIsConfirmMASKs(&mrz.field, &percent, &errors));
  EXPECT_EQ(percent, 1);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(bare.CheckCounter, 0);
  EXPECT_EQ(bare.CheckNotCounter, 0);
}

TEST_F(ContextChecks, SoftCheckExchangesCloseLetterCandidate) {
  for (uint32_t below : {2u, 3u}) {
    Reset();
    std::string line1 = kTd3Line1;
    line1[6] = '8';  // "ERIKSSON" read with a digit
    MrzRecord mrz({line1, kTd3Line2});
    TSymbolResult& s = mrz.At(0, 6);
    s.ListOfCandidates[0].SymbolProbability = 90;
    s.ListOfCandidates[1].SymbolCode = 'B';
    s.ListOfCandidates[1].SymbolProbability = 90 - below;
    s.CandidatesCount = 2;
    int32_t percent = 0;
    const bool ok = td3_->ContextIsCorrectSoft(&mrz.field, &percent);
    EXPECT_TRUE(td3_->CurrCheckIsExist);
    if (below == 2) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(percent, 100);
      EXPECT_EQ(s.ListOfCandidates[0].SymbolCode, static_cast<uint32_t>('B'));
      EXPECT_EQ(s.ListOfCandidates[1].SymbolCode, static_cast<uint32_t>('8'));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_GT(percent, 1);
      EXPECT_LT(percent, 100);
      EXPECT_EQ(td3_->CheckNotCounter, 1);
      EXPECT_EQ(s.ListOfCandidates[0].SymbolCode, static_cast<uint32_t>('8'));
    }
  }
}

TEST_F(ContextChecks, CheckDigitCharacters) {
  std::string line2 = kTd3Line2;
  line2[9] = 'O';  // the document number's check digit 6 read as the letter O: tested as 0
  MrzRecord o_read({kTd3Line1, line2});
  EXPECT_TRUE(td3_->CodesKSIsCorrect(&o_read.field));
  EXPECT_TRUE(td3_->CurrCheckIsExist);
  EXPECT_EQ(td3_->CheckNotCounter, 0);

  Reset();
  line2[9] = 'X';
  MrzRecord letter({kTd3Line1, line2});
  EXPECT_FALSE(td3_->CodesKSIsCorrect(&letter.field));
  EXPECT_EQ(td3_->CheckNotCounter, 3);

  Reset();
  MrzRecord cut({kTd3Line1, kTd3Line2.substr(0, 20)});  // birth-date check digit at 20 is the last inside
  EXPECT_FALSE(td3_->CodesKSIsCorrect(&cut.field));
  EXPECT_EQ(td3_->CheckNotCounter, 3 * 3);  // expiry, personal number and final check digits lie beyond
}

TEST_F(ContextChecks, DatePlausibility) {
  struct Case {
    const char* birth;
    const char* expiry;
    bool ok;
  } cases[] = {
      {"740812", "120415", true},  {"<<<<<<", "120415", true}, {"740000", "120415", true},
      {"741312", "120415", false}, {"740812", "120430", true},  {"740812", "120431", false},
      {"740431", "120415", false}, {"000229", "120415", true},  {"010229", "120415", false},
      {"74O812", "120415", true},  {"74A812", "120415", false},
  };
  for (const Case& c : cases) {
    Reset();
    std::string line2 = kTd3Line2;
    line2.replace(13, 6, c.birth);
    line2.replace(21, 6, c.expiry);
    MrzRecord mrz({kTd3Line1, line2});
    EXPECT_EQ(td3_->DateContextIsCorrect(&mrz.field), c.ok) << c.birth << " " << c.expiry;
    EXPECT_TRUE(td3_->CurrCheckIsExist);
    EXPECT_EQ(td3_->CheckCounter + td3_->CheckNotCounter, 2);
  }
}

TEST_F(ContextChecks, CheckDigitValues) {
  RecordList empty;
  EXPECT_FALSE(td3_->CodesKSIsValid(&empty.info));
  EXPECT_FALSE(td3_->CurrCheckIsExist);
  EXPECT_EQ(td3_->CheckCounter + td3_->CheckNotCounter, 0);

  for (bool good : {true, false}) {
    Reset();
    RecordList list;
    list.info.pArrayFields = static_cast<TDocVisualExtendedField*>(AllocRecordMemory(sizeof(TDocVisualExtendedField)));
    list.info.nFields = list.info.nCapacity = 1;
    std::string line2 = kTd3Line2;
    if (!good) line2[9] = '7';
    FillMrzRecord(list.info.pArrayFields[0], {kTd3Line1, line2});
    EXPECT_EQ(td3_->CodesKSIsValid(&list.info), good);
    EXPECT_TRUE(td3_->CurrCheckIsExist);
    if (good) EXPECT_EQ(td3_->CheckNotCounter, 0);
    else EXPECT_GE(td3_->CheckNotCounter, 1);  // the number's and the final check digit disagree
  }
}

TEST_F(ContextChecks, NameDelimiter) {
  const std::string pad(39, '<');
  auto line1 = [&](const std::string& name) { return "P<UTO" + (name + pad).substr(0, 39); };
  struct Case {
    std::string line;
    bool ok;
  } cases[] = {
      {line1("ERIKSSON<<ANNA<MARIA"), true},
      {line1("ERIKSSON<ANNA"), false},              // no pair of fillers
      {line1("VAN<DER<BERG"), false},
      {line1("VAN<DER<<<BERG"), false},             // a third filler after the pair
      {"P<UTO" + std::string(36, 'A') + "<<B", false},  // only the last character follows the pair
      {"P<UTO" + std::string(35, 'A') + "<<BC", true},
  };
  for (const Case& c : cases) {
    Reset();
    MrzRecord mrz({c.line, kTd3Line2});
    EXPECT_EQ(td3_->CodesFIODilimiterIsCorrect(&mrz.field), c.ok) << c.line;
    EXPECT_EQ(td3_->CheckCounter, c.ok ? 1 : 0);
    EXPECT_EQ(td3_->CheckNotCounter, c.ok ? 0 : 1);
  }
}

}  // namespace
