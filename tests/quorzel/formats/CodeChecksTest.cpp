#include <string>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"
#include "quorzel/formats/vocabulary.h"

namespace {

using namespace qztest;

class CodeChecks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni())); }
  void TearDown() override { FreeMRZDescriptions(); }
};

TEST_F(CodeChecks, VisaFormatAcceptsOnlyVisas) {
  TMRZ_Options& visa = *FormatNamed("ID3_ICAO_VISA");
  std::string line1 = kTd3Line1;
  line1[0] = 'V';
  MrzRecord v({line1, kTd3Line2});
  int32_t doc = -1;
  EXPECT_TRUE(visa.CodesDocAndCountryIsCorrect(&v.field, &doc));
  EXPECT_EQ(doc, 0);
  EXPECT_EQ(visa.CheckCounter, 2);
  EXPECT_EQ(visa.CheckNotCounter, 0);

  visa.CheckCounter = visa.CheckNotCounter = 0;
  MrzRecord p({kTd3Line1, kTd3Line2});
  EXPECT_FALSE(visa.CodesDocAndCountryIsCorrect(&p.field, &doc));
  EXPECT_EQ(doc, 1);
  EXPECT_EQ(visa.CheckCounter, 1);
  EXPECT_EQ(visa.CheckNotCounter, 4);
}

TEST_F(CodeChecks, IcaoFormatWithoutCodeList) {
  TMRZ_Options& td3 = *FormatNamed("ID3_ICAO");
  MrzRecord p({kTd3Line1, kTd3Line2});
  int32_t doc = -1;
  EXPECT_TRUE(td3.CodesDocAndCountryIsCorrect(&p.field, &doc));
  EXPECT_EQ(doc, 0);
  EXPECT_EQ(td3.CheckCounter, 2);  // the country counts for a read-only format
  EXPECT_TRUE(td3.CodeNationalityIsCorrect(&p.field));
  EXPECT_TRUE(td3.CurrCheckIsExist);
  EXPECT_TRUE(td3.CodeSexIsCorrect(&p.field));
  EXPECT_EQ(td3.CheckCounter, 4);
  std::string line2 = kTd3Line2;
  line2[20] = 'Q';
  MrzRecord bad_sex({kTd3Line1, line2});
  EXPECT_FALSE(td3.CodeSexIsCorrect(&bad_sex.field));
  EXPECT_EQ(td3.CheckNotCounter, 1);
}

TEST_F(CodeChecks, ShortFirstLineIsNotCorrect) {
  IniFixture ini("[LIST_MRZ_NAMES]\nBare=1\n[Bare]\nTYPE_MRZ=ID-3\nLIST_FIELDS=Sex\n[Bare Sex]\nStringInit=Str 2{1,1}\n");
  FreeMRZDescriptions();
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ini.path()));
  TMRZ_Options& bare = *ListMRZDescriptions[0].format;
  MrzRecord shortline({"P", "F"});
  int32_t doc = -1;
  EXPECT_FALSE(bare.CodesDocAndCountryIsCorrect(&shortline.field, &doc));
  EXPECT_EQ(doc, 2);
  MrzRecord four({"P<UT", "F"});
  EXPECT_FALSE(bare.CodesDocAndCountryIsCorrect(&four.field, &doc));  // the state code needs five symbols
}

TEST_F(CodeChecks, DocumentCodeLists) {
  TMRZ_Options& f = *FormatNamed("ID3_ICAO_VISA");
  const std::vector<std::string> one_letter = {"P"}, blank_second = {"I "}, nan = {"NAN"}, any = {"ANY"},
                                 pair = {"ID"};
  EXPECT_TRUE(f.DocCodeIsExist("PN", &one_letter, false));
  EXPECT_TRUE(f.DocCodeIsExist("IR", &blank_second, false));
  EXPECT_TRUE(f.DocCodeIsExist("I", &pair, false));
  EXPECT_FALSE(f.DocCodeIsExist("IR", &pair, false));
  EXPECT_FALSE(f.DocCodeIsExist("id", &pair, false));
  f.CheckCounter = f.CheckNotCounter = 0;
  EXPECT_TRUE(f.DocCodeIsExist("P1", &nan, true));
  EXPECT_EQ(f.CheckCounter, 1);
  EXPECT_TRUE(f.DocCodeIsExist("PP", &any, true));
  EXPECT_EQ(f.CheckCounter, 1);
  EXPECT_FALSE(f.DocCodeIsExist("PP", &nan, true));
  EXPECT_EQ(f.CheckNotCounter, 1);
  EXPECT_TRUE(f.DocCodeIsExist("PP", nullptr, true));
  EXPECT_TRUE(f.DocCodeIsPresent("VX"));
  EXPECT_FALSE(f.DocCodeIsPresent("PX"));
}

TEST(DigitToLetter, CloseCandidatesOnly) {
  TSymbolResult s = MakeSymbol('0', 0, 0, 90);
  s.CandidatesCount = 2;
  s.ListOfCandidates[1].SymbolCode = 'O';
  s.ListOfCandidates[1].SymbolProbability = 87;
  EXPECT_EQ(DigitToLetterByCandidates(s, 3), 'O');
  s.ListOfCandidates[1].SymbolProbability = 86;
  EXPECT_EQ(DigitToLetterByCandidates(s, 3), '0');
  s.ListOfCandidates[1].SymbolProbability = 95;  // rated above the first
  EXPECT_EQ(DigitToLetterByCandidates(s, 3), '0');
  TSymbolResult letter = MakeSymbol('A', 0, 0);
  EXPECT_EQ(DigitToLetterByCandidates(letter, 3), 'A');
}

}  // namespace
