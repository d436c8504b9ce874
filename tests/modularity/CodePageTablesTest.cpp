#include "modularity/CodePageTables.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

using namespace common::modularity;

namespace {

// The C library's converter as an independent reference for the Windows code
// pages: one byte to one UTF-16 code unit, nothing for an undefined byte.
class ReferenceDecoder {
 public:
  explicit ReferenceDecoder(int codePage)
      : cd_(iconv_open("UTF-16LE", ("CP" + std::to_string(codePage)).c_str())) {}
  ~ReferenceDecoder() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<char16_t> decode(unsigned char byte) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char in[1] = {static_cast<char>(byte)};
    char out[16];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    // Converters that combine letters with following marks hold the letter back.
    iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
    if (outPtr - out != 2) return std::nullopt;
    return static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
  }

 private:
  iconv_t cd_;
};

char16_t At(int32_t codePage, unsigned byte) { return CodePageCharacterTable(codePage)[byte - 0x80]; }

TEST(CodePageTablesTest, TableNumbersRunFrom1250To1259) {
  for (int32_t cp = 1250; cp <= 1259; ++cp) EXPECT_EQ(CodePageCharacterTable(cp).size(), 128u) << cp;
  for (int32_t cp : {0, 1249, 1260, 1252 - 65536, -1}) EXPECT_TRUE(CodePageCharacterTable(cp).empty()) << cp;
}

TEST(CodePageTablesTest, WindowsCodePagesMatchTheReferenceConverter) {
  for (int32_t cp = 1250; cp <= 1258; ++cp) {
    ReferenceDecoder reference(cp);
    if (!reference.ok()) GTEST_SKIP() << "no converter for CP" << cp;
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      const bool changed = (cp == 1252 && byte == 0xAC) || (cp == 1254 && (byte == 0x8D || byte == 0x9D));
      if (changed) continue;
      const char16_t expected = reference.decode(static_cast<unsigned char>(byte)).value_or(0xFFFD);
      EXPECT_EQ(At(cp, byte), expected) << "CP" << cp << " byte " << std::hex << byte;
    }
  }
}

TEST(CodePageTablesTest, StatedDeparturesFromTheMappingFiles) {
  EXPECT_EQ(At(1252, 0xAC), 0x06EC);
  for (unsigned byte : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) EXPECT_EQ(At(1252, byte), 0xFFFD) << byte;
  EXPECT_EQ(At(1254, 0x8D), 0x04D8);
  EXPECT_EQ(At(1254, 0x9D), 0x04D9);
  EXPECT_EQ(At(1251, 0xC0), 0x0410);
  EXPECT_EQ(At(1251, 0xFF), 0x044F);
  EXPECT_EQ(At(1251, 0x98), 0xFFFD);
}

TEST(CodePageTablesTest, GeorgianTable) {
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    char16_t expected = 0xFFFD;
    if (byte <= 0xA5) expected = static_cast<char16_t>(0x10A0 + (byte - 0x80));
    if (byte >= 0xB0 && byte <= 0xD6) expected = static_cast<char16_t>(0x10D0 + (byte - 0xB0));
    EXPECT_EQ(At(1259, byte), expected) << std::hex << byte;
  }
  EXPECT_EQ(At(1259, 0xA5), 0x10C5);
  EXPECT_EQ(At(1259, 0xA6), 0xFFFD);
  EXPECT_EQ(At(1259, 0xAF), 0xFFFD);
  EXPECT_EQ(At(1259, 0xD6), 0x10F6);
  EXPECT_EQ(At(1259, 0xD7), 0xFFFD);
}

TEST(CodePageTablesTest, ControlByteCharacters) {
  const auto table = ControlByteCharacters();
  EXPECT_EQ(table[0x00], 0x0000);
  EXPECT_EQ(table[0x10], 0x0010);
  const char16_t capitals[15] = {0x04D8, 0x04E8, 0x049C, 0x04B8, 0x049A, 0x04B2, 0x0496, 0x04B0,
                                 0x0492, 0x04E2, 0x04EE, 0x04B6, 0x04C9, 0x04BA, 0x04AE};
  const char16_t smalls[15] = {0x04D9, 0x04E9, 0x049D, 0x04B9, 0x049B, 0x04B3, 0x0497, 0x04B1,
                               0x0493, 0x04E3, 0x04EF, 0x04B7, 0x04CA, 0x04BB, 0x04AF};
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(table[1 + i], capitals[i]) << i;
    EXPECT_EQ(table[0x11 + i], smalls[i]) << i;
  }
}

}  // namespace
