// Philippine identity payloads of JSON and signed payloads.
#include "codeconvertor/countries/PHL_Json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/countries/ParserCases.h"
#include "codeconvertor/countries/Ph1Payload.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

const std::string kObject =
    R"({"bd":"1990-01-02","bf":"x","bt":"O+","iat":1700000000,"id":"ID-1","iss":"example.ph","ms":"Single",)"
    R"("n_f":"JUAN","n_l":"DELA CRUZ","n_m":"SANTOS","pcn":"1234-5678-9012-3456","pob":"MANILA","s":"Male"})";

TEST(PhilippineDecentralisedIdentity, RecognitionNeedsAllThirteenMembers) {
  CPHL_DID parser;
  EXPECT_EQ(parser.check(kObject), 0);
  for (const char* key : {"\"bf\"", "\"iat\"", "\"s\""}) {
    std::string missing = kObject;
    missing.replace(missing.find(key), std::string(key).size(), "\"zz\"");
    EXPECT_EQ(parser.check(missing), 1) << key;
  }
  EXPECT_EQ(parser.check("[1,2]"), 1);
  EXPECT_EQ(parser.check("{}"), 1);
  EXPECT_EQ(parser.check("not json"), 1);
}

TEST(PhilippineDecentralisedIdentity, ShortKeys) {
  CPHL_DID parser;
  ExpectCases(parser, {
      {kObject, 0,
       {{5, 0, "1990-01-02", ""}, {180, 0, "O+", ""}, {193, 0, "ID-1", ""}, {584, 0, "example.ph", ""},
        {160, 0, "Single", ""}, {9, kEnglishPhilippines, "JUAN", ""}, {8, kEnglishPhilippines, "DELA CRUZ", ""},
        {146, kEnglishPhilippines, "SANTOS", ""}, {2, 0, "1234-5678-9012-3456", ""}, {6, 0, "MANILA", ""},
        {12, 0, "Male", ""}}},
      {R"({"n_l":"DELA CRUZ","bt":null})", 0, {{8, kEnglishPhilippines, "DELA CRUZ", ""}}},
      {"{}", 51532, {}},
      {"[1]", 51532, {}},
      {"", 51532, {}},
  });
}

}  // namespace

// --- Signed identity card and signed identity QR code.

namespace {

using namespace ph1_test;

std::string ReadPhlFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path Data() { return std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor"; }

// The shipped configuration published with the issuer keys given (empty:
// unset); the settings before are published again at the end.
class PublishedKeys {
 public:
  PublishedKeys(const std::string& id2020Key, const std::string& did2Key) : saved_(PublishedCodeConvertorSettings()) {
    auto settings = std::make_shared<CodeConvertorSettings>();
    EXPECT_EQ(settings->Parse(ReadPhlFile(std::filesystem::path(TAVRIN_DATA_DIR) / "CodeConvertor.json")), 0);
    auto& section = settings->sections["ParserSettings"];
    section.insert(section.begin(), {kPhlId2020KeySetting, id2020Key});
    section.insert(section.begin(), {kPhlDid2KeySetting, did2Key});
    PublishCodeConvertorSettings(settings);
  }
  ~PublishedKeys() { PublishCodeConvertorSettings(saved_); }

 private:
  std::shared_ptr<const CodeConvertorSettings> saved_;
};

const std::string kId2020Compact =
    R"({"DateIssued":"2021-06-30","Issuer":"Invented Issuing Office","subject":{"Suffix":"","lName":"SANTOS",)"
    R"("fName":"MARIA CLARA","mName":"REYES","sex":"Female","BF":"[1,1]","DOB":"1988-02-29","POB":"Quezon City",)"
    R"("PCN":"0000-1111-2222-3333"},"alg":"EdDSA"})";

// The text the issuer signs for kId2020Compact.
const std::string kId2020Indented =
    "{\n"
    "  \"DateIssued\": \"2021-06-30\",\n"
    "  \"Issuer\": \"Invented Issuing Office\",\n"
    "  \"subject\": {\n"
    "    \"Suffix\": \"\",\n"
    "    \"lName\": \"SANTOS\",\n"
    "    \"fName\": \"MARIA CLARA\",\n"
    "    \"mName\": \"REYES\",\n"
    "    \"sex\": \"Female\",\n"
    "    \"BF\": \"[1,1]\",\n"
    "    \"DOB\": \"1988-02-29\",\n"
    "    \"POB\": \"Quezon City\",\n"
    "    \"PCN\": \"0000-1111-2222-3333\"\n"
    "  },\n"
    "  \"alg\": \"EdDSA\"\n"
    "}";

// The compact object with a "signature" member made with the key over the
// given signed text.
std::string WithSignature(const std::string& compact, const TestKey& key, const std::string& signedText) {
  Base64Encoder encoder(key.sign(signedText));
  std::string payload = compact;
  payload.insert(payload.size() - 1, ",\"signature\":\"" + encoder.Result() + "\"");
  return payload;
}

TEST(PhilippineSignedIdentityCard, Recognition) {
  CPHL_ID_2020 parser;
  EXPECT_EQ(parser.check(kId2020Compact), 0);
  EXPECT_EQ(parser.check("DateIssued Issuer BF DOB PCN"), 0);  // anywhere in the text
  for (const char* word : {"DateIssued", "Issuer", "BF", "DOB", "PCN"}) {
    std::string missing = kId2020Compact;
    for (size_t at; (at = missing.find(word)) != std::string::npos;) missing.replace(at, 1, "#");
    EXPECT_EQ(parser.check(missing), 1) << word;
  }
}

TEST(PhilippineSignedIdentityCard, JsonAndLabelledLines) {
  CPHL_ID_2020 parser;
  ExpectCases(parser, {
      {kId2020Compact, 0,
       {{4, 0, "2021-06-30", ""}, {24, 0, "Invented Issuing Office", ""}, {8, kEnglishPhilippines, "SANTOS", ""},
        {9, kEnglishPhilippines, "MARIA CLARA", ""}, {146, kEnglishPhilippines, "REYES", ""}, {12, 0, "Female", ""},
        {5, 0, "1988-02-29", ""}, {6, 0, "Quezon City", ""}, {2, 0, "0000-1111-2222-3333", ""}}},
      // Members missing or empty add nothing; "subject" that is no object is skipped.
      {R"({"Issuer":"","DateIssued":"2020-01-01","subject":"x"})", 0, {{4, 0, "2020-01-01", ""}}},
      // Labelled lines: the value after the first colon, trimmed; dates get
      // their mask; a line whose colon is last adds nothing.
      {"DateIssued: 2021-06-30\r\nLastName:  DELA  CRUZ \r\nDOB:\r\nPCN: 1234", 0,
       {{4, 0, "2021-06-30", "{YEAR}-{MONTH_DD}-{DAY}"}, {8, kEnglishPhilippines, "DELA CRUZ", ""},
        {2, 0, "1234", ""}}},
      // The first label the line holds wins, unless its value is empty.
      {"DOB PCN: 1990-01-01\r\nSex:", 0, {{5, 0, "1990-01-01", "{YEAR}-{MONTH_DD}-{DAY}"}}},
      {"{}", 0, {}},  // an object without members is read as lines
      {"neither json nor lines", 0, {}},
      {"", kParseDataFailed, {}},
  });
}

TEST(PhilippineSignedIdentityCard, SignedTextIsTheIssuersIndentedForm) {
  const PublishedKeys keys("", "");
  CPHL_ID_2020 parser;
  const TestKey key;
  parser.reset(WithSignature(kId2020Compact, key, kId2020Indented));
  EXPECT_EQ(parser.signedData, kId2020Indented);
  EXPECT_EQ(parser.signature, key.sign(kId2020Indented));
  EXPECT_TRUE(parser.signerCertificate.empty());  // no key configured

  // Bytes outside ASCII are question marks in the signed text.
  std::string accented = kId2020Compact;
  accented.replace(accented.find("SANTOS"), 6, "PE\xC3\x91" "A");
  parser.reset(WithSignature(accented, key, "x"));
  EXPECT_NE(parser.signedData.find("\"lName\": \"PE??A\""), std::string::npos) << parser.signedData;

  // Without a text "signature" member nothing is prepared.
  for (const std::string& payload : {kId2020Compact, std::string(R"({"signature":5,"Issuer":"x"})"),
                                     std::string("DateIssued: 1\r\nsignature: AAAA"), std::string()}) {
    parser.signedData = "stale";
    parser.reset(payload);
    EXPECT_TRUE(parser.signedData.empty()) << payload;
    EXPECT_TRUE(parser.signature.empty()) << payload;
  }
}

TEST(PhilippineSignedIdentityCard, VerifiedThroughTheDriverWithTheConfiguredKey) {
  const TestKey key;
  const TestKey other;
  const std::string payload = WithSignature(kId2020Compact, key, kId2020Indented);
  std::string changed = payload;
  changed.replace(changed.find("REYES"), 5, "REYEZ");
  std::string accented = kId2020Compact;
  accented.replace(accented.find("SANTOS"), 6, "PE\xC3\x91" "A");
  const std::string accentedSigned = WithSignature(
      accented, key, std::string(kId2020Indented).replace(kId2020Indented.find("SANTOS"), 6, "PE??A"));
  std::string otherAccent = accentedSigned;
  otherAccent.replace(otherAccent.find("\xC3\x91"), 2, "\xC3\x89");
  const struct {
    const char* what;
    std::string key;
    std::string payload;
    int32_t signature;
  } kCases[] = {
      {"signed", key.publicKeyBase64(), payload, kSignatureValid},
      {"changed member", key.publicKeyBase64(), changed, kSignatureInvalid},
      {"other key", other.publicKeyBase64(), payload, kSignatureInvalid},
      {"no key", "", payload, kSignatureNotChecked},
      {"key of 31 bytes", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==", payload, kSignatureNotChecked},
      {"accented name", key.publicKeyBase64(), accentedSigned, kSignatureValid},
      // The issuer's scheme leaves letters outside ASCII unsigned.
      {"other accented letter", key.publicKeyBase64(), otherAccent, kSignatureValid},
      {"no signature member", key.publicKeyBase64(), kId2020Compact, kSignatureUnavailable},
  };
  for (const auto& c : kCases) {
    const PublishedKeys keys(c.key, "");
    CCodeConvertor module;
    FieldList list;
    const BarcodeConversion outcome = module.convert(c.payload, CPHL_ID_2020::kCode, *list, true);
    EXPECT_EQ(outcome.result, 0) << c.what;
    EXPECT_EQ(outcome.signature, c.signature) << c.what;
  }
}

// --- The "PH1:" signed identity QR code.

TEST(PhilippineSignedQr, Recognition) {
  CPHL_DID2 parser;
  const TestKey key;
  const std::string sample = ReadPhlFile(Data() / "samples" / "PHL_DID2" / "ph1-plain.txt");
  const std::string short2 = Ph1(Sign1("\xA0", std::string(64, 's')));  // payload length in one byte
  const struct {
    const char* what;
    std::string payload;
    int result;
  } kCases[] = {
      {"sample", sample, 0},
      {"made here", SignedPh1(key, Identity()), 0},
      {"only the eight bytes", Ph1("\xD2\x84\x43\xA1\x01\x27\xA0\x59"), 0},
      {"gzip is not inflated", ReadPhlFile(Data() / "ph1-gzip.txt"), 1},
      {"short payload length", short2, 1},
      {"other bytes", Ph1("hello world"), 1},
      {"no Base45", "PH1:abc!", 1},
      {"Base45 of bad length", "PH1:ABCD", 1},
      {"prefix only", "PH1:", 1},
      {"three bytes", "PH1", 1},
      {"other prefix", "PH2:" + sample.substr(4), 1},
  };
  for (const auto& c : kCases) EXPECT_EQ(parser.check(c.payload), c.result) << c.what;
}

TEST(PhilippineSignedQr, IdentityFields) {
  CPHL_DID2 parser;
  const TestKey key;
  Identity accented;
  accented.subject[5].second = "Pe\xC3\xB1" "a";
  Identity noSubject;
  noSubject.subject.clear();
  // The identity claim as a JSON text instead of a map.
  const std::string textClaim = Map({{Uint(1), Text("PH")}, {Uint(169), Text(R"({"d":"2020-02-02","sb":{"ln":"X"}})")}});
  ExpectCases(parser, {
      {ReadPhlFile(Data() / "samples" / "PHL_DID2" / "ph1-plain.txt"), 0,
       {{4, 0, "2023-05-17", ""}, {24, 0, "Invented Issuing Office", ""}, {5, 0, "1988-02-29", ""},
        {2, 0, "0000-1111-2222-3333", ""}, {6, kEnglishPhilippines, "Quezon City", ""},
        {9, kEnglishPhilippines, "Maria Clara", ""}, {8, kEnglishPhilippines, "Santos", ""},
        {146, kEnglishPhilippines, "Reyes", ""}, {12, 0, "Female", ""}}},
      {ReadPhlFile(Data() / "ph1-gzip.txt"), 0,
       {{4, 0, "2023-05-17", ""}, {24, 0, "Invented Issuing Office", ""}, {5, 0, "1988-02-29", ""},
        {2, 0, "0000-1111-2222-3333", ""}, {6, kEnglishPhilippines, "Quezon City", ""},
        {9, kEnglishPhilippines, "Maria Clara", ""}, {8, kEnglishPhilippines, "Santos", ""},
        {146, kEnglishPhilippines, "Reyes", ""}, {12, 0, "Female", ""}}},
      {SignedPh1(key, accented), 0,
       {{4, 0, "2023-05-17", ""}, {24, 0, "Invented Issuing Office", ""}, {5, 0, "1988-02-29", ""},
        {2, 0, "0000-1111-2222-3333", ""}, {6, kEnglishPhilippines, "Quezon City", ""},
        {9, kEnglishPhilippines, "Maria Clara", ""}, {8, kEnglishPhilippines, "Pe\xC3\xB1" "a", ""},
        {146, kEnglishPhilippines, "Reyes", ""}, {12, 0, "Female", ""}}},
      {SignedPh1(key, noSubject), 0,
       {{4, 0, "2023-05-17", ""}, {24, 0, "Invented Issuing Office", ""}}},
      {Ph1(Sign1(textClaim, "sig")), 0, {{4, 0, "2020-02-02", ""}, {8, kEnglishPhilippines, "X", ""}}},
      {Ph1(Sign1(Map({{Uint(1), Text("PH")}}), "sig")), kParseDataFailed, {}},  // no identity claim
      {Ph1(Sign1(Map({{Uint(169), Map({})}}), "sig")), kParseDataFailed, {}},   // empty identity
      {Ph1(Sign1(Map({{Uint(169), Text("not json")}}), "sig")), kParseDataFailed, {}},
      {Ph1(Sign1("\xFF", "sig")), kParseDataFailed, {}},  // claims are no CBOR
  });
}

TEST(PhilippineSignedQr, MalformedPayloadsAreAbsentStructures) {
  const PublishedKeys keys("", TestKey().publicKeyBase64());
  const std::string fourByteStrings = Array({Bytes("a"), Bytes("b"), Bytes("c"), Bytes("d")});
  const std::string cases[] = {
      "",
      "PH1",
      "PH1:",
      "PH1:abc!",
      "PH1:ABCD",
      Ph1("\xD2\x84\x43\xA1\x01\x27\xA0\x59"),            // a cut structure
      Ph1(std::string("\xD2\x9B\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)),  // 2^64-1 elements
      Ph1(Gzip(std::string(5000, '\x81'))),                // nested far too deep, inflated first
      Ph1(std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03garbage-not-deflate", 29)),
      Ph1(Array({Bytes("a"), Bytes("b"), Bytes("c")})),   // three elements
      Ph1(Map({{Uint(0), Uint(0)}, {Uint(1), Uint(1)}, {Uint(2), Uint(2)}, {Uint(3), Uint(3)}})),
      Ph1(fourByteStrings),
      Ph1(Array({Uint(1), Uint(2), Uint(3), Uint(4)})),   // elements that are no byte strings
  };
  for (const std::string& payload : cases) {
    CPHL_DID2 parser;
    parser.check(payload);
    FieldList list;
    EXPECT_EQ(parser.parseData(payload, *list, FieldTable{"PHL_DID2", {}}), kParseDataFailed) << payload;
    EXPECT_EQ(parser.verifyPayload(payload), 0) << payload;
    parser.reset(payload);
    EXPECT_TRUE(parser.getIdentityJson(payload).isNull()) << payload;
  }
  CPHL_DID2 parser;
  parser.reset(Ph1(fourByteStrings));
  EXPECT_EQ(parser.signedData, "c");
  EXPECT_EQ(parser.signature, "d");
}

TEST(PhilippineSignedQr, VerificationNeedsIssuerMembersAndTheConfiguredKey) {
  const TestKey key;
  const TestKey other;
  const Identity good;
  Identity otherIssuer;
  otherIssuer.issuer = "PHL";
  Identity noSuffix;
  noSuffix.subject.pop_back();
  Identity noPortrait;
  noPortrait.portrait.clear();  // an empty "img" is still present

  // A signed payload whose claims changed by one byte afterwards.
  const std::string claims = good.claims();
  const std::string signature = key.sign(ToBeSigned(claims));
  // Its first byte flipped: never the signature itself.
  std::string changedSignature = signature;
  changedSignature[0] = static_cast<char>(changedSignature[0] ^ 0x01);
  std::string changedClaims = claims;
  changedClaims[changedClaims.find("Santos")] = 'Z';
  // The claims map without the identity members "img".
  const std::string missingImage = Map({{Uint(1), Text("PH")},
                                        {Uint(169), Map({{Text("d"), Text("x")}, {Text("i"), Text("y")},
                                                         {Text("sb"), Map({})}})}});
  const struct {
    const char* what;
    std::string payload;
    std::string key;
    int result;
  } kCases[] = {
      {"signed", SignedPh1(key, good), key.publicKeyBase64(), 1},
      {"signed and gzip-compressed", SignedPh1(key, good, true), key.publicKeyBase64(), 1},
      {"empty portrait", SignedPh1(key, noPortrait), key.publicKeyBase64(), 1},
      {"changed byte", Ph1(Sign1(changedClaims, signature)), key.publicKeyBase64(), 0},
      {"changed signature", Ph1(Sign1(claims, changedSignature)), key.publicKeyBase64(), 0},
      {"issuer PHL", SignedPh1(key, otherIssuer), key.publicKeyBase64(), 0},
      {"no suffix member", SignedPh1(key, noSuffix), key.publicKeyBase64(), 0},
      {"identity members missing", Ph1(Sign1(missingImage, key.sign(ToBeSigned(missingImage)))),
       key.publicKeyBase64(), 0},
      {"other key", SignedPh1(key, good), other.publicKeyBase64(), 0},
      {"no key", SignedPh1(key, good), "", 0},
      {"key no Base64", SignedPh1(key, good), "not*base64", 0},
  };
  for (const auto& c : kCases) {
    const PublishedKeys keys("", c.key);
    CPHL_DID2 parser;
    EXPECT_EQ(parser.verifyPayload(c.payload), c.result) << c.what;
  }
}

TEST(PhilippineSignedQr, DecodedStructureIsKeptPerPayload) {
  const TestKey key;
  Identity second;
  second.subject[5].second = "Bautista";
  const std::string first = SignedPh1(key, Identity());
  const std::string other = SignedPh1(key, second);
  CPHL_DID2 parser;
  EXPECT_FALSE(parser.decodedPayload);
  EXPECT_EQ(parser.getIdentityJson(first)["sb"]["ln"].asString(), "Santos");
  EXPECT_TRUE(parser.decodedPayload);
  // A second payload is decoded for itself, not served the first one.
  EXPECT_EQ(parser.getIdentityJson(other)["sb"]["ln"].asString(), "Bautista");
  EXPECT_EQ(parser.getIdentityJson(first)["sb"]["ln"].asString(), "Santos");
  parser.clearDecodedPayload();
  EXPECT_FALSE(parser.decodedPayload);
  // A payload that does not decode leaves nothing behind.
  parser.decodeSignedPayload(first);
  EXPECT_FALSE(parser.decodeSignedPayload("PH1:!!"));
  EXPECT_FALSE(parser.decodedPayload);
}

TEST(PhilippineSignedQr, DriverVerifiesEachBarcodeOfARequestAndTakesThePortrait) {
  const TestKey key;
  const PublishedKeys keys("", key.publicKeyBase64());
  // The sample's portrait (a JPEG) in payloads signed here.
  CPHL_DID2 reader;
  const CborItem sample = reader.decodeSignedPayload(ReadPhlFile(Data() / "samples" / "PHL_DID2" / "ph1-plain.txt"));
  Identity withPicture;
  withPicture.portrait = CborItem::Decode(sample.at(2).bytes()).member("169").member("img").bytes();
  ASSERT_GT(withPicture.portrait.size(), 100u);
  const std::string good = SignedPh1(key, withPicture);
  const std::string claims = withPicture.claims();
  std::string changedClaims = claims;
  changedClaims[changedClaims.find("Reyes")] = 'X';
  const std::string changed = Ph1(Sign1(changedClaims, key.sign(ToBeSigned(claims))));

  CCodeConvertor module;
  auto* parser = dynamic_cast<CPHL_DID2*>(module.parser(CPHL_DID2::kCode));
  ASSERT_NE(parser, nullptr);
  module.beginRequest();
  std::vector<int32_t> signatures;
  for (const std::string* payload : {&good, &changed, &good}) {
    FieldList list;
    const BarcodeConversion outcome = module.convert(*payload, kCodeAny, *list, true);
    EXPECT_EQ(outcome.parserCode, CPHL_DID2::kCode);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(ValueOf(*list, 8, kEnglishPhilippines), "Santos");
    signatures.push_back(outcome.signature);
    ASSERT_TRUE(outcome.graphics);
    ASSERT_EQ(outcome.graphics->nFields, 1u);
    const TDocGraphicField& portrait = outcome.graphics->pArrayFields[0];
    const int32_t type = portrait.FieldType;  // packed record: copies
    const BITMAPINFO* bmi = portrait.image.bmi;
    EXPECT_EQ(type, kGraphicFieldPortrait);
    ASSERT_NE(bmi, nullptr);
    const int32_t width = bmi->bmiHeader.biWidth;
    const int32_t height = bmi->bmiHeader.biHeight;
    EXPECT_EQ(width, 16);
    EXPECT_EQ(std::abs(height), 20);
  }
  EXPECT_EQ(signatures, (std::vector<int32_t>{kSignatureValid, kSignatureInvalid, kSignatureValid}));
  EXPECT_TRUE(parser->decodedPayload);
  module.endRequest();
  EXPECT_FALSE(parser->decodedPayload);

  // A portrait that is no picture gives no graphic field; the fields stay.
  FieldList list;
  const BarcodeConversion outcome = module.convert(SignedPh1(key, Identity()), CPHL_DID2::kCode, *list, false);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_FALSE(outcome.graphics);
  EXPECT_EQ(outcome.signature, kSignatureUnavailable);  // not asked for
}

// The driver's signature result of a signed QR code by the configured key:
// a key that is not set, no Base64 or not 32 bytes checks nothing; a wrong
// key fails.
TEST(PhilippineSignedQr, DriverWithoutTheIssuerKeyChecksNothing) {
  const TestKey key;
  const std::string payload = SignedPh1(key, Identity());
  const struct {
    const char* what;
    std::string key;
    int32_t signature;
  } kCases[] = {
      {"configured key", key.publicKeyBase64(), kSignatureValid},
      {"other key", TestKey().publicKeyBase64(), kSignatureInvalid},
      {"no key", "", kSignatureNotChecked},
      {"key no Base64", "not*base64", kSignatureNotChecked},
      {"key of 31 bytes", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==", kSignatureNotChecked},
  };
  for (const auto& c : kCases) {
    const PublishedKeys keys("", c.key);
    CCodeConvertor module;
    module.beginRequest();
    FieldList list;
    const BarcodeConversion outcome = module.convert(payload, CPHL_DID2::kCode, *list, true);
    EXPECT_EQ(outcome.result, 0) << c.what;
    EXPECT_EQ(outcome.signature, c.signature) << c.what;
  }
}

}  // namespace
