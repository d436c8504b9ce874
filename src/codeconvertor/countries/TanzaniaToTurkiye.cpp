// Tanzanian, Togolese, Thai, Turkmen and Turkish payloads.
#include "codeconvertor/countries/TanzaniaToTurkiye.h"

#include <algorithm>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Reads card, permit and passport page payloads, one class per layout, mostly by handing a table
// of positions to a shared extraction helper. Where the layout varies, parse first works it out
// from the payload, by counting separators or finding where the surname ends, and builds its rows
// from that. Two classes also have a check, which returns 0 for a match and 1 otherwise. The
// Turkmen labels are shared by check and parse, so a change to them affects both.
constexpr int32_t kFrench = 1036;

// The order matters: parse pairs the first nine labels with field types by index, while the tenth
// serves only check. The tabs are part of the searched text.
const char* const kTurkmenLabels[] = {
    "1\tSurname, Given name",
    "2\tNumber of passport",
    "3\tDate of issue",
    "4\tDate of expiry",
    "5\tAddress in Turkmenistan",
    "6\tAddress in _UAE__",
    "7\tPhone",
    "8\tE-mail address",
    "9\tExtended by\tValidity of this passport extended till ",
    "10\tDate",
};

}  // namespace

int CTAN::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // Counting starts at the second character, so a leading ";" is left out. The empty test keeps
  // begin() + 1 valid.
  const size_t separators = payload.empty() ? 0 : std::count(payload.begin() + 1, payload.end(), ';');
  std::vector<DelimitedField> table = {
      {ft_Given_Names, 0, 0, 0, 0}, {ft_Middle_Name, 0, 1, 0, 0},      {ft_Surname, 0, 2, 0, 0},
      {ft_Sex, 0, 3, 0, 0},         {ft_Date_of_Birth, 0, 4, 0, 0},    {ft_Address_Area, 0, 7, 0, 0},
  };
  // With 11 or more counted separators an issue date stands at piece 8 and moves the document
  // number to piece 9; with 10 or fewer the number is piece 8.
  if (separators > 10) {
    table.push_back({ft_Date_of_Issue, 0, 8, 12, 0});
    table.push_back({ft_Document_Number, 0, 9, 0, 0});
  } else {
    table.push_back({ft_Document_Number, 0, 8, 0, 0});
  }
  ParseDelimitedFields(payload, table, ";", fields, 5);
  return 0;
}

int CTGO::check(const std::string& payload) {
  // The length is given because the pattern holds a NUL, at which a plain C string would end after
  // two blanks.
  return FindWildcardPattern(payload, std::string("  \0    ", 7)) == 0 ? 0 : 1;
}

int CTGO::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // Skips leading blanks and control characters to find the surname. The cast makes bytes from
  // 0x80 up count as text.
  const auto first = std::find_if(payload.begin(), payload.end(),
                                  [](char ch) { return static_cast<unsigned char>(ch) > 0x20; });
  if (first == payload.end()) return -1;
  const size_t p = static_cast<size_t>(first - payload.begin());
  const int64_t at = FindWildcardPattern(payload.substr(p), std::string("\0 \xFF", 3));
  if (at < 0) return -1;
  // The hit is relative to p, so p is added back, and 1 more steps from the NUL to the blank. With
  // p = 7 and a hit at 5, c is 13. If blanks fill 13 to 15, the loop below moves c to 15.
  size_t c = p + static_cast<size_t>(at) + 1;  // the blank after the NUL
  if (c > 51) return -1;
  while (c + 1 < payload.size() && payload[c + 1] == ' ') ++c;
  // The given names must start before column 51, where the height begins. This also keeps the
  // length 50 - c at 1 or more.
  if (c + 1 >= 51) return -1;
  // With p = 7 and c = 15 the surname slot covers columns 7 to 15, including the NUL and blanks,
  // and the given names take 35 columns, from 16 to 50.
  ParseFixedFields(payload,
                   {
                       {ft_Surname, 0, p, c - p + 1, 0},
                       {ft_Given_Names, 0, c + 1, 50 - c, 0},
                       {ft_Height, 0, 51, 3, 0},
                       {ft_Document_Number, 0, 70, 9, 0},
                       {ft_Sex, 0, 79, 1, 0},
                       {ft_Date_of_Expiry, 0, 80, 8, 0},
                   },
                   fields);
  return 0;
}

int CTGO_VC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // The birth place is spread over pieces 11 and 12 and the address over 17 to 20, each piece with
  // its own row of the same type. French is set on the sex, profession and address rows.
  ParseDelimitedFields(payload,
                       {
                           {ft_Document_Number, 0, 0, 0, 0},    {ft_Surname, 0, 3, 0, 0},
                           {ft_Given_Names, 0, 4, 0, 0},        {ft_Sex, kFrench, 5, 0, 0},
                           {ft_Fathers_Name, 0, 6, 0, 0},       {ft_Mothers_Name, 0, 7, 0, 0},
                           {ft_Date_of_Birth, 0, 8, 0, 0},      {ft_Issuing_State_Code, 0, 9, 0, 0},
                           {ft_Place_of_Birth, 0, 11, 0, 0},    {ft_Place_of_Birth, 0, 12, 0, 0},
                           {ft_Profession, kFrench, 13, 0, 0},  {ft_Nationality_Code, 0, 15, 0, 0},
                           {ft_Address, kFrench, 17, 0, 0},     {ft_Address, kFrench, 18, 0, 0},
                           {ft_Address, kFrench, 19, 0, 0},     {ft_Address, kFrench, 20, 0, 0},
                           {ft_Date_of_Issue, 0, 21, 0, 0},
                       },
                       ";", fields);
  return 0;
}

int CTHA_WP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {
                           {ft_Booklet_Number, 0, 0, 0, 0},
                           {ft_Document_Number, 0, 1, 0, 0},
                           {ft_Sex, 0, 2, 0, 0},
                           {ft_Surname_And_Given_Names, 0, 3, 0, 0},
                           {ft_Date_of_Birth, 0, 6, 0, 0},
                           {ft_Nationality_Code, 0, 7, 0, 0},
                           {ft_Reference_Number, 0, 9, 0, 0},
                           {ft_Date_of_Issue, 0, 11, 0, 0},
                           {ft_Date_of_Expiry, 0, 12, 0, 0},
                       },
                       "\n", fields);
  return 0;
}

int CTKM_P::check(const std::string& payload) {
  // All ten labels must occur, in any order.
  for (const char* label : kTurkmenLabels)
    if (payload.find(label) == std::string::npos) return 1;
  return 0;
}

int CTKM_P::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // Runs parallel to kTurkmenLabels: entry i is the type for label i, so both lists must change
  // together.
  const int32_t types[] = {ft_Surname_And_Given_Names, ft_Document_Number, ft_Date_of_Issue,
                           ft_Date_of_Expiry,          ft_Place_of_Registration, ft_Address,
                           ft_Phone,                   ft_Email,           ft_Date_First_Renewal};
  std::vector<LabeledField> table;
  // Stops before the tenth label, which has no type. Only the last row, the extension date, gets
  // the kFirstTen flag.
  for (size_t i = 0; i < 9; ++i)
    table.push_back({kTurkmenLabels[i], "\r\n", types[i], 0, i == 8 ? static_cast<int32_t>(kFirstTen) : 0});
  ParseLabeledFields(payload, table, fields, false, false);
  return 0;
}

int CTUR::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // The personal number comes first here, whereas CTUR_WP has the document number first.
  ParseDelimitedFields(payload, {{ft_Personal_Number, 0, 0, 0, 0}, {ft_Document_Number, 0, 1, 0, 0}}, " ", fields,
                       2);
  return 0;
}

int CTUR_WP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // "-" separates the values, so a date that itself held dashes would shift all the pieces after
  // it.
  ParseDelimitedFields(payload,
                       {
                           {ft_Document_Number, 0, 0, 0, 0},
                           {ft_Personal_Number, 0, 1, 0, 0},
                           {ft_Date_of_Birth, 0, 2, 0, 0},
                           {ft_Visa_Valid_From, 0, 3, 0, 0},
                           {ft_Date_of_Expiry, 0, 4, 0, 0},
                           {ft_Date_of_Issue, 0, 5, 0, 0},
                       },
                       "-", fields, 2);
  return 0;
}

int CTUR_RP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // The second piece is the expiry date here, not a document number as in CTUR.
  ParseDelimitedFields(payload, {{ft_Personal_Number, 0, 0, 0, 0}, {ft_Date_of_Expiry, 0, 1, 0, 0}}, " ", fields,
                       1);
  return 0;
}

}  // namespace codeconvertor
