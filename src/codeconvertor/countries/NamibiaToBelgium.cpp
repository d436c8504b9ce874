// Namibian, Azerbaijani, Burundian and Belgian payloads.
#include "codeconvertor/countries/NamibiaToBelgium.h"

#include <json/value.h>
#include <utility>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kAzerbaijani = 1068;
constexpr size_t kNone = std::string::npos;

size_t FindFrom(const std::string& text, char what, size_t from) {
  return from >= text.size() ? kNone : text.find(what, from);
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!StringUtils::IsDigitChar(c)) return false;
  return true;
}

}  // namespace

int CNAM_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  constexpr char kS = '\xF7';
  if (payload.size() <= 13) return 0;
  const size_t s1 = FindFrom(payload, kS, 13);
  if (s1 == kNone) return 0;
  const std::string surname = payload.substr(13, s1 - 13);
  const size_t s2 = FindFrom(payload, kS, s1 + 1);
  if (s2 == kNone) {
    if (!surname.empty()) fields.AddTextField(surname, 0, ft_Surname_And_Given_Names, "");
    return 0;
  }
  const std::string given = payload.substr(s1 + 1, s2 - s1 - 1);
  if (!given.empty() && !surname.empty())
    fields.AddTextField(given + " " + surname, 0, ft_Surname_And_Given_Names, "");
  const size_t a = s2 + 16;
  const size_t s3 = FindFrom(payload, kS, a);
  if (s3 == kNone) return 0;
  std::vector<FixedField> rows;
  AddSpan(rows, ft_Authority, a, s3);
  const size_t b = s3 + 6;
  const size_t s4 = FindFrom(payload, kS, b);
  if (s4 == kNone) return 0;
  const std::string number = payload.substr(b, s4 - b);
  if (TDocVisualExtendedField* f = fields.AddTextField(number, 0, ft_Document_Number, "")) {
    if (number.size() == 12 && StringUtils::IsDigitChar(number[9])) f->SetFieldMask("DDDDDDDDDDCD");
  }
  const size_t c = s4 + 1;
  const size_t p = FindFrom(payload, ';', c);
  if (p == kNone) return 0;
  AddSpan(rows, ft_DL_Class, c, p);
  const size_t e = p + 10;
  const size_t s6 = FindFrom(payload, kS, e);
  if (s6 != kNone) AddSpan(rows, ft_Copy, e, s6);
  ParseFixedFields(payload, rows, fields);
  return 0;
}

int CNAM_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {
                           {ft_Optional_Data, 0, 0, 0, 0},
                           {ft_Surname, 0, 1, 0, 0},
                           {ft_Given_Names, 0, 2, 0, 0},
                           {ft_Sex, 0, 5, 0, 0},
                           {ft_Issuing_State_Code, 0, 6, 0, 0},
                           {ft_Document_Number, 0, 7, 0, 0},
                       },
                       ";", fields);
  if (TDocVisualExtendedField* optional = fields.FindField(ft_Optional_Data)) {
    const std::string value = optional->Buf_Text != nullptr ? optional->Buf_Text : "";
    if (value.size() > 5) fields.AddTextField(value.substr(0, 6), 0, ft_Date_of_Birth, "");
  }
  if (TDocVisualExtendedField* number = fields.FindField(ft_Document_Number)) {
    const std::string value = number->Buf_Text != nullptr ? number->Buf_Text : "";
    if (value.size() == 6 && !StringUtils::IsDigitChar(value[1])) number->SetFieldMask("CCDDDD");
  }
  return 0;
}

int CNAM_VK::check(const std::string& payload) {
  if (payload.rfind("ECN-VC;", 0) != 0) return 1;
  const std::vector<std::string> pieces = splitByChar(payload, ';');
  if (pieces.size() != 6) return 1;
  return AllDigits(pieces[1]) && AllDigits(pieces[2]) && AllDigits(pieces[5]) ? 0 : 1;
}

int CNAM_VK::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {
                           {ft_Personal_Number, 0, 1, 0, 0},
                           {ft_Surname, 0, 3, 0, 0},
                           {ft_Given_Names, 0, 4, 0, 0},
                           {ft_Document_Number, 0, 5, 0, 0},
                       },
                       ";", fields);
  return 0;
}

int CAZE::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {
                       {ft_Surname, 0, 0, 25, 0},
                       {ft_Given_Names, 0, 25, 25, 0},
                       {ft_Fathers_Name, 0, 72, 20, 0},
                       {ft_Nationality, 0, 92, 13, 0},
                       {ft_Date_of_Birth, 0, 121, 8, 0},
                       {ft_Document_Number, 0, 129, 8, 0},
                       {ft_Date_of_Issue, 0, 146, 8, 0},
                   },
                   fields);
  return 0;
}

int CAZE_P1::check(const std::string& payload) {
  if (FindWildcardPattern(payload, std::string("  \0    ", 7)) != 0 || payload.size() < 9) return 1;
  return payload[7] == ' ' && payload[8] == ' ' ? 1 : 0;
}

int CAZE_P1::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {
                       {ft_Surname, 0, 7, 16, 0},
                       {ft_Given_Names, 0, 23, 12, 0},
                       {ft_Authority, 0, 35, 42, 0},
                       {ft_Fathers_Name, 0, 77, 16, 0},
                       {ft_Nationality, 0, 93, 12, 0},
                       {ft_Document_Number, 0, 136, 8, 0},
                       {ft_Personal_Number, 0, 144, 9, 0},
                       {ft_Date_of_Issue, 0, 155, 8, 0},
                   },
                   fields);
  return 0;
}

int CAZE_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {
                       {ft_Document_Number, kAzerbaijani, 2, 8, 0},
                       {ft_Date_of_Birth, 0, 12, 6, 0},
                       {ft_Date_of_Expiry, 0, 21, 6, 0},
                   },
                   fields);
  return 0;
}

int CAZE_IDSP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload,
                   {
                       {ft_Surname, 0, 8, 18, 0},
                       {ft_Given_Names, 0, 26, 24, 0},
                       {ft_Fathers_Name, 0, 72, 16, 0},
                       {ft_Citizenship_Status, 0, 88, 14, 0},
                       {ft_Issuing_State_Code, 0, 102, 3, 0},
                       {ft_Date_of_Birth, 0, 121, 8, 0},
                       {ft_Document_Number, 0, 129, 6, 0},
                       {ft_Date_of_Issue, 0, 144, 8, 0},
                   },
                   fields);
  return 0;
}

int CBDI_DL::check(const std::string& payload) {
  if (payload.rfind("Name=", 0) != 0) return 1;
  for (const char* key : {";DLNo=", ";cat=", ";DOB="})
    if (payload.find(key) == kNone) return 1;
  return 0;
}

int CBDI_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"Name=", ";", ft_Surname_And_Given_Names, 0, 0},
                         {"DLNo=", ";", ft_Document_Number, 0, 0},
                         {"cat=", ";", ft_DL_Class, 0, 0},
                         {"DOB=", " ", ft_Date_of_Birth, 0, 0},
                     },
                     fields, false, false);
  return 0;
}

int CBEL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {
                           {ft_Personal_Number, 0, 1, 0, 0},
                           {ft_Document_Number, 0, 2, 0, 0},
                           {ft_Date_of_Expiry, 0, 3, 0, 0},
                           {ft_Date_of_Birth, 0, 4, 0, 0},
                       },
                       ";", fields);
  return 0;
}

int CBEL_EP_2022::check(const std::string& payload) {
  Json::Value value;
  if (!ParseJsonObject(payload, value) || !value.isMember("data") || !value.isMember("signature")) return 1;
  const Json::Value& data = std::as_const(value)["data"];
  if (!data.isObject()) return 1;
  for (const char* member : {"surname", "firstName", "birthDate", "expiryDate", "passportNumber"})
    if (!data.isMember(member)) return 1;
  return 0;
}

int CBEL_EP_2022::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  Json::Value value;
  if (!ParseJsonObject(payload, value) || !value.isMember("data")) return -1;
  WriteJsonFieldsToResult(value,
                          {
                              {"data|surname", "", ft_Surname, 0, 0},
                              {"data|firstName", "", ft_Given_Names, 0, 0},
                              {"data|birthDate", "", ft_Date_of_Birth, 0, 0},
                              {"data|expiryDate", "", ft_Date_of_Expiry, 0, 0},
                              {"data|passportNumber", "", ft_Document_Number, 0, 0},
                          },
                          fields);
  return 0;
}

}  // namespace codeconvertor
