// Flat descriptions of certificates, revocation lists and signer infos,
// checked field by field against the crypto library's view of the same test
// PKI files, their release (under the sanitizers) and their XML.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/results/PackedField.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

using namespace pkitest;

using tinyxml2::XMLElement;

namespace {

using rfidtest::Val;

std::string DescriptionHex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}
std::string DescriptionHex(const RFIDBinaryData& b) {
  return b.Data != nullptr ? DescriptionHex(b.Data, b.Length) : std::string();
}

std::string DescriptionText(const RFIDStringData& s) { return s.Data != nullptr ? std::string(s.Data) : std::string(); }

std::string OidText(const ASN1_OBJECT* o) {
  char buf[128];
  OBJ_obj2txt(buf, sizeof buf, o, 1);
  return buf;
}

template <typename T>
T* Item(const RFIDList* list, uint32_t i) {
  return reinterpret_cast<T*>(list->Items[i]);
}

uint32_t Code(const RFIDList* list, uint32_t i) { return static_cast<uint32_t>(list->Items[i]); }

struct X509Ptr {
  X509* x;
  explicit X509Ptr(const Bytes& der) {
    const uint8_t* p = der.data();
    x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  }
  ~X509Ptr() { X509_free(x); }
};

std::string NameDer(const X509_NAME* name) {
  uint8_t* out = nullptr;
  const int n = i2d_X509_NAME(name, &out);
  std::string hex = DescriptionHex(out, static_cast<size_t>(n));
  OPENSSL_free(out);
  return hex;
}

std::string Bytes1(const ASN1_STRING* s) {
  return DescriptionHex(ASN1_STRING_get0_data(s), static_cast<size_t>(ASN1_STRING_length(s)));
}
std::string TimeText(const ASN1_TIME* t) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)), static_cast<size_t>(ASN1_STRING_length(t)));
}

// The value SET of an attribute as the crypto library encodes it: the
// attribute's DER without its SEQUENCE header and its type OID.
std::string AttributeValueSet(X509_ATTRIBUTE* attribute) {
  uint8_t* out = nullptr;
  const int n = i2d_X509_ATTRIBUTE(attribute, &out);
  std::string hex;
  if (n > 0) {
    const uint8_t* p = out;
    long length = 0;
    int tag = 0;
    int cls = 0;
    ASN1_get_object(&p, &length, &tag, &cls, n);               // SEQUENCE header
    ASN1_get_object(&p, &length, &tag, &cls, n - (p - out));  // OID header
    p += length;                                               // the OID itself
    hex = DescriptionHex(p, static_cast<size_t>(n - (p - out)));
  }
  OPENSSL_free(out);
  return hex;
}

std::string DescriptionXml(const XMLElement* e) {
  tinyxml2::XMLPrinter printer(nullptr, true);
  e->Accept(&printer);
  return printer.CStr();
}

std::string ElementText(const XMLElement* e) {
  return e != nullptr && e->GetText() != nullptr ? e->GetText() : "";
}

struct DescriptionDoc {
  TTavrinXMLDocument2 doc{u"", u"Root"};
  TTavrinXMLNode2& root = doc.Root;
};

}  // namespace

// Every field of a certificate description equals what the crypto library
// reads from the same file.
TEST(CertificateDescription, FieldsEqualTheCryptoLibrary) {
  for (const char* file : {"csca_rsa.der", "ds_ec.der", "ds_pss.der", "csca_bp.der", "results/results_ds.der",
                           "results/crl3_csca.der", "../pkd/PA/link.der"}) {
    SCOPED_TRACE(file);
    const Bytes der = ReadFile(file);
    auto certificate = TASN_Certificate::FromBytes(der.data(), der.size());
    ASSERT_EQ(certificate->status, 1);
    X509Ptr x(der);
    ASSERT_NE(Val(x.x), nullptr);
    auto* d = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, certificate.get());

    EXPECT_EQ(d->Version, static_cast<uint32_t>(X509_get_version(x.x)));
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x.x);
    EXPECT_EQ(DescriptionHex(d->SerialNumber),
              DescriptionHex(ASN1_STRING_get0_data(serial), static_cast<size_t>(ASN1_STRING_length(serial))));
    const X509_ALGOR* alg = nullptr;
    X509_get0_signature(nullptr, &alg, x.x);
    const ASN1_OBJECT* algOid = nullptr;
    X509_ALGOR_get0(&algOid, nullptr, nullptr, alg);
    EXPECT_EQ(DescriptionText(d->SignatureAlgorithm), OidText(algOid));
    EXPECT_EQ(d->SignatureAlgorithm.Length, OidText(algOid).size() + 1);
    ASN1_OBJECT* keyOid = nullptr;
    X509_PUBKEY_get0_param(&keyOid, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(x.x));
    EXPECT_EQ(DescriptionText(d->SubjectPKAlgorithm), OidText(keyOid));

    ASSERT_NE(Val(d->Issuer), nullptr);
    ASSERT_NE(Val(d->Subject), nullptr);
    EXPECT_EQ(DescriptionHex(d->Issuer->Data), NameDer(X509_get_issuer_name(x.x)));
    EXPECT_EQ(DescriptionHex(d->Subject->Data), NameDer(X509_get_subject_name(x.x)));
    ASSERT_NE(Val(d->Subject->Attributes), nullptr);
    ASSERT_EQ(static_cast<int>(d->Subject->Attributes->Count), X509_NAME_entry_count(X509_get_subject_name(x.x)));
    for (int i = 0; i < X509_NAME_entry_count(X509_get_subject_name(x.x)); ++i) {
      const X509_NAME_ENTRY* e = X509_NAME_get_entry(X509_get_subject_name(x.x), i);
      const auto* a = Item<TRFIDAttributeName>(d->Subject->Attributes, static_cast<uint32_t>(i));
      EXPECT_EQ(DescriptionText(a->Type), OidText(X509_NAME_ENTRY_get_object(e)));
      const ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
      EXPECT_EQ(DescriptionText(a->Value), std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                                            static_cast<size_t>(ASN1_STRING_length(v))));
    }
    std::string shortText;
    ASSERT_TRUE(TASN_Name_ShortText(certificate->tbsCertificate->subject.get(), shortText));
    EXPECT_EQ(DescriptionText(d->Subject->FriendlyName), shortText);

    ASSERT_NE(Val(d->Validity), nullptr);
    const ASN1_TIME* nb = X509_get0_notBefore(x.x);
    EXPECT_EQ(DescriptionText(d->Validity->NotBefore),
              std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(nb)), static_cast<size_t>(ASN1_STRING_length(nb))));
    EXPECT_STREQ(d->Validity->NotBefore.Format, ASN1_STRING_type(nb) == V_ASN1_UTCTIME ? "YYMMDDhhmmssZ" : "YYYYMMDDhhmmssZ");
    const ASN1_TIME* na = X509_get0_notAfter(x.x);
    EXPECT_EQ(DescriptionText(d->Validity->NotAfter),
              std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(na)), static_cast<size_t>(ASN1_STRING_length(na))));

    ASSERT_NE(Val(d->Extensions), nullptr);
    ASSERT_EQ(static_cast<int>(d->Extensions->Count), X509_get_ext_count(x.x));
    for (int i = 0; i < X509_get_ext_count(x.x); ++i) {
      X509_EXTENSION* e = X509_get_ext(x.x, i);
      const auto* a = Item<RFIDAttributeData>(d->Extensions, static_cast<uint32_t>(i));
      EXPECT_EQ(DescriptionText(a->Type), OidText(X509_EXTENSION_get_object(e)));
      EXPECT_EQ(a->Type.Length, OidText(X509_EXTENSION_get_object(e)).size() + 1);
      const ASN1_OCTET_STRING* v = X509_EXTENSION_get_data(e);
      EXPECT_EQ(DescriptionHex(a->Data),
                DescriptionHex(ASN1_STRING_get0_data(v), static_cast<size_t>(ASN1_STRING_length(v))));
      EXPECT_EQ(Val(a->Reserved), 0u);
    }
    ASSERT_NE(Val(d->Notifications), nullptr);
    EXPECT_EQ(Val(d->Notifications->Count), certificate->notificationCount);
    RFIDCertificateEx_Free(d);
  }
}

TEST(CertificateDescription, SelfSignedCscaAndIssuerLinks) {
  const Bytes cscaDer = ReadFile("csca_ec.der");
  const Bytes dsDer = ReadFile("ds_ec.der");
  auto csca = TASN_Certificate::FromBytes(cscaDer.data(), cscaDer.size());
  auto ds = TASN_Certificate::FromBytes(dsDer.data(), dsDer.size());
  csca->csca = 1;
  csca->ds = 1;  // CSCA wins over DS
  csca->issuerCertificate = csca.get();
  csca->fileName = "csca_ec.der";
  csca->origin = coPKD;
  csca->checkStatus = 1;
  auto* root = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, csca.get());
  csca->description = root;
  EXPECT_EQ(Val(root->Type), 1u);
  EXPECT_EQ(Val(root->IssuerCertificate), kRFIDSelfIssuedCertificate);
  EXPECT_EQ(DescriptionText(root->FileName), "csca_ec.der");
  EXPECT_EQ(Val(root->FileName.Length), 12u);
  EXPECT_EQ(root->Origin, static_cast<uint32_t>(coPKD));

  ds->ds = 1;
  ds->mls = 1;  // master-list signer comes before document signer
  ds->issuerCertificate = csca.get();
  auto* leaf = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, ds.get());
  EXPECT_EQ(Val(leaf->Type), 4u);
  EXPECT_EQ(Val(leaf->IssuerCertificate), root);
  ds->issuerCertificate = nullptr;
  auto* unknown = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, ds.get());
  EXPECT_EQ(Val(unknown->IssuerCertificate), nullptr);

  // A link certificate of the store.
  const Bytes linkDer = ReadFile("../pkd/PA/link.der");
  auto link = TASN_Certificate::FromBytes(linkDer.data(), linkDer.size());
  ASSERT_EQ(link->status, 1);
  link->cscaLink = 1;
  link->issuerCertificate = csca.get();
  auto* linkDescription = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, link.get());
  EXPECT_EQ(Val(linkDescription->Type), 2u);
  EXPECT_EQ(Val(linkDescription->IssuerCertificate), root);
  DescriptionDoc doc;
  RFIDCertificateEx_WriteXml(linkDescription, doc.root);
  EXPECT_EQ(ElementText(doc.root.Element->FirstChildElement("RFID_Certificate_Ex")->FirstChildElement("Type")),
            RFIDUtils::ToUtf8String(RFIDUtils::CertificateTypeName(2)));
  RFIDCertificateEx_Free(linkDescription);

  // An owned self-issued marker is never followed nor freed.
  root->OwnsIssuerCertificate = 1;
  RFIDCertificateEx_Free(root);
  // An owned real issuer is released with its subject.
  leaf->OwnsIssuerCertificate = 1;
  leaf->IssuerCertificate = unknown;
  RFIDCertificateEx_Free(leaf);
  RFIDCertificateEx_Free(nullptr);
  RFIDCertificateEx_Free(kRFIDSelfIssuedCertificate);
}

TEST(CertificateDescription, NotificationsStatusFirstAndOutOfBounds) {
  const Bytes der = ReadFile("ds_rsa.der");
  auto certificate = TASN_Certificate::FromBytes(der.data(), der.size());
  while (certificate->notificationCount != 0) certificate->RemoveNotification(certificate->notifications[0]);
  certificate->status = static_cast<int32_t>(0x80000001u);
  certificate->AddNotification(0x90000117u, true);
  auto* d = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, certificate.get());
  ASSERT_EQ(Val(d->Notifications->Count), 2u);
  EXPECT_EQ(Code(d->Notifications, 0), 0x80000001u);
  EXPECT_EQ(Code(d->Notifications, 1), 0x90000117u);
  RFIDCertificateEx_Free(d);

  // A count without codes: the filling stops and the record still releases.
  uint32_t* codes = certificate->notifications;
  certificate->notifications = nullptr;
  auto* broken = new RFIDCertificateEx;
  EXPECT_THROW(RFIDCertificateEx_FromCertificate(broken, certificate.get()), RFIDListOutOfBounds);
  certificate->notifications = codes;
  EXPECT_NE(Val(broken->Notifications), nullptr);
  RFIDCertificateEx_Free(broken);
}

TEST(CertificateDescription, WithoutToBeSignedPartAndXml) {
  const Bytes der = ReadFile("ds_rsa.der");
  auto certificate = TASN_Certificate::FromBytes(der.data(), der.size());
  certificate->tbsCertificate.reset();
  certificate->fileName = "x.cer";
  certificate->checkStatus = 1;
  certificate->ds = 1;
  auto* d = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, certificate.get());
  EXPECT_EQ(DescriptionText(d->FileName), "x.cer");
  EXPECT_EQ(Val(d->Type), 3u);
  EXPECT_EQ(Val(d->PA_Status), 1u);
  EXPECT_FALSE(DescriptionText(d->SignatureAlgorithm).empty());
  EXPECT_EQ(Val(d->Issuer), nullptr);
  EXPECT_EQ(Val(d->Validity), nullptr);
  DescriptionDoc doc;
  RFIDCertificateEx_WriteXml(d, doc.root);
  const XMLElement* e = doc.root.Element->FirstChildElement("RFID_Certificate_Ex");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->FirstChildElement("Version")->GetText(), "0");
  ASSERT_NE(e->FirstChildElement("SerialNumber"), nullptr);
  EXPECT_EQ(e->FirstChildElement("SerialNumber")->GetText(), nullptr);
  EXPECT_EQ(e->FirstChildElement("Issuer"), nullptr);
  EXPECT_EQ(e->FirstChildElement("Validity"), nullptr);
  EXPECT_STREQ(e->FirstChildElement("PA_Status")->GetText(), "RFID_Error_NoError [0x00000001]");
  EXPECT_STREQ(e->FirstChildElement("FileName")->GetText(), "x.cer");
  RFIDCertificateEx_Free(d);
  // A null parsed certificate gives a cleared record.
  auto* empty = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, nullptr);
  EXPECT_EQ(Val(empty->Notifications), nullptr);
  RFIDCertificateEx_Free(empty);
}

TEST(CertificateDescription, FullXmlOrder) {
  const Bytes der = ReadFile("ds_ec.der");
  auto certificate = TASN_Certificate::FromBytes(der.data(), der.size());
  auto* d = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, certificate.get());
  DescriptionDoc doc;
  RFIDCertificateEx_WriteXml(d, doc.root);
  const XMLElement* e = doc.root.Element->FirstChildElement("RFID_Certificate_Ex");
  std::string order;
  for (const XMLElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    order += std::string(c->Name()) + ",";
  EXPECT_EQ(order,
            "Origin,Type,FileName,PA_Status,Version,SerialNumber,SignatureAlgorithm,Issuer,Validity,Subject,"
            "SubjectPKAlgorithm,Extensions,Notifications,");
  EXPECT_STREQ(e->FirstChildElement("Version")->GetText(), "2");
  EXPECT_EQ(std::string(e->FirstChildElement("Validity")->FirstChildElement("NotBefore")->Attribute("Format")),
            "YYMMDDhhmmssZ");
  const XMLElement* issuer = e->FirstChildElement("Issuer");
  EXPECT_NE(issuer->FirstChildElement("Data"), nullptr);
  EXPECT_NE(issuer->FirstChildElement("Attributes")->FirstChildElement("RFID_Attribute_Name"), nullptr);
  RFIDCertificateEx_Free(d);
}

TEST(NameDescription, WithoutShortNameParts) {
  const Bytes der = Name({{"2.5.4.7", "Town"}, {"2.5.4.5", "42"}});
  TASN_Name name;
  name.InitFromBytes(der.data(), der.size(), false);
  name.Parse(false);
  TRFIDDistinguishedName record{};
  TRFIDDistinguishedName_Create(&record, &name);
  EXPECT_EQ(DescriptionHex(record.Data), DescriptionHex(der.data(), der.size()));
  EXPECT_EQ(Val(record.FriendlyName.Data), nullptr);
  ASSERT_NE(Val(record.Attributes), nullptr);
  ASSERT_EQ(Val(record.Attributes->Count), 2u);
  EXPECT_EQ(DescriptionText(Item<TRFIDAttributeName>(record.Attributes, 0)->Type), "2.5.4.7");
  EXPECT_EQ(DescriptionText(Item<TRFIDAttributeName>(record.Attributes, 1)->Value), "42");
  DescriptionDoc doc;
  TRFIDDistinguishedName_WriteXml(&record, doc.root);
  EXPECT_NE(doc.root.Element->FirstChildElement("FriendlyName"), nullptr);
  EXPECT_EQ(ElementText(doc.root.Element->FirstChildElement("FriendlyName")), "");
  TRFIDDistinguishedName_Free(&record);
  EXPECT_EQ(Val(record.Attributes), nullptr);
}

TEST(TimeText, UtcAndGeneralized) {
  struct Case {
    Bytes der;
    const char* text;
    const char* format;
  } cases[] = {{Text(0x17, "250101000000Z"), "250101000000Z", "YYMMDDhhmmssZ"},
               {Text(0x18, "20500101000000Z"), "20500101000000Z", "YYYYMMDDhhmmssZ"}};
  for (const Case& c : cases) {
    ASN_DER_Value value;
    value.InitFromBytes(c.der.data(), c.der.size(), false);
    value.Parse();
    value.DecodeString(true);
    RFIDStringData field{};
    field.Type = 7;
    RFIDStringData_FromTime(&field, &value);
    EXPECT_EQ(DescriptionText(field), c.text);
    EXPECT_EQ(field.Length, std::strlen(c.text) + 1);
    EXPECT_STREQ(field.Format, c.format);
    EXPECT_EQ(Val(field.Type), 7u);
    RFIDStringData_FreeText(&field);
  }
  RFIDStringData untouched{};
  RFIDStringData_FromTime(&untouched, nullptr);
  EXPECT_EQ(Val(untouched.Data), nullptr);
}

TEST(RevocationListDescription, ThreeEntriesPointAtTheirList) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/pki/results/crl3.der", std::ios::binary);
  const Bytes der((std::istreambuf_iterator<char>(in)), {});
  auto crl = TASN_CRL::Init(der.data(), der.size());
  ASSERT_EQ(crl->status, 1);
  crl->fileName = "crl3.der";
  crl->checkStatus = 1;
  auto* d = RFIDCrlEx_FromCrl(new RFIDCrlEx, crl.get());
  crl->description = d;

  const uint8_t* p = der.data();
  X509_CRL* x = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(d->Version, static_cast<uint32_t>(X509_CRL_get_version(x)));
  EXPECT_EQ(DescriptionHex(d->Issuer->Data), NameDer(X509_CRL_get_issuer(x)));
  const ASN1_TIME* last = X509_CRL_get0_lastUpdate(x);
  EXPECT_EQ(DescriptionText(d->ThisUpdate), std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(last)),
                                             static_cast<size_t>(ASN1_STRING_length(last))));
  EXPECT_EQ(Val(d->ThisUpdate.Length), 14u);
  EXPECT_STREQ(d->ThisUpdate.Format, "YYMMDDhhmmssZ");
  const X509_ALGOR* alg = nullptr;
  X509_CRL_get0_signature(x, nullptr, &alg);
  const ASN1_OBJECT* algOid = nullptr;
  X509_ALGOR_get0(&algOid, nullptr, nullptr, alg);
  EXPECT_EQ(DescriptionText(d->SignatureAlgorithm), OidText(algOid));
  ASSERT_NE(Val(d->Extensions), nullptr);
  EXPECT_EQ(static_cast<int>(d->Extensions->Count), X509_CRL_get_ext_count(x));
  EXPECT_EQ(DescriptionText(d->FileName), "crl3.der");
  ASSERT_NE(Val(d->Notifications), nullptr);
  EXPECT_EQ(Val(d->Notifications->Count), 0u);

  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(x);
  ASSERT_NE(Val(d->RevokedCertificates), nullptr);
  ASSERT_EQ(static_cast<int>(d->RevokedCertificates->Count), sk_X509_REVOKED_num(revoked));
  ASSERT_EQ(Val(d->RevokedCertificates->Count), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const auto* entry = Item<TRFIDRevocationInfo>(d->RevokedCertificates, i);
    const X509_REVOKED* r = sk_X509_REVOKED_value(revoked, static_cast<int>(i));
    EXPECT_EQ(Val(entry->Owner_CRL), d);
    const ASN1_INTEGER* serial = X509_REVOKED_get0_serialNumber(r);
    EXPECT_EQ(DescriptionHex(entry->CertificateSerialNumber),
              DescriptionHex(ASN1_STRING_get0_data(serial), static_cast<size_t>(ASN1_STRING_length(serial))));
    EXPECT_EQ(TimeText(X509_REVOKED_get0_revocationDate(r)), DescriptionText(entry->RevocationDate));
    EXPECT_STREQ(entry->RevocationDate.Format, "YYMMDDhhmmssZ");
    EXPECT_EQ((entry->EntryExtensions != nullptr ? static_cast<int>(entry->EntryExtensions->Count) : 0),
              X509_REVOKED_get_ext_count(r));
    for (int k = 0; k < X509_REVOKED_get_ext_count(r); ++k) {
      X509_EXTENSION* e = X509_REVOKED_get_ext(r, k);
      const auto* a = Item<RFIDAttributeData>(entry->EntryExtensions, static_cast<uint32_t>(k));
      EXPECT_EQ(DescriptionText(a->Type), OidText(X509_EXTENSION_get_object(e)));
      EXPECT_EQ(DescriptionHex(a->Data), Bytes1(X509_EXTENSION_get_data(e)));
    }
  }
  EXPECT_EQ(Item<TRFIDRevocationInfo>(d->RevokedCertificates, 1)->EntryExtensions->Count, 1u);
  ASSERT_NE(X509_CRL_get0_nextUpdate(x), nullptr);
  EXPECT_EQ(DescriptionText(d->NextUpdate), TimeText(X509_CRL_get0_nextUpdate(x)));
  for (int k = 0; k < X509_CRL_get_ext_count(x); ++k) {
    X509_EXTENSION* e = X509_CRL_get_ext(x, k);
    const auto* a = Item<RFIDAttributeData>(d->Extensions, static_cast<uint32_t>(k));
    EXPECT_EQ(DescriptionText(a->Type), OidText(X509_EXTENSION_get_object(e)));
    EXPECT_EQ(DescriptionHex(a->Data), Bytes1(X509_EXTENSION_get_data(e)));
  }
  X509_CRL_free(x);

  // A certificate revoked by the second entry points at its description.
  TASN_Certificate certificate;
  certificate.revocationEntry = crl->tbsCertList->revokedCertificates[1].get();
  auto* cd = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, &certificate);
  EXPECT_EQ(cd->RevocationInfo, Item<TRFIDRevocationInfo>(d->RevokedCertificates, 1));

  // The entry's XML writes its list once, without the list's entries.
  DescriptionDoc doc;
  RFIDCertificateEx_WriteXml(cd, doc.root);
  const std::string xml = DescriptionXml(doc.root.Element);
  EXPECT_EQ(xml.find("RFID_RevocationInfo"), std::string::npos);
  size_t owners = 0;
  for (size_t at = xml.find("<Owner_CRL>"); at != std::string::npos; at = xml.find("<Owner_CRL>", at + 1)) ++owners;
  EXPECT_EQ(owners, 1u);
  EXPECT_NE(xml.find("<EntryExtensions><RFID_PKI_Extension><Type>"), std::string::npos);
  DescriptionDoc wrapped;
  TRFIDRevocationInfo_WriteXml(cd->RevocationInfo, wrapped.root, false);
  EXPECT_NE(wrapped.root.Element->FirstChildElement("RFID_RevocationInfo"), nullptr);
  RFIDCertificateEx_Free(cd);
  RFIDCrlEx_Free(d);
}

// The list's description let go while a certificate description shows one
// of its entries: the entry and the list stay readable and write the same
// XML, the list's borrowed signer description is dropped, and the record
// goes with the certificate description (the leak check sees the rest).
TEST(RevocationListDescription, OutlivesItsReleaseWhileACertificateShowsAnEntry) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/pki/results/crl3.der", std::ios::binary);
  const Bytes der((std::istreambuf_iterator<char>(in)), {});
  auto crl = TASN_CRL::Init(der.data(), der.size());
  ASSERT_EQ(crl->status, 1);
  crl->fileName = "crl3.der";
  auto* d = RFIDCrlEx_FromCrl(new RFIDCrlEx, crl.get());
  crl->description = d;
  RFIDCertificateEx signer{};
  d->IssuerCertificate = &signer;  // borrowed from the list's owner
  TASN_Certificate certificate;
  certificate.revocationEntry = crl->tbsCertList->revokedCertificates[2].get();
  auto* cd = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, &certificate);
  const TRFIDRevocationInfo* entry = cd->RevocationInfo;
  ASSERT_EQ(entry, Item<TRFIDRevocationInfo>(d->RevokedCertificates, 2));
  auto xml = [cd] {
    DescriptionDoc doc;
    RFIDCertificateEx_WriteXml(cd, doc.root);
    return DescriptionXml(doc.root.Element);
  };
  const std::string before = xml();
  ASSERT_NE(before.find("<Owner_CRL><FileName>crl3.der</FileName>"), std::string::npos) << before;

  RFIDCrlEx_Free(d);
  crl->description = nullptr;
  const TRFIDRevocationInfo* kept = cd->RevocationInfo;
  EXPECT_EQ(kept, entry);
  const RFIDCrlEx* owner = entry->Owner_CRL;
  EXPECT_EQ(owner, d);
  const RFIDCertificateEx* issuer = d->IssuerCertificate;
  EXPECT_EQ(issuer, nullptr);
  EXPECT_EQ(DescriptionText(d->FileName), "crl3.der");
  EXPECT_EQ(Val(d->RevokedCertificates->Count), 3u);
  EXPECT_EQ(xml(), before);

  // A second release of the list changes nothing; a second certificate
  // description of the same entry keeps the list after the first goes.
  RFIDCrlEx_Free(d);
  crl->description = d;
  auto* second = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, &certificate);
  crl->description = nullptr;
  const TRFIDRevocationInfo* secondEntry = second->RevocationInfo;
  EXPECT_EQ(secondEntry, entry);
  RFIDCertificateEx_Free(cd);
  EXPECT_EQ(DescriptionText(d->FileName), "crl3.der");
  EXPECT_EQ(DescriptionHex(secondEntry->CertificateSerialNumber), DescriptionHex(entry->CertificateSerialNumber));
  RFIDCertificateEx_Free(second);

  // A list that no certificate description shows goes at once, and a
  // certificate description released first leaves no hold behind.
  auto* alone = RFIDCrlEx_FromCrl(new RFIDCrlEx, crl.get());
  crl->description = alone;
  auto* brief = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, &certificate);
  RFIDCertificateEx_Free(brief);
  RFIDCrlEx_Free(alone);
}

TEST(RevocationListDescription, ParseStatusFirstOutOfBoundsAndEmptyList) {
  const Bytes der = ReadFile("crl_empty.der");
  auto crl = TASN_CRL::Init(der.data(), der.size());
  auto* d = RFIDCrlEx_FromCrl(new RFIDCrlEx, crl.get());
  EXPECT_EQ(Val(d->RevokedCertificates), nullptr);
  RFIDCrlEx_Free(d);

  crl->status = static_cast<int32_t>(0x80000002u);
  crl->AddNotification(0x90000001u, true);
  d = RFIDCrlEx_FromCrl(new RFIDCrlEx, crl.get());
  ASSERT_EQ(Val(d->Notifications->Count), 2u);
  EXPECT_EQ(Code(d->Notifications, 0), 0x80000002u);
  RFIDCrlEx_Free(d);

  uint32_t* codes = crl->notifications;
  crl->notifications = nullptr;
  auto* broken = new RFIDCrlEx;
  EXPECT_THROW(RFIDCrlEx_FromCrl(broken, crl.get()), RFIDListOutOfBounds);
  crl->notifications = codes;
  RFIDCrlEx_Free(broken);
}

TEST(SignerInfoDescription, FieldsEqualTheCryptoLibrary) {
  for (const char* file : {"sod_rsa.der", "sod_ec.der", "sod_noattr.der", "results/card_security.der"}) {
    SCOPED_TRACE(file);
    const Bytes der = ReadFile(file);
    auto signedData = TASN_SignedData::Init(der.data(), der.size());
    ASSERT_NE(signedData->signerInfos, nullptr);
    ASSERT_EQ(signedData->signerInfos->signerInfos.size(), 1u);
    const TASN_SignerInfo* parsed = signedData->signerInfos->signerInfos[0].get();
    RFIDSignerInfoEx d{};
    RFIDSignerInfoEx_FromSignerInfo(&d, parsed);

    const uint8_t* p = der.data();
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(cms, nullptr);
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* signature = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, &signature);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, digest);
    EXPECT_EQ(DescriptionText(d.DigestAlgorithm), OidText(oid));
    X509_ALGOR_get0(&oid, nullptr, nullptr, signature);
    EXPECT_EQ(DescriptionText(d.SignatureAlgorithm), OidText(oid));
    const ASN1_OCTET_STRING* sig = CMS_SignerInfo_get0_signature(si);
    EXPECT_EQ(DescriptionHex(d.Signature),
              DescriptionHex(ASN1_STRING_get0_data(sig), static_cast<size_t>(ASN1_STRING_length(sig))));
    EXPECT_EQ(Val(d.PA_Status), 0x83000000u);
    EXPECT_NE(Val(d.Notifications), nullptr);
    const int attributes = CMS_signed_get_attr_count(si);
    if (attributes > 0) {
      ASSERT_NE(Val(d.SignedAttributes), nullptr);
      ASSERT_EQ(static_cast<int>(d.SignedAttributes->Count), attributes);
      for (int i = 0; i < attributes; ++i) {
        X509_ATTRIBUTE* a = CMS_signed_get_attr(si, i);
        const auto* rec = Item<RFIDAttributeData>(d.SignedAttributes, static_cast<uint32_t>(i));
        EXPECT_EQ(DescriptionText(rec->Type), OidText(X509_ATTRIBUTE_get0_object(a)));
        EXPECT_EQ(DescriptionHex(rec->Data), AttributeValueSet(a));
      }
      // The hashed bytes are the signed attributes in their SET form.
      EXPECT_EQ(DescriptionHex(d.DataToHash),
                DescriptionHex(reinterpret_cast<const uint8_t*>(parsed->signedAttributesEncoding.data()),
                               parsed->signedAttributesEncoding.size()));
      EXPECT_EQ(d.DataToHash.Data[0], 0x31);
    } else {
      EXPECT_EQ(Val(d.SignedAttributes), nullptr);
      // Without hashed attributes the encapsulated content is what was signed.
      const ASN1_OCTET_STRING* const* content = CMS_get0_content(cms);
      ASSERT_NE(content, nullptr);
      EXPECT_EQ(DescriptionHex(d.DataToHash),
                DescriptionHex(ASN1_STRING_get0_data(*content), static_cast<size_t>(ASN1_STRING_length(*content))));
    }
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    ASSERT_EQ(CMS_SignerInfo_get0_signer_id(si, &keyId, &issuer, &serial), 1);
    if (issuer != nullptr) {
      ASSERT_NE(Val(d.Issuer), nullptr);
      EXPECT_EQ(DescriptionHex(d.Issuer->Data), NameDer(issuer));
      EXPECT_EQ(DescriptionHex(d.SerialNumber),
                DescriptionHex(ASN1_STRING_get0_data(serial), static_cast<size_t>(ASN1_STRING_length(serial))));
    } else {
      EXPECT_EQ(DescriptionHex(d.SubjectKeyIdentifier),
                DescriptionHex(ASN1_STRING_get0_data(keyId), static_cast<size_t>(ASN1_STRING_length(keyId))));
    }
    CMS_ContentInfo_free(cms);

    DescriptionDoc doc;
    RFIDSignerInfoEx_WriteXml(&d, doc.root);
    const XMLElement* e = doc.root.Element->FirstChildElement("RFID_SignerInfo_Ex");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->FirstChildElement("PA_Status")->GetText(), "RFID_Error_NotPerformed [0x83000000]");
    EXPECT_EQ(e->FirstChildElement("CertificateChain"), nullptr);
    EXPECT_NE(e->FirstChildElement("DataToHash"), nullptr);
    RFIDSignerInfoEx_Release(&d);
    EXPECT_EQ(Val(d.Notifications), nullptr);
  }
}

TEST(SignerInfoDescription, ChainOwnedAndCheckResultCleared) {
  const Bytes der = ReadFile("ds_ec.der");
  auto certificate = TASN_Certificate::FromBytes(der.data(), der.size());
  RFIDSignerInfoEx d{};
  RFIDSignerInfoEx_FromSignerInfo(&d, nullptr);
  d.CertificateChain = RFIDList_New();
  RFIDList_Add(d.CertificateChain, RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, certificate.get()));
  DescriptionDoc doc;
  RFIDSignerInfoEx_WriteXml(&d, doc.root);
  EXPECT_NE(doc.root.Element->FirstChildElement("RFID_SignerInfo_Ex")->FirstChildElement("CertificateChain")
                ->FirstChildElement("RFID_Certificate_Ex"),
            nullptr);
  RFIDSignerInfoEx_Release(&d);  // the chain's description goes with it

  RFIDSignatureCheckResult result{};
  RFIDBinaryData_SetBytes(&result.Signature, der.data(), 10);
  RFIDBinaryData_SetBytes(&result.Certificate, der.data(), der.size());
  result.Notifications = RFIDList_New();
  RFIDCodeList_AddParsed(result.Notifications, 5, 0, nullptr);
  result.CertificateChain = RFIDList_New();
  RFIDList_Add(result.CertificateChain, RFIDCertificateEx_FromCertificate(new RFIDCertificateEx, certificate.get()));
  RFIDSignatureCheckResult_Clear(&result);
  EXPECT_EQ(Val(result.Signature.Status), 0x83000000u);
  EXPECT_EQ(Val(result.Signature.Data), nullptr);
  EXPECT_EQ(Val(result.CertificateChain), nullptr);
  EXPECT_EQ(Val(result.Notifications), nullptr);
}

TEST(DataHolder, ResetFreesAndSetsStatus) {
  PKDResourceData holder{};
  holder.Data = new uint8_t[4];
  holder.Length = 4;
  holder.ResourceType = 3;
  holder.Status = 0x80000001u;
  RFIDDataHolder_Reset(&holder);
  EXPECT_EQ(Val(holder.Data), nullptr);
  EXPECT_EQ(Val(holder.Length), 0u);
  EXPECT_EQ(Val(holder.ResourceType), 0u);
  EXPECT_EQ(Val(holder.Status), 1u);
}

TEST(AttributeXml, ExtensionWithoutValueHasEmptyData) {
  RFIDAttributeData record{};
  RFIDStringData_SetText(&record.Type, "2.5.29.19", 9);
  DescriptionDoc doc;
  RFIDAttributeData_WriteExtensionXml(&record, doc.root);
  RFIDAttributeData_WriteXml(&record, doc.root);
  const XMLElement* e = doc.root.Element->FirstChildElement("RFID_PKI_Extension");
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->FirstChildElement("Data"), nullptr);
  EXPECT_EQ(e->FirstChildElement("Data")->GetText(), nullptr);
  EXPECT_NE(doc.root.Element->FirstChildElement("RFID_Attribute_Data"), nullptr);
  TTavrinXMLNode2 none;
  RFIDAttributeData_WriteXml(&record, none);  // no element: nothing
  RFIDStringData_FreeText(&record.Type);
}
