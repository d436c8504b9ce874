#include "common/text/UtfConvert.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string Bytes(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s.push_back(static_cast<char>(b));
  return s;
}

struct Utf8Case {
  const char* name;
  std::string input;
  std::u16string expected;
};

class Utf8ToWStrCases : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToWStrCases, ReplacesInvalidSequencesAndMatchesConvertChecked) {
  const auto& c = GetParam();
  EXPECT_EQ(Utf8ToWStr(c.input), c.expected) << c.name;
  EXPECT_EQ(convert_checked(c.input), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToWStrCases,
    ::testing::Values(
        Utf8Case{"empty", "", u""},
        Utf8Case{"ascii", "Abc", u"Abc"},
        Utf8Case{"incomplete keeps next byte", Bytes({0x41, 0xC3, 0x28, 0x42}), u"A\uFFFD(B"},
        Utf8Case{"cut short at end", Bytes({0xE2, 0x82}), u"\uFFFD"},
        Utf8Case{"overlong zero", Bytes({0xC0, 0x80}), u"\uFFFD"},
        Utf8Case{"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), u"\uFFFD"},
        Utf8Case{"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD"},
        Utf8Case{"stray continuation", Bytes({0x80, 0x41}), u"\uFFFDA"},
        Utf8Case{"supplementary plane", Bytes({0xF0, 0x9F, 0x98, 0x80}), std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},
        Utf8Case{"two-byte letter", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(UtfConvertTest, WStrToUtf8RejectsUnpairedSurrogates) {
  EXPECT_EQ(WStrToUtf8(std::u16string{char16_t(0xD83D), char16_t(0xDE00)}), Bytes({0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(WStrToUtf8(u""), "");
  EXPECT_EQ(WStrToUtf8(u"\u00E9"), "\xC3\xA9");
  for (const std::u16string& bad : {std::u16string{u'A', char16_t(0xDC00)}, std::u16string{char16_t(0xD800)},
                                    std::u16string{char16_t(0xD800), u'A'}}) {
    try {
      WStrToUtf8(bad);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid UTF-16");
    }
  }
}

TEST(UtfConvertTest, UncheckedUtf8ToWStrValidatesWholeTextFirst) {
  EXPECT_EQ(UncheckedUtf8ToWStr(""), u"");
  EXPECT_EQ(UncheckedUtf8ToWStr(Bytes({0xF0, 0x9F, 0x98, 0x80})),
            (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
  struct {
    std::string input;
    const char* message;
  } cases[] = {{Bytes({0x41, 0xC3, 0x28}), "Invalid UTF-8"},
               {Bytes({0x41, 0xE2, 0x82}), "Not enough space"},
               {Bytes({0xED, 0xA0, 0x80}), "Invalid code point"}};
  for (const auto& c : cases) {
    try {
      UncheckedUtf8ToWStr(c.input);
      FAIL() << "no error for " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(UtfConvertTest, UncheckedWStrToUtf8TakesSurrogatesAsTheyCome) {
  EXPECT_EQ(UncheckedWStrToUtf8(u""), "");
  EXPECT_EQ(UncheckedWStrToUtf8(std::u16string{u'A', char16_t(0xD83D)}), "A");
  EXPECT_EQ(UncheckedWStrToUtf8(std::u16string{char16_t(0xDC00)}), Bytes({0xED, 0xB0, 0x80}));
  // D800 followed by 'A' combines blindly to U+2441.
  EXPECT_EQ(UncheckedWStrToUtf8(std::u16string{char16_t(0xD800), u'A'}), Bytes({0xE2, 0x91, 0x81}));
  EXPECT_EQ(UncheckedWStrToUtf8(std::u16string{char16_t(0xD83D), char16_t(0xDE00)}),
            Bytes({0xF0, 0x9F, 0x98, 0x80}));
}

TEST(UtfConvertTest, RoundTripOverEveryPlane) {
  std::u16string wide;
  for (char32_t cp : {U'\u0001', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    if (cp > 0xFFFF) {
      wide.push_back(static_cast<char16_t>((cp >> 10) + 0xD7C0));
      wide.push_back(static_cast<char16_t>((cp & 0x3FF) + 0xDC00));
    } else {
      wide.push_back(static_cast<char16_t>(cp));
    }
  }
  std::string narrow = WStrToUtf8(wide);
  EXPECT_EQ(Utf8ToWStr(narrow), wide);
  EXPECT_EQ(UncheckedUtf8ToWStr(narrow), wide);
  EXPECT_EQ(UncheckedWStrToUtf8(wide), narrow);
}

}  // namespace
