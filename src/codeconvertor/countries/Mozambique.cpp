// Mozambican payloads.
#include "codeconvertor/countries/Mozambique.h"

#include <json/value.h>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/resources/DataFiles.h"
#include "common/resources/LookupTables.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kPortuguese = 2070;

void RemoveFirst(TDocVisualExtendedInfo& fields, uint32_t type) {
  const int32_t index = fields.IndexOfField(type);
  if (index >= 0) fields.RemoveField(index);
}

std::vector<std::string> BlankItems(TDocVisualExtendedInfo& fields, uint32_t type) {
  const std::string value = FirstValue(fields, type);
  return value.empty() ? std::vector<std::string>() : splitByChar(value, ' ');
}

}  // namespace

int CMOZ::check(const std::string& payload) {
  for (const char* kind : {"PM;", "PF;", "VB;", "VD;"})
    if (payload.rfind(kind, 0) == 0) return 0;
  return 1;
}

int CMOZ::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return 0;
  std::vector<DelimitedField> table = {
      {ft_Document_Class_Code, 0, 0, 0, 0}, {ft_Document_Number, 0, 1, 0, 0}, {ft_Date_of_Expiry, 0, 2, 0, 0},
      {ft_Issuing_State_Code, 0, 3, 0, 0},  {ft_Surname, 0, 4, 0, 0},         {ft_Given_Names, 0, 5, 0, 0},
      {ft_Date_of_Birth, 0, 6, 0, 0},
  };
  if (payload[0] == 'V') {
    table.push_back({ft_Duration_of_Stay, 0, 7, 0, 0});
    table.push_back({ft_Number_of_Entries, kPortuguese, 8, 0, 0});
    table.push_back({ft_Passport_Number, 0, 9, 0, 0});
  } else if (payload.rfind("PM;", 0) == 0) {
    table.push_back({ft_Personal_Number, 0, 7, 0, 0});
  } else {
    table.push_back({ft_Place_of_Birth_StateCode, 0, 8, 0, 0});
  }
  ParseDelimitedFields(payload, table, ";", fields);
  return 0;
}

int CMOZ_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, ',');
  if (pieces.size() < 2) return -1;
  const int32_t nameFlags = IsValidUtf8(pieces[0]) ? 0 : kRecodeFromLcid;
  ParseDelimitedFields(payload,
                       {
                           {ft_Surname_And_Given_Names, kPortuguese, 0, 0, nameFlags},
                           {ft_Personal_Number, 0, 1, 0, 0},
                           {ft_Date_of_Birth, 0, 2, 0, 0},
                           {ft_Booklet_Number, 0, 3, 0, 0},
                           {ft_Document_Number, 0, 4, 0, 0},
                           {ft_Date_of_Issue, 0, 5, 0, 0},
                           {ft_Date_of_Expiry, 0, 6, 0, 0},
                           {ft_DL_Class, 0, 7, 0, 0},
                           {ft_Conditions, 0, 8, 0, 0},
                           {ft_First_Issue_Date, 0, 9, 0, 0},
                           {ft_DL_Restriction_Code, 0, 10, 0, 0},
                           {ft_Sex, kPortuguese, 11, 0, 0},
                           {ft_Copy, 0, 12, 0, 0},
                       },
                       ",", fields);
  const auto& categories = GetDLCategoriesMap();
  if (categories.empty()) return 0;
  const std::vector<std::string> dates = BlankItems(fields, ft_First_Issue_Date);
  const std::vector<std::string> classes = BlankItems(fields, ft_DL_Class);
  const std::vector<std::string> conditions = BlankItems(fields, ft_Conditions);
  if (dates.size() != classes.size() || classes.size() != conditions.size()) return 0;
  RemoveFirst(fields, ft_First_Issue_Date);
  RemoveFirst(fields, ft_Conditions);
  for (size_t g = 0; g < classes.size(); ++g) {
    const auto found = categories.find(classes[g]);
    if (found == categories.end()) continue;
    if (!dates[g].empty())
      fields.AddTextField(dates[g], 0, static_cast<uint32_t>(found->second.firstDateFieldType),
                          "{MONTH_DD}/{YEAR_DD}");
    if (!conditions[g].empty())
      fields.AddTextField(conditions[g], 0, static_cast<uint32_t>(found->second.textFieldType), "{TEXT}");
  }
  return 0;
}

int CMOZ_VC::check(const std::string& payload) {
  Json::Value value;
  if (!ParseJsonObject(payload, value)) return 1;
  for (const char* member : {"RegistrationNumber", "DocumentType", "DocumentNumber", "Firstname", "Lastname"})
    if (!value.isMember(member)) return 1;
  return 0;
}

int CMOZ_VC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  Json::Value value;
  if (!ParseJsonObject(payload, value)) return -1;
  WriteJsonFieldsToResult(value,
                          {
                              {"RegistrationNumber", "", ft_Document_Number, 0, 0},
                              {"DocumentNumber", "", ft_Personal_Number, 0, 0},
                              {"Firstname", "", ft_Given_Names, kPortuguese, 0},
                              {"Lastname", "", ft_Surname, kPortuguese, 0},
                          },
                          fields);
  return 0;
}

int CMOZ_DL1::check(const std::string& payload) {
  if (payload.rfind("100,100,\"", 0) != 0) return 1;
  return payload.find("I:\\IMAGES\\MOZ\\") != std::string::npos ? 0 : 1;
}

int CMOZ_DL1::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, ',');
  if (pieces.size() < 14) return -1;
  const int32_t nameFlags = kTrimQuotes | (IsValidUtf8(pieces[2]) ? 0 : kRecodeFromLcid);
  ParseDelimitedFields(payload,
                       {
                           {ft_Surname_And_Given_Names, kPortuguese, 2, 0, nameFlags},
                           {ft_Personal_Number, 0, 3, 0, 0},
                           {ft_Date_of_Birth, 0, 4, 0, 0},
                           {ft_Document_Number, 0, 5, 0, 0},
                           {ft_Date_of_Issue, 0, 7, 0, kTrimQuotes},
                           {ft_DL_Class, 0, 8, 0, 0},
                           {ft_Conditions, 0, 9, 0, 0},
                           {ft_First_Issue_Date, 0, 10, 0, 0},
                           {ft_DL_Restriction_Code, 0, 11, 0, 0},
                           {ft_Sex, kPortuguese, 12, 0, 0},
                           {ft_Number_of_Duplicates, 0, 13, 0, 0},
                           {ft_Permit_DL_Class, 0, 14, 0, 0},
                           {ft_Permit_Date_of_Expiry, 0, 15, 0, 0},
                       },
                       ",", fields);
  if (TDocVisualExtendedField* issue = FirstWithValue(fields, ft_Date_of_Issue)) {
    const std::vector<std::string> period = splitByChar(replaceSubstrings(issue->Buf_Text, " ", ""), '-');
    if (period.size() == 2) {
      MakeTextField(*issue, period[0], ft_Date_of_Issue);
      if (!period[1].empty()) fields.AddTextField(period[1], 0, ft_Date_of_Expiry, "");
    }
  }
  return 0;
}

}  // namespace codeconvertor
