// CV certificates made with openpace's cvc-create (scripts/gen_cv_chains.sh)
// compared with what cvc-print shows, the structure checks, the CHAT
// questions, the keys and the chains of the EAC store.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "dochelpers/der/der_object.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes ReadCertificate(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/cvc/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string CertificateText(const std::string& name) {
  const Bytes b = ReadCertificate(name);
  return std::string(b.begin(), b.end());
}

std::unique_ptr<TCVCertificate> LoadCertificate(const std::string& stem, bool withKey) {
  auto c = std::make_unique<TCVCertificate>();
  const Bytes cert = ReadCertificate(stem + ".cvcert");
  const Bytes key = withKey ? ReadCertificate(stem + ".pkcs8") : Bytes();
  c->Parse(cert.data(), cert.size(), key.empty() ? nullptr : key.data(), key.size());
  c->fileName = stem + ".cvcert";
  return c;
}

// A TLV with a one- or two-byte tag.
Bytes Tag(uint32_t tag, const Bytes& value) {
  Bytes out;
  if (tag > 0xFF) out.push_back(static_cast<uint8_t>(tag >> 8));
  out.push_back(static_cast<uint8_t>(tag));
  if (value.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A hand-made certificate body; elements replaced or dropped by the caller.
struct Body {
  Bytes cpi = Tag(0x5F29, {0x00});
  Bytes car = Tag(0x42, Ascii("UTCVCA00001"));
  Bytes key = Tag(0x7F49, pkitest::Cat({pkitest::Oid("0.4.0.127.0.7.2.2.2.2.3"), Tag(0x86, Bytes(65, 0x04))}));
  Bytes chr = Tag(0x5F20, Ascii("UTCVCA00001"));
  Bytes chat = Tag(0x7F4C, pkitest::Cat({pkitest::Oid("0.4.0.127.0.7.3.1.2.1"), Tag(0x53, {0xC3})}));
  Bytes from = Tag(0x5F25, {2, 6, 0, 1, 0, 1});
  Bytes to = Tag(0x5F24, {3, 6, 1, 2, 3, 1});
  Bytes extra;
  Bytes Encode(bool reversed = false) const {
    std::vector<Bytes> parts{cpi, car, key, chr, chat, from, to};
    if (!extra.empty()) parts.push_back(extra);
    if (reversed) std::reverse(parts.begin(), parts.end());
    Bytes body;
    for (const Bytes& p : parts) body.insert(body.end(), p.begin(), p.end());
    Bytes cert = Tag(0x7F4E, body);
    const Bytes sig = Tag(0x5F37, Bytes(64, 0x55));
    cert.insert(cert.end(), sig.begin(), sig.end());
    Bytes outer{0x7F, 0x21, 0x82, static_cast<uint8_t>(cert.size() >> 8), static_cast<uint8_t>(cert.size())};
    outer.insert(outer.end(), cert.begin(), cert.end());
    return outer;
  }
};

uint32_t StatusOf(const Bytes& der) {
  TCVCertificate c;
  return c.Parse(der.data(), der.size(), nullptr, 0).status;
}

TEST(CvCertificate, AgreesWithCvcPrint) {
  struct Case {
    const char* stem;
    int32_t kind;
    const char* role;
  } cases[] = {{"cvca_ec", cvkCVCA, "CVCA certificate"},   {"cvca_ec_link", cvkCVCALink, "CVCA certificate"},
               {"dv_ec", cvkDV, "DV certificate"},         {"is_ec", cvkIS, "Terminal certificate"},
               {"cvca_rsa", cvkCVCA, "CVCA certificate"},  {"dv_rsa", cvkDV, "DV certificate"},
               {"is_rsa", cvkIS, "Terminal certificate"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    auto cert = LoadCertificate(c.stem, std::string(c.stem).rfind("is_", 0) == 0);
    ASSERT_EQ(cert->status, 1u);
    const std::string printed = CertificateText(std::string(c.stem) + ".txt");
    EXPECT_NE(printed.find("CAR: " + cert->car + "\n"), std::string::npos);
    EXPECT_NE(printed.find("CHR: " + cert->chr + "\n"), std::string::npos);
    EXPECT_NE(printed.find(c.role), std::string::npos);
    EXPECT_NE(printed.find("Inspection system"), std::string::npos);
    EXPECT_EQ(cert->kind, c.kind);
    // cvc-print shows 20YY-MM-DD.
    const std::string& from = cert->effectiveDate;
    const std::string& to = cert->expirationDate;
    EXPECT_NE(printed.find("Effective Date: 20" + from.substr(0, 2) + "-" + from.substr(2, 2) + "-" + from.substr(4, 2)),
              std::string::npos);
    EXPECT_NE(printed.find("Expiration Date: 20" + to.substr(0, 2) + "-" + to.substr(2, 2) + "-" + to.substr(4, 2)),
              std::string::npos);
    EXPECT_EQ(cert->chat->roleOid, "0.4.0.127.0.7.3.1.2.1");
    ASSERT_TRUE(cert->publicKey);
    EXPECT_EQ(cert->IsLinkCVCA(), c.kind == cvkCVCALink);
    EXPECT_EQ(cert->IsDV(), c.kind == cvkDV);
  }
  auto link = LoadCertificate("cvca_ec_link", false);
  EXPECT_EQ(link->RoleName(), u"CVCA");
  EXPECT_EQ(LoadCertificate("dv_ec", false)->RoleName(), u"DV (official domestic)");
  EXPECT_EQ(LoadCertificate("is_ec", true)->RoleName(), u"Inspection System");
}

TEST(CvCertificate, KeysOfTheCertificates) {
  auto cvca = LoadCertificate("cvca_ec", false);
  ASSERT_TRUE(cvca->publicKey->ec);
  EXPECT_EQ(cvca->publicKey->ec->complete, 1u) << "a CVCA carries its domain parameters";
  ASSERT_NE(cvca->publicKey->ec->p.size(), 0u);
  const Bytes params = cvca->publicKey->ec->ECParametersDer();
  ASSERT_GT(params.size(), 10u);
  EXPECT_EQ(params[0], 0x30);
  EXPECT_EQ(Bytes(params.begin() + 3, params.begin() + 6), (Bytes{0x02, 0x01, 0x01}))
      << "version 1 first";
  ASN_DER_Object object;
  EXPECT_TRUE(cvca->publicKey->ec->BuildECParameters(object));
  EXPECT_EQ(object.encoding, std::string(params.begin(), params.end()));

  auto dv = LoadCertificate("dv_ec", false);
  EXPECT_EQ(dv->publicKey->ec->complete, 0u) << "only Y";
  ASN_DER_Object untouched;
  EXPECT_FALSE(dv->publicKey->ec->BuildECParameters(untouched));

  auto isEc = LoadCertificate("is_ec", true);
  ASSERT_TRUE(isEc->privateKey);
  ASSERT_TRUE(isEc->privateKey->privateKeyInfo);
  EXPECT_TRUE(isEc->privateKey->privateKeyInfo->ec);
  EXPECT_EQ(isEc->privateKey->privateKeyInfo->ec->privateKey.size(), 32u);

  auto isRsa = LoadCertificate("is_rsa", true);
  ASSERT_TRUE(isRsa->privateKey);
  ASSERT_TRUE(isRsa->privateKey->privateKeyInfo->rsa);
  EXPECT_EQ(isRsa->privateKey->privateKeyInfo->rsa->modulus, isRsa->publicKey->rsa->modulus);
  EXPECT_EQ(isRsa->publicKey->rsa->modulus.size(), 256u);

  // A key that follows the certificate is found there.
  Bytes joined = ReadCertificate("is_ec.cvcert");
  const Bytes key = ReadCertificate("is_ec.pkcs8");
  joined.insert(joined.end(), key.begin(), key.end());
  TCVCertificate together;
  together.Parse(joined.data(), joined.size(), nullptr, 0);
  EXPECT_EQ(together.status, 1u);
  EXPECT_TRUE(together.privateKey);
  EXPECT_EQ(together.encoded, ReadCertificate("is_ec.cvcert"));

  // A terminal key whose algorithm parameters do not decode is refused, as
  // is an RSA key with malformed RSASSA-PSS parameters.
  const Bytes ecKey = pkitest::Seq({pkitest::Tlv(0x02, {0x00}),
                                    pkitest::Seq({pkitest::Oid("1.2.840.10045.2.1"), pkitest::Tlv(0x02, {0x05})}),
                                    pkitest::Tlv(0x04, pkitest::Seq({pkitest::Tlv(0x02, {0x01}), pkitest::Tlv(0x04, Bytes(32, 0x11))}))});
  const Bytes ecCert = ReadCertificate("is_ec.cvcert");
  TCVCertificate badEc;
  EXPECT_EQ(badEc.Parse(ecCert.data(), ecCert.size(), ecKey.data(), ecKey.size()).status,
            errLDS_CV_Certificate_PrivateKey_InvalidParams);
  Bytes rsaInts;
  for (int i = 0; i < 9; ++i) rsaInts = pkitest::Cat({rsaInts, pkitest::Tlv(0x02, {static_cast<uint8_t>(i + 1)})});
  const Bytes rsaKey = pkitest::Seq({pkitest::Tlv(0x02, {0x00}),
                                     pkitest::Seq({pkitest::Oid("1.2.840.113549.1.1.10"), pkitest::Seq({pkitest::Tlv(0x80, {0x01})})}),
                                     pkitest::Tlv(0x04, pkitest::Tlv(0x30, rsaInts))});
  const Bytes rsaCert = ReadCertificate("is_rsa.cvcert");
  TCVCertificate badRsa;
  EXPECT_EQ(badRsa.Parse(rsaCert.data(), rsaCert.size(), rsaKey.data(), rsaKey.size()).status,
            errLDS_CV_Certificate_PrivateKey_InvalidParams);

  // Without its key a terminal certificate reports the missing key.
  EXPECT_EQ(LoadCertificate("is_ec", false)->status, errLDS_CV_Certificate_PrivateKey_Missing);
}

TEST(CvCertificate, StructureChecks) {
  Body good;
  EXPECT_EQ(StatusOf(good.Encode()), 1u);
  EXPECT_EQ(StatusOf(good.Encode(true)), 1u) << "order is free";
  Body withExtensions;
  withExtensions.extra = Tag(0x65, Tag(0x73, {0x01}));
  EXPECT_EQ(StatusOf(withExtensions.Encode()), 1u);

  struct Case {
    const char* name;
    std::function<void(Body&)> change;
    uint32_t status;
  } cases[] = {
      {"six elements", [](Body& b) { b.from.clear(); }, errLDS_CV_Certificate_IncorrectData},
      {"nine elements", [](Body& b) { b.extra = pkitest::Cat({Tag(0x65, {}), Tag(0x66, {})}); },
       errLDS_CV_Certificate_IncorrectData},
      {"CAR of 16", [](Body& b) { b.car = Tag(0x42, Ascii(std::string(16, 'A'))); }, 1u},
      {"CAR of 17", [](Body& b) { b.car = Tag(0x42, Ascii(std::string(17, 'A'))); }, errLDS_CV_Certificate_CAR_IncorrectData},
      {"CHR empty", [](Body& b) { b.chr = Tag(0x5F20, {}); }, errLDS_CV_Certificate_CHR_IncorrectData},
      {"CPI of two", [](Body& b) { b.cpi = Tag(0x5F29, {0, 0}); }, errLDS_CV_Certificate_CPI_IncorrectData},
      {"IS CHAT of 5 bytes",
       [](Body& b) { b.chat = Tag(0x7F4C, pkitest::Cat({pkitest::Oid("0.4.0.127.0.7.3.1.2.1"), Tag(0x53, Bytes(5, 0xC0))})); },
       errLDS_CV_Certificate_CHAT_IncorrectData},
      {"unknown role, one byte",
       [](Body& b) { b.chat = Tag(0x7F4C, pkitest::Cat({pkitest::Oid("1.2.3"), Tag(0x53, {0xC0})})); },
       errLDS_CV_Certificate_CHAT_IncorrectData},
      {"unknown role, empty",
       [](Body& b) { b.chat = Tag(0x7F4C, pkitest::Cat({pkitest::Oid("1.2.3"), Tag(0x53, {})})); },
       errLDS_CV_Certificate_CHAT_UnsupportedTerminalType},
      {"date of 5", [](Body& b) { b.from = Tag(0x5F25, {2, 6, 0, 1, 0}); }, errLDS_CV_Certificate_ValidFrom_IncorrectData},
      {"expiry of 7", [](Body& b) { b.to = Tag(0x5F24, Bytes(7, 1)); }, errLDS_CV_Certificate_ValidTo_IncorrectData},
      {"key OID unknown",
       [](Body& b) { b.key = Tag(0x7F49, pkitest::Cat({pkitest::Oid("1.2.3"), Tag(0x86, {4})})); },
       errLDS_CV_Certificate_PublicKey_Unsupported},
      {"key without OID", [](Body& b) { b.key = Tag(0x7F49, Tag(0x86, {4})); }, errLDS_CV_Certificate_PublicKey_IncorrectData},
      {"RSA key with a third value",
       [](Body& b) {
         b.key = Tag(0x7F49, pkitest::Cat({pkitest::Oid("0.4.0.127.0.7.2.2.2.1.2"), Tag(0x81, {1}), Tag(0x82, {3}), Tag(0x83, {1})}));
       },
       0x80000003u},
      {"RSA key without exponent",
       [](Body& b) { b.key = Tag(0x7F49, pkitest::Cat({pkitest::Oid("0.4.0.127.0.7.2.2.2.1.2"), Tag(0x81, {1}), Tag(0x84, {3})})); },
       errLDS_CV_Certificate_MissingMandatoryData_PK},
  };
  for (const Case& c : cases) {
    Body b;
    c.change(b);
    EXPECT_EQ(StatusOf(b.Encode()), c.status) << c.name;
  }
  EXPECT_EQ(StatusOf({}), 0x80000002u);
  EXPECT_EQ(StatusOf({0x30, 0x00}), errLDS_CV_Certificate_IncorrectData);
}

TEST(CvCertificate, KindsNotificationsAndRights) {
  Body root;
  TCVCertificate c;
  Bytes der = root.Encode();
  c.Parse(der.data(), der.size(), nullptr, 0);
  EXPECT_EQ(c.kind, cvkCVCA);
  EXPECT_TRUE(c.notifications.empty());
  Body link;
  link.chr = Tag(0x5F20, Ascii("UTCVCA00002"));
  link.cpi = Tag(0x5F29, {0x01});
  link.to = Tag(0x5F24, {2, 0, 0, 1, 0, 1});  // expired in 2020
  der = link.Encode();
  c.Parse(der.data(), der.size(), nullptr, 0);
  EXPECT_EQ(c.status, 1u);
  EXPECT_EQ(c.kind, cvkCVCALink);
  EXPECT_TRUE(c.IsLinkCVCA());
  EXPECT_EQ(c.notifications, (std::vector<uint64_t>{ntfLDS_CVCertificate_Profile_IncorrectVersion, ntfLDS_CVCertificate_Validity}));

  // An authentication terminal's CHAT: read DG8 is bit 15.
  TCVCHAT at;
  at.roleOid = "0.4.0.127.0.7.3.1.2.2";
  at.authorization = {0x00, 0x00, 0x00, 0x80, 0x00};
  EXPECT_TRUE(at.TestBit(15));
  EXPECT_FALSE(at.TestBit(14));
  EXPECT_FALSE(at.TestBit(40)) << "no such byte";
  TCVCertificate terminal;
  terminal.chat = std::make_unique<TCVCHAT>(at);
  EXPECT_TRUE(terminal.CanRead(2, 108));
  EXPECT_FALSE(terminal.CanRead(2, 107));
  EXPECT_FALSE(terminal.CanRead(1, 3)) << "not an inspection system";
  EXPECT_TRUE(terminal.CanRead(5, 1));
  EXPECT_EQ(terminal.RoleName(), u"Authentication Terminal");
  TCVCertificate is;
  is.chat = std::make_unique<TCVCHAT>();
  is.chat->roleOid = "0.4.0.127.0.7.3.1.2.1";
  is.chat->authorization = {0x01};
  EXPECT_TRUE(is.CanRead(1, 3));
  EXPECT_FALSE(is.CanRead(1, 4));
  EXPECT_TRUE(is.CanRead(2, 101));
  EXPECT_FALSE(TCVCertificate().CanRead(1, 1));
}

TEST(EacStore, ChainsByCar) {
  TEACCertificateStore store;
  EXPECT_EQ(store.ldifAttributes.size(), 4u);
  for (const char* stem : {"cvca_ec", "cvca_rsa", "dv_rsa", "is_rsa"}) {
    auto c = LoadCertificate(stem, std::string(stem).rfind("is_", 0) == 0);
    ASSERT_TRUE(store.Register(c, false)) << stem;
  }
  store.BuildChains(false);
  // The host brings the link, DV and terminal of the EC PKI for one document.
  for (const char* stem : {"cvca_ec_link", "dv_ec", "is_ec"}) {
    auto c = LoadCertificate(stem, std::string(stem).rfind("is_", 0) == 0);
    ASSERT_TRUE(store.Register(c, true)) << stem;
  }
  auto broken = std::make_unique<TCVCertificate>();
  broken->status = errLDS_CV_Certificate_IncorrectData;
  EXPECT_FALSE(store.Register(broken, false));
  EXPECT_TRUE(broken) << "a refused certificate stays with the caller";
  store.BuildChains(true);

  std::vector<const TCVCertificateChain*> found;
  ASSERT_TRUE(store.FindChains("UTCVCAEC00001", found));
  // The PKD root anchors the session chain: root CVCA, link, DV, terminal.
  ASSERT_EQ(found[0]->certificates.size(), 4u);
  EXPECT_EQ(found[0]->certificates[0]->chr, "UTCVCAEC00001");
  EXPECT_EQ(found[0]->certificates[3]->chr, "UTISEC00001");
  EXPECT_TRUE(found[0]->certificates[3]->hostCertificate);
  EXPECT_EQ(TCVCertificateList_FindTerminal(found[0]->certificates)->chr, "UTISEC00001");
  EXPECT_EQ(TCVCertificateList_FindWithDomainParameters(found[0]->certificates)->chr, "UTCVCAEC00001");
  ASSERT_TRUE(store.FindChains("UTCVCAEC00002", found)) << "a chip that already trusts the new CVCA";
  EXPECT_EQ(found[0]->certificates.front()->chr, "UTDVEC00001");
  ASSERT_TRUE(store.FindChains("UTCVCARSA0001", found));
  EXPECT_EQ(found[0]->certificates.back()->chr, "UTISRSA00001");
  EXPECT_FALSE(store.FindChains("XX", found));
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(store.FindChains(nullptr, found));
  EXPECT_EQ(store.SessionCertificateCount(), 3u);
  store.RemoveSessionCertificates();
  EXPECT_EQ(store.SessionCertificateCount(), 0u);
  EXPECT_FALSE(store.FindChains("UTCVCAEC00001", found));
  EXPECT_TRUE(store.FindChains("UTCVCARSA0001", found)) << "the PKD chain stays";
  store.Clear();
  EXPECT_TRUE(store.certificates.empty());
}

}  // namespace
