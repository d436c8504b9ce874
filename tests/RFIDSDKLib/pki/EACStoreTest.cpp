// The terminal-authentication store over the CV chains of tests/data/cvc
// (scripts/gen_cv_chains.sh): folder loading with keys beside the files,
// PKD resources (CV certificates, LDIF, CVCA master lists), the chain build
// in full and session mode, duplicates and the session clean-up.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "RFIDSDKLib/ChipLogFixture.h"
#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/rfid_codes.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes Cvc(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/cvc/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Extra(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/eacstore/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string EacBase64(const Bytes& b) {
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  out.resize(static_cast<size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), static_cast<int>(b.size()))));
  return out;
}

std::string EacPem(const Bytes& der, const char* label) {
  const std::string b64 = EacBase64(der);
  std::string out = std::string("-----BEGIN ") + label + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}
void Write(const fs::path& path, const std::string& text) { Write(path, Bytes(text.begin(), text.end())); }

// The IS certificate with its role OID turned into the AT OID, whose CHAT
// then has the wrong length.
Bytes BrokenChat() {
  Bytes b = Cvc("is_ec.cvcert");
  const Bytes isOid = pkitest::Oid("0.4.0.127.0.7.3.1.2.1");
  auto at = std::search(b.begin(), b.end(), isOid.begin(), isOid.end());
  EXPECT_NE(at, b.end());
  if (at != b.end()) *(at + static_cast<long>(isOid.size()) - 1) = 0x02;
  return b;
}

// A CMS ContentInfo around the content, unsigned (the store checks shape
// only).
Bytes ContentInfo(const char* contentType, const Bytes& content, size_t signedDataElements = 4) {
  Bytes octets = pkitest::Tlv(0x04, content);
  Bytes signedData = pkitest::Cat({pkitest::Int(3), pkitest::Set({}),
                                   pkitest::Seq({pkitest::Oid(contentType), pkitest::Tlv(0xA0, octets)}),
                                   pkitest::Set({})});
  for (size_t i = 4; i < signedDataElements; ++i) signedData = pkitest::Cat({signedData, pkitest::Set({})});
  return pkitest::Seq({pkitest::Oid("1.2.840.113549.1.7.2"), pkitest::Tlv(0xA0, pkitest::Tlv(0x30, signedData))});
}

struct EacResource {
  PKDResourceData r{};
  std::string name;
  Bytes data;
  EacResource(uint32_t type, Bytes bytes, std::string n) : name(std::move(n)), data(std::move(bytes)) {
    r.Origin = 1;
    r.SourceName = name.data();
    r.ResourceType = type;
    r.Status = 1;
    r.Length = static_cast<uint32_t>(data.size());
    r.Data = data.data();
  }
};

class EACStoreTest : public rfidtest::ChipLogFixture {
 protected:
  EACStoreTest() : ChipLogFixture(u"EACStoreTest") {}
  void SetUp() override {
    ChipLogFixture::SetUp();
    pkd_ = dir_ / "pkd";
    fs::create_directories(pkd_);
  }
  uint32_t Add(uint32_t type, const Bytes& bytes, const std::string& name) {
    EacResource res(type, bytes, name);
    return store_.AddResource(&res.r);
  }
  // One certificate with its key appended, as one type-1 resource.
  uint32_t AddCv(const std::string& stem, bool key, const std::string& name) {
    Bytes b = Cvc(stem + ".cvcert");
    if (key) {
      const Bytes k = Cvc(stem + ".pkcs8");
      b.insert(b.end(), k.begin(), k.end());
    }
    return Add(1, b, name);
  }
  void AddEcPki(const std::string& name) {
    for (const char* stem : {"cvca_ec", "cvca_ec_link", "dv_ec"}) ASSERT_EQ(AddCv(stem, false, name), 1u);
    ASSERT_EQ(AddCv("is_ec", true, name), 1u);
  }
  std::vector<std::string> Chrs(const TCVCertificateChain* chain) {
    std::vector<std::string> out;
    for (const TCVCertificate* c : chain->certificates) out.push_back(c->chr);
    return out;
  }
  const TCVCertificate* Find(const std::string& chr) {
    for (const auto& c : store_.certificates)
      if (c->chr == chr) return c.get();
    return nullptr;
  }

  fs::path pkd_;
  TEACCertificateStore store_;
  std::vector<const TCVCertificateChain*> found_;
};

TEST_F(EACStoreTest, ResourcesAreCheckedAndRegistered) {
  EacResource bad(2, Cvc("dv_ec.cvcert"), "x");
  for (uint32_t type : {0u, 2u, 4u, 7u, 10u}) {
    bad.r.ResourceType = type;
    EXPECT_EQ(store_.AddResource(&bad.r), 0x80010004u) << type;
  }
  EXPECT_EQ(store_.AddResource(nullptr), 0x80010004u);
  bad.r.ResourceType = 1;
  bad.r.Length = 0;
  EXPECT_EQ(store_.AddResource(&bad.r), 0x80010004u);

  // A CHAT of the wrong length: reported by the next build, then freed.
  EXPECT_EQ(Add(1, BrokenChat(), "broken.cvcert"), 1u);
  EXPECT_TRUE(store_.certificates.empty());
  ASSERT_EQ(store_.incorrect.size(), 1u);
  EXPECT_EQ(store_.incorrect[0]->status, errLDS_CV_Certificate_CHAT_IncorrectData);
  store_.BuildChains(false, true);
  EXPECT_TRUE(store_.incorrect.empty());
  const std::string log = Text();
  EXPECT_NE(log.find("Incorrect/incomplete CV-certificate object(s)"), std::string::npos);
  EXPECT_NE(log.find("broken.cvcert"), std::string::npos);

  // A terminal without its key is registered with the missing-key status,
  // and the line is written although the log switch is off.
  const uint8_t gate = RFIDLogGate;
  RFIDLogGate = 0;
  EXPECT_EQ(AddCv("is_ec", false, "nokey.cvcert"), 1u);
  EXPECT_EQ(RFIDLogGate, 0);
  RFIDLogGate = gate;
  ASSERT_EQ(store_.certificates.size(), 1u);
  EXPECT_EQ(store_.certificates[0]->status, errLDS_CV_Certificate_PrivateKey_Missing);
  EXPECT_EQ(store_.certificates[0]->fileName, "nokey.cvcert");
  EXPECT_NE(Text().find("Error: Missing corresponding Private Key .pkcs8 file."), std::string::npos);
}

TEST_F(EACStoreTest, FullModeChainsFromOneFolder) {
  // C1, link C1->C2, DV under C2, terminal under the DV: the link candidate
  // gives [C1, link, DV, IS] under C1, the DV candidate [DV, IS] under C2.
  for (const char* stem : {"cvca_ec", "cvca_ec_link", "dv_ec", "is_ec"})
    fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "cvc" / (std::string(stem) + ".cvcert"), pkd_ / (std::string(stem) + ".cvcert"));
  fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "cvc" / "is_ec.pkcs8", pkd_ / "is_ec.pkcs8");
  // A ".pem" beside it is not read when a ".pkcs8" exists.
  Write(pkd_ / "is_ec.pem", EacPem(Bytes{0x30, 0x03, 0x02, 0x01, 0x00}, "PRIVATE KEY"));
  store_.Build(pkd_.string());
  ASSERT_EQ(store_.certificates.size(), 4u);
  EXPECT_EQ(Find("UTISEC00001")->status, 1u);
  ASSERT_TRUE(store_.FindChains("UTCVCAEC00001", found_));
  ASSERT_EQ(found_.size(), 1u);
  EXPECT_EQ(Chrs(found_[0]),
            (std::vector<std::string>{"UTCVCAEC00001", "UTCVCAEC00002", "UTDVEC00001", "UTISEC00001"}));
  ASSERT_TRUE(store_.FindChains("UTCVCAEC00002", found_));
  EXPECT_EQ(Chrs(found_[0]), (std::vector<std::string>{"UTDVEC00001", "UTISEC00001"}));
  EXPECT_FALSE(store_.FindChains("utcvcaec00001", found_)) << "references compare case-sensitively";
  EXPECT_TRUE(found_.empty());
  EXPECT_EQ(Find("UTCVCAEC00001")->chainRefs, 2) << "root and anchor are both offered";
  const std::string log = Text();
  EXPECT_NE(log.find("Found    4 candidate certificate files."), std::string::npos);
  EXPECT_NE(log.find("Successfully registered    2 unique CV-certificate chain(s)."), std::string::npos);
}

TEST_F(EACStoreTest, PemKeysInFixedLabelOrder) {
  fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "cvc" / "is_ec.cvcert", pkd_ / "is_ec.cvcert");
  // An EC block (not a key of this certificate) before the PKCS#8 block.
  const Bytes pkcs8 = Cvc("is_ec.pkcs8");
  Write(pkd_ / "is_ec.pem",
        EacPem(Bytes{0x30, 0x03, 0x02, 0x01, 0x01}, "EC PRIVATE KEY") + EacPem(pkcs8, "PRIVATE KEY"));
  store_.Build(pkd_.string());
  ASSERT_EQ(store_.certificates.size(), 1u);
  EXPECT_EQ(store_.certificates[0]->status, 1u);
  EXPECT_EQ(store_.certificates[0]->privateKeyData, pkcs8);
}

TEST_F(EACStoreTest, MissingFolderLeavesStoreEmpty) {
  AddEcPki("a");
  store_.Build((dir_ / "absent").string());
  EXPECT_TRUE(store_.certificates.empty());
  EXPECT_TRUE(store_.chains.empty());
  EXPECT_NE(Text().find("EAC PKD : "), std::string::npos);
}

TEST_F(EACStoreTest, LdifEntriesAndTheLostLastEntry) {
  auto entry = [](const std::string& cn, const Bytes& der) {
    const std::string b64 = EacBase64(der);
    std::string text = "dn: cn=" + cn + ",o=test\ncn: " + cn + "\nCvCertificateData:: " + b64.substr(0, 60) + "\n";
    for (size_t i = 60; i < b64.size(); i += 60) text += " " + b64.substr(i, 60) + "\n";
    return text;
  };
  const std::string ldif = entry("root", Cvc("cvca_ec.cvcert")) + "\n" + entry("dv", Cvc("dv_ec.cvcert")) + "\n" +
                           entry("link", Cvc("cvca_ec_link.cvcert"));  // no ending line
  EXPECT_EQ(Add(8, Bytes(ldif.begin(), ldif.end()), "(ICAO PKD eac.ldif) "), 1u);
  ASSERT_EQ(store_.certificates.size(), 2u);
  EXPECT_EQ(store_.certificates[0]->chr, "UTCVCAEC00001");
  EXPECT_EQ(store_.certificates[0]->fileName, "CV (ICAO PKD eac.ldif) root_0");
  EXPECT_EQ(store_.certificates[1]->fileName, "CV (ICAO PKD eac.ldif) dv_1");
}

TEST_F(EACStoreTest, FolderWithLdifBelowChainsAcrossSourceNames) {
  // The terminal as a file with its key at the top, its CVCA, link and DV
  // as LDIF entries one folder below: every certificate has its own source
  // name, and full mode still chains them.
  fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "cvc" / "is_ec.cvcert", pkd_ / "is_ec.cvcert");
  fs::copy_file(fs::path(TAVRIN_TEST_DATA_DIR) / "cvc" / "is_ec.pkcs8", pkd_ / "is_ec.pkcs8");
  fs::create_directories(pkd_ / "sub");
  std::string ldif;
  for (const char* stem : {"cvca_ec", "cvca_ec_link", "dv_ec"})
    ldif += std::string("dn: cn=") + stem + ",o=test\ncn: " + stem + "\nCvCertificateData:: " +
            EacBase64(Cvc(std::string(stem) + ".cvcert")) + "\n\n";
  Write(pkd_ / "sub" / "eac.ldif", ldif);
  // A link back to the top folder is not walked again.
  fs::create_directory_symlink(pkd_, pkd_ / "sub" / "loop");
  store_.Build(pkd_.string());
  ASSERT_EQ(store_.certificates.size(), 4u) << "every file is loaded once";
  EXPECT_EQ(Find("UTISEC00001")->fileName, (pkd_ / "is_ec.cvcert").string());
  EXPECT_EQ(Find("UTISEC00001")->status, 1u);
  EXPECT_EQ(Find("UTDVEC00001")->fileName, "CV (ICAO PKD eac.ldif) dv_ec_2");
  ASSERT_TRUE(store_.FindChains("UTCVCAEC00001", found_));
  EXPECT_EQ(Chrs(found_[0]),
            (std::vector<std::string>{"UTCVCAEC00001", "UTCVCAEC00002", "UTDVEC00001", "UTISEC00001"}));
  const std::string log = Text();
  EXPECT_NE(log.find("Found    1 candidate certificate files."), std::string::npos) << log;
  EXPECT_NE(log.find("Found    1 LDIF files."), std::string::npos);
  EXPECT_NE(log.find("Private Key  :  \t" + (pkd_ / "is_ec.pkcs8").string()), std::string::npos);
}

TEST_F(EACStoreTest, CvcaMasterLists) {
  const Bytes content = pkitest::Seq({pkitest::Int(0), pkitest::Set({Cvc("cvca_ec.cvcert"), Cvc("cvca_rsa.cvcert")})});
  EXPECT_EQ(Add(9, ContentInfo("2.23.136.1.1.2", content), "ml"), 1u);
  ASSERT_EQ(store_.certificates.size(), 2u);
  EXPECT_EQ(store_.certificates[1]->fileName, "CV ml 1");
  EXPECT_EQ(store_.certificates[1]->chr, "UTCVCARSA0001");
  // Another content type: nothing added, 1.
  EXPECT_EQ(Add(9, ContentInfo("2.23.136.1.1.1", content), "other"), 1u);
  EXPECT_EQ(store_.certificates.size(), 2u);
  // Shapes that do not match: 255.
  const Bytes three = pkitest::Seq({pkitest::Int(0), pkitest::Set({}), pkitest::Int(1)});
  EXPECT_EQ(Add(9, ContentInfo("2.23.136.1.1.2", three), "three"), 255u);
  EXPECT_EQ(Add(9, ContentInfo("2.23.136.1.1.2", content, 7), "seven"), 255u);
  EXPECT_EQ(Add(9, pkitest::Seq({pkitest::Int(1)}), "flat"), 255u);
  EXPECT_EQ(Add(9, Bytes{0x30, 0x05, 0x01}, "torn"), 255u);
  EXPECT_EQ(store_.certificates.size(), 2u);
}

TEST_F(EACStoreTest, SecondSetGivesDuplicateChains) {
  AddEcPki("first");
  AddEcPki("second");
  ASSERT_EQ(store_.certificates.size(), 8u);
  store_.BuildChains(false, true);
  // Without a per-source restriction both sets' candidates walk to the
  // first copies: the second set's chains equal the first set's and go.
  ASSERT_EQ(store_.chains.size(), 2u);
  for (const auto& chain : store_.chains)
    for (const TCVCertificate* c : chain->certificates) EXPECT_EQ(c->fileName, "first");
  EXPECT_EQ(store_.certificates.size(), 8u) << "the second copies stay outside any chain";
  // Two offers per link chain, one taken back for the removed duplicate.
  EXPECT_EQ(Find("UTCVCAEC00001")->chainRefs, 3);
  EXPECT_FALSE(Find("UTCVCAEC00001")->toRemove);
  EXPECT_NE(Text().find("DUPLICATING entries:"), std::string::npos);
}

TEST_F(EACStoreTest, SameCertificatesTwiceUnderOneName) {
  AddEcPki("one");
  AddEcPki("one");
  store_.BuildChains(false);
  EXPECT_EQ(store_.chains.size(), 2u);
  // The copies were found by neither candidate's walk: the later chains
  // reuse the first copies and are removed; the copies stay registered.
  EXPECT_EQ(store_.certificates.size(), 8u);
}

TEST_F(EACStoreTest, DvWithoutTerminalIsRetried) {
  // A second DV under C2 without any terminal comes first in the DV list:
  // it is dropped for this build and the candidate retried with the next.
  ASSERT_EQ(Add(1, Extra("dv2_ec.cvcert"), "dv2"), 1u);
  AddEcPki("b");
  store_.BuildChains(false);
  ASSERT_TRUE(store_.FindChains("UTCVCAEC00001", found_));
  EXPECT_EQ(Chrs(found_[0]),
            (std::vector<std::string>{"UTCVCAEC00001", "UTCVCAEC00002", "UTDVEC00001", "UTISEC00001"}));
  EXPECT_NE(Find("UTDVEC00002"), nullptr) << "the DV stays registered";
}

TEST_F(EACStoreTest, SessionChainAnchoredAtPkdRoot) {
  ASSERT_EQ(AddCv("cvca_ec", false, "pkd"), 1u);
  store_.BuildChains(false);
  EXPECT_TRUE(store_.chains.empty());
  for (const char* stem : {"cvca_ec_link", "dv_ec", "is_ec"}) {
    std::unique_ptr<TCVCertificate> c = std::make_unique<TCVCertificate>();
    const Bytes b = Cvc(std::string(stem) + ".cvcert");
    const Bytes k = std::string(stem) == "is_ec" ? Cvc("is_ec.pkcs8") : Bytes();
    c->Parse(b.data(), b.size(), k.empty() ? nullptr : k.data(), k.size());
    ASSERT_TRUE(store_.Register(c, true));
  }
  store_.BuildChains(true);
  ASSERT_TRUE(store_.FindChains("UTCVCAEC00001", found_));
  EXPECT_EQ(Chrs(found_[0]),
            (std::vector<std::string>{"UTCVCAEC00001", "UTCVCAEC00002", "UTDVEC00001", "UTISEC00001"}));
  store_.RemoveSessionCertificates();
  EXPECT_TRUE(store_.chains.empty());
  EXPECT_TRUE(store_.certificates.empty()) << "a PKD root that anchored only the session chain goes with it";
}

TEST_F(EACStoreTest, SessionModeIgnoresPkdLinks) {
  // A PKD link counts as not found: the session DV under C2 then forms no
  // chain under C1, only its own [DV, IS] under C2.
  ASSERT_EQ(AddCv("cvca_ec_link", false, "pkd"), 1u);
  for (const char* stem : {"dv_ec", "is_ec"}) {
    auto c = std::make_unique<TCVCertificate>();
    const Bytes b = Cvc(std::string(stem) + ".cvcert");
    const Bytes k = std::string(stem) == "is_ec" ? Cvc("is_ec.pkcs8") : Bytes();
    c->Parse(b.data(), b.size(), k.empty() ? nullptr : k.data(), k.size());
    ASSERT_TRUE(store_.Register(c, true));
  }
  store_.BuildChains(true);
  EXPECT_FALSE(store_.FindChains("UTCVCAEC00001", found_));
  ASSERT_TRUE(store_.FindChains("UTCVCAEC00002", found_));
  EXPECT_EQ(Chrs(found_[0]), (std::vector<std::string>{"UTDVEC00001", "UTISEC00001"}));
}

TEST_F(EACStoreTest, SharedAnchorStaysAfterSessionCleanUp) {
  AddEcPki("pkd");
  store_.BuildChains(false);
  ASSERT_EQ(store_.chains.size(), 2u);
  // The host brings a DV under C1 with its terminal.
  for (const char* stem : {"dv3_ec", "is3_ec"}) {
    auto c = std::make_unique<TCVCertificate>();
    const Bytes b = Extra(std::string(stem) + ".cvcert");
    const Bytes k = std::string(stem) == "is3_ec" ? Extra("is3_ec.pkcs8") : Bytes();
    c->Parse(b.data(), b.size(), k.empty() ? nullptr : k.data(), k.size());
    ASSERT_TRUE(store_.Register(c, true));
  }
  store_.BuildChains(true);
  ASSERT_EQ(store_.chains.size(), 3u);
  EXPECT_EQ(Chrs(store_.chains[2].get()), (std::vector<std::string>{"UTCVCAEC00001", "UTDVEC00003", "UTISEC00003"}));
  store_.RemoveSessionCertificates();
  EXPECT_EQ(store_.chains.size(), 2u);
  EXPECT_EQ(store_.certificates.size(), 4u) << "the shared root stays";
  EXPECT_NE(Find("UTCVCAEC00001"), nullptr);
  EXPECT_EQ(store_.SessionCertificateCount(), 0u);
}

TEST_F(EACStoreTest, SessionCertificatesOutsideChainsGoToo) {
  // A session DV without terminal forms no chain; it must not outlive the
  // document either.
  ASSERT_EQ(AddCv("cvca_ec", false, "pkd"), 1u);
  auto dv = std::make_unique<TCVCertificate>();
  const Bytes b = Cvc("dv_ec.cvcert");
  dv->Parse(b.data(), b.size(), nullptr, 0);
  ASSERT_TRUE(store_.Register(dv, true));
  store_.BuildChains(true);
  EXPECT_TRUE(store_.chains.empty());
  store_.RemoveSessionCertificates();
  ASSERT_EQ(store_.certificates.size(), 1u);
  EXPECT_EQ(store_.certificates[0]->chr, "UTCVCAEC00001");
}

TEST_F(EACStoreTest, ExtraFixturesReadAsOpenpaceShowsThem) {
  struct Case {
    const char* stem;
    const char* car;
    const char* chr;
    const char* role;  // cvc-print's role line
  } cases[] = {{"dv2_ec", "UTCVCAEC00002", "UTDVEC00002", "DV certificate"},
               {"dv3_ec", "UTCVCAEC00001", "UTDVEC00003", "DV certificate"},
               {"is3_ec", "UTDVEC00003", "UTISEC00003", "Terminal certificate"}};
  for (const Case& c : cases) {
    const Bytes shown = Extra(std::string(c.stem) + ".txt");
    const std::string text(shown.begin(), shown.end());
    EXPECT_NE(text.find(std::string("CAR: ") + c.car), std::string::npos) << c.stem;
    EXPECT_NE(text.find(std::string("CHR: ") + c.chr), std::string::npos) << c.stem;
    EXPECT_NE(text.find(c.role), std::string::npos) << c.stem;
    TCVCertificate parsed;
    const Bytes b = Extra(std::string(c.stem) + ".cvcert");
    const Bytes k = std::string(c.role) == "Terminal certificate" ? Extra(std::string(c.stem) + ".pkcs8") : Bytes();
    parsed.Parse(b.data(), b.size(), k.empty() ? nullptr : k.data(), k.size());
    EXPECT_EQ(parsed.status, 1u) << c.stem;
    EXPECT_EQ(parsed.car, c.car);
    EXPECT_EQ(parsed.chr, c.chr);
    EXPECT_EQ(parsed.IsDV(), std::string(c.role) == "DV certificate");
    EXPECT_EQ(parsed.IsTerminal(), std::string(c.role) == "Terminal certificate");
  }
}

TEST_F(EACStoreTest, CertificateWithoutChatIsInNoChain) {
  // The parser refuses such bytes; a certificate object without CHAT that
  // reaches the store stays registered outside every role list and chain.
  AddEcPki("pkd");
  auto bare = std::make_unique<TCVCertificate>();
  bare->hasCar = bare->hasChr = true;
  bare->car = "UTCVCAEC00002";
  bare->chr = "UTBARE00001";
  TCVCertificate* kept = bare.get();
  ASSERT_TRUE(store_.Register(bare, false));
  store_.BuildChains(false);
  EXPECT_EQ(store_.certificates.size(), 5u);
  EXPECT_EQ(store_.chains.size(), 2u);
  for (const auto* list : {&store_.cvca, &store_.links, &store_.dv, &store_.terminals})
    EXPECT_EQ(std::count(list->begin(), list->end(), kept), 0);
  for (const auto& chain : store_.chains)
    EXPECT_EQ(std::count(chain->certificates.begin(), chain->certificates.end(), kept), 0);
}

// openpace's cvc-print, run now over every CV fixture, shows what the
// stored print-outs show, and reads the same references, terminal type and
// role from each certificate as our parser.
TEST_F(EACStoreTest, CvcPrintReadsEveryFixtureAsWeDo) {
  const fs::path tool = "/usr/bin/cvc-print";
  if (!fs::exists(tool)) GTEST_SKIP() << "openpace's cvc-print is not installed";
  int seen = 0;
  for (const char* folder : {"cvc", "eacstore"}) {
    for (const auto& item : fs::directory_iterator(fs::path(TAVRIN_TEST_DATA_DIR) / folder)) {
      if (item.path().extension() != ".cvcert") continue;
      const fs::path file = item.path();
      std::string printed;
      if (FILE* pipe = ::popen(("'" + tool.string() + "' --cvc='" + file.string() + "' 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, n);
        ::pclose(pipe);
      }
      std::ifstream storedIn(fs::path(file).replace_extension(".txt"), std::ios::binary);
      const std::string stored((std::istreambuf_iterator<char>(storedIn)), {});
      EXPECT_EQ(printed, stored) << file;
      std::ifstream certificateIn(file, std::ios::binary);
      const Bytes bytes((std::istreambuf_iterator<char>(certificateIn)), {});
      TCVCertificate parsed;
      parsed.Parse(bytes.data(), bytes.size(), nullptr, 0);
      ASSERT_TRUE(parsed.chat) << file;
      EXPECT_NE(printed.find("  CAR: " + parsed.car + "\n"), std::string::npos) << file;
      EXPECT_NE(printed.find("  CHR: " + parsed.chr + "\n"), std::string::npos) << file;
      const char* type = parsed.chat->TerminalType() == 1   ? "    Inspection system\n"
                         : parsed.chat->TerminalType() == 2 ? "    Authentication terminal\n"
                         : parsed.chat->TerminalType() == 3 ? "    Signature terminal\n"
                                                            : "?";
      EXPECT_NE(printed.find(type), std::string::npos) << file;
      const int32_t role = parsed.chat->RoleBits();
      const char* roleLine = role == 3 ? "      CVCA certificate\n"
                             : role == 2 || role == 1 ? "      DV certificate\n"
                             : role == 0 ? "      Terminal certificate\n"
                                         : "?";
      EXPECT_NE(printed.find(roleLine), std::string::npos) << file;
      EXPECT_EQ(parsed.IsTerminal(), role == 0) << file;
      ++seen;
    }
  }
  EXPECT_GE(seen, 13);
}

TEST_F(EACStoreTest, EmptyStore) {
  store_.BuildChains(false, true);
  EXPECT_TRUE(store_.chains.empty());
  const std::string log = Text();
  EXPECT_NE(log.find("Successfully registered    0 unique CV-certificate chain(s)."), std::string::npos);
  EXPECT_NE(log.find("Successfully registered    0 CV-certificate object(s)."), std::string::npos);
  EXPECT_EQ(store_.FindByCAR(1, nullptr), nullptr);
  EXPECT_EQ(store_.FindByCAR(5, "UTCVCAEC00001"), nullptr);
}

}  // namespace
