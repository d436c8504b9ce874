// Bahamian, Bosnian, Belarusian, Belizean and Bermudian payloads.
#include "codeconvertor/countries/BahamasToBermuda.h"

#include <algorithm>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr size_t kNone = std::string::npos;
constexpr int32_t kSerbianLatin = 2074;
constexpr int32_t kRussian = 1049;
constexpr int32_t kBelarusian = 1059;

bool StartsWith(const std::string& payload, const std::string& start) { return payload.rfind(start, 0) == 0; }

bool ContainsAll(const std::string& payload, std::initializer_list<const char*> parts) {
  return std::all_of(parts.begin(), parts.end(), [&](const char* part) { return payload.find(part) != kNone; });
}

void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), "");
}

// First min(count, size) characters are decimal digits; false when empty.
bool LeadingDigits(const std::string& text, size_t count) {
  if (text.empty()) return false;
  const size_t n = std::min(count, text.size());
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n),
                     [](char c) { return StringUtils::IsDigitChar(c); });
}

}  // namespace

int CBHS_SB::check(const std::string& payload) {
  const std::string host = ParserSetting(kHostSetting);
  if (host.empty() || !StartsWith(payload, "https://" + host + "/verifycertificate?")) return 1;
  return ContainsAll(payload, {"&b=", "&s=", "&tn="}) ? 0 : 1;
}

int CBHS_SB::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // The address is kept as text; it is never opened.
  AddIfValue(fields, payload, ft_URL);
  ParseLabeledFields(payload,
                     {{"&b=", "&s=", ft_Date_of_Birth, 0, 0},
                      {"&s=", "&tn=", ft_Surname, 0, 0},
                      {"&tn=", "", ft_Document_Number, 0, 0}},
                     fields, false, false);
  return 0;
}

int CBIH::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (LeadingDigits(payload, 13)) {
    ParseFixedFields(payload,
                     {{ft_Personal_Number, 0, 0, 13, 0},
                      {ft_Surname_And_Given_Names, kSerbianLatin, 13, 29, kRecodeFromLcid}},
                     fields);
    return 0;
  }
  if (payload.empty()) return 0;
  ParseDelimitedFields(replaceSubstrings(payload, "  ", "&"),
                       {{ft_Surname_And_Given_Names, kSerbianLatin, 0, 0, kRecodeFromLcid},
                        {ft_Personal_Number, 0, 1, 13, 0}},
                       "&", fields);
  return 0;
}

int CBLR_MFA::check(const std::string& payload) { return StartsWith(payload, "MFABLR") ? 0 : 1; }

int CBLR_MFA::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 0;
  const std::string delimiter = payload.find('|') != kNone ? "|" : "\t";
  if (payload.find(delimiter) == kNone) return 0;
  ParseDelimitedFields(payload,
                       {{ft_Date_of_Registration, 0, 1, 0, 0},
                        {ft_Invitation_Number, 0, 2, 0, 0},
                        {ft_Invited_by, kRussian, 3, 0, 0},
                        {ft_Phone, 0, 4, 0, 0},
                        {ft_Surname, 0, 5, 0, 0},
                        {ft_Given_Names, 0, 6, 0, 0},
                        {ft_Date_of_Birth, 0, 7, 0, 0},
                        {ft_Nationality, kRussian, 8, 0, 0},
                        {ft_Passport_Number, 0, 9, 0, 0},
                        {ft_Date_of_Expiry, 0, 10, 0, 0},
                        {ft_Company_Name, 0, 11, 0, 0},
                        {ft_Title, kRussian, 12, 0, 0},
                        {ft_Visa_Valid_From, 0, 13, 0, 0},
                        {ft_Visa_Valid_Until, 0, 14, 0, 0},
                        {ft_Duration_of_Stay, 0, 15, 0, 0},
                        {ft_Visa_Type, 0, 16, 0, 0},
                        {ft_Purpose_of_Entry, kRussian, 17, 0, 0}},
                       delimiter, fields, 5);
  return 0;
}

int CBLR_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  std::vector<std::string> lines = splitByChar(payload, '\r');
  for (std::string& line : lines) line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
  if (lines.size() < 2) return -1;
  if (LeadingDigits(lines[0], 3)) {
    ParseDelimitedFields(payload,
                         {{ft_Personal_Number, 0, 0, 0, 0},
                          {ft_Surname, kRussian, 1, 0, 0},
                          {ft_Given_Names, kRussian, 2, 0, 0},
                          {ft_Fathers_Name, kRussian, 3, 0, 0},
                          {ft_Surname, 0, 4, 0, 0},
                          {ft_Given_Names, 0, 5, 0, 0},
                          {ft_Date_of_Birth, 0, 6, 0, 0},
                          {ft_Document_Number, 0, 7, 0, 0},
                          {ft_Date_of_Expiry, 0, 8, 0, 0},
                          {ft_Authority, 0, 9, 0, 0}},
                         "\r\n", fields);
    return 0;
  }
  size_t b = 0;
  while (b < lines.size() && !IsDigitsOrChars(lines[b], 2, "")) ++b;
  if (b == lines.size()) return -1;
  std::vector<DelimitedField> rows;
  if (b == 4) {
    rows = {{ft_Surname, kBelarusian, 0, 0, 0},
            {ft_Given_Names, kBelarusian, 1, 0, 0},
            {ft_Surname, kRussian, 2, 0, 0},
            {ft_Given_Names, kRussian, 3, 0, 0}};
  } else if (b == 6) {
    rows = {{ft_Surname, kBelarusian, 0, 0, 0},  {ft_Given_Names, kBelarusian, 1, 0, 0},
            {ft_Fathers_Name, kBelarusian, 2, 0, 0}, {ft_Surname, kRussian, 3, 0, 0},
            {ft_Given_Names, kRussian, 4, 0, 0}, {ft_Fathers_Name, kRussian, 5, 0, 0}};
  }
  const std::vector<DelimitedField> dated = {{ft_Date_of_Birth, 0, b, 0, 0},
                                             {ft_Document_Number, 0, b + 2, 0, 0},
                                             {ft_Date_of_Issue, 0, b + 3, 0, 0},
                                             {ft_Date_of_Expiry, 0, b + 4, 0, 0},
                                             {ft_Personal_Number, 0, b + 5, 0, 0}};
  rows.insert(rows.end(), dated.begin(), dated.end());
  ParseDelimitedFields(payload, rows, "\r\n", fields);
  return 0;
}

int CBLZ::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(TrimCharacter(payload, ' '), ' ');
  if (pieces.size() < 3) return -1;
  AddIfValue(fields, pieces.front(), ft_Document_Number);
  AddIfValue(fields, pieces.back(), ft_Date_of_Birth);
  std::string name;
  for (size_t i = 1; i + 1 < pieces.size(); ++i) name += pieces[i] + " ";
  AddIfValue(fields, TrimCharacter(name, ' '), ft_Surname_And_Given_Names);
  return 0;
}

int CBLZ_DL::check(const std::string& payload) {
  return StartsWith(payload, "First Name:") &&
                 ContainsAll(payload, {"Last Name:", "Birth Date:", "License Number:", "Address:", "Expire Date:"})
             ? 0
             : 1;
}

int CBLZ_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {{"First Name:", "\n", ft_Given_Names, 0, 0},
                      {"Last Name:", "\n", ft_Surname, 0, 0},
                      {"Birth Date:", "\n", ft_Date_of_Birth, 0, 0},
                      {"License Number:", "\n", ft_License_Number, 0, 0},
                      {"Address:", "\n", ft_Address, 0, 0},
                      {"Expire Date:", "", ft_Date_of_Expiry, 0, 0}},
                     fields, false, false);
  return 0;
}

int CBMU_DL::check(const std::string& payload) {
  static const std::string kHeader("@\n\x1E\rANSI 168100020002DL0", 24);
  if (FindWildcardPattern(payload, kHeader) != 0) return 1;
  return payload.find('\n', 3) == kNone ? 0 : 1;
}

int CBMU_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::pair<const char*, int32_t> kElements[] = {
      {"DCA", ft_DL_Class},       {"DCB", ft_DL_Restriction_Code}, {"DBA", ft_Date_of_Expiry},
      {"DCS", ft_Surname},        {"DCT", ft_Given_Names},         {"DBD", ft_Date_of_Issue},
      {"DBB", ft_Date_of_Birth},  {"DBC", ft_Sex},                 {"DAY", ft_Eyes_Color},
      {"DAU", ft_Height},         {"DCE", ft_Weight},              {"DAG", ft_Address_Street},
      {"DAI", ft_Address_City},   {"DAQ", ft_Document_Number},     {"DCG", ft_Issuing_State_Code}};
  struct Found {
    size_t at;
    std::string code;
    int32_t type;
  };
  std::vector<Found> found;
  for (const auto& [code, type] : kElements) {
    const size_t at = payload.find(code);
    if (at != kNone) found.push_back({at, code, type});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.at < b.at; });
  for (size_t i = 0; i < found.size(); ++i) {
    const size_t start = found[i].at + 3;
    if (found[i].code == "DCG") {
      AddIfValue(fields, payload.substr(std::min(start, payload.size()), 3), found[i].type);
      break;
    }
    if (i + 1 == found.size()) break;
    const size_t end = found[i + 1].at;
    if (end <= start) continue;  // codes overlapping in the text bound no value
    // Element lines may end with a line break: it belongs to no value.
    std::string value = payload.substr(start, end - start);
    for (char c : {'\n', '\r', ' '}) value = TrimCharacter(value, c);
    value = replaceSubstrings(value, "  ", " ");
    if (found[i].code == "DBA" && value == "01-JAN-1900") value = "01-JAN-2099";
    AddIfValue(fields, value, found[i].type);
  }
  return 0;
}

}  // namespace codeconvertor
