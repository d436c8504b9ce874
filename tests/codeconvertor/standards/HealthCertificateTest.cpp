// EU health certificates: every case of the public test data against its
// expected results (prefix, Base45, compression, decoding, signature with the
// case's signer certificate, expiry at the case's validation clock), the
// fields of a vaccination certificate through the driver, the signature
// outcomes of the configured signers, and hostile inputs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <json/reader.h>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/TestFields.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/ParserSettingsScope.h"
#include "codeconvertor/countries/Ph1Payload.h"
#include "codeconvertor/standards/HealthCertificate.h"
#include "results/codecs/base45.h"
#include "results/codecs/base64.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {

namespace fs = std::filesystem;

fs::path CaseFolder() { return fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "eu-dcc"; }

Json::Value ReadCase(const std::string& name) {
  Json::Value value;
  std::istringstream text(ReadFile(CaseFolder() / name));
  Json::parseFromStream(Json::CharReaderBuilder(), text, &value, nullptr);
  return value;
}

std::vector<uint8_t> Certificate(const Json::Value& testCase) {
  Base64Decoder der(testCase["TESTCTX"]["CERTIFICATE"].asString());
  der.Decode();
  return std::vector<uint8_t>(der.Result().begin(), der.Result().end());
}

// Seconds since 1970 of an ISO 8601 time with "Z" or a "+hh:mm" offset
// (fractions of a second ignored).
int64_t Seconds(const std::string& text) {
  std::tm tm{};
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6)
    return 0;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  int64_t seconds = timegm(&tm);
  const size_t zone = text.find_first_of("+-", 19);
  if (zone != std::string::npos) {
    const int sign = text[zone] == '-' ? 1 : -1;
    seconds += sign * (std::stoi(text.substr(zone + 1, 2)) * 3600 + std::stoi(text.substr(zone + 4, 2)) * 60);
  }
  return seconds;
}

std::string Zlib(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
  out.resize(size);
  return out;
}

class HealthCertificates : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string json = ReadFile(fs::path(TAVRIN_DATA_DIR) / "CodeConvertor.json");
    const std::string ini = ReadFile(fs::path(TAVRIN_DATA_DIR) / "ADLParameter.ini");
    ASSERT_EQ(CodeConvertor::Init_CodeConvertor(module, &json, &ini), 0);
  }
  CCodeConvertor module;
};

// Every expected result the public cases state for decoding, verification
// and expiry, compared with the decoder's stages and the signature check.
TEST_F(HealthCertificates, PublicTestDataMatchesItsExpectedResults) {
  size_t cases = 0, stated = 0, mismatches = 0, decodedCount = 0, verifiedCount = 0;
  std::ostringstream table;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(CaseFolder()))
    if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const Json::Value testCase = ReadCase(name);
    const Json::Value& expected = testCase["EXPECTEDRESULTS"];
    if (!testCase.isMember("PREFIX")) continue;
    ++cases;
    HealthCertificate decoded;
    const int stage = DecodeHealthCertificate(testCase["PREFIX"].asString(), decoded);
    const int32_t verified = stage == kDccDecoded ? VerifyHealthCertificate(decoded, {Certificate(testCase)})
                                                  : kSignatureNotChecked;
    const int64_t clock = Seconds(testCase["TESTCTX"]["VALIDATIONCLOCK"].asString());
    const bool current = stage == kDccDecoded && decoded.issuedAt <= clock && clock < decoded.expires;
    decodedCount += stage == kDccDecoded;
    verifiedCount += verified == kSignatureValid;
    const struct {
      const char* member;
      bool actual;
    } outcomes[] = {
        {"EXPECTEDUNPREFIX", stage != kDccNoPrefix},
        {"EXPECTEDB45DECODE", stage != kDccNoPrefix && stage != kDccBadBase45},
        {"EXPECTEDCOMPRESSION", stage > kDccBadCompression || stage == kDccDecoded},
        {"EXPECTEDDECODE", stage == kDccDecoded},
        {"EXPECTEDVERIFY", verified == kSignatureValid},
        {"EXPECTEDEXPIRATIONCHECK", current},
    };
    table << name << ": stage " << stage << ", signature " << verified;
    for (const auto& outcome : outcomes) {
      if (!expected.isMember(outcome.member)) continue;
      ++stated;
      const bool match = expected[outcome.member].asBool() == outcome.actual;
      mismatches += !match;
      table << (match ? "" : " MISMATCH ") << " " << outcome.member + 8 << "=" << outcome.actual;
      EXPECT_TRUE(match) << name << " " << outcome.member;
    }
    table << "\n";
  }
  std::cout << table.str() << cases << " cases, " << decodedCount << " decoded, " << verifiedCount << " verified, "
            << stated << " stated results, " << mismatches << " mismatches\n";
  EXPECT_GT(cases, 50u);
}

TEST_F(HealthCertificates, VaccinationCertificateGivesItsFields) {
  const Json::Value testCase = ReadCase("AT-1.json");
  const Json::Value& json = testCase["JSON"];
  FieldList list;
  const BarcodeConversion outcome = module.convert(testCase["PREFIX"].asString(), kCodeAny, *list, false);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.parserCode, CEU_DCC::kCode);
  EXPECT_FALSE(outcome.textFallback);
  EXPECT_EQ(ValueOf(*list, ft_Surname), json["nam"]["fn"].asString());
  EXPECT_EQ(ValueOf(*list, ft_Given_Names), json["nam"]["gn"].asString());
  EXPECT_EQ(ValueOf(*list, ft_Surname_And_Given_Names),
            json["nam"]["fnt"].asString() + "<<" + json["nam"]["gnt"].asString());
  EXPECT_EQ(ValueOf(*list, ft_Date_of_Birth), json["dob"].asString());
  EXPECT_EQ(std::string(list->FindField(ft_Date_of_Birth)->FieldMask), std::string("{YEAR}-{MONTH_DD}-{DAY}"));
  EXPECT_EQ(ValueOf(*list, ft_Document_Class_Name), "Vaccination certificate");
  EXPECT_EQ(ValueOf(*list, ft_UniqueCertificateIdentifier), json["v"][0]["ci"].asString());
  EXPECT_EQ(ValueOf(*list, ft_Authority), json["v"][0]["is"].asString());
  EXPECT_EQ(ValueOf(*list, ft_Issuing_State_Code_Alpha2), "AT");
  // The certificate's own dates are fields of their own: as the document's
  // issue and expiry dates they would be compared with those of the
  // passport it is shown with.
  EXPECT_EQ(ValueOf(*list, ft_Date_of_Expiry), kNone);
  EXPECT_EQ(ValueOf(*list, ft_Date_of_Issue), kNone);
  bool vaccinationDate = false, issued = false, expires = false;
  for (uint32_t i = 0; i < list->nFields; ++i) {
    const std::string text = list->pArrayFields[i].Buf_Text;
    vaccinationDate |= text == "v.dt:" + json["v"][0]["dt"].asString();
    issued |= list->pArrayFields[i].wFieldType == ft_Other && text.rfind("iat:", 0) == 0 && text.size() == 14;
    expires |= list->pArrayFields[i].wFieldType == ft_Other && text.rfind("exp:", 0) == 0 && text.size() == 14;
  }
  EXPECT_TRUE(vaccinationDate);
  EXPECT_TRUE(issued);
  EXPECT_TRUE(expires);

  // Test and recovery certificates: their own dates.
  FieldList test, recovery;
  module.convert(ReadCase("DE-2.json")["PREFIX"].asString(), kCodeAny, *test, false);
  EXPECT_EQ(ValueOf(*test, ft_Document_Class_Name), "Test certificate");
  EXPECT_EQ(ValueOf(*test, ft_Date_of_SpecimenCollection), ReadCase("DE-2.json")["JSON"]["t"][0]["sc"].asString());
  const Json::Value recoveryCase = ReadCase("AT-2.json");
  module.convert(recoveryCase["PREFIX"].asString(), kCodeAny, *recovery, false);
  EXPECT_EQ(ValueOf(*recovery, ft_Document_Class_Name), "Recovery certificate");
  EXPECT_EQ(ValueOf(*recovery, ft_Date_of_First_Positive_Test_Result), recoveryCase["JSON"]["r"][0]["fr"].asString());
  EXPECT_EQ(ValueOf(*recovery, ft_Visa_Valid_Until), kNone);
  bool validUntil = false;
  for (uint32_t i = 0; i < recovery->nFields; ++i)
    validUntil |= std::string(recovery->pArrayFields[i].Buf_Text) == "r.du:" + recoveryCase["JSON"]["r"][0]["du"].asString();
  EXPECT_TRUE(validUntil);
}

TEST_F(HealthCertificates, SignatureOutcomesOfTheConfiguredSigners) {
  const Json::Value austria = ReadCase("AT-1.json");
  const Json::Value germany = ReadCase("DE-1.json");
  const std::string text = austria["PREFIX"].asString();
  const auto base64 = [](const std::vector<uint8_t>& der) {
    return Base64Encoder(der, 0).TakeResult();
  };
  const struct {
    const char* name;
    std::string signers;
    int32_t signature;
  } cases[] = {
      {"no signer configured", "", kSignatureNotChecked},
      {"an unknown signer only", base64(Certificate(germany)), kSignatureNotChecked},
      {"the signer among others", base64(Certificate(germany)) + " | " + base64(Certificate(austria)), kSignatureValid},
      {"an entry that is no Base64", "***|" + base64(Certificate(austria)), kSignatureValid},
  };
  for (const auto& c : cases) {
    ParserSettingsScope scope({{kDccSignersSetting, c.signers}});
    FieldList list;
    const BarcodeConversion outcome = module.convert(text, kCodeAny, *list, true);
    EXPECT_EQ(outcome.signature, c.signature) << c.name;
  }
  // One byte of the signed claims changed: the named signer rejects it.
  HealthCertificate decoded;
  ASSERT_EQ(DecodeHealthCertificate(text, decoded), kDccDecoded);
  EXPECT_EQ(VerifyHealthCertificate(decoded, {Certificate(austria)}), kSignatureValid);
  decoded.payload[decoded.payload.size() / 2] ^= 1;
  EXPECT_EQ(VerifyHealthCertificate(decoded, {Certificate(austria)}), kSignatureInvalid);
  // An algorithm other than ES256 and PS256 is never valid.
  ASSERT_EQ(DecodeHealthCertificate(text, decoded), kDccDecoded);
  decoded.algorithm = -8;
  EXPECT_EQ(VerifyHealthCertificate(decoded, {Certificate(austria)}), kSignatureInvalid);
}

// Each hostile text ends at its stage with its reason, beside the valid
// texts; the driver gives a refused "HC1:" text to this parser, which
// refuses it with that reason instead of reading it as plain text.
TEST_F(HealthCertificates, HostileInputsEndAtTheirStage) {
  using namespace ph1_test;
  const std::string claims = Map({{Negative(259), Map({{Uint(1), Map({{Text("dob"), Text("1990-01-01")}})}})}});
  const std::string sign1 = Tag(18, Array({Bytes(Map({{Uint(1), Negative(6)}})), Map({}), Bytes(claims), Bytes("sig")}));
  std::string nested = Uint(0);
  for (int i = 0; i < 64; ++i) nested = Array({nested});
  const std::string compressed = Zlib(sign1);
  // A public certificate, and the same with its Base45 text changed.
  const std::string austria = ReadCase("AT-1.json")["PREFIX"].asString();
  std::string lower = austria;
  std::transform(lower.begin() + 4, lower.end(), lower.begin() + 4, [](unsigned char c) { return std::tolower(c); });
  std::string austriaCompressed;
  ASSERT_EQ(Base45Decoder(austria.substr(4)).Decode(austriaCompressed), 0);
  const struct {
    const char* name;
    std::string text;
    int stage;
    const char* reason;  // the start of the reason
  } cases[] = {
      {"a minimal certificate", "HC1:" + Base45(compressed), kDccDecoded, ""},
      {"a public certificate", austria, kDccDecoded, ""},
      {"another context", "HC2:" + Base45(compressed), kDccNoPrefix, "no \"HC1:\" prefix"},
      {"text above the bound", "HC1:" + std::string(kDccMaxText, '0'), kDccBadBase45, "a text longer than 16384"},
      {"a character outside Base45", austria.substr(0, 10) + "~" + austria.substr(11), kDccBadBase45,
       "a character outside the Base45 alphabet at character 6"},
      {"written in lower case", lower, kDccBadBase45, "a character outside the Base45 alphabet"},
      {"a group of three above 65535", austria + ":::", kDccBadBase45, "a Base45 group above what its bytes hold"},
      {"a group of two above 255", austria + "::", kDccBadBase45, "a Base45 group above what its bytes hold"},
      {"a dangling character", austria + "0", kDccBadBase45, "a single Base45 character after the last group"},
      {"a structure not compressed", "HC1:" + Base45(sign1), kDccBadCompression, "no zlib stream"},
      {"a cut zlib stream", "HC1:" + Base45(compressed.substr(0, compressed.size() - 6)), kDccBadCompression,
       "a cut zlib stream"},
      {"a broken zlib stream", "HC1:" + Base45(compressed.substr(0, 2) + std::string(8, '\xFF')), kDccBadCompression,
       "a broken zlib stream"},
      {"bytes after the zlib stream", "HC1:" + Base45(austriaCompressed + std::string("\0\0\0", 3)),
       kDccBadCompression, "3 bytes after the end of the zlib stream"},
      {"a stream inflating above the bound", "HC1:" + Base45(Zlib(std::string(kDccMaxInflated + 1, '\0'))),
       kDccBadCompression, "the zlib stream inflates above 65536 bytes"},
      {"nesting deeper than the bound", "HC1:" + Base45(Zlib(nested)), kDccBadCose, "no COSE_Sign1 structure"},
      {"three members", "HC1:" + Base45(Zlib(Array({Bytes(""), Map({}), Bytes(claims)}))), kDccBadCose,
       "no COSE_Sign1 structure"},
      {"no certificate claim",
       "HC1:" + Base45(Zlib(Array({Bytes(""), Map({}), Bytes(Map({{Uint(1), Text("AT")}})), Bytes("s")}))),
       kDccBadClaims, "no health certificate claim"},
  };
  CEU_DCC parser;
  for (const auto& c : cases) {
    const bool valid = c.stage == kDccDecoded;
    HealthCertificate decoded;
    EXPECT_EQ(DecodeHealthCertificate(c.text, decoded), c.stage) << c.name;
    EXPECT_EQ(decoded.error.rfind(c.reason, 0), 0u) << c.name << ": " << decoded.error;
    EXPECT_EQ(decoded.error.empty(), valid) << c.name;
    EXPECT_EQ(parser.check(c.text), c.stage == kDccNoPrefix ? 1 : 0) << c.name;
    FieldList list;
    EXPECT_EQ(parser.parse(c.text, *list), valid ? 0 : -1) << c.name;
    EXPECT_EQ(parser.parseError, decoded.error) << c.name;
    if (c.text == "HC1:" + Base45(compressed)) EXPECT_EQ(ValueOf(*list, ft_Date_of_Birth), "1990-01-01") << c.name;
    EXPECT_EQ(parser.verifyPayload(c.text), valid ? kSignatureNotChecked : kSignatureInvalid) << c.name;
    if (c.stage == kDccNoPrefix) continue;
    // Through the driver: the fields, or the parser's refusal with its reason.
    FieldList converted;
    const BarcodeConversion outcome = module.convert(c.text, kCodeAny, *converted, false);
    EXPECT_EQ(outcome.parserCode, CEU_DCC::kCode) << c.name;
    EXPECT_EQ(outcome.result, valid ? 0 : kParseDataFailed) << c.name;
    EXPECT_EQ(outcome.error, decoded.error) << c.name;
    EXPECT_FALSE(outcome.textFallback) << c.name;
    EXPECT_EQ(converted->nFields > 0, valid) << c.name;
  }
}

}  // namespace
