// The driving-licence session's building blocks: the raw ECDH secret,
// HKDF-SHA-256 and AES-256-GCM, against published vectors and the worked
// example of ISO/IEC 18013-5 Annex D (tests/data/mdl).
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "OracleSupport.h"
#include "ErrorMessage.h"

namespace {

using namespace EncryptionLib;
using oracle::Bytes;
using oracle::Hex;

using cryptotest::Message;

// Copies the characters without a terminating zero, so labels such as "SKReader" enter the key
// derivation at their exact length.
std::vector<uint8_t> BytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// RFC 5869 appendix A, test cases 1 and 3: the first 32 bytes of the OKM.
TEST(HkdfSha256, Rfc5869Vectors) {
  // All fields are hex text. The second case has neither salt nor info, which checks the default
  // salt against a published value.
  struct Case {
    std::string ikm, salt, info, okm;
  } cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"},
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"},
  };
  for (const Case& c : cases) {
    // HKDF does not mix the requested length into its output, so the first 32 bytes of a longer
    // published result are a valid expectation for a function that returns 32.
    const SecretBytes okm = HkdfSha256(Bytes(c.ikm), Bytes(c.salt), Bytes(c.info));
    EXPECT_EQ(okm.size(), 32u);
    EXPECT_EQ(Hex(okm), c.okm);
  }
}

// The AES-256 cases of McGrew and Viega's published GCM test vectors (cases
// 13, 14 and 16), which NIST's GCM validation vectors include.
TEST(AesGcm, PublishedVectors) {
  // Hex text again: 64 digits make the 32-byte key and 24 digits the 12-byte IV. The first case
  // has no plain text and no additional data, so the tag is its whole result.
  struct Case {
    std::string key, iv, plain, aad, cipher, tag;
  } cases[] = {
      {std::string(64, '0'), std::string(24, '0'), "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "", "cea7403d4d606b6e074ec5d3baf39d18",
       "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
       "ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
       "bcc9f662",
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const Case& c : cases) {
    const AesGcmCipherText sealed = AesGcmEncrypt(Bytes(c.plain), Bytes(c.aad), Bytes(c.key), Bytes(c.iv));
    EXPECT_EQ(Hex(sealed.CipherText), c.cipher);
    EXPECT_EQ(Hex(std::vector<uint8_t>(sealed.Tag.begin(), sealed.Tag.end())), c.tag);
    // Opens the value just sealed, which the two checks above have compared with the published
    // bytes.
    EXPECT_EQ(Hex(AesGcmDecrypt(sealed, Bytes(c.aad), Bytes(c.key), Bytes(c.iv))), c.plain);
  }
}

TEST(AesGcm, Rejections) {
  const std::vector<uint8_t> key(32, 0x11), iv(12, 0x22);
  // The untouched reference. Each case below changes one thing in a copy, so a failure can be
  // traced to that single change.
  const AesGcmCipherText sealed = AesGcmEncrypt(BytesOf("session data"), BytesOf("aad"), key, iv);
  // An empty plain text gives an empty cipher text and a tag over the aad.
  const AesGcmCipherText emptyA = AesGcmEncrypt({}, BytesOf("a"), key, iv),
                         emptyB = AesGcmEncrypt({}, BytesOf("b"), key, iv);
  EXPECT_TRUE(emptyA.CipherText.empty());
  // Key, IV and the empty plain text are equal, so only the additional data can account for the
  // difference.
  EXPECT_NE(emptyA.Tag, emptyB.Tag);
  struct Case {
    const char* what;
    // Gets the sealed text, the additional data, the key and the IV by reference, in that order,
    // and alters one of them.
    std::function<void(AesGcmCipherText&, std::vector<uint8_t>&, std::vector<uint8_t>&, std::vector<uint8_t>&)> change;
  } cases[] = {
      {"one tag bit", [](auto& c, auto&, auto&, auto&) { c.Tag[3] ^= 0x01; }},
      {"one cipher byte", [](auto& c, auto&, auto&, auto&) { c.CipherText[0] ^= 0x80; }},
      {"other aad", [](auto&, auto& a, auto&, auto&) { a = BytesOf("aae"); }},
      {"no aad", [](auto&, auto& a, auto&, auto&) { a.clear(); }},
      {"other key", [](auto&, auto&, auto& k, auto&) { k[31] ^= 1; }},
      {"other iv", [](auto&, auto&, auto&, auto& i) { i[0] ^= 1; }},
      {"a cut cipher text", [](auto& c, auto&, auto&, auto&) { c.CipherText.resize(3); }},
      {"an empty cipher text", [](auto& c, auto&, auto&, auto&) { c.CipherText.clear(); }},
  };
  for (const Case& c : cases) {
    AesGcmCipherText changed = sealed;
    std::vector<uint8_t> aad = BytesOf("aad"), k = key, i = iv;
    c.change(changed, aad, k, i);
    const std::string message = Message([&] { AesGcmDecrypt(changed, aad, k, i); });
    // GCM compares the tag in the final step, so whichever input was altered, the failure must
    // come from there. It does not reveal which input was wrong.
    EXPECT_NE(message.find("EVP_DecryptFinal_ex"), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find("failed in the line"), std::string::npos) << c.what;
  }
  // A wrong key length or an empty IV is an argument error raised before the cipher runs, a
  // different exception type from a tag that does not match.
  EXPECT_THROW(AesGcmEncrypt(BytesOf("x"), {}, std::vector<uint8_t>(16, 1), iv), std::invalid_argument);
  EXPECT_THROW(AesGcmDecrypt(sealed, {}, key, {}), std::invalid_argument);
}

// The raw secret has the length of the curve's field: 521 bits round up to 66 bytes and 320 bits
// give 40. Leading zero bytes have to stay for the length to hold for every random pair.
TEST(SharedSecretMDL, LengthsAndFailures) {
  struct Case {
    CurveType curve;
    size_t length;
  } cases[] = {{CurveType::X25519, 32}, {CurveType::X448, 56}, {CurveType::secp521r1, 66}, {CurveType::brainpoolP320r1, 40}};
  for (const Case& c : cases) {
    const KeyPair a(c.curve, GetKeyGenerator(c.curve).GenerateKeyPair(c.curve));
    const KeyPair b(c.curve, GetKeyGenerator(c.curve).GenerateKeyPair(c.curve));
    EXPECT_EQ(ECDH::EncryptionKeys::CreateSharedSecretMDL(a.GetPrivateKey(), GetPublicKey(b.Curve, b.Key.get())).size(),
              c.length);
  }
  const KeyPair p256(CurveType::prime256v1, GetKeyGenerator(CurveType::prime256v1).GenerateKeyPair(CurveType::prime256v1));
  const KeyPair p384(CurveType::secp384r1, GetKeyGenerator(CurveType::secp384r1).GenerateKeyPair(CurveType::secp384r1));
  // The wording differs from that of CreateSharedSecret, which says "type is mismatched", so the
  // two texts are not interchangeable.
  EXPECT_EQ(Message([&] {
              ECDH::EncryptionKeys::CreateSharedSecretMDL(p256.GetPrivateKey(), GetPublicKey(p384.Curve, p384.Key.get()));
            }),
            "[ECDH::EncryptionKeys::CreateSharedSecretMDL] PublicKey and privateKey type are mismatched (secp384r1!= "
            "prime256v1)");
  // Of these four keys x and peer have the right 32 bytes. The others are off by length only,
  // shortX with 30 bytes and shortPeer with 33, and each call below uses one wrong key.
  const EncryptionKey<1> x(std::vector<uint8_t>(32, 5), CurveType::X25519);
  const EncryptionKey<1> shortX(std::vector<uint8_t>(30, 5), CurveType::X25519);
  const EncryptionKey<0> peer(std::vector<uint8_t>(32, 9), CurveType::X25519);
  const EncryptionKey<0> shortPeer(std::vector<uint8_t>(33, 9), CurveType::X25519);
  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types, and the list in braces could not be deduced.
  for (auto* f : {+[](const EncryptionKey<1>& k, const EncryptionKey<0>& p) { ECDH::EncryptionKeys::CreateSharedSecretMDL(k, p); },
                  +[](const EncryptionKey<1>& k, const EncryptionKey<0>& p) { ECDH::EncryptionKeys::CreateSharedSecret(k, p); }}) {
    EXPECT_EQ(Message([&] { f(x, shortPeer); }), "could not convert keys to EVP");
    EXPECT_EQ(Message([&] { f(shortX, peer); }), "could not convert keys to EVP");
  }
}

// ISO/IEC 18013-5 Annex D: session keys from the reader's ephemeral key and
// the holder's EDeviceKey, then both session messages opened.
class AnnexD : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/mdl/annex-d-vectors.json");
    // A fatal failure in SetUp keeps the test body from running on an empty set of vectors.
    ASSERT_TRUE(in) << "tests/data/mdl/annex-d-vectors.json";
    in >> vectors;
  }
  std::vector<uint8_t> Value(const std::string& name) {
    return Bytes(vectors.at("ISO_18013_5_ANNEX_D_" + name).get<std::string>());
  }
  // The "data" byte string of a SessionEstablishment or SessionData.
  std::vector<uint8_t> SessionBytes(const std::string& name) {
    // The tag handler is set to ignore because tagged items are a parse error by default. The two
    // flags before it demand that all input is used and that errors throw.
    const nlohmann::json message =
        nlohmann::json::from_cbor(Value(name), true, true, nlohmann::json::cbor_tag_handler_t::ignore);
    return message.at("data").get_binary();
  }
  // The tag is the last 16 bytes, so data must have at least that many: 20 bytes would split into
  // 4 of cipher text and 16 of tag.
  static AesGcmCipherText Split(const std::vector<uint8_t>& data) {
    AesGcmCipherText sealed;
    sealed.CipherText.assign(data.begin(), data.end() - 16);
    std::copy(data.end() - 16, data.end(), sealed.Tag.begin());
    return sealed;
  }
  nlohmann::json vectors;
};

TEST_F(AnnexD, SessionKeysAndBothMessages) {
  // The byte 04 announces an uncompressed point. X has to be appended before Y, which gives 65
  // bytes in all.
  std::vector<uint8_t> devicePoint = {0x04};
  for (const char* part : {"EPHEMERAL_DEVICE_KEY_X", "EPHEMERAL_DEVICE_KEY_Y"}) {
    const std::vector<uint8_t> bytes = Value(part);
    devicePoint.insert(devicePoint.end(), bytes.begin(), bytes.end());
  }
  const EncryptionKey<0> eDeviceKey(devicePoint, CurveType::prime256v1);
  // The reader's private key and the device's public key suffice. The device would reach the same
  // secret from the opposite halves.
  const EncryptionKey<1> eReaderKey(Value("EPHEMERAL_READER_KEY_D"), CurveType::prime256v1);
  const SecretBytes z = ECDH::EncryptionKeys::CreateSharedSecretMDL(eReaderKey, eDeviceKey);
  ASSERT_EQ(z.size(), 32u);
  const std::vector<uint8_t> transcript = Value("SESSION_TRANSCRIPT_BYTES");
  std::vector<uint8_t> salt(SHA256_DIGEST_LENGTH);
  // The salt is the SHA-256 of the session transcript, which ties both keys to this one session:
  // any change in the transcript gives other keys.
  SHA256(transcript.data(), transcript.size(), salt.data());
  // Secret and salt are shared by both derivations, and the label alone separates the reader's key
  // from the device's.
  const SecretBytes skReader = HkdfSha256(z, salt, BytesOf("SKReader"));
  const SecretBytes skDevice = HkdfSha256(z, salt, BytesOf("SKDevice"));
  EXPECT_EQ(Hex(skReader), "58d277d8719e62a1561d248f403f477e9e6c37bf5d5fc5126f8f4c727c22dfc9");
  EXPECT_EQ(Hex(skDevice), "81d170e07fbdac93c1a676242c2576124a380d87bb73ed9ce4834de2272cf409");

  // The key is held by reference, so the derived keys above must outlive the table. Each IV is 8
  // bytes that tell the sender apart, zero for the reader and one for the device, then a 4-byte
  // counter starting at 1.
  struct Case {
    const char* message;
    const char* plain;
    const SecretBytes& key;
    const char* iv;
  } cases[] = {
      {"SESSION_ESTABLISHMENT", "DEVICE_REQUEST", skReader, "000000000000000000000001"},
      {"SESSION_DATA", "DEVICE_RESPONSE", skDevice, "000000000000000100000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::vector<uint8_t> data = SessionBytes(c.message);
    AesGcmCipherText sealed = Split(data);
    // Session messages carry no additional data, so an empty list is passed both here and when
    // sealing again.
    EXPECT_EQ(AesGcmDecrypt(sealed, {}, c.key, Bytes(c.iv)), Value(c.plain));
    // Sealing the plain text gives the same bytes back.
    const AesGcmCipherText again = AesGcmEncrypt(Value(c.plain), {}, c.key, Bytes(c.iv));
    EXPECT_EQ(again.CipherText, sealed.CipherText);
    EXPECT_EQ(again.Tag, sealed.Tag);
    // Done last, because it spoils the sealed value that the comparisons above still needed. A
    // single flipped bit in the last tag byte must be enough for a refusal.
    sealed.Tag[15] ^= 0x40;
    EXPECT_THROW(AesGcmDecrypt(sealed, {}, c.key, Bytes(c.iv)), std::runtime_error);
  }
}

}  // namespace
