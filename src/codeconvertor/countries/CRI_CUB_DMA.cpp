// Costa Rican, Cuban and Dominica payloads.
#include "codeconvertor/countries/CRI_CUB_DMA.h"

#include <algorithm>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kSpanishCostaRica = 5130;
constexpr const char* kBirthDateFromNumber = "{_@LEX(MAKE_FT5|0|YYMMDD)@}DDDDDDDDDDD";

bool Alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int CCRI_CHILD_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  std::string text = payload;
  for (;;) {
    const size_t quote = text.rfind('"');
    if (quote == std::string::npos || quote == 0) break;
    const char before = text[quote - 1];
    const bool alnumAfter = quote + 1 < text.size() && Alnum(text[quote + 1]);
    text.resize(quote);
    if (Alnum(before) && !alnumAfter) break;
  }
  text = replaceSubstrings(text, "\"", "");
  ParseDelimitedFields(text,
                       {{ft_Date_of_Expiry, 0, 1, 0, 0},
                        {ft_Date_of_Birth, 0, 2, 0, 0},
                        {ft_Fathers_Name, kSpanishCostaRica, 3, 0, 0},
                        {ft_Mothers_Name, kSpanishCostaRica, 4, 0, 0},
                        {ft_Surname, kSpanishCostaRica, 5, 0, 0},
                        {ft_Surname_at_Birth, kSpanishCostaRica, 6, 0, 0},
                        {ft_Given_Names, kSpanishCostaRica, 7, 0, 0},
                        {ft_Sex, 0, 9, 0, 0},
                        {ft_Place_of_Birth, kSpanishCostaRica, 10, 0, 0},
                        {ft_Address, kSpanishCostaRica, 11, 0, 0}},
                       ",", fields);
  return 0;
}

int CCRI_ID_2019::check(const std::string& payload) {
  if (payload.size() != 700) return 1;
  return static_cast<unsigned char>(payload[3]) >= 0x80 && payload[4] >= '0' && payload[4] <= '9' && payload[5] == '?'
             ? 0
             : 1;
}

int CCRI_ID_2019::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  std::string text = payload;
  sanitizeControlChars(text, 0);
  fields.AddTextField(text, 0, ft_Other, "{TEXT}");
  return 0;
}

int CCUB::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() > 18 && payload[18] != ' ')
    CCountry::ParseFixedFields(payload, {{ft_Document_Number, 0, 18, 7, 0}, {ft_Personal_Number, 0, 25, 11, 0}}, fields);
  else
    CCountry::ParseFixedFields(payload, {{ft_Document_Number, 0, 31, 7, 0}, {ft_Personal_Number, 0, 42, 11, 0}}, fields);
  for (uint32_t i = 0; i < fields.nFields; ++i) {
    TDocVisualExtendedField& field = fields.pArrayFields[i];
    if (field.FieldType == static_cast<uint32_t>(ft_Personal_Number) && field.Buf_Text != nullptr &&
        field.Buf_Text[0] != '\0') {
      field.SetFieldMask(kBirthDateFromNumber);
      break;
    }
  }
  return 0;
}

int CCUB_ID_PDF::check(const std::string& payload) {
  if (payload.size() < 100 || payload.size() == 144 || payload.size() == 531) return 1;
  if (std::none_of(payload.begin(), payload.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return 1;
  if (!IsDigitsOrChars(payload.substr(0, 11), 0, "") || payload.size() < 11) return 1;
  const auto blanks = std::count(payload.begin(), payload.end(), ' ');
  if (blanks < 1 || blanks > 100) return 1;
  return payload.find("FMR") != std::string::npos ? 0 : 1;
}

int CCUB_ID_PDF::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() > 11) fields.AddTextField(payload.substr(0, 11), 0, ft_Personal_Number, "");
  return 0;
}

int CCUB_ID_QR::check(const std::string& payload) {
  return payload.find("N:") != std::string::npos && payload.find("A:") != std::string::npos &&
                 payload.find("CI:") != std::string::npos
             ? 0
             : 1;
}

int CCUB_ID_QR::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  CCountry::ParseLabeledFields(payload,
                               {{"N:", "A:", ft_Given_Names, 0, 0},
                                {"A:", "CI:", ft_Surname, 0, 0},
                                {"CI:", "FV:", ft_Personal_Number, 0, 0},
                                {"FV:", "", ft_Document_Number, 0, 0}},
                               fields, false, false);
  return 0;
}

int CDMA::check(const std::string& payload) {
  if (FindWildcardPattern(payload, std::string("#\x01\\\x01\xFF", 5)) != 0) return 1;
  return payload.find("TCD") != 4 ? 0 : 1;
}

int CDMA::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseLabeledFields(payload,
                               {{"LN", "\\", ft_Surname, 0, 0},
                                {"FN", "\\", ft_Given_Names, 0, 0},
                                {"PN", "\\", ft_Document_Number, 0, 0},
                                {"ED", "\\", ft_Date_of_Expiry, 0, 0},
                                {"ID", "\\", ft_Personal_Number, 0, 0}},
                               fields, true, false);
  for (int32_t type : {ft_Surname, ft_Given_Names}) {
    for (uint32_t i = 0; i < fields.nFields; ++i) {
      const TDocVisualExtendedField& field = fields.pArrayFields[i];
      if ((field.FieldType & 0xFFFF) != static_cast<uint32_t>(type)) continue;
      const std::string value = field.Buf_Text != nullptr ? field.Buf_Text : "";
      if (std::any_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        fields.RemoveField(static_cast<int32_t>(i));
      break;
    }
  }
  return 0;
}

}  // namespace codeconvertor
