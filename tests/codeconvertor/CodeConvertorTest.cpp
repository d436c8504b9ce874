// The conversion driver: initialisation, parser choice, the field-table rule,
// the "{TEXT}" fall-back, per-barcode failures, signatures and the
// recognition matrix over every registered row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "RFIDSDKLib/rfid_records.h"
#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/TestFields.h"
#include "codeconvertor/countries/MRZ.h"
#include "common/images/image_formats.h"
#include "common/text/StringUtils.h"
#include "modularity/ModuleOrchestrator.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

namespace fs = std::filesystem;

const std::string kDriverTd3 = "P<DEUERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10";

std::string ReadDriverFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path Samples() { return fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples"; }

// Reads a fixed-layout record; a short payload throws the text type's range
// error.
class ShortReadParser : public CCountry {
 public:
  static constexpr int kCode = 9001;
  std::string_view name() const override { return "ShortRead"; }
  int check(const std::string& payload) override { return payload.rfind("SR", 0) == 0 ? 0 : 1; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override {
    fields.AddTextField(payload.substr(2, 4), 0, 8, "");
    fields.AddTextField(payload.substr(6, 4), 0, 9, "");  // throws for fewer than 7 bytes
    return 0;
  }
};

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    mrz_test::loadFormats();
    // The clearance host ships unset; the samples use a host of their own.
    std::string json = ReadDriverFile(fs::path(TAVRIN_DATA_DIR) / "CodeConvertor.json");
    const std::string section = "\"ParserSettings\": {";
    json.insert(json.find(section) + section.size(), "\"PHLClearanceHost\": \"clearance.example.ph\",");
    const std::string ini = ReadDriverFile(fs::path(TAVRIN_DATA_DIR) / "ADLParameter.ini");
    ASSERT_EQ(CodeConvertor::Init_CodeConvertor(module, &json, &ini), 0);
  }
  CCodeConvertor module;
};

TEST_F(Driver, InitialisesOnceAndReportsBadFiles) {
  const std::string bad = "{";
  EXPECT_EQ(CodeConvertor::Init_CodeConvertor(module, &bad, &bad), 0);  // already initialised
  ASSERT_NE(PublishedCodeConvertorSettings(), nullptr);
  ASSERT_NE(FindAdlStandard("2013"), nullptr);
  const auto published = PublishedCodeConvertorSettings();

  CCodeConvertor fresh;
  EXPECT_EQ(CodeConvertor::Init_CodeConvertor(fresh, &bad, nullptr), kInitFailed);
  const std::string json = R"({"Main": {"Standards": "MRZ"}, "MRZ": {}})";
  const std::string earlyElement = "DCA 20 V 6 ANS\n";
  EXPECT_EQ(CodeConvertor::Init_CodeConvertor(fresh, &json, &earlyElement), kInitFailed);
  EXPECT_FALSE(fresh.initialised);
  EXPECT_EQ(PublishedCodeConvertorSettings(), published);  // nothing published on failure
}

TEST_F(Driver, Td3PayloadGivesMrzFields) {
  FieldList list;
  const BarcodeConversion outcome = module.convert(kDriverTd3, kCodeAny, *list, false);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.parserCode, CMRZ::kCode);
  EXPECT_EQ(outcome.parserName, "MRZ");
  EXPECT_FALSE(outcome.textFallback);
  EXPECT_EQ(ValueOf(*list, 2), "L898902C3");
  EXPECT_EQ(ValueOf(*list, 8), "ERIKSSON");
}

TEST_F(Driver, UnknownTextBecomesOneTextField) {
  FieldList list;
  const BarcodeConversion outcome = module.convert("hello\x01world", kCodeAny, *list, false);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.parserCode, 0);
  EXPECT_TRUE(outcome.textFallback);
  ASSERT_EQ(list->nFields, 1u);
  EXPECT_EQ(ValueOf(*list, 50), "hello world");
  EXPECT_EQ(MaskAt(*list, 0), "{TEXT}");

  FieldList empty;
  EXPECT_EQ(module.convert("", kCodeAny, *empty, false).result, 0);
  EXPECT_EQ(empty->nFields, 0u);
}

TEST_F(Driver, NamedCodesAndCandidateGroups) {
  EXPECT_EQ(module.chooseParser(CMRZ::kCode, "anything"), CMRZ::kCode);  // named: no check
  EXPECT_EQ(module.chooseParser(kCodeAny, kDriverTd3), CMRZ::kCode);
  EXPECT_EQ(module.chooseParser(kCodeGroupWide, kDriverTd3), kCodeAny);  // group without the MRZ
  EXPECT_EQ(module.chooseParser(54, kDriverTd3), kCodeAny);
  EXPECT_EQ(module.chooseParser(kCodeFraId, "x"), kCodeFraId);
  EXPECT_EQ(module.codeOfName("MRZ"), CMRZ::kCode);
  EXPECT_EQ(module.codeOfName("NOPE"), 0);
}

TEST_F(Driver, UnlistedNameIsNotRun) {
  auto settings = std::make_shared<CodeConvertorSettings>();
  ASSERT_EQ(settings->Parse(R"({"Main": {"Standards": "ADL"}, "ADL": {}})"), 0);
  const auto saved = PublishedCodeConvertorSettings();
  PublishCodeConvertorSettings(settings);
  FieldList list;
  const BarcodeConversion outcome = module.convert(kDriverTd3, kCodeAny, *list, false);
  PublishCodeConvertorSettings(saved);
  EXPECT_EQ(outcome.result, kNoFieldTable);
  EXPECT_EQ(list->nFields, 0u);
}

TEST_F(Driver, ThrowingParserFailsOnlyItsBarcode) {
  const std::vector<ParserRow> rows = {{CMRZ::kCode, &MakeParser<CMRZ>, true},
                                       {ShortReadParser::kCode, &MakeParser<ShortReadParser>, true}};
  CCodeConvertor withShort(rows);
  auto settings = std::make_shared<CodeConvertorSettings>(*PublishedCodeConvertorSettings());
  settings->fieldTables.push_back(FieldTable{"ShortRead", {}});
  const auto saved = PublishedCodeConvertorSettings();
  PublishCodeConvertorSettings(settings);
  FieldList first, second;
  const BarcodeConversion failed = withShort.convert("SRAB", kCodeAny, *first, false);
  const BarcodeConversion next = withShort.convert("SRABCDEFGH", kCodeAny, *second, false);
  const BarcodeConversion mrz = withShort.convert(kDriverTd3, kCodeAny, *second, false);
  PublishCodeConvertorSettings(saved);
  EXPECT_EQ(failed.result, kParseDataFailed);
  EXPECT_EQ(failed.parserName, "ShortRead");
  EXPECT_EQ(next.result, 0);
  EXPECT_EQ(ValueOf(*second, 9), "EFGH");
  EXPECT_EQ(mrz.result, 0);
  EXPECT_EQ(mrz.parserCode, CMRZ::kCode);
}

// A licence parser of the AAMVA family: its name holds "ADL".
class LicenceParser : public CCountry {
 public:
  static constexpr int kCode = 9002;
  std::string_view name() const override { return "ADL2013"; }
  int parse(const std::string& payload, TDocVisualExtendedInfo& fields) override {
    fields.AddTextField(payload, 0, 8, "");
    return 0;
  }
};

TEST_F(Driver, AamvaNamesShareTheAdlTable) {
  CCodeConvertor withLicence({{LicenceParser::kCode, &MakeParser<LicenceParser>, false}});
  auto settings = std::make_shared<CodeConvertorSettings>();
  ASSERT_EQ(settings->Parse(R"({"Main": {"Standards": "ADL"}, "ADL": {"8": "1|0|{TEXT}"}})"), 0);
  const auto saved = PublishedCodeConvertorSettings();
  PublishCodeConvertorSettings(settings);
  FieldList list;
  const BarcodeConversion outcome = withLicence.convert("PUBLIC", LicenceParser::kCode, *list, false);
  FieldList notChosen;
  const BarcodeConversion byCheck = withLicence.convert("PUBLIC", kCodeAny, *notChosen, false);
  PublishCodeConvertorSettings(saved);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.parserName, "ADL2013");
  EXPECT_EQ(MaskAt(*list, 0), "{TEXT}");
  EXPECT_EQ(byCheck.parserCode, 0);  // no own check: chosen only by its code
  EXPECT_TRUE(byCheck.textFallback);
}

// Every sample of every row is taken by its own row and refused by every
// other row's check; the payloads of no format are taken by none.
TEST_F(Driver, RecognitionMatrix) {
  size_t samples = 0;
  // Countries: PLF payload to Sint Maarten (placeholder hosts of verification pages)
  const auto shipped = PublishedCodeConvertorSettings();
  ASSERT_NE(shipped, nullptr);
  auto withHosts = std::make_shared<CodeConvertorSettings>(*shipped);
  auto& parserSettings = withHosts->sections["ParserSettings"];
  parserSettings.insert(parserSettings.begin(), {"ETH_OID.Host", "ids.check.example"});
  parserSettings.insert(parserSettings.begin(), {"ECU_DL.Host", "transit.example"});
  // Countries: Pakistan to Colombia
  parserSettings.insert(parserSettings.begin(), {"PAK_BDL3.Host", "dl.example.org"});
  parserSettings.insert(parserSettings.begin(), {"BHS_SB.Host", "seafarers.example.bs"});
  parserSettings.insert(parserSettings.begin(), {"BRA_BC.Host", "selos.example.br"});
  parserSettings.insert(parserSettings.begin(), {"COL_PC.GeneratorCompany", "Ejemplo"});
  PublishCodeConvertorSettings(withHosts);
  struct Restore {
    std::shared_ptr<const CodeConvertorSettings> settings;
    ~Restore() { PublishCodeConvertorSettings(settings); }
  } restore{shipped};
  for (const ParserRow& row : ParserRows()) {
    const std::string name(module.parser(row.code)->name());
    const fs::path folder = Samples() / name;
    if (!row.ownCheck) continue;
    ASSERT_TRUE(fs::is_directory(folder)) << "no samples for " << name;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string payload = ReadDriverFile(entry.path());
      ++samples;
      EXPECT_EQ(module.chooseParser(kCodeAny, payload), row.code) << entry.path();
      for (const ParserRow& other : ParserRows()) {
        if (other.code == row.code) continue;
        EXPECT_NE(module.parser(other.code)->check(payload), 0) << entry.path() << " taken by " << other.code;
      }
      FieldList list;
      const auto outcome = module.convert(payload, kCodeAny, *list, false);
      EXPECT_EQ(outcome.result, 0) << entry.path();
      // Parsed fields, not the whole payload as one text (a verification
      // address is one field by design; the one-line licence MRZ of NLD_DL
      // is read by no MRZ format, so that payload stays text).
      if (name != "NLD_DL") {
        EXPECT_FALSE(outcome.textFallback) << entry.path();
      }
      EXPECT_GE(list->nFields, 1u) << entry.path();
    }
  }
  EXPECT_GT(samples, 0u);
  for (const auto& entry : fs::directory_iterator(Samples() / "none"))
    EXPECT_EQ(module.chooseParser(kCodeAny, ReadDriverFile(entry.path())), kCodeAny) << entry.path();
}

TEST_F(Driver, GzipStreamOfAnMrz) {
  const std::string gz = ReadDriverFile(fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "mrz-payload.txt.gz");
  const auto inflated = common::images::GunzipBuffer(std::vector<uint8_t>(gz.begin(), gz.end()));
  const std::string text(inflated.begin(), inflated.end());
  ASSERT_EQ(text.size(), 90u);
  std::string listed = text;
  listed.replace(2, 3, "DEU");
  EXPECT_EQ(module.chooseParser(kCodeAny, listed), CMRZ::kCode);
}

TEST(DateFormat, ParameterElseLocale) {
  CCodeConvertor module;
  EXPECT_FALSE(module.dateFormat().empty());
  module.setDateFormat("DD.MM.YYYY");
  EXPECT_EQ(module.dateFormat(), "DD.MM.YYYY");
  module.setDateFormat("");
  EXPECT_EQ(module.dateFormat(), SystemShortDateFormat());
}

class SignedParser : public CCountry {
 public:
  std::string_view name() const override { return "Signed"; }
  int parse(const std::string&, TDocVisualExtendedInfo&) override { return 0; }
};

TEST(BarcodeSignature, Ed25519Rfc8032AndEmptyMembers) {
  SignedParser p;
  // RFC 8032 section 7.1, TEST 2.
  p.signerCertificate = StringUtils::HexToBytes("3D4017C3E843895A92B70AA74D1B7EBC9C982CCF2EC4968CC0CD55F12AF4660C");
  const auto sig = StringUtils::HexToBytes(
      "92A009A9F0D4CAB8720E820B5F642540A2B27B5416503F8FB3762223EBDB69DA085AC1E43E15996E458F3613D0F11D8C387B2EAE"
      "B4302AEEB00D291612BB0C00");
  p.signature.assign(sig.begin(), sig.end());
  p.signedData = "\x72";
  EXPECT_EQ(CodeConvertor::checkBarcodeSignature(kCodePhlId2020, p), kSignatureValid);
  p.signedData = "\x73";
  EXPECT_EQ(CodeConvertor::checkBarcodeSignature(kCodePhlId2020, p), kSignatureInvalid);
  p.signedData = "\x72";
  p.signature[0] ^= 1;
  EXPECT_EQ(CodeConvertor::checkBarcodeSignature(kCodePhlId2020, p), kSignatureInvalid);
  p.signerCertificate.resize(31);
  EXPECT_EQ(CodeConvertor::checkBarcodeSignature(kCodePhlId2020, p), kSignatureNotChecked);
  p.signerCertificate.clear();
  EXPECT_EQ(CodeConvertor::checkBarcodeSignature(kCodePhlId2020, p), kSignatureNotChecked);
  // Empty members are never valid, whatever the code.
  SignedParser empty;
  for (int code : {kCodePhlId2020, kCodePhlDid2, kCodeAut, kCodeFraId})
    EXPECT_EQ(CodeConvertor::checkBarcodeSignature(code, empty), kSignatureNotChecked) << code;
  // 327 is verified by its own parser only: another parser verifies nothing.
  p.signerCertificate = {1};
  EXPECT_EQ(CodeConvertor::checkBarcodeSignature(kCodePhlDid2, p), kSignatureInvalid);
  // No chip module answers the certificate check here.
  EXPECT_EQ(CodeConvertor::checkBarcodeSignature(kCodeAut, p), kSignatureUnavailable);
}

// A chip module whose certificate check answers a fixed result and, when
// given, the notifications of the signer's check.
class FakeCertificateCheck : public moduleprocessgl::IProcessFunction {
 public:
  FakeCertificateCheck() : IProcessFunction({12525}) {}
  int process(int, const TResultContainerList* input, const char*, TResultContainerList** output, char**) override {
    if (input == nullptr) return 0;
    ++checks;
    if (!codes.empty() && output != nullptr) {
      list.Count = static_cast<uint32_t>(codes.size());
      list.Items = codes.data();
      result.Notifications = &list;
      *output = reinterpret_cast<TResultContainerList*>(&result);
    }
    return answer;
  }
  int answer = 1;
  int checks = 0;
  std::vector<uint64_t> codes;
  RFIDList list{};
  RFIDSignatureCheckResult result{};
};

TEST(BarcodeSignature, OtherCodesUseTheChipModuleCheck) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<FakeCertificateCheck>();
  auto module = orchestrator.GetTypedModule<FakeCertificateCheck>().lock();
  ASSERT_TRUE(module);
  SignedParser p;
  p.signature = "\x30\x06";
  p.signedData = "data";
  p.signerCertificate = {0x30, 0x82};
  p.signatureAlgorithm = "ES256";
  const int32_t valid = CodeConvertor::checkBarcodeSignature(kCodeAut, p);
  module->answer = 0;
  const int32_t invalid = CodeConvertor::checkBarcodeSignature(kCodeAut, p);
  p.signerCertificate.clear();
  const int32_t noCertificate = CodeConvertor::checkBarcodeSignature(kCodeAut, p);
  const int checks = module->checks;
  module.reset();
  orchestrator.Unregister(id);
  EXPECT_EQ(valid, kSignatureValid);
  EXPECT_EQ(invalid, kSignatureInvalid);
  EXPECT_EQ(noCertificate, kSignatureNotChecked);
  EXPECT_EQ(checks, 2);
}

// The country's certificate only vouches for a barcode when it chains to a
// trusted anchor: a signer without one, revoked or not signed by its issuer
// is no valid signature whatever the configured codes hold; another finding
// (the signer's validity period) is left to those codes.
TEST(BarcodeSignature, SignersTrustFindingsFailTheCheck) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<FakeCertificateCheck>();
  auto module = orchestrator.GetTypedModule<FakeCertificateCheck>().lock();
  ASSERT_TRUE(module);
  SignedParser p;
  p.signature = "\x30\x06";
  p.signedData = "data";
  p.signerCertificate = {0x30, 0x82};
  p.signatureAlgorithm = "ES256";
  const struct Case {
    const char* what;
    uint64_t code;
    int32_t signature;
  } cases[] = {
      {"root not trusted", 0x90000116u, kSignatureInvalid},
      {"no issuer found", 0x90000117u, kSignatureInvalid},
      {"revoked", 0x90000118u, kSignatureInvalid},
      {"not signed by its issuer", 0x90000119u, kSignatureInvalid},
      {"outside its validity period", 0x90000115u, kSignatureValid},
  };
  std::vector<int32_t> got;
  for (const Case& c : cases) {
    module->codes = {c.code};
    got.push_back(CodeConvertor::checkBarcodeSignature(kCodeAut, p));
  }
  module.reset();
  orchestrator.Unregister(id);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].signature) << cases[i].what;
}

TEST(DriverText, FirstWordOfThreeAndDigitsOrChars) {
  EXPECT_EQ(FirstWordOfThree("AB CD EF"), "AB");
  EXPECT_EQ(FirstWordOfThree("AB  CD"), "AB");   // empty middle piece counts
  EXPECT_EQ(FirstWordOfThree("AB CD"), "");
  EXPECT_EQ(FirstWordOfThree("A B C D"), "");
  EXPECT_EQ(FirstWordOfThree(""), "");
  EXPECT_TRUE(IsDigitsOrChars("12-3", 0, "-"));
  EXPECT_TRUE(IsDigitsOrChars("12AB", 2, ""));
  EXPECT_FALSE(IsDigitsOrChars("12AB", 3, ""));
  EXPECT_TRUE(IsDigitsOrChars("12", 5, ""));
  EXPECT_FALSE(IsDigitsOrChars("", 0, "-"));
  EXPECT_FALSE(IsDigitsOrChars("1-", 0, ""));
}

}  // namespace
