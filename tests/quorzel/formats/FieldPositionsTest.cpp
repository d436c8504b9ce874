#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"

namespace {

using namespace qztest;

void SetAlphabet(TField_Options& f, int index, const char* text) {
  std::memset(f.FAlphabet[static_cast<size_t>(index)].apValues, 0, 256);
  std::memcpy(f.FAlphabet[static_cast<size_t>(index)].apValues, text, std::strlen(text));
}

TEST(FieldPositions, PartsCutToTheLine) {
  TField_Options f;
  ASSERT_TRUE(f.InitParametres("Optional Data", "Str 2{5,3;10,2}"));
  EXPECT_EQ(f.GetStringFieldByString(2, "ABCDEFGHIJKL"), "EFGJK");
  EXPECT_EQ(f.GetStringFieldByString(2, "ABCDEFGHIJ"), "EFGJ");
  EXPECT_EQ(f.GetStringFieldByString(2, "ABC"), "");
  EXPECT_EQ(f.GetStringFieldByString(1, "ABCDEFGHIJKL"), "");
  EXPECT_EQ(f.GetStringFieldByString(4, "ABCDEFGHIJKL"), "");
  std::string content;
  EXPECT_TRUE(f.GetFieldContentByStringsRes(content, "", "ABCDEFGHIJKL", ""));
  EXPECT_EQ(content, "EFGJK");
  EXPECT_FALSE(f.GetFieldContentByStringsRes(content, "ABCDEFGHIJKL", "", "x"));
}

TEST(FieldPositions, CheckDigitAndLimits) {
  TField_Options c;
  ASSERT_TRUE(c.InitParametres("Date of Expiry Checksum", "Str 2{K28}Str 2{22,6}"));
  int32_t line = -1, column = -1, length = -1;
  EXPECT_TRUE(c.GetFieldPos(&line, &column, &length));
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 27);
  EXPECT_EQ(length, 1);
  EXPECT_TRUE(c.GetFieldPosForCheckSum(&line, &column, &length));
  EXPECT_EQ(column, 21);
  EXPECT_EQ(length, 6);

  TField_Options at45, at46, none;
  ASSERT_TRUE(at45.InitParametres("Sex", "Str 1{45,1}"));
  ASSERT_TRUE(at46.InitParametres("Sex", "Str 1{46,1}"));
  EXPECT_TRUE(at45.GetFieldPos(&line, &column, &length));
  EXPECT_FALSE(at46.GetFieldPos(&line, &column, &length));
  EXPECT_FALSE(none.GetFieldPos(&line, &column, &length));
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(at45.GetFieldPosForCheckSum(&line, &column, &length));
}

TEST(FieldPositions, ContentAndMaskStayOfEqualLength) {
  TField_Options two;
  ASSERT_TRUE(two.InitParametres("Optional Data", "Str 1{1,2;4,2}"));
  std::string content, mask;
  int32_t num = -5, pos = -5, len = -5;
  EXPECT_TRUE(two.GetStringFieldContentAndMask50(content, mask, num, pos, len, "ABCDEF", "", "", "CCDDSS", "", ""));
  EXPECT_EQ(content, "ABDE");
  EXPECT_EQ(mask, "CCDS");
  EXPECT_EQ(num, 0);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(len, 0);

  TField_Options one;
  ASSERT_TRUE(one.InitParametres("Optional Data", "Str 1{2,4}"));
  content.clear(), mask.clear();
  EXPECT_TRUE(one.GetStringFieldContentAndMask50(content, mask, num, pos, len, "ABCDEF", "", "", "CCD", "", ""));
  EXPECT_EQ(content, "BC");
  EXPECT_EQ(mask, "CD");
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(len, 4);
  std::string m;
  EXPECT_EQ(one.GetStringFieldAndMaskByString(1, "AB", "CCCCCC", m), "B");
  EXPECT_EQ(m, "C");
  EXPECT_EQ(one.GetStringFieldAndMaskByString(1, "ABCDEF", "", m), "");
  EXPECT_EQ(m, "");
}

TEST(FieldAlphabets, LookUpsByMaskLetter) {
  TField_Options f;
  SetAlphabet(f, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  SetAlphabet(f, 2, "0123456789");
  SetAlphabet(f, 3, "<");
  EXPECT_EQ(f.foGetSymbolInAlphabetsExt('5', 'D'), 2);
  EXPECT_EQ(f.foGetSymbolInAlphabetsExt('5', 'C'), -1);
  EXPECT_EQ(f.foGetSymbolInAlphabetsExt('5', 's'), 2);
  EXPECT_EQ(f.foGetSymbolInAlphabetsExt('<', 's'), 3);
  EXPECT_EQ(f.foGetSymbolInAlphabetsExt('5', 'A'), -1);
  EXPECT_EQ(f.foGetSymbolInAlphabetsExt('\0', 's'), -1);
  EXPECT_NE(f.foGetSymbolInAlphabetsExt_Soft('O', 'D'), -1);
  EXPECT_EQ(f.foGetSymbolInAlphabetsExt_Soft('O', 'S'), -1);

  TField_Options letters;
  SetAlphabet(letters, 0, "ABO");
  EXPECT_TRUE(letters.GetValidSelfAlphabetSoft("0"));
  EXPECT_FALSE(letters.GetValidSelfAlphabet("0"));
  EXPECT_TRUE(letters.GetValidSelfAlphabet("BOA"));
}

TEST(FieldAlphabets, SymbolFitsItsMaskLetter) {
  TField_Options f;
  SetAlphabet(f, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  SetAlphabet(f, 2, "0123456789");
  SetAlphabet(f, 3, "<");
  f.MaskField = "DsS";
  TSymbolResult s = MakeSymbol('B', 0, 0, 90);
  s.CandidatesCount = 2;
  s.ListOfCandidates[1].SymbolCode = '8';
  s.ListOfCandidates[1].SymbolProbability = 86;
  EXPECT_TRUE(f.SymbolConfirmsToMaskAndAlphabet(&s, 0));
  s.ListOfCandidates[1].SymbolProbability = 84;
  EXPECT_FALSE(f.SymbolConfirmsToMaskAndAlphabet(&s, 0));
  EXPECT_TRUE(f.SymbolConfirmsToMaskAndAlphabet(&s, 1));  // 's': any alphabet
  EXPECT_FALSE(f.SymbolConfirmsToMaskAndAlphabet(&s, 3));  // beyond the mask
  EXPECT_FALSE(f.SymbolConfirmsToMaskAndAlphabet(nullptr, 0));
  TSymbolResult filler = MakeSymbol('<', 0, 0);
  EXPECT_TRUE(f.SymbolConfirmsToMaskAndAlphabet(&filler, 2));
}

}  // namespace
