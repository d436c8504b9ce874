// Nigerian, Dutch and Omani payloads.
#include "codeconvertor/countries/NigeriaToOman.h"

#include <json/value.h>
#include <utility>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"
#include "common/resources/DataFiles.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kArabicOman = 8193;
constexpr size_t kNone = std::string::npos;

// Keeps empty values out of the result, so callers can pass on what they cut without testing it.
void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type) {
  if (!value.empty()) fields.AddTextField(value, 0, static_cast<uint32_t>(type), "");
}

}  // namespace

int CNIG_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // The five fields follow one another without gaps and cover the first 55 bytes: 11 + 14 + 3 *
  // 10.
  ParseFixedFields(payload,
                   {
                       {ft_Document_Number, 0, 0, 11, 0},
                       {ft_Surname_And_Given_Names, 0, 11, 14, 0},
                       {ft_Date_of_Birth, 0, 25, 10, 0},
                       {ft_Date_of_Issue, 0, 35, 10, 0},
                       {ft_Date_of_Expiry, 0, 45, 10, 0},
                   },
                   fields);
  return 0;
}

int CNGA_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // One byte is skipped after the personal number, the surname and the given names: the surname
  // ends at 46 and the given names start at 48.
  ParseFixedFields(payload,
                   {
                       {ft_Address_State, 0, 2, 2, 0},
                       {ft_Police_District, 0, 4, 2, 0},
                       {ft_Serial_Number, 0, 9, 11, 0},
                       {ft_Personal_Number, 0, 20, 11, 0},
                       {ft_Surname, 0, 32, 15, 0},
                       {ft_Given_Names, 0, 48, 15, 0},
                       {ft_Middle_Name, 0, 64, 15, 0},
                       {ft_Date_of_Issue, 0, 96, 10, 0},
                   },
                   fields);
  return 0;
}

// Handles two layouts by line count: with five or more lines, date, sex and address have their own
// lines; with three or four, date and sex share one. The name comes from the first line in either
// case, and even when fewer lines are present.
int CNGA_VC2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // splitByChar separates at a single character, so the two-character line end is first replaced
  // by one. The pieces serve to count lines and to read the short layout.
  const std::vector<std::string> pieces = splitByChar(replaceSubstrings(payload, "\r\n", "&"), '&');
  if (pieces.size() >= 5) {
    ParseDelimitedFields(payload, {{ft_Date_of_Birth, 0, 1, 0, 0}, {ft_Sex, 0, 2, 0, 0}, {ft_Address, 0, 4, 0, 0}},
                         "\r\n", fields);
  } else if (pieces.size() >= 3) {
    const std::string& line = pieces[1];
    // Ten characters are needed for the date; the test also keeps substr(10) valid when nothing
    // follows it.
    if (line.size() > 9) {
      // A line "1990-05-12M" gives the date "1990-05-12" and the sex "M".
      const std::string date = line.substr(0, 10);
      bool dateLike = true;
      for (char c : date)
        if (!((c >= '0' && c <= '9') || c == '-')) dateLike = false;
      if (dateLike) AddIfValue(fields, date, ft_Date_of_Birth);
      std::string sex;
      // Digits after the date are dropped. This part is read even when the first ten characters
      // did not look like a date.
      for (char c : line.substr(10))
        if (c < '0' || c > '9') sex += c;
      AddIfValue(fields, sex, ft_Sex);
    }
    AddIfValue(fields, pieces[2], ft_Address);
  }
  const size_t cr = payload.find('\r');
  // A payload without a CR, or with an empty first line, gives no name.
  if (cr != kNone && cr > 0) {
    const std::string line = payload.substr(0, cr);
    if (line.find(',') != kNone) {
      const std::vector<std::string> names = splitByChar(line, ',');
      // The given names stand before the comma: "JOHN, DOE" gives "JOHN" and the surname "DOE". A
      // line with an empty side or a second comma is not split by guesswork and adds no name.
      if (names.size() == 2 && !names[0].empty() && !names[1].empty()) {
        AddIfValue(fields, TrimCharacter(names[0], ' '), ft_Given_Names);
        AddIfValue(fields, TrimCharacter(names[1], ' '), ft_Surname);
      }
    } else {
      AddIfValue(fields, line, ft_Surname_And_Given_Names);
    }
  }
  return 0;
}

int CNGA_DID::check(const std::string& payload) {
  Json::Value value;
  if (!ParseJsonObject(payload, value)) return 1;
  // All three members must be present, although parse reads just "iss".
  return value.isMember("l") && value.isMember("h") && value.isMember("iss") ? 0 : 1;
}

int CNGA_DID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  Json::Value value;
  // A payload that is not a JSON object returns 0 with nothing added; -1 is kept for an empty one.
  if (!ParseJsonObject(payload, value) || !value.isMember("iss")) return 0;
  const Json::Value& issue = std::as_const(value)["iss"];
  // asString throws for an object or an array, so these are sorted out first. A number passes and
  // is stored as its text.
  if (issue.isObject() || issue.isArray() || issue.isNull()) return 0;
  AddIfValue(fields, issue.asString(), ft_Date_of_Issue);
  return 0;
}

int CNLD_DL::check(const std::string& payload) {
  // Thirty characters are the length of the line that parse cuts off, so a shorter payload could
  // not be read even with the right start.
  if (payload.size() < 30) return -1;
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  for (const char* start : {"D1NLD", "D1UTO", "D1FRA"})
    if (payload.rfind(start, 0) == 0) return 0;
  return -1;
}

int CNLD_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.size() < 30) return -1;
  // Only the first 30 characters go to the MRZ reader; whatever follows them is left unread.
  AppendMrzFields(payload.substr(0, 30), fields);
  return 0;
}

// The quotes are part of the search, so the letters inside a longer word or an unquoted piece do
// not match.
int COMN::check(const std::string& payload) { return payload.find("\"OMN\"") != kNone ? 0 : 1; }

int COMN::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // Surname and given names appear twice, first in Arabic and then in Latin script, under the same
  // field type with a different language. Pieces 4 and 5 are passed over.
  ParseDelimitedFields(payload,
                       {
                           {ft_Document_Class_Code, 0, 0, 0, kTrimQuotes},
                           {ft_Issuing_State_Code, 0, 1, 0, kTrimQuotes},
                           {ft_Surname, kArabicOman, 2, 0, kRecodeFromLcid},
                           {ft_Surname, 0, 3, 0, 0},
                           {ft_Given_Names, kArabicOman, 6, 0, kRecodeFromLcid},
                           {ft_Given_Names, 0, 7, 0, 0},
                           {ft_Document_Number, 0, 8, 0, 0},
                           {ft_Date_of_Birth, 0, 9, 0, 0},
                           {ft_Sex, 0, 10, 0, 0},
                           {ft_Personal_Number, 0, 11, 0, 0},
                           {ft_Date_of_Expiry, 0, 12, 0, 0},
                       },
                       ",", fields);
  return 0;
}

int COMN_P1::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // The pieces have the same order as in COMN_P2, but here the class code, the issuing state and
  // the sex are recoded from the Arabic code page as well.
  ParseDelimitedFields(payload,
                       {
                           {ft_Document_Class_Code, kArabicOman, 0, 0, kRecodeFromLcid},
                           {ft_Issuing_State_Code, kArabicOman, 1, 0, kRecodeFromLcid},
                           {ft_Surname, kArabicOman, 2, 0, kRecodeFromLcid},
                           {ft_Given_Names, kArabicOman, 3, 0, kRecodeFromLcid},
                           {ft_Document_Number, 0, 4, 0, 0},
                           {ft_Date_of_Birth, 0, 5, 0, 0},
                           {ft_Sex, kArabicOman, 6, 0, kRecodeFromLcid},
                           {ft_Date_of_Expiry, 0, 7, 0, 0},
                       },
                       ";", fields);
  return 0;
}

int COMN_P2::check(const std::string& payload) { return payload.find(";OMN;") != kNone ? 0 : 1; }

int COMN_P2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // A payload accepted by check contains "OMN;" and is split at ";". The comma is reached only
  // when parse runs on a payload that check would refuse.
  const std::string delimiter = payload.find("OMN;") != kNone ? ";" : ",";
  ParseDelimitedFields(payload,
                       {
                           {ft_Document_Class_Code, 0, 0, 0, 0},
                           {ft_Issuing_State_Code, 0, 1, 0, 0},
                           {ft_Surname, kArabicOman, 2, 0, kRecodeFromLcid},
                           {ft_Given_Names, kArabicOman, 3, 0, kRecodeFromLcid},
                           {ft_Document_Number, 0, 4, 0, 0},
                           {ft_Date_of_Birth, 0, 5, 0, 0},
                           {ft_Sex, 0, 6, 0, 0},
                           {ft_Date_of_Expiry, 0, 7, 0, 0},
                       },
                       delimiter, fields);
  return 0;
}

}  // namespace codeconvertor
