#include <gtest/gtest.h>

#include <cstring>

#include "quorzel/detect/mrz_candidates.h"

namespace quorzel::detect {
namespace {

TSymbolResult Symbol(std::initializer_list<std::pair<char, uint32_t>> candidates) {
  TSymbolResult s{};
  for (const auto& [c, p] : candidates) {
    s.ListOfCandidates[s.CandidatesCount].SymbolCode = static_cast<uint8_t>(c);
    s.ListOfCandidates[s.CandidatesCount].SymbolProbability = p;
    ++s.CandidatesCount;
  }
  return s;
}

char First(const TSymbolResult& s) { return static_cast<char>(s.ListOfCandidates[0].SymbolCode & 0xFF); }

TEST(MrzCandidates, LetterDigitTwins) {
  struct Case {
    TSymbolResult symbol;
    bool digit;
    char first;
  } cases[] = {
      {Symbol({{'O', 90}, {'0', 82}}), true, '0'},  {Symbol({{'O', 90}, {'0', 81}}), true, 'O'},
      {Symbol({{'T', 70}, {'7', 69}, {'1', 65}}), true, '1'}, {Symbol({{'5', 50}, {'S', 49}}), false, 'S'},
      {Symbol({{'T', 70}, {'1', 69}}), false, 'T'}, {Symbol({{'A', 70}, {'4', 69}}), true, 'A'},
      {Symbol({{'O', 90}}), true, 'O'},
  };
  for (auto& c : cases) {
    SwapLetterDigitCandidate(c.symbol, c.digit);
    EXPECT_EQ(First(c.symbol), c.first);
  }
}

TEST(MrzCandidates, CopyAndMerge) {
  TCandidateList a{}, b{};
  a.count = 2;
  a.slots[0] = {0.5f, 'A', {}};
  a.slots[1] = {0.3f, 'B', {}};
  b.count = 2;
  b.slots[0] = {0.7f, 'B', {}};
  b.slots[1] = {0.1f, 'C', {}};
  TCandidateList m = a;
  ASSERT_TRUE(MergeCandidates(&m, &b, true));
  ASSERT_EQ(m.count, 3);
  EXPECT_EQ(m.slots[0].code, 'B');
  EXPECT_FLOAT_EQ(m.slots[0].probability, 0.7f);
  EXPECT_EQ(m.slots[1].code, 'A');
  EXPECT_EQ(m.slots[2].code, 'C');
  m = a;
  ASSERT_TRUE(MergeCandidates(&m, &b, false));
  EXPECT_EQ(m.slots[0].code, 'A');
  EXPECT_EQ(m.slots[1].code, 'B');
  EXPECT_FLOAT_EQ(m.slots[1].probability, 0.5f);
  EXPECT_FALSE(MergeCandidates(nullptr, &b, true));
  TCandidateList c{};
  b.count = 9;  // more than the list holds
  ASSERT_TRUE(CopyCandidates(&c, &b));
  EXPECT_EQ(c.count, 4);
  EXPECT_FALSE(CopyCandidates(&c, nullptr));
}

TEST(MrzCandidates, WordCopiesOwnTheirEnumerations) {
  char values[2][256] = {"UTO", "D"};
  mrz_compare::TOCR_WordSubField src{};
  src.wdLetterCount = 3;
  src.wdRecttLetter[2] = TRect{1, 2, 3, 4};
  src.wdSubField.sfEnumCount = 2;
  src.wdSubField.sfEnumList = values;
  std::strcpy(src.wdSubField.sfMask, "CCC");
  mrz_compare::TOCR_WordSubField dst{};
  ASSERT_TRUE(CopyWordSubField(&dst, &src));
  // The records are packed: their pointers are read into locals first.
  char(*copied)[256] = dst.wdSubField.sfEnumList;
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(static_cast<void*>(copied), static_cast<void*>(values));
  EXPECT_STREQ(copied[0], "UTO");
  EXPECT_STREQ(copied[1], "D");
  EXPECT_EQ(dst.wdRecttLetter[2].bottom, 4);
  EXPECT_STREQ(dst.wdSubField.sfMask, "CCC");
  ReleaseWordSubField(&dst);
  char(*released)[256] = dst.wdSubField.sfEnumList;
  const uint32_t count = dst.wdSubField.sfEnumCount;
  EXPECT_EQ(released, nullptr);
  EXPECT_EQ(count, 0u);
  ReleaseWordSubField(nullptr);
  EXPECT_FALSE(CopyWordSubField(nullptr, &src));
}

}  // namespace
}  // namespace quorzel::detect
