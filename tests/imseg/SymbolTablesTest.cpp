// The symbol tables filled from the "LCIDs" and "UnicodesSettings" settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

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

namespace {

// The shipped settings: every alphabet code point has its class bits and
// one index, and the languages' alphabets come back.
TEST(SymbolTables, ShippedSettings) {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/ImSeg.ini");
  std::stringstream text;
  text << in.rdbuf();
  const Json::Value settings = imseg_test::parseJson(text.str());
  imseg::SymbolsIndexMap t;
  ASSERT_EQ(imseg::loadSymbolSettings(settings["UnicodesSettings"], settings["LCIDs"], t), 0);
  std::vector<int32_t> latin, cyrillic;
  ASSERT_EQ(t.info.getAlphabet(1033, latin), 0);
  ASSERT_EQ(t.info.getAlphabet(1049, cyrillic), 0);
  struct Case {
    int32_t code;
    int32_t primary;
    bool latin, cyrillic;
  } cases[] = {{'A', 1, true, false}, {'z', 2, true, false}, {'5', 4, true, true},
               {0x0416, 1, false, true}, {0x0436, 2, false, true}, {'/', 8, true, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.unicodeInfo.primaryFlags(c.code), c.primary) << c.code;
    EXPECT_GE(t.indexOf(c.code), 0) << c.code;
    EXPECT_EQ(std::count(latin.begin(), latin.end(), c.code), c.latin ? 1 : 0) << c.code;
    EXPECT_EQ(std::count(cyrillic.begin(), cyrillic.end(), c.code), c.cyrillic ? 1 : 0) << c.code;
  }
  std::set<int32_t> indexes;
  for (const auto& [code, index] : t.symbolIndex) indexes.insert(index);
  EXPECT_EQ(indexes.size(), t.symbolIndex.size()) << "one index per code point";
}

}  // namespace
