// Malawian and Malaysian payloads.
#include "codeconvertor/countries/MalawiMalaysia.h"

#include <cctype>

#include <json/value.h>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"
#include "common/resources/DataFiles.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr char kSeparator = '\xF7';
constexpr size_t kNone = std::string::npos;

size_t FindFrom(const std::string& text, const std::string& what, size_t from) {
  return from == kNone || from > text.size() ? kNone : text.find(what, from);
}

}  // namespace

int CMWI_RP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 0;
  ParseDelimitedFields(payload,
                       {
                           {ft_Surname, 0, 0, 0, 0},
                           {ft_Given_Names, 0, 1, 0, 0},
                           {ft_Sex, 0, 2, 0, 0},
                           {ft_Date_of_Birth, 0, 3, 0, 0},
                           {ft_Document_Number, 0, 4, 0, 0},
                           {ft_Date_of_Issue, 0, 6, 0, 0},
                           {ft_Date_of_Expiry, 0, 6, 0, 0},
                       },
                       ">", fields);
  return 0;
}

int CMWI_ID::check(const std::string& payload) { return payload.find("~I<MWI") != kNone ? 0 : 1; }

int CMWI_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() <= 144) return -1;
  ParseDelimitedFields(payload.substr(96),
                       {
                           {ft_Surname, 0, 0, 0, 0},
                           {ft_Document_Number, 0, 1, 0, 0},
                           {ft_Given_Names, 0, 2, 0, 0},
                           {ft_Sex, 0, 4, 0, 0},
                           {ft_Date_of_Birth, 0, 5, 0, 0},
                           {ft_Date_of_Issue, 0, 6, 0, 0},
                       },
                       "~", fields);
  if (TDocVisualExtendedField* given = fields.FindField(ft_Given_Names)) {
    if (given->Buf_Text != nullptr && given->Buf_Text[0] != '\0') {
      std::string value;
      for (const char* c = given->Buf_Text; *c != '\0'; ++c)
        if (*c != ',' && *c != ' ') value += *c;
      MakeTextField(*given, value, ft_Given_Names);
    }
  }
  std::string mrz;
  for (char c : payload.substr(3, 92))
    if (c != '~') mrz += c;
  AppendMrzFields(mrz, fields);
  return 0;
}

int CMWI_DL_2::check(const std::string& payload) {
  return payload.find("MWI\xF7" "Directorate of Road Traffic") != kNone ? 0 : 1;
}

int CMWI_DL_2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 0;
  const std::string s(1, kSeparator);
  std::vector<FixedField> rows;
  const size_t surnameEnd = FindFrom(payload, s, 13);
  AddSpan(rows, ft_Surname, 13, surnameEnd);
  const size_t givenStart = surnameEnd == kNone ? kNone : surnameEnd + 1;
  AddSpan(rows, ft_Given_Names, givenStart, FindFrom(payload, s, givenStart));
  const size_t directorate = payload.find("Directorate");
  const size_t numberSeparator = directorate == kNone ? kNone : FindFrom(payload, s, directorate);
  const size_t numberStart = numberSeparator == kNone ? kNone : numberSeparator + 1;
  const size_t numberEnd = FindFrom(payload, s, numberStart);
  AddSpan(rows, ft_License_Number, numberStart, numberEnd);
  const size_t nationality = numberEnd == kNone ? kNone : FindFrom(payload, "MWI", numberEnd + 1);
  if (nationality != kNone) AddSpan(rows, ft_Nationality, nationality, nationality + 3);
  const size_t mark = nationality == kNone ? kNone : FindFrom(payload, "\xD7", nationality + 4);
  const size_t identifierStart = mark == kNone ? kNone : mark + 1;
  const size_t identifierEnd = FindFrom(payload, s, identifierStart);
  AddSpan(rows, ft_Identifier, identifierStart, identifierEnd);
  const size_t duplicatesStart = identifierEnd == kNone ? kNone : identifierEnd + 1;
  AddSpan(rows, ft_Number_of_Duplicates, duplicatesStart, FindFrom(payload, s, duplicatesStart));
  ParseFixedFields(payload, rows, fields);
  return 0;
}

int CMWI_DL_3::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 0;
  Json::Value value;
  if (!ParseJsonObject(payload, value)) return -1;
  WriteJsonFieldsToResult(value,
                          {{"identifier", "", ft_Identifier, 0, 0}, {"documentNumber", "", ft_Document_Number, 0, 0}},
                          fields);
  return 0;
}

int CMWI_DL7::check(const std::string& payload) {
  if (payload.rfind("Type;", 0) != 0) return 1;
  for (const char* part : {"Licence Nr", "Code", "Issued by Malawi"})
    if (payload.find(part) == kNone) return 1;
  return 0;
}

int CMWI_DL7::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 0;
  ParseLabeledFields(payload,
                     {
                         {"Barcode Identifier", "\n", ft_TaxNumber, 0, kFromFirstDigit},
                         {"Licence Nr", "\n", ft_License_Number, 0, kFromFirstDigit},
                         {"Code:", "Issued", ft_Surname_And_Given_Names, 0, kAfterFirstLineFeed},
                     },
                     fields, false, false);
  return 0;
}

int CMYS_IMC::check(const std::string& payload) {
  for (unsigned char c : payload)
    if (c >= 0x80) return -1;
  size_t letters = 0;
  for (unsigned char c : payload)
    if (std::isalpha(c)) ++letters;
  std::string copy = payload;
  const auto isLetter = [&](size_t i) { return std::isalpha(static_cast<unsigned char>(payload[i])) != 0; };
  std::vector<size_t> slashes;
  if (payload.size() == 37) {
    if (letters == 1 && isLetter(9)) copy[9] = '0';
    slashes = {19, 22, 29, 32};
  } else if (payload.size() == 38) {
    if (letters == 2 && isLetter(9) && isLetter(10)) copy[9] = copy[10] = '0';
    slashes = {20, 23, 30, 33};
  } else {
    return -1;
  }
  for (size_t i : slashes)
    if (payload[i] != '/') return -1;
  copy = replaceSubstrings(copy, "/", "");
  if (copy.empty()) return -1;
  for (char c : copy)
    if (!StringUtils::IsDigitChar(c)) return -1;
  return 0;
}

int CMYS_IMC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  uint64_t width = 0;
  if (payload.size() == 37) width = 8;
  else if (payload.size() == 38) width = 9;
  else return -1;
  ParseFixedFields(payload,
                   {
                       {ft_Document_Number, 0, 0, 9, 0},
                       {ft_Passport_Number, 0, 9, width, 0},
                       {ft_Date_of_Expiry, 0, 9 + width, 10, 0},
                       {ft_Date_of_Birth, 0, 19 + width, 10, 0},
                   },
                   fields);
  if (TDocVisualExtendedField* passport = fields.FindField(ft_Passport_Number)) {
    const std::string value = passport->Buf_Text != nullptr ? passport->Buf_Text : "";
    if (value.size() == 9 && !StringUtils::IsDigitChar(value[1])) passport->SetFieldMask("CCDDDDDDD");
  }
  return 0;
}

}  // namespace codeconvertor
