// The passive-authentication certificate store: resources, LDIF, look-ups,
// chains, revocation, signer infos, the refresh and the issuer statistics,
// over the test PKIs of tests/data/pki and tests/data/pkd/PA and the lists
// of tests/data/pastore.
#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/files/FilePathCallback.h"
#include "face/CountriesUtils.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/ChipLogFixture.h"
#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadData(const std::string& relative) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/" + relative, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Base64(const Bytes& b) {
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), static_cast<int>(b.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Pem(const Bytes& der, const char* label = "CERTIFICATE") {
  std::string b64 = Base64(der), out = std::string("-----BEGIN ") + label + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

struct Resource {
  PKDResourceData r{};
  std::string name;
  Bytes data;
  Resource(uint32_t type, Bytes bytes, std::string n, uint32_t origin = coPKD) : name(std::move(n)), data(std::move(bytes)) {
    r.Origin = origin;
    r.SourceName = name.data();
    r.ResourceType = type;
    r.Status = 1;
    r.Length = static_cast<uint32_t>(data.size());
    r.Data = data.data();
  }
};

uint32_t AddEntry(TPACertificateStore& store, uint32_t type, const Bytes& bytes, const std::string& name,
             uint32_t origin = coPKD) {
  Resource res(type, bytes, name, origin);
  return store.AddResource(&res.r, false);
}

Bytes Raw(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<std::string> EntryNames(const std::vector<PAStoreEntry>& list) {
  std::vector<std::string> out;
  for (const PAStoreEntry& e : list) out.push_back(e.sourceName);
  return out;
}

class PAStoreTest : public rfidtest::ChipLogFixture {
 protected:
  PAStoreTest() : ChipLogFixture(u"PAStoreTest") {}
  void SetUp() override {
    ChipLogFixture::SetUp();
    RFIDLogGate = 1;
    store.notifier = [this](uint32_t code, uint64_t value) { notes.emplace_back(code, value); };
  }
  // The UT PKI of tests/data/pkd/PA: old and new CSCA, the link, a DS.
  void LoadLinkPki(bool trusted) {
    store.options.trustedPKD = trusted;
    for (const char* f : {"csca_old.der", "csca_new.der", "link.der", "ds.der", "ds_expired.der"})
      ASSERT_EQ(AddEntry(store, prtCertificate, ReadData(std::string("pkd/PA/") + f), f), 1u) << f;
  }
  std::unique_ptr<TASN_Certificate> Parse(const Bytes& der) { return TASN_Certificate::FromBytes(der.data(), der.size()); }

  TPACertificateStore store;
  std::vector<std::pair<uint32_t, uint64_t>> notes;
};

// --- Life cycle ---

TEST_F(PAStoreTest, ConstructorFillsTheLdifTableAndClearKeepsIt) {
  const auto& t = store.LdifAttributes();
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t.at("CscaMasterListData:"), std::make_pair(4, std::string("ML ")));
  EXPECT_EQ(t.at("userCertificate:"), std::make_pair(0, std::string("CER ")));
  EXPECT_EQ(t.at("userCertificate;binary:"), std::make_pair(0, std::string("CER ")));
  EXPECT_EQ(t.at("certificateRevocationList:"), std::make_pair(3, std::string("CRL ")));
  EXPECT_EQ(t.at("certificateRevocationList;binary:"), std::make_pair(3, std::string("CRL ")));
  EXPECT_EQ(t.at("pkdMasterListContent:"), std::make_pair(4, std::string("ML ")));
  LoadLinkPki(true);
  store.Clear();
  store.Clear();
  for (int type = 1; type <= 11; ++type) EXPECT_TRUE(store.List(type).empty());
  EXPECT_EQ(store.LdifAttributes().size(), 6u);
  EXPECT_TRUE(store.IssuerStatistics().empty());
}

TEST_F(PAStoreTest, InvalidResourcesAreRefused) {
  EXPECT_EQ(store.AddResource(nullptr, false), RFID_Error_InvalidParameter);
  Resource empty(prtCertificate, {}, "x");
  EXPECT_EQ(store.AddResource(&empty.r, false), RFID_Error_InvalidParameter);
  Resource nodata(prtCertificate, {1, 2}, "x");
  nodata.r.Data = nullptr;
  EXPECT_EQ(store.AddResource(&nodata.r, false), RFID_Error_InvalidParameter);
  Resource other(9, {1, 2}, "x");
  EXPECT_EQ(store.AddResource(&other.r, false), RFID_Error_InvalidParameter);
  Resource crlAsCheck(prtCrl, ReadData("pki/crl_v2.der"), "x");
  EXPECT_EQ(store.CheckResource(&crlAsCheck.r), RFID_Error_InvalidParameter);
}

TEST_F(PAStoreTest, ChainMarksClearOnlyTheVerifiedBit) {
  LoadLinkPki(false);
  for (PAStoreEntry& e : store.List(ctCSCA)) e.flags = 0x0F;
  store.ResetChainMarks();
  for (const PAStoreEntry& e : store.List(ctCSCA)) EXPECT_EQ(e.flags, 0x0B);
}

// --- Certificates ---

TEST_F(PAStoreTest, CertificatesGoToTheListOfTheirRoleWithTheTrustRule) {
  struct Case {
    const char* file;
    uint32_t origin;
    bool trustedPKD;
    int32_t type;
    bool trusted;
  } cases[] = {
      {"pki/csca_ec.der", coPKD, true, ctCSCA, true},    {"pki/csca_ec.der", coPKD, false, ctCSCA, false},
      {"pki/csca_ec.der", coUserDefined, false, ctCSCA, true}, {"pki/csca_ec.der", coSecurityObject, true, ctCSCA, false},
      {"pkd/PA/link.der", coPKD, true, ctCSCALink, true}, {"pki/ds_ec.der", coPKD, true, ctDS, false},
      {"pki/mls.der", coPKD, true, ctMLS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TPACertificateStore s;
    s.options.trustedPKD = c.trustedPKD;
    EXPECT_EQ(AddEntry(s, prtCertificate, ReadData(c.file), "name", c.origin), 1u);
    ASSERT_EQ(s.List(c.type).size(), 1u);
    const PAStoreEntry& e = s.List(c.type)[0];
    EXPECT_EQ(e.sourceName, "name");
    EXPECT_EQ(e.origin, c.origin);
    EXPECT_EQ((e.flags & paTrusted) != 0, c.trusted);
  }
}

TEST_F(PAStoreTest, PemBundleNamesEachCertificateAndSinglePemKeepsItsName) {
  const std::string bundle = Pem(ReadData("pki/csca_ec.der")) + Pem(ReadData("pki/ds_ec.der")) +
                             "junk\n" + Pem(ReadData("pki/ds_rsa.der"), "X509 CERTIFICATE");
  EXPECT_EQ(AddEntry(store, prtCertificate, Raw(bundle), "bundle.pem"), 1u);
  EXPECT_EQ(EntryNames(store.List(ctCSCA)), std::vector<std::string>{"bundle.pem (0)"});
  // The plain markers first, then the X509 ones.
  EXPECT_EQ(EntryNames(store.List(ctDS)), (std::vector<std::string>{"bundle.pem (1)", "bundle.pem (2)"}));
  EXPECT_EQ(AddEntry(store, prtCertificate, Raw(Pem(ReadData("pki/mls.der"))), "one.pem"), 1u);
  EXPECT_EQ(EntryNames(store.List(ctMLS)), std::vector<std::string>{"one.pem"});
}

TEST_F(PAStoreTest, MarkerWithoutDecodableBlockIsOneBadCertificate) {
  const uint32_t r =
      AddEntry(store, prtCertificate, Raw("-----BEGIN CERTIFICATE-----\n***\n-----END CERTIFICATE-----\n"), "bad");
  EXPECT_NE(r, 1u);
  ASSERT_EQ(store.IncorrectCertificates().size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(store.IncorrectCertificates()[0]->status), r);
  store.ProcessLists(false);
  EXPECT_TRUE(store.IncorrectCertificates().empty());
}

TEST_F(PAStoreTest, CheckResourceAddsNothing) {
  LoadLinkPki(true);
  const size_t before = store.List(ctDS).size();
  Resource res(prtCertificate, ReadData("pkd/PA/ds.der"), "checked");
  EXPECT_EQ(store.CheckResource(&res.r), 1u);
  EXPECT_EQ(store.List(ctDS).size(), before);
  const std::string log = Text();
  EXPECT_NE(log.find("Performing Certificate Signature Check"), std::string::npos);
  EXPECT_EQ(log.find("FAILED"), std::string::npos);
}

// --- Signed lists ---

TEST_F(PAStoreTest, SignedListsGoByTheirContent) {
  EXPECT_EQ(AddEntry(store, prtBlackList, ReadData("pki/masterlist.der"), "ml as black list"), 1u);
  ASSERT_EQ(store.MasterLists().size(), 1u);
  EXPECT_EQ(store.MasterLists()[0].first, "ml as black list");
  EXPECT_EQ(AddEntry(store, prtMasterList, ReadData("pki/sod_ec.der"), "sod"), errLDS_ASN_IncorrectData);
  EXPECT_EQ(AddEntry(store, prtDefectList, Bytes{0x30, 0x03, 0x02, 0x01, 0x00}, "junk"), errLDS_ASN_IncorrectData);
  ASSERT_EQ(store.UnrecognisedSignedObjects().size(), 2u);
  EXPECT_EQ(store.UnrecognisedSignedObjects()[0].first, "sod");
  for (const auto& [file, collection] :
       {std::make_pair("pastore/defect.dl", &TPACertificateStore::DefectLists),
        std::make_pair("pastore/deviation.dvl", &TPACertificateStore::DeviationLists),
        std::make_pair("pastore/black.bl", &TPACertificateStore::BlackLists)}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(AddEntry(store, prtMasterList, ReadData(file), file), 1u);
    ASSERT_EQ((store.*collection)().size(), 1u);
  }
}

TEST_F(PAStoreTest, MasterListRegistersItsCscasOnceWithTheFirstName) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca.der"), 1u);
  ASSERT_EQ(AddEntry(store, prtMasterList, ReadData("pki/masterlist.der"), "ml1"), 1u);
  ASSERT_EQ(AddEntry(store, prtMasterList, ReadData("pki/masterlist.der"), "ml2"), 1u);
  store.ProcessLists(true);
  EXPECT_TRUE(store.MasterLists().empty());
  // Three CSCAs: the P-256 one was already there.
  const auto names = EntryNames(store.List(ctCSCA));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "csca.der");
  EXPECT_EQ(names[1].rfind("CSCA #", 0), 0u);
  EXPECT_NE(names[1].find(" ml1"), std::string::npos);
  for (const PAStoreEntry& e : store.List(ctCSCA)) {
    EXPECT_TRUE(e.notifications.empty() || std::find(e.notifications.begin(), e.notifications.end(),
                                                     ntfLDS_Auth_MLSignerInfo_Certificate_RootIsNotTrusted) ==
                                               e.notifications.end());
    if (e.sourceName != "csca.der") EXPECT_EQ(e.origin, coMasterList_PKD);
  }
  EXPECT_EQ(EntryNames(store.List(ctMLS)).size(), 1u);
  EXPECT_EQ(EntryNames(store.List(ctMLS))[0], "MLS (ML Signed Data) ml1");
  const std::string log = Text();
  EXPECT_NE(log.find("DUPLICATING entries:"), std::string::npos);
  EXPECT_NE(log.find("Successfully registered     3 unique CSCA certificate object(s)."), std::string::npos);
}

TEST_F(PAStoreTest, MasterListUnderAnUntrustedCscaMarksItsCscas) {
  store.options.trustedPKD = false;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca.der"), 1u);
  ASSERT_EQ(AddEntry(store, prtMasterList, ReadData("pki/masterlist.der"), "ml"), 1u);
  store.ProcessLists(false);
  size_t marked = 0;
  for (const PAStoreEntry& e : store.List(ctCSCA))
    marked += std::count(e.notifications.begin(), e.notifications.end(),
                         ntfLDS_Auth_MLSignerInfo_Certificate_RootIsNotTrusted);
  // The P-256 CSCA of the list loses against the unmarked copy from the PKD.
  EXPECT_EQ(marked, 2u);
  EXPECT_EQ(store.List(ctCSCA)[0].sourceName, "csca.der");
}

TEST_F(PAStoreTest, BadlySignedMasterListRegistersOnlyItsSigner) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca.der"), 1u);
  ASSERT_EQ(AddEntry(store, prtMasterList, ReadData("pastore/masterlist_badsig.ml"), "bad"), 1u);
  store.ProcessLists(false);
  EXPECT_EQ(store.List(ctCSCA).size(), 1u);
  EXPECT_EQ(store.List(ctMLS).size(), 1u);
  // A list with no signer info at all verifies no more than a badly signed
  // one: its CSCA is not registered.
  using namespace pkitest;
  const Bytes content = Seq({Int(0), Set({ReadData("pki/csca_rsa.der")})});
  const Bytes signedData = Seq({Int(3), Set({Seq({Oid("2.16.840.1.101.3.4.2.1")})}),
                                Seq({Oid("2.23.136.1.1.2"), Tlv(0xA0, Tlv(0x04, content))}), Set({})});
  TPACertificateStore unsigned_;
  unsigned_.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(unsigned_, prtMasterList, Seq({Oid("1.2.840.113549.1.7.2"), Tlv(0xA0, signedData)}), "unsigned"),
            1u);
  ASSERT_EQ(unsigned_.MasterLists().size(), 1u);
  unsigned_.ProcessLists(false);
  EXPECT_TRUE(unsigned_.List(ctCSCA).empty());
}

TEST_F(PAStoreTest, NestedUpdatesProcessOnlyAtTheOutermostEnd) {
  store.BeginUpdate();
  store.BeginUpdate();
  ASSERT_EQ(AddEntry(store, prtMasterList, ReadData("pki/masterlist.der"), "ml"), 1u);
  EXPECT_FALSE(store.EndUpdate());
  EXPECT_EQ(store.MasterLists().size(), 1u);
  EXPECT_TRUE(store.EndUpdate());
  EXPECT_TRUE(store.MasterLists().empty());
  EXPECT_EQ(store.List(ctCSCA).size(), 3u);
  EXPECT_FALSE(store.EndUpdate());
  EXPECT_EQ(store.UpdateNesting(), 0);
}

TEST_F(PAStoreTest, RefreshWithNothingAddedKeepsTheLists) {
  LoadLinkPki(true);
  const auto before = EntryNames(store.List(ctCSCA));
  store.ProcessLists(false);
  EXPECT_EQ(EntryNames(store.List(ctCSCA)), before);
  EXPECT_EQ(store.List(ctDS).size(), 2u);
}

// --- LDIF ---

TEST_F(PAStoreTest, LdifRecordReading) {
  const auto& table = store.LdifAttributes();
  struct Case {
    std::string text;
    int32_t type;
    std::string name, value;
  } cases[] = {
      {"dn: cn=a\rcn: CSCA A\ruserCertificate;binary:: QUJD\r", 0, "CER src CSCA A_3", "QUJD"},
      {"dn: cn=a\ruserCertificate;binary:: QUJD\rcn: CSCA A\r", 0, "CER src CSCA A_3", "QUJD"},
      {"cn:: Q1NDQSBC\rcertificateRevocationList;binary:: REVG\r", 3, "CRL src CSCA B_3", "REVG"},
      {"cn: L\rpkdMasterListContent:: WFla\r", 4, "ML src L_3", "WFla"},
      {"dn: x\rcn: none\robjectClass: top\r", 0, "src none_3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const LdifRecord r = TPACertificateStore::ReadLdifRecord(c.text, "src ", 3, table);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST_F(PAStoreTest, LdifFileAddsEachRecordAndLosesAnUnterminatedLast) {
  auto folded = [](const std::string& attribute, const std::string& b64) {
    std::string line = attribute + ":: " + b64, out = line.substr(0, 76) + "\r\n";
    for (size_t i = 76; i < line.size(); i += 75) out += " " + line.substr(i, 75) + "\r\n";
    return out;
  };
  std::string ldif = "version: 1\r\n\r\n";
  ldif += "dn: cn=CSCA,o=UT\r\ncn: CSCA P-256\r\n" + folded("userCertificate;binary", Base64(ReadData("pki/csca_ec.der"))) + "\r\n";
  ldif += "dn: cn=DS,o=UT\n" + folded("userCertificate", Base64(ReadData("pki/ds_ec.der"))) + "cn: DS P-256\n\n";
  ldif += "dn: cn=CRL,o=UT\ncn: CRL UT\n" + folded("certificateRevocationList;binary", Base64(ReadData("pki/crl_v2.der"))) + "\n";
  ldif += "dn: cn=ML,o=UT\ncn: ML UT\n" + folded("CscaMasterListData", Base64(ReadData("pki/masterlist.der"))) + "\n";
  ldif += "dn: cn=lost,o=UT\ncn: lost\n" + folded("userCertificate", Base64(ReadData("pki/mls.der")));
  EXPECT_EQ(AddEntry(store, prtLdif, Raw(ldif), "(ICAO PKD test.ldif) "), 1u);
  EXPECT_EQ(EntryNames(store.List(ctCSCA)), std::vector<std::string>{"CER (ICAO PKD test.ldif) CSCA P-256_0"});
  EXPECT_EQ(EntryNames(store.List(ctDS)), std::vector<std::string>{"CER (ICAO PKD test.ldif) DS P-256_1"});
  ASSERT_EQ(store.Crls().size(), 1u);
  EXPECT_EQ(store.Crls()[0]->fileName, "CRL (ICAO PKD test.ldif) CRL UT_2");
  ASSERT_EQ(store.MasterLists().size(), 1u);
  EXPECT_EQ(store.MasterLists()[0].first, "ML (ICAO PKD test.ldif) ML UT_3");
  EXPECT_TRUE(store.List(ctMLS).empty());
}

// --- Look-ups ---

TEST_F(PAStoreTest, EntriesCompareByKeysAndNames) {
  auto a = Parse(ReadData("pki/csca_ec.der"));
  PAStoreEntry e1, e2;
  PAStoreEntry_FromCertificate(e1, *a);
  PAStoreEntry_FromCertificate(e2, *a);
  EXPECT_TRUE(PAStoreEntry_Equals(e1, e2));
  e2.subjectKeyIdentifier->bytes[0] ^= 0xFF;  // the first byte is not compared
  EXPECT_TRUE(PAStoreEntry_Equals(e1, e2));
  e2.subjectKeyIdentifier->bytes[1] ^= 0xFF;
  EXPECT_FALSE(PAStoreEntry_Equals(e1, e2));
  PAStoreEntry_FromCertificate(e2, *a);
  // Case and attribute order do not count, an extra attribute does.
  std::reverse(e2.subject->begin(), e2.subject->end());
  for (PANameAttribute& attr : *e2.subject)
    for (uint8_t& ch : attr.value) ch = static_cast<uint8_t>(std::tolower(ch));
  EXPECT_TRUE(PAStoreEntry_Equals(e1, e2));
  e2.subject->push_back(e2.subject->front());
  EXPECT_FALSE(PAStoreEntry_Equals(e1, e2));
  PAStoreEntry moved;
  PAStoreEntry_Move(moved, e1);
  EXPECT_TRUE(e1.der.empty());
  auto back = PAStoreEntry_ToCertificate(moved);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->length, a->length);
  EXPECT_TRUE(back->csca);
}

TEST_F(PAStoreTest, KeyIdentifierLookUpPrefersTheCertificateValidNow) {
  auto expired = Parse(ReadData("pkd/PA/ds_expired.der"));
  auto valid = Parse(ReadData("pkd/PA/ds.der"));
  std::vector<PAStoreEntry>& list = store.List(ctDS);
  list.resize(2);
  PAStoreEntry_FromCertificate(list[0], *expired);
  PAStoreEntry_FromCertificate(list[1], *valid);
  list[1].subjectKeyIdentifier->bytes = list[0].subjectKeyIdentifier->bytes;
  list[1].subjectKeyIdentifier->bytes[0] ^= 0x55;
  ASN_DER_Value key;
  key.value = list[0].subjectKeyIdentifier->bytes.data();
  key.valueLength = list[0].subjectKeyIdentifier->bytes.size();
  EXPECT_EQ(store.FindByKeyIdentifier(ctDS, nullptr, &key), &list[1]);
  // A name must match the subject.
  EXPECT_EQ(store.FindByKeyIdentifier(ctDS, expired->tbsCertificate->subject.get(), &key), &list[0]);
  list[1].der = list[0].der;  // both expired: the first
  EXPECT_EQ(store.FindByKeyIdentifier(ctDS, nullptr, &key), &list[0]);
  EXPECT_EQ(store.FindByKeyIdentifier(12, nullptr, &key), nullptr);
  EXPECT_EQ(store.FindByKeyIdentifier(ctDS, nullptr, nullptr), nullptr);
  key.value = nullptr;
  key.valueLength = 0;
}

TEST_F(PAStoreTest, SerialLookUpAndRemovalByOrigin) {
  LoadLinkPki(true);
  auto ds = Parse(ReadData("pkd/PA/ds.der"));
  const TASN_TBSCertificate& tbs = *ds->tbsCertificate;
  EXPECT_NE(store.FindBySerialAndName(ctDS, tbs.issuer.get(), tbs.serialNumber.get(), false), nullptr);
  EXPECT_NE(store.FindBySerialAndName(ctDS, tbs.subject.get(), tbs.serialNumber.get(), true), nullptr);
  EXPECT_EQ(store.FindBySerialAndName(ctDS, tbs.subject.get(), tbs.serialNumber.get(), false), nullptr);
  EXPECT_EQ(store.FindBySerialAndName(ctDS, nullptr, tbs.serialNumber.get(), false), nullptr);
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "user", coUserDefined), 1u);
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/ds_ec.der"), "so", coSecurityObject), 1u);
  store.RemoveByOrigin(coUserDefined);
  store.RemoveByOrigin(coSecurityObject);
  EXPECT_EQ(store.List(ctCSCA).size(), 2u);
  EXPECT_EQ(store.List(ctDS).size(), 2u);
}

TEST_F(PAStoreTest, TrustedSwitchFollowsOnPkdEntriesOnly) {
  LoadLinkPki(false);
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "user", coUserDefined), 1u);
  auto trusted = [this] {
    std::vector<bool> out;
    for (int type : {ctCSCA, ctCSCALink})
      for (const PAStoreEntry& e : store.List(type)) out.push_back((e.flags & paTrusted) != 0);
    return out;
  };
  EXPECT_EQ(trusted(), (std::vector<bool>{false, false, true, false}));
  store.SetTrustedPKD(true);
  EXPECT_EQ(trusted(), (std::vector<bool>{true, true, true, true}));
  store.SetTrustedPKD(false);
  EXPECT_EQ(trusted(), (std::vector<bool>{false, false, true, false}));
}

// --- Chains and statuses ---

TEST_F(PAStoreTest, LinkIsPreferredAndTheChainVerifies) {
  LoadLinkPki(true);
  auto ds = Parse(ReadData("pkd/PA/ds.der"));
  store.ClearChainMarks();
  store.BuildChain(*ds);
  ASSERT_NE(ds->issuerCertificate, nullptr);
  EXPECT_TRUE(ds->issuerCertificate->cscaLink);
  store.CheckCertificateSignature(*ds);
  EXPECT_EQ(ds->checkStatus, 1u);
  EXPECT_TRUE(ds->verified);
  // Agreement with OpenSSL on the DS over the new CSCA key.
  const Bytes dsDer = ReadData("pkd/PA/ds.der"), cscaDer = ReadData("pkd/PA/csca_new.der");
  const uint8_t* p = dsDer.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(dsDer.size()));
  p = cscaDer.data();
  X509* ca = d2i_X509(nullptr, &p, static_cast<long>(cscaDer.size()));
  EXPECT_EQ(X509_verify(x, X509_get0_pubkey(ca)), 1);
  X509_free(x);
  X509_free(ca);
}

TEST_F(PAStoreTest, ExpiredLinkLosesAgainstAValidCsca) {
  // A CSCA-link entry with the new key's identifier whose certificate is the
  // expired one: the valid CSCA wins.
  LoadLinkPki(true);
  std::vector<PAStoreEntry>& links = store.List(ctCSCALink);
  ASSERT_EQ(links.size(), 1u);
  links[0].der = store.List(ctDS)[1].der;  // ds_expired: expired, never valid now
  auto ds = Parse(ReadData("pkd/PA/ds.der"));
  store.BuildChain(*ds);
  ASSERT_NE(ds->issuerCertificate, nullptr);
  EXPECT_TRUE(ds->issuerCertificate->csca);
  // Both expired: the link.
  auto ds2 = Parse(ReadData("pkd/PA/ds.der"));
  store.List(ctCSCA)[1].der = store.List(ctDS)[1].der;
  store.ClearChainMarks();
  store.BuildChain(*ds2);
  ASSERT_NE(ds2->issuerCertificate, nullptr);
  EXPECT_FALSE(ds2->issuerCertificate->csca);
}

TEST_F(PAStoreTest, ExternalCscaOptionIgnoresCscasFromSecurityObjects) {
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "so", coSecurityObject), 1u);
  for (bool external : {false, true}) {
    store.options.useExternalCSCA = external;
    auto ds = Parse(ReadData("pki/ds_ec.der"));
    store.ClearChainMarks();
    store.BuildChain(*ds);
    EXPECT_EQ(ds->issuerCertificate == nullptr, external);
  }
}

TEST_F(PAStoreTest, RevocationByCountryAndSerialAndThroughTheIssuer) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  ASSERT_EQ(AddEntry(store, prtCrl, ReadData("pki/crl_v2.der"), "crl"), 1u);
  ASSERT_EQ(AddEntry(store, prtCrl, ReadData("pki/crl_empty.der"), "empty"), 1u);
  store.ProcessLists(true);
  ASSERT_EQ(store.Crls().size(), 1u);
  EXPECT_EQ(store.Crls()[0]->checkStatus, 1u);
  EXPECT_TRUE(store.EmptyCrls().empty());
  auto revoked = Parse(ReadData("pki/ds_revoked.der"));
  store.BuildChain(*revoked);
  EXPECT_TRUE(revoked->revoked);
  EXPECT_NE(revoked->revocationEntry, nullptr);
  auto fine = Parse(ReadData("pki/ds_ec.der"));
  store.BuildChain(*fine);
  EXPECT_FALSE(fine->revoked);
  EXPECT_NE(Text().find("Empty CRL object(s)"), std::string::npos);
}

TEST_F(PAStoreTest, IndirectCrlEntriesFollowTheLastNamedIssuer) {
  // A CRL of another country whose first entry names the UT issuer: every
  // later entry revokes UT certificates with its serial number.
  using namespace pkitest;
  auto ds = Parse(ReadData("pki/ds_ec.der"));
  const ASN_DER_Value& serial = *ds->tbsCertificate->serialNumber;
  const Bytes dsSerial = Tlv(0x02, Bytes(serial.value, serial.value + serial.valueLength));
  const Bytes time = pkitest::Text(0x17, "250101000000Z");
  const Bytes ut = Name({{"2.5.4.6", "UT"}, {"2.5.4.10", "Other"}});
  const Bytes certificateIssuer =
      Seq({Oid("2.5.29.29"), Tlv(0x01, {0xFF}), Tlv(0x04, Seq({Tlv(0xA4, ut)}))});
  const Bytes algorithm = Seq({Oid("1.2.840.10045.4.3.2")});
  const Bytes tbs = Seq({Int(1), algorithm, Name({{"2.5.4.6", "ZZ"}, {"2.5.4.3", "Other CA"}}), time, time,
                         Seq({Seq({Int(99), time, Seq({certificateIssuer})}), Seq({dsSerial, time})})});
  const Bytes crl = Seq({tbs, algorithm, Tlv(0x03, {0x00, 0x30, 0x00})});
  ASSERT_EQ(AddEntry(store, prtCrl, crl, "indirect"), 1u);
  auto revoked = Parse(ReadData("pki/ds_ec.der"));
  store.BuildChain(*revoked);
  EXPECT_TRUE(revoked->revoked);
}

TEST_F(PAStoreTest, RemoteCrlsAreFetchedOncePerAddressAndOnlyOverHttp) {
  store.options.loadCRLFromRemote = true;
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  std::vector<std::string> fetched;
  const Bytes crl = ReadData("pki/crl_v2.der");
  store.httpGet = [&](const std::string& address, std::vector<uint8_t>& data) {
    fetched.push_back(address);
    data = crl;
    return true;
  };
  const Bytes dp = ReadData("pastore/ds_crldp.der");
  ASSERT_FALSE(dp.empty());
  for (int i = 0; i < 2; ++i) {
    auto c = Parse(dp);
    store.BuildChain(*c);
  }
  EXPECT_EQ(fetched, std::vector<std::string>{"http://127.0.0.1:8099/ut.crl"});
  EXPECT_EQ(store.TriedCrlAddresses().size(), 2u);  // the ldap address is tried, never fetched
  ASSERT_EQ(store.Crls().size(), 1u);
  EXPECT_EQ(store.Crls()[0]->fileName, "http://127.0.0.1:8099/ut.crl");
  auto revoked = Parse(ReadData("pki/ds_revoked.der"));
  store.BuildChain(*revoked);
  EXPECT_TRUE(revoked->revoked);
}

TEST_F(PAStoreTest, RemoteCrlWithoutAVerifiedSignerRevokesNothing) {
  store.options.loadCRLFromRemote = true;
  store.httpGet = [&](const std::string&, std::vector<uint8_t>& data) {
    data = ReadData("pki/crl_v2.der");
    return true;
  };
  auto c = Parse(ReadData("pastore/ds_crldp.der"));
  store.BuildChain(*c);
  EXPECT_TRUE(store.Crls().empty());
}

// --- Signer infos ---

struct Sod {
  Bytes bytes;
  std::unique_ptr<TASN_SignedData> sd;
  explicit Sod(Bytes b) : bytes(std::move(b)), sd(TASN_SignedData::Init(bytes.data(), bytes.size())) {}
  TASN_SignerInfo* signer() const { return sd->signerInfos->signerInfos[0].get(); }
};

TEST_F(PAStoreTest, SignerInfoUnderATrustedCscaVerifiesWithoutChainCodes) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  for (const char* file : {"pki/sod_ec.der", "pki/sod_rsa.der", "pki/sod_noattr.der"}) {
    SCOPED_TRACE(file);
    if (std::string(file) == "pki/sod_rsa.der")
      ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_rsa.der"), "rsa"), 1u);
    // Without signed attributes the signed data reports its fault, and the
    // signature covers the content.
    Sod sod(ReadData(file));
    ASSERT_TRUE(sod.sd->signerInfos);
    notes.clear();
    EXPECT_EQ(store.CheckSignerInfo(sod.sd.get(), sod.signer(), "title"), 1);
    EXPECT_EQ(sod.signer()->status, 1);
    EXPECT_EQ(sod.signer()->certificateChain.size(), 2u);
    for (uint32_t code = 0x90000115u; code <= 0x90000119u; ++code) EXPECT_FALSE(sod.signer()->HasNotification(code));
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes.front(), std::make_pair(0x20011u, uint64_t{0}));
    EXPECT_EQ(notes.back(), std::make_pair(0x20011u, uint64_t{1}));
  }
  // The RSA signer info names the bare key algorithm: the check names the
  // digest's signature algorithm instead.
  const std::string log = Text();
  EXPECT_NE(log.find("Signature Algorithm substitution"), std::string::npos);
  EXPECT_NE(log.find("Original Signature Algorithm :  RSA Public/Private Key (1.2.840.113549.1.1.1)"), std::string::npos);
  EXPECT_NE(log.find("Clarified Signature Algorithm :  RSASSA-PKCS1-v1_5 with SHA256 (1.2.840.113549.1.1.11)"),
            std::string::npos);
}

TEST_F(PAStoreTest, DtcSignerInfoCarriesItsOwnSigner) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  Sod sod(ReadData("pki/sod_ec.der"));
  const TASN_SignerInfo& si = *sod.signer();
  Bytes signature(si.signature->value, si.signature->value + si.signature->valueLength);
  for (bool tamper : {false, true}) {
    SCOPED_TRACE(tamper);
    TASN_DTCSignerInfo dtc;
    const Bytes ds = ReadData("pki/ds_ec.der");
    dtc.certificate = TASN_Certificate::FromBytes(ds.data(), ds.size());
    dtc.signedAttributesEncoding.assign(si.signedAttributesEncoding.begin(), si.signedAttributesEncoding.end());
    if (tamper) dtc.signedAttributesEncoding[5] ^= 0x01;
    dtc.signatureAlgorithm = std::make_unique<TASN_AlgorithmIdentifier>();
    dtc.signatureAlgorithm->algorithm = si.signatureAlgorithm->algorithm;
    dtc.signature = std::make_unique<ASN_DER_Value>();
    dtc.signature->value = signature.data();  // borrowed
    dtc.signature->valueLength = signature.size();
    EXPECT_EQ(store.CheckDtcSignerInfo(&dtc, "DTC"), tamper ? -1 : 1);
    EXPECT_EQ(store.CheckDtcSignerInfo(&dtc, "DTC again"), tamper ? -1 : 1);
    EXPECT_EQ(dtc.certificateChain.size(), 2u);
    EXPECT_EQ(dtc.notificationCount, 0u);
    EXPECT_NE(dtc.certificate->issuerCertificate, nullptr);
  }
  TASN_DTCSignerInfo empty;
  EXPECT_EQ(store.CheckDtcSignerInfo(&empty, ""), static_cast<int32_t>(RFID_Error_InvalidParameter));
  EXPECT_NE(Text().find("DTC Signer Info Signature Check"), std::string::npos);
}

// A DTC signer info that names only the RSA key is checked with the
// signature algorithm of its digest, as a CMS signer info is.
TEST_F(PAStoreTest, DtcSignerInfoNamingTheBareRsaKeyVerifiesByItsDigest) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_rsa.der"), "rsa"), 1u);
  Sod sod(ReadData("pki/sod_rsa.der"));
  const TASN_SignerInfo& si = *sod.signer();
  ASSERT_STREQ(si.signatureAlgorithm->algorithm, "1.2.840.113549.1.1.1");
  Bytes signature(si.signature->value, si.signature->value + si.signature->valueLength);
  TASN_DTCSignerInfo dtc;
  const Bytes ds = ReadData("pki/ds_rsa.der");
  dtc.certificate = TASN_Certificate::FromBytes(ds.data(), ds.size());
  dtc.signedAttributesEncoding.assign(si.signedAttributesEncoding.begin(), si.signedAttributesEncoding.end());
  dtc.signatureAlgorithm = std::make_unique<TASN_AlgorithmIdentifier>();
  dtc.signatureAlgorithm->algorithm = si.signatureAlgorithm->algorithm;
  dtc.digestAlgorithm = std::make_unique<TASN_AlgorithmIdentifier>();
  dtc.digestAlgorithm->algorithm = si.digestAlgorithm->algorithm;
  dtc.signature = std::make_unique<ASN_DER_Value>();
  dtc.signature->value = signature.data();  // borrowed
  dtc.signature->valueLength = signature.size();
  EXPECT_EQ(store.CheckDtcSignerInfo(&dtc, "DTC"), 1);
  EXPECT_EQ(dtc.status, 1);
  EXPECT_NE(Text().find("Clarified Signature Algorithm :  RSASSA-PKCS1-v1_5 with SHA256 (1.2.840.113549.1.1.11)"),
            std::string::npos);
}

TEST_F(PAStoreTest, MasterListStatusAgreesWithOpenSsl) {
  const Bytes csca = ReadData("pki/csca_ec.der");
  for (const char* file : {"pki/masterlist.der", "pastore/masterlist_badsig.ml"}) {
    SCOPED_TRACE(file);
    const Bytes ml = ReadData(file);
    // OpenSSL: the signature over the content with the embedded signer,
    // chained to the CSCA.
    const uint8_t* p = ml.data();
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(ml.size()));
    ASSERT_NE(cms, nullptr);
    X509_STORE* trust = X509_STORE_new();
    p = csca.data();
    X509* root = d2i_X509(nullptr, &p, static_cast<long>(csca.size()));
    X509_STORE_add_cert(trust, root);
    const int oracle = CMS_verify(cms, nullptr, trust, nullptr, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
    X509_free(root);
    X509_STORE_free(trust);
    CMS_ContentInfo_free(cms);
    TPACertificateStore s;
    s.options.trustedPKD = true;
    ASSERT_EQ(AddEntry(s, prtCertificate, csca, "csca"), 1u);
    ASSERT_EQ(AddEntry(s, prtMasterList, ml, "ml"), 1u);
    s.ProcessLists(false);
    EXPECT_EQ(s.List(ctCSCA).size() == 3u, oracle == 1);
  }
}

TEST_F(PAStoreTest, DsOnlyInTheSodAndThePriorityOption) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  {
    store.options.dsCertPriority = true;
    Sod sod(ReadData("pki/sod_ec.der"));
    EXPECT_EQ(store.CheckSignerInfo(sod.sd.get(), sod.signer(), ""), -1);
    EXPECT_EQ(static_cast<uint32_t>(sod.signer()->status), errLDS_Auth_SignerInfo_CantFindCertificate);
    EXPECT_NE(Text().find("FAILED: Can't find issuing certificate"), std::string::npos);
  }
  store.options.dsCertPriority = false;
  Sod sod(ReadData("pki/sod_ec.der"));
  EXPECT_EQ(store.CheckSignerInfo(sod.sd.get(), sod.signer(), ""), 1);
  ASSERT_EQ(store.List(ctDS).size(), 1u);
  EXPECT_EQ(store.List(ctDS)[0].origin, coSecurityObject);
}

TEST_F(PAStoreTest, UntrustedRootAndRevokedSignerLeaveChainCodes) {
  store.options.trustedPKD = false;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  ASSERT_EQ(AddEntry(store, prtCrl, ReadData("pki/crl_v2.der"), "crl"), 1u);
  store.ProcessLists(false);
  Sod sod(ReadData("pki/sod_revoked.der"));
  // The signature itself verifies: the answer stays 1 and the codes tell the
  // rest.
  EXPECT_EQ(store.CheckSignerInfo(sod.sd.get(), sod.signer(), ""), 1);
  EXPECT_TRUE(sod.signer()->HasNotification(ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted));
  EXPECT_TRUE(sod.signer()->HasNotification(ntfLDS_Auth_SignerInfo_Certificate_Revoked));
  EXPECT_FALSE(sod.signer()->HasNotification(ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA));
}

TEST_F(PAStoreTest, SelfMadeSignerWithoutCscaGetsCantFindCsca) {
  Sod sod(ReadData("pki/sod_ec.der"));
  EXPECT_EQ(store.CheckSignerInfo(sod.sd.get(), sod.signer(), ""), 1);
  EXPECT_TRUE(sod.signer()->HasNotification(ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA));
  EXPECT_TRUE(sod.signer()->HasNotification(ntfLDS_Auth_SignerInfo_Certificate_SignatureInvalid) == false);
}

TEST_F(PAStoreTest, ChainReportNotifiesTheHostInOrder) {
  // The expired DS carries the validity code.
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  Sod sod(ReadData("pki/sod_expired.der"));
  ASSERT_EQ(sod.sd->status, 1);
  notes.clear();
  store.CheckSignerInfo(sod.sd.get(), sod.signer(), "");
  ASSERT_GE(notes.size(), 4u);
  EXPECT_EQ(notes[0], std::make_pair(0x20011u, uint64_t{0}));
  // From the top of the chain down: the CSCA's codes before the DS's.
  const auto ds = std::find(notes.begin(), notes.end(), std::make_pair(0x20012u, uint64_t{ctDS}));
  ASSERT_NE(ds, notes.end());
  const auto csca = std::find(notes.begin(), notes.end(), std::make_pair(0x20012u, uint64_t{ctCSCA}));
  if (csca != notes.end()) EXPECT_LT(csca, ds);
  EXPECT_EQ((ds + 1)->first, 0x11000u);
  EXPECT_NE(std::find(ds, notes.end(), std::make_pair(0x11000u, uint64_t{ntfLDS_ICAO_Certificate_Validity})), notes.end());
  EXPECT_EQ(notes.back(), std::make_pair(0x20011u, uint64_t{1}));
  EXPECT_TRUE(sod.signer()->HasNotification(ntfLDS_Auth_SignerInfo_Certificate_Validity));
  // The whole sequence: start, then per certificate with codes from the
  // root down its type and each code in order, then the end.
  std::vector<std::pair<uint32_t, uint64_t>> expected{{0x20011u, 0}};
  const CertificateChain& chain = sod.signer()->certificateChain;
  ASSERT_EQ(chain.size(), 2u);
  for (size_t k = chain.size(); k-- > 0;) {
    const TASN_Certificate& c = *chain[k];
    if (c.notificationCount == 0) continue;
    expected.emplace_back(0x20012u, c.csca ? ctCSCA : ctDS);
    for (uint32_t i = 0; i < c.notificationCount; ++i) expected.emplace_back(0x11000u, c.notifications[i]);
  }
  expected.emplace_back(0x20011u, 1);
  EXPECT_EQ(notes, expected);
}

TEST_F(PAStoreTest, UruguayAmendmentTriesTheTwoSubstituteSerials) {
  // A UY SOD whose signer identifier carries a trigger serial; the DS in the
  // store has the second substitute serial.
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pastore/uy_csca.der"), "csca"), 1u);
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pastore/uy_ds.der"), "ds"), 1u);
  store.options.dsCertPriority = true;
  for (bool amendment : {false, true}) {
    SCOPED_TRACE(amendment);
    store.options.amendments = amendment ? std::vector<std::string>{"DeviantUruguaySOD"} : std::vector<std::string>{};
    Sod sod(ReadData("pastore/uy_sod.der"));
    ASSERT_EQ(sod.sd->status, 1);
    notes.clear();
    EXPECT_EQ(store.CheckSignerInfo(sod.sd.get(), sod.signer(), ""), amendment ? 1 : -1);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), std::make_pair(0x20011u, uint64_t{0})), amendment ? 3 : 1);
  }
}

// --- Issuer statistics ---

TEST_F(PAStoreTest, IssuerStatisticsAndTheDsLookUp) {
  LoadLinkPki(true);
  const auto& stats = store.IssuerStatistics();
  ASSERT_EQ(stats.count(u"UT"), 1u);
  EXPECT_EQ(stats.at(u"UT").size(), 5u);
  const IssuerRecord& ds = stats.at(u"UT")[3];
  EXPECT_EQ(ds.names, u"CSCA UT|DS UT 1");
  EXPECT_EQ(ds.last5Sha1.size(), 10u);
  EXPECT_EQ(stats.at(u"UT")[0].uniqueNumber, u"001");
  const PAStoreEntry* found = store.FindDSByIssuerRecord(u"UT", u"", "", u"CSCA UT|DS UT 1");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->sourceName, "ds.der");
  EXPECT_EQ(store.FindDSByIssuerRecord(u"ut", u"", "", u"CSCA UT|DS UT 1"), nullptr);
  EXPECT_EQ(store.FindDSByIssuerRecord(u"UT", u"", "", u""), nullptr);
  // A record of a CSCA finds no DS with its digest.
  EXPECT_EQ(store.FindDSByIssuerRecord(u"UT", u"001", "", u""), nullptr);
  EXPECT_EQ(store.FindDSByIssuerRecord(u"UT", u"", ds.last5Sha1, u""), found);
  // A known country gets its three-letter code and name (the project's
  // country tables); a lower-case country in a certificate is kept
  // upper-case.
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pastore/uy_ds.der"), "uy"), 1u);
  EXPECT_EQ(stats.count(u"UY"), 1u);
  SetFilePathFunction([](const char* name, char* buffer) {
    const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
    path.copy(buffer, kFilePathBufferSize - 1);
    buffer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
  });
  countriesUtils_lib::releaseCountriesUtils();
  store.LogIssuerCountries();
  SetFilePathFunction(nullptr);
  countriesUtils_lib::releaseCountriesUtils();
  const std::string log = Text();
  // The specimen state's code converts (UTO); ISO 3166 names no such state,
  // and the name stays the code.
  EXPECT_NE(log.find("UT UTO UTO: count: 5; [id-deviceSerialNumbers | last5_sha1]: [001 | "), std::string::npos);
  EXPECT_NE(log.find("UY URY Uruguay: count: 1; [id-deviceSerialNumbers | last5_sha1]: []"), std::string::npos);
  EXPECT_LT(log.find("UT UTO UTO: count"), log.find("UY URY"));
}

// --- Folder build ---

TEST_F(PAStoreTest, BuildWalksTheFolderAndItsSubFolders) {
  namespace fs = std::filesystem;
  const fs::path root = dir_ / "pkd";
  fs::create_directories(root / "b" / "deeper");
  fs::create_directories(root / "a");
  const fs::path pa = fs::path(TAVRIN_TEST_DATA_DIR) / "pkd" / "PA";
  fs::copy_file(pa / "csca_new.der", root / "b" / "deeper" / "CSCA_NEW.CER");
  fs::copy_file(pa / "csca_old.der", root / "csca_old.der");
  fs::copy_file(pa / "link.der", root / "a" / "link.crt");
  fs::copy_file(pa / "ds.der", root / "b" / "ds.pem");
  fs::copy_file(pa / "masterlist.ml", root / "a" / "list.ML");
  fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "pki" / "crl_empty.der", root / "b" / "x.crl");
  std::ofstream(root / "ignored.txt") << "x";
  store.options.trustedPKD = true;
  store.Build(root.string());
  EXPECT_EQ(store.List(ctCSCA).size(), 2u);
  EXPECT_EQ(store.List(ctCSCA)[0].sourceName, (root / "csca_old.der").string());
  EXPECT_EQ(store.List(ctCSCALink).size(), 1u);
  EXPECT_EQ(store.List(ctDS).size(), 1u);
  EXPECT_EQ(store.List(ctMLS).size(), 1u);
  const std::string log = Text();
  EXPECT_NE(log.find("Found    4 candidate certificate files."), std::string::npos);
  EXPECT_NE(log.find("Found    1 CRL files."), std::string::npos);
  EXPECT_NE(log.find("Found    0 LDIF files."), std::string::npos);
  EXPECT_NE(log.find("Found    1 CSCA Master List files."), std::string::npos);
  store.Build((root / "missing").string());
  EXPECT_TRUE(store.List(ctCSCA).empty());
  store.Build("");
  EXPECT_TRUE(store.List(ctDS).empty());
}

}  // namespace


namespace {

TEST_F(PAStoreTest, RebuildWritesTheTwoLogFiles) {
  namespace fs = std::filesystem;
  const fs::path logs = dir_ / "logs";
  fs::create_directories(logs);
  std::ofstream(logs / "RFID PA Store.log") << "stale-content-marker";
  store.options.trustedPKD = true;
  int banners = 0;
  store.banner = [&banners] {
    ++banners;
    RFIDLog_Printf(0, nullptr, 0, "banner-line-marker");
  };
  const std::string pa = std::string(TAVRIN_TEST_DATA_DIR) + "/pkd/PA";
  store.Rebuild(pa, RFIDUtils::ToWString((logs / "").string()));
  EXPECT_EQ(banners, 2) << "one for each log file";
  EXPECT_EQ(store.List(ctCSCA).size(), 2u);
  EXPECT_EQ(RFIDLogGate, 1);
  std::ifstream storeLog(logs / "RFID PA Store.log"), countries(logs / "RFID PA Store Issuer Countries.log");
  const std::string a((std::istreambuf_iterator<char>(storeLog)), {}), b((std::istreambuf_iterator<char>(countries)), {});
  EXPECT_NE(a.find("Building PA Certificate Store"), std::string::npos);
  EXPECT_EQ(a.find("stale-content-marker"), std::string::npos);
  EXPECT_NE(b.find("Countries list from loaded certificates:"), std::string::npos);
  EXPECT_LT(a.find("banner-line-marker"), a.find("Building PA Certificate Store"));
  EXPECT_LT(b.find("banner-line-marker"), b.find("Countries list from loaded certificates:"));
}

}  // namespace

namespace {

TEST_F(PAStoreTest, CrlStatusesAfterARefresh) {
  Bytes tampered = ReadData("pki/crl_v2.der");
  tampered.back() ^= 0x01;
  struct Case {
    const char* what;
    bool withCsca;
    Bytes crl;
    size_t kept;
    uint32_t status;
  } cases[] = {
      {"verified", true, ReadData("pki/crl_v2.der"), 1, 1u},
      {"issuer not found", false, ReadData("pki/crl_v2.der"), 1, RFID_Error_NotPerformed},
      {"bad signature", true, tampered, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPACertificateStore s;
    s.options.trustedPKD = true;
    if (c.withCsca) ASSERT_EQ(AddEntry(s, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
    ASSERT_EQ(AddEntry(s, prtCrl, c.crl, "crl"), 1u);
    s.ProcessLists(true);
    ASSERT_EQ(s.Crls().size(), c.kept);
    EXPECT_TRUE(s.IncorrectCrls().empty());
    if (c.kept != 0) {
      EXPECT_EQ(s.Crls()[0]->checkStatus, c.status);
      EXPECT_NE(s.Crls()[0]->description, nullptr);
    }
  }
  EXPECT_NE(Text().find("Incorrect CRL object(s)"), std::string::npos);
  // A PEM CRL file holds its lists between the markers.
  TPACertificateStore s;
  const std::string pem = Pem(ReadData("pki/crl_v2.der"), "X509 CRL") + Pem(ReadData("pki/crl_empty.der"), "X509 CRL");
  ASSERT_EQ(AddEntry(s, prtCrl, Raw(pem), "two.crl"), 1u);
  EXPECT_EQ(s.Crls().size(), 2u);
  EXPECT_NE(AddEntry(s, prtCrl, Bytes{0x30, 0x00}, "bad.crl"), 1u);
  EXPECT_EQ(s.IncorrectCrls().size(), 1u);
}

}  // namespace

namespace {

// The list a certificate goes to is its first role flag in the store's order;
// a certificate without one of the eleven roles is refused.
TEST_F(PAStoreTest, RegisterTakesTheFirstRoleFlag) {
  auto none = [](TASN_Certificate& c) {
    c.csca = c.cscaLink = c.ds = c.mls = c.devls = c.defls = c.bls = c.lds2 = c.bcs = c.bcsNc = c.dtcs = 0;
  };
  struct Case {
    const char* what;
    const char* file;
    std::function<void(TASN_Certificate&)> change;
    int32_t list;  // 0: not registered
  } cases[] = {
      {"CSCA and DS", "pki/ds_ec.der", [](TASN_Certificate& c) { c.csca = 1; }, ctCSCA},
      {"MLS and DS", "pki/mls.der", [](TASN_Certificate& c) { c.ds = 1; }, ctMLS},
      {"link and DS", "pki/ds_ec.der", [](TASN_Certificate& c) { c.cscaLink = 1; }, ctCSCALink},
      {"DTCS and DS", "pki/ds_ec.der", [](TASN_Certificate& c) { c.dtcs = 1; }, ctDTCS},
      {"BCS", "pastore/seal_bcs.der", [](TASN_Certificate&) {}, ctBCS},
      {"only the seal-signer purpose", "pastore/seal_bcs.der",
       [&none](TASN_Certificate& c) {
         none(c);
         c.keyPurposeBcs = 1;
       },
       0},
      {"no role", "pki/ds_ec.der", none, 0},
      {"bad parse", "pki/ds_ec.der", [](TASN_Certificate& c) { c.status = 0x80000001; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPACertificateStore s;
    auto certificate = Parse(ReadData(c.file));
    c.change(*certificate);
    EXPECT_EQ(s.Register(*certificate), c.list != 0);
    for (int type = 1; type <= 11; ++type) EXPECT_EQ(s.List(type).size(), type == c.list ? 1u : 0u) << type;
  }
}

// A refresh without logging registers and validates all the same but writes
// nothing; the log switch is back afterwards.
TEST_F(PAStoreTest, RefreshWithoutLoggingWritesNothing) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca.der"), 1u);
  ASSERT_EQ(AddEntry(store, prtMasterList, ReadData("pki/masterlist.der"), "ml"), 1u);
  ASSERT_EQ(AddEntry(store, prtCrl, ReadData("pki/crl_v2.der"), "crl"), 1u);
  const size_t linesBefore = Lines().size();
  store.ProcessLists(false);
  EXPECT_EQ(store.List(ctCSCA).size(), 3u);
  EXPECT_EQ(store.List(ctMLS).size(), 1u);
  ASSERT_EQ(store.Crls().size(), 1u);
  EXPECT_EQ(store.Crls()[0]->checkStatus, 1u);
  EXPECT_EQ(Lines().size(), linesBefore);
  EXPECT_EQ(RFIDLogGate, 1);
  store.ProcessLists(true);
  EXPECT_NE(Text().find("Successfully registered     3 unique CSCA certificate object(s)."), std::string::npos);
  EXPECT_EQ(RFIDLogGate, 1);
}

// A revocation list revokes by the issuer's country and the serial number
// alone: a list of another issuer of the same country revokes the DS too.
// Kept as the store's rule (it is the rule of the lists this store reads),
// though it is wider than an X.509 issuer match.
TEST_F(PAStoreTest, RevocationGoesByCountryAndSerialOnly) {
  using namespace pkitest;
  auto ds = Parse(ReadData("pki/ds_ec.der"));
  const ASN_DER_Value& serial = *ds->tbsCertificate->serialNumber;
  const Bytes value(serial.value, serial.value + serial.valueLength);
  Bytes padded = value;
  padded.insert(padded.begin(), 0x00);
  const Bytes time = pkitest::Text(0x17, "250101000000Z");
  const Bytes algorithm = Seq({Oid("1.2.840.10045.4.3.2")});
  auto crl = [&](const Bytes& issuer, const Bytes& listed) {
    const Bytes tbs = Seq({Int(1), algorithm, issuer, time, time, Seq({Seq({Tlv(0x02, listed), time})})});
    return Seq({tbs, algorithm, Tlv(0x03, {0x00, 0x30, 0x00})});
  };
  struct Case {
    const char* what;
    Bytes crl;
    bool revoked;
  } cases[] = {
      {"another issuer of the country", crl(Name({{"2.5.4.6", "UT"}, {"2.5.4.3", "Other CA"}}), value), true},
      {"the country alone", crl(Name({{"2.5.4.6", "UT"}}), value), true},
      {"another country", crl(Name({{"2.5.4.6", "ZZ"}, {"2.5.4.3", "CSCA UT"}}), value), false},
      {"no country", crl(Name({{"2.5.4.3", "CSCA UT"}}), value), false},
      {"the serial with a leading zero", crl(Name({{"2.5.4.6", "UT"}}), padded), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPACertificateStore s;
    ASSERT_EQ(AddEntry(s, prtCrl, c.crl, "crl"), 1u);
    auto target = Parse(ReadData("pki/ds_ec.der"));
    s.BuildChain(*target);
    EXPECT_EQ(target->revoked != 0, c.revoked);
    EXPECT_EQ(target->revocationEntry != nullptr, c.revoked);
  }
}

// The PA status of a certificate agrees with `openssl verify` on the same
// issuer. Validity is left out of the comparison: for the store an expired
// certificate is a notification, not a failed signature.
TEST_F(PAStoreTest, CertificateStatusesAgreeWithOpenSslVerify) {
  struct Case {
    const char* certificate;
    const char* issuer;
    bool tamper;
  } cases[] = {
      {"pki/ds_ec.der", "pki/csca_ec.der", false},   {"pki/ds_bp.der", "pki/csca_bp.der", false},
      {"pki/ds_rsa.der", "pki/csca_rsa.der", false}, {"pki/ds_pss.der", "pki/csca_rsa.der", false},
      {"pki/ds_dsa.der", "pki/csca_dsa.der", false}, {"pki/mls.der", "pki/csca_ec.der", false},
      {"pki/ds_old.der", "pki/csca_ec.der", false},  {"pki/ds_revoked.der", "pki/csca_ec.der", false},
      {"pki/ds_ec.der", "pki/csca_ec.der", true},    {"pki/ds_rsa.der", "pki/csca_rsa.der", true},
      {"pki/ds_bp.der", "pki/csca_bp.der", true},    {"pki/ds_ec.der", "pki/csca_rsa.der", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.certificate) + " under " + c.issuer + (c.tamper ? " (tampered)" : ""));
    Bytes der = ReadData(c.certificate);
    const Bytes issuerDer = ReadData(c.issuer);
    ASSERT_FALSE(der.empty());
    if (c.tamper) der[der.size() - 8] ^= 0x01;  // inside the signature value
    // OpenSSL: the issuer as the only trust anchor, times not checked.
    const uint8_t* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    p = issuerDer.data();
    X509* ca = d2i_X509(nullptr, &p, static_cast<long>(issuerDer.size()));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(ca, nullptr);
    X509_STORE* trust = X509_STORE_new();
    X509_STORE_add_cert(trust, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, trust, x, nullptr);
    X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_NO_CHECK_TIME);
    const int oracle = X509_verify_cert(ctx);
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(trust);
    X509_free(ca);
    X509_free(x);
    // The store: the issuer as an untrusted PKD CSCA, so the signature is
    // computed.
    TPACertificateStore s;
    ASSERT_EQ(AddEntry(s, prtCertificate, issuerDer, "issuer"), 1u);
    auto certificate = Parse(der);
    ASSERT_EQ(certificate->status, 1);
    s.ClearChainMarks();
    s.BuildChain(*certificate);
    s.CheckCertificateSignature(*certificate);
    EXPECT_EQ(certificate->checkStatus == 1, oracle == 1) << std::hex << certificate->checkStatus;
    if (oracle != 1)
      EXPECT_TRUE(certificate->checkStatus == RFID_Error_Session_PA_SignatureCheckFailed ||
                  certificate->checkStatus == RFID_Error_NotPerformed);
  }
}

// The answer of a signer-info check agrees with `openssl cms -verify` on the
// signature (the chain is the ICAO rules' part: trusted CSCAs, links).
TEST_F(PAStoreTest, SignerInfoResultsAgreeWithOpenSslCmsVerify) {
  store.options.trustedPKD = true;
  for (const char* csca : {"pki/csca_ec.der", "pki/csca_rsa.der", "pki/csca_bp.der"})
    ASSERT_EQ(AddEntry(store, prtCertificate, ReadData(csca), csca), 1u);
  struct Case {
    const char* file;
    bool tamper;
  } cases[] = {{"pki/sod_ec.der", false},      {"pki/sod_rsa.der", false},     {"pki/sod_pss.der", false},
               {"pki/sod_bp.der", false},      {"pki/sod_noattr.der", false},  {"pki/sod_expired.der", false},
               {"pki/sod_revoked.der", false}, {"pki/sod_17.der", false},      {"pki/sod_ec.der", true},
               {"pki/sod_rsa.der", true},      {"pki/sod_noattr.der", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.tamper ? " (tampered)" : ""));
    Bytes der = ReadData(c.file);
    ASSERT_FALSE(der.empty());
    if (c.tamper) der[der.size() - 4] ^= 0x01;  // the signature is the last field
    const uint8_t* p = der.data();
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(cms, nullptr);
    const int oracle = CMS_verify(cms, nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
    CMS_ContentInfo_free(cms);
    Sod sod(der);
    ASSERT_TRUE(sod.sd->signerInfos);
    EXPECT_EQ(store.CheckSignerInfo(sod.sd.get(), sod.signer(), "") == 1, oracle == 1);
  }
}

// A certificate checked twice keeps one copy of its failure code.
TEST_F(PAStoreTest, FailureCodeStaysOnceWhenCheckedTwice) {
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  Bytes der = ReadData("pki/ds_ec.der");
  der[der.size() - 8] ^= 0x01;
  auto ds = Parse(der);
  store.BuildChain(*ds);
  ASSERT_NE(ds->issuerCertificate, nullptr);
  store.CheckCertificateSignature(*ds);
  store.CheckCertificateSignature(*ds);
  EXPECT_EQ(ds->checkStatus, RFID_Error_Session_PA_SignatureCheckFailed);
  size_t failures = 0;
  for (uint32_t i = 0; i < ds->notificationCount; ++i)
    failures += ds->notifications[i] >= 0x80000050u && ds->notifications[i] <= 0x8000005Au;
  EXPECT_EQ(failures, 1u);
  EXPECT_NE(Text().find("FAILED: "), std::string::npos);
}

// The certificates of a list's own certificate set take the trust rule with
// the list's origin: a CSCA in a list from the PKD follows TrustedPKD.
TEST_F(PAStoreTest, EmbeddedCertificatesOfAListTakeTheListsTrust) {
  struct Case {
    uint32_t listOrigin;
    bool trustedPKD;
    bool trusted;
  } cases[] = {{coPKD, true, true}, {coPKD, false, false}, {coUserDefined, false, true}, {coSecurityObject, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << c.listOrigin << " trusted PKD " << c.trustedPKD);
    TPACertificateStore s;
    s.options.trustedPKD = c.trustedPKD;
    // The defect list is signed by the UY CSCA and carries it.
    ASSERT_EQ(AddEntry(s, prtDefectList, ReadData("pastore/defect.dl"), "defects", c.listOrigin), 1u);
    s.ProcessLists(false);
    ASSERT_EQ(s.List(ctCSCA).size(), 1u);
    const PAStoreEntry& e = s.List(ctCSCA)[0];
    EXPECT_EQ(e.origin, coDefectList_SO);
    EXPECT_EQ(e.sourceName, "CSCA (DefL Signed Data) defects");
    EXPECT_EQ((e.flags & paTrusted) != 0, c.trusted);
  }
}

// LDIF files of the folder build: their records are named after the file
// and counted after loading; masks match in any case.
TEST_F(PAStoreTest, BuildLoadsLdifFilesAndCountsTheirObjects) {
  namespace fs = std::filesystem;
  const fs::path root = dir_ / "pkd";
  fs::create_directories(root);
  auto record = [](const std::string& cn, const std::string& attribute, const Bytes& der) {
    return "dn: cn=" + cn + ",o=UT\ncn: " + cn + "\n" + attribute + ":: " + Base64(der) + "\n\n";
  };
  std::ofstream(root / "icao.LDIF", std::ios::binary)
      << "version: 1\n\n"
      << record("CSCA", "userCertificate;binary", ReadData("pki/csca_ec.der"))
      << record("DS", "userCertificate;binary", ReadData("pki/ds_ec.der"))
      << record("CRL", "certificateRevocationList;binary", ReadData("pki/crl_v2.der"))
      << record("ML", "pkdMasterListContent", ReadData("pki/masterlist.der"));
  std::ofstream(root / "one.Pem", std::ios::binary) << Pem(ReadData("pki/csca_rsa.der"));
  fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "pki" / "csca_ec.der", root / "csca.der");
  std::ofstream(root / "list.crl", std::ios::binary) << Pem(ReadData("pki/crl_empty.der"), "X509 CRL");
  store.options.trustedPKD = true;
  store.Build(root.string());
  const std::string log = Text();
  EXPECT_NE(log.find("Found    1 LDIF files."), std::string::npos);
  EXPECT_NE(log.find("Found    2 candidate certificate files."), std::string::npos);
  EXPECT_NE(log.find("Found    1 CRL files."), std::string::npos);
  EXPECT_NE(log.find("Found     2 certificate object(s)."), std::string::npos);
  EXPECT_NE(log.find("Found     1 CRL object(s)."), std::string::npos);
  EXPECT_NE(log.find("Found     1 CSCA Master List object(s)."), std::string::npos);
  // PEM files by their content, other files plainly; a CRL file alike.
  EXPECT_NE(log.find("Loading PEM-format file... (" + (root / "one.Pem").string() + ")"), std::string::npos);
  EXPECT_NE(log.find("Loading file... (" + (root / "csca.der").string() + ")"), std::string::npos);
  EXPECT_NE(log.find("Loading PEM-format file... (" + (root / "list.crl").string() + ")"), std::string::npos);
  const auto cscas = EntryNames(store.List(ctCSCA));
  ASSERT_FALSE(cscas.empty());
  EXPECT_EQ(cscas[0], "CER (ICAO PKD icao.LDIF) CSCA_0");
  EXPECT_EQ(EntryNames(store.List(ctDS)), std::vector<std::string>{"CER (ICAO PKD icao.LDIF) DS_1"});
  ASSERT_EQ(store.Crls().size(), 1u);
  EXPECT_EQ(store.Crls()[0]->fileName, "CRL (ICAO PKD icao.LDIF) CRL_2");
  EXPECT_EQ(store.Crls()[0]->checkStatus, 1u);
  // The master list's two other CSCAs and the PEM file's RSA CSCA, the
  // duplicate of the LDIF's P-256 CSCA filtered.
  EXPECT_EQ(cscas.size(), 3u);
  EXPECT_EQ(store.List(ctMLS).size(), 1u);
}

// A link back to a parent folder lists that folder once; the walk ends.
TEST_F(PAStoreTest, FolderWalkEndsAtALinkBackToAParent) {
  namespace fs = std::filesystem;
  const fs::path root = dir_ / "pkd";
  fs::create_directories(root / "a");
  fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "pki" / "csca_ec.der", root / "a" / "csca.der");
  std::error_code ec;
  fs::create_directory_symlink(root, root / "a" / "loop", ec);
  ASSERT_FALSE(ec) << ec.message();
  store.Build(root.string());
  EXPECT_EQ(store.List(ctCSCA).size(), 1u);
  EXPECT_NE(Text().find("Found    1 candidate certificate files."), std::string::npos);
}

}  // namespace

namespace {

// A certificate made by hand and signed with the issuer's key (ECDSA with
// SHA-256); the subject key goes in as given, with or without its curve.
struct HandCertificate {
  static Bytes Spki(EVP_PKEY* key, bool withCurve) {
    unsigned char* p = nullptr;
    const int n = i2d_PUBKEY(key, &p);
    Bytes named(p, p + n);
    OPENSSL_free(p);
    if (withCurve) return named;
    // The BIT STRING of a P-256 key is the last 68 bytes.
    return pkitest::Seq({pkitest::Seq({pkitest::Oid("1.2.840.10045.2.1")}), Bytes(named.end() - 68, named.end())});
  }
  static Bytes Make(const Bytes& issuer, const Bytes& subject, const Bytes& spki, uint8_t serial, bool ca,
                    const Bytes& ski, const Bytes& aki, EVP_PKEY* signer) {
    using namespace pkitest;
    const Bytes algorithm = Seq({Oid("1.2.840.10045.4.3.2")});
    const Bytes critical = Tlv(0x01, {0xFF});
    const Bytes usage = ca ? Tlv(0x03, {0x01, 0x06}) : Tlv(0x03, {0x07, 0x80});
    Bytes extensions = Seq({Seq({Oid("2.5.29.15"), critical, Tlv(0x04, usage)}),
                            Seq({Oid("2.5.29.14"), Tlv(0x04, Tlv(0x04, ski))}),
                            Seq({Oid("2.5.29.35"), Tlv(0x04, Seq({Tlv(0x80, aki)}))})});
    if (ca) {
      const Bytes bc = Seq({Oid("2.5.29.19"), critical, Tlv(0x04, Seq({Tlv(0x01, {0xFF}), Int(0)}))});
      Bytes body(extensions.begin() + 2, extensions.end());
      body.insert(body.end(), bc.begin(), bc.end());
      extensions = Tlv(0x30, body);
    }
    const Bytes tbs = Seq({Tlv(0xA0, Int(2)), Int(serial), algorithm, issuer,
                           Seq({pkitest::Text(0x17, "240101000000Z"), pkitest::Text(0x17, "440101000000Z")}), subject, spki,
                           Tlv(0xA3, extensions)});
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t n = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, signer);
    EVP_DigestSign(ctx, nullptr, &n, tbs.data(), tbs.size());
    Bytes signature(n);
    EVP_DigestSign(ctx, signature.data(), &n, tbs.data(), tbs.size());
    EVP_MD_CTX_free(ctx);
    signature.resize(n);
    signature.insert(signature.begin(), 0x00);
    return Seq({tbs, algorithm, Tlv(0x03, signature)});
  }
};

// A link CSCA whose EC key leaves out its curve: the DS it signed verifies
// with the curve of the link's own issuer, and fails without that issuer.
TEST_F(PAStoreTest, InheritedCurveComesFromTheIssuersIssuer) {
  using pkitest::Name;
  EVP_PKEY* rootKey = EVP_EC_gen("P-256");
  EVP_PKEY* linkKey = EVP_EC_gen("P-256");
  EVP_PKEY* dsKey = EVP_EC_gen("P-256");
  const Bytes rootName = Name({{"2.5.4.6", "UT"}, {"2.5.4.3", "CSCA named"}});
  const Bytes linkName = Name({{"2.5.4.6", "UT"}, {"2.5.4.3", "CSCA bare"}});
  const Bytes rootId(20, 0x11), linkId(20, 0x22), dsId(20, 0x33);
  const Bytes root = HandCertificate::Make(rootName, rootName, HandCertificate::Spki(rootKey, true), 1, true, rootId,
                                           rootId, rootKey);
  const Bytes link = HandCertificate::Make(rootName, linkName, HandCertificate::Spki(linkKey, false), 2, true, linkId,
                                           rootId, rootKey);
  const Bytes ds = HandCertificate::Make(linkName, Name({{"2.5.4.6", "UT"}, {"2.5.4.3", "DS"}}),
                                         HandCertificate::Spki(dsKey, true), 3, false, dsId, linkId, linkKey);
  EVP_PKEY_free(rootKey);
  EVP_PKEY_free(linkKey);
  EVP_PKEY_free(dsKey);
  for (bool withRoot : {true, false}) {
    SCOPED_TRACE(withRoot ? "with the named CSCA" : "without it");
    // Not trusted, so the chain goes on above the link.
    TPACertificateStore s;
    if (withRoot) ASSERT_EQ(AddEntry(s, prtCertificate, root, "root"), 1u);
    ASSERT_EQ(AddEntry(s, prtCertificate, link, "link"), 1u);
    ASSERT_EQ(s.List(ctCSCALink).size(), 1u);
    auto signer = Parse(ds);
    ASSERT_EQ(signer->status, 1);
    s.ClearChainMarks();
    s.BuildChain(*signer);
    ASSERT_NE(signer->issuerCertificate, nullptr);
    EXPECT_EQ(signer->issuerCertificate->issuerCertificate != nullptr, withRoot);
    s.CheckCertificateSignature(*signer);
    if (withRoot) {
      EXPECT_EQ(signer->checkStatus, 1u);
    } else {
      EXPECT_EQ(signer->checkStatus, RFID_Error_Session_PA_SignatureCheckFailed);
      EXPECT_TRUE(signer->HasNotification(0x80000055u)) << "the key's parameters are missing";
    }
  }
}

}  // namespace

namespace {

// The LDIF forms of RFC 2849 that a PKD file may use: a version line,
// comments, a base64 "dn::" and "cn::", values folded over several lines,
// CR LF and LF line ends mixed. (Continuation lines lose every blank, so a
// fold is read right inside a value, as the PKD files fold, not across the
// ": " after a name or within five characters of it.)
TEST_F(PAStoreTest, LdifReadsTheFoldedAndEncodedForms) {
  const std::string b64 = Base64(ReadData("pki/ds_ec.der"));
  std::string ldif = "version: 1\r\n\r\n# a comment line\r\n";
  ldif += "dn:: " + Base64(Raw("cn=DS,o=UT")) + "\r\n";
  ldif += "cn: DocumentSigner-\r\n UT\r\n";
  ldif += "# another comment\n";
  ldif += "userCertificate;binary:: " + b64.substr(0, 40) + "\r\n " + b64.substr(40, 60) + "\n " + b64.substr(100) +
          "\r\n";
  ldif += "objectClass: top\r\n\r\n";
  ldif += "dn: cn=CSCA,o=UT\ncn:: " + Base64(Raw("CSCA UT")) + "\nuserCertificate:: " + Base64(ReadData("pki/csca_ec.der")) +
          "\n\n";
  EXPECT_EQ(AddEntry(store, prtLdif, Raw(ldif), "(ICAO PKD rfc.ldif) "), 1u);
  EXPECT_EQ(EntryNames(store.List(ctDS)), std::vector<std::string>{"CER (ICAO PKD rfc.ldif) DocumentSigner-UT_0"});
  EXPECT_EQ(EntryNames(store.List(ctCSCA)), std::vector<std::string>{"CER (ICAO PKD rfc.ldif) CSCA UT_1"});
  ASSERT_EQ(store.List(ctDS).size(), 1u);
  EXPECT_EQ(store.List(ctDS)[0].der, ReadData("pki/ds_ec.der"));
}

}  // namespace

namespace {

// A certificate of the test PKI (C=UT), valid from yesterday for a year, with
// a key identifier from its key, the issuer's key identifier, the key usage
// and, for a CA, the basic constraints; `eku` adds a critical extended key
// usage. Signed by `signerKey`.
X509* MakeRoleCertificate(const char* cn, X509* issuer, EVP_PKEY* subjectKey, EVP_PKEY* signerKey, bool ca, long serial,
                          const char* eku = nullptr) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -86400);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("UT"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(x, subjectKey);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  auto add = [&](int nid, const std::string& value) {
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
  };
  add(NID_subject_key_identifier, "hash");
  add(NID_authority_key_identifier, "keyid:always");
  if (ca) {
    add(NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    add(NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add(NID_key_usage, "critical,digitalSignature");
  }
  if (eku != nullptr) add(NID_ext_key_usage, std::string("critical,") + eku);
  X509_sign(x, signerKey, EVP_sha256());
  return x;
}

Bytes CertificateDer(X509* x) {
  unsigned char* p = nullptr;
  const int n = i2d_X509(x, &p);
  Bytes out(p, p + n);
  OPENSSL_free(p);
  return out;
}

}  // namespace

namespace {

// Certificates of every role, made with OpenSSL under one CA: each goes to
// the list of its role by its extensions (the ICAO extended key usages, key
// usage and basic constraints).
TEST_F(PAStoreTest, EveryRoleGoesToItsList) {
  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  EVP_PKEY* key = EVP_EC_gen("P-256");
  auto make = [&](const char* cn, X509* issuer, EVP_PKEY* subjectKey, const char* eku, bool ca, long serial) {
    return MakeRoleCertificate(cn, issuer, subjectKey, caKey, ca, serial, eku);
  };
  X509* ca = make("CSCA roles", nullptr, caKey, nullptr, true, 1);
  EVP_PKEY* otherKey = EVP_EC_gen("P-256");
  X509* link = make("CSCA roles new", ca, otherKey, nullptr, true, 2);
  const struct {
    const char* what;
    X509* certificate;
    int32_t list;
  } cases[] = {
      {"CSCA", ca, ctCSCA},
      {"link", link, ctCSCALink},
      {"DS", make("DS", ca, key, nullptr, false, 3), ctDS},
      {"MLS", make("MLS", ca, key, "2.23.136.1.1.3", false, 4), ctMLS},
      {"DevLS", make("DevLS", ca, key, "2.23.136.1.1.8", false, 5), ctDevLS},
      {"LDS2 TS", make("LDS2", ca, key, "2.23.136.1.1.9.8.1", false, 6), ctLDS2},
      {"LDS2 visa", make("LDS2", ca, key, "2.23.136.1.1.9.8.2", false, 7), ctLDS2},
      {"LDS2 biometrics", make("LDS2", ca, key, "2.23.136.1.1.9.8.3", false, 8), ctLDS2},
      {"BCS", make("BCS", ca, key, "2.23.136.1.1.11.1", false, 9), ctBCS},
      {"BCS-NC", make("BCS-NC", ca, key, "2.23.136.1.1.14.2", false, 10), ctBCSNC},
      {"DTCS", make("DTCS", ca, key, "2.23.136.1.1.12.1", false, 11), ctDTCS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TPACertificateStore s;
    EXPECT_EQ(AddEntry(s, prtCertificate, CertificateDer(c.certificate), c.what), 1u);
    for (int type = 1; type <= 11; ++type) EXPECT_EQ(s.List(type).size(), type == c.list ? 1u : 0u) << type;
    // Under its CSCA every one of them verifies.
    ASSERT_EQ(AddEntry(s, prtCertificate, CertificateDer(ca), "csca"), 1u);
    auto parsed = Parse(CertificateDer(c.certificate));
    s.ClearChainMarks();
    s.BuildChain(*parsed);
    s.CheckCertificateSignature(*parsed);
    EXPECT_EQ(parsed->checkStatus, 1u);
  }
  for (const auto& c : cases)
    if (c.certificate != ca) X509_free(c.certificate);
  X509_free(ca);
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(key);
  EVP_PKEY_free(otherKey);
}

}  // namespace

namespace {

// A hand-made revocation list of the UT country listing one serial number;
// its signature is not checked here.
Bytes UtCrlListing(const ASN_DER_Value& serial) {
  using namespace pkitest;
  const Bytes time = pkitest::Text(0x17, "250101000000Z");
  const Bytes algorithm = Seq({Oid("1.2.840.10045.4.3.2")});
  const Bytes listed = Tlv(0x02, Bytes(serial.value, serial.value + serial.valueLength));
  const Bytes tbs = Seq({Int(1), algorithm, Name({{"2.5.4.6", "UT"}, {"2.5.4.3", "Unknown CA"}}), time, time,
                         Seq({Seq({listed, time})})});
  return Seq({tbs, algorithm, Tlv(0x03, {0x00, 0x30, 0x00})});
}

// A revoked CSCA revokes the DS it issued, without a list naming the DS; the
// CSCA's entry keeps the revoked bit. A self-signed CSCA gets no issuer from
// the store and is checked against the lists only. A list whose signer is
// not found (status not performed) still revokes.
TEST_F(PAStoreTest, RevokedIssuerRevokesItsSigners) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  auto csca = Parse(ReadData("pki/csca_ec.der"));
  ASSERT_EQ(AddEntry(store, prtCrl, UtCrlListing(*csca->tbsCertificate->serialNumber), "crl"), 1u);
  store.ProcessLists(false);
  ASSERT_EQ(store.Crls().size(), 1u);
  EXPECT_EQ(store.Crls()[0]->checkStatus, RFID_Error_NotPerformed);
  store.BuildChain(*csca);
  EXPECT_EQ(csca->issuerCertificate, csca.get()) << "its own issuer";
  EXPECT_TRUE(csca->revoked);
  auto ds = Parse(ReadData("pki/ds_ec.der"));
  store.ClearChainMarks();
  store.BuildChain(*ds);
  ASSERT_NE(ds->issuerCertificate, nullptr);
  EXPECT_TRUE(ds->issuerCertificate->revoked);
  EXPECT_TRUE(ds->revoked);
  EXPECT_EQ(ds->revocationEntry, nullptr) << "revoked through its issuer, not by an entry";
  EXPECT_NE(store.List(ctCSCA)[0].flags & paRevoked, 0);
}

// Trusted certificates are not computed: the source is named for the PKD
// and for the user, nothing for other origins.
TEST_F(PAStoreTest, TrustedCertificatesAreNotComputed) {
  struct Case {
    uint32_t origin;
    const char* line;
  } cases[] = {{coPKD, "SUCCEEDED: Trusted ICAO source"},
               {coMasterList_PKD, "SUCCEEDED: Trusted ICAO source"},
               {coUserDefined, "SUCCEEDED: Trusted User-defined source"},
               {coSecurityObject, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    const size_t before = Lines().size();
    Bytes der = ReadData("pki/csca_ec.der");
    der[der.size() - 8] ^= 0x01;  // a signature that would fail
    auto certificate = Parse(der);
    certificate->origin = static_cast<uint8_t>(c.origin);
    certificate->trustedSource = 1;
    store.CheckCertificateSignature(*certificate);
    EXPECT_EQ(certificate->checkStatus, 1u);
    std::string added;
    const auto lines = Lines();
    for (size_t i = before; i < lines.size(); ++i) added += lines[i] + "\n";
    if (c.line != nullptr) EXPECT_NE(added.find(c.line), std::string::npos);
    EXPECT_EQ(added.find("SUCCEEDED"), c.line != nullptr ? added.find(c.line) : std::string::npos);
    EXPECT_EQ(added.find("FAILED"), std::string::npos);
  }
}

// A master list signed by a certificate registered only as a DS: the signer
// is found when the search goes on in the DS list.
TEST_F(PAStoreTest, MasterListSignedByADsIsFoundOnTheDsRetry) {
  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  EVP_PKEY* signerKey = EVP_EC_gen("P-256");
  X509* ca = MakeRoleCertificate("CSCA retry", nullptr, caKey, caKey, true, 1);
  X509* signer = MakeRoleCertificate("Signer as DS", ca, signerKey, caKey, false, 2);
  // The list: version 0 and the CSCA itself, signed without certificates.
  const Bytes caDer = CertificateDer(ca);
  const Bytes content = pkitest::Seq({pkitest::Int(0), pkitest::Tlv(0x31, caDer)});
  BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_BINARY | CMS_NOCERTS);
  ASSERT_NE(CMS_add1_signer(cms, signer, signerKey, EVP_sha256(), CMS_NOCERTS), nullptr);
  ASN1_OBJECT* type = OBJ_txt2obj("2.23.136.1.1.2", 1);
  CMS_set1_eContentType(cms, type);
  ASN1_OBJECT_free(type);
  ASSERT_EQ(CMS_final(cms, in, nullptr, CMS_BINARY), 1);
  unsigned char* p = nullptr;
  const int n = i2d_CMS_ContentInfo(cms, &p);
  const Bytes list(p, p + n);
  OPENSSL_free(p);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, CertificateDer(signer), "signer"), 1u);
  ASSERT_EQ(store.List(ctDS).size(), 1u);
  ASSERT_EQ(AddEntry(store, prtMasterList, list, "ml"), 1u);
  store.ProcessLists(true);
  ASSERT_EQ(store.List(ctCSCA).size(), 1u) << "the list verified and its CSCA is registered";
  EXPECT_EQ(store.List(ctCSCA)[0].sourceName, "CSCA #1 ml");
  X509_free(signer);
  X509_free(ca);
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(signerKey);
}

// Issuer records: none without an issuer country; a lower-case country kept
// upper-case; the same CSCA twice counted twice and listed once; a look-up
// by names takes the first record of those names.
TEST_F(PAStoreTest, IssuerRecordsAndTheirOverview) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  auto make = [&](const Bytes& issuer, const Bytes& subject, uint8_t serial) {
    return HandCertificate::Make(issuer, subject, HandCertificate::Spki(key, true), serial, false, Bytes(20, serial),
                                 Bytes(20, 0x77), key);
  };
  using pkitest::Name;
  const Bytes lower = Name({{"2.5.4.6", "ut"}, {"2.5.4.3", "CSCA lower"}});
  const Bytes noCountry = Name({{"2.5.4.3", "CSCA nowhere"}});
  const Bytes subject = Name({{"2.5.4.6", "UT"}, {"2.5.4.5", "SN-7"}, {"2.5.4.3", "DS seven"}});
  const Bytes first = make(lower, subject, 1), second = make(lower, subject, 2), nowhere = make(noCountry, subject, 3);
  EVP_PKEY_free(key);
  ASSERT_EQ(AddEntry(store, prtCertificate, nowhere, "no country"), 1u);
  EXPECT_TRUE(store.IssuerStatistics().empty());
  ASSERT_EQ(AddEntry(store, prtCertificate, first, "first"), 1u);
  ASSERT_EQ(AddEntry(store, prtCertificate, first, "first again"), 1u);
  ASSERT_EQ(AddEntry(store, prtCertificate, second, "second"), 1u);
  const auto& stats = store.IssuerStatistics();
  ASSERT_EQ(stats.count(u"UT"), 1u);
  ASSERT_EQ(stats.at(u"UT").size(), 3u);
  EXPECT_EQ(stats.at(u"UT")[0].uniqueNumber, u"SN-7");
  EXPECT_EQ(stats.at(u"UT")[0].names, u"CSCA lower|DS seven");
  store.LogIssuerCountries();
  const std::string log = Text();
  const std::string d1 = stats.at(u"UT")[0].last5Sha1, d2 = stats.at(u"UT")[2].last5Sha1;
  const std::string pairs = d1 < d2 ? "SN-7 | " + d1 + ", SN-7 | " + d2 + ", " : "SN-7 | " + d2 + ", SN-7 | " + d1 + ", ";
  EXPECT_NE(log.find("count: 3; [id-deviceSerialNumbers | last5_sha1]: [" + pairs + "]"), std::string::npos) << log;
  // By names the first record, whatever the digest says.
  const PAStoreEntry* byNames = store.FindDSByIssuerRecord(u"UT", u"", d2, u"CSCA lower|DS seven");
  ASSERT_NE(byNames, nullptr);
  EXPECT_EQ(Last5Sha1Text(*byNames), d1);
}

// The store's certificate type names: the first role in the names' order.
TEST_F(PAStoreTest, TypeNameTakesTheFirstRoleInItsOrder) {
  auto c = Parse(ReadData("pki/ds_ec.der"));
  c->ds = 1;
  c->cscaLink = 1;
  c->csca = 1;
  EXPECT_STREQ(c->GetTypeName(), "CSCA");
  c->mls = 1;
  EXPECT_STREQ(c->GetTypeName(), "MLS");
  c->csca = c->cscaLink = c->mls = 0;
  EXPECT_STREQ(c->GetTypeName(), "DS");
  c->ds = 0;
  EXPECT_STREQ(c->GetTypeName(), "");
}

// An empty folder setting: the header and the folder line, nothing loaded.
TEST_F(PAStoreTest, EmptyFolderSettingLoadsNothing) {
  LoadLinkPki(true);
  store.Build("");
  for (int type = 1; type <= 11; ++type) EXPECT_TRUE(store.List(type).empty());
  const std::string log = Text();
  EXPECT_NE(log.find("====================  Building PA Certificate Store"), std::string::npos);
  EXPECT_NE(log.find("PA PKD: \t"), std::string::npos);
  EXPECT_EQ(log.find("candidate certificate files"), std::string::npos);
}

}  // namespace

namespace {

// The DER of a certificate's subject name.
Bytes SubjectDer(const Bytes& certificate) {
  const unsigned char* p = certificate.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(certificate.size()));
  unsigned char* out = nullptr;
  const int n = i2d_X509_NAME(X509_get_subject_name(x), &out);
  Bytes der(out, out + n);
  OPENSSL_free(out);
  X509_free(x);
  return der;
}

// Whether the entry belongs to one of the store's revocation lists.
bool InStoreLists(const TPACertificateStore& store, const TASN_RevokedCertificate* entry) {
  for (const auto& crl : store.Crls())
    for (const auto& e : crl->tbsCertList->revokedCertificates)
      if (e.get() == entry) return true;
  return false;
}

// A list that the refresh drops for its failed signature revoked the CSCA
// that signs another list while that list's chain was searched: the kept
// list's chain links to no entry of the dropped list, and a second refresh
// writes that chain again.
TEST_F(PAStoreTest, DroppedCrlLeavesNoRevocationLinkBehind) {
  using namespace pkitest;
  store.options.trustedPKD = true;
  const Bytes cscaDer = ReadData("pki/csca_ec.der");
  ASSERT_EQ(AddEntry(store, prtCertificate, cscaDer, "csca"), 1u);
  ASSERT_EQ(AddEntry(store, prtCrl, ReadData("pki/crl_v2.der"), "good"), 1u);
  auto csca = Parse(cscaDer);
  const ASN_DER_Value& serial = *csca->tbsCertificate->serialNumber;
  const Bytes time = pkitest::Text(0x17, "250101000000Z");
  const Bytes algorithm = Seq({Oid("1.2.840.10045.4.3.2")});
  const Bytes tbs = Seq({Int(1), algorithm, SubjectDer(cscaDer), time, time,
                         Seq({Seq({Tlv(0x02, Bytes(serial.value, serial.value + serial.valueLength)), time})})});
  ASSERT_EQ(AddEntry(store, prtCrl, Seq({tbs, algorithm, Tlv(0x03, {0x00, 0x30, 0x00})}), "forged"), 1u);
  store.ProcessLists(true);
  ASSERT_EQ(store.Crls().size(), 1u);
  ASSERT_EQ(store.Crls()[0]->fileName, "good");
  ASSERT_FALSE(store.Crls()[0]->chainCertificates.empty());
  for (const auto& c : store.Crls()[0]->chainCertificates)
    EXPECT_TRUE(c->revocationEntry == nullptr || InStoreLists(store, c->revocationEntry)) << c->fileName;
  store.ProcessLists(true);
  EXPECT_EQ(store.Crls().size(), 1u);
}

// A result's description of a revoked certificate points to the entry of
// the list's description; a later refresh keeps that entry in place.
TEST_F(PAStoreTest, RefreshKeepsTheRevokedEntriesThatDescriptionsPointTo) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  ASSERT_EQ(AddEntry(store, prtCrl, ReadData("pki/crl_v2.der"), "crl"), 1u);
  store.ProcessLists(false);
  ASSERT_EQ(store.Crls().size(), 1u);
  auto revoked = Parse(ReadData("pki/ds_revoked.der"));
  store.BuildChain(*revoked);
  ASSERT_NE(revoked->revocationEntry, nullptr);
  RFIDCertificateEx* description = RFIDCertificateEx_FromCertificate(new RFIDCertificateEx{}, revoked.get());
  ASSERT_NE(description->RevocationInfo, nullptr);
  for (int refresh = 0; refresh < 2; ++refresh) {
    store.ProcessLists(refresh == 1);
    ASSERT_EQ(store.Crls().size(), 1u);
    const RFIDCrlEx* list = store.Crls()[0]->description;
    ASSERT_NE(list, nullptr);
    bool found = false;
    for (uint32_t i = 0; list->RevokedCertificates != nullptr && i < list->RevokedCertificates->Count; ++i)
      found = found || RFIDList_At(list->RevokedCertificates, i) == description->RevocationInfo;
    ASSERT_TRUE(found) << "refresh " << refresh;
    EXPECT_EQ(description->RevocationInfo->Owner_CRL, list);
    EXPECT_EQ(list->PA_Status, 1u);
  }
  RFIDCertificateEx_Free(description);
}

}  // namespace

namespace {

// The lines before the first signature check that follows the title line.
std::string LineBeforeCheckAfter(const std::vector<std::string>& lines, const std::string& title) {
  size_t i = 0;
  while (i < lines.size() && lines[i].find(title) == std::string::npos) ++i;
  while (i < lines.size() && lines[i].find("Performing Certificate Signature Check") == std::string::npos) ++i;
  return i > 0 && i < lines.size() ? lines[i - 1] : std::string("<none>");
}

// The chain reports write every certificate from the root down; the root's
// dump ends with an empty line, the signer's with the separator.
TEST_F(PAStoreTest, ChainReportsCloseTheSignersDumpWithTheSeparator) {
  store.options.trustedPKD = true;
  ASSERT_EQ(AddEntry(store, prtCertificate, ReadData("pki/csca_ec.der"), "csca"), 1u);
  ASSERT_EQ(AddEntry(store, prtCrl, ReadData("pki/crl_v2.der"), "crl"), 1u);
  Sod sod(ReadData("pki/sod_ec.der"));
  ASSERT_EQ(store.CheckSignerInfo(sod.sd.get(), sod.signer(), ""), 1);
  store.ProcessLists(true);
  const std::vector<std::string> lines = Lines();
  const struct {
    const char* title;
    bool separator;
  } cases[] = {{"Certificate #1/2 (CSCA Certificate)", false},
               {"Certificate #2/2 (DS Certificate)", true},
               {"Certificate #1/1 (CSCA Certificate)", true}};  // the revocation list's signer
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string before = LineBeforeCheckAfter(lines, c.title);
    if (c.separator) EXPECT_NE(before.find(std::string(84, '=')), std::string::npos) << before;
    else EXPECT_EQ(before.find_first_not_of(' '), std::string::npos) << before;
  }
}

}  // namespace

namespace {

// The certificates a document brought leave the store with their issuer
// records: a record of a removed DS neither stays behind for every document
// read nor answers a look-up in place of a DS of the same names that the
// store holds.
TEST_F(PAStoreTest, RemovedCertificatesTakeTheirIssuerRecords) {
  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* ca = MakeRoleCertificate("CSCA records", nullptr, caKey, caKey, true, 1);
  X509* fromDocument = MakeRoleCertificate("DS records", ca, key, caKey, false, 2);
  X509* fromPkd = MakeRoleCertificate("DS records", ca, key, caKey, false, 3);
  ASSERT_EQ(AddEntry(store, prtCertificate, CertificateDer(ca), "csca"), 1u);
  for (int document = 0; document < 2; ++document) {
    ASSERT_EQ(AddEntry(store, prtCertificate, CertificateDer(fromDocument), "sod", coSecurityObject), 1u);
    store.RemoveByOrigin(coSecurityObject);
  }
  ASSERT_EQ(store.IssuerStatistics().count(u"UT"), 1u);
  EXPECT_EQ(store.IssuerStatistics().at(u"UT").size(), 1u) << "the CSCA's record only";
  ASSERT_EQ(AddEntry(store, prtCertificate, CertificateDer(fromPkd), "pkd"), 1u);
  const PAStoreEntry* found = store.FindDSByIssuerRecord(u"UT", u"", "", u"CSCA records|DS records");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->sourceName, "pkd");
  for (X509* x : {ca, fromDocument, fromPkd}) X509_free(x);
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(key);
}

}  // namespace
