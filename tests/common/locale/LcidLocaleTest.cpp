// Code pages, case and plausibility checks by LCID; ICU's converters and the
// Unicode character database serve as references.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <fstream>
#include <sstream>

#include "common/locale/LcidLocale.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/ResourceStore.h"
#include "common/text/StringUtils.h"

namespace {

void ShippedData(const char* name, char* answer) {
  std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  // std::string::copy writes no terminating zero, and the limit leaves the last byte of the buffer
  // as the caller set it.
  path.copy(answer, kFilePathBufferSize - 1);
}

class LcidLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path function has to be in place before the caches are emptied, so that whatever is
    // loaded next is looked up through it and not left over from an earlier test. TearDown does
    // the same in the other direction.
    SetFilePathFunction(&ShippedData);
    common::resources::clearCaches();
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    common::resources::clearCaches();
  }
};

// ICU's decoding of bytes in a Windows code page.
std::u16string IcuDecode(const char* converter, const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(converter, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << converter;
  // A Windows code page gives one UTF-16 unit per byte here, so this is more than enough. The
  // count returned by ucnv_toUChars leaves out the terminator and cuts the string to its real
  // length below.
  std::u16string out(bytes.size() * 2 + 2, u'\0');
  int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(cnv);
  EXPECT_TRUE(U_SUCCESS(status));
  out.resize(n);
  return out;
}

TEST_F(LcidLocaleTest, CodePagesAndLocaleNames) {
  EXPECT_EQ(GetCodePageForLcid(0), 1252);
  EXPECT_EQ(GetCodePageForLcid(1049), 1251);
  EXPECT_EQ(GetCodePageForLcid(1079), 1259);
  // -1 marks a language without a supported code page, which differs from LCID 0: no language at
  // all falls back to 1252.
  EXPECT_EQ(GetCodePageForLcid(1041), -1);
  EXPECT_EQ(GetCodePageForLcid(1037), 1255);
  EXPECT_EQ(GetCodePageForLcid(0x3C01), 1256);
  EXPECT_EQ(GetLocaleNameForLcid(1049), "ru_RU.UTF-8");
  EXPECT_EQ(GetLocaleNameForLcid(0x7FFF), "");
}

TEST_F(LcidLocaleTest, CodePageOfCharacter) {
  EXPECT_EQ(StringUtils::GetCodePageForChar(0x0416), 1251);
  // ASCII characters are in every one of these pages and so identify none, which is reported as 0.
  EXPECT_EQ(StringUtils::GetCodePageForChar(0x0041), 0);
  EXPECT_EQ(StringUtils::GetCodePageForChar(0x0158), 1250);  // Ř
  EXPECT_EQ(StringUtils::GetCodePageForChar(0x05D0), 1255);  // alef
  EXPECT_EQ(StringUtils::GetCodePageForChar(0x10D0), 1259);  // Georgian an
  EXPECT_EQ(StringUtils::GetCodePageForChar(0x20AC), 1250);  // the euro sign is first in 1250
}

TEST_F(LcidLocaleTest, UpperCaseAndClasses) {
  EXPECT_EQ(StringUtils::ToUpperForLcid(0x00EC, 1066), 0x00CC);
  EXPECT_EQ(StringUtils::ToUpperForLcid(0x0436, 1049), 0x0416);
  EXPECT_EQ(StringUtils::ToUpperForLcid(u'a', 1033), u'A');
  EXPECT_EQ(StringUtils::ToUpperForLcid(0x00E9, 0x7FFF), 0x00C9);  // unknown LCID: default locale
  // Characters without case, here the space and the digit, pass through unchanged.
  EXPECT_EQ(StringUtils::ToUpperStringForLcid(u"\u0436\u0443\u043A 1", 1049), u"\u0416\u0423\u041A 1");
  EXPECT_TRUE(StringUtils::IsUpperForLcid(0x0416, 1049));
  EXPECT_FALSE(StringUtils::IsUpperForLcid(0x0436, 1049));
  EXPECT_TRUE(StringUtils::IsLowerForLcid(0x0436, 1049));
  EXPECT_FALSE(StringUtils::IsLowerForLcid(u'5', 1049));
}

TEST_F(LcidLocaleTest, TurkishDottedIWhenTheLocaleIsInstalled) {
  if (newlocale(LC_CTYPE_MASK, "tr_TR.UTF-8", static_cast<locale_t>(0)) == static_cast<locale_t>(0))
    GTEST_SKIP() << "tr_TR.UTF-8 not installed";
  EXPECT_EQ(StringUtils::ToUpperForLcid(u'i', 1055), 0x0130);
  EXPECT_EQ(StringUtils::ToUpperForLcid(u'i', 1033), u'I');
}

TEST_F(LcidLocaleTest, DecodeAndValidate) {
  // A hyphenated Russian surname in code page 1251.
  const std::string surname = "\xD1\xE0\xEB\xF2\xFB\xEA\xEE\xE2-\xD9\xE5\xE4\xF0\xE8\xED";
  std::u16string decoded = StringUtils::DecodeAndValidateForLcid(surname, 1049);
  EXPECT_EQ(decoded, IcuDecode("windows-1251", surname));
  EXPECT_EQ(decoded.substr(0, 3), u"\u0421\u0430\u043B");
  // One character outside the permitted set empties the whole result; nothing is returned in part.
  // As empty input gives an empty string too, callers cannot tell the two apart by the result
  // alone.
  EXPECT_TRUE(StringUtils::DecodeAndValidateForLcid(surname + "#", 1049).empty());
  EXPECT_EQ(StringUtils::DecodeAndValidateForLcid("AB 12-3:4,5.6;7/8", 1033), u"AB 12-3:4,5.6;7/8");
  // Hebrew is not checked: any bytes come back decoded.
  const std::string hebrew = "\xF9\xEC\xE5\xED #!";
  EXPECT_EQ(StringUtils::DecodeAndValidateForLcid(hebrew, 1037), IcuDecode("windows-1255", hebrew));
  // No language: code page 1252.
  const std::string latin = "M\xFCller";
  EXPECT_EQ(StringUtils::DecodeAndValidateForLcid(latin, 0), IcuDecode("windows-1252", latin));
  EXPECT_EQ(StringUtils::DecodeAndValidateForLcid("", 1049), u"");
}

TEST_F(LcidLocaleTest, DecodingMatchesIcuForEveryLetterOfEachCodePage) {
  struct Language {
    int32_t lcid;
    const char* converter;
  } languages[] = {{1045, "windows-1250"}, {1049, "windows-1251"}, {1031, "windows-1252"},
                   {1032, "windows-1253"}, {1055, "windows-1254"}, {1061, "windows-1257"}};
  for (const auto& lang : languages) {
    // Bytes below 0x80 are left out, being the same ASCII in each of these pages. Going one byte
    // at a time keeps a rejected character from hiding its neighbours.
    for (int b = 0x80; b <= 0xFF; ++b) {
      std::string byte(1, static_cast<char>(b));
      std::u16string ours = StringUtils::DecodeAndValidateForLcid(byte, lang.lcid);
      if (ours.empty()) continue;  // not a letter or digit: rejected by the check
      ASSERT_EQ(ours, IcuDecode(lang.converter, byte)) << lang.converter << " byte " << b;
    }
  }
}

TEST(ArabicForms, DigitsAndPresentationForms) {
  // U+06F5 and U+0665 are both a five, from the extended and the basic Arabic digit rows. An ASCII
  // digit comes back as it is.
  EXPECT_EQ(StringUtils::ArabicDigitToAscii(0x06F5), u'5');
  EXPECT_EQ(StringUtils::ArabicDigitToAscii(0x0665), u'5');
  EXPECT_EQ(StringUtils::ArabicDigitToAscii(0x0660), u'0');
  EXPECT_EQ(StringUtils::ArabicDigitToAscii(u'0'), u'0');
  EXPECT_EQ(StringUtils::NormalizeArabicForms(u"\uFEE3\uFEEE"), u"\u0645\u0648");
  // This is a ligature of two letters, lam and alef, so no single letter can replace it and it
  // stays.
  EXPECT_EQ(StringUtils::NormalizeArabicForms(u"\uFEFB"), u"\uFEFB");
}

TEST(ArabicForms, EveryFormMapsToItsCompatibilityDecomposition) {
  std::ifstream in("/usr/share/unicode/UnicodeData.txt");
  if (!in) GTEST_SKIP() << "unicode-data not installed";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string code, name, category, combining, bidi, decomposition;
    std::getline(fields, code, ';');
    char16_t unit = static_cast<char16_t>(std::stoul(code, nullptr, 16));
    // The cast keeps only 16 bits, so a five-digit code such as 1FE80 would pass for FE80; the
    // length check rules that out. The range stops at FEF4, just before the lam-alef ligatures.
    if (unit < 0xFE80 || unit > 0xFEF4 || code.size() != 4) continue;
    // The fields are read in file order from the same stream, because the decomposition can only
    // be reached past the four before it.
    for (std::string* f : {&name, &category, &combining, &bidi, &decomposition})
      std::getline(fields, *f, ';');
    // "<isolated> 0627" and the like: one letter after the tag.
    char16_t letter = static_cast<char16_t>(std::stoul(decomposition.substr(decomposition.find('>') + 2), nullptr, 16));
    ASSERT_EQ(StringUtils::NormalizeArabicForms(std::u16string(1, unit)), std::u16string(1, letter))
        << code;
    ++checked;
  }
  // 0xFEF4 - 0xFE80 + 1 = 117, so no code in the range may be missing. Without this count, a file
  // with no matching lines would pass.
  EXPECT_EQ(checked, 117);
}

}  // namespace
