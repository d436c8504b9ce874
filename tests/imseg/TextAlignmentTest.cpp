#include "imseg/TextAlignment.h"

#include <gtest/gtest.h>

#include <random>

namespace {

int32_t applyOperations(const std::u16string& query, const std::u16string& target, const std::vector<int32_t>& ops) {
  // Walks the path, checking each step against the texts; the cost.
  size_t i = 0, j = 0;
  int32_t cost = 0;
  for (int32_t op : ops) {
    if (op == imseg::kAlignMatch) {
      EXPECT_EQ(query[i], target[j]);
      ++i, ++j;
    } else if (op == imseg::kAlignMismatch) {
      EXPECT_NE(query[i], target[j]);
      ++i, ++j, ++cost;
    } else if (op == imseg::kAlignInsertion) {
      ++i, ++cost;
    } else {
      ++j, ++cost;
    }
  }
  EXPECT_EQ(i, query.size());
  EXPECT_EQ(j, target.size());
  return cost;
}

TEST(AlignTexts, TextbookDistancesWithTheirPaths) {
  struct Case {
    std::u16string first, second;
    int32_t distance;
  } cases[] = {
      {u"kitten", u"sitting", 3}, {u"sitting", u"kitten", 3}, {u"flaw", u"lawn", 2},
      {u"saturday", u"sunday", 3}, {u"ABC", u"ABC", 0},       {u"ABC", u"ABD", 1},
      {u"\u0416\u0416", u"\u0416", 1},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> ops;
    EXPECT_EQ(imseg::alignTexts(c.first, c.second, ops), c.distance);
    EXPECT_EQ(applyOperations(c.first, c.second, ops), c.distance);
  }
  std::vector<int32_t> ops;
  imseg::alignTexts(u"ABC", u"ABC", ops);
  EXPECT_EQ(ops, (std::vector<int32_t>{0, 0, 0}));
  imseg::alignTexts(u"ABC", u"AXC", ops);
  EXPECT_EQ(ops, (std::vector<int32_t>{0, 3, 0}));
  imseg::alignTexts(u"AB", u"A", ops);
  EXPECT_EQ(ops, (std::vector<int32_t>{0, 1}));
  imseg::alignTexts(u"A", u"AB", ops);
  EXPECT_EQ(ops, (std::vector<int32_t>{0, 2}));
}

TEST(AlignTexts, AnEmptyTextLeavesTheOperations) {
  std::vector<int32_t> ops{7};
  EXPECT_EQ(imseg::alignTexts(u"", u"abcde", ops), 5);
  EXPECT_EQ(imseg::alignTexts(u"abc", u"", ops), 3);
  EXPECT_EQ(ops, std::vector<int32_t>{7});
}

TEST(AlignTexts, MoreThan255DistinctUnitsStayDistinct) {
  // 300 distinct units; ranks 1 and 257 would share a byte.
  std::u16string first, second;
  for (char16_t u = 0x4E00; u < 0x4E00 + 300; ++u) first += u;
  second = first;
  second[0] = static_cast<char16_t>(0x4E00 + 256);
  std::vector<int32_t> ops;
  EXPECT_EQ(imseg::alignTexts(first, second, ops), 1);
  EXPECT_EQ(ops[0], imseg::kAlignMismatch);
  EXPECT_EQ(applyOperations(first, second, ops), 1);
  // The wide table gives edlib's distances on random texts.
  std::mt19937 random(76);
  for (int trial = 0; trial < 20; ++trial) {
    std::u16string a, b, wa, wb;
    for (int k = 0; k < 40; ++k) a += static_cast<char16_t>('a' + random() % 4);
    for (int k = 0; k < 35; ++k) b += static_cast<char16_t>('a' + random() % 4);
    std::vector<int32_t> narrow, wide;
    const int32_t expected = imseg::alignTexts(a, b, narrow);
    // Padding both with the same 300 other units, placed apart, adds nothing.
    std::u16string pad;
    for (char16_t u = 0x5000; u < 0x5000 + 300; ++u) pad += u;
    EXPECT_EQ(imseg::alignTexts(a + pad, b + pad, wide), expected);
    EXPECT_EQ(applyOperations(a + pad, b + pad, wide), expected);
  }
}

}  // namespace
