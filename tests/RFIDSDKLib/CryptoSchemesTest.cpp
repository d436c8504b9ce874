// Signature schemes against the crypto library's own high-level signing and
// verification (both ways), the algorithm mapping, key numbers and the
// standardized domain-parameter tables.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/crypto_schemes.h"

using rfidtest::ToHex;

namespace {

// Turns DER held in a std::string into uppercase hex, so tests can search an encoding for a tag,
// length and value written as text.
std::string HexOfText(const std::string& s) { return ToHex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Both EVP helpers and every scheme-side signing call use this same text, so a signature from
// either side can be checked by the other.
const std::string kMessage = "The quick brown fox jumps over the lazy dog";

// Signs or verifies through EVP_PKEY, the independent path.
std::string EvpSign(EVP_PKEY* key, const EVP_MD* md, int padding, int salt) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  // EXPECT is used because a fatal ASSERT needs a function returning void. The init call also sets
  // pctx, which stays owned by ctx and must not be freed separately.
  EXPECT_EQ(EVP_DigestSignInit(ctx, &pctx, md, nullptr, key), 1);
  // Padding 0 means the key has no RSA padding to choose; the DSA and ECDSA tests pass it.
  if (padding != 0) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, padding);
    // The salt length applies to PSS only, so PKCS #1 v1.5 callers pass 0 and it is ignored.
    if (padding == RSA_PKCS1_PSS_PADDING) EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, salt);
  }
  size_t length = 0;
  // With a null output buffer the call only reports the largest possible signature size; the
  // second call signs.
  EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const uint8_t*>(kMessage.data()), kMessage.size());
  std::string out(length, '\0');
  EXPECT_EQ(EVP_DigestSign(ctx, reinterpret_cast<uint8_t*>(out.data()), &length,
                           reinterpret_cast<const uint8_t*>(kMessage.data()), kMessage.size()),
            1);
  // DER-encoded DSA and ECDSA signatures can come out shorter than the reported maximum, because r
  // and s vary in length. Without the trim, zero bytes would trail the signature.
  out.resize(length);
  EVP_MD_CTX_free(ctx);
  return out;
}

bool EvpVerify(EVP_PKEY* key, const EVP_MD* md, int padding, int salt, const std::string& signature) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, key);
  if (padding != 0) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, padding);
    if (padding == RSA_PKCS1_PSS_PADDING) EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, salt);
  }
  const int rc = EVP_DigestVerify(ctx, reinterpret_cast<const uint8_t*>(signature.data()), signature.size(),
                                  reinterpret_cast<const uint8_t*>(kMessage.data()), kMessage.size());
  EVP_MD_CTX_free(ctx);
  // A mismatch returns 0 and other errors may return a negative value, so comparing with 1 turns
  // both into false.
  return rc == 1;
}

// Hands a library RSA key's numbers to the scheme.
void LoadRsa(TCrypto_Scheme_RSA& scheme, EVP_PKEY* pkey) {
  // The get0 calls return pointers that still belong to pkey, which is why n, e and d are copied
  // below rather than handed over.
  const RSA* rsa = EVP_PKEY_get0_RSA(pkey);
  const BIGNUM *n, *e, *d;
  RSA_get0_key(rsa, &n, &e, &d);
  RFIDBigNum* hn = RFIDBigNum_FromBuffer(nullptr, 0);
  RFIDBigNum* he = RFIDBigNum_FromBuffer(nullptr, 0);
  RFIDBigNum* hd = RFIDBigNum_FromBuffer(nullptr, 0);
  BN_copy(hn->number = BN_new(), n);
  BN_copy(he->number = BN_new(), e);
  BN_copy(hd->number = BN_new(), d);
  // ASSERT returns from this helper only, so the calling test carries on after a failure here.
  ASSERT_NE(scheme.SetKey(hn, he, hd), 0);
  // The flags are set after SetKey has received the numbers and before the handles are freed; keep
  // that order.
  hn->borrowed = he->borrowed = hd->borrowed = 1;
  RFIDBigNum_Free(hn);
  RFIDBigNum_Free(he);
  RFIDBigNum_Free(hd);
}

TEST(CryptoSchemes, AlgorithmMapping) {
  struct Case {
    const char* oid;
    const char* digest;
    const char* signature;
  } cases[] = {{"1.2.840.113549.1.1.11", "2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.11"},
               {"0.4.0.127.0.7.2.2.2.1.5", "2.16.840.1.101.3.4.2.3", "1.2.840.113549.1.1.13"},
               {"0.4.0.127.0.7.2.2.2.2.3", "2.16.840.1.101.3.4.2.1", "1.2.840.10045.4.3.2"},
               {"1.2.3.4", "", "1.2.3.4"}};
  for (const Case& c : cases) {
    // The RSA class is used for the ECDSA row too, since only the OID mapping done at construction
    // is examined.
    TCrypto_Scheme_RSA s(c.oid);
    EXPECT_EQ(s.digestAlgorithm, c.digest) << c.oid;
    EXPECT_EQ(s.signatureAlgorithm, c.signature) << c.oid;
  }
  TCrypto_Scheme_RSA unknown("1.2.3.4");
  std::string digest, signature;
  EXPECT_FALSE(unknown.Sign("abc", digest, signature)) << "no key, no digest algorithm";
}

TEST(CryptoSchemes, PssParametersFollowTheOid) {
  TCrypto_Scheme_RSA ta("0.4.0.127.0.7.2.2.2.1.4");
  EXPECT_EQ(ta.digestAlgorithm, "2.16.840.1.101.3.4.2.1");
  // The generic RSASSA-PSS OID names no hash, so the digest and salt have to travel in the
  // parameters checked below.
  EXPECT_EQ(ta.signatureAlgorithm, "1.2.840.113549.1.1.10");
  ASSERT_NE(ta.pss, nullptr);
  ASN_DER_Object id;
  ASSERT_TRUE(ta.GetSignatureAlgorithmIdentifier(id, true));
  // An AlgorithmIdentifier is a sequence of OID and parameters; the fatal check guards the two
  // index accesses that follow.
  ASSERT_EQ(id.children.size(), 2u);
  EXPECT_EQ(HexOfText(id.children[0].encoding), "06092A864886F70D01010A");
  EXPECT_EQ(id.children[1].encoding, ta.pss->encoding) << "the PSS parameters, not NULL";
  // A2 03 is context tag 2 with three bytes, 02 01 an INTEGER of one byte, and 20 hex is 32, the
  // SHA-256 digest length.
  EXPECT_NE(HexOfText(ta.pss->encoding).find("A203020120"), std::string::npos) << "salt 32";
  TCrypto_Scheme_RSA plain("1.2.840.113549.1.1.10");
  // DER leaves out fields equal to their defaults, so the all-default parameters shrink to an
  // empty SEQUENCE, 30 00.
  EXPECT_EQ(HexOfText(plain.pss->encoding), "3000") << "SHA-1 and salt 20 are the defaults";
  // Passing 0 as the salt length yields the digest's own length: 48 bytes for SHA-384, or 30 hex.
  plain.SetPssParameters("2.16.840.1.101.3.4.2.2", 0);
  EXPECT_NE(HexOfText(plain.pss->encoding).find("A203020130"), std::string::npos) << "salt 48 for SHA-384";
  EXPECT_EQ(plain.digestAlgorithm, "2.16.840.1.101.3.4.2.2");
}

TEST(CryptoSchemes, RsaBothWaysWithTheLibrary) {
  EVP_PKEY* pkey = EVP_RSA_gen(1024);
  ASSERT_NE(pkey, nullptr);
  {
    TCrypto_Scheme_RSA v15("1.2.840.113549.1.1.11");
    LoadRsa(v15, pkey);
    EXPECT_EQ(v15.keySize, 1024);
    std::string digest, signature;
    ASSERT_TRUE(v15.Sign(kMessage, digest, signature));
    EXPECT_TRUE(EvpVerify(pkey, EVP_sha256(), RSA_PKCS1_PADDING, 0, signature));
    const std::string theirs = EvpSign(pkey, EVP_sha256(), RSA_PKCS1_PADDING, 0);
    // Verify takes the digest string by name, so it is emptied first to keep the value from an
    // earlier call out of this check.
    digest.clear();
    EXPECT_TRUE(v15.Verify(theirs, kMessage, digest));
    std::string tampered = theirs;
    // Flipping one bit keeps the length at 128 bytes, so the rejection comes from the content, not
    // the size.
    tampered[10] ^= 1;
    digest.clear();
    EXPECT_FALSE(v15.Verify(tampered, kMessage, digest));

    TCrypto_Scheme_RSA sha512("1.2.840.113549.1.1.13");
    LoadRsa(sha512, pkey);
    digest.clear();
    // L is the 19-byte DigestInfo prefix plus the 64-byte SHA-512 digest, 83 in all. PKCS #1 v1.5
    // adds at least 11 bytes, and 94 fits in 128.
    EXPECT_TRUE(sha512.Sign(kMessage, digest, signature)) << "L = 83 fits k = 128";
  }
  {
    TCrypto_Scheme_RSA pss("0.4.0.127.0.7.2.2.2.1.4");
    LoadRsa(pss, pkey);
    std::string digest, signature;
    ASSERT_TRUE(pss.Sign(kMessage, digest, signature));
    // The salt length is given explicitly, so this passes only if the scheme really used 32 bytes.
    EXPECT_TRUE(EvpVerify(pkey, EVP_sha256(), RSA_PKCS1_PSS_PADDING, 32, signature));
    const std::string theirs = EvpSign(pkey, EVP_sha256(), RSA_PKCS1_PSS_PADDING, 32);
    digest.clear();
    EXPECT_TRUE(pss.Verify(theirs, kMessage, digest));
    ASN_DER_Object spki;
    ASSERT_TRUE(pss.GetSubjectPublicKeyInfo(spki));
    EXPECT_NE(HexOfText(spki.encoding).find("06092A864886F70D01010A"), std::string::npos);
  }
  EVP_PKEY_free(pkey);

  // A 512-bit modulus leaves 64 bytes for the 94 that SHA-512 needs, so signing must report
  // failure.
  EVP_PKEY* small = EVP_RSA_gen(512);
  TCrypto_Scheme_RSA sha512("1.2.840.113549.1.1.13");
  LoadRsa(sha512, small);
  std::string digest, signature;
  EXPECT_FALSE(sha512.Sign(kMessage, digest, signature)) << "k = 64 < L + 11";
  EVP_PKEY_free(small);
}

TEST(CryptoSchemes, DsaBothWaysAndNoParameters) {
  // DSA keys take two stages: domain parameters are generated first, then a key pair from a
  // context built on them.
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr);
  ASSERT_EQ(EVP_PKEY_paramgen_init(pctx), 1);
  EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, 1024);
  EVP_PKEY* params = nullptr;
  ASSERT_EQ(EVP_PKEY_paramgen(pctx, &params), 1);
  EVP_PKEY_CTX_free(pctx);
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new(params, nullptr);
  EVP_PKEY* pkey = nullptr;
  ASSERT_EQ(EVP_PKEY_keygen_init(kctx), 1);
  ASSERT_EQ(EVP_PKEY_keygen(kctx, &pkey), 1);
  EVP_PKEY_CTX_free(kctx);
  EVP_PKEY_free(params);

  const DSA* dsa = EVP_PKEY_get0_DSA(pkey);
  uint8_t* der = nullptr;
  // Given a null pointer, i2d allocates the buffer itself, so the bytes are copied into a string
  // and the buffer released with OPENSSL_free.
  const int n = i2d_DSAparams(dsa, &der);
  std::string paramDer(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  // This OID is DSA with SHA-1, hence EVP_sha1 on the library side.
  TCrypto_Scheme_DSA scheme("1.2.840.10040.4.3", paramDer);
  RFIDBigNum* y = RFIDBigNum_FromBuffer(nullptr, 0);
  RFIDBigNum* x = RFIDBigNum_FromBuffer(nullptr, 0);
  BN_copy(y->number = BN_new(), DSA_get0_pub_key(dsa));
  BN_copy(x->number = BN_new(), DSA_get0_priv_key(dsa));
  // The public value y goes first and the private x second.
  ASSERT_EQ(scheme.SetKey(y, x), 1);
  y->borrowed = x->borrowed = 1;
  RFIDBigNum_Free(y);
  RFIDBigNum_Free(x);
  std::string digest, signature;
  ASSERT_TRUE(scheme.Sign(kMessage, digest, signature));
  EXPECT_TRUE(EvpVerify(pkey, EVP_sha1(), 0, 0, signature));
  digest.clear();
  EXPECT_TRUE(scheme.Verify(EvpSign(pkey, EVP_sha1(), 0, 0), kMessage, digest));
  EVP_PKEY_free(pkey);

  std::string none;
  TCrypto_Scheme_DSA empty("1.2.840.10040.4.3", none);
  EXPECT_TRUE(none.empty()) << "no parameters are generated";
  digest.clear();
  // The signature is the genuine one made above, so the refusal comes from the scheme having no
  // parameters or key.
  EXPECT_FALSE(empty.Verify(signature, kMessage, digest));
}

TEST(CryptoSchemes, EcdsaBothWaysOnThreeCurves) {
  // P-521 is included because its field is not a whole number of bytes: coordinates take 66 bytes.
  for (const char* curve : {"P-256", "brainpoolP256r1", "P-521"}) {
    EVP_PKEY* pkey = EVP_EC_gen(curve);
    ASSERT_NE(pkey, nullptr) << curve;
    const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(pkey);
    uint8_t* der = nullptr;
    int n = i2d_ECParameters(ec, &der);
    const std::string params(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    // The pointer must be null again before each encoding call; otherwise the library would write
    // into the buffer just freed.
    der = nullptr;
    // This writes the bare point octets without a DER wrapper, the form GetPublicKey is compared
    // with below.
    n = i2o_ECPublicKey(ec, &der);
    const std::string point(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    der = nullptr;
    n = i2d_ECPrivateKey(ec, &der);
    const std::string priv(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);

    TCrypto_Scheme_ECDSA scheme("1.2.840.10045.4.3.2", "");
    ASSERT_TRUE(scheme.LoadKey(params, point, priv)) << curve;
    std::string digest, signature;
    ASSERT_TRUE(scheme.Sign(kMessage, digest, signature)) << curve;
    EXPECT_TRUE(EvpVerify(pkey, EVP_sha256(), 0, 0, signature)) << curve;
    digest.clear();
    EXPECT_TRUE(scheme.Verify(EvpSign(pkey, EVP_sha256(), 0, 0), kMessage, digest)) << curve;
    ASN_DER_Object publicKey;
    ASSERT_TRUE(scheme.GetPublicKey(publicKey));
    EXPECT_EQ(publicKey.encoding, point) << "the point octets themselves";
    // 04 announces an uncompressed point, but a single byte follows where two full coordinates
    // belong.
    EXPECT_FALSE(scheme.LoadKey("", "\x04\x01", "")) << "a bad point is refused";
    EVP_PKEY_free(pkey);
  }
}

TEST(CryptoSchemes, KeyNumbers) {
  const uint8_t bytes[] = {0x00, 0x01, 0x02};
  RFIDBigNum* h = RFIDBigNum_FromBuffer(bytes, 3);
  size_t length = 0;
  const uint8_t* out = RFIDBigNum_ToBytes(h, &length);
  ASSERT_NE(out, nullptr);
  // The leading zero byte is dropped because the handle holds a number, not a byte string.
  EXPECT_EQ(ToHex(out, length), "0102");
  RFIDBigNum_SetBytes(h, nullptr, 0);
  EXPECT_EQ(RFIDBigNum_ToBytes(h, &length), nullptr) << "zero gives null";
  RFIDBigNum_Free(h);
}

// Every INTEGER is positive DER (a leading zero when the top bit is set),
// and a and b are written at the field's width: the 2048-bit groups are 557
// and 560 bytes, the twisted brainpool curves whose a has its top bit set
// one byte longer than the untwisted ones, and P-521 (b at 66 bytes) 432.
TEST(DomainParameters, TablesMatchTheStandards) {
  struct Case {
    uint32_t id;
    size_t length;
  } standard[] = {{0, 291}, {1, 557}, {2, 560}, {8, 180},  {9, 179},  {10, 205}, {11, 203},
                  {12, 228}, {13, 227}, {14, 276}, {15, 326}, {16, 324}, {17, 422}, {18, 432}};
  for (const Case& c : standard) {
    size_t length = 0;
    EXPECT_NE(RFIDUtils::GetStandardDomainParameters(c.id, &length), nullptr) << c.id;
    EXPECT_EQ(length, c.length) << c.id;
  }
  // 3, 5 and 7 lie in the gap between the groups and the curves, and 19 is just past the last
  // entry. The length pointer may be null.
  for (uint32_t id : {3u, 5u, 7u, 19u}) EXPECT_EQ(RFIDUtils::GetStandardDomainParameters(id, nullptr), nullptr);

  // Lengths show the twisted-curve difference: 155 against 156 for the first two entries, and 423
  // here for the last brainpool entry against 422 for standard id 17.
  struct Named {
    const char* oid;
    size_t length;
  } named[] = {{"1.3.36.3.3.2.8.1.1.1", 155}, {"1.3.36.3.3.2.8.1.1.2", 156}, {"1.3.36.3.3.2.8.1.1.8", 228},
               {"1.3.36.3.3.2.8.1.1.14", 423}, {"1.3.132.0.9", 155},        {"1.3.132.0.8", 156},
               {"1.3.132.0.30", 157},          {"1.3.132.0.31", 179},       {"1.3.132.0.32", 203},
               {"1.3.132.0.10", 227},          {"1.2.840.10045.3.1.7", 228}, {"1.3.132.0.35", 432}};
  for (const Named& c : named) {
    size_t length = 0;
    const uint8_t* der = RFIDUtils::GetNamedCurveParameters(c.oid, &length);
    ASSERT_NE(der, nullptr) << c.oid;
    EXPECT_EQ(length, c.length) << c.oid;
    // The explicit form describes the same group as the library's named one.
    const uint8_t* p = der;
    // Decoding advances the pointer it is given, so it works on the copy p and der keeps pointing
    // at the table.
    EC_GROUP* group = d2i_ECPKParameters(nullptr, &p, static_cast<long>(length));
    ASSERT_NE(group, nullptr) << c.oid;
    EC_GROUP* reference = EC_GROUP_new_by_curve_name(OBJ_txt2nid(c.oid));
    // EC_GROUP_cmp returns 0 for equal groups, 1 for different ones and -1 on error.
    EXPECT_EQ(EC_GROUP_cmp(group, reference, nullptr), 0) << c.oid;
    EC_GROUP_free(group);
    EC_GROUP_free(reference);
  }
  size_t a = 0, b = 0;
  const uint8_t* p256 = RFIDUtils::GetStandardDomainParameters(12, &a);
  const uint8_t* named256 = RFIDUtils::GetNamedCurveParameters("1.2.840.10045.3.1.7", &b);
  ASSERT_EQ(a, b);
  EXPECT_EQ(ToHex(p256, a), ToHex(named256, b)) << "the same bytes for both lookups";
  EXPECT_EQ(RFIDUtils::GetNamedCurveParameters("1.2.3", &a), nullptr);
  // The variable still held 228 from the lookup of id 12, so this proves a failed lookup resets
  // the length.
  EXPECT_EQ(a, 0u);
}

}  // namespace
