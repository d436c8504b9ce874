// Quadruples, hexadecimal, zlib, punctuation removal and the small helpers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <opencv2/core/types.hpp>

#include "common/text/StringUtils.h"

namespace {

TEST(QuadText, RectanglesAndNumbers) {
  struct Case {
    const char* text;
    cv::Rect rect;
  } cases[] = {{"10,20,110,70", {10, 20, 100, 50}},
               {"10 20 110 70 5", {10, 20, 100, 50}},
               {"10,20,110", {0, 0, 0, 0}},
               {"", {0, 0, 0, 0}},
               {"a,b,c,d", {0, 0, 0, 0}},
               {" -5, 3,5,13", {-5, 3, 10, 10}}};
  for (const auto& c : cases) EXPECT_EQ(parseRectText(c.text), c.rect) << c.text;

  cv::Rect r(10, 20, 100, 50);
  EXPECT_EQ(StringUtils::RectToLtrbString(r), "10,20,110,70");
  EXPECT_EQ(parseRectText(StringUtils::RectToLtrbString(r)), r);
  EXPECT_EQ(StringUtils::RectToString(1, -2, 3, 4), "1,-2,3,4");

  float f[4];
  StringUtils::ParseFloatQuad("0.5,1.25,2,3.75", f);
  EXPECT_FLOAT_EQ(f[1], 1.25f);
  EXPECT_FLOAT_EQ(f[3], 3.75f);
  StringUtils::ParseFloatQuad("0.5,1.25", f);
  EXPECT_FLOAT_EQ(f[0], 0.f);
  int32_t q[4];
  StringUtils::ParseIntQuad("1,2,3,4,5", q);
  EXPECT_EQ(q[3], 4);
}

TEST(Hex, BothDirections) {
  EXPECT_EQ(StringUtils::HexToBytes("0A1F"), (std::vector<uint8_t>{0x0A, 0x1F}));
  for (const char* bad : {"0a1f", "ABC", "", "0G", "0A 1"})
    EXPECT_TRUE(StringUtils::HexToBytes(bad).empty()) << bad;
  std::vector<uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  std::string hex = StringUtils::BytesToHex(all);
  EXPECT_EQ(hex.substr(0, 6), "000102");
  EXPECT_EQ(hex.substr(hex.size() - 4), "FEFF");
  EXPECT_EQ(StringUtils::HexToBytes(hex), all);
  EXPECT_EQ(StringUtils::ToHexString(255, false), "0x000000ff");
  EXPECT_EQ(StringUtils::ToHexString(255, true), "0x000000FF");
  EXPECT_EQ(StringUtils::ToHexString(0xDEADBEEF, true), "0xDEADBEEF");
}

TEST(Zlib, RoundTripAndDamagedStreams) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>('a' + (i * 7919) % 26);
  std::string packed = ZlibCompressString(data, 6);
  ASSERT_FALSE(packed.empty());
  // zlib itself reads our stream back.
  std::string check(data.size(), '\0');
  uLongf length = static_cast<uLongf>(check.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(check.data()), &length,
                       reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
            Z_OK);
  EXPECT_EQ(check, data);
  EXPECT_EQ(ZlibDecompressString(packed), data);
  EXPECT_TRUE(ZlibDecompressString(packed.substr(0, packed.size() / 2)).empty());
  std::string corrupt = packed;
  corrupt[10] ^= 0x55;
  EXPECT_TRUE(ZlibDecompressString(corrupt).empty());
  EXPECT_TRUE(ZlibDecompressBuffer(nullptr, 10).empty());
  EXPECT_TRUE(ZlibDecompressString("").empty());
  EXPECT_TRUE(ZlibCompressString(data, 42).empty());  // bad level
  EXPECT_EQ(ZlibDecompressString(ZlibCompressString("", 9)), "");
}

TEST(RegexChars, RemovedAsListed) {
  EXPECT_EQ(StringUtils::RemoveRegexChars("A-B.C(D)", ""), "ABCD");
  EXPECT_EQ(StringUtils::RemoveRegexChars("A-B.C(D)", "-"), "A-BCD");
  EXPECT_EQ(StringUtils::RemoveRegexChars("[a]+*\\<>/#,{}.:;$'=z", ""), "az");
  EXPECT_EQ(StringUtils::RemoveRegexChars("a b!", ""), "a b!");
  EXPECT_EQ(StringUtils::RemoveRegexCharsAndBackslash(u"A-B.C\\D[E]"), u"A-BCD[E]");
  EXPECT_EQ(StringUtils::RemoveRegexCharsAndBackslash(u"+*()<>/#,{}.:;$'=\u0416"), u"\u0416");
}

TEST(SmallHelpers, DigitsNumbersCopiesAndNames) {
  EXPECT_TRUE(StringUtils::IsDigitChar('7'));
  EXPECT_FALSE(StringUtils::IsDigitChar('-'));
  EXPECT_FALSE(StringUtils::IsDigitChar('+'));
  EXPECT_FALSE(StringUtils::IsDigitChar('a'));
  EXPECT_EQ(StringUtils::StrToLong("ff", 16), 255);
  EXPECT_EQ(StringUtils::StrToLong(" -12x", 10), -12);
  EXPECT_EQ(StringUtils::WStrToLong(u"  42abc"), 42);
  EXPECT_EQ(StringUtils::Concat({"ab", "", "cd"}), "abcd");

  EXPECT_EQ(StringUtils::DupCString(nullptr), nullptr);
  std::unique_ptr<char[]> copy(StringUtils::DupCString("text"));
  EXPECT_STREQ(copy.get(), "text");
  std::list<std::unique_ptr<char[]>> owned;
  char* listed = StringUtils::DupCStringToList("one", owned);
  EXPECT_EQ(StringUtils::DupCStringToList(nullptr, owned), nullptr);
  ASSERT_EQ(owned.size(), 1u);
  EXPECT_EQ(owned.back().get(), listed);

  std::string name = StringUtils::RandomString(64);
  ASSERT_EQ(name.size(), 64u);
  for (char c : name) EXPECT_TRUE(c >= 'a' && c <= 'z');
  EXPECT_NE(name, StringUtils::RandomString(64));
}

TEST(Utf16ToUtf8OrBytes, FallsBackToLowBytes) {
  EXPECT_EQ(StringUtils::Utf16ToUtf8OrBytes(u"\u0416a"), "\xD0\x96" "a");
  std::u16string broken = {0x0041, 0xDC00, 0x0142};
  EXPECT_EQ(StringUtils::Utf16ToUtf8OrBytes(broken), std::string("A\x00\x42", 3));
}

TEST(ChangeCase, Kinds) {
  std::string text = "JEAN-PAUL o'NEIL";
  EXPECT_EQ(StringUtils::ChangeCaseForLcid(text, 1033, 3), 0);
  EXPECT_EQ(text, "Jean-Paul O'neil");
  text = "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD";  // иван
  StringUtils::ChangeCaseForLcid(text, 1049, 1);
  EXPECT_EQ(text, "\xD0\x98\xD0\x92\xD0\x90\xD0\x9D");  // ИВАН
  StringUtils::ChangeCaseForLcid(text, 1049, 2);
  EXPECT_EQ(text, "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD");
  text = "ab^cd ef";
  StringUtils::ChangeCaseForLcid(text, 0, 3);
  EXPECT_EQ(text, "Ab^Cd Ef");
  StringUtils::ChangeCaseForLcid(text, 0, 9);
  EXPECT_EQ(text, "Ab^Cd Ef");
  // Text that is not valid UTF-8 stays as it is.
  for (const char* broken : {"ab\xFF" "cd", "ab\xED\xB0\x80"}) {
    text = broken;
    EXPECT_EQ(StringUtils::ChangeCaseForLcid(text, 0, 1), 0);
    EXPECT_EQ(text, broken);
  }
}

}  // namespace
