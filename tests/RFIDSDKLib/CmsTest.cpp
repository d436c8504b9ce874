// CMS SignedData, SignerInfo and LDS Security Object records against the
// openssl-made EF.SOD variants and master lists, and hand-made structures.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "RFIDSDKLib/ChipLogFixture.h"
#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/verify_signature.h"
#include "platform/registry.h"

using namespace pkitest;

namespace {

const char kSha256[] = "2.16.840.1.101.3.4.2.1";

Bytes Sha256(const uint8_t* p, size_t n) {
  Bytes out(32);
  unsigned int len = 0;
  EVP_Digest(p, n, out.data(), &len, EVP_sha256(), nullptr);
  return out;
}
Bytes Sha256(const Bytes& b) { return Sha256(b.data(), b.size()); }

// What `openssl cms -verify` says of the bytes, without the chain check.
bool CryptoLibraryVerifies(const Bytes& der) {
  const uint8_t* p = der.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  if (cms == nullptr) return false;
  const bool ok = CMS_verify(cms, nullptr, nullptr, nullptr, nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
  CMS_ContentInfo_free(cms);
  return ok;
}

// The signature algorithm as the passive-authentication caller hands it on:
// a signer info that names only rsaEncryption (as openssl writes it) signs
// with PKCS#1 v1.5 over its digest algorithm (RFC 5754).
const char* SignatureOid(const TASN_SignerInfo& signer) {
  const char* oid = signer.signatureAlgorithm->algorithm;
  if (std::strcmp(oid, "1.2.840.113549.1.1.1") != 0) return oid;
  static const struct {
    const char* digest;
    const char* signature;
  } kRows[] = {{"1.3.14.3.2.26", "1.2.840.113549.1.1.5"},
               {"2.16.840.1.101.3.4.2.4", "1.2.840.113549.1.1.14"},
               {"2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.11"},
               {"2.16.840.1.101.3.4.2.2", "1.2.840.113549.1.1.12"},
               {"2.16.840.1.101.3.4.2.3", "1.2.840.113549.1.1.13"}};
  for (const auto& r : kRows)
    if (std::strcmp(signer.digestAlgorithm->algorithm, r.digest) == 0) return r.signature;
  return oid;
}

int32_t VerifySigner(const TASN_SignerInfo& signer, const TASN_SubjectPublicKeyInfo& key) {
  Bytes sig(signer.signature->value, signer.signature->value + signer.signature->valueLength);
  uint64_t n = sig.size();
  const char* oid = SignatureOid(signer);
  const auto& attrs = signer.signedAttributesEncoding;
  return VerifySignature({oid, signer.signatureAlgorithm->parametersLength, signer.signatureAlgorithm->parameters}, n,
                         sig.data(), attrs.size(), reinterpret_cast<const uint8_t*>(attrs.data()), &key, 0, nullptr);
}

// The messageDigest attribute's OCTET STRING.
Bytes MessageDigest(const TASN_SignerInfo& signer) {
  const TASN_Attribute* a = signer.signedAttributes->Find("1.2.840.113549.1.9.4");
  if (a == nullptr || a->values->tree == nullptr || a->values->tree->childCount != 1) return {};
  const ASN_DER_Node& octets = a->values->tree->children[0];
  return Bytes(octets.value, octets.value + octets.valueLength);
}

// Hand-made pieces.
Bytes SignerInfo(uint8_t version, bool issuerAndSerial, bool withAttributes = true) {
  const Bytes sid = issuerAndSerial ? Seq({Name({{"2.5.4.3", "DS"}}), Int(5)}) : Tlv(0x80, {1, 2, 3});
  const Bytes attrs = withAttributes ? Tlv(0xA0, Seq({Oid("1.2.840.113549.1.9.3"), Set({Oid("2.23.136.1.1.1")})}))
                                     : Bytes{};
  return Seq({Int(version), sid, Seq({Oid(kSha256)}), attrs, Seq({Oid("1.2.840.10045.4.3.2")}), Tlv(0x04, {0x30, 0x00})});
}

Bytes Lds(int hashes, bool withVersion = true) {
  Bytes list;
  for (int i = 1; i <= hashes; ++i) {
    const Bytes entry = Seq({Int(static_cast<uint8_t>(i)), Tlv(0x04, Bytes(32, static_cast<uint8_t>(i)))});
    list.insert(list.end(), entry.begin(), entry.end());
  }
  const Bytes body = Cat({withVersion ? Int(0) : Bytes{}, Seq({Oid(kSha256)}), Tlv(0x30, list)});
  return Tlv(0x30, body);
}

struct Options {
  std::string contentType = "2.23.136.1.1.1";
  std::string infoType = "1.2.840.113549.1.7.2";
  uint8_t version = 3;
  Bytes signer = SignerInfo(1, true);
};

Bytes SignedData(const Bytes& content, const Options& o) {
  return Seq({Oid(o.infoType), Tlv(0xA0, Seq({Int(o.version), Set({Seq({Oid(kSha256)})}),
                                                Seq({Oid(o.contentType), Tlv(0xA0, Tlv(0x04, content))}),
                                                Set({o.signer})}))});
}

std::unique_ptr<TASN_SignedData> ParseSignedData(const Bytes& der, const std::vector<std::string>* modes = nullptr) {
  return TASN_SignedData::Init(der.data(), der.size(), modes);
}

}  // namespace

// The openssl EF.SOD variants parse and verify as `cms -verify` says.
TEST(CmsSecurityObjectTest, TestPkiSecurityObjects) {
  const Bytes dg1 = ReadFile("DG1.bin"), dg2 = ReadFile("DG2.bin"), dg14 = ReadFile("DG14.bin");
  for (const char* file : {"sod_ec.der", "sod_rsa.der", "sod_pss.der", "sod_bp.der", "sod_expired.der"}) {
    SCOPED_TRACE(file);
    const Bytes der = ReadFile(file);
    auto sd = ParseSignedData(der);
    ASSERT_EQ(sd->status, kOk);
    EXPECT_EQ(sd->notificationCount, 0u);
    ASSERT_TRUE(sd->ldsSecurityObject);
    const TASN_LDSSecurityObject& lds = *sd->ldsSecurityObject;
    EXPECT_STREQ(lds.contentType->OidText(), "2.23.136.1.1.1");
    EXPECT_STREQ(lds.hashAlgorithm->algorithm, kSha256);
    ASSERT_EQ(lds.dataGroupHashes->entries.size(), 3u);
    const struct {
      uint32_t number;
      const Bytes* file;
    } kGroups[] = {{1, &dg1}, {2, &dg2}, {14, &dg14}};
    for (size_t i = 0; i < 3; ++i) {
      const auto& e = *lds.dataGroupHashes->entries[i];
      EXPECT_EQ(e.number->GetInt32(), kGroups[i].number);
      EXPECT_EQ(Bytes(e.hash->value, e.hash->value + e.hash->valueLength), Sha256(*kGroups[i].file));
    }
    ASSERT_EQ(sd->certificates.size(), 1u);
    const TASN_Certificate& ds = *sd->certificates[0];
    EXPECT_EQ(ds.status, kOk);
    EXPECT_EQ(ds.origin, coSecurityObject);
    EXPECT_EQ(ds.fileName, "from Security Object");
    ASSERT_TRUE(sd->signerInfos);
    ASSERT_EQ(sd->signerInfos->signerInfos.size(), 1u);
    const TASN_SignerInfo& signer = *sd->signerInfos->signerInfos[0];
    EXPECT_EQ(signer.status, kOk);
    EXPECT_EQ(signer.signedData, sd.get());
    EXPECT_EQ(MessageDigest(signer), Sha256(sd->encapContent, sd->encapContentLength));
    EXPECT_TRUE(CryptoLibraryVerifies(der));
    EXPECT_EQ(VerifySigner(signer, *ds.tbsCertificate->subjectPublicKeyInfo), kOk);
    // An altered signature fails here as it does in the crypto library.
    Bytes bent = der;
    bent.back() ^= 0x01;
    auto sdBent = ParseSignedData(bent);
    ASSERT_EQ(sdBent->status, kOk);
    EXPECT_FALSE(CryptoLibraryVerifies(bent));
    EXPECT_EQ(VerifySigner(*sdBent->signerInfos->signerInfos[0], *ds.tbsCertificate->subjectPublicKeyInfo),
              static_cast<int32_t>(errLDS_Auth_SignatureCheckFailed));
  }
  // A changed data group no longer matches its hash.
  const Bytes sodBytes = ReadFile("sod_ec.der");
  auto sd = ParseSignedData(sodBytes);
  Bytes changed = dg1;
  changed.back() ^= 0x01;
  const auto& e = *sd->ldsSecurityObject->dataGroupHashes->entries[0];
  EXPECT_NE(Bytes(e.hash->value, e.hash->value + e.hash->valueLength), Sha256(changed));
  // Release leaves an empty record.
  sd->Release();
  EXPECT_FALSE(sd->ldsSecurityObject);
  EXPECT_TRUE(sd->certificates.empty());
  EXPECT_FALSE(sd->signerInfos);
  EXPECT_EQ(sd->notificationCount, 0u);
  EXPECT_EQ(sd->tree, nullptr);
}

TEST(CmsSecurityObjectTest, SignerWithoutSignedAttributes) {
  auto sd = ParseSignedData(ReadFile("sod_noattr.der"));
  EXPECT_EQ(sd->status, static_cast<int32_t>(errLDS_ASN_SignedData_IncorrectData));
  ASSERT_TRUE(sd->signerInfos);
  ASSERT_EQ(sd->signerInfos->signerInfos.size(), 1u);
  EXPECT_EQ(sd->signerInfos->signerInfos[0]->status, static_cast<int32_t>(errLDS_ICAO_SignerInfo_SignedAttrs_Missed));
}

// Seventeen data-group hashes: the object is no LDS Security Object and the
// content falls back to a black list.
TEST(CmsSecurityObjectTest, SeventeenHashesFallBack) {
  auto sd = ParseSignedData(ReadFile("sod_17.der"));
  EXPECT_EQ(sd->status, kOk);
  EXPECT_FALSE(sd->ldsSecurityObject);
  EXPECT_TRUE(sd->blackList);
  EXPECT_TRUE(sd->HasNotification(ntfLDS_ASN_SignedData_ContentOID_Incorrect));
  ASSERT_TRUE(sd->recordedContentType);
  EXPECT_STREQ(sd->recordedContentType->OidText(), "2.23.136.1.1.1");
  ASSERT_EQ(sd->certificates.size(), 1u);
  EXPECT_EQ(sd->certificates[0]->origin, coBlackList_SO);
}

TEST(CmsMasterListTest, TestPkiMasterList) {
  const Bytes der = ReadFile("masterlist.der");
  auto sd = ParseSignedData(der);
  ASSERT_EQ(sd->status, kOk);
  ASSERT_TRUE(sd->masterList);
  EXPECT_FALSE(sd->ldsSecurityObject);
  EXPECT_EQ(sd->notificationCount, 0u);
  ASSERT_EQ(sd->masterList->certificates.size(), 3u);
  for (const auto& c : sd->masterList->certificates) EXPECT_EQ(c->status, kOk);
  ASSERT_EQ(sd->certificates.size(), 2u);
  for (const auto& c : sd->certificates) EXPECT_EQ(c->origin, coMasterList_SO);
  const Bytes mlsDer = ReadFile("mls.der");
  auto mls = TASN_Certificate::FromBytes(mlsDer.data(), mlsDer.size());
  EXPECT_TRUE(CryptoLibraryVerifies(der));
  EXPECT_EQ(VerifySigner(*sd->signerInfos->signerInfos[0], *mls->tbsCertificate->subjectPublicKeyInfo), kOk);

  auto big = ReadFile("masterlist300.der");
  auto sdBig = ParseSignedData(big);
  ASSERT_EQ(sdBig->status, kOk);
  ASSERT_TRUE(sdBig->masterList);
  EXPECT_EQ(sdBig->masterList->certificates.size(), 300u);
}

TEST(CmsShapeTest, ContentInfoAndSignedDataShapes) {
  const Options o;
  const Bytes lds = Lds(2);
  EXPECT_EQ(ParseSignedData(SignedData(lds, o))->status, kOk);
  const Bytes inner = Seq({Int(3), Set({Seq({Oid(kSha256)})}), Seq({Oid("2.23.136.1.1.1"), Tlv(0xA0, Tlv(0x04, lds))})});
  const struct {
    const char* name;
    Bytes der;
  } kCases[] = {
      {"first element not an OID", Seq({Int(1), Tlv(0xA0, Seq({Int(3)}))})},
      {"empty [0]", Seq({Oid(o.infoType), Tlv(0xA0, {})})},
      {"three elements", Seq({Oid(o.infoType), Tlv(0xA0, inner)})},
      {"seven elements", Seq({Oid(o.infoType),
                              Tlv(0xA0, Seq({Int(3), Set({}), Seq({Oid("2.23.136.1.1.1"), Tlv(0xA0, Tlv(0x04, lds))}),
                                             Tlv(0xA0, {}), Tlv(0xA1, {}), Set({}), Set({})}))})},
      {"no signer infos", Seq({Oid(o.infoType), Tlv(0xA0, Seq({Int(3), Set({Seq({Oid(kSha256)})}),
                                                                Seq({Oid("2.23.136.1.1.1"), Tlv(0xA0, Tlv(0x04, lds))}),
                                                                Tlv(0xA1, {})}))})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto sd = ParseSignedData(c.der);
    EXPECT_EQ(sd->status, static_cast<int32_t>(errLDS_ASN_SignedData_IncorrectData));
  }
  EXPECT_EQ(ParseSignedData(kCases[0].der)->notificationCount, 0u);
  // An eContent that is not an OCTET STRING.
  const Bytes noOctets = Seq({Oid(o.infoType), Tlv(0xA0, Seq({Int(3), Set({}), Seq({Oid("2.23.136.1.1.1"), Tlv(0xA0, Int(1))}),
                                                               Set({o.signer})}))});
  EXPECT_EQ(ParseSignedData(noOctets)->status, static_cast<int32_t>(errLDS_ASN_SignedData_EncapContents_IncorrectData));
}

TEST(CmsShapeTest, VersionAndTypeNotifications) {
  const Bytes lds = Lds(2);
  const struct {
    const char* name;
    Options options;
    uint32_t notification;
    uint32_t signerNotification;
  } kCases[] = {
      {"SignedData version 2", Options{.version = 2}, ntfLDS_ASN_SignedData_Version_Incorrect, 0},
      {"ContentInfo of data", Options{.infoType = "1.2.840.113549.1.7.1"}, ntfLDS_ASN_SignedData_OID_Incorrect, 0},
      {"signer version 3 with issuer and serial", Options{.signer = SignerInfo(3, true)}, 0,
       ntfLDS_ASN_SignerInfo_SID_IncorrectChoice},
      {"signer version 2", Options{.signer = SignerInfo(2, true)}, 0, ntfLDS_ASN_SignerInfo_Version_Incorrect},
      {"signer version 3 with key identifier", Options{.signer = SignerInfo(3, false)}, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto sd = ParseSignedData(SignedData(lds, c.options));
    EXPECT_EQ(sd->status, kOk);
    if (c.notification != 0) {
      EXPECT_TRUE(sd->HasNotification(c.notification));
    } else {
      EXPECT_EQ(sd->notificationCount, 0u);
    }
    const TASN_SignerInfo& s = *sd->signerInfos->signerInfos[0];
    if (c.signerNotification != 0) {
      EXPECT_TRUE(s.HasNotification(c.signerNotification));
    } else {
      EXPECT_EQ(s.notificationCount, 0u);
    }
  }
}

TEST(CmsLdsTest, CompatibilityModes) {
  const std::vector<std::string> none;
  const std::vector<std::string> israel = {kCompatibilityIsraelSOD};
  const std::vector<std::string> israel2 = {kCompatibilityIsraelSOD2};
  const Options o;
  // Without version: refused (and kept as a black list) unless "ImmDIsraelSOD".
  const Bytes noVersion = SignedData(Lds(2, false), o);
  auto plain = ParseSignedData(noVersion, &none);
  EXPECT_EQ(plain->status, kOk);
  EXPECT_FALSE(plain->ldsSecurityObject);
  EXPECT_TRUE(plain->blackList);
  auto israeli = ParseSignedData(noVersion, &israel);
  ASSERT_EQ(israeli->status, kOk);
  ASSERT_TRUE(israeli->ldsSecurityObject);
  EXPECT_FALSE(israeli->ldsSecurityObject->version);
  EXPECT_EQ(israeli->ldsSecurityObject->dataGroupHashes->entries.size(), 2u);
  // An OCTET STRING around the object: unwrapped only under "ImmDIsraelSOD_2".
  const Bytes lds = Lds(3);
  const Bytes wrapped = SignedData(Tlv(0x04, lds), o);
  auto plainWrapped = ParseSignedData(wrapped, &none);
  EXPECT_FALSE(plainWrapped->ldsSecurityObject);
  auto unwrapped = ParseSignedData(wrapped, &israel2);
  ASSERT_EQ(unwrapped->status, kOk);
  ASSERT_TRUE(unwrapped->ldsSecurityObject);
  EXPECT_EQ(Bytes(unwrapped->encapContent, unwrapped->encapContent + unwrapped->encapContentLength), lds);
}

TEST(CmsLdsTest, LdsObjectFaults) {
  const Options o;
  const struct {
    const char* name;
    Bytes content;
    int32_t ldsStatus;
  } kCases[] = {
      {"one hash", Lds(1), static_cast<int32_t>(errLDS_ASN_LDSObject_DGHashes_IncorrectData)},
      {"seventeen hashes", Lds(17), static_cast<int32_t>(errLDS_ASN_LDSObject_DGHashes_IncorrectData)},
      {"version info with an INTEGER",
       Seq({Int(1), Seq({Oid(kSha256)}), Seq({Seq({Int(1), Tlv(0x04, Bytes(32, 1))}), Seq({Int(2), Tlv(0x04, Bytes(32, 2))})}),
            Seq({Text(0x13, "0108"), Int(4)})}),
       static_cast<int32_t>(errLDS_ASN_LDSObject_VersionInfo_IncorrectData)},
      {"version not an INTEGER", Seq({Seq({Oid(kSha256)}), Seq({}), Seq({})}),
       static_cast<int32_t>(errLDS_ASN_LDSObject_Version_IncorrectData)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes der = SignedData(c.content, o);
    // The LDS object alone, over the encapContentInfo node.
    ASN_DER_Buffer holder;
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    const ASN_DER_Node* eci = &holder.tree->children[1].children[0].children[2];
    TASN_LDSSecurityObject lds;
    lds.InitFromNode(eci, true);
    lds.Parse(nullptr);
    EXPECT_EQ(lds.status, c.ldsStatus);
    // Inside a SignedData the content goes to the fallback dispatch.
    auto sd = ParseSignedData(der);
    EXPECT_FALSE(sd->ldsSecurityObject);
  }
  // A version info with two strings is read.
  const Bytes v1 = Seq({Int(1), Seq({Oid(kSha256)}), Seq({Seq({Int(1), Tlv(0x04, Bytes(32, 1))}),
                                                          Seq({Int(2), Tlv(0x04, Bytes(32, 2))})}),
                        Seq({Text(0x13, "0108"), Text(0x13, "040000")})});
  auto sd = ParseSignedData(SignedData(v1, o));
  ASSERT_EQ(sd->status, kOk);
  ASSERT_TRUE(sd->ldsSecurityObject->ldsVersion);
  EXPECT_EQ(sd->ldsSecurityObject->ldsVersion->valueLength, 5u);
}

TEST(CmsDispatchTest, ContentKinds) {
  // A master-list type whose content is no master list: kept as a black list.
  Options ml;
  ml.contentType = "2.23.136.1.1.2";
  auto mismatched = ParseSignedData(SignedData(Seq({Int(0), Seq({})}), ml));
  EXPECT_EQ(mismatched->status, kOk);
  EXPECT_TRUE(mismatched->blackList);
  EXPECT_TRUE(mismatched->HasNotification(ntfLDS_ASN_SignedData_ContentOID_Incorrect));
  EXPECT_STREQ(mismatched->recordedContentType->OidText(), "2.23.136.1.1.2");
  // Unknown type and malformed content: every attempt fails, the signer
  // infos are not read.
  Options unknown;
  unknown.contentType = "1.2.3.4";
  auto failed = ParseSignedData(SignedData(Bytes{0x30, 0x05, 0x02}, unknown));
  EXPECT_NE(failed->status, kOk);
  EXPECT_FALSE(failed->signerInfos);
  EXPECT_FALSE(failed->blackList);
  // SecurityInfos of EF.CardSecurity: kind 0, not embedded.
  Options infos;
  infos.contentType = "0.4.0.127.0.7.3.2.1";
  const Bytes pace = Seq({Oid("0.4.0.127.0.7.2.2.4.2.2"), Int(2), Int(13)});
  auto card = ParseSignedData(SignedData(Set({pace}), infos));
  ASSERT_EQ(card->status, kOk);
  ASSERT_TRUE(card->securityInfos);
  EXPECT_EQ(card->securityInfos->kind, 0);
  EXPECT_EQ(card->securityInfos->paceInfos.size(), 1u);
  EXPECT_FALSE(card->HasNotification(ntfLDS_ASN_SignedData_ContentOID_Incorrect));
}

// Truncated and altered signed objects never crash the parser.
TEST(CmsShapeTest, MalformedInputIsSurvived) {
  for (const char* file : {"sod_ec.der", "masterlist.der", "sod_rsa.der"}) {
    const Bytes der = ReadFile(file);
    for (size_t cut = 0; cut < der.size(); cut += 11) {
      Bytes part(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(cut));
      auto sd = ParseSignedData(part);
      EXPECT_NE(sd->status, kOk);
    }
    for (size_t at = 0; at < der.size(); at += 3) {
      Bytes bent = der;
      bent[at] ^= 0x5A;
      auto sd = ParseSignedData(bent);
      if (sd->status == kOk) {
        EXPECT_TRUE(sd->signerInfos);
      }
    }
  }
}

// --- Chip-log output ---

namespace {

class PkiLog : public rfidtest::ChipLogFixture {
 protected:
  PkiLog() : ChipLogFixture(u"pkitest") {}
};

}  // namespace

TEST_F(PkiLog, SecurityObjectDumpAndVerification) {
  const Bytes der = ReadFile("sod_ec.der");
  auto sd = ParseSignedData(der);
  ASSERT_EQ(sd->status, kOk);
  sd->Dump(u"EF.SOD", true);
  const TASN_Certificate& ds = *sd->certificates[0];
  EXPECT_EQ(VerifySigner(*sd->signerInfos->signerInfos[0], *ds.tbsCertificate->subjectPublicKeyInfo), kOk);
  Bytes bent = der;
  bent.back() ^= 0x01;
  auto sdBent = ParseSignedData(bent);
  EXPECT_NE(VerifySigner(*sdBent->signerInfos->signerInfos[0], *ds.tbsCertificate->subjectPublicKeyInfo), kOk);
  const std::string log = Text();
  for (const char* expected :
       {"  Signed Data Contents", "LDS Security Object", "DG1  hash value", "DG14 hash value", "  Certificate #1/1",
        "File Name          :  from Security Object", "Signature Algorithm:  ", "Registered Notifications :",
        "Signer Info #1", "------  Attribute #1", "RFID --- VerifySignature()", "Public Key Algorithm:  ",
        " Signature is VALID", " Signature check FAILED", "      R  :", "Message Digest      :"})
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
}

TEST_F(PkiLog, RevocationListDump) {
  const Bytes der = ReadFile("crl_v2.der");
  auto crl = TASN_CRL::Init(der.data(), der.size());
  crl->fileName = "crl_v2.der";
  crl->Dump(u"test");
  const std::string log = Text();
  for (const char* expected : {"  Certificate Revocation List test", " Issuer Certificate Chain :  not defined",
                               "       Version            :  1", "    Revoked Certificate #1", "User Certificate SN:"})
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
}

// --- Defect and deviation lists ---

namespace {

template <typename R>
std::unique_ptr<R> ParseList(const Bytes& der) {
  auto r = std::make_unique<R>();
  r->InitFromBytes(der.data(), der.size(), false);
  r->ASN_DER_Buffer::Parse();
  r->Parse();
  return r;
}

const Bytes kSigner = Seq({Name({{"2.5.4.6", "UT"}, {"2.5.4.3", "DS"}}), Int(9)});
Bytes KnownDefect(const std::string& oid, const Bytes& rest) { return Seq({Oid(oid), rest}); }

}  // namespace

TEST(DefectListTest, StructureAndStatus) {
  const Bytes good = Seq({kSigner, Set({KnownDefect("0.4.0.127.0.7.3.1.5.1.1", Tlv(0x04, {1, 2}))})});
  auto list = ParseList<TASN_DefectList>(Seq({Int(0), Oid(kSha256), Set({good})}));
  ASSERT_EQ(list->status, kOk);
  ASSERT_EQ(list->defects.size(), 1u);
  ASSERT_TRUE(list->defects[0]->issuer);
  ASSERT_EQ(list->defects[0]->knownDefects.size(), 1u);
  // The OCTET STRING after the type is kept as the parameters.
  ASSERT_TRUE(list->defects[0]->knownDefects[0]->parameters);
  EXPECT_EQ(list->defects[0]->knownDefects[0]->parameters->length, 4u);
  // An AlgorithmIdentifier where the OID belongs.
  EXPECT_EQ(ParseList<TASN_DefectList>(Seq({Int(0), Seq({Oid(kSha256)}), Set({good})}))->status,
            static_cast<int32_t>(errLDS_ASN_Contents_UnexpectedData));
  // The second of three defects holds a BOOLEAN: the third is not read.
  auto broken = ParseList<TASN_DefectList>(Seq({Int(0), Oid(kSha256), Set({good, Seq({Tlv(0x01, {0xFF})}), good})}));
  EXPECT_EQ(broken->status, static_cast<int32_t>(errLDS_ASN_IncorrectData));
  EXPECT_EQ(broken->defects.size(), 2u);
  // Signer as [0] {OCTET STRING}, two known defects; description and
  // parameters of a known defect given as [1] text and [0] element.
  const Bytes byKey = Seq({Tlv(0xA0, Tlv(0x04, {7, 7})),
                           Set({KnownDefect("0.4.0.127.0.7.3.1.5.2.2", Tlv(0x04, {1})),
                                Seq({Oid("0.4.0.127.0.7.3.1.5.1.2"), Text(0x81, "replaced"), Tlv(0xA0, Int(3))})})});
  auto keyed = ParseList<TASN_DefectList>(Seq({Int(0), Oid(kSha256), Set({byKey})}));
  ASSERT_EQ(keyed->status, kOk);
  const TASN_Defect& d = *keyed->defects[0];
  ASSERT_TRUE(d.subjectKeyIdentifier);
  EXPECT_EQ(d.subjectKeyIdentifier->valueLength, 2u);
  ASSERT_EQ(d.knownDefects.size(), 2u);
  ASSERT_TRUE(d.knownDefects[1]->description);
  ASSERT_TRUE(d.knownDefects[1]->parameters);
  EXPECT_EQ(d.knownDefects[1]->status, kOk);
}

TEST(DeviationListTest, StructureAndStatus) {
  const Bytes description = Seq({Oid("2.23.136.1.1.7.2.1")});
  const Bytes byKey = Seq({Seq({Tlv(0xA2, Tlv(0x04, {5, 5}))}), Set({description})});
  // {version, SET}: no digest algorithm.
  auto plain = ParseList<TASN_DeviationList>(Seq({Int(0), Set({byKey})}));
  ASSERT_EQ(plain->status, kOk);
  EXPECT_FALSE(plain->digestAlgorithm);
  ASSERT_EQ(plain->deviations.size(), 1u);
  EXPECT_TRUE(plain->deviations[0]->subjectKeyIdentifier);
  ASSERT_EQ(plain->deviations[0]->descriptions.size(), 1u);
  EXPECT_TRUE(plain->deviations[0]->descriptions[0]->deviationType);
  // The documents' [0], [1], [4] and [5] are implicitly tagged.
  const Bytes documents = Seq({Text(0x80, "P"), Tlv(0xA1, Cat({Name({{"2.5.4.3", "CSCA"}}), Int(4)})),
                               Tlv(0xA4, Cat({Text(0x18, "20240101000000Z"), Text(0x18, "20250101000000Z")})),
                               Tlv(0xA5, Cat({Text(0x13, "X1234"), Text(0x13, "X5678")}))});
  auto full = ParseList<TASN_DeviationList>(Seq({Int(0), Oid(kSha256), Set({Seq({documents, Set({description})})})}));
  ASSERT_EQ(full->status, kOk);
  const TASN_Deviation& d = *full->deviations[0];
  ASSERT_TRUE(d.documentType);
  ASSERT_TRUE(d.issuer);
  ASSERT_TRUE(d.issuancePeriod);
  // Years before 2050 in GeneralizedTime are noted on the values.
  EXPECT_TRUE(d.issuancePeriod->firstIssued->HasNotification(ntfLDS_ASN_Certificate_IncorrectUseOfGeneralizedTime));
  EXPECT_EQ(d.documentNumbers.size(), 2u);
  // The first deviation fails, the last parses: the list is good.
  const Bytes badDescription = Seq({Seq({}), Set({Seq({Tlv(0x01, {0xFF})})})});
  auto mixed = ParseList<TASN_DeviationList>(Seq({Int(0), Set({badDescription, byKey})}));
  EXPECT_EQ(mixed->status, kOk);
  EXPECT_EQ(mixed->deviations[0]->status, static_cast<int32_t>(errLDS_ASN_IncorrectData));
  // A description with a BOOLEAN element.
  TASN_DeviationDescription dd;
  const Bytes boolean = Seq({Tlv(0x01, {0xFF})});
  dd.InitFromBytes(boolean.data(), boolean.size(), false);
  dd.ASN_DER_Buffer::Parse();
  dd.Parse();
  EXPECT_EQ(dd.status, static_cast<int32_t>(errLDS_ASN_Contents_UnexpectedData));
}

TEST(DeviationListTest, SignedListsGetTheirOrigins) {
  const Bytes ds = ReadFile("ds_ec.der");
  const Bytes defects = Seq({Int(0), Oid(kSha256), Set({Seq({kSigner})})});
  const Bytes deviations = Seq({Int(0), Set({Seq({Seq({Tlv(0xA2, Tlv(0x04, {5}))}), Set({Seq({Oid("2.23.136.1.1.7.1")})})})})});
  const struct {
    const char* type;
    Bytes content;
    uint8_t origin;
  } kCases[] = {{"0.4.0.127.0.7.3.1.5", defects, coDefectList_SO}, {"2.23.136.1.1.7", deviations, coDeviationList_SO}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    const Bytes der = Seq({Oid("1.2.840.113549.1.7.2"),
                           Tlv(0xA0, Seq({Int(3), Set({Seq({Oid(kSha256)})}),
                                          Seq({Oid(c.type), Tlv(0xA0, Tlv(0x04, c.content))}), Tlv(0xA0, ds),
                                          Set({SignerInfo(1, true)})}))});
    auto sd = ParseSignedData(der);
    ASSERT_EQ(sd->status, kOk);
    EXPECT_EQ(sd->notificationCount, 0u);
    ASSERT_EQ(sd->certificates.size(), 1u);
    EXPECT_EQ(sd->certificates[0]->origin, c.origin);
    if (c.origin == coDefectList_SO) {
      EXPECT_TRUE(sd->defectList);
      EXPECT_EQ(sd->certificates[0]->defls, 1);
    } else {
      EXPECT_TRUE(sd->deviationList);
    }
  }
}
