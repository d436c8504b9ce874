// Key pairs on the ten curves, their buffers and key texts, and the key
// converters of both generators.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "ErrorMessage.h"

namespace {

using namespace EncryptionLib;

using cryptotest::Message;

struct CurveCase {
  CurveType curve;
  const char* name;
  int32_t nid;
  size_t publicLength;
  size_t privateLength;
};

// The curve table: name, OpenSSL NID and the key buffers' lengths.
const CurveCase kCurves[] = {
    {CurveType::prime256v1, "prime256v1", 415, 65, 32},
    {CurveType::secp384r1, "secp384r1", 715, 97, 48},
    {CurveType::secp521r1, "secp521r1", 716, 133, 66},
    {CurveType::X25519, "X25519", 1034, 32, 32},
    {CurveType::X448, "X448", 1035, 56, 56},
    {CurveType::secp256k1, "secp256k1", 714, 65, 32},
    {CurveType::brainpoolP256r1, "brainpoolP256r1", 927, 65, 32},
    {CurveType::brainpoolP320r1, "brainpoolP320r1", 929, 81, 40},
    {CurveType::brainpoolP384r1, "brainpoolP384r1", 931, 97, 48},
    {CurveType::brainpoolP512r1, "brainpoolP512r1", 933, 129, 64},
};

bool Montgomery(CurveType curve) { return curve == CurveType::X25519 || curve == CurveType::X448; }

TEST(KeyPair, TenCurvesGenerateRoundTripAndAgree) {
  for (const CurveCase& c : kCurves) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CurveTypeHelper::ToString(c.curve), c.name);
    EXPECT_EQ(CurveTypeHelper::FromString(c.name), c.curve);
    EXPECT_EQ(CurveTypeHelper::GetCurveID(c.curve), c.nid);
    const IKeyGenerator& generator = EncryptionKeys::GetKeyOperations(c.curve);
    EXPECT_EQ(dynamic_cast<const XAndEdKeyGenerator*>(&generator) != nullptr, Montgomery(c.curve));
    const KeyPair a(c.curve, generator.GenerateKeyPair(c.curve));
    const KeyPair b(c.curve, generator.GenerateKeyPair(c.curve));
    const EncryptionKey<0> publicA = GetPublicKey(a.Curve, a.Key.get());
    const EncryptionKey<1> privateA = a.GetPrivateKey();
    ASSERT_EQ(publicA.Buffer.size(), c.publicLength);
    ASSERT_EQ(privateA.Buffer.size(), c.privateLength);
    if (!Montgomery(c.curve)) {
      EXPECT_EQ(publicA.Buffer[0], 0x04);
    }
    EXPECT_EQ(publicA.Curve, c.curve);
    EXPECT_EQ(privateA.Curve, c.curve);
    // Key texts: compact, members in order, and read back unchanged.
    const std::string publicText = publicA.ToString();
    const std::string privateText = EncryptionKeys::KeyToString(privateA.Buffer, privateA.Curve, PrivateKey);
    EXPECT_EQ(privateText, privateA.ToString());
    EXPECT_EQ(publicText.find_first_of(" \r\n\t"), std::string::npos);
    EXPECT_LT(publicText.find("\"buffer\""), publicText.find("\"curveType\""));
    EXPECT_LT(publicText.find("\"curveType\""), publicText.find("\"keyType\""));
    const EncryptionKey<0> publicBack = EncryptionKey<0>::FromString(publicText);
    const EncryptionKey<1> privateBack = EncryptionKey<1>::FromString(privateText);
    EXPECT_EQ(publicBack.Buffer, publicA.Buffer);
    EXPECT_EQ(publicBack.Curve, c.curve);
    EXPECT_EQ(privateBack.Buffer, privateA.Buffer);
    // The read-back keys agree with the other pair.
    const EncryptionKey<0> publicB = EncryptionKeys::GetPublicKey(b);
    const EncryptionKey<1> privateB = EncryptionKeys::GetPrivateKey(b);
    const SecretBytes ab = ECDH::EncryptionKeys::CreateSharedSecretMDL(privateBack, publicB);
    const SecretBytes ba = ECDH::EncryptionKeys::CreateSharedSecretMDL(privateB, publicBack);
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab.size(), Montgomery(c.curve) ? c.privateLength : (c.publicLength - 1) / 2);
    const KeyMaterial material = ECDH::EncryptionKeys::CreateSharedSecret(privateBack, publicB);
    EXPECT_EQ(material.Key.size(), 32u);
    EXPECT_EQ(material.Iv.size(), 16u);
    // A handle converted from the key records gives the same buffers.
    const EvpKey publicHandle = generator.PublicKeyToEvpKey(publicA);
    EXPECT_EQ(generator.GetPublicKeyBuffer(c.curve, publicHandle.get()), publicA.Buffer);
    const EvpKey privateHandle = generator.PrivateKeyToEvpKey(privateA);
    EXPECT_EQ(generator.GetPrivateKeyBuffer(privateHandle.get()), privateA.Buffer);
  }
}

TEST(KeyPair, ConverterEdges) {
  const DefaultKeyGenerator& weierstrass = dynamic_cast<const DefaultKeyGenerator&>(GetKeyGenerator(CurveType::prime256v1));
  const KeyPair pair(CurveType::prime256v1, weierstrass.GenerateKeyPair(CurveType::prime256v1));
  const EncryptionKey<0> full = GetPublicKey(pair.Curve, pair.Key.get());
  // A compressed point is read; the buffer comes back uncompressed.
  std::vector<uint8_t> compressed(full.Buffer.begin(), full.Buffer.begin() + 33);
  compressed[0] = static_cast<uint8_t>(0x02 | (full.Buffer[64] & 1));
  const EvpKey fromCompressed = weierstrass.PublicKeyToEvpKey(EncryptionKey<0>(compressed, CurveType::prime256v1));
  EXPECT_EQ(GetPublicKey(CurveType::prime256v1, fromCompressed.get()).Buffer, full.Buffer);
  // The point on another curve, an empty buffer, a point off the curve.
  EXPECT_NE(Message([&] { GetPublicKey(CurveType::secp384r1, pair.Key.get()); }).find("failed in the line"),
            std::string::npos);
  EXPECT_NE(Message([&] { weierstrass.PublicKeyToEvpKey(EncryptionKey<0>({}, CurveType::prime256v1)); })
                .find("EC_KEY_oct2key"),
            std::string::npos);
  EncryptionKey<0> off = full;
  off.Buffer[40] ^= 1;
  EXPECT_NE(Message([&] { weierstrass.PublicKeyToEvpKey(off); }).find("failed in the line"), std::string::npos);
  // A private-only handle has no public half to give.
  const EvpKey privateOnly = weierstrass.PrivateKeyToEvpKey(pair.GetPrivateKey());
  EXPECT_THROW(GetPublicKey(CurveType::prime256v1, privateOnly.get()), std::runtime_error);
  // A curve value outside the table fails at its first NID look-up.
  EXPECT_EQ(Message([&] { GetKeyGenerator(static_cast<CurveType>(12)).GenerateKeyPair(static_cast<CurveType>(12)); }),
            "[CurveTypeHelper::GetCurveID] Unsupported key type 12");
  EXPECT_EQ(Message([] { CurveTypeHelper::ToString(static_cast<CurveType>(-1)); }),
            "[CurveTypeHelper::ToString] Unsupported key type -1");
  for (const char* name : {"P-256", "PRIME256V1", "prime256v1 ", "x25519"})
    EXPECT_EQ(Message([&] { CurveTypeHelper::FromString(name); }),
              std::string("[CurveTypeHelper::FromString] Unsupported for name: ") + name);
  // A raw X25519 key of 31 bytes converts to an empty handle without error.
  const IKeyGenerator& montgomery = GetKeyGenerator(CurveType::X25519);
  EXPECT_EQ(montgomery.PublicKeyToEvpKey(EncryptionKey<0>(std::vector<uint8_t>(31, 9), CurveType::X25519)), nullptr);
  // A key text whose buffer is no base64 reads as an empty key, which does
  // not convert on a Weierstrass curve.
  const EncryptionKey<0> empty =
      EncryptionKey<0>::FromString(R"({"buffer":"#","curveType":"prime256v1","keyType":"publicKey"})");
  EXPECT_TRUE(empty.Buffer.empty());
  EXPECT_THROW(weierstrass.PublicKeyToEvpKey(empty), std::runtime_error);
}

}  // namespace
