// Identifier lists, text conversion and the span stream buffer.
#include <gtest/gtest.h>

#include "doctype/ListUtils.h"
#include "doctype/TextPieces.h"

namespace {

using Ints = std::vector<int32_t>;

TEST(ListUtils, SplitAndConvert) {
  EXPECT_EQ(splitByString("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(splitByString("abc", ","), (std::vector<std::string>{"abc"}));
  EXPECT_TRUE(splitByString("", ",").empty());
  Ints target{9, 9, 9, 9, 9, 9};
  stringsToInts({" 12", "-3", "x", "7a", "99999999999"}, target);
  EXPECT_EQ(target, (Ints{12, -3, 0, 7, INT32_MAX}));
}

TEST(ListUtils, SetOperations) {
  struct Case {
    Ints a, b, intersection, difference;
  };
  const Case cases[] = {
      {{3, 1, 2}, {2, 3, 3}, {2, 3}, {1}},
      {{1, 2, 2, 5}, {2}, {2}, {1, 2, 5}},
      {{2, 2, 4}, {2, 2, 2}, {2, 2}, {4}},
      {{}, {1}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intersectSorted(c.a, c.b), c.intersection);
    EXPECT_EQ(differenceSorted(c.a, c.b), c.difference);
    EXPECT_EQ(intersectSetWithList(std::set<int32_t>(c.b.begin(), c.b.end()), c.a).size() <= c.a.size(), true);
  }
  EXPECT_EQ(intersectSetWithList({1, 4, 9}, {9, 4, 5}), (Ints{4, 9}));
  EXPECT_EQ(intersectSortedStrings({"b", "a"}, {"a", "c", "b"}), (std::vector<std::string>{"a", "b"}));
}

TEST(ListUtils, StorageSelections) {
  const std::multimap<int32_t, std::string> texts{{5, "P<"}, {2, "I<"}, {5, "V<"}, {9, "P<"}};
  EXPECT_EQ(textsOfDocument(texts, 5), (std::vector<std::string>{"P<", "V<"}));
  EXPECT_TRUE(textsOfDocument(texts, 3).empty());
  EXPECT_EQ(documentsWithTexts(texts, {"P<", "V<"}), (Ints{5, 9}));
  EXPECT_TRUE(documentsWithTexts({}, {"P<"}).empty());
  EXPECT_EQ(documentsWithValues({{1, 11}, {2, 12}, {3, 11}}, {11}), (Ints{1, 3}));
  const std::unordered_map<int32_t, float> scores{{4, 0.5f}};
  EXPECT_EQ(keysOf(scores), (Ints{4}));
  EXPECT_EQ(valuesOf(scores), (std::vector<float>{0.5f}));
}

TEST(ListUtils, SpanBuffer) {
  char bytes[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  common::type::spanbuf in(bytes, 10, std::ios_base::in);
  const auto inOnly = std::ios_base::in;
  struct Case {
    std::streamoff offset;
    std::ios_base::seekdir direction;
    std::streamoff expected;
  };
  const Case cases[] = {
      {10, std::ios_base::beg, 10}, {11, std::ios_base::beg, -1}, {-1, std::ios_base::cur, -1},
      {0, std::ios_base::end, 10},  {3, std::ios_base::beg, 3},   {2, std::ios_base::cur, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::streamoff(in.pubseekoff(c.offset, c.direction, inOnly)), c.expected) << c.offset;
  common::type::spanbuf both(bytes, 10);
  EXPECT_EQ(std::streamoff(both.pubseekoff(1, std::ios_base::cur, std::ios_base::in | std::ios_base::out)), -1);

  common::type::ispanstream stream(bytes, 10);
  std::string text;
  stream >> text;
  EXPECT_EQ(text, "0123456789");
  EXPECT_TRUE(stream.eof());
  // Writing past the end fails.
  char small[3] = {};
  common::type::spanbuf out(small, 3, std::ios_base::out);
  EXPECT_EQ(out.sputn("abcd", 4), 3);
  EXPECT_EQ(std::string(small, 3), "abc");
}

}  // namespace
