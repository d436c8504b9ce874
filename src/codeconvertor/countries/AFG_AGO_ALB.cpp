// Afghan, Angolan and Albanian payloads.
#include "codeconvertor/countries/AFG_AGO_ALB.h"

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/resources/LookupTables.h"
#include "common/text/TextSplit.h"
#include "doctype/TextPieces.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kPortuguese = 2070;
constexpr int32_t kAlbanian = 1052;

}  // namespace

int CAFG_P2T::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseDelimitedFields(payload,
                       {{ft_Document_Number, 0, 0, 0, 0},
                        {ft_Reference_Number, 0, 1, 0, 0},
                        {ft_Place_of_Issue, 0, 2, 0, 0},
                        {ft_Date_of_Expiry, 0, 3, 0, 0}},
                       ",", fields);
  return 0;
}

int CAGO::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  struct Row {
    int32_t fieldType;
    size_t startB, lengthB, startV, lengthV;
  };
  static const Row kRows[] = {
      {ft_Visa_Number, 7, 16, 42, 16},   {ft_Visa_Valid_From, 4, 6, 39, 6}, {ft_Date_of_Expiry, 17, 6, 52, 6},
      {ft_Passport_Number, 14, 5, 49, 7}, {ft_Nationality_Code, 30, 3, 6, 3}, {ft_Visa_Type, 27, 3, 3, 3},
      {ft_Booklet_Number, 22, 8, 57, 8},
  };
  const bool layoutV = FindWildcardPattern(payload, std::string("\0\0\0V\xFF", 5)) == 0;
  const bool layoutB = !layoutV && FindWildcardPattern(payload, std::string("\0\0\0B\xFF", 5)) == 0;
  if (!layoutV && !layoutB) return 0;
  if (payload.size() < 63) return -1;
  for (const Row& row : kRows) {
    size_t position = layoutV ? row.startV : row.startB;
    const size_t length = layoutV ? row.lengthV : row.lengthB;
    std::string value;
    while (value.size() < length) {
      value += payload[position];
      position = position + 12 < 63 ? position + 12 : position - 47;
    }
    if (row.fieldType == ft_Passport_Number) value += payload.substr(63);
    value = TrimCharacter(value, '\0');
    if (value.empty()) continue;
    TDocVisualExtendedField* field = fields.AddField();
    if (field != nullptr) field->SetValue(value, 0, static_cast<uint32_t>(row.fieldType));
  }
  return 0;
}

int CAGO_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> lines = splitByString(payload, "\r\n");
  if (lines.size() < 2) return -1;
  size_t n = 0;
  for (size_t i = 1; i < lines.size(); ++i)
    if (IsDigitsOrChars(lines[i], 9, "")) {
      n = i;
      break;
    }
  if (n == 0) return -1;
  std::vector<DelimitedField> rows;
  for (size_t i = 0; i < n; ++i) rows.push_back({ft_Surname_And_Given_Names, kPortuguese, i, 0, 0});
  rows.push_back({ft_Document_Number, 0, n, 0, 0});
  rows.push_back({ft_Address_Area, kPortuguese, n + 1, 0, 0});
  rows.push_back({ft_Date_of_Birth, 0, n + 2, 0, 0});
  rows.push_back({ft_Sex, kPortuguese, n + 3, 0, 0});
  rows.push_back({ft_Marital_Status, kPortuguese, n + 4, 0, 0});
  rows.push_back({ft_Date_of_Issue, 0, n + 5, 0, 0});
  rows.push_back({ft_Date_of_Expiry, 0, n + 6, 0, 0});
  ParseDelimitedFields(payload, rows, "\r\n", fields);
  return 0;
}

int CAGO_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  CCountry::ParseFixedFields(payload,
                             {{ft_Document_Number, 0, 0, 9, 0},
                              {ft_Date_of_Issue, 0, 9, 8, 0},
                              {ft_Given_Names, kPortuguese, 31, 40, kRecodeFromLcid},
                              {ft_Surname, kPortuguese, 71, 40, kRecodeFromLcid}},
                             fields);
  return 0;
}

int CALB_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {{ft_Personal_Number, 0, 0, 7, 0},
                        {ft_Given_Names, 0, 2, 0, 0},
                        {ft_Surname, 0, 3, 0, 0},
                        {ft_Date_of_Issue, 0, 4, 6, 0},
                        {ft_Date_of_Expiry, 0, 5, 6, 0},
                        {ft_Sex, 0, 6, 1, 0},
                        {ft_Document_Number, 0, 10, 9, 0}},
                       "#", fields);
  const std::vector<std::string> pieces = splitByString(payload, "#");
  if (pieces.size() < 12) return 0;
  const DLCategoriesMap table = GetDLCategoriesMap();
  for (size_t i = 11; i < pieces.size() && pieces[i].size() <= 3; ++i) {
    const auto it = table.find(pieces[i]);
    if (it == table.end() || pieces[9].empty()) continue;
    fields.AddTextField(pieces[9], 0, static_cast<uint32_t>(it->second.secondDateFieldType), "");
  }
  return 0;
}

int CALB_DL_2017::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, '#');
  if (pieces.size() < 6) return -1;
  ParseDelimitedFields(payload,
                       {{ft_Booklet_Number, 0, 0, 0, 0},
                        {ft_Personal_Number, 0, 1, 0, 0},
                        {ft_Document_Number, 0, 2, 0, 0},
                        {ft_Given_Names, kAlbanian, 3, 0, IsValidUtf8(pieces[3]) ? 0 : kRecodeFromLcid},
                        {ft_Surname, kAlbanian, 4, 0, IsValidUtf8(pieces[4]) ? 0 : kRecodeFromLcid},
                        {ft_Date_of_Issue, 0, 5, 0, 0}},
                       "#", fields);
  if (pieces.size() >= 8 && pieces[6].size() == 6) {
    const DLCategoriesMap table = GetDLCategoriesMap();
    const auto it = table.find(pieces[7]);
    if (it != table.end()) fields.AddTextField(pieces[6], 0, static_cast<uint32_t>(it->second.secondDateFieldType), "");
  }
  return 0;
}

int CALB_DL_2005::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {{ft_Place_of_Birth, 0, 1, 0, 0},
                        {ft_Surname, 0, 3, 0, 0},
                        {ft_Given_Names, 0, 4, 0, 0},
                        {ft_Resident_From, 0, 6, 0, 0},
                        {ft_Date_of_Birth, 0, 7, 0, 0}},
                       "#", fields);
  const std::vector<std::string> pieces = splitByChar(payload, '#');
  if (pieces.size() < 9 || pieces[8].empty()) return 0;
  const DLCategoriesMap table = GetDLCategoriesMap();
  for (const auto& entry : splitByChar(pieces[8], ' ')) {
    const std::vector<std::string> parts = splitByChar(entry, '.');
    if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) continue;
    const auto it = table.find(parts[0]);
    if (it != table.end()) fields.AddTextField(parts[1], 0, static_cast<uint32_t>(it->second.textFieldType), "");
  }
  return 0;
}

}  // namespace codeconvertor
