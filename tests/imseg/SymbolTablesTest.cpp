// The symbol tables filled from the "LCIDs" and "UnicodesSettings" settings.
#include <gtest/gtest.h>

#include "imseg/ImsegTestSupport.h"
#include "imseg/SymbolTables.h"

namespace {

TEST(SymbolTables, LoadedFromTheSettings) {
  imseg::SymbolsIndexMap t = imseg_test::tables(
      R"({"default": [8, 1], "65": [1, 0], "66": [1, 0], "945": [2, 5], "x": [4, 4]})",
      R"({"1049": [1040, 65], "1033": [65, 66], "bad": "no list"})");
  std::vector<int32_t> alphabet{99};
  EXPECT_EQ(t.info.getAlphabet(1033, alphabet), 0);
  EXPECT_EQ(alphabet, (std::vector<int32_t>{65, 66}));
  EXPECT_EQ(t.info.getAlphabet(1058, alphabet), -1);
  EXPECT_TRUE(alphabet.empty());
  EXPECT_EQ(t.info.getAlphabet(0, alphabet), 0) << "a name that is no number reads as 0";
  EXPECT_TRUE(alphabet.empty());
  EXPECT_EQ(t.info.lcids, (std::vector<int32_t>{1033, 1049, 0})) << "member names in text order";

  struct Case {
    int32_t code;
    int32_t primary, secondary, index;
  };
  const Case cases[] = {
      {0, 4, 4, 0},         // "x" read as code point 0, outside every alphabet
      {65, 1, 0, 1},        // shared by two alphabets: one index
      {66, 1, 0, 2},
      {945, 2, 5, 3},       // outside every alphabet: masks and an index
      {1040, 8, 1, 4},      // no entry of its own: the "default" masks
      {1041, 0, 9, -1},     // unknown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.unicodeInfo.primaryFlags(c.code), c.primary) << c.code;
    EXPECT_EQ(t.unicodeInfo.secondaryFlags(c.code), c.secondary) << c.code;
    EXPECT_EQ(t.indexOf(c.code), c.index) << c.code;
  }
  EXPECT_EQ(t.unicodeInfo.pairValue(1067, 0x3C7E85E3u), std::make_pair(1.0f, 0.1f));
  EXPECT_EQ(t.unicodeInfo.pairValue(72, 0xC06B7062u), std::make_pair(0.78f, 0.1f));
  EXPECT_EQ(t.unicodeInfo.pairValue(72, 0x3C7E85E3u), std::make_pair(0.0f, 0.0f));

  // A second load keeps the present indexes and numbers new code points on.
  imseg::loadSymbolSettings(Json::Value(), imseg_test::parseJson(R"({"1058": [66, 1169]})"), t);
  EXPECT_EQ(t.indexOf(66), 2);
  EXPECT_EQ(t.indexOf(1169), 5);
  EXPECT_EQ(t.unicodeInfo.primaryFlags(1169), 0);
}

TEST(SymbolTables, ConflictGroupsAndFontFilters) {
  imseg::BaseConflictGroups groups;
  groups.groups.push_back({3, {'O', '0', 'Q', 'o'}, {1, 1, 2, 1}});
  std::vector<int32_t> out{5};
  EXPECT_EQ(groups.getConflictGroup('0', 3, out), 0);
  EXPECT_EQ(out, (std::vector<int32_t>{'O', '0', 'o'}));
  EXPECT_EQ(groups.getConflictGroup('X', 3, out), -1);
  EXPECT_EQ(groups.getConflictGroup('0', 4, out), 1);
  EXPECT_TRUE(out.empty());

  imseg::BaseFontsFilter filter;
  filter.keys = {{10, 20}};
  filter.entries = {{7, 8}};
  EXPECT_EQ(filter.getFilter(0, 20), 8);
  EXPECT_EQ(filter.getFilter(0, 30), 7);
  EXPECT_EQ(filter.getFilter(1, 20), 0);
}

}  // namespace
