// The shared extraction services: normalisation flags, descriptor tables,
// XML and JSON look-ups, seal dates and signature encoding.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <json/json.h>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/TestFields.h"
#include "common/text/StringUtils.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

struct NormalizeCase {
  int32_t flags;
  std::string in;
  std::string out;
};

TEST(NormalizeFieldValue, EachFlag) {
  const NormalizeCase cases[] = {
      {0, "  A  B . ", "A B"},
      {0, "\x02.. X\t\r\n", "X"},
      {0x1, "A", "A"},
      {0x200, "SGVsbG8gIQ==", "Hello !"},
      {0x200, "@@@@", "@@@@"},
      {0x200, "SGVsbG8=x", "SGVsbG8=x"},
      {0x2, "00120", "12"},
      {0x2, "1200", "12"},
      {0x40, "\"abc\"", "abc"},
      {0x80, "\r\nabc\n\r", "abc"},
      {0x100, ";A,B;C;", "A B C"},
      {0x4, "12/25/2020", "25/12/2020"},
      {0x4, "5/13/2020", "13/05/2020"},
      {0x4, "25/12/2020", "25/12/2020"},
      {0x4, "25/12", "25/12"},
      {0x8, "25-12-2020", "25122020"},
      {0x8, "\xD1\xDE\xDF" "a", "\xC4\x82IUI\xD0\x90" "a"},
      {0x10, "25 12 2020", "20201225"},
      {0x10, "25.12.2020", "25122020"},
      {0x10, "25.12.20", "25.12.20"},
      {0x20, "A<<<B<", "A B "},
      {0x400, "A_B", "A B"},
      {0x800, "abc1", "ABC1"},
      {0x1000, "No 123", "123"},
      {0x1000, "abc", "abc"},
      {0x2000, "L1\nL2", "L2"},
      {0x4000, "2020-12-25T10", "2020-12-25"},
      {0x8000, "\x01\xFF" "ab\x80", "ab"},
      {0x10000, "ABCD", "CD"},
      {0x10000, "A", ""},
      {0x20000, "Name: John", "John"},
      {0x20000, " John ", "John"},
      {0x40000, "A\xA1" "B", "A B"},
      {0x2 | 0x800, "00abc00", "ABC"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeFieldValue(c.in, c.flags), c.out) << std::hex << "flags 0x" << c.flags << " in " << c.in;
}

TEST(TextServices, TrimValidUtf8AndDigits) {
  EXPECT_EQ(TrimCharacter("xxAxBxx", 'x'), "AxB");
  EXPECT_EQ(TrimCharacter("xxx", 'x'), "");
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("\xD0\x98\xD0\x92"));
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xC8\xC2"));
  EXPECT_FALSE(IsValidUtf8("\xD0"));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));        // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));    // surrogate
  EXPECT_EQ(DigitsToInt("12a3"), 123);
  EXPECT_EQ(DigitsToInt("-5"), 5);
  EXPECT_EQ(DigitsToInt(""), 0);
  EXPECT_EQ(DigitsToInt("abc"), 0);
  EXPECT_EQ(DigitsToInt("1F", 16), 31);
  EXPECT_EQ(DigitsToInt("ff", 16), 255);
}

TEST(FixedFields, OffsetsLengthsAndNul) {
  FieldList list;
  const std::string payload("AB\0CD12345", 10);
  const std::vector<CCountry::FixedField> table = {
      {8, 0, 0, 5, 0},   // "AB CD"
      {9, 0, 5, 0, 0},   // to the end
      {2, 0, 8, 5, 0},   // beyond the end: skipped, not cut
      {12, 0, 10, 0, 0}, // empty at the end: no field
      {9, 0, 5, 2, 0},   // a second field of a type already present
  };
  EXPECT_EQ(CCountry::ParseFixedFields(payload, table, *list), 0);
  ASSERT_EQ(list->nFields, 3u);
  EXPECT_EQ(ValueOf(*list, 8), "AB CD");
  EXPECT_EQ(ValueOf(*list, 9), "12345");
  EXPECT_EQ(std::string(list->pArrayFields[2].Buf_Text), "12");
  EXPECT_EQ(codeconvertor_test::MaskAt(*list, 0), "<none>");
}

TEST(FixedFields, RecodeOnlyWithLcidAndFlag) {
  FieldList list;
  const std::string cp1251 = "\xC8\xC2\xC0\xCD";  // "ИВАН" in Windows-1251
  const std::vector<CCountry::FixedField> table = {{8, 1049, 0, 0, 0x1}, {9, 0, 0, 0, 0x1}};
  CCountry::ParseFixedFields(cp1251, table, *list);
  const std::string recoded = ValueOf(*list, 8, 1049);
  if (StringUtils::DecodeAndValidateForLcid(cp1251, 1049).empty()) GTEST_SKIP() << "no Russian locale";
  EXPECT_EQ(recoded, "\xD0\x98\xD0\x92\xD0\x90\xD0\x9D");
  EXPECT_EQ(ValueOf(*list, 9), cp1251);  // LCID 0: bytes kept
}

TEST(DelimitedFields, SplitsJoinsAndDrops) {
  FieldList list;
  const std::vector<DelimitedField> table = {
      {8, 0, 0, 0, 0}, {9, 0, 1, 2, 0}, {7, 0, 2, 0, 0}, {8, 0, 3, 0, 0}, {2, 0, 9, 0, 0}};
  EXPECT_EQ(ParseDelimitedFields("DOE|B|  |JOHN", table, ",|", *list), 0);
  EXPECT_EQ(ValueOf(*list, 8), "DOE JOHN");  // joined to the field already present
  EXPECT_EQ(ValueOf(*list, 9), "<none>");    // shorter than its length
  EXPECT_EQ(ValueOf(*list, 7), "<none>");    // empty
  EXPECT_EQ(list->nFields, 1u);

  FieldList cut;
  EXPECT_EQ(ParseDelimitedFields("A;BCDEF", {{9, 0, 1, 3, 0}}, ";", *cut, 2), 0);
  EXPECT_EQ(ValueOf(*cut, 9), "BCD");

  FieldList none;
  EXPECT_EQ(ParseDelimitedFields("A,B", table, "|;", *none), -1);
  EXPECT_EQ(ParseDelimitedFields("", table, "|", *none), -1);
  EXPECT_EQ(ParseDelimitedFields("A|B", table, "", *none), -1);
}

TEST(LabeledFields, LabelsTerminatorsAndSearchPosition) {
  const std::string payload = "NAME:JOHN;DOB:1990;NAME:DOE;NR:77";
  const std::vector<CCountry::LabeledField> table = {
      {"NAME:", ";", 8, 0, 0}, {"DOB:", ";", 5, 0, 0}, {"NAME:", ";", 8, 0, 0}, {"NR:", "", 2, 0, 0},
      {"MISSING:", ";", 7, 0, 0}};
  FieldList list;
  EXPECT_EQ(CCountry::ParseLabeledFields(payload, table, *list, false, false), 0);
  EXPECT_EQ(ValueOf(*list, 8), "JOHN DOE");
  EXPECT_EQ(ValueOf(*list, 5), "1990");
  EXPECT_EQ(ValueOf(*list, 2), "77");
  EXPECT_EQ(ValueOf(*list, 7), "<none>");

  // Skipping present types keeps the first name only.
  FieldList skip;
  CCountry::ParseLabeledFields(payload, table, *skip, false, true);
  EXPECT_EQ(ValueOf(*skip, 8), "JOHN");

  // Without search-from-start the position passes the second "DOB:".
  FieldList order;
  CCountry::ParseLabeledFields("DOB:1;NAME:X;", {{"NAME:", ";", 8, 0, 0}, {"DOB:", ";", 5, 0, 0}}, *order, false,
                               false);
  EXPECT_EQ(ValueOf(*order, 5), "<none>");
  FieldList restart;
  CCountry::ParseLabeledFields("DOB:1;NAME:X;", {{"NAME:", ";", 8, 0, 0}, {"DOB:", ";", 5, 0, 0}}, *restart, true,
                               false);
  EXPECT_EQ(ValueOf(*restart, 5), "1");

  FieldList empty;
  EXPECT_EQ(CCountry::ParseLabeledFields("", table, *empty, false, false), -1);
  EXPECT_EQ(CCountry::ParseLabeledFields(payload, {}, *empty, false, false), -1);
}

TEST(JsonFields, PathsToPresentValues) {
  Json::Value root;
  root["cnt"]["pid"] = "123";
  root["n"] = 5;
  root["nul"] = Json::Value();
  root["name"] = "  ANNA  ";
  const std::vector<CCountry::LabeledField> table = {
      {"cnt|pid", "", 2, 0, 0}, {"n", "", 7, 0, 0}, {"nul", "", 8, 0, 0}, {"missing", "", 9, 0, 0},
      {"name", "", 9, 0, 0x800}};
  FieldList list;
  WriteJsonFieldsToResult(root, table, *list);
  EXPECT_EQ(ValueOf(*list, 2), "123");
  EXPECT_EQ(ValueOf(*list, 7), "5");
  EXPECT_EQ(ValueOf(*list, 8), "<none>");
  EXPECT_EQ(ValueOf(*list, 9), "ANNA");
  FieldList none;
  WriteJsonFieldsToResult(Json::Value("text"), table, *none);
  EXPECT_EQ(none->nFields, 0u);
}

TEST(XmlElements, FirstTextNodesOfRootChildren) {
  std::map<std::string, std::string> values;
  EXPECT_EQ(ParseXmlElementsToMap("<r><a>1</a><b><!--c-->2</b><a>3</a><c><d/></c></r>", values), 0);
  EXPECT_EQ(values.size(), 2u);
  EXPECT_EQ(values["a"], "1");
  EXPECT_EQ(values["b"], "2");
  std::map<std::string, std::string> bad;
  EXPECT_EQ(ParseXmlElementsToMap("<r><a>1</r>", bad), 1);
  EXPECT_EQ(ParseXmlElementsToMap("<r>text</r>", bad), 1);
  EXPECT_EQ(ParseXmlElementsToMap("", bad), 1);
}

TEST(SealDates, ThreeBytesMonthDayYear) {
  EXPECT_EQ(DecodeVdsDate({0x31, 0x9E, 0xF5}, 0), "25031957");  // ICAO Doc 9303 Part 13
  EXPECT_EQ(DecodeVdsDate({0x00, 0x31, 0x9E, 0xF5}, 1), "25031957");
  EXPECT_EQ(DecodeVdsDate({0x31, 0x9E}, 0), "");
  EXPECT_EQ(DecodeVdsDate({0x31, 0x9E, 0xF5}, 5), "");
  EXPECT_EQ(FormatUnixDate(0), "01/01/1970");
  EXPECT_EQ(FormatUnixDate(951782400), "29/02/2000");
  EXPECT_EQ(FormatUnixDate(-1), "");
}

TEST(EcdsaSignature, Rfc6979P256SampleReadsBack) {
  // RFC 6979 A.2.5, P-256, SHA-256, message "sample".
  const auto r = StringUtils::HexToBytes("EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716");
  const auto s = StringUtils::HexToBytes("F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
  std::vector<uint8_t> raw = r;
  raw.insert(raw.end(), s.begin(), s.end());
  const std::vector<uint8_t> der = EcdsaRawSignatureToDer(raw);
  ASSERT_EQ(der.size(), 72u);
  EXPECT_EQ(der[0], 0x30);
  EXPECT_EQ(der[1], 70);
  EXPECT_EQ(der[3], 33);  // high bit set: a zero byte in front
  const unsigned char* cursor = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(cursor, der.data() + der.size());
  std::vector<uint8_t> rr(32), ss(32);
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), rr.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), ss.data(), 32);
  EXPECT_EQ(rr, r);
  EXPECT_EQ(ss, s);
  ECDSA_SIG_free(sig);
  EXPECT_TRUE(EcdsaRawSignatureToDer({}).empty());
  // Leading zero bytes are dropped, a zero stays one byte.
  EXPECT_EQ(EcdsaRawSignatureToDer({0x00, 0x01, 0x00, 0x00}),
            (std::vector<uint8_t>{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00}));
}

TEST(TextServices, PatternsAndControlCharacters) {
  EXPECT_EQ(FindWildcardPattern("ABCDEF", "CD"), 2);
  EXPECT_EQ(FindWildcardPattern("ABCDEF", "\xFF" "B"), 0);
  EXPECT_EQ(FindWildcardPattern("ABC", "ABC"), 0);
  EXPECT_EQ(FindWildcardPattern("AB", "ABC"), -1);
  EXPECT_EQ(FindWildcardPattern("ABC", "X"), -1);
  EXPECT_EQ(MakeCharClassPattern("AB-12"), "CC-DD");
  EXPECT_EQ(ReverseBytes("abc"), "cba");
  std::string text("a\0b\x01\xC3", 5);
  std::string kept = text;
  EXPECT_TRUE(sanitizeControlChars(text, 0));
  EXPECT_EQ(text, "a b  ");
  EXPECT_TRUE(sanitizeControlChars(kept, 1));
  EXPECT_EQ(kept, "a b \xC3");
  std::string empty;
  EXPECT_FALSE(sanitizeControlChars(empty, 0));
}

TEST(FrenchSex, OnlyTheFrenchField) {
  FieldList list;
  list->AddTextField("FEMININ", 0, 12, "");
  list->AddTextField("feminin", 1036, 12, "X");
  NormalizeFrenchSexField(*list);
  EXPECT_EQ(ValueOf(*list, 12, 1036), "feminin");
  EXPECT_EQ(codeconvertor_test::MaskAt(*list, 1), "<none>");  // set again
  FieldList masculine;
  masculine->AddTextField("MASCULIN", 1036, 12, "X");
  NormalizeFrenchSexField(*masculine);
  EXPECT_EQ(codeconvertor_test::MaskAt(*masculine, 0), "X");  // untouched
  // A value with a stray byte is no "FEMININ": left as it is, nothing raised.
  FieldList stray;
  stray->AddTextField("F\xC9MININ", 1036, 12, "X");
  EXPECT_NO_THROW(NormalizeFrenchSexField(*stray));
  EXPECT_EQ(ValueOf(*stray, 12, 1036), "F\xC9MININ");
  EXPECT_EQ(codeconvertor_test::MaskAt(*stray, 0), "X");
}

}  // namespace
