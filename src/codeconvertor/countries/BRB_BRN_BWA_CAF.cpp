// Barbados, Brunei, Botswana and Central African Republic payloads.
#include "codeconvertor/countries/BRB_BRN_BWA_CAF.h"

#include <vector>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/FieldTypes.h"
#include "codeconvertor/countries/MRZ.h"
#include "common/resources/LookupTables.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

std::string FieldText(const TDocVisualExtendedField& field) {
  return field.Buf_Text != nullptr ? std::string(field.Buf_Text) : std::string();
}

bool BeginsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int CBRB_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<LabeledField> kTable = {
      {"%", "^DOB", ft_Surname_And_Given_Names, 0, 0},
      {"^DOB", "^EXP ", ft_Date_of_Birth, 0, 0},
      {"^EXP ", "?;", ft_Date_of_Expiry, 0, 0},
      {"?;", "?", ft_Document_Number, 0, 0},
      {"?+", "=", ft_License_Number, 0, 0},
  };
  ParseLabeledFields(payload, kTable, fields, false, false);
  for (uint32_t i = 0; i < fields.nFields; ++i) {
    TDocVisualExtendedField& field = fields.pArrayFields[i];
    const std::string value = FieldText(field);
    if (value.empty()) continue;
    std::string cleaned = replaceSubstrings(value, "^", " ");
    cleaned = TrimCharacter(replaceSubstrings(cleaned, "  ", " "), ' ');
    if (!cleaned.empty()) MakeTextField(field, cleaned, field.FieldType & 0xFFFF);
  }
  TDocVisualExtendedField* number = fields.FindField(ft_Document_Number);
  if (number != nullptr && !FieldText(*number).empty()) number->SetFieldMask("{_@LEX(MAKE_FT5|0|YYMMDD)@}");
  return 0;
}

int CBRN_ID::check(const std::string& payload) {
  for (const char* start : {"\"I<BRN", "\"IWBRN", "\"IRBRN"})
    if (BeginsWith(payload, start)) return payload.size() >= minLength ? 0 : 1;
  return 1;
}

int CBRN_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() < minLength) return -1;
  AppendMrzFields(replaceSubstrings(payload, "\"", ""), fields);
  return 0;
}

int CBWA::check(const std::string& payload) {
  return payload.find("MiddleName:") != std::string::npos && payload.find("BirthDate:") != std::string::npos ? 0 : 1;
}

int CBWA::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  struct Label {
    const char* text;
    int32_t fieldType;
  };
  static const Label kLabels[] = {
      {"Surname: ", ft_Surname},         {"FirstName: ", ft_Given_Names},    {"MiddleName: ", ft_Middle_Name},
      {"DocNumber: ", ft_Document_Number}, {"Nationality: ", ft_Nationality}, {"BirthDate: ", ft_Date_of_Birth},
      {"Sex: ", ft_Sex},                 {"ValidUntil: ", ft_Date_of_Expiry},
  };
  constexpr size_t kCount = std::size(kLabels);
  for (size_t i = 0; i < kCount; ++i) {
    const std::string label = kLabels[i].text;
    const size_t at = payload.find(label);
    if (at == std::string::npos) continue;  // reading goes on with the next label
    const size_t start = at + label.size();
    size_t end = 0;
    if (i + 1 < kCount) {
      end = payload.find(kLabels[i + 1].text);
      if (end == std::string::npos || end < start) break;
    } else {
      if (payload.size() - 1 < start) break;
      end = payload.size() - 1;
    }
    std::string value = payload.substr(start, end - start);
    value = TrimCharacter(TrimCharacter(TrimCharacter(value, ' '), '\n'), '\r');
    if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(kLabels[i].fieldType), "");
  }
  return 0;
}

int CCAF::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  static const std::vector<DelimitedField> kTable = {
      {ft_Document_Number, 0, 0, 0, 0}, {ft_Surname, 0, 1, 0, 0},        {ft_Given_Names, 0, 2, 0, 0},
      {ft_Date_of_Birth, 0, 3, 0, 0},   {ft_Sex, 0, 4, 0, 0},            {ft_Nationality, 0, 5, 0, 0},
      {ft_Second_Surname, 0, 6, 0, 0},  {ft_Date_of_Issue, 0, 7, 0, 0},  {ft_Date_of_Expiry, 0, 8, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "<", fields, 5);
  return 0;
}

int CCAF_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<DelimitedField> kTable = {
      {ft_Document_Number, 0, 1, 0, 0}, {ft_Surname, 1036, 2, 0, 0},      {ft_Given_Names, 1036, 3, 0, 0},
      {ft_Date_of_Birth, 0, 4, 0, 0},   {ft_Date_of_Issue, 0, 5, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "~", fields);
  return 0;
}

int CCAF_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  static const std::vector<DelimitedField> kTable = {
      {ft_Surname, 1036, 3, 0, kRecodeFromLcid}, {ft_Given_Names, 1036, 4, 0, kRecodeFromLcid},
      {ft_Date_of_Issue, 0, 8, 0, 0},           {ft_DL_Class, 0, 9, 0, 0},
      {ft_Document_Number, 0, 10, 0, 0},        {ft_Special_Notes, 0, 13, 0, 0},
      {ft_Other, 0, 14, 0, 0},
  };
  ParseDelimitedFields(payload, kTable, "~", fields);
  // Pieces 13 and 14 are working fields: set aside and removed.
  auto takeFirst = [&fields](int32_t type) {
    const int32_t index = fields.IndexOfField(static_cast<uint32_t>(type));
    if (index < 0) return std::string();
    std::string value = FieldText(*fields.GetField(index));
    fields.RemoveField(index);
    return value;
  };
  std::string notes = takeFirst(ft_Special_Notes);
  std::string dates = takeFirst(ft_Other);
  if (dates.empty()) return 0;
  if (dates.back() == ',') dates.pop_back();
  if (!notes.empty() && notes.back() == ',') notes.pop_back();
  const std::vector<std::string> dateItems = splitByChar(dates, ',');
  const std::vector<std::string> noteItems = splitByChar(notes, ',');
  const DLCategoriesMap& categories = GetDLCategoriesMap();
  for (size_t k = 0; k < dateItems.size(); ++k) {
    const std::vector<std::string> parts = splitByChar(dateItems[k], '-');
    if (parts.size() != 2) continue;
    const auto entry = categories.find(parts[0]);
    if (entry == categories.end()) continue;
    if (!parts[1].empty())
      fields.AddTextField(parts[1], 0, static_cast<uint32_t>(entry->second.secondDateFieldType),
                          "{DAY_D_DD}/{MONTH_D_DD}/{YEAR_DD}");
    if (noteItems.size() == dateItems.size() && !noteItems[k].empty())
      fields.AddTextField(noteItems[k], 0, static_cast<uint32_t>(entry->second.textFieldType), "{TEXT}");
  }
  return 0;
}

}  // namespace codeconvertor
