// Colombian driving licences, vehicle registration and other cards.
#include "codeconvertor/countries/COL_Cards.h"

#include <algorithm>

#include <tinyxml2.h>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr size_t kNone = std::string::npos;
constexpr int32_t kSpanishColombia = 9226;
constexpr size_t kSecondAreaStart = 489;

bool IsDigit(char c) { return StringUtils::IsDigitChar(c); }

void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type, int32_t lcid = 0,
                const std::string& mask = "") {
  if (!value.empty()) fields.AddTextField(value, static_cast<uint16_t>(lcid), static_cast<uint32_t>(type), mask);
}

// Up to `length` characters from `at`; empty when `at` lies beyond the end.
std::string Window(const std::string& text, size_t at, size_t length) {
  return at < text.size() ? text.substr(at, length) : std::string();
}

// Words from `start`, at most `count`, stopping at an empty word.
std::string Group(const std::vector<std::string>& words, size_t start, size_t count) {
  std::string text;
  for (size_t i = start; i < words.size() && i < start + count && !words[i].empty(); ++i)
    text += (text.empty() ? "" : " ") + words[i];
  return text;
}

}  // namespace

int CCOL_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {{ft_DL_Class, 0, 13, 16, 0}, {ft_Surname, 0, 31, 25, 0}, {ft_Given_Names, 0, 56, 50, 0}},
                   fields);
  std::string number = payload.substr(0, 13);
  while (number.size() >= 9 && number[0] == '0') number.erase(0, 1);
  AddIfValue(fields, number, ft_Document_Number);
  return 0;
}

int CCOL_DL2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {{ft_Surname, kSpanishColombia, 15, 45, kRecodeFromLcid},
                    {ft_Given_Names, kSpanishColombia, 61, 45, kRecodeFromLcid},
                    {ft_Address, kSpanishColombia, 107, 40, kRecodeFromLcid}},
                   fields);
  // A record too short for the second area keeps the fields read so far.
  if (payload.size() <= kSecondAreaStart) return 0;
  const std::string a = TrimCharacter(Window(payload, 157, 10), ' ');
  const std::string b = TrimCharacter(Window(payload, kSecondAreaStart, 10), ' ');
  if (a.size() > 7 && b.size() > 6) AddIfValue(fields, a.substr(0, 8) + "-" + b.substr(0, 7), ft_Personal_Number);
  if (payload.size() > 503) {
    const size_t n = payload.find('N', 503);
    if (n != kNone) {
      const std::string date = payload.substr(n + 1, 8);
      if (std::all_of(date.begin(), date.end(), IsDigit))
        AddIfValue(fields, date, ft_Date_of_Issue, 0, "{DAY}{MONTH_DD}{YEAR}");
    }
  }
  return 0;
}

int CCOL_ID3::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::vector<std::string> words = splitByChar(payload, ' ');
  size_t i = 0;
  while (i < words.size() && !words[i].empty() && !IsDigit(words[i][0])) ++i;
  std::string name = Group(words, 0, i);
  name = RecodeFromLcid(name, kSpanishColombia);
  AddIfValue(fields, name, ft_Surname_And_Given_Names, kSpanishColombia);
  if (i == 0) return -1;
  AddIfValue(fields, Group(words, i, 3), ft_Date_of_Birth);
  const std::string control = Group(words, i + 3, 1);
  AddIfValue(fields, control.empty() ? control : control.substr(1), ft_Control_No);
  AddIfValue(fields, Group(words, i + 4, 3), ft_Date_of_Issue);
  AddIfValue(fields, Group(words, i + 7, 3), ft_Date_of_Expiry);
  return 0;
}

int CCOL_TRP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  if (payload.find(',') != kNone) {
    ParseDelimitedFields(payload,
                         {{ft_Given_Names, kSpanishColombia, 0, 0, kRecodeFromLcid},
                          {ft_Surname, kSpanishColombia, 1, 0, kRecodeFromLcid},
                          {ft_Date_of_Birth, 0, 2, 0, 0},
                          {ft_Nationality_Code, 0, 3, 0, 0},
                          {ft_Document_Number, 0, 4, 0, 0}},
                         ",", fields);
    return 0;
  }
  ParseLabeledFields(payload,
                     {{"NOMBRES:", "APELLIDOS:", ft_Given_Names, kSpanishColombia, kRecodeFromLcid},
                      {"APELLIDOS:", "FECHA:", ft_Surname, kSpanishColombia, kRecodeFromLcid},
                      {"FECHA:", "NACIONALIDAD:", ft_Date_of_Birth, 0, 0},
                      {"NACIONALIDAD:", "IDENTIFICACION:", ft_Nationality, 0, 0},
                      {"IDENTIFICACION:", "", ft_Document_Number, 0, 0}},
                     fields, false, false);
  TDocVisualExtendedField* birth = fields.FindField(static_cast<uint32_t>(ft_Date_of_Birth));
  if (birth != nullptr && birth->Buf_Text != nullptr && birth->Buf_Text[0] != '\0') {
    const std::string value = birth->Buf_Text;
    // Months whose English abbreviation differs from the Spanish one.
    static const char* kEnglishMonths[] = {"JAN", "APR", "AUG", "SEP", "DEC"};
    const bool english = std::any_of(std::begin(kEnglishMonths), std::end(kEnglishMonths),
                                     [&](const char* month) { return value.find(month) != kNone; });
    birth->SetFieldMask(english ? "{DAY}-{MONTH}-{YEAR}" : "{DAY}-{MONTH_SPA}-{YEAR}");
  }
  return 0;
}

int CCOL_RC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseFixedFields(payload,
                   {{ft_Document_Number, 0, 2, 11, 0},
                    {ft_Identity_Card_Number, 0, 17, 13, 0},
                    {ft_Surname, 0, 30, 45, 0},
                    {ft_Given_Names, 0, 76, 45, 0},
                    {ft_Address, 0, 122, 39, 0},
                    {ft_RegCert_RegNumber, 0, 198, 6, 0},
                    {ft_RegCert_VIN, 0, 204, 17, 0},
                    {ft_Chassis_Number, 0, 221, 17, 0}},
                   fields);
  return 0;
}

std::string CCOL_PC::generatorMarker() {
  const std::string company = ParserSetting(kCompanySetting);
  return company.empty() ? std::string() : "Codigo de barras generado por " + company + ", fecha";
}

std::vector<CCOL_PC::ElementField> CCOL_PC::elementFields() {
  return {{"E4", ft_Surname, kSpanishColombia},   {"E5", ft_Given_Names, kSpanishColombia},
          {"E8", ft_Date_of_Expiry, 0},           {"E11", ft_Profession, kSpanishColombia},
          {"E13", ft_Date_of_Birth, 0},           {"E15", ft_Document_Number, 0},
          {"E16", ft_Blood_Group, 0},             {"E19", ft_Sex, 0},
          {"E25", ft_Date_of_Issue, 0}};
}

int CCOL_PC::check(const std::string& payload) {
  const std::string marker = generatorMarker();
  if (marker.empty() || payload.rfind(marker, 0) != 0) return 1;
  for (const char* part : {"<DocumentElement>", "<Table>", "</Table>", "</DocumentElement>"})
    if (payload.find(part) == kNone) return 1;
  return 0;
}

int CCOL_PC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const size_t open = payload.find('<');
  if (open == kNone) return -1;
  const std::string xml = payload.substr(open);
  tinyxml2::XMLDocument document;
  if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return -1;
  const tinyxml2::XMLElement* root = document.FirstChildElement("DocumentElement");
  const tinyxml2::XMLElement* table = root != nullptr ? root->FirstChildElement("Table") : nullptr;
  if (table == nullptr) return -1;
  const bool xmlIsUtf8 = IsValidUtf8(xml);
  const std::vector<ElementField> rows = elementFields();
  for (const tinyxml2::XMLElement* element = table->FirstChildElement(); element != nullptr;
       element = element->NextSiblingElement()) {
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const ElementField& r) { return std::string(r.element) == element->Name(); });
    if (row == rows.end()) continue;
    const tinyxml2::XMLNode* node = element->FirstChild();
    while (node != nullptr && node->ToComment() != nullptr) node = node->NextSibling();
    if (node == nullptr || node->ToText() == nullptr || node->Value() == nullptr) continue;
    std::string value = node->Value();
    switch (row->fieldType) {
      case ft_Document_Number:
        if (value.size() < 9) value.insert(0, 9 - value.size(), '0');
        break;
      case ft_Date_of_Expiry:
      case ft_Date_of_Birth:
        value = value.substr(0, dateLength);
        break;
      case ft_Date_of_Issue: {
        const size_t slash = value.find('/');
        if (slash != kNone && value.size() - slash - 1 > dateLength) value = value.substr(slash + 1, dateLength);
        break;
      }
      case ft_Sex:
        value = value.substr(0, 1);
        break;
      default:
        break;
    }
    if (row->lcid == kSpanishColombia && !xmlIsUtf8) value = RecodeFromLcid(value, kSpanishColombia);
    const std::string mask =
        row->fieldType == ft_Date_of_Expiry && value == "1901-01-01" ? "{_@LEX(MAKE_FT3_2100)@}{TEXT}" : "";
    AddIfValue(fields, value, row->fieldType, row->lcid, mask);
  }
  const std::string marker = generatorMarker();
  if (!marker.empty() && payload.rfind(marker + " ", 0) == 0)
    AddIfValue(fields, Window(payload, marker.size() + 1, dateLength), ft_Date_of_Issue, 0, "{DAY}/{MONTH_DD}/{YEAR}");
  return 0;
}

int CCOL_AFID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::vector<std::string> words = splitByChar(payload, ' ');
  size_t c = 1;
  while (c < words.size() &&
         (words[c].empty() || !std::all_of(words[c].begin(), words[c].end(), IsDigit)))
    ++c;
  if (c >= words.size()) return -1;
  std::vector<DelimitedField> rows;
  for (uint64_t i = 0; i < c; ++i) rows.push_back({ft_Surname_And_Given_Names, kSpanishColombia, i, 0, kRecodeFromLcid});
  rows.push_back({ft_Document_Number, 0, c + 1, 0, 0});
  rows.push_back({ft_Department, 0, c + 3, 0, 0});
  ParseDelimitedFields(payload, rows, " ", fields);
  TDocVisualExtendedField* department = fields.FindField(static_cast<uint32_t>(ft_Department));
  if (department != nullptr && department->Buf_Text != nullptr && department->Buf_Text[0] != '\0') {
    std::string value = department->Buf_Text;
    if (value.size() < 3) value.insert(0, 3 - value.size(), '0');
    department->SetValue(value, 0, ft_Department);
  }
  return 0;
}

int CCOL_AID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseFixedFields(payload,
                   {{ft_Special_Notes, 0, 13, 20, 0},
                    {ft_Document_Number, 0, 35, 18, 0},
                    {ft_Date_of_Birth, 0, 193, 8, 0},
                    {ft_Sex, 0, 201, 1, 0},
                    {ft_Date_of_Issue, 0, 202, 8, 0},
                    {ft_Date_of_Expiry, 0, 210, 8, 0},
                    {ft_Blood_Group, 0, 218, 3, 0},
                    {ft_Nationality_Code, 0, 221, 3, 0}},
                   fields);
  return 0;
}

}  // namespace codeconvertor
