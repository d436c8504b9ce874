#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "RFIDSDKLib/rfid_utils.h"
#include "dochelpers/codecs/base64_text.h"
#include "dochelpers/codecs/c40_text.h"

namespace {

std::string decode(const std::vector<uint8_t>& value, const uint8_t** cursorAfter = nullptr) {
  // Exact-size heap copy: a read past the value is caught by AddressSanitizer.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[value.size()]);
  std::copy(value.begin(), value.end(), copy.get());
  SealMessageItem item;
  item.valueCursor = copy.get();
  item.valueLength = value.size();
  std::string text = DecodeC40Text(item);
  EXPECT_EQ(item.valueCursor, copy.get() + value.size());
  if (cursorAfter != nullptr) *cursorAfter = item.valueCursor;
  return text;
}

TEST(C40TextTest, PairDecoder) {
  std::string text;
  EXPECT_FALSE(RFIDUtils::DecodeC40Pair(0x23, 0x17, text));
  EXPECT_EQ(text, "1KI");
  text.clear();
  EXPECT_FALSE(RFIDUtils::DecodeC40Pair(0x59, 0xD8, text));
  EXPECT_EQ(text, "AAZ");
  text.clear();
  EXPECT_TRUE(RFIDUtils::DecodeC40Pair(254, 0x42, text));
  EXPECT_EQ(text, "A");
  text.clear();
  EXPECT_TRUE(RFIDUtils::DecodeC40Pair(0x00, 0x10, text));
  EXPECT_EQ(text, "");
  // First value a letter, then a shift: one letter.
  text.clear();
  const int v = 14 * 1600 + 0 * 40 + 0 + 1;
  EXPECT_TRUE(RFIDUtils::DecodeC40Pair(static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF), text));
  EXPECT_EQ(text, "A");
  // A space and digits.
  text.clear();
  const int w = 3 * 1600 + 4 * 40 + 13 + 1;
  RFIDUtils::DecodeC40Pair(static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w & 0xFF), text);
  EXPECT_EQ(text, " 09");
}

TEST(C40TextTest, ValueDecoding) {
  EXPECT_EQ(decode({0x59, 0xE9}), "ABC");
  EXPECT_EQ(decode({0x59, 0xE9, 0xFE, 0x42}), "ABCA");
  const int letterThenShifts = 15 * 1600 + 1;  // "B", then shift values
  EXPECT_EQ(decode({0x59, 0xE9, static_cast<uint8_t>(letterThenShifts >> 8), static_cast<uint8_t>(letterThenShifts)}),
            "ABCB");
  // A shift pair in the middle does not stop the decoding of later pairs.
  EXPECT_EQ(decode({0x00, 0x01, 0x59, 0xE9}), "ABC");
  // Odd length: the lone last octet is not read as half a pair.
  EXPECT_EQ(decode({0x59, 0xE9, 0x59}), "ABC");
  EXPECT_EQ(decode({0x59}), "");

  SealMessageItem empty;
  EXPECT_EQ(DecodeC40Text(empty), "");
  const uint8_t one[2] = {0x59, 0xE9};
  SealMessageItem zero;
  zero.valueCursor = one;
  EXPECT_EQ(DecodeC40Text(zero), "");
  EXPECT_EQ(zero.valueCursor, one);
}

TEST(Base64TextTest, KnownVectors) {
  auto enc = [](const std::string& s) {
    return EncodeBase64(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()));
  };
  // RFC 4648 section 10.
  EXPECT_EQ(enc("f"), "Zg==");
  EXPECT_EQ(enc("fo"), "Zm8=");
  EXPECT_EQ(enc("foo"), "Zm9v");
  EXPECT_EQ(enc("foob"), "Zm9vYg==");
  EXPECT_EQ(enc("fooba"), "Zm9vYmE=");
  EXPECT_EQ(enc("foobar"), "Zm9vYmFy");
  EXPECT_EQ(enc("Man"), "TWFu");
  EXPECT_EQ(enc("M"), "TQ==");
  EXPECT_EQ(EncodeBase64(nullptr, 3), "");
  const uint8_t b = 1;
  EXPECT_EQ(EncodeBase64(&b, 0), "");
  EXPECT_EQ(EncodeBase64(&b, -1), "");
}

TEST(Base64TextTest, MatchesOpenSslOnEveryByteValue) {
  for (int length : {1, 2, 3, 254, 255, 256, 1000}) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + length);
    std::string expected(static_cast<size_t>(4 * ((length + 2) / 3) + 1), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), bytes.data(), length);
    expected.resize(static_cast<size_t>(n));
    EXPECT_EQ(EncodeBase64(bytes.data(), length), expected) << length;
  }
}

}  // namespace
