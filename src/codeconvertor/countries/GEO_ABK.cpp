// Georgian and Abkhazian payloads.
#include "codeconvertor/countries/GEO_ABK.h"

#include <algorithm>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/resources/LookupTables.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Splits separator-based payloads into pieces and stores them by position as typed fields. A check
// returns 0 for a payload it recognises and 1 otherwise; parse fills the field list and returns 0,
// or -1 where the layout does not fit. Fixed layouts are plain position tables handed to
// ParseDelimitedFields. CGEO::parse and CABKHAZIA::parse first work out where a run of place
// pieces of varying length ends; neither calls check, so each tests the piece count itself before
// indexing.
constexpr int32_t kRussian = 1049;

std::string Trim(const std::string& text) { return TrimCharacter(text, ' '); }

// An empty string passes, so the checks below accept an empty name piece. A blank, a hyphen or a
// lower-case letter fails.
bool UpperAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Unlike UpperAscii, this refuses an empty string.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Also true when from is at or past the end, so extra empty pieces after the last value are
// tolerated but extra text is not.
bool RestEmpty(const std::vector<std::string>& pieces, size_t from) {
  for (size_t i = from; i < pieces.size(); ++i)
    if (!pieces[i].empty()) return false;
  return true;
}

// A piece of exactly three words whose first is a category of the table.
const DLCategoryFieldTypes* CategoryEntry(const std::string& piece, const DLCategoriesMap& table) {
  const std::string code = FirstWordOfThree(Trim(piece));
  if (code.empty()) return nullptr;
  const auto it = table.find(code);
  // The pointer leads into the caller's table and is good only while that table lives; CGEO::parse
  // keeps its table for the whole call.
  return it == table.end() ? nullptr : &it->second;
}

// Not empty, and the first ten characters digits, "-" or ".".
bool DateLike(const std::string& piece) { return IsDigitsOrChars(piece, 10, "-."); }

}  // namespace

int CGEO::check(const std::string& payload) {
  const size_t comma = payload.find(','), slash = payload.find('/'), dot = payload.find('.');
  if (comma == std::string::npos || slash == std::string::npos || dot == std::string::npos) return 1;
  // Only the first comma, slash and dot are compared. "A B,01/02/1990," followed by dotted dates
  // passes, while a dot inside the name comes before the slash and is refused.
  if (!(comma < slash && slash < dot) || payload.size() >= 150) return 1;
  const std::vector<std::string> pieces = splitByChar(payload, ',');
  if (pieces.size() < 5) return 1;
  return IsDigitsOrChars(Trim(pieces[1]), 0, "/") ? 0 : 1;
}

// Pieces 0 to 3 have fixed meanings, the place starts at piece 4, and the licence categories
// follow it. The first category entry therefore marks where the place ends.
int CGEO::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, ',');
  if (pieces.size() < 5) return -1;
  const DLCategoriesMap table = GetDLCategoriesMap();
  size_t f = pieces.size();
  // f stays at pieces.size() when no piece is a category entry, which is the "not found" value
  // tested below.
  for (size_t i = 0; i < pieces.size(); ++i)
    if (CategoryEntry(pieces[i], table) != nullptr) {
      f = i;
      break;
    }
  ParseDelimitedFields(payload,
                       {{ft_Surname_And_Given_Names, 0, 0, 0, 0},
                        {ft_Date_of_Birth, 0, 1, 0, 0},
                        {ft_Personal_Number, 0, 2, 0, 0},
                        {ft_Document_Number, 0, 3, 0, 0}},
                       ",", fields);
  // The four fixed fields have been added by this point, so a caller that gets -1 here still finds
  // them in the list.
  if (f == pieces.size()) return -1;
  std::string place = pieces[4];
  // A place containing commas was split and is put back together here. With f = 7, pieces "Town",
  // "", "Street 5" at 4 to 6 give "Town,Street 5": an empty piece is dropped with its comma.
  for (size_t i = 5; i < f; ++i)
    if (!pieces[i].empty()) place += "," + pieces[i];
  fields.AddTextField(Trim(place), 0, ft_Place_of_Registration, "");
  // Entries after the first are looked up again, so a piece that is no category is skipped without
  // ending the list.
  for (size_t i = f; i < pieces.size(); ++i) {
    const DLCategoryFieldTypes* category = CategoryEntry(pieces[i], table);
    if (category == nullptr) continue;
    // Code, issue date and expiry date: an entry is exactly three words
    // between single blanks, so two blanks after the code leave the issue
    // date empty and the expiry is still read. A missing expiry (its blanks
    // are trimmed off the end) or blanks doubled elsewhere make no entry.
    const std::vector<std::string> words = splitByChar(Trim(pieces[i]), ' ');
    if (words.size() != 3) continue;
    fields.AddTextField(Trim(words[1]), 0, static_cast<uint32_t>(category->firstDateFieldType), "");
    // "---" stands in place of an expiry date and is stored as the far date 01.01.2100, with its
    // mask given explicitly because the text does not come from the payload.
    if (words[2] == "---")
      fields.AddTextField("01.01.2100", 0, static_cast<uint32_t>(category->secondDateFieldType),
                          "{DAY}.{MONTH_DD}.{YEAR}");
    else
      fields.AddTextField(Trim(words[2]), 0, static_cast<uint32_t>(category->secondDateFieldType), "");
  }
  return 0;
}

// Pieces are taken by position without any test, and the result is 0 for every payload.
int CGEO_RS::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {{ft_RegCert_RegNumber, 0, 0, 0, 0}, {ft_Document_Number, 0, 1, 0, 0}, {ft_RegCert_CarModel, 0, 2, 0, 0}},
                       "/", fields);
  return 0;
}

// The given names come before the surname in this layout; the row order follows the pieces, so
// moving a row means changing its index too.
int CGEO_SID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {{ft_Given_Names, 0, 0, 0, 0},
                        {ft_Surname, 0, 1, 0, 0},
                        {ft_Nationality, 0, 2, 0, 0},
                        {ft_Date_of_Birth, 0, 3, 0, 0},
                        {ft_Sex, 0, 4, 0, 0},
                        {ft_Document_Number, 0, 5, 0, 0},
                        {ft_Personal_Number, 0, 6, 0, 0},
                        {ft_Serial_Number, 0, 7, 0, 0}},
                       ";", fields);
  return 0;
}

int CABKHAZIA::check(const std::string& payload) { return payload.rfind("P<<RESPUBLIKA<ABHAZI8", 0) == 0 ? 0 : 1; }

int CABKHAZIA::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // Double "<" must be replaced first: "P<<RESPUBLIKA<ABHAZI8" becomes "P|RESPUBLIKA ABHAZI8". If
  // single ones were turned into blanks first, no separator would be left to split on.
  std::string text = replaceSubstrings(payload, "<<", "|");
  std::replace(text.begin(), text.end(), '<', ' ');
  const std::vector<std::string> pieces = splitByChar(text, '|');
  // The checks below read up to piece 10.
  if (pieces.size() < 11) return -1;
  // m is the index of the place of issue; the number and both dates are counted back from it. With
  // 14 pieces m is 12, so the number is piece 9 and the dates are 10 and 11. With 11 to 13 pieces
  // m is 11, so the dates are 9 and 10, which the size test above covers.
  const size_t m = pieces.size() >= 14 ? pieces.size() - 2 : 11;
  const std::string& sex = pieces[5];
  if (sex != "J" && sex != "M" && sex != "F") return -1;
  // These tests run before anything is added, so a refused payload leaves the field list
  // untouched.
  if (!DateLike(pieces[6]) || !DateLike(pieces[m - 2]) || !DateLike(pieces[m - 1])) return -1;
  std::vector<DelimitedField> rows = {{ft_Document_Class_Code, 0, 0, 0, 0}, {ft_Nationality, 0, 1, 0, 0},
                                      {ft_Surname, 0, 2, 0, 0},             {ft_Given_Names, 0, 3, 0, 0},
                                      {ft_Fathers_Name, 0, 4, 0, 0},        {ft_Sex, 0, 5, 1, 0},
                                      {ft_Date_of_Birth, 0, 6, 10, 0}};
  // Takes every piece between the birth date and the document number. For m = 12 that is 7 and 8;
  // for m = 11 only 7.
  for (size_t i = 7; i + 4 <= m; ++i) rows.push_back({ft_Place_of_Birth, 0, i, 0, 0});
  rows.push_back({ft_Document_Number, 0, m - 3, 9, 0});
  rows.push_back({ft_Date_of_Issue, 0, m - 2, 10, 0});
  rows.push_back({ft_Date_of_Expiry, 0, m - 1, 10, 0});
  rows.push_back({ft_Place_of_Issue, 0, m, 0, 0});
  ParseDelimitedFields(text, rows, "|", fields);
  for (uint32_t i = 0; i < fields.nFields; ++i) {
    TDocVisualExtendedField& field = fields.pArrayFields[i];
    if (field.FieldType == static_cast<uint32_t>(ft_Sex) && field.Buf_Text != nullptr &&
        std::string(field.Buf_Text) == "J") {
      // "J" is accepted as a sex value above and rewritten in place as "F", so readers of the
      // field meet only "M" or "F" from this payload.
      MakeTextField(field, "F", ft_Sex);
      break;
    }
  }
  for (uint32_t i = 0; i < fields.nFields; ++i) {
    TDocVisualExtendedField& field = fields.pArrayFields[i];
    if (field.FieldType != static_cast<uint32_t>(ft_Date_of_Birth) || field.Buf_Text == nullptr) continue;
    const std::string value(field.Buf_Text);
    // DateLike also admits "-", so the dotted mask is set only when the text really has two dots,
    // as in "01.02.1990".
    if (std::count(value.begin(), value.end(), '.') == 2) {
      field.SetFieldMask("{DAY}.{MONTH_DD}.{YEAR}");
      break;
    }
  }
  return 0;
}

int CABK_DL::check(const std::string& payload) {
  const std::vector<std::string> p = splitByChar(payload, '>');
  // The length test must come before substr, since size() - 6 would wrap around for a shorter
  // piece. "AB123456" passes: eight characters, the last six digits.
  if (p.size() < 5 || p[0].size() < 8 || !AllDigits(p[0].substr(p[0].size() - 6))) return 1;
  if (!UpperAscii(p[1]) || !UpperAscii(p[2])) return 1;
  if (!IsDigitsOrChars(p[3], 0, ".") || !IsDigitsOrChars(p[4], 0, ".")) return 1;
  return RestEmpty(p, 5) ? 0 : 1;
}

int CABK_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // The number is stored under the Russian LCID, while the names keep LCID 0, in line with check
  // admitting only A to Z there.
  ParseDelimitedFields(payload,
                       {{ft_Document_Number, kRussian, 0, 0, 0},
                        {ft_Surname, 0, 1, 0, 0},
                        {ft_Given_Names, 0, 2, 0, 0},
                        {ft_Date_of_Issue, 0, 3, 0, 0},
                        {ft_Date_of_Expiry, 0, 4, 0, 0}},
                       ">", fields);
  return 0;
}

int CABK_RC::check(const std::string& payload) {
  const std::vector<std::string> p = splitByChar(payload, '>');
  // Piece 1 must be exactly six digits. Pieces 0, 2 and 3 are not examined, so this number and the
  // two names carry the recognition.
  if (p.size() < 6 || p[1].size() != 6 || !AllDigits(p[1])) return 1;
  if (!UpperAscii(p[4]) || !UpperAscii(p[5])) return 1;
  return RestEmpty(p, 6) ? 0 : 1;
}

int CABK_RC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // Pieces 0 and 1 both go in as ft_Document_Number, in that order.
  ParseDelimitedFields(payload,
                       {{ft_Document_Number, kRussian, 0, 0, 0},
                        {ft_Document_Number, kRussian, 1, 0, 0},
                        {ft_RegCert_RegNumber, kRussian, 2, 0, 0},
                        {ft_RegCert_VIN, 0, 3, 0, 0},
                        {ft_Surname, 0, 4, 0, 0},
                        {ft_Given_Names, 0, 5, 0, 0}},
                       ">", fields);
  return 0;
}

}  // namespace codeconvertor
