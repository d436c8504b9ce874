// Base64 (RFC 4648), Base45 (RFC 9285) and decimal-to-bytes conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/codecs/base45.h"
#include "results/codecs/base64.h"
#include "results/codecs/decimal_bytes.h"

namespace {

// RFC 4648 section 10.
const std::pair<std::string, std::string> kRfc4648[] = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};

TEST(CodecTest, Base64Rfc4648Vectors) {
  for (const auto& [plain, encoded] : kRfc4648) {
    EXPECT_EQ(Base64Encoder(plain).Result(), encoded) << plain;
    std::vector<uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(Base64Encoder(bytes, 1).Result(), encoded) << plain;
    Base64Decoder decoder(encoded);
    EXPECT_EQ(decoder.Result(), plain) << encoded;
    EXPECT_EQ(decoder.status(), Base64Decoder::Ok);
    EXPECT_EQ(Base64Decoder(encoded, Base64Alphabet::UrlSafe).Result(), plain);
  }
}

TEST(CodecTest, Base64AlphabetsDifferInTwoCharacters) {
  std::vector<uint8_t> fb = {0xFB};
  EXPECT_EQ(Base64Encoder(fb, 0).Result(), "+w==");
  EXPECT_EQ(Base64Encoder(fb, 1).Result(), "-w==");
  std::vector<uint8_t> high = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(Base64Encoder(high, 0).Result(), "+/+/");
  EXPECT_EQ(Base64Encoder(high, 1).Result(), "-_-_");
  EXPECT_EQ(Base64Decoder("-_-_", Base64Alphabet::UrlSafe).Result(), "\xFB\xFF\xBF");
  Base64Decoder urlRejectsPlus("+w==", Base64Alphabet::UrlSafe);
  EXPECT_EQ(urlRejectsPlus.Result(), "");
  EXPECT_EQ(urlRejectsPlus.status(), Base64Decoder::InvalidCharacter);
  EXPECT_EQ(Base64Encoder(nullptr, 5).Result(), "");
  EXPECT_EQ(Base64Encoder("\x01\x02", 2).Result(), "AQI=");
}

TEST(CodecTest, Base64DecoderStatuses) {
  struct Case {
    const char* text;
    const char* bytes;
    Base64Decoder::Status status;
  } cases[] = {
      {"Zg", "f", Base64Decoder::Ok},          // no padding, one byte
      {"Zm8", "fo", Base64Decoder::Ok},
      {"Zm=", "", Base64Decoder::PaddingInUnalignedText},
      {"Zm=v", "", Base64Decoder::MisplacedPadding},
      {"Z=g=", "", Base64Decoder::MisplacedPadding},
      {"Zm 9v", "", Base64Decoder::InvalidCharacter},
      {"Zm9v\n", "", Base64Decoder::InvalidCharacter},
      {"Zm9v-", "", Base64Decoder::InvalidCharacter},
  };
  for (const Case& c : cases) {
    Base64Decoder decoder(c.text);
    EXPECT_EQ(decoder.Result(), c.bytes) << c.text;
    EXPECT_EQ(decoder.status(), c.status) << c.text;
  }
}

// The options the encryption library's codec sets: line breaks skipped,
// "=" read in a text of any length, no padding written.
TEST(CodecTest, Base64Options) {
  Base64Decoder::Options lenient;
  lenient.skipLineBreaks = true;
  lenient.strictLength = false;
  struct Case {
    const char* text;
    const char* bytes;
    Base64Decoder::Status status;
  } cases[] = {
      {"Zm9v\r\n", "foo", Base64Decoder::Ok},
      {"Zm\n9v", "foo", Base64Decoder::Ok},
      {"Zm=", "f", Base64Decoder::Ok},
      {"Zm=\r\n=", "f", Base64Decoder::Ok},
      {"Zm=v", "", Base64Decoder::MisplacedPadding},
      {"Z===", "", Base64Decoder::MisplacedPadding},
      {"Zm9v\t", "", Base64Decoder::InvalidCharacter},
  };
  for (const Case& c : cases) {
    Base64Decoder decoder(c.text, Base64Alphabet::Standard, lenient);
    EXPECT_EQ(decoder.TakeResult(), c.bytes) << c.text;
    EXPECT_EQ(decoder.status(), c.status) << c.text;
  }
  Base64Encoder unpadded(std::vector<uint8_t>{'a', 'b'}, 1);
  unpadded.SetPadding(false);
  EXPECT_EQ(unpadded.Result(), "YWI");
  Base64Encoder one(std::vector<uint8_t>{'a'}, 0);
  one.SetPadding(false);
  EXPECT_EQ(one.Result(), "YQ");
}

TEST(CodecTest, Base45Rfc9285Examples) {
  const std::pair<std::string, std::string> examples[] = {
      {"BB8", "AB"}, {"%69 VD92EX0", "Hello!!"}, {"UJCLQE7W581", "base-45"}, {"QED8WEX0", "ietf!"}};
  for (const auto& [encoded, plain] : examples) {
    std::string out;
    Base45Decoder decoder(encoded);
    EXPECT_EQ(decoder.Decode(out), 0) << encoded;
    EXPECT_EQ(out, plain);
    EXPECT_EQ(decoder.status(), Base45Decoder::Ok);
    EXPECT_EQ(decoder.Error(), "");
  }
  // The largest values a group may have: 65535 ("FGW") and 255 ("U5").
  std::string out;
  EXPECT_EQ(Base45Decoder("FGWU5").Decode(out), 0);
  EXPECT_EQ(out, std::string("\xFF\xFF\xFF", 3));
}

// What RFC 9285 refuses: a character outside the alphabet (lower-case
// letters among them), a dangling character, a group above what its bytes
// hold; each with its status and the offset where decoding stopped.
TEST(CodecTest, Base45Failures) {
  const struct {
    const char* text;
    Base45Decoder::Status status;
    size_t position;
    const char* kept;  // the output after the failure (it held "kept")
  } cases[] = {
      {"", Base45Decoder::Empty, 0, "kept"},
      {"BB8B", Base45Decoder::DanglingCharacter, 4, "kept"},
      {"BB8#B", Base45Decoder::InvalidCharacter, 3, "AB"},  // the first group's bytes stay
      {"bb8", Base45Decoder::InvalidCharacter, 0, ""},
      {"BB8qed", Base45Decoder::InvalidCharacter, 3, "AB"},
      {"GGW", Base45Decoder::ValueOutOfRange, 0, ""},       // 65536
      {"BB8:::", Base45Decoder::ValueOutOfRange, 3, "AB"},  // 91124
      {"BB8V5", Base45Decoder::ValueOutOfRange, 3, "AB"},   // 256
      {"BB8::", Base45Decoder::ValueOutOfRange, 3, "AB"},   // 2024
  };
  for (const auto& c : cases) {
    std::string out = "kept";
    Base45Decoder decoder(c.text);
    EXPECT_EQ(decoder.Decode(out), -1) << c.text;
    EXPECT_EQ(decoder.status(), c.status) << c.text;
    EXPECT_EQ(decoder.position(), c.position) << c.text;
    EXPECT_EQ(out, c.kept) << c.text;
    EXPECT_FALSE(decoder.Error().empty()) << c.text;
  }
  Base45Decoder lower("BB8qed");
  std::string out;
  lower.Decode(out);
  EXPECT_EQ(lower.Error(), "a character outside the Base45 alphabet at character 3");
  // A final group of two characters adds one byte.
  EXPECT_EQ(Base45Decoder("BB8C2").Decode(out), 0);
  EXPECT_EQ(out, std::string("AB") + static_cast<char>(12 + 45 * 2));
}

TEST(CodecTest, DecimalToBytes) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {{"256", {0x01, 0x00}},
               {"-1", {0xFF, 0x01}},
               {"000", {}},
               {"0", {}},
               {"255", {0xFF}},
               {"65537", {0x01, 0x00, 0x01}},
               {"18446744073709551616", {1, 0, 0, 0, 0, 0, 0, 0, 0}},
               {"-300", {0xFF, 0x01, 0x2C}},
               {"12a", {}}};
  for (const Case& c : cases) EXPECT_EQ(DecimalToBytes(c.text), c.bytes) << c.text;
  EXPECT_EQ(DivideDecimalBy256("65536"), "256");
  EXPECT_EQ(DivideDecimalBy256("255"), "0");
  EXPECT_EQ(DivideDecimalBy256("x1"), "0");
}

}  // namespace
