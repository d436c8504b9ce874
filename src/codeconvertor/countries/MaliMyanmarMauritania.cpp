// Malian, Myanmar and Mauritanian payloads.
#include "codeconvertor/countries/MaliMyanmarMauritania.h"

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

int CMLI_ID::check(const std::string& payload) {
  if (payload.size() <= 20) return 1;
  return payload[0] == 0x03 && payload[1] == 0x00 && payload[3] == 0x0A && payload[4] == 0x0F &&
                 payload[20] == 0x12
             ? 0
             : 1;
}

int CMLI_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"\x0F", "\x12", ft_Personal_Number, 0, 0},
                         {"\x12", "\x1A", ft_Surname, 0, kTrimControl},
                         {"\x1A", "\"", ft_Given_Names, 0, kTrimControl},
                         {"\"", "*", ft_Date_of_Birth, 0, kTrimControl},
                         {"*\t", "", ft_Document_Number, 0, 0},
                     },
                     fields, false, false);
  if (TDocVisualExtendedField* birth = FirstWithValue(fields, ft_Date_of_Birth))
    if (std::string(birth->Buf_Text).find('-') == std::string::npos) birth->SetFieldMask("{DAY}{MONTH_DD}{YEAR}");
  if (TDocVisualExtendedField* number = FirstWithValue(fields, ft_Document_Number)) {
    const std::string value(number->Buf_Text);
    if (value.size() > 9) MakeTextField(*number, value.substr(0, 9), ft_Document_Number);
  }
  return 0;
}

int CMMR_DL1::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  if (payload.find(' ') == std::string::npos) {
    ParseFixedFields(payload, {{ft_Document_Number, 0, 0, 10, 0}, {ft_Personal_Number, 0, 10, 0, 0}}, fields);
    return 0;
  }
  if (payload.size() <= 10) return -1;
  const size_t d = FindDigit(payload, 11);
  if (d == std::string::npos) return -1;
  std::vector<FixedField> table = {{ft_Document_Number, 0, 0, 10, 0}};
  if (d > 11) table.push_back({ft_Surname_And_Given_Names, 0, 11, d - 11, 0});
  table.push_back({ft_Personal_Number, 0, d, 0, 0});
  ParseFixedFields(payload, table, fields);
  return 0;
}

int CMMR_DL2_QR::check(const std::string& payload) {
  const std::string host = ParserSetting(kHostSetting);
  if (host.empty() || payload.rfind("https://" + host + "/detail.aspx", 0) != 0) return 1;
  for (const char* key : {"id=", "&nrc=", "&off=", "&no="})
    if (!Contains(payload, key)) return 1;
  return 0;
}

int CMMR_DL2_QR::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"id=", "&nrc=", ft_Document_Number, 0, 0},
                         {"&nrc=", "&off=", ft_Personal_Number, 0, 0},
                         {"&off=", "", ft_Booklet_Number, 0, 0},
                     },
                     fields, false, false);
  if (TDocVisualExtendedField* booklet = FirstWithValue(fields, ft_Booklet_Number)) {
    const std::string joined = replaceSubstrings(booklet->Buf_Text, "&no=", "-");
    if (!joined.empty()) MakeTextField(*booklet, joined, ft_Booklet_Number);
  }
  return 0;
}

int CMMR_WP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const size_t a = FindDigit(payload);
  if (a == std::string::npos) return -1;
  const size_t s = a + 10;
  if (s > payload.size()) return -1;  // fewer than ten characters of birth date
  const size_t m = FindDigit(payload, s);
  if (m == std::string::npos) return -1;
  size_t o = std::string::npos;
  for (size_t i = m; i > s + 1; --i) {
    if (payload[i - 1] == ' ') {
      o = i - 1;
      break;
    }
  }
  if (o == std::string::npos) return -1;
  std::vector<FixedField> table;
  AddSpan(table, ft_Surname_And_Given_Names, 0, a);
  table.insert(table.end(), {
                                {ft_Date_of_Birth, 0, a, 10, 0},
                                {ft_Fathers_Name, 0, s, o - s, 0},
                                {ft_RegCert_RegNumber, 0, o + 1, 10, 0},
                                {ft_Date_of_Issue, 0, o + 11, 10, 0},
                                {ft_Date_of_Expiry, 0, o + 21, 10, 0},
                                {ft_Authority, 0, o + 31, 0, 0},
                            });
  ParseFixedFields(payload, table, fields);
  if (TDocVisualExtendedField* authority = FirstWithValue(fields, ft_Authority))
    MakeTextField(*authority, TrimCharacter(authority->Buf_Text, '-'), ft_Authority);
  return 0;
}

int CMMR_TBCP::check(const std::string& payload) {
  if (payload.rfind("{data:{", 0) != 0) return 1;
  for (const char* key : {"documenttype", "country", "name", "documentnumber", "dob", "sex"})
    if (!Contains(payload, key)) return 1;
  return 0;
}

int CMMR_TBCP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"documenttype:", ",", ft_Document_Class_Code, 0, kTrimQuotes},
                         {"country:", ",", ft_Issuing_State_Code, 0, kTrimQuotes},
                         {"name:", ",", ft_Surname_And_Given_Names, 0, kTrimQuotes},
                         {"documentnumber:", ",", ft_Document_Number, 0, kTrimQuotes},
                         {"dob:", ",", ft_Date_of_Birth, 0, 0},
                         {"sex:", ",", ft_Sex, 0, kTrimQuotes},
                         {"issuedate:", ",", ft_Date_of_Issue, 0, 0},
                         {"expirydate:", "}", ft_Date_of_Expiry, 0, 0},
                     },
                     fields, false, false);
  return 0;
}

int CMRT::check(const std::string& payload) {
  if (payload.size() < 72) return 1;
  return Contains(payload, "V<MRT") || Contains(payload, "V MRT") ? 0 : 1;
}

int CMRT::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() < 44) return -1;  // no second line
  std::string text = payload.substr(0, 36) + payload.substr(44, 36);
  if (text.size() > 1 && text[1] == ' ')
    for (char& ch : text)
      if (ch == ' ') ch = '<';
  auto result = mrz_error_corrector::createMrzTextResult(text);
  if (!result) return 0;
  for (uint32_t i = 0; i < result->nFields; ++i) {
    const TDocVisualExtendedField& source = result->pArrayFields[i];
    const uint32_t type = source.FieldType;
    if (type == ft_Document_Number_CheckDigit || type == ft_Date_of_Birth_CheckDigit ||
        type == ft_Date_of_Expiry_CheckDigit)
      continue;
    TDocVisualExtendedField* copy = fields.AddField();
    if (copy == nullptr) continue;
    copy->CopyFrom(&source);
    if (type == ft_Document_Number || type == ft_Date_of_Expiry || type == ft_Date_of_Birth) copy->Validity = 0;
  }
  return 0;
}

}  // namespace codeconvertor
