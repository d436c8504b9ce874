// The encryption library's base64 codec, hash objects, OpenSSL error forms
// and required JSON members.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>

#include "EncryptionLib/Encryption/Base64Codec.h"
#include "EncryptionLib/Encryption/Hasher.h"
#include "EncryptionLib/Encryption/OpenSslSupport.h"
#include "OracleSupport.h"
#include "ErrorMessage.h"

namespace {

using namespace EncryptionLib;

using cryptotest::Message;
using oracle::Hex;

// Feeds literal rows to the library and compares the results with literal answers. The base64 and
// hash tests walk tables: each row sets up a new object, runs it and checks the output, plus the
// status when decoding. Failing calls go through Message, which turns the exception into text, so
// the exact wording of the errors is under test. The OpenSSL test works on the library's error
// queue, which outlives a single call, so the order of its steps matters. V turns a row's text
// into the byte vector the codec takes.
std::vector<uint8_t> V(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(Base64Codec, Encoding) {
  struct Case {
    std::string bytes;
    // The variants differ only in the characters for 62 and 63. Bytes FB FF BF split into the
    // six-bit values 62, 63, 62, 63, so they give "+/+/" in one alphabet and "-_-_" in the other.
    Base64Variant variant;
    // 0 writes the closing "=" signs and 1 leaves them off: "ab" becomes "YWI=" or "YWI". The mode
    // is independent of the alphabet, as the "a" rows show for the url-safe one.
    int32_t paddingMode;
    std::string text;
  } cases[] = {
      {"abc", Base64Variant::Standard, 0, "YWJj"},
      {"abc", Base64Variant::UrlSafe, 1, "YWJj"},
      {"ab", Base64Variant::Standard, 0, "YWI="},
      {"ab", Base64Variant::Standard, 1, "YWI"},
      {"a", Base64Variant::UrlSafe, 0, "YQ=="},
      {"a", Base64Variant::UrlSafe, 1, "YQ"},
      {"", Base64Variant::Standard, 0, ""},
      {"\xfb\xff\xbf", Base64Variant::Standard, 0, "+/+/"},
      {"\xfb\xff\xbf", Base64Variant::UrlSafe, 1, "-_-_"},
  };
  for (const Case& c : cases) {
    Base64Codec codec;
    codec.Variant = c.variant;
    codec.PaddingMode = c.paddingMode;
    codec.Input = V(c.bytes);
    codec.Encode();
    EXPECT_EQ(std::string(codec.Output.begin(), codec.Output.end()), c.text) << c.text;
  }
}

TEST(Base64Codec, Decoding) {
  struct Case {
    // CR and LF are skipped wherever they stand, even inside a group of four, but a space is an
    // illegal character.
    std::string text;
    Base64Variant variant;
    // With 0, missing or short padding is accepted: "YW=" holds two characters, 12 bits, which
    // give the byte "a" and four left-over bits that are dropped. With 1 the same text fails on
    // its length.
    int32_t strictLength;
    DecodingStatus status;
    // Empty in each failing row: a refused text must leave no partial output, even where valid
    // characters came before the bad one, as in "YW=I".
    std::string bytes;
  } cases[] = {
      {"YWI", Base64Variant::Standard, 0, DecodingStatus::Ok, "ab"},
      {"YWI=", Base64Variant::Standard, 0, DecodingStatus::Ok, "ab"},
      {"YQ==", Base64Variant::Standard, 0, DecodingStatus::Ok, "a"},
      {"YWJj\r\n", Base64Variant::Standard, 0, DecodingStatus::Ok, "abc"},
      {"YW\r\nJj", Base64Variant::UrlSafe, 0, DecodingStatus::Ok, "abc"},
      {"YWI=\r\n", Base64Variant::Standard, 0, DecodingStatus::Ok, "ab"},
      {"YW=", Base64Variant::Standard, 0, DecodingStatus::Ok, "a"},
      {"YW=", Base64Variant::Standard, 1, DecodingStatus::IllegalInputLength, ""},
      {"YW=I", Base64Variant::Standard, 0, DecodingStatus::IllegalPadding, ""},
      {"Y===", Base64Variant::Standard, 0, DecodingStatus::IllegalPadding, ""},
      {"=YWI", Base64Variant::Standard, 0, DecodingStatus::IllegalPadding, ""},
      {"YW I", Base64Variant::Standard, 0, DecodingStatus::IllegalCharacter, ""},
      {"-_", Base64Variant::Standard, 0, DecodingStatus::IllegalCharacter, ""},
      {"+/", Base64Variant::UrlSafe, 0, DecodingStatus::IllegalCharacter, ""},
      {"-_-_", Base64Variant::UrlSafe, 0, DecodingStatus::Ok, "\xfb\xff\xbf"},
      {"", Base64Variant::Standard, 0, DecodingStatus::Ok, ""},
  };
  for (const Case& c : cases) {
    Base64Codec codec;
    codec.Variant = c.variant;
    codec.StrictLength = c.strictLength;
    codec.Input = V(c.text);
    codec.Decode();
    EXPECT_EQ(codec.LastDecodeStatus, c.status) << c.text;
    EXPECT_EQ(std::string(codec.Output.begin(), codec.Output.end()), c.bytes) << c.text;
  }
}

TEST(Base64Codec, HelpersAndStatusNames) {
  // Five bytes leave a last group of two, so one "=" is needed, and FE FF puts a "/" into the
  // text, which ties the helpers to the standard alphabet.
  const std::vector<uint8_t> bytes = {0, 1, 2, 0xFE, 0xFF};
  EXPECT_EQ(Base64Text(bytes.data(), bytes.size()), "AAEC/v8=");
  EXPECT_EQ(FromBase64("AAEC/v8="), bytes);
  EXPECT_EQ(FromBase64("AAEC/v8"), bytes);
  EXPECT_TRUE(FromBase64("AAEC-v8=").empty()) << "the status is not looked at: no bytes";
  EXPECT_EQ(DecodingStatusHelper::ToString(DecodingStatus::Ok), "Ok");
  EXPECT_EQ(DecodingStatusHelper::ToString(DecodingStatus::IllegalInputLength), "IllegalInputLength");
  EXPECT_EQ(DecodingStatusHelper::ToString(DecodingStatus::IllegalCharacter), "IllegalCharacter");
  EXPECT_EQ(DecodingStatusHelper::ToString(DecodingStatus::IllegalPadding), "IllegalPadding");
  // 7 is outside the enumeration; the cast gets it past the compiler so that the fallback branch
  // answers with the number.
  EXPECT_EQ(Message([] { DecodingStatusHelper::ToString(static_cast<DecodingStatus>(7)); }),
            "EncryptionLib::DecodingStatusHelper::ToString Unspecified for DecodingStatus = 7");
}

// FIPS 180-2 examples ("abc") and the digests of nothing.
TEST(Hasher, KnownAnswersAndReuse) {
  struct Case {
    int32_t type;
    std::string input;
    std::string digest;
  } cases[] = {
      {0, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {0, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {1, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a"
       "9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<IHasher> hasher = GetHasher(c.type);
    // These four bytes must not reach the digest. If Init kept old state, each comparison below
    // would fail.
    hasher->Update("junk", 4);
    hasher->Init();  // a new start forgets what came before
    hasher->Update(c.input.data(), c.input.size());
    EXPECT_EQ(Hex(hasher->Final()), c.digest) << c.input;
    // Final ends a computation; Init makes the same object usable for the next one.
    hasher->Init();
    // How the input is cut into Update calls must not change the digest. For the empty row the
    // loop makes no call at all, so Final follows Init directly.
    for (char ch : c.input) hasher->Update(&ch, 1);
    EXPECT_EQ(Hex(hasher->Final()), c.digest) << "byte by byte, after another Init";
  }
  // The number is joined to the text without a space, so type 2 ends in "type2" and -1 in
  // "type-1".
  EXPECT_EQ(Message([] { GetHasher(2); }), "[GetHasher] Unsupported hasher type2");
  EXPECT_EQ(Message([] { GetHasher(-1); }), "[GetHasher] Unsupported hasher type-1");
}

TEST(OpenSslErrors, TheTwoFormsAndTheQueue) {
  // Errors left in the queue by earlier calls would be appended to the two messages below, which
  // are expected to end right after the colon and space.
  ERR_clear_error();
  EXPECT_EQ(Message([] { ThrowOpenSslError("EVP_PKEY_new"); }), "Operation 'EVP_PKEY_new' failed: ");
  EXPECT_EQ(Message([] { ThrowOpenSslErrorAtLine("EVP_PKEY_derive_init(ctx)", 42); }),
            "EVP_PKEY_derive_init(ctx) failed in the line 42: ");
  // Two queued errors: the oldest is taken, the other stays.
  ERR_raise(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
  ERR_raise(ERR_LIB_BN, ERR_R_PASSED_NULL_PARAMETER);
  // Takes one entry out of the queue. Finding "malloc" here shows that it is the one raised first.
  const std::string first = GetOpenSslErrorText();
  EXPECT_NE(first.find("malloc"), std::string::npos) << first;
  EXPECT_EQ(first.back(), '\n');
  // The throwing helper reads from the same queue, so its message carries the second error and
  // empties the queue.
  const std::string second = Message([] { ThrowOpenSslError("BN_new(...)"); });
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(second.rfind("Operation 'BN_new(...)' failed: ", 0), 0u);
  EXPECT_NE(second.find("passed a null parameter"), std::string::npos) << second;
  EXPECT_EQ(GetOpenSslErrorText(), "");
}

TEST(RequireJsonKey, NamesTheMissingMember) {
  const nlohmann::json object = {{"1", 2}, {"-1", 1}};
  EXPECT_NO_THROW(RequireJsonKey("COSE::JsonToPublicKey", object, "-1"));
  // The caller's name and the key are joined directly: the hyphen in the expected text belongs to
  // the key "-2".
  EXPECT_EQ(Message([&] { RequireJsonKey("COSE::JsonToPublicKey", object, "-2"); }),
            "COSE::JsonToPublicKey-2 is not contain in json, but expected");
  // An array has no named members, so it is refused with invalid_argument even though it holds the
  // number 1.
  EXPECT_THROW(RequireJsonKey("p", nlohmann::json::array({1}), "1"), std::invalid_argument);
}

}  // namespace
