// Lesotho, Kenyan, Kyrgyz, Kittitian and Korean payloads.
#include "codeconvertor/countries/LesothoToKorea.h"

#include <cctype>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "face/CountriesUtils.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kKorean = 1042;
constexpr size_t kNone = std::string::npos;

bool StartsAndContains(const std::string& payload, const char* start, std::initializer_list<const char*> parts) {
  if (payload.rfind(start, 0) != 0) return false;
  for (const char* part : parts)
    if (payload.find(part) == kNone) return false;
  return true;
}

bool DigitsAt(const std::string& text, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (!StringUtils::IsDigitChar(text[i])) return false;
  return true;
}

bool IsDottedDate(const std::string& text) {
  return text.size() == 10 && text[4] == '.' && text[7] == '.' && DigitsAt(text, 0, 4) && DigitsAt(text, 5, 7) &&
         DigitsAt(text, 8, 10);
}

}  // namespace

int CLSO_ID::check(const std::string& payload) {
  return StartsAndContains(payload, "ID Number:", {"Surname:", "First Name:", "Date of Birth:", "Gender:", "NFR"}) ? 0
                                                                                                                   : 1;
}

int CLSO_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"ID Number:", "\r\n", ft_Document_Number, 0, 0},
                         {"Surname:", "\r\n", ft_Surname, 0, 0},
                         {"First Name:", "\r\n", ft_Given_Names, 0, 0},
                         {"Date of Birth:", "\r\n", ft_Date_of_Birth, 0, 0},
                         {"Gender:", "\r\n", ft_Sex, 0, 0},
                     },
                     fields, false, false);
  return 0;
}

int CKEN_DID::check(const std::string& payload) {
  return StartsAndContains(payload, "Staff Name:", {"Staff Code:", "Passport No:", "Institution Name:", "Designation:"})
             ? 0
             : 1;
}

int CKEN_DID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"Staff Name:", ",", ft_Surname_And_Given_Names, 0, 0},
                         {"Staff Code:", ",", ft_Document_Number, 0, 0},
                         {"Passport No:", ",", ft_Passport_Number, 0, 0},
                         {"Institution Name:", ",", ft_Organization, 0, 0},
                         {"Designation:", "", ft_Title, 0, 0},
                     },
                     fields, false, false);
  return 0;
}

int CKGZ_FRC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(replaceSubstrings(payload, "::", "&"),
                       {
                           {ft_Document_Class_Code, 0, 0, 0, 0},
                           {ft_Document_Number, 0, 1, 0, 0},
                           {ft_Optional_Data, 0, 2, 0, 0},
                       },
                       "&", fields);
  return 0;
}

int CKNA_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  size_t d = kNone;
  for (size_t i = 0; i < payload.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(payload[i]))) {
      d = i;
      break;
    }
  if (d == kNone) return -1;
  // The name is what stands before the first digit: none when the payload
  // begins with it.
  std::vector<FixedField> rows;
  AddSpan(rows, ft_Surname_And_Given_Names, 0, d);
  const size_t h = payload.find('-', d);
  if (h == kNone) {
    ParseFixedFields(payload, rows, fields);
    return -1;
  }
  rows.push_back({ft_Document_Number, 0, d, h - d + 9, 0});
  rows.push_back({ft_Date_of_Expiry, 0, h + 9, 0, 0});
  ParseFixedFields(payload, rows, fields);
  if (TDocVisualExtendedField* number = fields.FindField(ft_Document_Number)) {
    if (number->Buf_Text != nullptr && number->Buf_Text[0] != '\0' && std::string(number->Buf_Text).size() < 15)
      number->SetFieldMask("DDDDD-DDDDDDDD");
  }
  return 0;
}

int CKNA_ID::check(const std::string& payload) {
  if (payload.size() != 99) return 1;
  if (countriesUtils_lib::CheckCountryCode(payload.substr(96, 3), false) != 0) return 1;
  if (DigitsAt(payload, 0, 60)) return 1;
  if (!DigitsAt(payload, 60, 68) || !DigitsAt(payload, 69, 96)) return 1;
  return payload[68] == 'M' || payload[68] == 'F' ? 0 : 1;
}

int CKNA_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() != 99) return -1;
  ParseFixedFields(payload,
                   {
                       {ft_Surname, 0, 0, 30, 0},
                       {ft_Given_Names, 0, 30, 30, 0},
                       {ft_Document_Number, 0, 60, 8, 0},
                       {ft_Sex, 0, 68, 1, 0},
                       {ft_Date_of_Birth, 0, 72, 8, 0},
                       {ft_Date_of_Issue, 0, 80, 8, 0},
                       {ft_Date_of_Expiry, 0, 88, 8, 0},
                       {ft_Nationality_Code, 0, 96, 3, 0},
                   },
                   fields);
  return 0;
}

int CKOR_AlienReg2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, ' ');
  const size_t n = pieces.size();
  if (n < 7) return 0;
  size_t i = 0;
  while (i < n && pieces[i] != "M" && pieces[i] != "F") ++i;
  if (i == n || i == 0) return 0;
  std::string name;
  for (size_t k = 1; k < i; ++k) name += pieces[k] + " ";
  if (!name.empty()) {
    const size_t bracket = name.find('(');
    const std::string value = bracket == kNone ? name : name.substr(0, bracket);
    if (!value.empty()) fields.AddTextField(value, 0, ft_Surname_And_Given_Names, "");
  }
  if (i + 1 < n && !pieces[i + 1].empty()) {
    bool letters = true;
    for (char c : pieces[i + 1])
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) letters = false;
    if (letters) fields.AddTextField(pieces[i + 1], 0, ft_Nationality, "");
  }
  if (IsDottedDate(pieces[n - 1])) fields.AddTextField(pieces[n - 1], 0, ft_Date_of_Expiry, "");
  ParseDelimitedFields(payload,
                       {
                           {ft_Social_Security_Number, 0, 0, 0, 0},
                           {ft_Sex, 0, i, 0, 0},
                           {ft_Serial_Number, 0, n - 3, 0, 0},
                           {ft_Permit_Date_of_Issue, 0, n - 2, 0, 0},
                       },
                       " ", fields);
  if (TDocVisualExtendedField* number = fields.FindField(ft_Social_Security_Number)) {
    if (number->Buf_Text != nullptr && number->Buf_Text[0] != '\0')
      number->SetFieldMask("{_@LEX(MAKE_FT5|0|YYMMDD)@}DDDDDD-DDDDDDD");
  }
  return 0;
}

int CKOR_RC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {
                           {ft_Social_Security_Number, 0, 0, 0, 0},
                           {ft_Surname_And_Given_Names, 0, 1, 0, 0},
                           {ft_Sex, 0, 2, 0, 0},
                           {ft_Address_Country, 0, 3, 0, 0},
                           {ft_Purpose_of_Entry, kKorean, 4, 0, 0},
                           {ft_Date_of_Issue, 0, 5, 0, 0},
                       },
                       "/", fields);
  TDocVisualExtendedField* name = fields.FindField(ft_Surname_And_Given_Names);
  if (name == nullptr || name->Buf_Text == nullptr) return 0;
  const std::string value = name->Buf_Text;
  const size_t open = value.find('(');
  if (open == kNone) return 0;
  const size_t close = value.find(')');
  const std::string bracketed =
      close == kNone || close < open ? value.substr(open + 1) : value.substr(open + 1, close - open - 1);
  name->SetValue(value.substr(0, open), 0, ft_Surname_And_Given_Names);
  if (!bracketed.empty()) fields.AddTextField(bracketed, kKorean, ft_Surname_And_Given_Names, "");
  return 0;
}

}  // namespace codeconvertor
