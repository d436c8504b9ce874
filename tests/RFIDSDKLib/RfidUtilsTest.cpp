// Chip utilities: paths, text, Base64 (RFC 4648), hexadecimal text, C40
// pairs, deflate, random bytes, the OID and code name tables, file scans.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "common/text/StringUtils.h"

namespace fs = std::filesystem;
using namespace RFIDUtils;
using rfidtest::ToHex;

namespace {

// The extension is cut at the last dot only, so "x.tar.gz" leaves "x.tar". Both kinds of slash end
// a folder part, and a path that ends in one has an empty name.
TEST(RfidUtilsPaths, NamesExtensionsAndCleaning) {
  EXPECT_EQ(ExtractFileName(u"C:\\certs\\x.tar.gz"), u"x.tar");
  EXPECT_EQ(ExtractFileName(u"C:\\certs\\"), u"");
  EXPECT_EQ(ExtractFileName(u"/var/log/chip"), u"chip");
  EXPECT_EQ(ExtractFilePath(u"C:\\certs\\x.pem"), u"C:\\certs\\");
  EXPECT_EQ(ExtractFilePath(u"x.pem"), u"");
  // The new extension may come with or without its dot and gives the same name; an empty one still
  // leaves the dot, as in "b.".
  EXPECT_EQ(ChangeFileExt(u"C:\\a\\b.der", u"pem"), u"C:\\a\\b.pem");
  EXPECT_EQ(ChangeFileExt(u"C:\\a\\b.der", u".pem"), u"C:\\a\\b.pem");
  EXPECT_EQ(ChangeFileExt(u"C:\\a\\b.der", u""), u"C:\\a\\b.");
  EXPECT_EQ(IncludeTrailingBackslash(u""), u"\\");
  EXPECT_EQ(IncludeTrailingBackslash(u"a\\"), u"a\\");
  EXPECT_EQ(IncludeTrailingBackslash(u"a"), u"a\\");
  // Nine forbidden characters stand between ten letters. Each is replaced by one underscore and
  // none is dropped, so the length stays 19.
  const std::u16string dirty = u"a\\b/c:d*e?f\"g<h>i|j";
  const std::u16string clean = CleanFileName(dirty);
  EXPECT_EQ(clean.size(), dirty.size());
  EXPECT_EQ(clean, u"a_b_c_d_e_f_g_h_i_j");
}

TEST(RfidUtilsText, ConversionsAndTests) {
  EXPECT_EQ(ToWString("Gr\xC3\xBC\xC3\x9F"), u"Grüß");
  // 0xFF cannot occur in UTF-8; it turns into the replacement character instead of failing the
  // conversion or emptying the text.
  EXPECT_EQ(ToWString("\xFF"), u"\uFFFD");
  EXPECT_EQ(ToWStringC(nullptr), u"");
  EXPECT_EQ(ToUtf8String(u"Grüß"), "Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(ToUpper(u"abc"), u"ABC");
  EXPECT_EQ(ToUpperA("abc"), "ABC");
  EXPECT_EQ(IntToWText(-42), u"-42");
  const uint8_t letters[] = {'A', 'b', 0};
  // The same three bytes pass or fail by the last flag alone. The closing zero byte is counted in
  // the length and does not spoil the first result.
  EXPECT_TRUE(IsLetters(letters, 3, false));
  EXPECT_FALSE(IsLetters(letters, 3, true));
  const uint8_t hex[] = {'0', 'F', 0};
  const uint8_t lower[] = {'a'};
  // Zero padding is accepted and lower-case digits are not. A length of zero is true even with a
  // null pointer.
  EXPECT_TRUE(IsHexDigits(hex, 3));
  EXPECT_FALSE(IsHexDigits(lower, 1));
  EXPECT_TRUE(IsHexDigits(nullptr, 0));
  EXPECT_EQ(FindString({"a", "b"}, "b"), 1u);
  // A missing text gives the largest 32-bit value, not -1 or the size, so a caller must compare
  // before it uses the result as an index.
  EXPECT_EQ(FindString({}, "b"), 0xFFFFFFFFu);
}

TEST(RfidUtilsHex, Texts) {
  const uint8_t bytes[] = {0x00, 0xAB};
  // Spaces stand between bytes only, with none after the last. A null pointer gives an empty text
  // whatever the count says.
  EXPECT_EQ(BytesToHexText(bytes, 2), u"00 AB");
  EXPECT_EQ(BytesToHexText(bytes + 1, 1), u"AB");
  EXPECT_EQ(BytesToHexText(nullptr, 3), u"");
  const uint8_t five[] = {0x01, 0x23, 0x45, 0x67, 0x89};
  EXPECT_EQ(FiveBytesToHex(five), u"0123456789");
  EXPECT_EQ(FiveBytesToHex(nullptr), u"");
  // The table text is three characters long: two digits and a space. Codes that cannot be printed,
  // such as 0x7F and 0x1F, show as a dot.
  EXPECT_STREQ(RFIDLogHexTable[0x4A].text, "4A ");
  EXPECT_EQ(RFIDLogHexTable[0x41].printable, 'A');
  EXPECT_EQ(RFIDLogHexTable[0x7F].printable, '.');
  EXPECT_EQ(RFIDLogHexTable[0x1F].printableWide, u'.');
}

// RFC 4648 section 10.
TEST(RfidUtilsBase64, Rfc4648Vectors) {
  // Lengths one to six run twice through the three padding cases: two signs, one sign and none.
  const char* vectors[][2] = {{"f", "Zg=="},       {"fo", "Zm8="},         {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    const std::string plain = v[0];
    EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), v[1]);
    uint32_t size = 0;
    // The first call has no buffer and only asks for the size; the second takes that size as the
    // buffer's capacity and fills it.
    ASSERT_TRUE(Base64DecodeStd(v[1], nullptr, &size));
    std::string out(size, '\0');
    ASSERT_TRUE(Base64DecodeStd(v[1], reinterpret_cast<uint8_t*>(out.data()), &size));
    EXPECT_EQ(out, plain);
  }
  EXPECT_EQ(Base64Encode(nullptr, 0), "");
}

TEST(RfidUtilsBase64, TolerantDecoding) {
  // One padding sign, a line break inside the text and missing padding all give the same two
  // bytes: T, W, E are 19, 22, 4, whose first 16 bits are 0x4D 0x61, "Ma".
  for (const char* text : {"TWE=", "TW\r\nE=", "TWE"}) {
    uint8_t out[4] = {0};
    uint32_t size = sizeof out;
    ASSERT_TRUE(Base64DecodeStd(text, out, &size)) << text;
    EXPECT_EQ(size, 2u) << text;
    EXPECT_EQ(out[0], 'M');
    EXPECT_EQ(out[1], 'a');
  }
  // An empty text is a failure and leaves the size alone; 77 is there to show that it was not
  // touched.
  uint32_t size = 77;
  EXPECT_FALSE(Base64DecodeStd("", nullptr, &size));
  EXPECT_EQ(size, 77u);
  // Too small a buffer: the size is reported, nothing written.
  uint8_t small[1] = {0x55};
  size = 1;
  // The result is still true, so success alone does not mean that data was written: the caller has
  // to compare the reported 3 with its own capacity of 1.
  EXPECT_TRUE(Base64DecodeStd("Zm9v", small, &size));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(small[0], 0x55);
  // URL alphabet.
  uint8_t url[3];
  size = 3;
  // With this alphabet "-" is 62 and "_" is 63, so the bits 111110 111111 111110 111111 regroup to
  // FB FF BF.
  ASSERT_TRUE(Base64Decode("-_-_", url, &size, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
  EXPECT_EQ(ToHex(url, 3), "FBFFBF");
}

// A pair holds three values as 1600*x + 40*y + z + 1. 0x2317 is 8983; less one it splits into 5,
// 24 and 22, which are "1", "K" and "I". A first byte of 254 ends C40 and makes the second byte
// plain ASCII plus one, so 0x42 is "A". The pair 00 01 also ends the text but adds nothing.
TEST(RfidUtilsC40, Pairs) {
  struct Case {
    uint8_t a, b;
    const char* text;
    bool ends;
  } cases[] = {{0x23, 0x17, "1KI", false}, {0x59, 0xD8, "AAZ", false}, {254, 0x42, "A", true}, {0x00, 0x01, "", true}};
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(DecodeC40Pair(c.a, c.b, text), c.ends);
    EXPECT_EQ(text, c.text);
  }
}

TEST(RfidUtilsData, DeflateRoundTripAndRandomBytes) {
  const std::string text(5000, 'x');
  const std::string packed = Deflate(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ASSERT_FALSE(packed.empty());
  EXPECT_LT(packed.size(), text.size());
  EXPECT_EQ(ZlibDecompressString(packed), text);
  // Empty input gives an empty result, not a packed stream of length zero.
  EXPECT_TRUE(Deflate(nullptr, 0).empty());

  const std::string a = RandomBytes(32), b = RandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  // The replacement source stays in force after this test unless it is taken back with the null
  // call below; the last check shows that the counting bytes are gone.
  SetRandomSourceForTesting([](uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i);
  });
  EXPECT_EQ(ToHex(RandomBytes(4)), "00010203");
  SetRandomSourceForTesting(nullptr);
  EXPECT_NE(ToHex(RandomBytes(16)), "000102030405060708090A0B0C0D0E0F");
}

TEST(RfidUtilsNames, OidTable) {
  // The size is pinned, so adding or removing a table entry means changing this number too.
  EXPECT_EQ(OidTableSize(), 221u);
  EXPECT_EQ(OidDisplayText("2.16.840.1.101.3.4.2.1"), u"SHA256 (2.16.840.1.101.3.4.2.1)");
  // An unknown OID keeps the layout with an empty name, hence the leading space; OidToName gives
  // UnknownName for such an OID instead.
  EXPECT_EQ(OidDisplayText("1.2.3.4"), u" (1.2.3.4)");
  EXPECT_EQ(OidDisplayText(nullptr), u"");
  EXPECT_EQ(OidToName("2.23.136.1.1.12.2.1"), u"DTC Info");
  EXPECT_EQ(OidToName("0.4.0.127.0.7.2.2.4.6.4"), u"PACE Info (ECDH_CAM_AES_CBC_CMAC_256)");
  EXPECT_EQ(OidToName("0.4.0.127.0.7.2.2.4.1"), u"PACE Domain Parameter Info (DH_GM)");
  EXPECT_EQ(OidToName("1.2.3"), UnknownName);
  // This flag is global. It is set back two lines on, and EXPECT does not leave the test on
  // failure, so later tests get names again.
  RFIDBareOidText = true;
  EXPECT_EQ(OidDisplayText("2.16.840.1.101.3.4.2.1"), u"2.16.840.1.101.3.4.2.1");
  RFIDBareOidText = false;
  EXPECT_EQ(CodeToName(RFID_LAYER6_SM_MAC_INCORRECT), u"RFID_LAYER6_SM_MAC_INCORRECT");
  EXPECT_EQ(CodeToName(0x80000003u), u"errLDS_ASN_Contents_UnexpectedData");
  EXPECT_EQ(CodeToName(0x12345678u), u"<Unknown>");
  const CodeName entries[] = {{5, u"five"}};
  const CodeNameTable table{1, entries};
  EXPECT_EQ(NameByCode(5, &table), u"five");
  EXPECT_EQ(NameByCode(6, &table), UnknownName);
}

TEST(RfidUtilsFiles, FindFilesAndListFolder) {
  // The process number in the folder name keeps parallel test runs apart.
  const fs::path dir = fs::temp_directory_path() / ("rfidfind-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // A folder whose name fits the mask must not be reported as a file.
  fs::create_directories(dir / "x.cvcert");
  for (const char* name : {"A.CVCERT", "a.cvcert.bak", "b.ldif"}) std::ofstream(dir / name) << "x";
  TRFIDStringList list;
  // Only "A.CVCERT" fits: the mask ignores case, and ".cvcert" inside "a.cvcert.bak" is not at the
  // end.
  EXPECT_EQ(FindFiles(ToWString(dir.string()), u"*.cvcert", list), 1u);
  EXPECT_EQ(list.strings[0], ToWString((dir / "A.CVCERT").string()));
  // The missing folder adds nothing, yet the result is 1: it counts the whole list with the
  // earlier find, not the new finds.
  EXPECT_EQ(FindFiles(ToWString((dir / "missing").string()), u"*.cvcert", list), 1u);

  TRFIDStringList all;
  // Five entries: the folder itself, listed first with a trailing backslash, the subfolder and the
  // three files.
  EXPECT_EQ(ListFolder(ToWString(dir.string()), all), 5u);
  EXPECT_EQ(all.strings[0], ToWString(dir.string()) + u"\\");
  EXPECT_TRUE(DirectoryExists(ToWString(dir.string())));
  EXPECT_TRUE(FileExists(ToWString((dir / "b.ldif").string())));
  EXPECT_FALSE(FileExists(ToWString((dir / "x.cvcert").string())));
  EXPECT_TRUE(DeleteFileIfExists(ToWString((dir / "b.ldif").string())));
  EXPECT_FALSE(DeleteFileIfExists(ToWString((dir / "b.ldif").string())));
  EXPECT_TRUE(ForceDirectories(ToWString((dir / "p" / "q").string())));
  // Folders that already exist count as success.
  EXPECT_TRUE(ForceDirectories(ToWString((dir / "p" / "q").string())));
  fs::remove_all(dir);
}

TEST(RfidStringList, GrowsByTheStep) {
  TRFIDStringList list(4);
  // The fifth entry no longer fits in four slots, so one more step of four is added. Add without
  // an object stores null beside the text.
  for (int i = 0; i < 5; ++i) list.Add(u"s");
  EXPECT_EQ(list.count, 5u);
  EXPECT_EQ(list.capacity, 8u);
  EXPECT_EQ(list.objects[4], nullptr);
}

}  // namespace
