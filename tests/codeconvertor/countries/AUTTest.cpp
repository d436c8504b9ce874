// The signed Austrian identity barcode: fields, signature members, the
// certificate request and the check through fake chip modules.
#include "codeconvertor/countries/AUT.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/ParserCases.h"
#include "common/text/StringUtils.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/codecs/base64.h"
#include "results/result_container.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kGermanAustria = 3079;
const std::string kMrz = "I<AUTD231458907<<<<<<<<<<<<<<<\n7408122F1204159AUT<<<<<<<<<<<6\nERIKSSON<<ANNA<MARIA<<<<<<<<<<";
const std::string kNames = "ANNA MARIA\nERIKSSON";
const std::string kCertificateReference = "AT-CERT-123456";

std::string B64(const std::string& text) {
  Base64Encoder encoder(text);
  encoder.Encode();
  return encoder.Result();
}

std::string Payload(const std::string& rawSignature, const std::string& mrz = kMrz, const std::string& names = kNames,
                    const std::string& reference = kCertificateReference) {
  const std::vector<uint8_t> raw(rawSignature.begin(), rawSignature.end());
  return B64(StringUtils::BytesToHex(raw)) + ";" + B64("ABCD") + ";" + reference + ";" + B64(mrz) + ";" + B64(names) +
         ";" + B64("tail");
}

std::string SignedDataOf(const std::string& mrz = kMrz, const std::string& names = kNames,
                         const std::string& reference = kCertificateReference) {
  return std::string("\xAB\xCD") + reference + "\n" + mrz + names + "tail";
}

// A P-256 key made for the test, and raw r|s signatures with it.
struct AutSigningKey {
  AutSigningKey() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {}
  ~AutSigningKey() { EVP_PKEY_free(key); }
  std::string signRaw(const std::string& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::vector<unsigned char> der(length);
    EVP_DigestSign(ctx, der.data(), &length, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length));
    std::string raw(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data() + 32), 32);
    ECDSA_SIG_free(sig);
    return raw;
  }
  bool verify(const std::string& der, const std::string& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    const int ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                                    reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    return ok == 1;
  }
  EVP_PKEY* key;
};

TEST(Austria, RecognitionAndFields) {
  CAUT parser;
  const std::string raw(64, '\x11');
  EXPECT_EQ(parser.check(Payload(raw)), 0);
  std::string fivePieces = Payload(raw);
  fivePieces.replace(fivePieces.find(';'), 1, ";;");  // still six: empty pieces are dropped
  EXPECT_EQ(parser.check(fivePieces), 0);
  EXPECT_EQ(parser.check(Payload(raw).substr(Payload(raw).find(';') + 1)), 1);
  EXPECT_EQ(parser.check(Payload(raw, "P<UTO" + kMrz.substr(5))), 1);

  const std::string shortMrz = kMrz.substr(0, 89);
  ExpectCases(parser, {
      {Payload(raw, shortMrz), 0, {{9, kGermanAustria, "ANNA MARIA", ""}, {8, kGermanAustria, "ERIKSSON", ""}}},
      {Payload(raw, shortMrz, "ANNA"), 0, {{9, kGermanAustria, "ANNA", ""}}},
      {Payload(raw).substr(Payload(raw).find(';') + 1), 51532, {}},
      {"", 51532, {}},
  });
}

TEST(Austria, NamesThenMrzFields) {
  mrz_test::loadFormats();
  CAUT parser;
  FieldList list;
  ASSERT_EQ(parser.parse(Payload(std::string(64, '\x11')), *list), 0);
  EXPECT_EQ(ValueOf(*list, 9, kGermanAustria), "ANNA MARIA");
  EXPECT_EQ(ValueOf(*list, 8, kGermanAustria), "ERIKSSON");
  EXPECT_EQ(ValueOf(*list, 2), "D23145890");
  EXPECT_EQ(ValueOf(*list, 1), "AUT");
}

// The chip module's certificate store (12526) and signature check (12525).
class FakeChipModule : public moduleprocessgl::IProcessFunction {
 public:
  FakeChipModule() : IProcessFunction({12526, 12525}) {}
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char**) override {
    if (command == 12526) {
      if (json == nullptr) return 0;
      requests.emplace_back(json);
      container = TResultContainer{64, 0, 3, certificate, 0, nullptr, 0, 0};
      list.Count = 1;
      list.List = &container;
      if (output != nullptr) *output = &list;
      return 1;
    }
    if (input != nullptr) ++checks;
    return input != nullptr ? 1 : 0;
  }
  std::vector<std::string> requests;
  int checks = 0;
  uint8_t certificate[3] = {0x30, 0x01, 0x00};
  TResultContainer container{};
  TResultContainerList list{};
};

TEST(Austria, SignatureMembersAndCertificateRequest) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<FakeChipModule>();
  auto module = orchestrator.GetTypedModule<FakeChipModule>().lock();
  ASSERT_TRUE(module);
  CAUT parser;
  // r of 0x01 bytes, s of 0x80 bytes: s needs a leading zero.
  const std::string raw = std::string(32, '\x01') + std::string(32, '\x80');
  parser.reset(Payload(raw));
  const std::string der = std::string("\x30\x45\x02\x20", 4) + std::string(32, '\x01') +
                          std::string("\x02\x21\x00", 3) + std::string(32, '\x80');
  const std::string signature = parser.signature;
  const std::string signedData = parser.signedData;
  const std::vector<uint8_t> certificate = parser.signerCertificate;
  // A five-character reference asks nothing; a lower-case hexadecimal
  // signature gives no signature at all; an odd-length one neither.
  parser.reset(Payload(raw, kMrz, kNames, "12345"));
  const bool fiveAsked = module->requests.size() > 1;
  const std::string lower = B64("abcd") + Payload(raw).substr(Payload(raw).find(';'));
  parser.reset(lower);
  const std::string lowerSignature = parser.signature;
  parser.reset(B64("ABC") + Payload(raw).substr(Payload(raw).find(';')));
  const std::string oddSignature = parser.signature + parser.signedData;
  const std::vector<std::string> requests = module->requests;
  module.reset();
  orchestrator.Unregister(id);

  EXPECT_EQ(signature, der);
  EXPECT_EQ(signedData, SignedDataOf());
  EXPECT_EQ(certificate, (std::vector<uint8_t>{0x30, 0x01, 0x00}));
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0], R"({"countryCode":"AT","uniqueNumber":"123456"})");
  EXPECT_FALSE(fiveAsked);
  EXPECT_EQ(lowerSignature, "");
  EXPECT_EQ(oddSignature, "");
  EXPECT_TRUE(parser.signatureAlgorithm.empty());
}

TEST(Austria, OurSignatureVerifiesAndReachesTheChipModuleCheck) {
  AutSigningKey key;
  ASSERT_NE(key.key, nullptr);
  const std::string payload = Payload(key.signRaw(SignedDataOf()));
  CAUT parser;
  parser.reset(payload);
  EXPECT_TRUE(key.verify(parser.signature, parser.signedData));
  std::string tampered = parser.signedData;
  tampered.back() ^= 1;
  EXPECT_FALSE(key.verify(parser.signature, tampered));

  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<FakeChipModule>();
  auto module = orchestrator.GetTypedModule<FakeChipModule>().lock();
  ASSERT_TRUE(module);
  const auto saved = PublishedCodeConvertorSettings();
  auto settings = std::make_shared<CodeConvertorSettings>();
  ASSERT_EQ(settings->Parse(R"({"Main": {"Standards": "AUT"}, "AUT": {}})"), 0);
  PublishCodeConvertorSettings(settings);
  CCodeConvertor converter;
  FieldList list;
  const BarcodeConversion outcome = converter.convert(payload, kCodeAny, *list, true);
  const int checks = module->checks;
  PublishCodeConvertorSettings(saved);
  module.reset();
  orchestrator.Unregister(id);
  EXPECT_EQ(outcome.parserCode, CAUT::kCode);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.signature, kSignatureValid);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(ValueOf(*list, 8, kGermanAustria), "ERIKSSON");
}

}  // namespace
