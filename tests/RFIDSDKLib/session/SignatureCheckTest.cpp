// RFID_Command_CheckSignature with a certificate and key made here, the
// thread's result record, and the refusals of the parameter; the PA store's
// downloads of revocation lists from a local server.
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ChipFixture.h"
#include "FakeDataTransfer.h"
#include "LocalHttpServer.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_records.h"
#include "RFIDSDKLib/session/rfid_signature_check.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

#include <tinyxml2.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file in binary mode, so no byte of the DER is translated. A file that can't be
// opened gives an empty vector and no error here; the caller notices it through a later check.
Bytes PkiFile(const char* name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/pki/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

#pragma pack(push, 1)
// Packed, because the command gets this layout through a raw address. On a 64-bit target an entry
// takes 12 bytes, the length directly after the 8-byte pointer. The bytes are borrowed and have to
// outlive the call.
struct Entry {
  const uint8_t* data;
  uint32_t length;
};
// With packing, `entries` sits at offset 4, right behind the count; natural alignment on a 64-bit
// target would move it to offset 8.
struct EntryList {
  uint32_t count;
  const Entry* entries;
};
#pragma pack(pop)

// A P-256 key and a certificate for it: self-signed, or issued by another
// signer (then a CA certificate when `authority`).
struct Signer {
  // Made by the member initializer, so the key exists before the constructor body runs. The struct
  // owns it through a raw pointer and frees it in the destructor; hand a Signer on by pointer or
  // reference, since a copy would free the same key again.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Bytes certificate;
  // The plain form is a self-signed leaf that isn't an authority: serial 7, and no basic
  // constraints or key usage.
  Signer() : Signer(nullptr, false, "Signer") {}
  Signer(const Signer* issuer, bool authority, const char* commonName) {
    X509* x509 = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that may carry
    // extensions.
    X509_set_version(x509, 2);
    // Authorities share serial 1, so two of them with the same common name differ in their key and
    // what follows from it, not in name or serial.
    ASN1_INTEGER_set(X509_get_serialNumber(x509), authority ? 1 : 7);
    X509_gmtime_adj(X509_getm_notBefore(x509), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509), 3600L * 24 * 365);
    // Has to come before the extensions: the subject key identifier below is a hash of this public
    // key.
    X509_set_pubkey(x509, key);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("UT"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* issuerCertificate = nullptr;
    if (issuer != nullptr) {
      // The issuer keeps its certificate as DER, so it is parsed again here. d2i_X509 advances the
      // pointer it is given, hence the separate `p`. For a self-signed certificate
      // `issuerCertificate` stays null, which X509_free accepts.
      const unsigned char* p = issuer->certificate.data();
      issuerCertificate = d2i_X509(nullptr, &p, static_cast<long>(issuer->certificate.size()));
    }
    // Chaining compares this name with the issuer's subject, so it is taken from the issuer's
    // certificate and not built a second time.
    X509_set_issuer_name(x509, issuerCertificate != nullptr ? X509_get_subject_name(issuerCertificate) : name);
    X509V3_CTX ctx;
    // The context tells the extension builder whose keys to use: "hash" reads the subject's public
    // key, and "keyid:always" copies the issuer's subject key identifier.
    X509V3_set_ctx(&ctx, issuerCertificate != nullptr ? issuerCertificate : x509, x509, nullptr, nullptr, 0);
    // An extension that can't be built is left out without a failure. X509_add_ext stores its own
    // copy, so `ext` is freed here in any case.
    auto extend = [&](int nid, const char* value) {
      if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
        X509_add_ext(x509, ext, -1);
        X509_EXTENSION_free(ext);
      }
    };
    extend(NID_subject_key_identifier, "hash");
    if (issuerCertificate != nullptr) extend(NID_authority_key_identifier, "keyid:always");
    if (authority) {
      // A path length of 0 lets this authority issue end-entity certificates but no further
      // authority below it.
      extend(NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
      extend(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else if (issuer != nullptr) {
      extend(NID_key_usage, "critical,digitalSignature");
    }
    // Signing comes after the last change, because the signature covers the names, dates, key and
    // extensions set above; a field changed later would make it invalid.
    X509_sign(x509, issuer != nullptr ? issuer->key : key, EVP_sha256());
    X509_free(issuerCertificate);
    unsigned char* der = nullptr;
    // With a null `der`, i2d_X509 allocates the buffer itself, so it is released with OPENSSL_free
    // once the bytes are copied.
    const int length = i2d_X509(x509, &der);
    certificate.assign(der, der + length);
    OPENSSL_free(der);
    X509_free(x509);
  }
  ~Signer() { EVP_PKEY_free(key); }
  // Returns a DER-encoded ECDSA signature over the SHA-256 of the data. The first EVP_DigestSign
  // call, without a buffer, asks for the largest size; the second signs and sets the real length.
  // That length varies, for example 70 or 71 bytes where 72 were reserved, so the vector is cut to
  // it.
  Bytes Sign(const std::string& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    Bytes out(length);
    EVP_DigestSign(ctx, out.data(), &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    out.resize(length);
    EVP_MD_CTX_free(ctx);
    return out;
  }
};

// The tests share one chip state and one callback. The base set-up and Init run before the
// callback is installed, and a test that swaps the callback puts this one back.
class SignatureCheck : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    Init();
    rfid::SetCallbackFunc(&ChipFixture::Record);
  }
  // The entries go in a fixed order: signature, signed data, certificate and, optionally, the
  // algorithm name. `list` lives on this stack frame and so is valid just for the duration of Run,
  // while the result that `*out` points to is read by the tests afterwards.
  uint32_t Check(const std::vector<Entry>& entries, const RFIDSignatureCheckResult** out) {
    const EntryList list{static_cast<uint32_t>(entries.size()), entries.data()};
    return Run(RFID_Command_CheckSignature, reinterpret_cast<intptr_t>(&list), reinterpret_cast<intptr_t>(out));
  }
  // The EC CSCA and its version-2 revocation list (which revokes
  // ds_revoked.der) as PKD resources of the store, refreshed.
  void StoreCscaAndRevocationList(TPACertificateStore* store) {
    Bytes csca = PkiFile("csca_ec.der"), crl = PkiFile("crl_v2.der");
    std::string cscaName = "csca.der", crlName = "crl.der";
    PKDResourceData cscaResource{coPKD, cscaName.data(), prtCertificate, 1, static_cast<uint32_t>(csca.size()),
                                 csca.data()};
    PKDResourceData crlResource{coPKD, crlName.data(), prtCrl, 1, static_cast<uint32_t>(crl.size()), crl.data()};
    // A failed ASSERT leaves this helper but not the test that called it, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(store->AddResource(&cscaResource, false), 1u);
    ASSERT_EQ(store->AddResource(&crlResource, false), 1u);
    ASSERT_EQ(Run(RFID_Command_PKD_Refresh), 1u);
  }
  // Both overloads borrow the memory of their argument. A temporary such as Of(PkiFile(...)) works
  // inside a Check call because it lives until the full expression ends; keeping the Entry longer
  // would leave it dangling.
  static Entry Of(const Bytes& b) { return {b.data(), static_cast<uint32_t>(b.size())}; }
  static Entry Of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())}; }
  // GoogleTest builds a new fixture for each test, so every test gets its own key and certificate.
  Signer signer_;
};

TEST_F(SignatureCheck, LeafKeyVerifiesTheSignature) {
  const std::string data = "{\"a\":1}";
  const Bytes signature = signer_.Sign(data);
  const RFIDSignatureCheckResult* out = nullptr;
  // The answer and the trust in the chain are separate: the command returns 1 for a signature that
  // fits the leaf key, and what is wrong with the chain is listed in Notifications.
  EXPECT_EQ(Check({Of(signature), Of(data), Of(signer_.certificate)}, &out), 1u)
      << "the signature answers, even with an untrusted chain";
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Signature.Status, 1u);
  EXPECT_EQ(out->Certificate.Length, signer_.certificate.size());
  EXPECT_EQ(out->DataToSign.Length, data.size());
  ASSERT_NE(out->CertificateChain, nullptr);
  EXPECT_EQ(out->CertificateChain->Count, 1u);
  ASSERT_NE(out->Notifications, nullptr);
  std::vector<uint64_t> codes(out->Notifications->Items, out->Notifications->Items + out->Notifications->Count);
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0x90000116u), codes.end())
      << "a self-signed leaf is its own untrusted root";
  EXPECT_EQ(notes().back(), std::make_pair(0xA0386u, static_cast<intptr_t>(1)));

  const std::string es256 = "ES256";
  EXPECT_EQ(Check({Of(signature), Of(data), Of(signer_.certificate), Of(es256)}, &out), 1u);
  // The name ES256 comes back as the object identifier of ECDSA with SHA-256.
  EXPECT_STREQ(out->Reserved.Data, "1.2.840.10045.4.3.2");
}

// Two kinds of answer are told apart: RFID_Error_Failed for a check that can't succeed with the
// given contents, and RFID_Error_InvalidParameter for a list with too few entries or an empty one.
TEST_F(SignatureCheck, FailuresAndRefusals) {
  const std::string data = "payload";
  const Bytes signature = signer_.Sign(data);
  const std::string other = "payload!";
  const RFIDSignatureCheckResult* out = nullptr;
  EXPECT_EQ(Check({Of(signature), Of(other), Of(signer_.certificate)}, &out), RFID_Error_Failed);
  // The result record is filled in on failure too, so the status can be read after an error
  // answer.
  EXPECT_NE(out->Signature.Status, 1u);
  const std::string hs256 = "HS256";
  EXPECT_EQ(Check({Of(signature), Of(data), Of(signer_.certificate), Of(hs256)}, &out), RFID_Error_Failed)
      << "only the three ES names";
  const Bytes garbage{0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_EQ(Check({Of(signature), Of(data), Of(garbage)}, &out), RFID_Error_Failed);
  EXPECT_EQ(out->Signature.Status, 0x80000035u) << "no certificate to verify with";
  EXPECT_EQ(Check({Of(signature), Of(data)}, &out), RFID_Error_InvalidParameter) << "two entries";
  EXPECT_EQ(Check({Of(signature), Of(Bytes()), Of(signer_.certificate)}, &out), RFID_Error_InvalidParameter);
  EXPECT_EQ(Check({Of(signature), Of(data), Of(signer_.certificate)}, nullptr), 1u) << "no output: 1 at once";
}

// With the CSCA in the store as a trusted PKD certificate, the leaf chains
// to it: two descriptions, leaf first and linked to its issuer, and no trust
// finding. Without it the leaf's issuer is missing.
TEST_F(SignatureCheck, ChainFromTheStore) {
  const Signer csca(nullptr, true, "Test CSCA");
  const Signer ds(&csca, false, "Test DS");
  const std::string data = "document data";
  const Bytes signature = ds.Sign(data);
  const RFIDSignatureCheckResult* out = nullptr;
  // Captures `out` by reference, so it reads the result of the latest Check. The items are copied
  // into a vector, which stays usable when a later check replaces the result.
  auto codes = [&out] {
    return std::vector<uint64_t>(out->Notifications->Items, out->Notifications->Items + out->Notifications->Count);
  };
  // The store doesn't hold the CSCA yet: the signature verifies, but the chain stops at the leaf
  // with the single finding 0x90000117.
  ASSERT_EQ(Check({Of(signature), Of(data), Of(ds.certificate)}, &out), 1u);
  EXPECT_EQ(out->CertificateChain->Count, 1u);
  EXPECT_EQ(codes(), std::vector<uint64_t>{0x90000117u});

  RFIDChip().settings.trustedPKD = true;
  Bytes der = csca.certificate;
  std::string name = "csca.der";
  PKDResourceData resource{coPKD, name.data(), prtCertificate, 1, static_cast<uint32_t>(der.size()), der.data()};
  TPACertificateStore* store = RFIDPAStore();
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->AddResource(&resource, false), 1u);
  // Emptied so that the last note examined below surely comes from the second check.
  notes().clear();
  ASSERT_EQ(Check({Of(signature), Of(data), Of(ds.certificate)}, &out), 1u);
  ASSERT_EQ(out->CertificateChain->Count, 2u);
  const auto* leaf = reinterpret_cast<const RFIDCertificateEx*>(out->CertificateChain->Items[0]);
  const auto* root = reinterpret_cast<const RFIDCertificateEx*>(out->CertificateChain->Items[1]);
  // The link is a pointer to the very description that stands second in the chain, not to an equal
  // copy.
  EXPECT_EQ(leaf->IssuerCertificate, root);
  EXPECT_EQ(root->Type, static_cast<uint32_t>(ctCSCA));
  EXPECT_TRUE(codes().empty());
  EXPECT_EQ(notes().back(), std::make_pair(0xA0386u, static_cast<intptr_t>(1)));

  // A leaf from another CSCA of the same name (another key identifier) is
  // not chained to the stored one.
  const Signer stranger(nullptr, true, "Test CSCA");
  // The authority key identifier here is the hash of the stranger's key. The stored CSCA has the
  // same subject name but another identifier, so the result equals that of a missing issuer: one
  // certificate and 0x90000117.
  const Signer forged(&stranger, false, "Test DS");
  const Bytes forgedSignature = forged.Sign(data);
  EXPECT_EQ(Check({Of(forgedSignature), Of(data), Of(forged.certificate)}, &out), 1u)
      << "the answer is the leaf key's; the chain is a finding";
  const auto found = codes();
  EXPECT_EQ(found, std::vector<uint64_t>{0x90000117u});
  EXPECT_EQ(out->CertificateChain->Count, 1u);
}

// A document signer of the store found by its identity.
TEST_F(SignatureCheck, CertificateByIdentity) {
  const Signer csca(nullptr, true, "Test CSCA");
  const Signer ds(&csca, false, "Test DS");
  Bytes der = ds.certificate;
  std::string name = "ds.der";
  PKDResourceData resource{coPKD, name.data(), prtCertificate, 1, static_cast<uint32_t>(der.size()), der.data()};
  TPACertificateStore* store = RFIDPAStore();
  ASSERT_EQ(store->AddResource(&resource, false), 1u);
  // The certificate is filed as a document signer although its CSCA was never added to the store.
  ASSERT_EQ(store->List(ctDS).size(), 1u);
  const std::string sha1 = Last5Sha1Text(store->List(ctDS)[0]);
  // The country is mandatory: without it the answer is RFID_Error_InvalidParameter, as for text
  // that isn't a JSON object. The country alone selects nothing; it needs the hash, or the issuer
  // and subject names, beside it. A well-formed identity without a match gives
  // RFID_Error_NotAvailable.
  struct Case {
    std::string json;
    uint32_t answer;
  } cases[] = {
      {R"({"countryCode":"UT","sha1":")" + sha1 + R"("})", 1u},
      {R"({"countryCode":"UT","issuedBy":"Test CSCA","issuedTo":"Test DS"})", 1u},
      {R"({"countryCode":"UT","sha1":"0000000000"})", RFID_Error_NotAvailable},
      {R"({"countryCode":"XX","sha1":")" + sha1 + R"("})", RFID_Error_NotAvailable},
      {R"({"countryCode":"UT"})", RFID_Error_NotAvailable},
      {R"({"sha1":")" + sha1 + R"("})", RFID_Error_InvalidParameter},
      {"[1]", RFID_Error_InvalidParameter},
      {"{not json", RFID_Error_InvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Starts with stale bytes to prove that a failed search empties the output and doesn't leave
    // {1, 2, 3} in it.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(RFIDCertificate_FindByIdentity(c.json.c_str(), out), c.answer);
    EXPECT_EQ(out, c.answer == 1 ? ds.certificate : std::vector<uint8_t>{});
  }
  std::vector<uint8_t> out;
  EXPECT_EQ(RFIDCertificate_FindByIdentity(nullptr, out), RFID_Error_InvalidParameter);
}

// The XML of a certificate description, as the result documents write it.
std::string CertificateXml(const RFIDCertificateEx* certificate) {
  TTavrinXMLDocument2 doc{u"", u"Root"};
  RFIDCertificateEx_WriteXml(certificate, doc.Root);
  // The second argument selects compact output without line breaks or indentation; the search for
  // adjacent Owner_CRL and FileName tags further down depends on that.
  tinyxml2::XMLPrinter printer(nullptr, true);
  doc.Root.Element->Accept(&printer);
  return printer.CStr();
}

// The host keeps the result of a check whose signer the store's revocation
// list revokes, then empties the store (or names a new store folder): the
// description of the revoked signer still shows its revoked entry and the
// list that holds it, and the result writes the same document as before.
TEST_F(SignatureCheck, HeldResultShowsItsRevocationAfterTheStoreIsEmptied) {
  RFIDChip().settings.trustedPKD = true;
  TPACertificateStore* store = RFIDPAStore();
  ASSERT_NE(store, nullptr);
  const std::filesystem::path empty = dir_ / "empty store";
  std::filesystem::create_directories(empty);
  // Has to outlive `cases`, which stores the address of its characters as an integer.
  const std::string emptyFolder = empty.string() + "/";
  const struct {
    const char* how;
    uint32_t command;
    intptr_t parameter;
  } cases[] = {{"cleared", RFID_Command_PKD_Clear, 0},
               {"new folder", RFID_Command_Set_PassivePKD, reinterpret_cast<intptr_t>(emptyFolder.c_str())}};
  const Bytes revoked = PkiFile("ds_revoked.der");
  const std::string data = "document data";
  const Bytes signature = signer_.Sign(data);  // not the signer's: the chain is what is looked at
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Done again on each turn, because the turn before ended with an emptied store.
    ASSERT_NO_FATAL_FAILURE(StoreCscaAndRevocationList(store));
    ASSERT_EQ(store->Crls().size(), 1u);

    const RFIDSignatureCheckResult* out = nullptr;
    // The answer is ignored: the signature was made with another key, so it can't verify against
    // this certificate. The chain is described all the same.
    Check({Of(signature), Of(data), Of(revoked)}, &out);
    ASSERT_NE(out, nullptr);
    RFIDList* chain = out->CertificateChain;
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->Count, 2u);
    const auto* leaf = reinterpret_cast<const RFIDCertificateEx*>(chain->Items[0]);
    const TRFIDRevocationInfo* entry = leaf->RevocationInfo;
    ASSERT_NE(entry, nullptr);
    const RFIDCrlEx* list = entry->Owner_CRL;
    ASSERT_NE(list, nullptr);
    const std::string before = CertificateXml(leaf);
    ASSERT_NE(before.find("<Owner_CRL><FileName>crl.der</FileName>"), std::string::npos) << before;

    // From here on `leaf`, `entry` and `list` are read through pointers taken before the store was
    // emptied. They stay valid because the held result keeps these objects alive, not the store.
    ASSERT_EQ(Run(c.command, c.parameter), 1u);
    EXPECT_TRUE(store->Crls().empty());
    const TRFIDRevocationInfo* entryAfter = leaf->RevocationInfo;
    EXPECT_EQ(entryAfter, entry);
    const RFIDCrlEx* listAfter = entry->Owner_CRL;
    EXPECT_EQ(listAfter, list);
    const uint32_t serialLength = entry->CertificateSerialNumber.Length;
    EXPECT_NE(serialLength, 0u);
    const RFIDList* entries = list->RevokedCertificates;
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->Count, 1u);
    // The list and the leaf lead to the same entry object: the leaf points to the entry, the entry
    // to its list, and the list back to the entry.
    EXPECT_EQ(RFIDList_At(entries, 0), entry);
    EXPECT_EQ(CertificateXml(leaf), before);

    // The next check releases the held chain, and the list with it; the
    // store has no list left to revoke with.
    Check({Of(signature), Of(data), Of(revoked)}, &out);
    ASSERT_NE(out, nullptr);
    RFIDList* fresh = out->CertificateChain;
    ASSERT_NE(fresh, nullptr);
    ASSERT_GE(fresh->Count, 1u);
    const auto* again = reinterpret_cast<const RFIDCertificateEx*>(fresh->Items[0]);
    const TRFIDRevocationInfo* none = again->RevocationInfo;
    EXPECT_EQ(none, nullptr);
  }
}

// While the chain of a signature is described and checked it points into the
// store's certificates and revocation entries: the store stays held until
// the verdict, so a clear from another thread cannot free them meanwhile.
// The end of the chain's description (0x20011 with 1) asks another thread
// whether it could take the store at that moment.
bool FreeForAnotherThread(TPACertificateStore* store) {
  // The attempt has to come from a different thread, since trying a mutex the calling thread
  // already holds says nothing about others and is undefined for a plain std::mutex. try_lock
  // doesn't wait, so get() returns even while the caller holds the store, and the thread that
  // locked also unlocks.
  return std::async(std::launch::async, [store] {
           if (!store->Mutex().try_lock()) return false;
           store->Mutex().unlock();
           return true;
         }).get();
}

// Empty until the end of the chain is announced, which separates "never asked" from "asked and
// held". It is a global because the callback is a plain function without a context argument.
std::optional<bool> gStoreFreeAtChainEnd;
void AskWhetherTheStoreIsFree(uint32_t code, intptr_t value) {
  // Passed on first, so the notes are still recorded while this callback is installed.
  ChipFixture::Record(code, value);
  // Keeps the first answer: once the optional has a value, later announcements of the same code
  // are skipped.
  if (code != 0x20011u || value != 1 || gStoreFreeAtChainEnd) return;
  TPACertificateStore* store = RFIDPAStore();
  gStoreFreeAtChainEnd = FreeForAnotherThread(store);
}

TEST_F(SignatureCheck, TheStoreIsHeldWhileTheChainIsDescribed) {
  RFIDChip().settings.trustedPKD = true;
  TPACertificateStore* store = RFIDPAStore();
  ASSERT_NE(store, nullptr);
  ASSERT_NO_FATAL_FAILURE(StoreCscaAndRevocationList(store));

  gStoreFreeAtChainEnd.reset();
  rfid::SetCallbackFunc(&AskWhetherTheStoreIsFree);
  const std::string data = "document data";
  const Bytes signature = signer_.Sign(data);
  const RFIDSignatureCheckResult* out = nullptr;
  Check({Of(signature), Of(data), Of(PkiFile("ds_revoked.der"))}, &out);
  // Restored before the assertions, so a failing one can't leave the test with the asking callback
  // still installed.
  rfid::SetCallbackFunc(&ChipFixture::Record);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->CertificateChain->Count, 2u) << "the chain reaches the stored CSCA";
  ASSERT_TRUE(gStoreFreeAtChainEnd.has_value()) << "the chain's end was announced";
  EXPECT_FALSE(*gStoreFreeAtChainEnd) << "another thread could take the store while the chain was in use";
  // Once the verdict is made the store is free again.
  EXPECT_TRUE(FreeForAnotherThread(store));
}

}  // namespace

// The store's download of the revocation lists a certificate names, against
// a local server: one request per address, a list kept only when its signer
// is found and its signature verifies, and only then revoking.
namespace {

// A self-signed certificate naming the distribution points.
Bytes WithDistributionPoints(const std::string& points) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 77);
  // Valid from a day ago until 30 days ahead (86400 * 30 = 2592000 seconds), so a check made now
  // falls well inside the period.
  X509_gmtime_adj(X509_getm_notBefore(x), -86400);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 30);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("UT"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("DP"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  // `points` is a comma-separated list such as "URI:a,URI:b", where each item becomes a
  // distribution point of its own. The extension is added before signing so that the signature
  // covers it.
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, NID_crl_distribution_points, points.c_str());
  X509_add_ext(x, e, -1);
  X509_EXTENSION_free(e);
  X509_sign(x, key, EVP_sha256());
  unsigned char* p = nullptr;
  const int n = i2d_X509(x, &p);
  Bytes der(p, p + n);
  OPENSSL_free(p);
  X509_free(x);
  EVP_PKEY_free(key);
  return der;
}

TEST(PAStoreRemoteCrl, DownloadsFromALocalServer) {
  using testhttp::LocalHttpServer;
  const Bytes crl = PkiFile("crl_v2.der"), csca = PkiFile("csca_ec.der");
  Bytes tampered = crl;
  // The last byte of a DER revocation list belongs to its signature value. Flipping one bit there
  // leaves the structure and the entries readable, so the list is refused for its signature and
  // not for its form.
  tampered.back() ^= 0x01;
  // The handler refers to `crl` and `tampered`; both are declared before the server and so are
  // destroyed after it.
  LocalHttpServer server([&](const std::string& path) {
    if (path == "/ut.crl") return LocalHttpServer::Answer(200, std::string(crl.begin(), crl.end()));
    if (path == "/tampered.crl") return LocalHttpServer::Answer(200, std::string(tampered.begin(), tampered.end()));
    // One byte above the limit: (32 << 20) + 1 = 33554433.
    if (path == "/big.crl") return LocalHttpServer::Answer(200, std::string((32u << 20) + 1, '\x30'));
    return LocalHttpServer::Answer(404, "");
  });
  // `kept` is the number of revocation lists in the store afterwards, `requests` the number of
  // calls that reached the server. "no signer" has 0 and 1: the list is fetched and then dropped,
  // because nothing in the store can verify it.
  struct Case {
    const char* what;
    std::string path;
    bool withCsca;
    bool remoteOn;
    size_t kept;
    int requests;
  } cases[] = {
      {"verified list", "/ut.crl", true, true, 1, 1},
      {"option off", "/ut.crl", true, false, 0, 0},
      {"no signer", "/ut.crl", false, true, 0, 1},
      {"bad signature", "/tampered.crl", true, true, 0, 1},
      {"not found", "/missing.crl", true, true, 0, 1},
      {"longer than 32 MiB", "/big.crl", true, true, 0, 1},
  };
  // On the libcurl transport directly, and through the data-transfer
  // module's command as in the library.
  for (bool throughModule : {false, true}) {
  std::unique_ptr<real_datatransfer::Registered> module;
  if (throughModule) module = std::make_unique<real_datatransfer::Registered>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(throughModule ? "through the module" : "directly");
    // The server is shared by all cases and its counter runs on, so requests are measured as a
    // difference.
    const int before = server.Requests();
    // A new store for each case, so neither a kept list nor the memory of an address already tried
    // carries over to the next one.
    TPACertificateStore store;
    store.options.trustedPKD = true;
    store.options.loadCRLFromRemote = c.remoteOn;
    store.httpGet = &RFIDPAStore_DownloadCrl;
    if (c.withCsca) {
      std::string name = "csca";
      Bytes data = csca;
      PKDResourceData r{coPKD, name.data(), prtCertificate, 1, static_cast<uint32_t>(data.size()), data.data()};
      ASSERT_EQ(store.AddResource(&r, false), 1u);
    }
    const Bytes dp = WithDistributionPoints("URI:" + server.Url(c.path) + ",URI:ldap://127.0.0.1/cn=UT");
    // The second round uses a freshly parsed certificate with the same addresses. The count stays
    // at one even when the first download brought nothing: "/missing.crl" is answered with 404
    // once and isn't asked for again.
    for (int i = 0; i < 2; ++i) {
      auto certificate = TASN_Certificate::FromBytes(dp.data(), dp.size());
      ASSERT_EQ(certificate->status, 1);
      store.BuildChain(*certificate);
    }
    EXPECT_EQ(server.Requests() - before, c.requests) << "the ldap address is never fetched, the web one once";
    ASSERT_EQ(store.Crls().size(), c.kept);
    // A downloaded list carries the address it came from as its file name.
    if (c.kept != 0) EXPECT_EQ(store.Crls()[0]->fileName, server.Url(c.path));
    const Bytes revokedDer = PkiFile("ds_revoked.der");
    auto revoked = TASN_Certificate::FromBytes(revokedDer.data(), revokedDer.size());
    // This certificate is on the served list, so it shows whether a list takes effect: it is
    // marked revoked when the list was kept, and stays unmarked when, for example, the tampered
    // one was dropped.
    store.BuildChain(*revoked);
    EXPECT_EQ(revoked->revoked != 0, c.kept != 0);
  }
  }
}

}  // namespace
