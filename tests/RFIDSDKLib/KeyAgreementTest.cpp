// DH and ECDH key agreement: standardized and named parameters, two-party
// agreement, and the PACE generic and integrated mappings computed by a
// terminal object and a chip object that must meet on the same generator.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/rand.h>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/RFID_Crypto_KeyAgreement/key_agreement.h"
#include "RFIDSDKLib/crypto_schemes.h"
#include "RFIDSDKLib/rfid_codes.h"

using namespace pkitest;

namespace {

Bytes Random(size_t n) {
  Bytes b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  b[0] |= 0x01;
  return b;
}

Bytes ValueBytes(const ASN_DER_Value* v) { return v != nullptr ? Bytes(v->value, v->value + v->valueLength) : Bytes{}; }

Bytes HolderBytes(RFIDBigNum* h) {
  size_t n = 0;
  const uint8_t* p = RFIDBigNum_ToBytes(h, &n);
  return p != nullptr ? Bytes(p, p + n) : Bytes{};
}

Bytes WithPrefix(const Bytes& key) { return Cat({Bytes{0x04}, key}); }

struct Algorithm {
  Bytes der;
  TASN_AlgorithmIdentifier record;
  explicit Algorithm(Bytes bytes) : der(std::move(bytes)) {
    record.InitFromBytes(der.data(), der.size(), false);
    record.Parse();
    record.DecodeParameters();
  }
};

// True when (x, y) lies on the curve of the object's parameters.
bool OnCurve(const TRFID_KeyAgreement_ECDH& a, RFIDBigNum* x, RFIDBigNum* y) {
  const TASN_KeyParameters& k = *a.parameters;
  auto bn = [](const ASN_DER_Value* v) { return BN_bin2bn(v->value, static_cast<int>(v->valueLength), nullptr); };
  BIGNUM *p = bn(k.fieldId->p.get()), *ca = bn(k.curve->a.get()), *cb = bn(k.curve->b.get());
  EC_GROUP* group = EC_GROUP_new_curve_GFp(p, ca, cb, nullptr);
  EC_POINT* point = EC_POINT_new(group);
  const bool ok = EC_POINT_set_affine_coordinates(group, point, x->number, y->number, nullptr) == 1 &&
                  EC_POINT_is_on_curve(group, point, nullptr) == 1;
  EC_POINT_free(point);
  EC_GROUP_free(group);
  BN_free(p);
  BN_free(ca);
  BN_free(cb);
  return ok;
}

}  // namespace

TEST(KeyAgreementTest, CreationByIdentifierAndAlgorithm) {
  const struct {
    int32_t id;
    bool exists;
    uint8_t ec;
  } kIds[] = {{0, true, 0}, {2, true, 0}, {5, false, 0}, {8, true, 1}, {13, true, 1}, {18, true, 1}, {19, false, 0},
              {-1, false, 0}};
  for (const auto& c : kIds) {
    SCOPED_TRACE(c.id);
    auto a = TRFID_KeyAgreement_Base::CreateStandardized(c.id);
    ASSERT_EQ(a != nullptr, c.exists);
    if (!a) continue;
    EXPECT_EQ(a->parameterStatus, 1);
    EXPECT_EQ(a->ellipticCurve, c.ec);
  }
  // ecPublicKey with the named curve P-256 gives the parameters of id 12.
  Algorithm named(Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}));
  auto fromName = TRFID_KeyAgreement_Base::Create(&named.record);
  auto fromId = TRFID_KeyAgreement_Base::CreateStandardized(12);
  ASSERT_TRUE(fromName && fromId);
  ASSERT_EQ(fromName->parameterStatus, 1);
  auto* a = static_cast<TRFID_KeyAgreement_ECDH*>(fromName.get());
  auto* b = static_cast<TRFID_KeyAgreement_ECDH*>(fromId.get());
  EXPECT_EQ(ValueBytes(a->parameters->fieldId->p.get()), ValueBytes(b->parameters->fieldId->p.get()));
  EXPECT_EQ(ValueBytes(a->parameters->curve->a.get()), ValueBytes(b->parameters->curve->a.get()));
  EXPECT_EQ(ValueBytes(a->parameters->curve->b.get()), ValueBytes(b->parameters->curve->b.get()));
  EXPECT_EQ(ValueBytes(a->parameters->basePoint->x.get()), ValueBytes(b->parameters->basePoint->x.get()));
  EXPECT_EQ(ValueBytes(a->parameters->order.get()), ValueBytes(b->parameters->order.get()));
  // The standardized-parameters algorithm goes through the identifier.
  Algorithm standardized(Seq({Oid("0.4.0.127.0.7.1.2"), Int(13)}));
  auto viaId = TRFID_KeyAgreement_Base::Create(&standardized.record);
  ASSERT_TRUE(viaId);
  EXPECT_EQ(viaId->ellipticCurve, 1);
  Algorithm other(Seq({Oid("1.2.3.4")}));
  EXPECT_EQ(TRFID_KeyAgreement_Base::Create(&other.record), nullptr);
  EXPECT_EQ(TRFID_KeyAgreement_Base::Create(nullptr), nullptr);
}

TEST(KeyAgreementTest, CharacteristicTwoCurveIsRefused) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sect233k1);
  if (group == nullptr) GTEST_SKIP() << "no characteristic-two curves in this crypto library";
  EC_GROUP_set_asn1_flag(group, OPENSSL_EC_EXPLICIT_CURVE);
  uint8_t* der = nullptr;
  const int n = i2d_ECPKParameters(group, &der);
  ASSERT_GT(n, 0);
  const Bytes parameters(der, der + n);
  OPENSSL_free(der);
  EC_GROUP_free(group);
  Algorithm algorithm(Tlv(0x30, Cat({Oid("1.2.840.10045.2.1"), parameters})));
  auto a = TRFID_KeyAgreement_Base::Create(&algorithm.record);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->parameterStatus, static_cast<int32_t>(errLDS_PACE_DomainParams_UnsupportedFormat));
  a->GenerateKeyPair(false);
  EXPECT_TRUE(a->publicKey.empty());
}

TEST(KeyAgreementTest, TwoPartiesAgree) {
  for (int32_t id : {0, 2, 12, 13, 16}) {
    SCOPED_TRACE(id);
    auto t = TRFID_KeyAgreement_Base::CreateStandardized(id);
    auto c = TRFID_KeyAgreement_Base::CreateStandardized(id);
    t->GenerateKeyPair(false);
    c->GenerateKeyPair(false);
    ASSERT_FALSE(t->publicKey.empty());
    const Bytes tp = t->ellipticCurve ? WithPrefix(t->publicKey) : t->publicKey;
    const Bytes cp = c->ellipticCurve ? WithPrefix(c->publicKey) : c->publicKey;
    t->ComputeSharedSecret(cp.data(), cp.size(), false);
    c->ComputeSharedSecret(tp.data(), tp.size(), false);
    ASSERT_FALSE(t->sharedSecret.empty());
    EXPECT_EQ(t->sharedSecret, c->sharedSecret);
    if (!t->ellipticCurve) {
      // The peer value as a DER INTEGER with a sign byte gives the same secret.
      const Bytes integer = Tlv(0x02, Cat({Bytes{0x00}, c->publicKey}));
      const Bytes before = t->sharedSecret;
      t->ComputeSharedSecret(integer.data(), integer.size(), false);
      EXPECT_EQ(t->sharedSecret, before);
    }
    // A point off the curve gives no secret.
    if (t->ellipticCurve) {
      Bytes bent = cp;
      bent.back() ^= 0x01;
      t->ComputeSharedSecret(bent.data(), bent.size(), false);
      EXPECT_TRUE(t->sharedSecret.empty());
    }
  }
}

TEST(KeyAgreementTest, GenericMappingMeetsOnOneGenerator) {
  for (int32_t id : {0, 13}) {
    SCOPED_TRACE(id);
    auto t = TRFID_KeyAgreement_Base::CreateStandardized(id);
    auto c = TRFID_KeyAgreement_Base::CreateStandardized(id);
    t->GenerateKeyPair(false);
    c->GenerateKeyPair(false);
    const Bytes nonce = Random(16);
    const Bytes tp = t->ellipticCurve ? WithPrefix(t->publicKey) : t->publicKey;
    const Bytes cp = c->ellipticCurve ? WithPrefix(c->publicKey) : c->publicKey;
    ASSERT_TRUE(t->GenericMapping(cp.data(), cp.size(), nonce.data(), nonce.size()));
    ASSERT_TRUE(c->GenericMapping(tp.data(), tp.size(), nonce.data(), nonce.size()));
    if (id == 0) {
      EXPECT_EQ(HolderBytes(static_cast<TRFID_KeyAgreement_DH*>(t.get())->mappedGenerator),
                HolderBytes(static_cast<TRFID_KeyAgreement_DH*>(c.get())->mappedGenerator));
    } else {
      auto* te = static_cast<TRFID_KeyAgreement_ECDH*>(t.get());
      auto* ce = static_cast<TRFID_KeyAgreement_ECDH*>(c.get());
      EXPECT_EQ(HolderBytes(te->mappedX), HolderBytes(ce->mappedX));
      EXPECT_EQ(HolderBytes(te->mappedY), HolderBytes(ce->mappedY));
      EXPECT_TRUE(OnCurve(*te, te->mappedX, te->mappedY));
    }
    // The new key pairs on the mapped generator agree.
    const Bytes tm = t->ellipticCurve ? WithPrefix(t->publicKey) : t->publicKey;
    const Bytes cm = c->ellipticCurve ? WithPrefix(c->publicKey) : c->publicKey;
    EXPECT_NE(tm, tp);
    t->ComputeSharedSecret(cm.data(), cm.size(), true);
    c->ComputeSharedSecret(tm.data(), tm.size(), true);
    ASSERT_FALSE(t->sharedSecret.empty());
    EXPECT_EQ(t->sharedSecret, c->sharedSecret);
  }
  // An EC chip key of the wrong length: false, keys unchanged.
  auto t = TRFID_KeyAgreement_Base::CreateStandardized(13);
  t->GenerateKeyPair(false);
  const Bytes before = t->publicKey;
  const Bytes nonce = Random(16);
  EXPECT_FALSE(t->GenericMapping(before.data(), before.size(), nonce.data(), nonce.size()));
  EXPECT_EQ(t->publicKey, before);
}

TEST(KeyAgreementTest, IntegratedMapping) {
  // Curves over p = 3 mod 4 with cofactor 1: the mapped point is on the
  // curve, the same for both sides, and carries a key pair.
  for (int32_t id : {12, 13, 15, 16}) {
    SCOPED_TRACE(id);
    auto t = TRFID_KeyAgreement_Base::CreateStandardized(id);
    auto c = TRFID_KeyAgreement_Base::CreateStandardized(id);
    const Bytes x = Random(32);
    ASSERT_TRUE(t->IntegratedMapping(x.data(), x.size()));
    ASSERT_TRUE(c->IntegratedMapping(x.data(), x.size()));
    auto* te = static_cast<TRFID_KeyAgreement_ECDH*>(t.get());
    auto* ce = static_cast<TRFID_KeyAgreement_ECDH*>(c.get());
    EXPECT_TRUE(OnCurve(*te, te->mappedX, te->mappedY));
    EXPECT_EQ(HolderBytes(te->mappedX), HolderBytes(ce->mappedX));
    EXPECT_EQ(HolderBytes(te->mappedY), HolderBytes(ce->mappedY));
    ASSERT_FALSE(t->publicKey.empty());
    const Bytes tm = WithPrefix(t->publicKey), cm = WithPrefix(c->publicKey);
    t->ComputeSharedSecret(cm.data(), cm.size(), true);
    c->ComputeSharedSecret(tm.data(), tm.size(), true);
    EXPECT_EQ(t->sharedSecret, c->sharedSecret);
  }
  // P-224 (id 10): p = 1 mod 4, no mapping.
  auto p224 = TRFID_KeyAgreement_Base::CreateStandardized(10);
  const Bytes x = Random(28);
  EXPECT_FALSE(p224->IntegratedMapping(x.data(), x.size()));
  EXPECT_TRUE(p224->publicKey.empty());
  // DH: the mapped generator lies in the subgroup of order q.
  auto dh = TRFID_KeyAgreement_Base::CreateStandardized(0);
  ASSERT_TRUE(dh->IntegratedMapping(x.data(), x.size()));
  auto* d = static_cast<TRFID_KeyAgreement_DH*>(dh.get());
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* p = BN_bin2bn(d->x942->p->value, static_cast<int>(d->x942->p->valueLength), nullptr);
  BIGNUM* q = BN_bin2bn(d->x942->q->value, static_cast<int>(d->x942->q->valueLength), nullptr);
  BIGNUM* r = BN_new();
  BN_mod_exp(r, d->mappedGenerator->number, q, p, ctx);
  EXPECT_TRUE(BN_is_one(r));
  BN_free(p);
  BN_free(q);
  BN_free(r);
  BN_CTX_free(ctx);
  EXPECT_FALSE(dh->publicKey.empty());
}

TEST(KeyAgreementTest, Pkcs3ParametersHaveNoMapping) {
  auto x942 = TRFID_KeyAgreement_Base::CreateStandardized(0);
  const auto& d = *static_cast<TRFID_KeyAgreement_DH*>(x942.get())->x942;
  Algorithm pkcs3(Seq({Oid("1.2.840.113549.1.3.1"),
                       Seq({Tlv(0x02, Cat({Bytes{0x00}, ValueBytes(d.p.get())})), Tlv(0x02, ValueBytes(d.g.get()))})}));
  auto a = TRFID_KeyAgreement_Base::Create(&pkcs3.record);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->parameterStatus, 1);
  a->GenerateKeyPair(false);
  ASSERT_FALSE(a->publicKey.empty());
  const Bytes nonce = Random(16);
  EXPECT_FALSE(a->GenericMapping(a->publicKey.data(), a->publicKey.size(), nonce.data(), nonce.size()));
  EXPECT_FALSE(a->IntegratedMapping(nonce.data(), nonce.size()));
}

// The point encoding of the integrated mapping gives a generator only with
// cofactor 1: another cofactor answers false.
TEST(KeyAgreementTest, IntegratedMappingNeedsCofactorOne) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  ASSERT_NE(group, nullptr);
  EC_GROUP_set_asn1_flag(group, OPENSSL_EC_EXPLICIT_CURVE);
  uint8_t* der = nullptr;
  const int n = i2d_ECPKParameters(group, &der);
  ASSERT_GT(n, 3);
  Bytes parameters(der, der + n);
  OPENSSL_free(der);
  EC_GROUP_free(group);
  // The explicit parameters end with the cofactor INTEGER 1.
  ASSERT_EQ(Bytes(parameters.end() - 3, parameters.end()), (Bytes{0x02, 0x01, 0x01}));
  parameters.back() = 0x02;
  Algorithm algorithm(Tlv(0x30, Cat({Oid("1.2.840.10045.2.1"), parameters})));
  auto a = TRFID_KeyAgreement_Base::Create(&algorithm.record);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->parameterStatus, 1);
  const Bytes x = Random(32);
  EXPECT_FALSE(a->IntegratedMapping(x.data(), x.size()));
  EXPECT_TRUE(a->publicKey.empty());
}
