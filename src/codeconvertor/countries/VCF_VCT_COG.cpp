// vCard contact cards, Vincentian identity cards and Congolese documents.
#include "codeconvertor/countries/VCF_VCT_COG.h"

#include <algorithm>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr size_t kNone = std::string::npos;
constexpr int32_t kRussian = 1049;
constexpr int32_t kFrench = 1036;
constexpr size_t kCongoNumberLength = 13;

bool Contains(const std::string& payload, const char* part) { return payload.find(part) != kNone; }

void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type, int32_t lcid = 0) {
  if (!value.empty()) fields.AddTextField(value, static_cast<uint16_t>(lcid), static_cast<uint32_t>(type), "");
}

std::string CollapseBlanks(std::string text) {
  while (text.find("  ") != kNone) text = replaceSubstrings(text, "  ", " ");
  return text;
}

// Pieces joined with single blanks, trimmed.
std::string Joined(const std::vector<std::string>& pieces, std::initializer_list<size_t> indexes) {
  std::string text;
  for (size_t i : indexes) text += (text.empty() ? "" : " ") + pieces[i];
  return TrimCharacter(CollapseBlanks(text), ' ');
}

}  // namespace

int CVCF::check(const std::string& payload) {
  const bool card = Contains(payload, "vCard") || Contains(payload, "VCARD");
  return card && Contains(payload, "TEL") && Contains(payload, "N:") ? 0 : 1;
}

int CVCF::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const bool ascii =
      std::all_of(payload.begin(), payload.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const int32_t l = ascii ? 0 : kRussian;
  // Rows without a colon take a property with parameters: the rest of its
  // line, parameters included.
  ParseLabeledFields(payload,
                     {{"\nN:", "\n", ft_Surname, l, 0},
                      {"\nFN:", "\n", ft_Surname_And_Given_Names, l, kSemicolonsToSpaces},
                      {"\nTITLE:", "\n", ft_Title, l, kSemicolonsToSpaces},
                      {"\nTITLE", "\n", ft_Title, l, kSemicolonsToSpaces},
                      {"\nBDAY:", "\n", ft_Date_of_Birth, 0, kSemicolonsToSpaces},
                      {"\nBDAY", "\n", ft_Date_of_Birth, 0, kSemicolonsToSpaces},
                      {"\nORG:", "\n", ft_Organization, l, kSemicolonsToSpaces},
                      {"\nORG", "\n", ft_Organization, l, kSemicolonsToSpaces},
                      {"\nADR:", "\n", ft_Address, l, kSemicolonsToSpaces},
                      {"\nADR", "\n", ft_Address, l, kSemicolonsToSpaces},
                      {"\nTEL:", "\n", ft_Phone, 0, kSemicolonsToSpaces},
                      {"\nTEL", "\n", ft_Phone, 0, kSemicolonsToSpaces},
                      {"\nURL:", "\n", ft_URL, 0, kSemicolonsToSpaces},
                      {"\nURL", "\n", ft_URL, 0, kSemicolonsToSpaces}},
                     fields, true, true);
  const uint32_t surnameType = (static_cast<uint32_t>(l) << 16) | static_cast<uint32_t>(ft_Surname);
  TDocVisualExtendedField* surname = fields.FindField(surnameType);
  if (surname == nullptr || surname->Buf_Text == nullptr || surname->Buf_Text[0] == '\0') return 0;
  // Lines end with CR LF in the format: the CR belongs to no value.
  std::string value = TrimCharacter(surname->Buf_Text, '\r');
  if (value.find(';') == kNone) {
    surname->SetValue(value, static_cast<uint16_t>(l), ft_Surname);
    return 0;
  }
  const std::vector<std::string> pieces = splitByChar(value, ';');
  if (pieces.size() >= 4) {
    // Trimmed as well: empty trailing parts of the structured name would
    // otherwise leave a blank at the end of the full name.
    const std::string full = TrimCharacter(CollapseBlanks(replaceSubstrings(value, ";", " ")), ' ');
    surname->SetValue(full, static_cast<uint16_t>(l), ft_Surname_And_Given_Names);
    return 0;
  }
  surname->SetValue(pieces[0], static_cast<uint16_t>(l), ft_Surname);
  AddIfValue(fields, pieces[1], ft_Given_Names, l);
  if (pieces.size() > 2) AddIfValue(fields, pieces[2], ft_Fathers_Name, l);
  return 0;
}

int CVCT_ID::check(const std::string& payload) {
  if (payload.rfind(std::string("#\x02\\\x01", 4), 0) != 0) return 1;
  if (payload.find(std::string("\x03\x01\x19", 3)) != 7) return 1;
  return Contains(payload, "ID") && Contains(payload, "ED") ? 0 : 1;
}

int CVCT_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {{std::string("#\x02\\\x01", 4), std::string("\x03\x01", 2), ft_Issuing_State_Code, 0, 0},
                      {"ID", "\\", ft_Personal_Number, 0, 0},
                      {"ED", "\\", ft_Date_of_Expiry, 0, 0}},
                     fields, false, false);
  return 0;
}

int CCOG::check(const std::string& payload) {
  const size_t fng = payload.find("[FNG]");
  const size_t data = payload.find("[DATA]");
  return fng != kNone && data != kNone && fng < data ? 0 : -1;
}

int CCOG::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const size_t data = payload.find("[DATA]");
  const size_t start = data == kNone ? 6 : data + 7;
  if (start >= payload.size()) return 0;
  std::string d = payload.substr(start);
  size_t semicolon = d.find(';');
  if (d.substr(0, semicolon).size() != kCongoNumberLength) {
    if (semicolon == kNone) return 0;
    d.erase(0, semicolon + 1);
    semicolon = d.find(';');
    if (d.substr(0, semicolon).size() != kCongoNumberLength) return 0;
  }
  const std::vector<std::string> p = splitByChar(d, ';');
  if (p.size() < 19) return 0;
  AddIfValue(fields, p[0].substr(0, 4), ft_Optional_Data);
  AddIfValue(fields, p[0].substr(4), ft_Document_Number);
  AddIfValue(fields, p[1], ft_Surname);
  const std::string given = Joined(p, {2, 7, 8});
  AddIfValue(fields, given, ft_Given_Names);
  AddIfValue(fields, p[1] + " " + given, ft_Surname_And_Given_Names);
  AddIfValue(fields, p[4], ft_Date_of_Birth);
  AddIfValue(fields, p[5], ft_Sex);
  AddIfValue(fields, p[6], ft_Date_of_Expiry);
  AddIfValue(fields, p[9], ft_Place_of_Birth);
  AddIfValue(fields, Joined(p, {10, 12}), ft_Fathers_Name);
  AddIfValue(fields, Joined(p, {11, 13}), ft_Mothers_Name);
  AddIfValue(fields, p[14], ft_Place_of_Issue);
  AddIfValue(fields, p[15], ft_Address, kFrench);
  AddIfValue(fields, p[18], ft_Date_of_Issue);
  return 0;
}

}  // namespace codeconvertor
