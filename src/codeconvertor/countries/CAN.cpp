// Canadian payloads.
#include "codeconvertor/countries/CAN.h"

#include <algorithm>
#include <vector>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "face/CountriesUtils.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

std::string FieldText(const TDocVisualExtendedField* field) {
  return field != nullptr && field->Buf_Text != nullptr ? std::string(field->Buf_Text) : std::string();
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

int CCAN_HC::check(const std::string& payload) { return FindWildcardPattern(payload, "@ON HC") == 0 ? 0 : 1; }

int CCAN_HC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::vector<FixedField> kTable = {
      {ft_Reference_Number, 0, 11, 9, 0},        {ft_Surname_And_Given_Names, 0, 30, 28, 0},
      {ft_Date_of_Birth, 0, 58, 8, 0},           {ft_Date_of_Issue, 0, 67, 8, 0},
      {ft_Date_of_Expiry, 0, 75, 8, 0},
  };
  ParseFixedFields(payload, kTable, fields);
  return 0;
}

int CCAN_BC::check(const std::string& payload) { return FindWildcardPattern(payload, "%BC") == 0 ? 0 : 1; }

int CCAN_BC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::string t = replaceSubstrings(payload, "$", " ");
  const size_t caret = t.find('^');
  const size_t f = caret == std::string::npos ? 0 : std::min<size_t>(caret + 1, 16);
  size_t e = t.find('^', f);
  if (e == std::string::npos) {
    e = f;
    while (e < t.size() && !StringUtils::IsDigitChar(t[e])) ++e;
    if (e >= t.size()) return -1;
  }
  const std::vector<std::string> names = splitByChar(t.substr(f, e - f), ',');
  if (names.size() < 2) return -1;
  if (!names[0].empty()) fields.AddTextField(names[0], 0, ft_Surname, "");
  const std::string given = TrimCharacter(names[1], ' ');
  if (!given.empty()) fields.AddTextField(given, 0, ft_Given_Names, "");

  const size_t end = t.find("?;", e + 1);
  if (end == std::string::npos) return 0;
  std::string address = t.substr(e + 1, end - e - 1);
  for (const char* mark : {"?", ";", "^"}) address = replaceSubstrings(address, mark, " ");
  address = TrimCharacter(address, ' ');
  if (!address.empty()) fields.AddTextField(address, 0, ft_Address, "");

  const size_t p = end + 8;  // "?;" and the six-digit issuer number
  const size_t eq = p <= t.size() ? t.find('=', p) : std::string::npos;
  if (eq == std::string::npos) return 0;
  const std::vector<FixedField> table = {
      {ft_Document_Number, 0, p, eq - p, 0},        {ft_Date_of_Expiry, 0, eq + 1, 12, 0},
      {ft_Date_of_Birth, 0, eq + 5, 8, 0},          {ft_Sex, 0, eq + 46, 1, 0},
      {ft_Height, 0, eq + 47, 3, 0},                {ft_Weight, 0, eq + 50, 3, 0},
      {ft_Hair_Color, 0, eq + 53, 3, 0},            {ft_Eyes_Color, 0, eq + 56, 3, 0},
      {ft_Social_Security_Number, 0, eq + 59, 10, 0},
  };
  ParseFixedFields(t, table, fields);

  // The expiry track holds YYMM and the whole date of birth: keep YYMM and
  // the day of birth; a birthday of 29 February expires on 1 March.
  TDocVisualExtendedField* expiry = fields.FindField(ft_Date_of_Expiry);
  std::string value = FieldText(expiry);
  if (value.size() > 10) {
    value.erase(4, 6);
    const std::string birth = FieldText(fields.FindField(ft_Date_of_Birth));
    if (value.substr(2) == "0329" && birth.size() == 8 && birth.substr(4, 4) == "0229") value.replace(4, 2, "01");
    MakeTextField(*expiry, value, ft_Date_of_Expiry);
  }
  return 0;
}

int CCAN_ID::check(const std::string& payload) {
  for (const char* part : {"ID", "\\LN", "\\DB", "\\FN"})
    if (!Contains(payload, part)) return 1;
  return 0;
}

int CCAN_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::vector<LabeledField> kTable = {
      {"ID", "\\", ft_Document_Number, 0, 0},
      {"\\LN", "\\", ft_Surname, 0, 0},
      {"\\FN", "\\", ft_Given_Names, 0, 0},
      {"\\DB", "\\", ft_Date_of_Birth, 0, 0},
  };
  ParseLabeledFields(payload, kTable, fields, false, false);
  return 0;
}

int CCAN_QHIC::check(const std::string& payload) {
  if (payload.compare(0, 5, "\nCNAM") != 0) return 1;
  for (const char* tag : {"CPRN", "CNOM", "CSEQ", "CEXP", "CDTN", "CSEX"})
    if (!Contains(payload, tag)) return 1;
  return 0;
}

int CCAN_QHIC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<LabeledField> kTable = {
      {"CNAM", "\n", ft_Social_Security_Number, 0, 0}, {"CPRN", "\n", ft_Surname, 0, 0},
      {"CNOM", "\n", ft_Given_Names, 0, 0},            {"CEXP", "\n", ft_Date_of_Expiry, 0, 0},
      {"CDTN", "\n", ft_Date_of_Birth, 0, 0},          {"CSEX", "\n", ft_Sex, 0, 0},
  };
  ParseLabeledFields(payload, kTable, fields, false, false);
  return 0;
}

int CCAN_COB::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  if (payload.find(',') != std::string::npos) {
    const size_t count = splitByChar(payload, ',').size();
    if (count == 9) {
      static const std::vector<DelimitedField> kNine = {
          {ft_Surname, 0, 0, 0, 0},          {ft_Given_Names, 0, 1, 0, 0},          {ft_Date_of_Birth, 0, 2, 0, 0},
          {ft_Sex, 0, 3, 0, 0},              {ft_Place_of_Birth, 0, 4, 0, 0},       {ft_Date_of_Registration, 0, 5, 0, 0},
          {ft_RegCert_RegNumber, 0, 6, 0, 0}, {ft_Date_of_Issue, 0, 7, 0, 0},       {ft_Booklet_Number, 0, 8, 0, 0},
      };
      ParseDelimitedFields(payload, kNine, ",", fields);
    } else if (count >= 10) {
      // Dates written with a comma fall into two pieces, joined again.
      static const std::vector<DelimitedField> kLong = {
          {ft_Surname, 0, 0, 0, 0},           {ft_Given_Names, 0, 1, 0, 0},
          {ft_Date_of_Birth, 0, 2, 0, 0},     {ft_Date_of_Birth, 0, 3, 0, 0},
          {ft_Sex, 0, 4, 0, 0},               {ft_Place_of_Birth, 0, 5, 0, 0},
          {ft_Address_State, 0, 6, 0, 0},     {ft_Date_of_Registration, 0, 7, 0, 0},
          {ft_Date_of_Registration, 0, 8, 0, 0}, {ft_RegCert_RegNumber, 0, 9, 0, 0},
          {ft_Date_of_Issue, 0, 10, 0, 0},    {ft_Date_of_Issue, 0, 11, 0, 0},
          {ft_Booklet_Number, 0, 12, 0, 0},
      };
      ParseDelimitedFields(payload, kLong, ",", fields);
      for (int32_t type : {ft_Date_of_Birth, ft_Date_of_Registration, ft_Date_of_Issue})
        if (TDocVisualExtendedField* date = fields.FindField(static_cast<uint32_t>(type)))
          date->SetFieldMask("{MONTH_CCC_Ccc} {DAY_D_DD} {YEAR}");
    }
  } else {
    static const std::vector<FixedField> kFixed = {
        {ft_Surname, 0, 0, 40, 0},           {ft_Given_Names, 0, 40, 80, 0},
        {ft_Date_of_Birth, 0, 120, 9, 0},    {ft_Sex, 0, 129, 1, 0},
        {ft_Place_of_Birth, 0, 130, 50, 0},  {ft_Address_State, 0, 180, 2, 0},
        {ft_Date_of_Registration, 0, 182, 9, 0}, {ft_RegCert_RegNumber, 0, 191, 25, 0},
        {ft_Date_of_Issue, 0, 216, 9, 0},    {ft_Booklet_Number, 0, 225, 0, 0},
    };
    ParseFixedFields(payload, kFixed, fields);
  }
  TDocVisualExtendedField* state = fields.FindField(ft_Address_State);
  const std::string code = FieldText(state);
  if (!code.empty()) {
    const std::string province = countriesUtils_lib::GetStateName("CAN", code);
    if (!province.empty()) MakeTextField(*state, province, ft_Address_State);
  }
  return 0;
}

}  // namespace codeconvertor
