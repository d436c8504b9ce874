// Russian documents.
#include "codeconvertor/countries/RUS.h"

#include <algorithm>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypeAliases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/resources/LookupTables.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "common/text/UtfConvert.h"
#include "common/translit/Transliteration.h"
#include "modularity/CodePageTables.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kRussian = 1049;

bool AllDigits(const std::string& text) { return IsDigitsOrChars(text, 0, ""); }

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The value's bytes read in the encoding the header digit names.
std::string DecodePaymentValue(const std::string& value, char digit) {
  std::u16string text;
  if (digit == '1') {
    const auto upper = common::modularity::CodePageCharacterTable(1251);
    const auto control = common::modularity::ControlByteCharacters();
    for (unsigned char c : value) {
      if (c >= 0x80) text += upper[c - 0x80];
      else if (c < 0x20) text += control[c];
      else text += static_cast<char16_t>(c);
    }
  } else if (digit == '3') {
    // KOI8-R, the code page this digit names in the payment standard. Read
    // as U+0000-U+00FF instead, a Cyrillic value would come out as Latin
    // letters (0xC0 gives U+044E here, not U+00C0).
    const auto& koi8 = GetKoi8rTable();
    for (unsigned char c : value) {
      if (c < 0x80) {
        text += static_cast<char16_t>(c);
        continue;
      }
      const auto it = koi8.find(c);
      text += it != koi8.end() ? it->second : u'\uFFFD';
    }
  } else {
    return value;
  }
  return UncheckedWStrToUtf8(text);
}

}  // namespace

std::string DecodeBase64Text(const std::string& input) {
  std::string text = input;
  while (text.size() % 4 != 0) text += '=';
  const size_t padding = static_cast<size_t>(std::count(text.begin(), text.end(), '='));
  std::replace(text.begin(), text.end(), '=', 'A');
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int v = Base64Value(text[i + k]);
      if (v < 0) return {};
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    bytes += static_cast<char>((group >> 16) & 0xFF);
    bytes += static_cast<char>((group >> 8) & 0xFF);
    bytes += static_cast<char>(group & 0xFF);
  }
  bytes.resize(bytes.size() > padding ? bytes.size() - padding : 0);
  return bytes;
}

int IsCyrillicText(const std::string& text) {
  const std::u16string wide =
      IsValidUtf8(text) ? UncheckedUtf8ToWStr(text) : StringUtils::DecodeAndValidateForLcid(text, kRussian);
  if (wide.empty()) return 0;
  const auto& letters = GetCyrillicLetterSet();
  for (char16_t c : wide)
    if (std::find(letters.begin(), letters.end(), c) == letters.end()) return 0;
  return 1;
}

void AddDLCategoryFields(const std::string& value, const std::string& categories, const std::string& mask,
                         TDocVisualExtendedInfo& fields) {
  std::vector<std::string> pieces = splitByChar(categories, ',');
  if (pieces.empty() || (pieces.size() == 1 && pieces[0].size() > 3)) pieces = splitByChar(categories, ' ');
  const DLCategoriesMap table = GetDLCategoriesMap();
  for (const auto& piece : pieces) {
    const auto it = table.find(piece);
    if (it == table.end() || value.empty()) continue;
    fields.AddTextField(value, 0, static_cast<uint32_t>(it->second.firstDateFieldType), mask);
  }
}

int CRUS_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  std::string text = DecodeBase64Text(payload);
  if (text.empty()) {
    if (payload.empty() || std::count(payload.begin(), payload.end(), '|') < 8) return -1;
    text = payload;
  }
  const std::vector<std::string> pieces = splitByChar(text, '|');
  if (pieces.size() >= 9) {
    size_t a = 0;
    for (size_t i = 3; i < pieces.size(); ++i)
      if (AllDigits(pieces[i])) {
        a = i;
        break;
      }
    if (a == 0 || a > 6) return -1;
    const int32_t f = IsCyrillicText(pieces[3]);
    std::vector<DelimitedField> rows = {{ft_Document_Number, 0, 0, 0, 0}, {ft_Date_of_Issue, 0, 1, 0, 0}};
    if (a > 3) rows.push_back({ft_Surname, kRussian, 3, 0, f});
    if (a > 4) rows.push_back({ft_Given_Names, kRussian, 4, 0, f});
    if (a > 5) rows.push_back({ft_Fathers_Name, kRussian, 5, 0, f});
    rows.push_back({ft_Date_of_Birth, 0, a, 8, 0});
    if (a + 2 < pieces.size() && pieces[a + 2].size() > 3) rows.push_back({ft_Authority, 0, a + 2, 0, 0});
    ParseDelimitedFields(text, rows, "|", fields);
    AddDLCategoryFields(pieces[2], pieces[a + 1], "{YEAR}{MONTH_DD}{DAY}", fields);
    return 0;
  }
  const std::vector<std::string> tabbed = splitByChar(text, '\t');
  if (tabbed.size() < 2) {
    fields.AddTextField(text, 0, ft_Other, "");
    return 0;
  }
  const int32_t f = IsCyrillicText(tabbed[1]);
  const uint32_t before = fields.nFields;
  ParseDelimitedFields(text,
                       {{ft_Document_Number, 0, 0, 0, 0},
                        {ft_Surname, kRussian, 1, 0, f},
                        {ft_Given_Names, kRussian, 2, 0, f},
                        {ft_Fathers_Name, kRussian, 3, 0, f},
                        {ft_Date_of_Issue, 0, 4, 0, 0},
                        {ft_Authority, kRussian, 6, 0, f}},
                       "\t", fields);
  for (uint32_t i = before; i < fields.nFields; ++i)
    if (fields.pArrayFields[i].FieldType == static_cast<uint32_t>(ft_Date_of_Issue)) {
      fields.pArrayFields[i].SetFieldMask("{DAY}.{MONTH_DD}.{YEAR}");
      break;
    }
  if (tabbed.size() >= 8) AddDLCategoryFields(tabbed[5], tabbed[7], "{DAY}.{MONTH_DD}.{YEAR}", fields);
  return 0;
}

int CRUS_JCU::check(const std::string& payload) {
  if (!StartsWith(payload, "ST0001")) return 1;
  for (const char* key : {"|Name=", "|PersonalAcc=", "|BankName=", "|BIC=", "|PayeeINN=", "|Sum="})
    if (payload.find(key) == std::string::npos) return 1;
  return 0;
}

int CRUS_JCU::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() < 7) return -1;
  const char digit = payload[6];
  for (const auto& piece : splitByChar(payload, '|')) {
    const size_t equals = piece.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == piece.size()) continue;
    const std::string value = DecodePaymentValue(piece.substr(equals + 1), digit);
    TDocVisualExtendedField* field = fields.AddTextField(value, kRussian, ft_Other, "{TEXT}");
    if (field != nullptr) setFieldTypeAndName(*field, field->FieldType, piece.substr(0, std::min<size_t>(equals, 255)));
  }
  return 0;
}

int CRUS_WP::check(const std::string& payload) {
  if (!StartsWith(payload, "PT0012")) return 1;
  for (const char* key : {"Number=", "Series=", "LastName=", "MiddleName=", "FirstName=", "BirthDate=", "Authority=",
                          "IssueDate="})
    if (payload.find(key) == std::string::npos) return 1;
  return 0;
}

int CRUS_WP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  CCountry::ParseLabeledFields(payload,
                               {{"Number=", "|", ft_Document_Number, 0, 0},
                                {"Series=", "|", ft_Serial_Number, 0, 0},
                                {"LastName=", "|", ft_Surname, kRussian, 0},
                                {"MiddleName=", "|", ft_Fathers_Name, kRussian, 0},
                                {"FirstName=", "|", ft_Given_Names, kRussian, 0},
                                {"BirthDate=", "|", ft_Date_of_Birth, 0, 0},
                                {"Citizenship=", "|", ft_Nationality, kRussian, 0},
                                {"DocSeries=", "|", ft_Passport_Number, 0, 0},
                                {"DocNumber=", "|", ft_Passport_Number, 0, 0},
                                {"INN=", "|", ft_Passport_Number, 0, 0},
                                {"Profession=", "|", fieldtype::ft_Profession, kRussian, 0},
                                {"Region=", "|", ft_Territorial_Validity, kRussian, 0},
                                {"Authority=", "|", ft_Authority, kRussian, 0},
                                {"IssueDate=", "", ft_Date_of_Issue, 0, 0}},
                               fields, false, false);
  return 0;
}

int CRUS_COB::check(const std::string& payload) {
  const std::vector<std::string> p = splitByChar(payload, '|');
  if (p.size() != 7 || !p[0].empty() || !p[6].empty()) return 1;
  if (StartsWith(p[1], recordTypeLabel) && StartsWith(p[2], recordNumberLabel) && StartsWith(p[3], recordDateLabel) &&
      StartsWith(p[4], officeCodeLabel) && StartsWith(p[5], certificateNumberLabel))
    return 0;
  const bool date = p[2].size() == 10 && IsDigitsOrChars(p[2], 0, ".") && p[2][2] == '.' && p[2][5] == '.' &&
                    std::count(p[2].begin(), p[2].end(), '.') == 2;
  const bool series = std::any_of(p[4].begin(), p[4].end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return AllDigits(p[1]) && date && AllDigits(p[3]) && series && AllDigits(p[5]) ? 0 : 1;
}

int CRUS_COB::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> p = splitByChar(payload, '|');
  if (p.size() != 7) return -1;
  if (!StartsWith(p[1], recordTypeLabel)) {
    ParseDelimitedFields(payload,
                         {{ft_RegCert_RegNumber, 0, 1, 0, 0},
                          {ft_Date_of_Issue, 0, 2, 0, 0},
                          {ft_Place_of_Registration, 0, 3, 0, 0},
                          {ft_Document_Series, kRussian, 4, 0, 0},
                          {ft_Document_Number, kRussian, 4, 0, 0},
                          {ft_Document_Number, kRussian, 5, 0, 0}},
                         "|", fields);
    return 0;
  }
  CCountry::ParseLabeledFields(payload,
                               {{recordNumberLabel, "|", ft_RegCert_RegNumber, 0, 0},
                                {recordDateLabel, "|", ft_Date_of_Registration, 0, 0},
                                {officeCodeLabel, "|", ft_Place_of_Registration, kRussian, 0},
                                {certificateNumberLabel, "|", ft_Document_Number, kRussian, 0}},
                               fields, false, false);
  const TDocVisualExtendedField* number = fields.FindField((kRussian << 16) | ft_Document_Number);
  if (number != nullptr && number->Buf_Text != nullptr) {
    const std::string value(number->Buf_Text);
    const size_t blank = value.find(' ');
    if (blank != std::string::npos && blank > 0)
      fields.AddTextField(value.substr(0, blank), kRussian, ft_Document_Series, "");
  }
  return 0;
}

int CRUS_FID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {{ft_Document_Number, 0, 0, 0, 0}, {ft_RegCert_RegNumber, 0, 1, 0, 0}, {ft_Serial_Number, 0, 2, 0, 0}},
                       ":", fields);
  if (TDocVisualExtendedField* reg = fields.FindField(ft_RegCert_RegNumber); reg != nullptr && reg->Buf_Text != nullptr) {
    const std::string value(reg->Buf_Text);
    if (value.size() > 6) reg->SetValue(value.substr(6), 0, ft_RegCert_RegNumber);
  }
  if (TDocVisualExtendedField* serial = fields.FindField(ft_Serial_Number);
      serial != nullptr && serial->Buf_Text != nullptr) {
    std::string value(serial->Buf_Text);
    if (value.size() > 3) {
      std::swap(value[0], value[2]);
      std::swap(value[1], value[3]);
      serial->SetValue(value, 0, ft_Serial_Number);
    }
  }
  return 0;
}

}  // namespace codeconvertor
