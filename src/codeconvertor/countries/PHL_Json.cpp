// Philippine identity payloads of JSON and signed payloads.
#include "codeconvertor/countries/PHL_Json.h"

#include <cstring>
#include <exception>
#include <vector>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypes.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "common/images/image_formats.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/text/TextSplit.h"
#include "doctype/TextPieces.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base45.h"
#include "results/codecs/base64.h"
#include "results/json/json_text.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Turns Philippine identity payloads into text fields and, for two of the three classes, prepares
// the bytes a signature check needs. In each class check() answers 0 for a payload it recognises
// and parse() writes the fields, reading the payload itself instead of what reset() stored. Two
// classes override reset() to fill the signed data and the signature. CPHL_DID2 keeps one decoded
// structure, tied to the payload text it came from, so reset(), getIdentityJson() and
// verifyPayload() can run in any order. Issuer keys are read from the parser settings at each use.
constexpr int32_t kEnglishPhilippines = 13321;

// Guards the isMember() calls below, which JsonCpp accepts only on an object or null.
bool IsNonEmptyObject(const Json::Value& value) { return value.isObject() && !value.empty(); }

// The text of a scalar member; empty for a missing, null or compound one.
std::string MemberText(const rapidjson::Value& object, const char* name) {
  // FindMember() is used because operator[] in RapidJSON asserts when the name is absent.
  const auto found = object.FindMember(name);
  if (found == object.MemberEnd()) return {};
  const rapidjson::Value& value = found->value;
  // The explicit length keeps text that contains a zero byte whole.
  if (value.IsString()) return std::string(value.GetString(), value.GetStringLength());
  if (value.IsNumber() || value.IsBool()) return JsonValueToText(value);
  return {};
}

void AddValue(TDocVisualExtendedInfo& fields, std::string value, uint32_t type, int32_t lcid,
              const std::string& mask = std::string()) {
  // Only values tagged with this LCID are recoded. The test for empty text comes afterwards, so a
  // value that recoding leaves empty adds no field either.
  if (lcid == kEnglishPhilippines) value = RecodeFromLcid(value, lcid);
  if (!value.empty()) fields.AddTextField(value, static_cast<uint16_t>(lcid), type, mask);
}

// The compact text of the issuer's object turned into the indented form
// over which the issuer signs: one member per line, two blanks per level.
std::string IndentLikeIssuer(std::string text) {
  // The rows run in order on the compact text. With them "PCN":"1"},"alg" becomes "PCN": "1"
  // followed by two blanks, the brace, the comma and a line break. Those two blanks directly after
  // a quote are what the quote-and-blanks row of kAfter later turns into a line break before the
  // indented brace.
  static const std::pair<const char*, const char*> kBefore[] = {
      {"{", "{\n"}, {"\",", "\",\n"}, {"},", "  },\n"}, {"\":\"", "\": \""}};
  // Top-level names get two blanks and names inside "subject" get four. The "subject" row also
  // adds the blank after its colon, because the last row of kBefore reaches only members whose
  // value is a string.
  static const std::pair<const char*, const char*> kAfter[] = {
      {"\"DateIssued\"", "  \"DateIssued\""}, {"\"Issuer\"", "  \"Issuer\""},
      {"\"subject\":", "  \"subject\": "},    {"\"Suffix\"", "    \"Suffix\""},
      {"\"lName\"", "    \"lName\""},         {"\"fName\"", "    \"fName\""},
      {"\"mName\"", "    \"mName\""},         {"\"sex\"", "    \"sex\""},
      {"\"BF\"", "    \"BF\""},               {"\"DOB\"", "    \"DOB\""},
      {"\"POB\"", "    \"POB\""},             {"\"PCN\"", "    \"PCN\""},
      {"\"  ", "\"\n  "},                     {"\"alg\"", "  \"alg\""}};
  for (const auto& [from, to] : kBefore) text = replaceSubstrings(text, from, to);
  // The outermost closing brace has no comma after it, so no row puts it on its own line; the
  // break goes in before the last character. Without the test, size() - 1 would wrap around for an
  // empty text.
  if (!text.empty()) text.insert(text.size() - 1, "\n");
  for (const auto& [from, to] : kAfter) text = replaceSubstrings(text, from, to);
  return text;
}

}  // namespace

std::vector<uint8_t> IssuerKey(const char* setting) {
  const std::string text = ParserSetting(setting);
  if (text.empty()) return {};
  Base64Decoder decoder(text);
  decoder.Decode();
  // Any status but Ok drops what was decoded so far, so callers need only test the result for
  // empty.
  if (decoder.status() != Base64Decoder::Ok) return {};
  const std::string& bytes = decoder.Result();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// --- The identity card's signed JSON object.

int CPHL_ID_2020::check(const std::string& payload) {
  // The names are searched as plain text, not as JSON members, so labelled lines that carry them
  // pass as well. Which form it is gets decided in parse().
  for (const char* word : {"DateIssued", "Issuer", "BF", "DOB", "PCN"})
    if (payload.find(word) == std::string::npos) return 1;
  return 0;
}

// A non-empty JSON object is read by member name; any other text falls through to the labelled
// lines. Only an empty payload gives -1: both paths return 0 even when they added no field.
int CPHL_ID_2020::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const rapidjson::Document document = ParseJsonText(payload);
  if (!document.HasParseError() && document.IsObject() && document.MemberCount() > 0) {
    AddValue(fields, MemberText(document, "DateIssued"), ft_Date_of_Issue, 0);
    AddValue(fields, MemberText(document, "Issuer"), ft_Authority, 0);
    // The personal data sits one level down. Without a "subject" object the date of issue and the
    // authority are still kept.
    const auto subject = document.FindMember("subject");
    if (subject != document.MemberEnd() && subject->value.IsObject()) {
      struct Row {
        const char* member;
        uint32_t type;
        int32_t lcid;
      };
      static const Row kRows[] = {{"lName", ft_Surname, kEnglishPhilippines},
                                  {"fName", ft_Given_Names, kEnglishPhilippines},
                                  {"mName", ft_Middle_Name, kEnglishPhilippines},
                                  {"sex", ft_Sex, 0},
                                  {"DOB", ft_Date_of_Birth, 0},
                                  {"POB", ft_Place_of_Birth, 0},
                                  {"PCN", ft_Document_Number, 0}};
      for (const Row& row : kRows) AddValue(fields, MemberText(subject->value, row.member), row.type, row.lcid);
    }
    return 0;
  }

  struct Label {
    const char* label;
    uint32_t type;
    int32_t lcid;
    bool date;
  };
  // A line belongs to the first row whose label occurs in it, so the order of the rows matters
  // when labels overlap. Only the rows marked as dates pass a date mask on.
  static const Label kLabels[] = {{"DateIssued", ft_Date_of_Issue, 0, true},
                                  {"Issuer", ft_Authority, 0, false},
                                  {"LastName", ft_Surname, kEnglishPhilippines, false},
                                  {"FirstName", ft_Given_Names, kEnglishPhilippines, false},
                                  {"MiddleName", ft_Middle_Name, kEnglishPhilippines, false},
                                  {"Sex", ft_Sex, 0, false},
                                  {"DOB", ft_Date_of_Birth, 0, true},
                                  {"PCN", ft_Document_Number, 0, false}};
  for (const std::string& line : splitByString(payload, "\r\n")) {
    // Only the first colon separates label and value; later colons stay in the value. A line that
    // ends at that colon is skipped.
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon + 1 == line.size()) continue;
    for (const Label& label : kLabels) {
      if (line.find(label.label) == std::string::npos) continue;
      std::string value = NormalizeFieldValue(line.substr(colon + 1), 0);
      if (label.lcid == kEnglishPhilippines) value = RecodeFromLcid(value, label.lcid);
      // An empty value moves on to the next label, while a stored one ends the search below, so
      // one line yields at most one field.
      if (value.empty()) continue;
      fields.AddTextField(value, static_cast<uint16_t>(label.lcid), label.type,
                          label.date ? "{YEAR}-{MONTH_DD}-{DAY}" : "");
      break;
    }
  }
  return 0;
}

void CPHL_ID_2020::reset(const std::string& payload) {
  TAVRIN_FUNCTION_SCOPE_NAMED("CPHL_ID_2020::reset");
  CCountry::reset(payload);
  rapidjson::Document document = ParseJsonText(payload);
  // Labelled lines and JSON without a string "signature" leave before signedData, signature and
  // signerCertificate are assigned here.
  if (document.HasParseError() || !document.IsObject() || document.MemberCount() == 0) return;
  const auto member = document.FindMember("signature");
  if (member == document.MemberEnd() || !member->value.IsString()) return;
  // The signature is decoded before the member is erased, since erasing invalidates the iterator.
  // It has to go before the text is rebuilt because a signature cannot cover itself.
  Base64Decoder decoder(std::string(member->value.GetString(), member->value.GetStringLength()));
  decoder.Decode();
  signature = decoder.Result();
  document.EraseMember(member);  // the other members keep their order
  std::string text = IndentLikeIssuer(JsonDocumentToText(document));
  // The issuer signs a text in which every byte outside ASCII is a question
  // mark: letters outside ASCII are therefore not covered by the signature.
  size_t replaced = 0;
  // The replacement works per byte, not per letter: an Ñ held as the UTF-8 bytes C3 91 becomes two
  // question marks and counts as two in the log.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      c = '?';
      ++replaced;
    }
  }
  if (replaced != 0) fs_.log("{} bytes outside ASCII are question marks in the signed text", replaced);
  signedData = std::move(text);
  // A missing key does not undo the signed data and the signature set above; it is only logged.
  signerCertificate = IssuerKey(kPhlId2020KeySetting);
  if (signerCertificate.empty()) fs_.log("no issuer key in {}", kPhlId2020KeySetting);
}

// --- The decentralised identity object with short keys.

int CPHL_DID::check(const std::string& payload) {
  const Json::Value root = rclhelp::jsonFromStdString(payload);
  if (!IsNonEmptyObject(root)) return 1;
  // One absent key is enough to reject the object; the values are not looked at.
  for (const char* key : {"bd", "bf", "bt", "iat", "id", "iss", "ms", "n_f", "n_l", "n_m", "pcn", "pob", "s"})
    if (!root.isMember(key)) return 1;
  return 0;
}

int CPHL_DID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const Json::Value root = rclhelp::jsonFromStdString(payload);
  if (!IsNonEmptyObject(root)) return -1;
  // The keys "bf" and "iat" are required by check() but have no row here, so they produce no
  // field.
  static const std::vector<LabeledField> kTable = {
      {"bd", "", ft_Date_of_Birth, 0, 0},
      {"bt", "", ft_Blood_Group, 0, 0},
      {"id", "", ft_Reference_Number, 0, 0},
      {"iss", "", ft_URL, 0, 0},
      {"ms", "", ft_Marital_Status, 0, 0},
      {"n_f", "", ft_Given_Names, kEnglishPhilippines, 0},
      {"n_l", "", ft_Surname, kEnglishPhilippines, 0},
      {"n_m", "", ft_Middle_Name, kEnglishPhilippines, 0},
      {"pcn", "", ft_Document_Number, 0, 0},
      {"pob", "", ft_Place_of_Birth, 0, 0},
      {"s", "", ft_Sex, 0, 0},
  };
  WriteJsonFieldsToResult(root, kTable, fields);
  return 0;
}

// --- The "PH1:" QR text of a signed identity.

int CPHL_DID2::check(const std::string& payload) {
  // The prefix is compared before the costlier Base45 decoding is tried.
  if (payload.size() < prefixLength || payload.compare(0, prefixLength, "PH1:") != 0) return 1;
  std::string bytes;
  if (Base45Decoder(payload.substr(prefixLength)).Decode(bytes) != 0) return 1;
  // Tag 18 (COSE_Sign1), an array of four, the protected header {1: -8}
  // (EdDSA), an empty unprotected map, a payload with a two-byte length.
  static const char kStart[] = "\xD2\x84\x43\xA1\x01\x27\xA0\x59";
  // The eight bytes are D2, 84, 43 with its three bytes A1 01 27, then A0 and 59. In CBOR 27
  // stands for -1 - 7 = -8. The size is tested first so that memcmp() stays inside the data, and
  // the literal's closing zero is not compared.
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kStart, 8) == 0 ? 0 : 1;
}

// Both members are cleared together so that the remembered text never stands for a structure that
// is gone.
void CPHL_DID2::clearDecodedPayload() {
  decodedPayload = CborItem();
  decodedFrom_.clear();
}

CborItem CPHL_DID2::decodeSignedPayload(const std::string& payload) {
  // Kept per payload: a second barcode of the same request gets its own.
  if (decodedPayload && decodedFrom_ == payload) return decodedPayload;
  // The old structure goes first, so a payload that fails below leaves nothing of the previous one
  // behind.
  clearDecodedPayload();
  // substr() throws when it starts beyond the end of the text. Only the length matters here; the
  // prefix itself is tested in check().
  if (payload.size() < prefixLength) return {};
  std::string base45;
  // Despite its name, base45 receives the decoded bytes, which are then handed to the gzip step.
  if (Base45Decoder(payload.substr(prefixLength)).Decode(base45) != 0 || base45.empty()) return {};
  const std::vector<uint8_t> bytes =
      common::images::GunzipBuffer(std::vector<uint8_t>(base45.begin(), base45.end()));
  if (bytes.empty()) return {};
  const CborItem value = CborItem::Decode(bytes.data(), bytes.size());
  // At least four elements are required before anything is stored, so callers can reach indexes 0
  // to 3 of a kept structure.
  if (!value.isArray() || value.size() < 4) return {};
  decodedPayload = value;
  decodedFrom_ = payload;
  return decodedPayload;
}

void CPHL_DID2::reset(const std::string& payload) {
  CCountry::reset(payload);
  const CborItem value = decodeSignedPayload(payload);
  if (value.size() <= 3) return;
  // Element 2 is the bare content. The structure that the signature is computed over is built
  // around it in verifyPayload().
  signedData = value.at(2).bytes();
  signature = value.at(3).bytes();
}

Json::Value CPHL_DID2::getIdentityJson(const std::string& payload) {
  const CborItem value = decodeSignedPayload(payload);
  if (value.size() < 3) return Json::Value();
  // The content is a byte string that holds CBOR of its own, hence the second decoding.
  const CborItem claims = CborItem::Decode(value.at(2).bytes());
  const CborItem claim = claims.member(identityClaimKey);
  if (!claim) return Json::Value();
  // The claim may be a CBOR structure, converted directly, or a text that contains JSON and is
  // parsed below. Text that fails to parse gives null, not a partial object.
  if (!claim.isText()) return claim.toJson();
  const std::string text = claim.text();
  Json::Value identity;
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), identity) != 0) return Json::Value();
  return identity;
}

// Signature verification is separate: the fields are written without asking verifyPayload().
int CPHL_DID2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const Json::Value identity = getIdentityJson(payload);
  if (!IsNonEmptyObject(identity)) return -1;
  WriteJsonFieldsToResult(identity, {{"d", "", ft_Date_of_Issue, 0, 0}, {"i", "", ft_Authority, 0, 0}}, fields);
  if (identity.isMember("sb")) {
    // Unlike in the other two classes, the place of birth is tagged with the Philippine LCID here.
    static const std::vector<LabeledField> kSubject = {
        {"DOB", "", ft_Date_of_Birth, 0, 0},
        {"PCN", "", ft_Document_Number, 0, 0},
        {"POB", "", ft_Place_of_Birth, kEnglishPhilippines, 0},
        {"fn", "", ft_Given_Names, kEnglishPhilippines, 0},
        {"ln", "", ft_Surname, kEnglishPhilippines, 0},
        {"mn", "", ft_Middle_Name, kEnglishPhilippines, 0},
        {"s", "", ft_Sex, 0, 0},
    };
    WriteJsonFieldsToResult(identity["sb"], kSubject, fields);
  }
  return 0;
}

int CPHL_DID2::verifyPayload(const std::string& payload) {
  TAVRIN_FUNCTION_SCOPE_NAMED("CPHL_DID2::verifyPayload");
  // An exception derived from std::exception, for instance from damaged CBOR, counts as not
  // verified and does not reach the caller.
  try {
    const CborItem value = decodeSignedPayload(payload);
    if (value.size() < 4) return 0;
    const CborItem protectedHeader = value.at(0);
    const CborItem content = value.at(2);
    const CborItem signatureBytes = value.at(3);
    // All three parts must be byte strings before their bytes are used for the signature.
    if (!protectedHeader.isBytes() || !content.isBytes() || !signatureBytes.isBytes()) return 0;
    const CborItem claims = CborItem::Decode(content.bytes());
    const CborItem issuer = claims.member("1");
    if (!issuer.isText() || issuer.text() != "PH") return 0;
    const CborItem identity = claims.member(identityClaimKey);
    // Only the presence of the members is tested. "img", and "BF" and "sf" in the list below, are
    // required although parse() writes no field for them.
    for (const char* key : {"d", "i", "img", "sb"})
      if (!identity.hasMember(key)) return 0;
    const CborItem subject = identity.member("sb");
    for (const char* key : {"BF", "DOB", "PCN", "POB", "fn", "ln", "mn", "s", "sf"})
      if (!subject.hasMember(key)) return 0;
    // The key is read last, so the log entry about a missing key appears only for a payload whose
    // structure has passed.
    const std::vector<uint8_t> key = IssuerKey(kPhlDid2KeySetting);
    if (key.empty()) {
      fs_.log("no issuer key in {}", kPhlDid2KeySetting);
      return 0;
    }
    // The protected header is signed together with the content, so a changed algorithm entry
    // breaks the signature too.
    const std::string toBeSigned = EncodeSigStructure1(protectedHeader.bytes(), content.bytes());
    // Every result other than 1 is reported as 0, so callers see just two outcomes.
    return VerifyEd25519(signatureBytes.bytes(), toBeSigned, key) == 1 ? 1 : 0;
  } catch (const std::exception& error) {
    fs_.log("verification failed: {}", error.what());
    return 0;
  }
}

}  // namespace codeconvertor
