/*
 * Checks how field text becomes UTF-8: Chinese names written as pairs of letters are turned back
 * into code page 936 bytes, while Russian and Greek records go through wide codes or a code page.
 * glibc's iconv supplies the expected Chinese text, so the decoder is measured against an
 * independent reading. The record tests fill a field, set its language id, build the text and
 * clear the record at the end.
 */
#include <cerrno>
#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"
#include "quorzel/formats/ansi_text.h"
#include "quorzel/formats/dbcs_text.h"

namespace {

using namespace qztest;

// glibc's own reading of bytes in code page 936.
std::string Cp936ToUtf8(const std::string& bytes, bool* incomplete = nullptr) {
  iconv_t cd = iconv_open("UTF-8", "CP936");
  std::string out(bytes.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t left = bytes.size(), room = out.size();
  char* dst = out.data();
  const size_t r = iconv(cd, &in, &left, &dst, &room);
  // EINVAL means that the input ends inside a character, which for a single byte marks a lead
  // byte. errno is read before iconv_close, which could overwrite it.
  if (incomplete) *incomplete = r == static_cast<size_t>(-1) && errno == EINVAL;
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

TEST(LetterCodedText, LeadBytesAgreeWithGlibc) {
  for (int b = 0x81; b <= 0xFE; ++b) {
    bool incomplete = false;
    Cp936ToUtf8(std::string(1, static_cast<char>(b)), &incomplete);
    EXPECT_EQ(IsCP936LeadByte(static_cast<unsigned char>(b)), incomplete) << b;
  }
  EXPECT_FALSE(IsCP936LeadByte(0x41));
  EXPECT_FALSE(IsCP936LeadByte(0xFF));
}

TEST(LetterCodedText, DecodesPairsOfLetters) {
  // "LAKB" is B0 A1, "MGKB" C6 A1.
  const std::string decoded = DecodeLetterCodedDBCSText("LAKBMGKB");
  // Each letter is a hex digit counted from A = 0, so L is B, A is 0, K is A and B is 1.
  EXPECT_EQ(decoded, "\xB0\xA1\xC6\xA1");
  EXPECT_EQ(AnsiToUtf8(decoded, 936), Cp936ToUtf8("\xB0\xA1\xC6\xA1"));
  EXPECT_EQ(DecodeLetterCodedDBCSText("L1AK2B"), "\xB0\xA1");  // digits are dropped
  EXPECT_EQ(DecodeLetterCodedDBCSText("ABAB"), " ?");          // 01 is no lead byte
  // The fifth letter has no partner, and half a byte is dropped.
  EXPECT_EQ(DecodeLetterCodedDBCSText("LAKBE"), std::string("\xB0\xA1", 2));
  EXPECT_EQ(DecodeLetterCodedDBCSText("LAQB"), std::string("\xB0\x00", 2));  // "Q" stops the decoding
  EXPECT_EQ(DecodeLetterCodedDBCSText("LA<KB"), " ?");          // a filler gives "Error"
  EXPECT_EQ(KeepLettersAndDigits("A<<B  C"), "A B C");
  EXPECT_EQ(LettersToHexDigits("AJKPQZ9"), "09AFGP");
  EXPECT_EQ(LettersToHexDigits("A B"), "Error");
}

TEST(LetterCodedText, FieldTextOfAChineseName) {
  TDocVisualExtendedField f{};
  FillMrzRecord(f, {"LAKBMGKB"});
  f.wLCID = 2052;
  SetRecordMask(f, "STRING");
  ASSERT_EQ(BuildFieldText(&f), 0);
  EXPECT_EQ(std::string(f.Buf_Text), Cp936ToUtf8("\xB0\xA1\xC6\xA1"));
  // The length counts the terminating null: two characters of three bytes each make 7.
  EXPECT_EQ(f.Buf_Length, static_cast<int32_t>(Cp936ToUtf8("\xB0\xA1\xC6\xA1").size() + 1));
  ClearVisualField(&f);
}

TEST(FieldTextLanguages, CodePageAndCyrillic) {
  TDocVisualExtendedField f{};
  FillMrzRecord(f, {"\xC0\xC1"});
  f.wLCID = 1049;  // wide codes: here the 8-bit values as Latin-1
  // The codes are written into the symbols directly because Cyrillic values above 0xFF do not fit
  // the 8-bit string that filled the record.
  f.StringsResult[0].StringResult[0].ListOfCandidates[0].SymbolCode = 0x0416;
  f.StringsResult[0].StringResult[1].ListOfCandidates[0].SymbolCode = 0x0414;
  BuildFieldText(&f);
  EXPECT_STREQ(f.Buf_Text, "\u0416\u0414");
  f.wLCID = 1032;  // Greek: 0xC1 is alpha
  f.StringsResult[0].StringResult[0].ListOfCandidates[0].SymbolCode = 0xC1;
  f.StringsResult[0].StringResult[1].ListOfCandidates[0].SymbolCode = 0xC2;
  BuildFieldText(&f);
  EXPECT_STREQ(f.Buf_Text, "\u0391\u0392");
  ClearVisualField(&f);
}

}  // namespace
