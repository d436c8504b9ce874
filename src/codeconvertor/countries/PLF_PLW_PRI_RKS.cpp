// The PLF payload, the Palau identity card, the Puerto Rico record and the
// Kosovo driving licence.
#include "codeconvertor/countries/PLF_PLW_PRI_RKS.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypeAliases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/TextSplit.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Recognises and reads four unrelated payload kinds: Base64 around a JSON object, lines with
// three-letter labels, a hyphen-separated record and a text with fixed positions. In each class
// check() returns 0 for a match, and parse() returns 0 or, when the structure it needs is absent,
// -1. parse() does not rely on check() having run and repeats only part of its tests. Most
// extraction is driven by tables; some results are then read back from the field list to be
// corrected or to derive another field.
constexpr int32_t kSpanishPuertoRico = 20490;

// With start position 0, rfind() tries only the beginning of the text and does not search the
// rest.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A JSON value as text: strings and scalars as they read, containers compact.
std::string JsonText(const Json::Value& value) {
  // Containers are handled first because asString() in JsonCpp throws for them.
  if (value.isObject() || value.isArray()) {
    std::string text;
    rclhelp::jsonToString(value, text, true);
    return text;
  }
  return value.asString();
}

}  // namespace

// The returned text doubles as the success flag: empty means rejected. json is filled before the
// key names are tested, so it can hold a usable object although the result is empty; parse()
// builds on that.
std::string CPLF::decodePayload(const std::string& payload, Json::Value& json) {
  Base64Decoder decoder(payload);
  decoder.Decode();
  const std::string text = decoder.status() == Base64Decoder::Ok ? decoder.Result() : std::string();
  if (text.empty()) return {};
  json = rclhelp::jsonFromStdString(text);
  if (!json.isObject() || json.empty()) return {};
  // The names are searched in the text with their quotes and colon, at any depth, so a blank
  // before the colon would not match.
  for (const char* key : {"\"ts\":", "\"id\":", "\"rf\":", "\"ln\":", "\"fn\":", "\"di\":", "\"tg\":", "\"ac\":",
                          "\"ad\":", "\"qe\":"})
    if (text.find(key) == std::string::npos) return {};
  return text;
}

int CPLF::check(const std::string& payload) {
  Json::Value json;
  return decodePayload(payload, json).empty() ? 1 : 0;
}

int CPLF::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  Json::Value json;
  // The result is ignored on purpose: an object that lacks some of the keys check() demands is
  // still read. If the Base64 fails, json stays null and the next test returns -1.
  decodePayload(payload, json);
  if (!json.isObject() || json.empty()) return -1;
  WriteJsonFieldsToResult(json,
                          {{"ts", "", ft_Issue_Timestamp, 0, 0},
                           {"id", "", ft_Identifier, 0, 0},
                           {"rf", "", ft_Reference_Number, 0, 0},
                           {"ln", "", ft_Surname, 0, 0},
                           {"fn", "", ft_Given_Names, 0, 0},
                           {"di", "", ft_Document_Number, 0, 0},
                           {"qa", "", ft_Address_Location, 0, 0},
                           {"ad", "", ft_Date_of_Arrival, 0, 0}},
                          fields);
  // The const view makes operator[] return null for a missing member; on the mutable value it
  // would insert one.
  const Json::Value& phones = std::as_const(json)["tg"];
  if (phones.isArray() || phones.isObject()) {
    // Iterating over an object visits its member values, so phones kept under names are read like
    // those in a list.
    for (const Json::Value& entry : phones) {
      if (!entry.isObject()) continue;
      std::string text;
      // Code "63" and number "555" give "(63)555"; either part alone is enough for a field.
      if (entry.isMember("code")) text = "(" + JsonText(entry["code"]) + ")";
      if (entry.isMember("number")) text += JsonText(entry["number"]);
      if (!text.empty()) fields.AddTextField(text, 0, fieldtype::ft_Phone, "");
    }
  }
  // The date of issue is the first ten characters of the stored timestamp: "2021-07-05T10:00:00"
  // gives "2021-07-05". A shorter timestamp adds no date.
  const TDocVisualExtendedField* stamp = fields.FindField(ft_Issue_Timestamp);
  if (stamp != nullptr && stamp->Buf_Text != nullptr) {
    const std::string value(stamp->Buf_Text);
    if (value.size() >= 10) fields.AddTextField(value.substr(0, 10), 0, ft_Date_of_Issue, "");
  }
  return 0;
}

int CPLW_ID::check(const std::string& payload) {
  // "FSN" has to open the payload; the other labels may stand anywhere. "MDN" is not demanded,
  // though parse() reads it when present.
  if (!StartsWith(payload, "FSN")) return 1;
  for (const char* label : {"LSN", "SEX", "HGT", "WGT", "HRC", "EYC", "IDN", "DOB", "DOI", "DOE"})
    if (payload.find(label) == std::string::npos) return 1;
  return 0;
}

int CPLW_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  CCountry::ParseLabeledFields(payload,
                               {{"FSN", "\n", ft_Given_Names, 0, 0},
                                {"MDN", "\n", ft_Middle_Name, 0, 0},
                                {"LSN", "\n", ft_Surname, 0, 0},
                                {"SEX", "\n", ft_Sex, 0, 0},
                                {"HGT", "\n", ft_Height, 0, 0},
                                {"WGT", "\n", ft_Weight, 0, 0},
                                {"HRC", "\n", ft_Hair_Color, 0, 0},
                                {"EYC", "\n", ft_Eyes_Color, 0, 0},
                                {"IDN", "\n", ft_Document_Number, 0, 0},
                                {"DOB", "\n", ft_Date_of_Birth, 0, 0},
                                {"DOI", "\n", ft_Date_of_Issue, 0, 0},
                                {"DOE", "", ft_Date_of_Expiry, 0, 0}},
                               fields, false, false);
  // A middle name that reads "N/A" in any letter case is a placeholder, so its field is removed.
  // The comparison covers the whole value, and names merely containing it stay.
  const int32_t middle = fields.IndexOfField(ft_Middle_Name);
  if (middle >= 0 && fields.pArrayFields[middle].Buf_Text != nullptr) {
    std::string value(fields.pArrayFields[middle].Buf_Text);
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::toupper(c); });
    if (value == "N/A") fields.RemoveField(middle);
  }
  // Leading zeros are cut: "067" becomes "67". A value of zeros only is left as it is, because no
  // other digit is found. The field is looked up after the removal above, which may shift the
  // list.
  if (TDocVisualExtendedField* height = fields.FindField(ft_Height); height != nullptr && height->Buf_Text != nullptr) {
    const std::string value(height->Buf_Text);
    const size_t first = value.find_first_not_of('0');
    if (first != std::string::npos && first > 0) height->SetValue(value.substr(first), 0, ft_Height);
  }
  return 0;
}

int CPRI::check(const std::string& payload) {
  const std::vector<std::string> pieces = splitByChar(payload, '-');
  // The piece count also guarantees that pieces.back() below has an element to return.
  if (payload.size() != 220 || pieces.size() < 11) return 1;
  if (std::find(pieces.begin(), pieces.end(), "CIT") == pieces.end()) return 1;
  const std::string& last = pieces.back();
  // Asterisks are filler: "ABC****" has seven characters, less four asterisks leaves the required
  // three.
  return last.size() - static_cast<size_t>(std::count(last.begin(), last.end(), '*')) == 3 ? 0 : 1;
}

int CPRI::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, '-');
  if (pieces.size() < 10) return -1;
  const auto cit = std::find(pieces.begin(), pieces.end(), "CIT");
  if (cit == pieces.end()) return -1;
  const size_t c = static_cast<size_t>(cit - pieces.begin());
  // Rows are only collected until the layout is confirmed, so a return of -1 leaves the fields
  // untouched.
  std::vector<DelimitedField> rows = {{ft_Document_Number, 0, 0, 0, 0}, {ft_Date_of_Expiry, 0, 1, 9, 0}};
  // The pieces between the expiry date and "CIT" are the name parts, however many there are; the
  // word "null" marks an unused one.
  for (size_t i = 2; i < c; ++i)
    if (pieces[i] != "null") rows.push_back({ft_Surname_And_Given_Names, kSpanishPuertoRico, i, 0, kRecodeFromLcid});
  // With "CIT" at piece 5, an "M" or "F" at piece 6 is the sex. Otherwise piece 6 is the
  // restriction code, piece 7 is skipped and the sex is at piece 8, followed by height, weight and
  // eye colour at 9, 10 and 11.
  size_t s = c + 1;
  if (c + 1 < pieces.size() && pieces[c + 1] != "M" && pieces[c + 1] != "F") {
    rows.push_back({ft_DL_Restriction_Code, 0, c + 1, 0, 0});
    s = c + 3;
  }
  if (s + 3 >= pieces.size()) return -1;
  rows.push_back({ft_Sex, 0, s, 0, 0});
  rows.push_back({ft_Height, 0, s + 1, 0, 0});
  rows.push_back({ft_Weight, 0, s + 2, 0, 0});
  rows.push_back({ft_Eyes_Color, 0, s + 3, 3, 0});
  ParseDelimitedFields(payload, rows, "-", fields);
  return 0;
}

int CRKS_DL::check(const std::string& payload) {
  // A mismatch gives -1 here, where the other classes give 1.
  return payload.size() == 30 && (StartsWith(payload, "D1RKS") || StartsWith(payload, "D1DLRKS")) ? 0 : -1;
}

int CRKS_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const size_t r = payload.find("RKS");
  if (r == std::string::npos) return -1;
  // Positions count from "RKS", so both prefixes work: after "D1RKS" the numbers start at 5 and
  // 15, after "D1DLRKS" at 7 and 17. The later one ends at 26, within the 30 characters check()
  // demands.
  CCountry::ParseFixedFields(payload, {{ft_Document_Number, 0, r + 3, 10, 0}, {ft_Personal_Number, 0, r + 13, 10, 0}},
                             fields);
  return 0;
}

}  // namespace codeconvertor
