// X.509 certificate and CRL records against the test PKI and hand-made DER.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_session.h"

using namespace pkitest;

namespace {

std::string CertificateHex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}

std::string ValueString(const ASN_DER_Value* v) {
  if (v == nullptr || v->value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(v->value), strnlen(reinterpret_cast<const char*>(v->value), v->valueLength));
}

// Pieces of a small hand-made certificate.
const Bytes kEcdsaSha256 = Seq({Oid("1.2.840.10045.4.3.2")});
Bytes Spki() {
  Bytes point(66, 0x11);
  point[0] = 0x00;  // unused bits
  point[1] = 0x04;
  return Seq({Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}), Tlv(0x03, point)});
}
Bytes Validity() { return Seq({Text(0x17, "250101000000Z"), Text(0x17, "300101000000Z")}); }
Bytes Certificate(const Bytes& tbs) { return Seq({tbs, kEcdsaSha256, Tlv(0x03, Bytes{0x00, 0x30, 0x00})}); }
Bytes Extension(const std::string& oid, const Bytes& value, int critical = -1) {
  if (critical < 0) return Seq({Oid(oid), Tlv(0x04, value)});
  return Seq({Oid(oid), Tlv(0x01, Bytes{static_cast<uint8_t>(critical)}), Tlv(0x04, value)});
}
Bytes Tbs(std::initializer_list<Bytes> tail, bool withVersion = true) {
  Bytes body;
  if (withVersion) body = Tlv(0xA0, Int(2));
  for (const Bytes& b : {Int(7), kEcdsaSha256, Name({{"2.5.4.3", "Issuer"}}), Validity(),
                         Name({{"2.5.4.3", "Subject"}}), Spki()})
    body.insert(body.end(), b.begin(), b.end());
  for (const Bytes& b : tail) body.insert(body.end(), b.begin(), b.end());
  return Tlv(0x30, body);
}

std::unique_ptr<TASN_Certificate> ParseCertificate(const Bytes& der) {
  return TASN_Certificate::FromBytes(der.data(), der.size());
}

}  // namespace

// Every certificate of the test PKI parses, and its records agree with what
// the crypto library reads from the same bytes.
TEST(X509CertificateTest, TestPkiCertificatesAgreeWithCryptoLibrary) {
  for (const char* file : {"csca_ec.der", "csca_bp.der", "csca_rsa.der", "csca_dsa.der", "ds_ec.der", "ds_bp.der",
                           "ds_rsa.der", "ds_pss.der", "ds_dsa.der", "ds_old.der", "ds_revoked.der", "mls.der"}) {
    SCOPED_TRACE(file);
    const Bytes der = ReadFile(file);
    ASSERT_FALSE(der.empty());
    auto cert = ParseCertificate(der);
    ASSERT_EQ(cert->status, 1);
    EXPECT_EQ(cert->checkStatus, 0x83000000u);
    const uint8_t* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(x, nullptr);
    const TASN_TBSCertificate& tbs = *cert->tbsCertificate;
    EXPECT_EQ(tbs.version->GetInt32(), static_cast<uint32_t>(X509_get_version(x)));
    EXPECT_EQ(tbs.versionAbsent, 0);
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
    std::vector<uint8_t> serialBytes(static_cast<size_t>(BN_num_bytes(serial)));
    BN_bn2bin(serial, serialBytes.data());
    BN_free(serial);
    EXPECT_EQ(CertificateHex(tbs.serialNumber->value, tbs.serialNumber->valueLength),
              CertificateHex(serialBytes.data(), serialBytes.size()));
    // The to-be-signed bytes are those the crypto library re-encodes.
    uint8_t* tbsDer = nullptr;
    const int tbsLength = i2d_re_X509_tbs(x, &tbsDer);
    ASSERT_GT(tbsLength, 0);
    EXPECT_EQ(CertificateHex(tbs.tbsBytes, tbs.tbsLength), CertificateHex(tbsDer, static_cast<size_t>(tbsLength)));
    OPENSSL_free(tbsDer);
    // Subject common name and the public key bits.
    char cn[128] = {0};
    X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, cn, sizeof cn);
    std::string shortText;
    ASSERT_TRUE(TASN_Name_ShortText(tbs.subject.get(), shortText));
    EXPECT_EQ(shortText, std::string("C=UT,O=Synthetic,CN=") + cn);
    const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(x);
    EXPECT_EQ(CertificateHex(tbs.subjectPublicKeyInfo->publicKey, tbs.subjectPublicKeyInfo->publicKeyLength),
              CertificateHex(key->data, static_cast<size_t>(key->length)));
    EXPECT_EQ(tbs.extensions ? tbs.extensions->extensions.size() : 0u,
              static_cast<size_t>(X509_get_ext_count(x)));
    for (int i = 0; tbs.extensions && i < X509_get_ext_count(x); ++i)
      EXPECT_EQ(tbs.extensions->extensions[static_cast<size_t>(i)]->critical,
                X509_EXTENSION_get_critical(X509_get_ext(x, i)) ? 1 : 0);
    X509_free(x);
  }
}

TEST(X509CertificateTest, ExtensionContentsOfTheTestPki) {
  auto csca = ParseCertificate(ReadFile("csca_ec.der"));
  ASSERT_EQ(csca->status, 1);
  const TASN_ExtensionList& ext = *csca->tbsCertificate->extensions;
  const TASN_Extension* bc = ext.Find("2.5.29.19");
  ASSERT_NE(bc, nullptr);
  EXPECT_EQ(bc->critical, 1);
  TASN_BasicConstraints constraints;
  constraints.Parse(bc->value->value, bc->value->valueLength);
  EXPECT_EQ(constraints.status, 1);
  EXPECT_EQ(constraints.cA, 1);
  ASSERT_TRUE(constraints.pathLenConstraint);
  EXPECT_EQ(constraints.pathLenConstraint->GetInt32(), 0u);
  const TASN_Extension* pkup = ext.Find("2.5.29.16");
  ASSERT_NE(pkup, nullptr);
  TASN_PrivateKeyUsagePeriod period;
  period.Init(pkup->value->value, pkup->value->valueLength);
  EXPECT_EQ(period.status, 1);
  EXPECT_EQ(ValueString(period.notBefore.get()), "20260101000000Z");
  EXPECT_EQ(ValueString(period.notAfter.get()), "20300101000000Z");
  EXPECT_EQ(period.notBefore->notificationCount, 0u);

  auto ds = ParseCertificate(ReadFile("ds_ec.der"));
  ASSERT_EQ(ds->status, 1);
  const TASN_Extension* types = ds->tbsCertificate->extensions->Find("2.23.136.1.1.6.2");
  ASSERT_NE(types, nullptr);
  TASN_DocumentTypeList list;
  list.Init(types->value->value, types->value->valueLength);
  EXPECT_EQ(list.status, 1);
  ASSERT_EQ(list.documentTypes.size(), 2u);
  EXPECT_EQ(ValueString(list.documentTypes[0].get()), "P");
  EXPECT_EQ(ValueString(list.documentTypes[1].get()), "ID");
  const TASN_Extension* aki = ds->tbsCertificate->extensions->Find("2.5.29.35");
  ASSERT_NE(aki, nullptr);
  TASN_AuthorityKeyIdentifier authority;
  authority.Parse(aki->value->value, aki->value->valueLength);
  EXPECT_EQ(authority.status, 1);
  const TASN_Extension* ski = csca->tbsCertificate->extensions->Find("2.5.29.14");
  ASSERT_NE(ski, nullptr);
  // The DS's authority key identifier is its CSCA's subject key identifier
  // (the OCTET STRING inside the extension value).
  ASSERT_TRUE(authority.keyIdentifier);
  ASSERT_GE(ski->value->valueLength, 2u);
  EXPECT_EQ(CertificateHex(authority.keyIdentifier->value, authority.keyIdentifier->valueLength),
            CertificateHex(ski->value->value + 2, ski->value->valueLength - 2));
}

TEST(X509CertificateTest, OuterStructureFaults) {
  const Bytes good = Certificate(Tbs({}));
  EXPECT_EQ(ParseCertificate(good)->status, 1);
  // Two elements, and a SET instead of a SEQUENCE.
  for (const Bytes& der : {Seq({Tbs({}), kEcdsaSha256}), Tlv(0x31, Cat({Tbs({}), kEcdsaSha256, Tlv(0x03, {0x00})}))}) {
    auto c = ParseCertificate(der);
    EXPECT_EQ(c->status, static_cast<int32_t>(errLDS_ASN_Certificate_IncorrectData));
    EXPECT_FALSE(c->tbsCertificate);
    EXPECT_FALSE(c->signatureAlgorithm);
  }
  // A good to-be-signed part with a signature value that is not a BIT STRING.
  auto c = ParseCertificate(Seq({Tbs({}), kEcdsaSha256, Tlv(0x04, Bytes{0x01})}));
  EXPECT_EQ(c->status, static_cast<int32_t>(errLDS_ASN_Certificate_IncorrectData));
}

TEST(X509CertificateTest, VersionAndUniqueIdentifiers) {
  // No [0] version: v1 by default.
  auto v1 = ParseCertificate(Certificate(Tbs({}, false)));
  ASSERT_EQ(v1->status, 1);
  EXPECT_EQ(v1->tbsCertificate->versionAbsent, 1);
  EXPECT_EQ(v1->tbsCertificate->version->GetInt32(), 0u);
  // A [0] whose content is not an INTEGER stops before the serial number.
  Bytes badVersion = Tbs({});
  const Bytes versionElement = {0xA0, 0x03, 0x02, 0x01, 0x02};
  auto at = std::search(badVersion.begin(), badVersion.end(), versionElement.begin(), versionElement.end());
  ASSERT_NE(at, badVersion.end());
  at[2] = 0x04;  // the INTEGER becomes an OCTET STRING
  auto bad = ParseCertificate(Certificate(badVersion));
  EXPECT_EQ(bad->status, static_cast<int32_t>(errLDS_ASN_Certificate_Version_IncorrectData));
  EXPECT_FALSE(bad->tbsCertificate->serialNumber);
  // Issuer unique ID [1] before the extensions [3]: both are read.
  const Bytes ext = Tlv(0xA3, Seq({Extension("2.5.29.15", Tlv(0x03, {0x07, 0x80}), 0xFF)}));
  auto both = ParseCertificate(Certificate(Tbs({Tlv(0x81, {0x00, 0xAB}), ext})));
  ASSERT_EQ(both->status, 1);
  ASSERT_TRUE(both->tbsCertificate->issuerUniqueID);
  EXPECT_EQ(both->tbsCertificate->issuerUniqueID->valueLength, 1u);
  ASSERT_TRUE(both->tbsCertificate->extensions);
  EXPECT_EQ(both->tbsCertificate->extensions->extensions.size(), 1u);
  // Six elements starting with a version.
  auto root = ParseCertificate(Certificate(
      Seq({Tlv(0xA0, Int(2)), Int(7), kEcdsaSha256, Name({{"2.5.4.3", "I"}}), Validity(), Name({{"2.5.4.3", "S"}})})));
  EXPECT_EQ(root->status, kBad);
  // An unknown context element.
  EXPECT_EQ(ParseCertificate(Certificate(Tbs({Tlv(0x85, {0x00})})))->status, kBad);
}

TEST(X509CertificateTest, ExtensionsAndCriticalFlag) {
  // An extension of an identifier and a BOOLEAN only.
  auto missing = ParseCertificate(Certificate(Tbs({Tlv(0xA3, Seq({Seq({Oid("2.5.29.15"), Tlv(0x01, {0xFF})})}))})));
  EXPECT_EQ(missing->status, static_cast<int32_t>(errLDS_ASN_Certificate_Extensions_IncorrectData));
  ASSERT_TRUE(missing->tbsCertificate->extensions);
  EXPECT_EQ(missing->tbsCertificate->extensions->status, kBad);
  ASSERT_EQ(missing->tbsCertificate->extensions->extensions.size(), 1u);
  EXPECT_EQ(missing->tbsCertificate->extensions->extensions[0]->status, kBad);
  // Any non-zero BOOLEAN content is TRUE; FALSE and an absent flag are not critical.
  const struct {
    int content;
    uint8_t critical;
  } kCases[] = {{0xFF, 1}, {0x01, 1}, {0x00, 0}, {-1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content);
    auto cert = ParseCertificate(
        Certificate(Tbs({Tlv(0xA3, Seq({Extension("2.5.29.15", Tlv(0x03, {0x07, 0x80}), c.content)}))})));
    ASSERT_EQ(cert->status, 1);
    EXPECT_EQ(cert->tbsCertificate->extensions->extensions[0]->critical, c.critical);
  }
}

TEST(X509CertificateTest, TimeCoding) {
  const struct {
    uint8_t tag;
    const char* text;
    bool badCoding;
    bool generalizedMisuse;
  } kCases[] = {
      {0x17, "491231235959Z", false, false},    {0x18, "20491231235959Z", false, true},
      {0x18, "20500101000000Z", false, false},  {0x17, "2301011200Z", true, false},
      {0x17, "230101126000Z", true, false},     {0x17, "230101120060Z", true, false},
      {0x17, "230001120000Z", true, false},     {0x17, "231301120000Z", true, false},
      {0x18, "20500101000000.5Z", true, false}, {0x17, "230101240000Z", true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Bytes der = Text(c.tag, c.text);
    ASN_DER_Value v;
    v.InitFromBytes(der.data(), der.size(), false);
    v.Parse();
    v.DecodeString(false);
    ASSERT_EQ(v.status, 1);
    TASN_CheckTimeCoding(&v);
    EXPECT_EQ(v.HasNotification(ntfLDS_ASN_Certificate_IncorrectTimeCoding), c.badCoding);
    EXPECT_EQ(v.HasNotification(ntfLDS_ASN_Certificate_IncorrectUseOfGeneralizedTime), c.generalizedMisuse);
  }
  TASN_CheckTimeCoding(nullptr);
  // A validity made of an INTEGER is refused.
  auto cert = ParseCertificate(Certificate(Seq({Tlv(0xA0, Int(2)), Int(7), kEcdsaSha256, Name({{"2.5.4.3", "I"}}),
                                     Seq({Int(1), Int(2)}), Name({{"2.5.4.3", "S"}}), Spki()})));
  EXPECT_EQ(cert->status, static_cast<int32_t>(errLDS_ASN_Certificate_Validity_IncorrectData));
}

TEST(X509NameTest, ShortTextAndEquality) {
  const struct {
    Bytes name;
    bool found;
    const char* text;
  } kCases[] = {
      {Name({{"2.5.4.3", "Solo"}}), true, "CN=Solo"},
      {Name({{"2.5.4.3", "Name"}, {"2.5.4.6", "UT"}}), true, "C=UT,CN=Name"},
      {Name({{"2.5.4.11", "Unit"}, {"2.5.4.7", "Town"}}), false, ""},
  };
  for (const auto& c : kCases) {
    TASN_Name name;
    name.InitFromBytes(c.name.data(), c.name.size(), false);
    name.ASN_DER_Buffer::Parse();
    name.Parse(false);
    ASSERT_EQ(name.status, 1);
    std::string text = "junk";
    EXPECT_EQ(TASN_Name_ShortText(&name, text), c.found);
    EXPECT_EQ(text, c.text);
  }
  std::string text;
  EXPECT_FALSE(TASN_Name_ShortText(nullptr, text));
  // The same attributes in another order are equal; another value is not.
  const Bytes a = Name({{"2.5.4.6", "UT"}, {"2.5.4.3", "X"}});
  const Bytes b = Name({{"2.5.4.3", "X"}, {"2.5.4.6", "UT"}});
  const Bytes c = Name({{"2.5.4.3", "Y"}, {"2.5.4.6", "UT"}});
  TASN_Name na, nb, nc;
  for (auto [n, d] : {std::pair{&na, &a}, std::pair{&nb, &b}, std::pair{&nc, &c}}) {
    n->InitFromBytes(d->data(), d->size(), false);
    n->ASN_DER_Buffer::Parse();
    n->Parse(false);
  }
  EXPECT_TRUE(TASN_Name_Equals(&na, &nb));
  EXPECT_FALSE(TASN_Name_Equals(&na, &nc));
  // An RDN that is not a SET is kept with a bad status.
  const Bytes bad = Seq({Seq({Seq({Oid("2.5.4.3"), Text(0x13, "X")})})});
  TASN_Name nbad;
  nbad.InitFromBytes(bad.data(), bad.size(), false);
  nbad.ASN_DER_Buffer::Parse();
  nbad.Parse(false);
  EXPECT_EQ(nbad.status, kBad);
  ASSERT_EQ(nbad.attributes.size(), 1u);
  EXPECT_EQ(nbad.attributes[0]->status, kBad);
}

TEST(X509ExtensionContentTest, Decoders) {
  const struct {
    Bytes der;
    int32_t status;
    uint8_t cA;
    uint8_t empty;
  } kConstraints[] = {
      {Seq({}), 1, 0, 1},
      {Seq({Tlv(0x01, {0xFF})}), 1, 1, 0},
      {Seq({Tlv(0x01, {0xFF}), Int(3)}), 1, 1, 0},
      {Seq({Tlv(0x01, {0x00}), Int(3)}), kBad, 0, 0},
      {Seq({Int(3)}), kBad, 0, 0},
      {Seq({Tlv(0x01, {0xFF}), Int(3), Int(4)}), kBad, 0, 0},
  };
  for (const auto& c : kConstraints) {
    TASN_BasicConstraints b;
    b.Parse(c.der.data(), c.der.size());
    EXPECT_EQ(b.status, c.status);
    if (c.status == 1) {
      EXPECT_EQ(b.cA, c.cA);
      EXPECT_EQ(b.empty, c.empty);
    }
  }
  // A document type list needs a SET of strings.
  const Bytes types = Seq({Int(0), Tlv(0x30, Text(0x13, "P"))});
  TASN_DocumentTypeList list;
  list.Init(types.data(), types.size());
  EXPECT_EQ(list.status, kBad);
  // General names: a URI and a directory name.
  const Bytes names = Seq({Text(0x86, "http://x.example/crl"), Tlv(0xA4, Name({{"2.5.4.3", "Dir"}}))});
  TASN_GeneralNames general;
  general.InitFromBytes(names.data(), names.size(), false);
  general.ASN_DER_Buffer::Parse();
  general.Parse(true);
  EXPECT_EQ(general.status, 1);
  ASSERT_EQ(general.names.size(), 2u);
  EXPECT_EQ(general.names[0]->choice, 6);
  EXPECT_EQ(ValueString(general.names[0]->uniformResourceIdentifier.get()), "http://x.example/crl");
  EXPECT_EQ(general.names[1]->choice, 4);
  ASSERT_TRUE(general.names[1]->directoryName);
  EXPECT_EQ(general.names[1]->directoryName->attributes.size(), 1u);
  // CRL distribution point with a full name; certificate policies with a CPS URI.
  const Bytes points = Seq({Seq({Tlv(0xA0, Tlv(0xA0, Text(0x86, "http://x.example/a.crl")))})});
  TASN_CRLDistributionPoints dp;
  dp.Parse(points.data(), points.size());
  EXPECT_EQ(dp.status, 1);
  ASSERT_EQ(dp.points.size(), 1u);
  ASSERT_TRUE(dp.points[0]->fullName);
  EXPECT_EQ(dp.points[0]->fullName->names.size(), 1u);
  const Bytes policies =
      Seq({Seq({Oid("2.23.136.1.1.9"), Seq({Seq({Oid("1.3.6.1.5.5.7.2.1"), Text(0x16, "http://x.example/cps")})})})});
  TASN_CertificatePolicies cp;
  cp.Parse(policies.data(), policies.size());
  EXPECT_EQ(cp.status, 1);
  ASSERT_EQ(cp.policies.size(), 1u);
  ASSERT_TRUE(cp.policies[0]->policyQualifiers);
  EXPECT_EQ(ValueString(cp.policies[0]->policyQualifiers->qualifiers[0]->cpsUri.get()), "http://x.example/cps");
}

TEST(X509CrlTest, TestPkiRevocationLists) {
  const Bytes der = ReadFile("crl_v2.der");
  auto crl = TASN_CRL::Init(der.data(), der.size());
  ASSERT_EQ(crl->status, 1);
  EXPECT_EQ(crl->checkStatus, 0x83000000u);
  const TASN_TBSCertList& tbs = *crl->tbsCertList;
  ASSERT_TRUE(tbs.version);
  EXPECT_EQ(tbs.version->GetInt32(), 1u);
  ASSERT_TRUE(tbs.crlExtensions);
  EXPECT_EQ(tbs.crlExtensions->extensions.size(), 2u);
  ASSERT_TRUE(tbs.nextUpdate);
  ASSERT_EQ(tbs.revokedCertificates.size(), 1u);
  EXPECT_EQ(tbs.revokedCertificates[0]->crl, crl.get());
  EXPECT_EQ(tbs.notificationCount, 0u);
  // The revoked entry is the revoked DS.
  auto revoked = ParseCertificate(ReadFile("ds_revoked.der"));
  ASSERT_EQ(revoked->status, 1);
  const ASN_DER_Value& a = *tbs.revokedCertificates[0]->userCertificate;
  const ASN_DER_Value& b = *revoked->tbsCertificate->serialNumber;
  EXPECT_EQ(CertificateHex(a.value, a.valueLength), CertificateHex(b.value, b.valueLength));
  // Agreement with the crypto library.
  const uint8_t* p = der.data();
  X509_CRL* x = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(static_cast<int>(tbs.revokedCertificates.size()), sk_X509_REVOKED_num(X509_CRL_get_REVOKED(x)));
  uint8_t* tbsDer = nullptr;
  const int n = i2d_re_X509_CRL_tbs(x, &tbsDer);
  EXPECT_EQ(CertificateHex(tbs.tbsBytes, tbs.tbsLength), CertificateHex(tbsDer, static_cast<size_t>(n)));
  OPENSSL_free(tbsDer);
  X509_CRL_free(x);

  const Bytes empty = ReadFile("crl_empty.der");
  auto crl1 = TASN_CRL::Init(empty.data(), empty.size());
  ASSERT_EQ(crl1->status, 1);
  ASSERT_TRUE(crl1->tbsCertList->crlExtensions);
  EXPECT_EQ(crl1->tbsCertList->crlExtensions->extensions.size(), 1u);
  EXPECT_TRUE(crl1->tbsCertList->revokedCertificates.empty());
  EXPECT_EQ(crl1->tbsCertList->notificationCount, 0u);
}

TEST(X509CrlTest, HandMadeCrlRules) {
  const Bytes alg = kEcdsaSha256;
  const Bytes issuer = Name({{"2.5.4.3", "CA"}});
  const Bytes time = Text(0x17, "260101000000Z");
  const Bytes entryWithExtensions =
      Seq({Seq({Int(5), time, Seq({Extension("2.5.29.21", Tlv(0x0A, {0x01}))})})});
  // v1 (no version) with an entry that has extensions: IncorrectVersion on the to-be-signed part.
  Bytes der = Seq({Seq({alg, issuer, time, entryWithExtensions}), alg, Tlv(0x03, {0x00})});
  auto crl = TASN_CRL::Init(der.data(), der.size());
  ASSERT_EQ(crl->status, 1);
  EXPECT_FALSE(crl->tbsCertList->version);
  EXPECT_TRUE(crl->tbsCertList->HasNotification(ntfLDS_ASN_Certificate_IncorrectVersion));
  // Differing inner and outer algorithms.
  der = Seq({Seq({alg, issuer, time}), Seq({Oid("1.2.840.10045.4.3.3")}), Tlv(0x03, {0x00})});
  crl = TASN_CRL::Init(der.data(), der.size());
  ASSERT_EQ(crl->status, 1);
  EXPECT_TRUE(crl->HasNotification(ntfLDS_ASN_Certificate_NonMatchingSignatureAlgorithm));
  EXPECT_FALSE(crl->tbsCertList->nextUpdate);
  // An element left over after thisUpdate; a version with only three elements.
  for (const Bytes& tbs : {Seq({alg, issuer, time, Int(9)}), Seq({Int(1), alg, issuer})}) {
    der = Seq({tbs, alg, Tlv(0x03, {0x00})});
    EXPECT_EQ(TASN_CRL::Init(der.data(), der.size())->status, kBad);
  }
}

TEST(X509MasterListTest, SetOfCertificatesWithOneMalformed) {
  const Bytes good = ReadFile("csca_ec.der");
  const Bytes content = Seq({Int(0), Set({good, Seq({Int(1)}), ReadFile("csca_rsa.der")})});
  TASN_CscaMasterList list;
  list.InitFromBytes(content.data(), content.size(), false);
  list.ASN_DER_Buffer::Parse();
  list.Parse();
  EXPECT_EQ(list.status, 1);
  ASSERT_EQ(list.certificates.size(), 3u);
  EXPECT_EQ(list.certificates[0]->status, 1);
  EXPECT_NE(list.certificates[1]->status, 1);
  EXPECT_EQ(list.certificates[2]->status, 1);
}

// Truncated and altered certificates and CRLs never crash the parsers.
TEST(X509CertificateTest, MalformedInputIsSurvived) {
  for (const char* file : {"ds_ec.der", "csca_rsa.der", "crl_v2.der"}) {
    const Bytes der = ReadFile(file);
    for (size_t cut = 0; cut < der.size(); cut += 7) {
      Bytes part(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(cut));
      auto c = TASN_Certificate::FromBytes(part.data(), part.size());
      auto r = TASN_CRL::Init(part.data(), part.size());
      EXPECT_TRUE(c->status != 1 || cut == der.size());
      (void)r;
    }
    for (size_t at = 0; at < der.size(); ++at) {
      Bytes bent = der;
      bent[at] ^= 0xA5;
      auto c = TASN_Certificate::FromBytes(bent.data(), bent.size());
      auto r = TASN_CRL::Init(bent.data(), bent.size());
      if (c->status == 1) {
        EXPECT_TRUE(c->tbsCertificate && c->signatureValue);
      }
      (void)r;
    }
  }
}

// --- Profile checks ---

namespace {

Bytes KeyUsage(uint8_t unused, uint8_t bits) { return Extension("2.5.29.15", Tlv(0x03, {unused, bits}), 0xFF); }
const Bytes kCertSign = KeyUsage(1, 0x06);       // keyCertSign, cRLSign
const Bytes kDigitalSignature = KeyUsage(7, 0x80);
Bytes Basic(bool ca, int pathLen = 0) {
  return Extension("2.5.29.19", pathLen < 0 ? Seq({Tlv(0x01, {static_cast<uint8_t>(ca ? 0xFF : 0)})})
                                            : Seq({Tlv(0x01, {static_cast<uint8_t>(ca ? 0xFF : 0)}),
                                                   Int(static_cast<uint8_t>(pathLen))}),
                   0xFF);
}
Bytes Aki(const Bytes& id) { return Extension("2.5.29.35", Seq({Tlv(0x80, id)})); }
Bytes Ski(const Bytes& id) { return Extension("2.5.29.14", Tlv(0x04, id)); }
Bytes Eku(std::initializer_list<const char*> oids, int critical = 0xFF) {
  Bytes list;
  for (const char* o : oids) {
    const Bytes b = Oid(o);
    list.insert(list.end(), b.begin(), b.end());
  }
  return Extension("2.5.29.37", Tlv(0x30, list), critical);
}

const Bytes kCsca = Name({{"2.5.4.6", "UT"}, {"2.5.4.3", "CSCA"}});
const Bytes kDs = Name({{"2.5.4.6", "UT"}, {"2.5.4.3", "DS"}});

Bytes Profiled(const Bytes& issuer, const Bytes& subject, const std::vector<Bytes>& extensions,
               const Bytes& serial = Int(7), const Bytes& validity = Validity()) {
  Bytes body = Cat({Tlv(0xA0, Int(2)), serial, kEcdsaSha256, issuer, validity, subject, Spki()});
  if (!extensions.empty()) {
    Bytes list;
    for (const Bytes& e : extensions) list.insert(list.end(), e.begin(), e.end());
    const Bytes tagged = Tlv(0xA3, Tlv(0x30, list));
    body.insert(body.end(), tagged.begin(), tagged.end());
  }
  return Certificate(Tlv(0x30, body));
}

std::vector<uint32_t> Codes(const ASN_DER_Buffer& b) { return std::vector<uint32_t>(b.notifications, b.notifications + b.notificationCount); }
bool Has(const ASN_DER_Buffer& b, uint32_t code) { return b.HasNotification(code); }
size_t Position(const ASN_DER_Buffer& b, uint32_t code) {
  for (uint32_t i = 0; i < b.notificationCount; ++i)
    if (b.notifications[i] == code) return i;
  return SIZE_MAX;
}

// Sets the profiler type for one test and restores it.
struct Profiler {
  int32_t saved = GetProfilerType();
  explicit Profiler(int32_t type) { SetProfilerType(type); }
  ~Profiler() { SetProfilerType(saved); }
};

}  // namespace

TEST(X509ProfileTest, RolesOfTheTestPki) {
  const struct {
    const char* file;
    const char* type;
    uint32_t absent;
  } kCases[] = {{"csca_ec.der", "CSCA", ntfLDS_ASN_Certificate_ForcedDefaultCSCARole},
                {"csca_rsa.der", "CSCA", ntfLDS_ICAO_Certificate_Ext_BasicC_Missed},
                {"ds_ec.der", "DS", ntfLDS_ASN_Certificate_ForcedDefaultDSRole},
                {"ds_pss.der", "DS", ntfLDS_ICAO_Certificate_Ext_DocTypeList_Missed},
                {"mls.der", "MLS", ntfLDS_ICAO_Certificate_Ext_ExtKeyUsage_IncorrectUsage}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    auto cert = ParseCertificate(ReadFile(c.file));
    ASSERT_EQ(cert->status, 1);
    EXPECT_STREQ(cert->GetTypeName(), c.type);
    EXPECT_FALSE(Has(*cert, c.absent));
  }
  auto csca = ParseCertificate(ReadFile("csca_ec.der"));
  EXPECT_EQ(csca->selfSigned, 1);
  EXPECT_EQ(csca->issuerCertificate, csca.get());
  auto old = ParseCertificate(ReadFile("ds_old.der"));
  ASSERT_GT(old->notificationCount, 0u);
  EXPECT_EQ(old->notifications[old->notificationCount - 1], ntfLDS_ICAO_Certificate_Validity);
}

TEST(X509ProfileTest, CscaLinkAndDefaultRoles) {
  Profiler profiler(2);
  // Self-signed, keyCertSign, cA TRUE with pathLen 0, both critical: CSCA.
  auto csca = ParseCertificate(Profiled(kCsca, kCsca, {kCertSign, Basic(true, 0), Ski({1, 2, 3})}));
  ASSERT_EQ(csca->status, 1);
  EXPECT_EQ(csca->csca, 1);
  EXPECT_EQ(csca->selfSigned, 1);
  EXPECT_FALSE(Has(*csca, ntfLDS_ASN_Certificate_ForcedDefaultCSCARole));
  EXPECT_FALSE(Has(*csca, ntfLDS_ICAO_Certificate_Ext_BasicC_PathLenC_Missed));
  // Without basic constraints: forced CSCA, then the missing constraints.
  auto forced = ParseCertificate(Profiled(kCsca, kCsca, {kCertSign, Ski({1, 2, 3})}));
  EXPECT_EQ(forced->csca, 1);
  ASSERT_TRUE(Has(*forced, ntfLDS_ASN_Certificate_ForcedDefaultCSCARole));
  ASSERT_TRUE(Has(*forced, ntfLDS_ICAO_Certificate_Ext_BasicC_Missed));
  EXPECT_LT(Position(*forced, ntfLDS_ASN_Certificate_ForcedDefaultCSCARole),
            Position(*forced, ntfLDS_ICAO_Certificate_Ext_BasicC_Missed));
  // Key identifiers that differ (also only in their first byte): a link.
  for (const Bytes& aki : {Bytes{9, 9, 9}, Bytes{0, 2, 3}}) {
    auto link = ParseCertificate(Profiled(kCsca, kCsca, {kCertSign, Basic(true, 0), Ski({1, 2, 3}), Aki(aki)}));
    EXPECT_EQ(link->cscaLink, 1);
    EXPECT_EQ(link->csca, 0);
    EXPECT_EQ(link->selfSigned, 0);
    EXPECT_EQ(link->issuerCertificate, nullptr);
    EXPECT_STREQ(link->GetTypeName(), "CSCA Link");
  }
  auto same = ParseCertificate(Profiled(kCsca, kCsca, {kCertSign, Basic(true, 0), Ski({1, 2, 3}), Aki({1, 2, 3})}));
  EXPECT_EQ(same->csca, 1);
  // Not self-signed and no role: forced DS.
  auto ds = ParseCertificate(Profiled(kCsca, kDs, {Aki({1, 2, 3})}));
  EXPECT_EQ(ds->ds, 1);
  EXPECT_TRUE(Has(*ds, ntfLDS_ASN_Certificate_ForcedDefaultDSRole));
  // Self-signed with digitalSignature: DS removed, then forced CSCA.
  auto odd = ParseCertificate(Profiled(kCsca, kCsca, {kDigitalSignature}));
  EXPECT_EQ(odd->ds, 0);
  EXPECT_EQ(odd->csca, 1);
  ASSERT_TRUE(Has(*odd, ntfLDS_ASN_Certificate_IncorrectIssuerSubjectDS));
  EXPECT_LT(Position(*odd, ntfLDS_ASN_Certificate_IncorrectIssuerSubjectDS),
            Position(*odd, ntfLDS_ASN_Certificate_ForcedDefaultCSCARole));
}

TEST(X509ProfileTest, ExtendedKeyUsageRoles) {
  Profiler profiler(2);
  auto two = ParseCertificate(Profiled(kCsca, kDs, {Eku({"2.23.136.1.1.3", "2.23.136.1.1.8"}), Aki({1})}));
  EXPECT_TRUE(Has(*two, ntfLDS_ICAO_Certificate_Ext_ExtKeyUsage_IncorrectUsage));
  EXPECT_EQ(two->mls, 1);
  EXPECT_EQ(two->devls, 1);
  auto unknown = ParseCertificate(Profiled(kCsca, kDs, {Eku({"1.2.3.4"}), Aki({1})}));
  EXPECT_TRUE(Has(*unknown, ntfLDS_ICAO_Certificate_Ext_ExtKeyUsage_IncorrectUsage));
  auto notCritical = ParseCertificate(Profiled(kCsca, kDs, {Eku({"2.23.136.1.1.3"}, 0x00), Aki({1})}));
  EXPECT_TRUE(Has(*notCritical, ntfLDS_ICAO_Certificate_Ext_ExtKeyUsage_NotCritical));
  // A master list signer keeps MLS as a (forced) DS; self-signed it loses it.
  auto mls = ParseCertificate(Profiled(kCsca, kDs, {Eku({"2.23.136.1.1.3"}), Aki({1})}));
  EXPECT_EQ(mls->ds, 1);
  EXPECT_EQ(mls->mls, 1);
  EXPECT_TRUE(Has(*mls, ntfLDS_ASN_Certificate_ForcedDefaultDSRole));
  EXPECT_STREQ(mls->GetTypeName(), "MLS");
  auto selfMls = ParseCertificate(Profiled(kDs, kDs, {Eku({"2.23.136.1.1.3"})}));
  EXPECT_EQ(selfMls->mls, 0);
}

TEST(X509ProfileTest, ProfilerTypeSwitchesIcaoChecks) {
  const Bytes san = Extension("2.5.29.17", Seq({Text(0x81, "pki@ut.example")}));
  const std::vector<Bytes> extensions = {kDigitalSignature, Aki({1}), san};
  {
    Profiler profiler(1);
    auto c = ParseCertificate(Profiled(kCsca, kDs, extensions));
    EXPECT_TRUE(Has(*c, ntfLDS_ICAO_Certificate_Ext_UsingNonCompliantData));
    EXPECT_FALSE(Has(*c, ntfLDS_ICAO_Certificate_Ext_IssuerAltName_Missed));
    EXPECT_FALSE(Has(*c, ntfLDS_ICAO_Certificate_Ext_DocTypeList_Missed));
    EXPECT_FALSE(Has(*c, ntfLDS_ICAO_Certificate_Ext_CRLDistPoint_Missed));
  }
  {
    Profiler profiler(2);
    auto c = ParseCertificate(Profiled(kCsca, kDs, extensions));
    EXPECT_FALSE(Has(*c, ntfLDS_ICAO_Certificate_Ext_UsingNonCompliantData));
    EXPECT_TRUE(Has(*c, ntfLDS_ICAO_Certificate_Ext_IssuerAltName_Missed));
    EXPECT_FALSE(Has(*c, ntfLDS_ICAO_Certificate_Ext_SubjectAltName_Missed));
    EXPECT_TRUE(Has(*c, ntfLDS_ICAO_Certificate_Ext_DocTypeList_Missed));
    EXPECT_TRUE(Has(*c, ntfLDS_ICAO_Certificate_Ext_CRLDistPoint_Missed));
    EXPECT_TRUE(Has(*c, ntfLDS_ICAO_Certificate_Ext_PrivateKeyUP_Missed));
  }
}

TEST(X509ProfileTest, CountryAndSerialNumberRules) {
  Profiler profiler(2);
  const struct {
    const char* country;
    bool nonCompliant;
    bool notUpper;
  } kCountries[] = {{"ut", false, true}, {"U1", true, true}, {"UTO", true, false}, {"UT", false, false}};
  for (const auto& k : kCountries) {
    SCOPED_TRACE(k.country);
    const Bytes issuer = Name({{"2.5.4.6", k.country}, {"2.5.4.3", "CSCA"}});
    auto c = ParseCertificate(Profiled(issuer, kDs, {kDigitalSignature, Aki({1})}));
    EXPECT_EQ(Has(*c, ntfLDS_ICAO_Certificate_Issuer_CountryNonCompliant), k.nonCompliant);
    EXPECT_EQ(Has(*c, 0x90000253u), k.notUpper);
    EXPECT_FALSE(Has(*c, 0x90000254u));
  }
  const struct {
    Bytes serial;
    bool flagged;
  } kSerials[] = {{Tlv(0x02, {0x00, 0x7F}), true}, {Tlv(0x02, Bytes(21, 0x11)), true}, {Tlv(0x02, {0x80}), true},
                  {Tlv(0x02, {0x00, 0x80}), false}, {Int(7), false}};
  for (const auto& k : kSerials) {
    for (int32_t type : {1, 2}) {
      Profiler p(type);
      auto c = ParseCertificate(Profiled(kCsca, kDs, {kDigitalSignature, Aki({1})}, k.serial));
      ASSERT_EQ(c->status, 1);
      EXPECT_EQ(Has(*c, ntfLDS_ICAO_Certificate_SN_NonCompliant), k.flagged && type == 2);
    }
  }
}

TEST(X509ProfileTest, NoExtensionsAndValidity) {
  Profiler profiler(2);
  auto bare = ParseCertificate(Profiled(kCsca, kDs, {}));
  EXPECT_TRUE(Has(*bare, ntfLDS_ICAO_Certificate_MissedExtensions));
  for (uint32_t code : Codes(*bare)) EXPECT_FALSE(code >= 0x9000020Du && code <= 0x9000024Du) << std::hex << code;
  auto expired = ParseCertificate(Profiled(kCsca, kDs, {kDigitalSignature, Aki({1})}, Int(7),
                                Seq({Text(0x17, "100101000000Z"), Text(0x17, "110101000000Z")})));
  ASSERT_GT(expired->notificationCount, 0u);
  EXPECT_EQ(expired->notifications[expired->notificationCount - 1], ntfLDS_ICAO_Certificate_Validity);
}
