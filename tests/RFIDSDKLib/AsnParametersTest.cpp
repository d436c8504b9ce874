// Algorithm parameter records over the crypto library's own encodings and
// hand-made faults.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/asn_parameters.h"
#include "RFIDSDKLib/crypto_schemes.h"

using rfidtest::Hex;
using rfidtest::ToHex;

namespace {

constexpr int32_t kUnexpected = ASN_DER_StatusUnexpectedData;

// A missing value gives an empty string, so an absent field fails a comparison and does not crash
// the test.
std::string ValueHex(const ASN_DER_ValuePtr& v) { return v && v->value ? ToHex(v->value, v->valueLength) : ""; }

// Gives the shortest big-endian form without a sign byte. Zero becomes an empty string.
std::string Bn(const BIGNUM* n) {
  std::vector<uint8_t> b(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, b.data());
  return ToHex(b.data(), b.size());
}

// Runs the stages in the order they depend on: load the bytes, split them into elements with the
// base class, then let the record interpret the elements. The qualified call is needed because the
// record has a Parse of its own. Callers pass temporary vectors and read the record afterwards, so
// it must keep its own bytes.
template <typename Record>
void Over(Record& r, const std::vector<uint8_t>& der) {
  r.InitFromBytes(der.data(), der.size(), true);
  r.ASN_DER_Buffer::Parse();
  r.Parse();
}

// Fields that are left out take the standard defaults: SHA-1, MGF1 with SHA-1, salt length 20 (14
// in hex) and trailer 1. The defaults are checked for the refused input too, so a caller finds the
// fields filled even when the status reports an error.
TEST(PssParameters, DefaultsAndFaults) {
  struct Case {
    const char* name;
    const char* der;
    int32_t status;
    const char* salt;
  } cases[] = {{"absent", "", 1, "14"},
               {"empty SEQUENCE", "3000", 1, "14"},
               {"salt only", "3005A203020120", 1, "20"},
               {"primitive [0]", "3003800100", kUnexpected, "14"},
               {"five elements", "300FA203020120A203020120A203020120", 1, "20"}};
  for (const Case& c : cases) {
    TASN_RSASSAPSSParameters r;
    const auto der = Hex(c.der);
    // Absent parameters have no bytes to split, so only the record's own Parse runs and fills in
    // the defaults.
    if (der.empty()) {
      r.Parse();
    } else {
      Over(r, der);
    }
    EXPECT_EQ(r.status, c.status) << c.name;
    ASSERT_TRUE(r.hashAlgorithm) << c.name;
    EXPECT_STREQ(r.hashAlgorithm->algorithm, "1.3.14.3.2.26") << c.name;
    EXPECT_STREQ(r.maskGenAlgorithm->algorithm, "1.2.840.113549.1.1.8") << c.name;
    EXPECT_STREQ(r.maskHashAlgorithm->algorithm, "1.3.14.3.2.26") << c.name;
    EXPECT_EQ(ValueHex(r.saltLength), c.salt) << c.name;
    EXPECT_EQ(ValueHex(r.trailerField), "01") << c.name;
  }
  // The scheme's own SHA-256 parameters read back.
  ASN_DER_RSASSA_PSS_Parameters built("2.16.840.1.101.3.4.2.1", 32);
  // Reads the builder's output with the parser. Hash and mask hash are both present here, so
  // neither may fall back to SHA-1.
  TASN_RSASSAPSSParameters r;
  Over(r, std::vector<uint8_t>(built.encoding.begin(), built.encoding.end()));
  EXPECT_EQ(r.status, 1);
  EXPECT_STREQ(r.hashAlgorithm->algorithm, "2.16.840.1.101.3.4.2.1");
  EXPECT_STREQ(r.maskHashAlgorithm->algorithm, "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(ValueHex(r.saltLength), "20");
}

TEST(KeyParameters, ExplicitCurvesOfTheTables) {
  size_t length = 0;
  const uint8_t* der = RFIDUtils::GetStandardDomainParameters(12, &length);
  TASN_KeyParameters k;
  k.InitFromData(der, length, false, 12);
  ASSERT_EQ(k.status, 1);
  // The library's own P-256 serves as the reference for the table entry with number 12.
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new();
  EC_GROUP_get_curve(group, p, a, b, nullptr);
  // The prime has its top bit set, so its INTEGER carries a leading zero byte. The values match
  // only because the record leaves that byte out.
  EXPECT_EQ(ValueHex(k.fieldId->p), Bn(p));
  EXPECT_STREQ(k.fieldId->fieldType->OidText(), "1.2.840.10045.1.1");
  // The coefficient is kept as stored, one byte longer than the 32-byte coordinates, so code that
  // uses it must not assume a fixed field width.
  EXPECT_EQ(ValueHex(k.curve->a).size(), 66u) << "33 bytes";
  EXPECT_EQ(k.basePoint->x->valueLength, 32u);
  EXPECT_EQ(k.basePoint->y->valueLength, 32u);
  // The order is borrowed from the group, so it is not freed below, and the group has to live
  // until after this comparison.
  EXPECT_EQ(ValueHex(k.order), Bn(EC_GROUP_get0_order(group)));
  EXPECT_EQ(ValueHex(k.cofactor), "01");
  EXPECT_EQ(k.standardizedId, 12);
  BN_free(p);
  BN_free(a);
  BN_free(b);
  EC_GROUP_free(group);

  TASN_KeyParameters named;
  const auto oid = Hex("06082A8648CE3D030107");
  // The same entry point accepts the three forms of EC parameters: a SEQUENCE with the explicit
  // curve, an OBJECT IDENTIFIER naming a curve, and NULL for parameters inherited from the CA.
  // Here -1 stands for no standardized number.
  named.InitFromData(oid.data(), oid.size(), true, -1);
  EXPECT_EQ(named.status, 1);
  EXPECT_STREQ(named.namedCurve->OidText(), "1.2.840.10045.3.1.7");
  TASN_KeyParameters implicitCa;
  const auto null = Hex("0500");
  implicitCa.InitFromData(null.data(), null.size(), true, -1);
  EXPECT_EQ(implicitCa.implicitlyCA, 1);
}

TEST(KeyParameters, FiveElementsTakeCofactorOne) {
  size_t length = 0;
  const uint8_t* der = RFIDUtils::GetNamedCurveParameters("1.3.36.3.3.2.8.1.1.7", &length);
  // Drop the cofactor (the last three bytes 02 01 01) and fix the outer
  // length (two-byte form).
  std::vector<uint8_t> five(der, der + length - 3);
  // Three bytes are the outer header: the tag, 81 and the length itself. This form holds for a
  // content of 128 to 255 bytes.
  const size_t content = five.size() - 3;
  five[1] = 0x81;
  five[2] = static_cast<uint8_t>(content);
  TASN_KeyParameters k;
  k.InitFromData(five.data(), five.size(), true, -1);
  ASSERT_EQ(k.status, 1);
  // The encoding no longer contains a cofactor, so this 1 is the record's default.
  EXPECT_EQ(ValueHex(k.cofactor), "01");
}

// 65 bytes are the marker 04 and two coordinates of 32. Compressed points (02 and 03) are refused.
// With 64 bytes the 63 after the marker cannot be halved. 513 bytes would split evenly into 2 *
// 256 but are still refused, so there is an upper limit on the size as well.
TEST(EcPoints, UncompressedOnly) {
  struct Case {
    size_t length;
    uint8_t first;
    int32_t status;
  } cases[] = {{65, 0x04, 1},
               {33, 0x02, kUnexpected},
               {33, 0x03, kUnexpected},
               {64, 0x04, kUnexpected},
               {513, 0x04, kUnexpected}};
  for (const Case& c : cases) {
    std::vector<uint8_t> point(c.length, 0x11);
    point[0] = c.first;
    TASN_ECPoint r;
    r.InitFromBytes(point.data(), point.size(), true);
    // Decode is called directly, without a parse that could supply the length, so the test sets it
    // first.
    r.pointLength = point.size();
    r.Decode();
    EXPECT_EQ(r.status, c.status) << c.length << " " << int(c.first);
    if (c.status == 1) {
      EXPECT_EQ(r.x->valueLength, 32u);
      EXPECT_EQ(r.y->valueLength, 32u);
    }
  }
}

// The type of the last element depends on the basis: NULL for gnBasis, one INTEGER for tpBasis and
// a SEQUENCE of three INTEGERs for ppBasis. A mismatch is refused, as are an unknown field type
// and a prime field without its prime.
TEST(FieldIds, CharacteristicTwoBases) {
  struct Case {
    const char* name;
    const char* der;
    int32_t status;
  } cases[] = {
      {"gnBasis", "301C 06072A8648CE3D0102 3011 020200A3 06092A8648CE3D01020101 0500", 1},
      {"gnBasis with INTEGER", "301D 06072A8648CE3D0102 3012 020200A3 06092A8648CE3D01020101 020101", kUnexpected},
      {"tpBasis", "301D 06072A8648CE3D0102 3012 020200A3 06092A8648CE3D01020102 020107", 1},
      {"ppBasis", "3025 06072A8648CE3D0102 301A 020200A3 06092A8648CE3D01020103 3009 020101 020102 020103", 1},
      {"prime without p", "3009 06072A8648CE3D0101", kUnexpected},
      {"other field type", "300C 06072A8648CE3D0109 020101", kUnexpected},
  };
  for (const Case& c : cases) {
    TASN_ECFieldID f;
    Over(f, Hex(c.der));
    EXPECT_EQ(f.status, c.status) << c.name;
  }
}

TEST(DsaAndDhParameters, FromTheLibrary) {
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr);
  ASSERT_EQ(EVP_PKEY_paramgen_init(pctx), 1);
  EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, 1024);
  EVP_PKEY* params = nullptr;
  ASSERT_EQ(EVP_PKEY_paramgen(pctx, &params), 1);
  EVP_PKEY_CTX_free(pctx);
  const DSA* dsa = EVP_PKEY_get0_DSA(params);
  // The null pointer makes the library allocate the buffer, which therefore has to be released
  // with OPENSSL_free. The record is given a copy.
  uint8_t* der = nullptr;
  const int n = i2d_DSAparams(dsa, &der);
  TASN_DSAParameters r;
  Over(r, std::vector<uint8_t>(der, der + n));
  OPENSSL_free(der);
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(ValueHex(r.p), Bn(DSA_get0_p(dsa)));
  EXPECT_EQ(ValueHex(r.q), Bn(DSA_get0_q(dsa)));
  EXPECT_EQ(ValueHex(r.g), Bn(DSA_get0_g(dsa)));
  // The numbers compared above belong to this key, so it can be freed only after the last
  // comparison.
  EVP_PKEY_free(params);

  TASN_DSAParameters two;
  // A prime and a subgroup order without a generator are incomplete for DSA. The PKCS #3 record
  // further down accepts two INTEGERs, because its third field is optional.
  Over(two, Hex("3006 020101 020102"));
  EXPECT_EQ(two.status, kUnexpected);

  size_t length = 0;
  const uint8_t* modp = RFIDUtils::GetStandardDomainParameters(2, &length);
  TASN_DHDomainParameters dh;
  Over(dh, std::vector<uint8_t>(modp, modp + length));
  ASSERT_EQ(dh.status, 1);
  // 64 hex digits are 32 bytes.
  EXPECT_EQ(ValueHex(dh.q).size(), 64u) << "a 256-bit subgroup";
  TASN_DHParameters pkcs3;
  Over(pkcs3, Hex("3006 020117 020105"));
  EXPECT_EQ(pkcs3.status, 1);
  // The optional length was not given, so the pointer stays null and has to be tested before use.
  EXPECT_EQ(pkcs3.privateValueLength, nullptr);
  EXPECT_EQ(std::string(ASN_StandardizedDomainParameterText(13)), "Brainpool P256r1");
  // A number without a name gives an empty text and not a null pointer, which could not be turned
  // into a string here.
  EXPECT_EQ(std::string(ASN_StandardizedDomainParameterText(5)), "");
}

// A DSA or DH public key is one INTEGER: anything else is no public value.
TEST(DsaAndDhParameters, PublicValueIsOneInteger) {
  struct Case {
    const char* der;
    bool good;
    const char* value;
  };
  // The refused inputs are an OCTET STRING, an INTEGER wrapped in a SEQUENCE, and an INTEGER that
  // announces five bytes but has only two.
  const Case cases[] = {
      {"0203 010001", true, "010001"},
      {"0201 05", true, "05"},
      {"0401 05", false, ""},
      {"3003 020105", false, ""},
      {"0205 0102", false, ""},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> der = Hex(c.der);
    TASN_PublicValue y;
    y.Init(der.data(), der.size());
    EXPECT_EQ(y.status == ASN_DER_Buffer::StatusGood, c.good) << c.der;
    // The value is compared only for accepted input. The table's empty text for the others is not
    // checked.
    if (c.good) EXPECT_EQ(ToHex(y.value, y.valueLength), c.value) << c.der;
  }
}

TEST(IntegerPairs, SignatureValues) {
  EVP_PKEY* pkey = EVP_EC_gen("P-256");
  // The EC key is borrowed from pkey, which is why only pkey is freed at the end.
  const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(pkey);
  uint8_t* der = nullptr;
  const int n = i2d_ECPrivateKey(ec, &der);
  const std::string priv(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  TCrypto_Scheme_ECDSA scheme("1.2.840.10045.4.3.2", "");
  ASSERT_TRUE(scheme.LoadKey("", "", priv));
  std::string digest, signature;
  ASSERT_TRUE(scheme.Sign("data", digest, signature));
  TASN_IntegerPair pair;
  pair.InitSignature(reinterpret_cast<const uint8_t*>(signature.data()), signature.size());
  EXPECT_EQ(pair.status, 1);
  // The signature differs from run to run, so only a bound can be checked: 32 bytes for P-256 and
  // possibly one sign byte. Leading zeros can make the number shorter.
  EXPECT_LE(pair.first->valueLength, 33u);
  TASN_IntegerPair three;
  const auto bad = Hex("3009 020101 020102 020103");
  three.Init(bad.data(), bad.size());
  // A third INTEGER is refused and not ignored, so extra data cannot ride along in a signature.
  EXPECT_EQ(three.status, kUnexpected);
  EVP_PKEY_free(pkey);
}

}  // namespace
