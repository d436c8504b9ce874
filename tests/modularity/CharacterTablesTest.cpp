#include "modularity/CharacterTables.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace common::modularity;

namespace {

TEST(CharacterTablesTest, DigitAlphabetsFollowTheLanguage) {
  struct Case {
    int32_t lcid;
    char16_t zero;
  };
  const Case cases[] = {
      {1065, 0x06F0},    // Persian
      {0x401, 0x0660},   // Arabic
      {0x420, 0x0660},   // Urdu
      {0x1000, 0x0660},  // listed with the Arabic script
      {0x4001, 0x0660}, {0x463, 0x0660},
      {1033, u'0'},      // English: in no set
      {1049, u'0'}, {0, u'0'}, {-1, u'0'},
      {0x439, u'0'},     // Hindi: Devanagari has no digit alphabet of its own here
  };
  for (const auto& c : cases) {
    const auto& digits = GetDigitAlphabetForLcid(c.lcid);
    for (std::size_t i = 0; i < digits.size(); ++i)
      EXPECT_EQ(digits[i], c.zero + i) << "lcid " << c.lcid << " digit " << i;
  }
  EXPECT_EQ(ArabicIndicDigitSet().size(), 10u);
  EXPECT_EQ(*ArabicIndicDigitSet().rbegin(), 0x0669);
  EXPECT_EQ(*PersianDigitSet().begin(), 0x06F0);
  EXPECT_EQ(*PersianDigitSet().rbegin(), 0x06F9);
}

TEST(CharacterTablesTest, LanguageSetsHoldTheirMembers) {
  EXPECT_EQ(DevanagariLcids(), (std::set<int32_t>{0x439, 0x460, 0x457, 0x44E, 0x446, 0x44F, 0x459}));
  EXPECT_EQ(BengaliLcids(), (std::set<int32_t>{0x845, 0x445, 0x44D}));
  EXPECT_EQ(ArabicScriptLcids().size(), 21u);
  EXPECT_EQ(ArabicLcidSubsetNine(),
            (std::set<int32_t>{0x429, 0x1401, 0x3C01, 0xC01, 0x2C01, 0x3401, 0x3801, 0x859, 0x463}));
  for (int32_t lcid : ArabicLcidSubsetNine()) EXPECT_EQ(ArabicScriptLcids().count(lcid), 1u) << lcid;
  // The same 21 identifiers, in decimal.
  for (int32_t lcid : {1025, 1056, 1065, 1123, 2049, 2137, 3073, 4096, 4097, 5121, 6145, 7169, 8193,
                       9217, 10241, 11265, 12289, 13313, 14337, 15361, 16385})
    EXPECT_EQ(ArabicScriptLcids().count(lcid), 1u) << lcid;
  // A language in no set.
  for (const auto* set : {&DevanagariLcids(), &BengaliLcids(), &ArabicScriptLcids(), &ArabicLcidSubsetNine()})
    EXPECT_EQ(set->count(1033), 0u);
}

TEST(CharacterTablesTest, LookAlikeGroupsKeepOrderAndMembers) {
  const auto& groups = LookAlikeGroups();
  ASSERT_EQ(groups.size(), 40u);
  EXPECT_EQ(groups[0], (std::vector<char16_t>{0x0041, 0x0391, 0x0410}));
  EXPECT_EQ(groups[5], (std::vector<char16_t>{0x0048, 0x041D, 0x0397}));
  EXPECT_EQ(groups[13], (std::vector<char16_t>{0x004F, 0x039F, 0x041E, 0x0030}));
  EXPECT_EQ(groups[21], (std::vector<char16_t>{0x0078, 0x03A7, 0x0445}));
  EXPECT_EQ(groups[29], (std::vector<char16_t>{0x0079, 0x0443, 0x04AF}));
  EXPECT_EQ(groups[37], (std::vector<char16_t>{0x018F, 0x04D8}));
  EXPECT_EQ(groups[39], (std::vector<char16_t>{0x00B0, 0x00BA}));

  const std::size_t members = std::accumulate(groups.begin(), groups.end(), std::size_t{0},
                                              [](std::size_t n, const auto& g) { return n + g.size(); });
  EXPECT_EQ(members, 96u);
  EXPECT_EQ(LookAlikeSymbols().size(), 96u) << "no character is in two groups";
}

TEST(CharacterTablesTest, LookAlikeGroupLookUp) {
  struct Case {
    char16_t c;
    std::optional<std::size_t> group;  // zero-based
  };
  const Case cases[] = {
      {u'0', 13}, {u'O', 13}, {0x039F, 13}, {0x041E, 13},  // digit zero with the capital O
      {u'o', 12},                                          // small o is a group of its own
      {u'x', 21}, {0x03A7, 21}, {0x0445, 21},              // small x, capital chi, small ha
      {u'X', 22},
      {0x00B0, 39}, {0x00BA, 39},                          // degree sign and masculine ordinal
      {0x04D9, 38},
      {u'1', std::nullopt}, {u'Q', std::nullopt}, {0x0000, std::nullopt}, {0xFFFF, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindLookAlikeGroup(c.c), c.group) << std::hex << static_cast<int>(c.c);
    EXPECT_EQ(LookAlikeSymbols().count(c.c), c.group ? 1u : 0u);
  }
}

TEST(CharacterTablesTest, DigitLookAlikesWorkBothWays) {
  const CodeUnitSet zeroLetters = {u'O', u'o', 0x041E, 0x043E};
  const CodeUnitSet oneLetters = {u'i', u'I'};
  for (char16_t c : zeroLetters) {
    ASSERT_NE(GetDigitLookAlikes(c), nullptr);
    EXPECT_EQ(*GetDigitLookAlikes(c), CodeUnitSet{u'0'});
  }
  for (char16_t c : oneLetters) EXPECT_EQ(*GetDigitLookAlikes(c), CodeUnitSet{u'1'});
  EXPECT_EQ(*GetDigitLookAlikes(u'0'), zeroLetters);
  EXPECT_EQ(*GetDigitLookAlikes(u'1'), oneLetters);
  for (char16_t c : {u'l', u'8', u'B', u'Q', char16_t{0x039F}}) EXPECT_EQ(GetDigitLookAlikes(c), nullptr);
}

TEST(CharacterTablesTest, TextPunctuation) {
  const CodeUnitSet expected = {0x0020, 0x002A, 0x0022, 0x002F, 0x0028, 0x0029, 0x002C,
                                0x002D, 0x002E, 0x003A, 0x003B, 0x00AB, 0x00BB, 0x005E};
  EXPECT_EQ(TextPunctuation(), expected);
}

TEST(CharacterTablesTest, MaskSymbolClasses) {
  const auto& classes = MaskSymbolClasses();
  ASSERT_EQ(classes.size(), 7u);
  for (const auto& [letter, c] : classes) {
    EXPECT_EQ(c.kind, 0) << static_cast<char>(letter);
    EXPECT_EQ(c.lcid, -1) << static_cast<char>(letter);
  }
  struct Case {
    char16_t mask;
    char16_t symbol;
    bool allowed;
  };
  const Case cases[] = {
      {u'D', u'0', true},  {u'D', u'9', true},  {u'D', u'a', false}, {u'D', 0x0660, false},
      {u'C', u'0', false}, {u'C', u'A', true},  {u'C', u' ', true},  {u'C', 0x0661, true},
      {u' ', u' ', true},  {u' ', u'A', false},
      {u'W', u'A', true},  {u'W', u'7', true},  {u'W', u' ', false}, {u'W', u'.', false},
      {u'W', u'/', false}, {u'W', u'-', false}, {u'W', u',', true},
      {u'.', u'.', true},  {u'.', u',', false}, {u'/', u'/', true},  {u'/', u'\\', false},
      {u'-', u'-', true},  {u'-', 0x2013, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classes.at(c.mask).isAllowed(c.symbol), c.allowed)
        << static_cast<char>(c.mask) << " / " << std::hex << static_cast<int>(c.symbol);

  EXPECT_EQ(classes.at(u'D').allowed.size(), 10u);
  EXPECT_TRUE(classes.at(u'D').forbidden.empty());
  EXPECT_EQ(classes.at(u'C').forbidden.size(), 10u);
  EXPECT_TRUE(classes.at(u'C').allowed.empty());
  EXPECT_EQ(BlankSymbolClass().allowed, (std::set<uint64_t>{0x20}));
  EXPECT_TRUE(BlankSymbolClass().forbidden.empty());
  EXPECT_EQ(WordCharacterSymbolClass().forbidden, (std::set<uint64_t>{0x20, 0x2E, 0x2F, 0x2D}));
  EXPECT_TRUE(WordCharacterSymbolClass().allowed.empty());
}

TEST(CharacterTablesTest, HebrewLetterValues) {
  const auto& values = HebrewLetterValues();
  EXPECT_EQ(values.size(), 27u);
  EXPECT_EQ(values.begin()->first, 0x05D0);
  EXPECT_EQ(values.rbegin()->first, 0x05EA);
  struct Case {
    char16_t letter;
    int64_t value;
  };
  const Case cases[] = {
      {0x05D0, 1},  {0x05D4, 5},  {0x05D9, 10}, {0x05DA, 20},  {0x05DB, 20},  {0x05DC, 30},
      {0x05DD, 40}, {0x05DE, 40}, {0x05DF, 50}, {0x05E0, 50},  {0x05E1, 60},  {0x05E2, 70},
      {0x05E3, 80}, {0x05E4, 80}, {0x05E5, 90}, {0x05E6, 90},  {0x05E7, 100}, {0x05E8, 200},
      {0x05E9, 300}, {0x05EA, 400},
  };
  for (const auto& c : cases) EXPECT_EQ(values.at(c.letter), c.value) << std::hex << static_cast<int>(c.letter);
  EXPECT_EQ(values.count(0x05CF), 0u);
  EXPECT_EQ(values.count(0x05EB), 0u);
}

}  // namespace
