// RFID_Command_CheckSignature with a certificate and key made here, the
// thread's result record, and the refusals of the parameter.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ChipFixture.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_records.h"
#include "RFIDSDKLib/session/rfid_signature_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

#pragma pack(push, 1)
struct Entry {
  const uint8_t* data;
  uint32_t length;
};
struct EntryList {
  uint32_t count;
  const Entry* entries;
};
#pragma pack(pop)

// A P-256 key and a self-signed certificate for it.
struct Signer {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Bytes certificate;
  Signer() {
    X509* x509 = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 7);
    X509_gmtime_adj(X509_getm_notBefore(x509), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509), 3600L * 24 * 365);
    X509_set_pubkey(x509, key);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("UT"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Signer"), -1, -1, 0);
    X509_set_issuer_name(x509, name);
    X509_sign(x509, key, EVP_sha256());
    unsigned char* der = nullptr;
    const int length = i2d_X509(x509, &der);
    certificate.assign(der, der + length);
    OPENSSL_free(der);
    X509_free(x509);
  }
  ~Signer() { EVP_PKEY_free(key); }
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

class SignatureCheck : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    Init();
    rfid::SetCallbackFunc(&ChipFixture::Record);
  }
  uint32_t Check(const std::vector<Entry>& entries, const RFIDSignatureCheckResult** out) {
    const EntryList list{static_cast<uint32_t>(entries.size()), entries.data()};
    return Run(RFID_Command_CheckSignature, reinterpret_cast<intptr_t>(&list), reinterpret_cast<intptr_t>(out));
  }
  static Entry Of(const Bytes& b) { return {b.data(), static_cast<uint32_t>(b.size())}; }
  static Entry Of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())}; }
  Signer signer_;
};

TEST_F(SignatureCheck, LeafKeyVerifiesTheSignature) {
  const std::string data = "{\"a\":1}";
  const Bytes signature = signer_.Sign(data);
  const RFIDSignatureCheckResult* out = nullptr;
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
  EXPECT_STREQ(out->Reserved.Data, "1.2.840.10045.4.3.2");
}

TEST_F(SignatureCheck, FailuresAndRefusals) {
  const std::string data = "payload";
  const Bytes signature = signer_.Sign(data);
  const std::string other = "payload!";
  const RFIDSignatureCheckResult* out = nullptr;
  EXPECT_EQ(Check({Of(signature), Of(other), Of(signer_.certificate)}, &out), RFID_Error_Failed);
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

}  // namespace
