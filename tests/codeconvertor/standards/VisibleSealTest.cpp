// Visible digital seals: a visa and a residence permit written and signed
// here with a P-256 key and certificate made for the test, their fields and
// signature outcomes through the driver (valid, one byte changed, unknown
// signer), the fixed signer field of the older version, and the failures of
// cut and malformed seals.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/TestFields.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/ParserSettingsScope.h"
#include "codeconvertor/standards/VisibleSeal.h"
#include "results/codecs/base64.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {

namespace fs = std::filesystem;

int C40Value(char c) {
  if (c == ' ' || c == '<') return 3;
  if (c >= '0' && c <= '9') return 4 + c - '0';
  return 14 + c - 'A';
}

// C40 of the text: three characters a pair, two with a shift as the third,
// one as a raw pair.
std::string C40(const std::string& text) {
  std::string out;
  size_t i = 0;
  for (; i + 3 <= text.size(); i += 3) {
    const int n = 1600 * C40Value(text[i]) + 40 * C40Value(text[i + 1]) + C40Value(text[i + 2]) + 1;
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  }
  if (text.size() - i == 2) {
    const int n = 1600 * C40Value(text[i]) + 40 * C40Value(text[i + 1]) + 1;
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  } else if (text.size() - i == 1) {
    out += static_cast<char>(254);
    out += static_cast<char>(text[i] + 1);
  }
  return out;
}

std::string Date(int month, int day, int year) {
  const int n = month * 1000000 + day * 10000 + year;
  return {static_cast<char>(n >> 16), static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
}

std::string Tlv(int tag, const std::string& value) {
  return std::string(1, static_cast<char>(tag)) + static_cast<char>(value.size()) + value;
}

// A P-256 signer: its key and a certificate with the seal's reference as
// serial number and the signer's country as subject country.
struct Signer {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), &EVP_PKEY_free};
  std::vector<uint8_t> certificate;

  explicit Signer(long serial, const char* country = "UT") {
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), &X509_free);
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), serial);
    X509_NAME* name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(country), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("UTTS"), -1, -1, 0);
    X509_set_issuer_name(x509.get(), name);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 86400);
    X509_set_pubkey(x509.get(), key.get());
    X509_sign(x509.get(), key.get(), EVP_sha256());
    unsigned char* der = nullptr;
    const int length = i2d_X509(x509.get(), &der);
    certificate.assign(der, der + length);
    OPENSSL_free(der);
  }
  // The raw r || s signature of the bytes.
  std::string Sign(const std::string& data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
    EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::vector<unsigned char> der(length);
    EVP_DigestSign(context.get(), der.data(), &length, reinterpret_cast<const unsigned char*>(data.data()),
                   data.size());
    const unsigned char* p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length)),
                                                              &ECDSA_SIG_free);
    unsigned char raw[64];
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw + 32, 32);
    return std::string(reinterpret_cast<const char*>(raw), 64);
  }
  std::string Base64() const { return Base64Encoder(certificate, 0).TakeResult(); }
};

// A version-3 seal of "UTO" by the signer "UTTS" with reference "1A2B".
std::string Seal(const Signer& signer, uint8_t definition, uint8_t category, const std::string& features) {
  const std::string message = std::string("\xDC\x03", 2) + C40("UTO") + C40("UTTS04") + C40("1A2B") +
                              Date(3, 14, 2026) + Date(3, 15, 2026) + static_cast<char>(definition) +
                              static_cast<char>(category) + features;
  const std::string signature = signer.Sign(message);
  return message + "\xFF" + static_cast<char>(signature.size()) + signature;
}

const std::string kVisaMrz = "VCUTOHOLLOWAY<<CORA<<<<<<<<<<<<<<<<<X12345675UTO8803072F3108143<<<<<<<<<";

std::string VisaFeatures() {
  return Tlv(0x02, C40(kVisaMrz)) + Tlv(0x03, std::string(1, '\x02')) + Tlv(0x04, std::string("\x5A\x00\x00", 3)) +
         Tlv(0x05, C40("X12345675"));
}

class VisibleSeals : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string json = ReadFile(fs::path(TAVRIN_DATA_DIR) / "CodeConvertor.json");
    const std::string ini = ReadFile(fs::path(TAVRIN_DATA_DIR) / "ADLParameter.ini");
    ASSERT_EQ(CodeConvertor::Init_CodeConvertor(module, &json, &ini), 0);
  }
  CCodeConvertor module;
  Signer signer{0x1A2B};
};

TEST_F(VisibleSeals, VisaParsesAndVerifies) {
  ParserSettingsScope scope({{kSealSignersSetting, signer.Base64()}});
  FieldList list;
  const BarcodeConversion outcome =
      module.convert(Seal(signer, kVisaFeatures, kVisaCategory, VisaFeatures()), kCodeAny, *list, true);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.parserCode, CICAO_VDS::kCode);
  EXPECT_EQ(outcome.signature, kSignatureValid);
  EXPECT_EQ(ValueOf(*list, ft_Issuing_State_Code), "UTO");
  EXPECT_EQ(ValueOf(*list, ft_Date_of_Issue), "14032026");
  EXPECT_EQ(ValueOf(*list, ft_Passport_Number), "X12345675");
  EXPECT_EQ(ValueOf(*list, ft_Number_of_Entries), "2");
  EXPECT_EQ(ValueOf(*list, ft_Duration_of_Stay), "90D 0M 0Y");
  EXPECT_NE(ValueOf(*list, ft_MRZ_Strings).find("HOLLOWAY<<CORA"), std::string::npos) << ValueOf(*list, ft_MRZ_Strings);
  std::vector<std::string> others;
  for (uint32_t i = 0; i < list->nFields; ++i)
    if (list->pArrayFields[i].FieldType == static_cast<uint32_t>(ft_Other)) others.push_back(list->pArrayFields[i].Buf_Text);
  EXPECT_EQ(others, (std::vector<std::string>{"signer:UTTS", "certificate:1A2B", "signed:15032026"}));
}

TEST_F(VisibleSeals, ResidencePermitParsesAndVerifies) {
  ParserSettingsScope scope({{kSealSignersSetting, signer.Base64()}});
  const std::string features = Tlv(0x02, C40("ARUTOHOLLOWAY<<CORA<<<<")) + Tlv(0x03, C40("Y98765432"));
  FieldList list;
  const BarcodeConversion outcome =
      module.convert(Seal(signer, kResidencePermitFeatures, kResidencePermitCategory, features), kCodeAny, *list, true);
  EXPECT_EQ(outcome.parserCode, CICAO_VDS::kCode);
  EXPECT_EQ(outcome.signature, kSignatureValid);
  EXPECT_EQ(ValueOf(*list, ft_Passport_Number), "Y98765432");
  EXPECT_EQ(ValueOf(*list, ft_MRZ_Strings), "ARUTOHOLLOWAY<<CORA<<<<");
}

TEST_F(VisibleSeals, ChangedByteAndUnknownSignersAreNeverValid) {
  const std::string seal = Seal(signer, kVisaFeatures, kVisaCategory, VisaFeatures());
  std::string changed = seal;
  changed[changed.find(C40("X12345675")) + 1] ^= 0x01;  // one byte of the passport number
  const Signer other(0x1A2B);  // the same reference, another key
  const Signer foreign(0x1A2B, "ZZ");
  const Signer elsewhere(0x77);
  const struct {
    const char* name;
    std::string payload;
    std::string signers;
    int32_t signature;
  } cases[] = {
      {"the signer", seal, signer.Base64(), kSignatureValid},
      {"one byte of the message changed", changed, signer.Base64(), kSignatureInvalid},
      {"no signer configured", seal, "", kSignatureNotChecked},
      {"a signer of another reference", seal, elsewhere.Base64(), kSignatureNotChecked},
      {"a signer of another country", seal, foreign.Base64(), kSignatureNotChecked},
      {"the reference with another key", seal, other.Base64(), kSignatureInvalid},
      {"the signer after another", seal, elsewhere.Base64() + "|" + signer.Base64(), kSignatureValid},
  };
  for (const auto& c : cases) {
    ParserSettingsScope scope({{kSealSignersSetting, c.signers}});
    FieldList list;
    const BarcodeConversion outcome = module.convert(c.payload, kCodeAny, *list, true);
    EXPECT_EQ(outcome.parserCode, CICAO_VDS::kCode) << c.name;
    EXPECT_EQ(outcome.signature, c.signature) << c.name;
  }
}

TEST_F(VisibleSeals, OlderVersionHasAFixedSignerField) {
  std::string message = std::string("\xDC\x02", 2) + C40("UTO") + C40("UTTS01A2B") + Date(1, 2, 2025) +
                        Date(1, 2, 2025) + "\x5D\x01" + Tlv(0x05, C40("X12345675"));
  message += "\xFF" + std::string(1, '\x40') + signer.Sign(message);
  VisibleSeal seal;
  ASSERT_EQ(DecodeVisibleSeal(message, seal), kSealDecoded);
  EXPECT_EQ(seal.signer, "UTTS");
  EXPECT_EQ(seal.certificateReference, "01A2B");
  EXPECT_EQ(seal.issueDate, "02012025");
  EXPECT_EQ(VerifyVisibleSeal(seal, {signer.certificate}), kSignatureValid);  // leading zeros of the reference
}

TEST_F(VisibleSeals, CutAndMalformedSealsEndAtTheirStage) {
  const std::string good = Seal(signer, kVisaFeatures, kVisaCategory, VisaFeatures());
  const size_t message = good.find(Tlv(0x02, C40(kVisaMrz)));
  const size_t signature = good.size() - 66;
  const struct {
    const char* name;
    std::string payload;
    int result;
  } cases[] = {
      {"complete", good, kSealDecoded},
      {"empty", "", kSealNoMagic},
      {"another magic", "\xDB" + good.substr(1), kSealNoMagic},
      {"above the size bound", good + std::string(kSealMaxPayload, '\0'), kSealNoMagic},
      {"version 4", good.substr(0, 1) + "\x04" + good.substr(2), kSealBadVersion},
      {"cut in the country", good.substr(0, 3), kSealBadHeader},
      {"cut in the reference", good.substr(0, 9), kSealBadHeader},
      {"cut in the dates", good.substr(0, message - 3), kSealBadHeader},
      {"no feature", good.substr(0, message) + good.substr(signature), kSealBadMessage},
      {"a feature longer than the seal", good.substr(0, message) + "\x02\x7F" + C40("X12"), kSealBadMessage},
      {"a length of three octets", good.substr(0, message) + "\x02\x83\x00\x00\x01" + "A", kSealBadMessage},
      {"no signature zone", good.substr(0, signature), kSealNoSignature},
      {"bytes after the signature", good + std::string(1, '\0'), kSealNoSignature},
      {"an empty signature", good.substr(0, signature) + std::string("\xFF\x00", 2), kSealNoSignature},
  };
  CICAO_VDS parser;
  for (const auto& c : cases) {
    VisibleSeal seal;
    EXPECT_EQ(DecodeVisibleSeal(c.payload, seal), c.result) << c.name;
    EXPECT_EQ(parser.check(c.payload), c.result == kSealDecoded ? 0 : 1) << c.name;
    FieldList list;
    EXPECT_EQ(parser.parse(c.payload, *list), c.result == kSealDecoded ? 0 : -1) << c.name;
    if (c.result != kSealDecoded) EXPECT_EQ(parser.verifyPayload(c.payload), kSignatureInvalid) << c.name;
  }
  // The recognition samples decode.
  for (const char* name : {"visa.bin", "residence-permit.bin"}) {
    VisibleSeal seal;
    EXPECT_EQ(DecodeVisibleSeal(ReadFile(fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples" / "ICAO_VDS" / name),
                                seal),
              kSealDecoded)
        << name;
  }
}

}  // namespace
