// Script conversions with the shipped tables; ICU's converters check the
// 8-bit Cyrillic tables.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "common/files/FilePathCallback.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "common/translit/Transliteration.h"

namespace {

void ShippedData(const char* name, char* answer) {
  std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
}

class TransliterationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFilePathFunction(&ShippedData);
    common::resources::clearCaches();
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    common::resources::clearCaches();
  }
};

TEST_F(TransliterationTest, IcaoExamples) {
  struct Case {
    int32_t lcid;
    const char* text;  // UTF-8
    const char* latin;
  } cases[] = {
      {1049, "ЩУКИН", "SHCHUKIN"},
      {1049, "ИВАНОВ", "IVANOV"},
      {1049, "юрий гагарин", "iurii gagarin"},
      // An upper-case letter keeps its table text as it is.
      {1049, "Юрий", "IUrii"},
      {1049, "ЖЕНЯ", "ZHENIA"},
      {1049, "ХРУЩЁВ", "KHRUSHCHEV"},
      {1058, "ГРИЦЕНКО", "HRYTSENKO"},  // Ukrainian Г and И
      {1049, "ГРИЦЕНКО", "GRITSENKO"},
      {1031, "MÜLLER", "MUELLER"},
      {1031, "Groß", "Gross"},
      {1030, "ØRSTED", "OERSTED"},
      {1053, "ÅSTRÖM", "AASTROEM"},
      {1029, "DVOŘÁK", "DVORAK"},
      {1049, "БОРИС-5", "BORIS-5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IcaoTransliterate(c.lcid, Utf8ToWStr(c.text)), c.latin) << c.text;
}

TEST_F(TransliterationTest, IcaoEdges) {
  EXPECT_EQ(IcaoTransliterate(1042, u"ABC"), "");
  EXPECT_EQ(IcaoTransliterate(1049, u""), "");
  EXPECT_EQ(IcaoTransliterate(1049, u"\u00A05"), "*5");
  EXPECT_EQ(IcaoTransliterate(1049, u"\u042C"), "");  // the soft sign is omitted
}

TEST(LatinToCyrillic, GreedyKeys) {
  EXPECT_EQ(LatinToCyrillic(u"SHCHUKIN"), u"\u0429\u0423\u041A\u0418\u041D");
  EXPECT_EQ(LatinToCyrillic(u"ivan"), u"");
  EXPECT_EQ(LatinToCyrillic(u"IVAN-1"), u"\u0418\u0412\u0410\u041D-1");
  EXPECT_EQ(LatinToCyrillic(u"SCH"), u"\u0428");
  EXPECT_EQ(LatinToCyrillic(u"SHA"), u"\u0428\u0410");
  EXPECT_EQ(LatinToCyrillic(u"YAKH"), u"\u042F\u0425");
  EXPECT_EQ(LatinToCyrillic(u"\u0416"), u"\u0416");
}

TEST_F(TransliterationTest, ChineseSyllables) {
  EXPECT_EQ(ChineseToLatin(u"\u4E2D\u56FD"), "ZHONG GUO");
  EXPECT_EQ(ChineseToLatin(u"\u5317\u4EAC"), "BEI JING");
  EXPECT_EQ(ChineseToLatin(u"\u4E2DA"), "ZHONG *");
  EXPECT_EQ(ChineseToLatin(u"AB"), "");
  EXPECT_EQ(ChineseToLatin(u""), "");
}

TEST_F(TransliterationTest, KoreanAndJapanese) {
  EXPECT_EQ(KoreanJapaneseToLatin(u"\uD55C\uAD6D", 1042), "HAN GUG");
  // ん before ば is written M.
  EXPECT_EQ(KoreanJapaneseToLatin(u"\u3057\u3093\u3070\u3057", 1041), "SHI M BA SHI");
  EXPECT_EQ(KoreanJapaneseToLatin(u"\u3093\u304B", 1041), "N KA");
  EXPECT_EQ(KoreanJapaneseToLatin(u"\u3093\u3070", 1049), "");
  EXPECT_EQ(KoreanJapaneseToLatin(u"", 1041), "");
  EXPECT_EQ(KoreanJapaneseToLatin(u"AB", 1041), "");
}

std::u16string IcuDecode(const char* converter, const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(converter, &status);
  std::u16string out(bytes.size() + 2, u'\0');
  int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(cnv);
  out.resize(U_SUCCESS(status) ? n : 0);
  return out;
}

TEST(CyrillicTables, MatchIcuConverters) {
  const auto& koi8r = GetKoi8rTable();
  const auto& cp1251 = GetCp1251Table();
  EXPECT_EQ(koi8r.size(), 128u);
  EXPECT_EQ(cp1251.size(), 127u);
  EXPECT_EQ(cp1251.count(0x98), 0u);
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(std::u16string(1, koi8r.at(static_cast<uint8_t>(b))), IcuDecode("KOI8-R", byte)) << b;
    if (b != 0x98) {
      EXPECT_EQ(std::u16string(1, cp1251.at(static_cast<uint8_t>(b))), IcuDecode("windows-1251", byte))
          << b;
    }
  }
  const auto& letters = GetCyrillicLetterSet();
  EXPECT_EQ(letters.size(), 70u);
  EXPECT_EQ(letters.back(), 0x045E);
}

TEST(CyrillicTables, RepairDoubleEncoding) {
  EXPECT_EQ(RepairCyrillicDoubleEncoding("\xC3\x98\xC2\xA8", GetCp1251Table()), "Ш" "Ё");
  EXPECT_EQ(RepairCyrillicDoubleEncoding("\xD0\x98", GetCp1251Table()), "И");
  EXPECT_EQ(RepairCyrillicDoubleEncoding("\xD0\x81", GetCp1251Table()), "");
  EXPECT_EQ(RepairCyrillicDoubleEncoding("  AB\xE9 ", GetCp1251Table()), "AB");
  // A pair cut short by the end of the text reads a zero second byte.
  EXPECT_EQ(RepairCyrillicDoubleEncoding("\xC3", GetCp1251Table()), "А");
  EXPECT_EQ(RepairCyrillicDoubleEncoding(std::string("A\0B", 3), GetCp1251Table()), "A");
  // KOI8-R: byte 0xF7 read through the KOI8-R table is В.
  EXPECT_EQ(RepairCyrillicDoubleEncoding("\xC3\xB7", GetKoi8rTable()), "В");
}

TEST(CyrillicTables, Koi8rDecoding) {
  EXPECT_EQ(Koi8rToWStr("\xF7 \xE1"), u"\u0412\u0410");
  EXPECT_EQ(Koi8rToWStr(std::string("\x01\x11\x00", 3)), std::u16string(u"\u04D8\u04D9") + u'\0');
  EXPECT_EQ(Koi8rToWStr("abc"), u"");
}

}  // namespace
