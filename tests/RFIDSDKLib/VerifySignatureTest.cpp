// VerifySignature against the test PKI and keys made here with the crypto
// library.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "RFIDSDKLib/ChipLogFixture.h"
#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/verify_signature.h"

using namespace pkitest;

namespace {

// A SubjectPublicKeyInfo record over its own bytes.
struct Key {
  Bytes der;
  ASN_DER_Buffer holder;
  TASN_SubjectPublicKeyInfo spki;
  explicit Key(Bytes bytes) : der(std::move(bytes)) {
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    spki.Parse(holder.tree, true);
  }
};

std::unique_ptr<Key> KeyOf(EVP_PKEY* pkey) {
  uint8_t* der = nullptr;
  const int n = i2d_PUBKEY(pkey, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return std::make_unique<Key>(out);
}

// The key's bit string under another algorithm element.
std::unique_ptr<Key> Rewrapped(const Key& key, const Bytes& algorithm) {
  Bytes bits{0x00};
  bits.insert(bits.end(), key.spki.publicKey, key.spki.publicKey + key.spki.publicKeyLength);
  return std::make_unique<Key>(Seq({algorithm, Tlv(0x03, bits)}));
}

Bytes Sign(EVP_PKEY* pkey, const Bytes& data, const char* md = "SHA256") {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit_ex(ctx, nullptr, md, nullptr, nullptr, pkey, nullptr);
  size_t n = 0;
  EVP_DigestSign(ctx, nullptr, &n, data.data(), data.size());
  Bytes sig(n);
  EVP_DigestSign(ctx, sig.data(), &n, data.data(), data.size());
  sig.resize(n);
  EVP_MD_CTX_free(ctx);
  return sig;
}

struct PKey {
  EVP_PKEY* p;
  explicit PKey(EVP_PKEY* key) : p(key) {}
  ~PKey() { EVP_PKEY_free(p); }
};

int32_t Verify(const char*& oid, Bytes& signature, const Bytes& data, const Key& key, const Bytes& inherited = {},
               const Bytes& parameters = {}) {
  uint64_t length = signature.size();
  const int32_t r = VerifySignature({oid, parameters.size(), parameters.empty() ? nullptr : parameters.data()}, length,
                                    signature.data(), data.size(), data.data(), &key.spki, inherited.size(),
                                    inherited.empty() ? nullptr : inherited.data());
  signature.resize(length);
  return r;
}

const Bytes kData = {'s', 'i', 'g', 'n', 'e', 'd', ' ', 'd', 'a', 't', 'a'};
const Bytes kP256Oid = Oid("1.2.840.10045.3.1.7");

}  // namespace

// Each DS of the test PKI verifies under its CSCA, as the crypto library
// says; a changed byte of the to-be-signed part fails both.
TEST(VerifySignatureTest, TestPkiChainsAgreeWithCryptoLibrary) {
  const struct {
    const char* ds;
    const char* csca;
  } kChains[] = {{"ds_ec.der", "csca_ec.der"},   {"ds_bp.der", "csca_bp.der"}, {"ds_rsa.der", "csca_rsa.der"},
                 {"ds_pss.der", "csca_rsa.der"}, {"ds_dsa.der", "csca_dsa.der"}, {"mls.der", "csca_ec.der"},
                 {"csca_ec.der", "csca_ec.der"}, {"csca_rsa.der", "csca_rsa.der"}};
  for (const auto& c : kChains) {
    SCOPED_TRACE(c.ds);
    const Bytes dsDer = ReadFile(c.ds), cscaDer = ReadFile(c.csca);
    auto ds = TASN_Certificate::FromBytes(dsDer.data(), dsDer.size());
    auto csca = TASN_Certificate::FromBytes(cscaDer.data(), cscaDer.size());
    ASSERT_EQ(ds->status, 1);
    ASSERT_EQ(csca->status, 1);
    const uint8_t* p = dsDer.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(dsDer.size()));
    p = cscaDer.data();
    X509* issuer = d2i_X509(nullptr, &p, static_cast<long>(cscaDer.size()));
    const int expected = X509_verify(x, X509_get0_pubkey(issuer));
    X509_free(x);
    X509_free(issuer);
    EXPECT_EQ(expected, 1);
    const TASN_SubjectPublicKeyInfo& key = *csca->tbsCertificate->subjectPublicKeyInfo;
    for (bool tamper : {false, true}) {
      Bytes tbs(ds->tbsCertificate->tbsBytes, ds->tbsCertificate->tbsBytes + ds->tbsCertificate->tbsLength);
      if (tamper) tbs[tbs.size() / 2] ^= 0x01;
      Bytes sig(ds->signatureValue->value, ds->signatureValue->value + ds->signatureValue->valueLength);
      const char* oid = ds->signatureAlgorithm->algorithm;
      uint64_t n = sig.size();
      const int32_t r = VerifySignature({oid, ds->signatureAlgorithm->parametersLength, ds->signatureAlgorithm->parameters},
                                        n, sig.data(), tbs.size(), tbs.data(), &key, 0, nullptr);
      EXPECT_EQ(r, tamper ? static_cast<int32_t>(errLDS_Auth_SignatureCheckFailed) : kOk);
    }
  }
}

TEST(VerifySignatureTest, EcParameterSources) {
  PKey p256(EVP_EC_gen("P-256"));
  auto named = KeyOf(p256.p);
  const Bytes sig = Sign(p256.p, kData);
  const Bytes ecPublicKey = Oid("1.2.840.10045.2.1");
  auto bare = Rewrapped(*named, Seq({ecPublicKey}));
  auto nullParameters = Rewrapped(*named, Seq({ecPublicKey, Tlv(0x05, {})}));
  auto unknownCurve = Rewrapped(*named, Seq({ecPublicKey, Oid("1.2.3.4.5")}));
  const struct {
    const char* name;
    const Key* key;
    Bytes inherited;
    int32_t result;
  } kCases[] = {
      {"named curve", named.get(), {}, kOk},
      {"no parameters, inherited", bare.get(), kP256Oid, kOk},
      {"no parameters", bare.get(), {}, static_cast<int32_t>(errLDS_Auth_AlgorithmParametersDataInvalid)},
      {"NULL parameters", nullParameters.get(), kP256Oid, static_cast<int32_t>(errLDS_Auth_AlgorithmParametersNotDefined)},
      {"unknown curve", unknownCurve.get(), {}, static_cast<int32_t>(errLDS_Auth_AlgorithmParametersNotDefined)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes s = sig;
    const char* oid = "1.2.840.10045.4.3.2";
    EXPECT_EQ(Verify(oid, s, kData, *c.key, c.inherited), c.result);
  }
}

TEST(VerifySignatureTest, BrainpoolAndCharacteristicTwoCurves) {
  PKey bp(EVP_EC_gen("brainpoolP256r1"));
  auto key = KeyOf(bp.p);
  Bytes sig = Sign(bp.p, kData);
  const char* oid = "1.2.840.10045.4.3.2";
  EXPECT_EQ(Verify(oid, sig, kData, *key), kOk);

  EVP_PKEY* binary = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "sect233k1");
  if (binary == nullptr) GTEST_SKIP() << "no characteristic-two curves in this crypto library";
  PKey holder(binary);
  ASSERT_EQ(EVP_PKEY_set_utf8_string_param(binary, OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT), 1);
  auto explicitKey = KeyOf(binary);
  Bytes s = Sign(binary, kData);
  const char* o = "1.2.840.10045.4.3.2";
  EXPECT_EQ(Verify(o, s, kData, *explicitKey), static_cast<int32_t>(errLDS_Auth_UnsupportedPublicKeyAlgorithm));
}

TEST(VerifySignatureTest, SignatureAlgorithmFromKeySize) {
  PKey p256(EVP_EC_gen("P-256"));
  auto key = KeyOf(p256.p);
  Bytes sig = Sign(p256.p, kData);
  const char* oid = nullptr;
  EXPECT_EQ(Verify(oid, sig, kData, *key), kOk);
  ASSERT_NE(oid, nullptr);
  EXPECT_STREQ(oid, "1.2.840.10045.4.3.2");

  PKey p521(EVP_EC_gen("P-521"));
  auto big = KeyOf(p521.p);
  Bytes s = Sign(p521.p, kData, "SHA512");
  const char* none = nullptr;
  EXPECT_EQ(Verify(none, s, kData, *big), static_cast<int32_t>(errLDS_Auth_UnsupportedSignatureAlgorithm));
  EXPECT_EQ(none, nullptr);
}

TEST(VerifySignatureTest, EcdsaSignatureForms) {
  PKey p256(EVP_EC_gen("P-256"));
  auto key = KeyOf(p256.p);
  const Bytes der = Sign(p256.p, kData);
  // Plain r||s is refused.
  const uint8_t* p = der.data();
  ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(parsed, nullptr);
  Bytes plain(64);
  BN_bn2binpad(ECDSA_SIG_get0_r(parsed), plain.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(parsed), plain.data() + 32, 32);
  ECDSA_SIG_free(parsed);
  const char* oid = "1.2.840.10045.4.3.2";
  EXPECT_EQ(Verify(oid, plain, kData, *key), static_cast<int32_t>(errLDS_Auth_SignatureDataInvalid));
  // A DER signature with a non-minimal INTEGER is re-encoded and verifies;
  // the caller's bytes stay as they were.
  Bytes padded = der;
  ASSERT_EQ(padded[2], 0x02);
  Bytes widened{0x30};
  Bytes inner = Tlv(0x02, Cat({Bytes{0x00}, Bytes(der.begin() + 4, der.begin() + 4 + der[3])}));
  const Bytes rest(der.begin() + 4 + der[3], der.end());
  widened = Tlv(0x30, Cat({inner, rest}));
  const Bytes before = widened;
  EXPECT_EQ(Verify(oid, widened, kData, *key), kOk);
  EXPECT_EQ(widened, before);
}

// DSA: the key's public value is one INTEGER; a key whose bit string holds
// anything else is refused as key data.
TEST(VerifySignatureTest, DsaKeys) {
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr);
  ASSERT_EQ(EVP_PKEY_paramgen_init(pctx), 1);
  EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, 1024);
  EVP_PKEY* params = nullptr;
  ASSERT_EQ(EVP_PKEY_paramgen(pctx, &params), 1);
  EVP_PKEY_CTX_free(pctx);
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new(params, nullptr);
  EVP_PKEY* raw = nullptr;
  ASSERT_EQ(EVP_PKEY_keygen_init(kctx), 1);
  ASSERT_EQ(EVP_PKEY_keygen(kctx, &raw), 1);
  EVP_PKEY_CTX_free(kctx);
  EVP_PKEY_free(params);
  PKey dsa(raw);
  auto key = KeyOf(dsa.p);
  const Bytes sig = Sign(dsa.p, kData, "SHA1");
  const char* oid = "1.2.840.10040.4.3";  // DSA with SHA-1
  Bytes s = sig;
  EXPECT_EQ(Verify(oid, s, kData, *key), kOk);
  Bytes other = sig;
  EXPECT_NE(Verify(oid, other, Cat({kData, Bytes{0x01}}), *key), kOk);
  // The same key with an OCTET STRING for y.
  const Bytes octet = Tlv(0x04, Bytes{0x01, 0x02, 0x03});
  auto bent = KeyOf(dsa.p);
  bent->spki.publicKey = octet.data();
  bent->spki.publicKeyLength = octet.size();
  Bytes again = sig;
  EXPECT_EQ(Verify(oid, again, kData, *bent), static_cast<int32_t>(errLDS_Auth_PublicKeyDataInvalid));
}

TEST(VerifySignatureTest, RsaSignatureChecks) {
  PKey rsa(EVP_RSA_gen(2048));
  auto key = KeyOf(rsa.p);
  const Bytes sig = Sign(rsa.p, kData);
  ASSERT_EQ(sig.size(), 256u);
  const char* oid = "1.2.840.113549.1.1.11";
  // One leading zero more than the modulus: shortened in place and verified.
  Bytes longer = Cat({Bytes{0x00}, sig});
  EXPECT_EQ(Verify(oid, longer, kData, *key), kOk);
  EXPECT_EQ(longer, sig);
  Bytes longest = Cat({Bytes{0x00, 0x00}, sig});
  EXPECT_EQ(Verify(oid, longest, kData, *key), static_cast<int32_t>(errLDS_Auth_SignatureDataIncorrect));
  Bytes zero(256, 0x00);
  EXPECT_EQ(Verify(oid, zero, kData, *key), static_cast<int32_t>(errLDS_Auth_SignatureDataIncorrect));
  // An RSA key with an ECDSA algorithm.
  Bytes s = sig;
  const char* ecdsa = "1.2.840.10045.4.3.2";
  EXPECT_EQ(Verify(ecdsa, s, kData, *key), static_cast<int32_t>(errLDS_Auth_MessedAlgorithms));
  // No signature algorithm at all for an RSA key.
  const char* none = nullptr;
  EXPECT_EQ(Verify(none, s, kData, *key), static_cast<int32_t>(errLDS_Auth_UnsupportedSignatureAlgorithm));
  // A block with the right SHA-256 digest behind the DigestInfo prefix of SHA-1.
  Bytes digest(32);
  unsigned int n = 0;
  EVP_Digest(kData.data(), kData.size(), digest.data(), &n, EVP_sha256(), nullptr);
  const Bytes sha1Prefix = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x20};
  const Bytes info = Cat({sha1Prefix, digest});
  Bytes block{0x00, 0x01};
  block.insert(block.end(), 256 - 3 - info.size(), 0xFF);
  block.push_back(0x00);
  block.insert(block.end(), info.begin(), info.end());
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(rsa.p, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
  Bytes forged(256);
  size_t forgedLength = forged.size();
  ASSERT_EQ(EVP_PKEY_sign(ctx, forged.data(), &forgedLength, block.data(), block.size()), 1);
  EVP_PKEY_CTX_free(ctx);
  EXPECT_EQ(Verify(oid, forged, kData, *key), static_cast<int32_t>(errLDS_Auth_SignatureCheckFailed));
}

TEST(VerifySignatureTest, MissingInputsAndUnknownKeys) {
  PKey p256(EVP_EC_gen("P-256"));
  auto key = KeyOf(p256.p);
  Bytes sig = Sign(p256.p, kData);
  const char* oid = "1.2.840.10045.4.3.2";
  uint64_t n = sig.size();
  EXPECT_EQ(VerifySignature({oid, 0, nullptr}, n, sig.data(), kData.size(), kData.data(), nullptr, 0, nullptr),
            static_cast<int32_t>(errLDS_Auth_Error));
  EXPECT_EQ(VerifySignature({oid, 0, nullptr}, n, sig.data(), 0, kData.data(), &key->spki, 0, nullptr),
            static_cast<int32_t>(errLDS_Auth_Error));
  auto odd = Rewrapped(*key, Seq({Oid("1.2.3.4")}));
  EXPECT_EQ(Verify(oid, sig, kData, *odd), static_cast<int32_t>(errLDS_Auth_UnsupportedPublicKeyAlgorithm));
  auto broken = Rewrapped(*key, Seq({Oid("1.2.840.113549.1.1.1")}));
  const char* rsaOid = "1.2.840.113549.1.1.11";
  EXPECT_EQ(Verify(rsaOid, sig, kData, *broken), static_cast<int32_t>(errLDS_Auth_PublicKeyDataInvalid));
}

namespace {
class VerifySignatureLog : public rfidtest::ChipLogFixture {
 protected:
  VerifySignatureLog() : ChipLogFixture(u"verifysignature") {}
};
}  // namespace

// DSA parameters that do not parse are logged with their error line before
// the check refuses them.
TEST_F(VerifySignatureLog, BadDsaParametersAreLogged) {
  const Bytes spki = Seq({Seq({Oid("1.2.840.10040.4.1"), Seq({Int(7), Int(5)})}), Tlv(0x03, Cat({Bytes{0x00}, Int(9)}))});
  const Key key(spki);
  ASSERT_EQ(key.spki.status, kOk);
  const char* oid = "1.2.840.10040.4.3";
  Bytes sig = Seq({Int(1), Int(2)});
  EXPECT_EQ(Verify(oid, sig, kData, key), static_cast<int32_t>(errLDS_Auth_AlgorithmParametersDataInvalid));
  const std::string log = Text();
  const size_t block = log.find("DSA Domain Parameters");
  ASSERT_NE(block, std::string::npos);
  EXPECT_NE(log.find("Error: ", block), std::string::npos);
}

// RSASSA-PSS parameters that give a salt length of 0: the signature, made
// with no salt, verifies.
TEST(VerifySignatureTest, PssWithoutSalt) {
  PKey rsa(EVP_RSA_gen(2048));
  auto key = KeyOf(rsa.p);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  EVP_DigestSignInit_ex(ctx, &pctx, "SHA256", nullptr, nullptr, rsa.p, nullptr);
  EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
  EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 0);
  size_t n = 0;
  EVP_DigestSign(ctx, nullptr, &n, kData.data(), kData.size());
  Bytes sig(n);
  EVP_DigestSign(ctx, sig.data(), &n, kData.data(), kData.size());
  EVP_MD_CTX_free(ctx);
  const Bytes sha256 = Seq({Oid("2.16.840.1.101.3.4.2.1"), Tlv(0x05, {})});
  const Bytes params = Seq({Tlv(0xA0, sha256), Tlv(0xA1, Seq({Oid("1.2.840.113549.1.1.8"), sha256})), Tlv(0xA2, Int(0))});
  const char* oid = "1.2.840.113549.1.1.10";
  Bytes s = sig;
  EXPECT_EQ(Verify(oid, s, kData, *key, {}, params), kOk);
}
