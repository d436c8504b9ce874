// Static key agreement and the framed, encrypted messages of the encryption
#define OPENSSL_SUPPRESS_DEPRECATED
// library.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "TestKeys.h"
#include "ErrorMessage.h"

namespace {

using namespace EncryptionLib;

using cryptotest::Message;

// The raw ECDH secret, computed here without the library.
std::vector<uint8_t> RawSecret(const EncryptionKey<1>& own, const EncryptionKey<0>& peer) {
  // Uses the low-level EC_KEY calls so that the expected value does not depend on the code under
  // test. Works for the curves that have an EC group, not for X25519 or X448.
  EC_KEY* priv = EC_KEY_new_by_curve_name(CurveTypeHelper::GetCurveID(own.Curve));
  EC_KEY_oct2priv(priv, own.Buffer.data(), own.Buffer.size());
  EC_KEY* pub = EC_KEY_new_by_curve_name(CurveTypeHelper::GetCurveID(peer.Curve));
  EC_KEY_oct2key(pub, peer.Buffer.data(), peer.Buffer.size(), nullptr);
  // The secret is the X coordinate at full field length: the degree in bits rounded up to bytes,
  // 32 for prime256v1 and 48 for secp384r1.
  std::vector<uint8_t> z((EC_GROUP_get_degree(EC_KEY_get0_group(priv)) + 7) / 8);
  // Without a derivation function the raw coordinate is returned. A failure gives a result of 0 or
  // less, which the next line turns into an empty vector for the caller to notice.
  const int n = ECDH_compute_key(z.data(), z.size(), EC_KEY_get0_public_key(pub), priv, nullptr);
  z.resize(n > 0 ? static_cast<size_t>(n) : 0);
  // Freed only now, because the point passed above is borrowed from pub.
  EC_KEY_free(priv);
  EC_KEY_free(pub);
  return z;
}

TEST(KeyAgreement, BothSidesAgreeOnTheDigestOfTheSecret) {
  for (CurveType curve : {CurveType::prime256v1, CurveType::secp384r1, CurveType::brainpoolP256r1}) {
    const test_keys::Pair a = test_keys::Make(curve), b = test_keys::Make(curve);
    const KeyMaterial ab = ECDH::EncryptionKeys::CreateSharedSecret(a.Private, b.Public);
    const KeyMaterial ba = ECDH::EncryptionKeys::CreateSharedSecret(b.Private, a.Public);
    // Each side combines its own private key with the other's public key and reaches the same
    // point, so key and IV must match without either being sent.
    EXPECT_EQ(ab.Key, ba.Key);
    EXPECT_EQ(ab.Iv, ba.Iv);
    const std::vector<uint8_t> z = RawSecret(a.Private, b.Public);
    // An empty vector means RawSecret failed. Hashing it would still give a digest, and the
    // mismatch below would then mislead.
    ASSERT_FALSE(z.empty());
    uint8_t digest[SHA384_DIGEST_LENGTH];
    SHA384(z.data(), z.size(), digest);
    // The 48 digest bytes are split without overlap: 0 to 31 are the key and 32 to 47 the IV.
    EXPECT_EQ(ab.Key, std::vector<uint8_t>(digest, digest + 32));
    EXPECT_EQ(ab.Iv, std::vector<uint8_t>(digest + 32, digest + 48));
  }
}

TEST(KeyAgreement, Failures) {
  const test_keys::Pair p256 = test_keys::Make(CurveType::prime256v1), p384 = test_keys::Make(CurveType::secp384r1);
  // The message names the public key's curve first and the private key's second.
  EXPECT_EQ(Message([&] { ECDH::EncryptionKeys::CreateSharedSecret(p256.Private, p384.Public); }),
            "[ECDH::EncryptionKeys::CreateSharedSecret] PublicKey and privateKey type is mismatched (secp384r1!= "
            "prime256v1)");
  // A point that is not on the curve, an empty buffer (a key text whose
  // buffer was no Base64): OpenSSL errors in the source-line form.
  EncryptionKey<0> bad = p256.Public;
  // Byte 0 is the format byte, so index 10 lies in the X coordinate, and the changed X no longer
  // fits the Y beside it.
  bad.Buffer[10] ^= 1;
  EXPECT_NE(Message([&] { ECDH::EncryptionKeys::CreateSharedSecret(p256.Private, bad); }).find("failed in the line"),
            std::string::npos);
  const EncryptionKey<0> empty(std::vector<uint8_t>{}, CurveType::prime256v1);
  EXPECT_NE(Message([&] { ECDH::EncryptionKeys::CreateSharedSecret(p256.Private, empty); }).find("EC_KEY_oct2key"),
            std::string::npos);
  // A raw X25519 key of the wrong length converts to no handle, which is
  // reported before OpenSSL is handed it.
  const EncryptionKey<0> shortX(std::vector<uint8_t>(31, 1), CurveType::X25519);
  // Any 32 bytes are a valid X25519 private key, so only the 31-byte public key can cause the
  // error.
  const EncryptionKey<1> x(std::vector<uint8_t>(32, 7), CurveType::X25519);
  EXPECT_EQ(Message([&] { ECDH::EncryptionKeys::CreateSharedSecret(x, shortX); }), "could not convert keys to EVP");
}

// Both sides derive the same key material, so what one encoder packs the other can open. The pairs
// are made anew for each test.
class Framing : public ::testing::Test {
 protected:
  test_keys::Pair client = test_keys::Make(CurveType::prime256v1);
  test_keys::Pair server = test_keys::Make(CurveType::prime256v1);
  SecretEncoder ClientSide() { return CreateSecretEncoder(ECDH::EncryptionKeys::CreateSharedSecret(client.Private, server.Public)); }
  SecretEncoder ServerSide() { return CreateSecretEncoder(ECDH::EncryptionKeys::CreateSharedSecret(server.Private, client.Public)); }
};

// The packed length is 4 characters for each 3 bytes begun: 96 bytes give 128 characters and 128
// bytes give 172. For the message of 1000, 76 + 1000 + 1 = 1077 is filled to 1088 bytes, which
// gives 1452.
TEST_F(Framing, LengthsAndRoundTrips) {
  struct Case {
    std::string message;
    size_t packedLength;
  } cases[] = {
      {"", 128},                                  // 76 + 1 + 19 = 96 bytes
      {std::string(20, 'm'), 172},                // 96 before padding: a whole block more
      {std::string("a\0b\0\0c", 6), 128},         // zero bytes inside survive
      {std::string(1000, 'x'), 4 * ((1088 + 2) / 3)},
  };
  const SecretEncoder sender = ClientSide(), receiver = ServerSide();
  for (const Case& c : cases) {
    const std::string packed = sender.EncryptAndPackMessage(c.message);
    EXPECT_EQ(packed.size(), c.packedLength) << c.message.size();
    EXPECT_EQ(receiver.UnpackAndDecryptMessage(packed), c.message);
    // The cipher is symmetric and there is no direction in the frame, so a side can also open its
    // own messages.
    EXPECT_EQ(sender.UnpackAndDecryptMessage(packed), c.message);
  }
  // The random prefix makes each packing differ; line breaks in the text
  // are skipped.
  const std::string one = sender.EncryptAndPackMessage("same"), two = sender.EncryptAndPackMessage("same");
  // Key and IV are the same for both calls, so the prefix is the only thing that can make the two
  // texts differ.
  EXPECT_NE(one, two);
  EXPECT_EQ(receiver.UnpackAndDecryptMessage(one.substr(0, 40) + "\r\n" + one.substr(40)), "same");
}

TEST_F(Framing, Rejections) {
  const SecretEncoder sender = ClientSide();
  const std::string packed = sender.EncryptAndPackMessage("{\"a\":1}");
  const test_keys::Pair other = test_keys::Make(CurveType::prime256v1);
  // Pairs a foreign private key with the client's public key, which gives key material that
  // neither side of the fixture holds.
  const SecretEncoder stranger =
      CreateSecretEncoder(ECDH::EncryptionKeys::CreateSharedSecret(other.Private, client.Public));
  // A wrong key decrypts to noise, and which check notices it first varies from run to run, so
  // either message is accepted.
  const std::string wrongKey = Message([&] { stranger.UnpackAndDecryptMessage(packed); });
  EXPECT_TRUE(wrongKey == "[SecretEncoder] Calculated CRC of the decoded message is mismatched to the expected CRC" ||
              wrongKey == "[SecretEncoder] Size of the decoded message is less than expected")
      << wrongKey;
  // Damage inside the first 76 bytes is found.
  std::vector<uint8_t> bytes = Unpack(packed, DataTransferFormat::Base64);
  // Offset 40 is in the part that holds the digest text, bytes 32 to 75. CBC garbles the 16-byte
  // block it falls in and flips one bit in the next, at 56, so the prefix stays intact and the
  // digest no longer matches it.
  bytes[40] ^= 0x20;
  EXPECT_EQ(Message([&] { sender.UnpackAndDecryptMessage(Pack(bytes, DataTransferFormat::Base64)); }),
            "[SecretEncoder] Calculated CRC of the decoded message is mismatched to the expected CRC");
  // Fewer than 96 bytes: at most two blocks decrypt.
  bytes.resize(95);
  // The byte changed above is still damaged, yet the size is what gets reported: the length is
  // checked before the digest.
  EXPECT_EQ(Message([&] { sender.UnpackAndDecryptMessage(Pack(bytes, DataTransferFormat::Base64)); }),
            "[SecretEncoder] Size of the decoded message is less than expected");
  const std::string prefix =
      "[`anonymous-namespace'::Unpack] Could not decode the source data from base64: LastDecodeStatus=";
  // The star is outside the Base64 alphabet; in the next case a padding sign is followed by more
  // data. Both are refused before any decryption.
  EXPECT_EQ(Message([&] { sender.UnpackAndDecryptMessage("abc*"); }), prefix + "IllegalCharacter");
  EXPECT_EQ(Message([&] { sender.UnpackAndDecryptMessage("ab=c"); }), prefix + "IllegalPadding");
  // An initialisation vector of another length is refused.
  KeyMaterial odd;
  // The key has the proper 32 bytes, so the 12-byte IV alone causes the refusal; CBC needs a full
  // block of 16.
  odd.Key.assign(32, 1);
  odd.Iv.assign(12, 2);
  EXPECT_THROW(CreateSecretEncoder(odd), std::invalid_argument);
}

// The raw format, the formats' names, and a format outside the two.
TEST(FramingFormats, RawAndUnknown) {
  const std::vector<uint8_t> bytes = {0, 1, 0xFF, 'a'};
  // The literal is split because a hex escape takes every hex digit that follows and would swallow
  // the 'a'. The length 4 is given because the first byte is zero.
  EXPECT_EQ(Pack(bytes, DataTransferFormat::Raw), std::string("\0\1\xFF" "a", 4));
  EXPECT_EQ(Unpack(std::string("\0\1\xFF" "a", 4), DataTransferFormat::Raw), bytes);
  EXPECT_EQ(Unpack("AAH/YQ==\r\n", DataTransferFormat::Base64), bytes);
  EXPECT_EQ(DataTransferFormatHelper::ToString(DataTransferFormat::Base64), "Base64");
  EXPECT_EQ(DataTransferFormatHelper::ToString(DataTransferFormat::Raw), "Raw");
  const auto unknown = static_cast<DataTransferFormat>(2);
  const std::string message = "DataTransferFormatHelper::ToString Unspecified for EncryptionChain = 2";
  // Both functions fail with the text of the name helper, which prints the number of the unknown
  // format.
  EXPECT_EQ(Message([&] { Pack(bytes, unknown); }), message);
  EXPECT_EQ(Message([&] { Unpack("AA==", unknown); }), message);
  // An encoder packing raw bytes round-trips too.
  const test_keys::Pair a = test_keys::Make(CurveType::prime256v1), b = test_keys::Make(CurveType::prime256v1);
  const SecretEncoder raw(
      ThreadAesCbcMethod().CreateEncryption(ECDH::EncryptionKeys::CreateSharedSecret(a.Private, b.Public)),
      DataTransferFormat::Raw);
  const std::string packed = raw.EncryptAndPackMessage("raw message");
  // 76 + 11 + 1 = 88 bytes are filled to 96, and without Base64 the packed size is that same 96.
  EXPECT_EQ(packed.size(), 96u);
  EXPECT_EQ(raw.UnpackAndDecryptMessage(packed), "raw message");
}

}  // namespace
