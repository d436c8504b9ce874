// Argentinian and Antigua and Barbuda payloads.
#include "codeconvertor/countries/ARG_ATG.h"

#include <algorithm>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kSpanishArgentina = 11274;

// The first field of the type with LCID 0 gets the mask when the test holds.
template <typename Test>
void MaskFirst(TDocVisualExtendedInfo& fields, int32_t fieldType, const char* mask, Test test) {
  TDocVisualExtendedField* field = fields.FindField(static_cast<uint32_t>(fieldType));
  if (field != nullptr && field->Buf_Text != nullptr && test(std::string(field->Buf_Text))) field->SetFieldMask(mask);
}

}  // namespace

int CARG::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, '@');
  if (pieces.size() < 3) return -1;
  ParseDelimitedFields(payload,
                       {{ft_Personal_Number, 0, 0, 11, 0},
                        {ft_Surname, kSpanishArgentina, 1, 0, IsValidUtf8(pieces[1]) ? 0 : kRecodeFromLcid},
                        {ft_Given_Names, kSpanishArgentina, 2, 0, IsValidUtf8(pieces[2]) ? 0 : kRecodeFromLcid},
                        {ft_Sex, 0, 3, 1, 0},
                        {ft_Document_Number, 0, 4, 8, 0},
                        {ft_Copy, 0, 5, 1, 0},
                        {ft_Date_of_Birth, 0, 6, 10, 0},
                        {ft_Date_of_Issue, 0, 7, 10, 0}},
                       "@", fields);
  return 0;
}

int CARG_ID3::check(const std::string& payload) {
  const std::vector<std::string> pieces = splitByChar(payload, '@');
  if (pieces.size() < 11) return 1;
  if (pieces[6] == "ARGENTINA") return 0;
  return IsDigitsOrChars(pieces[1], 8, "") && IsDigitsOrChars(pieces[10], 11, "") ? 0 : 1;
}

int CARG_ID3::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {{ft_Document_Number, 0, 1, 8, 0},
                        {ft_Copy, 0, 2, 1, 0},
                        {ft_Surname, 0, 4, 0, 0},
                        {ft_Given_Names, 0, 5, 0, 0},
                        {ft_Nationality, 0, 6, 0, 0},
                        {ft_Date_of_Birth, 0, 7, 10, 0},
                        {ft_Sex, 0, 8, 1, 0},
                        {ft_Date_of_Issue, 0, 9, 10, 0},
                        {ft_Personal_Number, 0, 10, 0, 0},
                        {ft_Identifier, 0, 11, 0, 0},
                        {ft_Date_of_Expiry, 0, 12, 10, 0}},
                       "@", fields);
  return 0;
}

int CARG_DL2017::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {{ft_Document_Number, 0, 1, 0, 0},
                        {ft_Sex, 0, 2, 0, 0},
                        {ft_Given_Names, 0, 3, 0, 0},
                        {ft_Surname, 0, 4, 0, 0},
                        {ft_Date_of_Birth, 0, 5, 0, 0},
                        {ft_Nationality, 0, 6, 0, 0},
                        {ft_Date_of_Issue, 0, 14, 0, 0},
                        {ft_Date_of_Expiry, 0, 15, 0, 0},
                        {ft_DL_Class, 0, 16, 0, 0},
                        {ft_Blood_Group, 0, 17, 0, 0}},
                       "\r", fields);
  const auto hasDash = [](const std::string& value) { return value.find('-') != std::string::npos; };
  for (int32_t type : {ft_Date_of_Birth, ft_Date_of_Issue, ft_Date_of_Expiry})
    MaskFirst(fields, type, "{DAY_D_DD}-{MONTH_D_DD}-{YEAR}", hasDash);
  return 0;
}

int CARG_DL5::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {{ft_Control_No, 0, 1, 0, 0},
                        {ft_Document_Number, 0, 2, 0, 0},
                        {ft_Surname, 0, 4, 0, 0},
                        {ft_Given_Names, 0, 5, 0, 0},
                        {ft_Address_Street, 0, 6, 0, 0},
                        {ft_Address_City, 0, 7, 0, 0},
                        {ft_Sex, 0, 8, 0, 0},
                        {ft_DL_Class, 0, 9, 0, 0},
                        {ft_Date_of_Expiry, 0, 10, 0, 0},
                        {ft_Date_of_Issue, 0, 11, 0, 0},
                        {ft_Blood_Group, kSpanishArgentina, 12, 0, 0}},
                       "@", fields);
  return 0;
}

int CARG_CDL::check(const std::string& payload) {
  for (const char* label : {"Licencia de Conducir de", "Cat", "No", "Fexp", "Fven", "Ciudad"})
    if (payload.find(label) == std::string::npos) return 1;
  return 0;
}

int CARG_CDL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  CCountry::ParseLabeledFields(payload,
                               {{"Licencia de Conducir de", "Cat", ft_Surname_And_Given_Names, 0, 0},
                                {"Cat", "No", ft_DL_Class, 0, 0},
                                {"No", "Fexp", ft_Document_Number, 0, 0},
                                {"Fexp", "Fven", ft_Date_of_Issue, 0, kFirstTen},
                                {"Fven", "Ciudad", ft_Date_of_Expiry, 0, kFirstTen},
                                {"Ciudad", "", ft_Address, 0, 0}},
                               fields, false, false);
  return 0;
}

int CARG_RC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {{ft_Document_Number, 0, 0, 0, 0}, {ft_RegCert_RegNumber, 0, 1, 0, 0}, {ft_Serial_Number, 0, 2, 0, 0}},
                       "\n", fields);
  return 0;
}

int CARG_DL4::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::string kNotAvailable = "Disculpe pero no se encuentra disponible la URL ";
  if (payload.empty()) return -1;
  if (payload.rfind(kNotAvailable, 0) == 0) {
    // The address is kept as text only.
    fields.AddTextField(payload.substr(kNotAvailable.size()), 0, ft_URL, "");
    return 0;
  }
  const auto digits = [&](size_t count) {
    return payload.size() >= count && IsDigitsOrChars(payload.substr(0, count), 0, "");
  };
  if (digits(24)) {
    CCountry::ParseFixedFields(payload,
                               {{ft_Date_of_Issue, 0, 8, 8, 0},
                                {ft_Date_of_Expiry, 0, 16, 8, 0},
                                {ft_DL_Class, 0, 24, 3, 0},
                                {ft_Nationality_Code, 0, 27, 3, 0},
                                {ft_DNINumber, 0, 62, 8, 0},
                                {ft_Date_of_Birth, 0, 75, 8, 0},
                                {ft_Surname, 0, 83, 20, 0},
                                {ft_Given_Names, 0, 103, 30, 0},
                                {ft_Address, kSpanishArgentina, 133, 0, kRecodeFromLcid}},
                               fields);
    return 0;
  }
  if (digits(7) && payload.find("DNI") != std::string::npos && payload.find("ARGX") != std::string::npos) {
    CCountry::ParseFixedFields(payload,
                               {{ft_Date_of_Issue, 0, 10, 8, 0},
                                {ft_Date_of_Expiry, 0, 18, 8, 0},
                                {ft_DL_Class, 0, 26, 3, 0},
                                {ft_Nationality_Code, 0, 29, 3, 0},
                                {ft_DNINumber, 0, 56, 12, 0},
                                {ft_Sex, 0, 72, 1, 0},
                                {ft_Date_of_Birth, 0, 73, 8, 0},
                                {ft_Surname, 0, 81, 25, 0},
                                {ft_Given_Names, 0, 106, 30, 0},
                                {ft_Address, 0, 136, 0, 0}},
                               fields);
    TDocVisualExtendedField* address = fields.FindField(ft_Address);
    if (address != nullptr && address->Buf_Text != nullptr) {
      const std::string value(address->Buf_Text);
      const size_t at = value.find("ARGX");
      if (at != std::string::npos) MakeTextField(*address, TrimCharacter(value.substr(0, at), ' '), ft_Address);
    }
    return 0;
  }
  if (std::count(payload.begin(), payload.end(), '-') > 10) {
    ParseDelimitedFields(payload,
                         {{ft_Surname_And_Given_Names, 0, 0, 0, 0},
                          {ft_DNINumber, 0, 1, 0, 0},
                          {ft_Address, 0, 2, 0, 0},
                          {ft_Nationality, 0, 3, 0, 0},
                          {ft_DL_Class, 0, 9, 0, 0},
                          {ft_Date_of_Issue, 0, 11, 0, 0},
                          {ft_Date_of_Expiry, 0, 12, 0, 0},
                          {ft_Blood_Group, 0, 14, 0, 0},
                          {ft_Special_Notes, 0, 15, 0, 0}},
                         "-", fields);
    const auto any = [](const std::string&) { return true; };
    MaskFirst(fields, ft_Date_of_Issue, "{DAY}/{MONTH_DD}/{YEAR}", any);
    MaskFirst(fields, ft_Date_of_Expiry, "{DAY}/{MONTH_DD}/{YEAR}", any);
  }
  return 0;
}

int CATG::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  CCountry::ParseFixedFields(payload,
                             {{ft_Document_Number, 0, 0, 7, 0},
                              {ft_Date_of_Issue, 0, 7, 8, 0},
                              {ft_Date_of_Expiry, 0, 15, 8, 0},
                              {ft_Surname, 0, 23, 40, 0},
                              {ft_Given_Names, 0, 63, 80, 0},
                              {ft_Place_of_Birth, 0, 143, 27, 0},
                              {ft_Date_of_Birth, 0, 170, 8, 0},
                              {ft_Sex, 0, 178, 1, 0}},
                             fields);
  return 0;
}

}  // namespace codeconvertor
