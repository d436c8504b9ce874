// Swiss, Chilean and Ivorian payloads.
#include "codeconvertor/countries/CHE_CHL_CIV.h"

#include <vector>

#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypes.h"
#include "common/resources/LookupTables.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Windows-1252 labels of the registration certificate.
const std::string kSerialLabel = "N\xB0 S\xE9rie:";
const std::string kValidityLabel = "Validit\xE9:";
const std::string kOrderLabel = "N\xB0 Ordre:";

}  // namespace

int CCHE_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::vector<DelimitedField> kTable = {
      {ft_Surname, 4108, 0, 0, 0},
      {ft_Given_Names, 4108, 1, 0, 0},
      {ft_Date_of_Birth, 0, 2, 0, 0},
      {ft_Document_Number, 0, 3, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, ";", fields);
  return 0;
}

int CCHL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::vector<FixedField> kTable = {
      {ft_Personal_Number, 0, 0, 9, 0},
      {ft_Personal_Number_CheckDigit, 0, 9, 1, 0},
      {ft_Surname_And_Given_Names, 13322, 19, 30, kRecodeFromLcid},
      {ft_Nationality_Code, 0, 49, 3, 0},
      {ft_Date_of_Expiry, 0, 52, 6, 0},
      {ft_Document_Number, 0, 58, 10, 0},
  };
  ParseFixedFields(payload, kTable, fields);
  return 0;
}

int CCHL_ID::check(const std::string& payload) {
  const std::string host = ParserSetting("CHLDocStatusHost");
  if (host.empty()) return 1;
  const std::string prefix = "https://" + host + "/docstatus?RUN=";
  if (payload.compare(0, prefix.size(), prefix) != 0) return 1;
  for (const char* part : {"&type=", "&serial=", "&mrz="})
    if (!Contains(payload, part)) return 1;
  return 0;
}

int CCHL_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  fields.AddTextField(payload, 0, ft_URL, "");
  static const std::vector<LabeledField> kLabels = {
      {"?RUN=", "&type=", ft_Personal_Number, 0, 0},
      {"&serial=", "&mrz=", ft_Document_Number, 0, 0},
  };
  ParseLabeledFields(payload, kLabels, fields, false, false);
  const size_t mrz = payload.find("&mrz=");
  if (mrz != std::string::npos) {
    static const std::vector<FixedField> kMrz = {
        {ft_Document_Number, 0, 0, 9, 0},  {ft_Document_Number_CheckDigit, 0, 9, 1, 0},
        {ft_Date_of_Birth, 0, 10, 6, 0},   {ft_Date_of_Birth_CheckDigit, 0, 16, 1, 0},
        {ft_Date_of_Expiry, 0, 17, 6, 0},  {ft_Date_of_Expiry_CheckDigit, 0, 23, 1, 0},
    };
    ParseFixedFields(payload.substr(mrz + 5), kMrz, fields);
  }
  return 0;
}

int CCIV::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, '|');
  if (pieces.size() < 3) return 0;
  if (!pieces[1].empty()) fields.AddTextField(pieces[1], 0, ft_Document_Number, "");
  for (size_t i = 6; i < pieces.size(); ++i) ParseCategoryEntry(pieces[i], fields);
  return 0;
}

void CCIV::ParseCategoryEntry(const std::string& entry, TDocVisualExtendedInfo& fields) {
  if (entry.size() < 20) return;
  const DLCategoriesMap categories = GetDLCategoriesMap();
  const auto found = categories.find(entry.substr(0, 1));
  if (found == categories.end()) return;
  const std::string issue = entry.substr(2, 10);
  if (issue.empty()) return;
  for (char c : issue)
    if (!StringUtils::IsDigitChar(c) && c != '-') return;
  fields.AddTextField(issue, 0, static_cast<uint32_t>(found->second.firstDateFieldType), "");
  const std::string expiry = entry.substr(13);
  const auto expiryType = static_cast<uint32_t>(found->second.secondDateFieldType);
  if (Contains(expiry, "Ind"))
    fields.AddTextField("PERMANENT", 0, expiryType, "{WORD}");
  else if (!expiry.empty())
    fields.AddTextField(expiry, 0, expiryType, "");
}

int CCIV_RC::check(const std::string& payload) {
  if (payload.compare(0, 7, "Immat.:") != 0) return 1;
  for (const std::string* label : {&kSerialLabel, &kValidityLabel, &kOrderLabel})
    if (!Contains(payload, *label)) return 1;
  return 0;
}

int CCIV_RC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::vector<LabeledField> table = {
      {"Immat.:", "\r\n", ft_RegCert_RegNumber, 0, 0},
      {kSerialLabel, "\r\n", ft_RegCert_VIN, 0, 0},
      {kValidityLabel, "\r\n", ft_Date_of_Expiry, 0, 0},
      {kOrderLabel, "\r\n", ft_Document_Number, 0, 0},
  };
  ParseLabeledFields(payload, table, fields, false, false);
  return 0;
}

int CCIV_TID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<DelimitedField> kTable = {
      {ft_Given_Names, 1036, 0, 0, 0},       {ft_Surname, 1036, 1, 0, 0},
      {ft_Date_of_Birth, 0, 2, 0, 0},        {ft_Place_of_Birth, 1036, 3, 0, 0},
      {ft_Father_Surname, 1036, 4, 0, 0},    {ft_Father_GivenName, 1036, 5, 0, 0},
      {ft_Mother_Surname, 1036, 6, 0, 0},    {ft_Mother_GivenName, 1036, 7, 0, 0},
      {ft_Profession, 1036, 8, 0, 0},        {ft_Address_City, 1036, 9, 0, 0},
      {ft_Nationality, 1036, 10, 0, 0},      {ft_Date_of_Issue, 0, 11, 10, 0},
      {ft_Document_Number, 0, 12, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "#", fields);
  return 0;
}

int CCIV_RC1::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<DelimitedField> kTable = {
      {ft_Document_Number, 0, 0, 0, 0},
      {ft_Owner, 0, 1, 0, 0},
      {ft_RegCert_RegNumber, 0, 3, 0, 0},
      {ft_RegCert_VIN, 0, 5, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "|", fields);
  return 0;
}

}  // namespace codeconvertor
