// The text hash and the character replacement.
#include <gtest/gtest.h>

#include <string>

#include "common/text/StringUtils.h"
#include "face/StringHash.h"

static_assert(StringHash101("") == 0u);
static_assert(StringHash101("A") == 65u);
static_assert(StringHash101("\xC3") == 4294967235u);
static_assert(StringHash101("ab") == 9995u);
static_assert(StringHash101("ba") == 9895u);
static_assert(StringHash101("abc") == 1019894u);
static_assert(StringHash101("STATIC") == 3190755916u);

namespace {

uint32_t keyword(const char* text) {
  switch (StringHash101(text)) {
    case StringHash101("STATIC_PART_REWRITE"): return 1;
    case StringHash101("SPLIT_DL_CATEGORY"): return 2;
    case StringHash101("NEW JERSEY"): return 3;
    default: return 0;
  }
}

TEST(StringHash101, KnownValues) {
  struct Case {
    std::string text;
    uint32_t hash;
  };
  const Case cases[] = {{"", 0u},           {"A", 65u},          {"\xC3", 4294967235u}, {"ab", 9995u},
                        {"ba", 9895u},      {"abc", 1019894u},   {"STATIC", 3190755916u}};
  for (const Case& c : cases) EXPECT_EQ(StringHash101(c.text.c_str()), c.hash) << c.text;
}

TEST(StringHash101, ZeroByteEndsTheText) {
  const char buffer[] = {'a', 'b', '\0', 'c', '\0'};
  EXPECT_EQ(StringHash101(buffer), StringHash101("ab"));
  EXPECT_EQ(StringHash101(nullptr), 0u);
}

TEST(StringHash101, SwitchesOverKeywords) {
  EXPECT_EQ(keyword(std::string("STATIC_PART_REWRITE").c_str()), 1u);
  EXPECT_EQ(keyword(std::string("SPLIT_DL_CATEGORY").c_str()), 2u);
  EXPECT_EQ(keyword(std::string("NEW JERSEY").c_str()), 3u);
  EXPECT_EQ(keyword(std::string("new jersey").c_str()), 0u);
}

TEST(ReplaceChar, Cases) {
  struct Case {
    std::u16string text;
    char16_t what, with;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"aaa", u'a', u'b', u"bbb"},         {u"AaA", u'a', u'b', u"AbA"},
      {u"abc", u'a', u'a', u"abc"},         {u"abc", u'x', u'y', u"abc"},
      {u"", u'a', u'b', u""},               {u"P<UTO<<ERIKSSON", u'<', u' ', u"P UTO  ERIKSSON"},
      {u"\xD83D\xDE00", u'\xD83D', u'x', u"x\xDE00"},
  };
  for (const Case& c : cases) {
    const std::u16string before = c.text;
    EXPECT_EQ(StringUtils::ReplaceChar(c.text, c.what, c.with), c.expected);
    EXPECT_EQ(c.text, before);
  }
}

}  // namespace
