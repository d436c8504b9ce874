// Salvadoran, South Sudanese, Swedish, Libyan, Saint Lucian and Sri Lankan
// payloads.
#include "codeconvertor/countries/ElSalvadorToSriLanka.h"

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Maps payloads to document fields mainly by piece number or fixed position, with pieces counted
// from 0. The check methods answer 0 for a recognised payload and 1 otherwise, testing separators,
// labels or digits at the places that the matching parse uses. Each parse builds a table, lets a
// shared helper fill the field list, and in CSLV_ID2 and CLBY_Visa2024 then reworks some of the
// stored values. The small helpers on top classify words and numbers for these steps.
constexpr int32_t kArabicLibya = 4097;
constexpr size_t kNone = std::string::npos;

// Empty text counts as not numeric; without that test the loop would let it through.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!StringUtils::IsDigitChar(c)) return false;
  return true;
}

// Any byte from 0x80 up is enough, so every non-ASCII UTF-8 word counts as Arabic. The loop
// variable must be unsigned: where plain char is signed, such bytes are negative and the
// comparison would fail.
bool IsArabicWord(const std::string& word) {
  for (unsigned char c : word)
    if (c >= 0x80) return true;
  return false;
}

// Words between spaces, empty ones dropped.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  // The pieces are taken by non-const reference so that they can be moved out of the temporary
  // list instead of copied.
  for (std::string& piece : splitByChar(text, ' '))
    if (!piece.empty()) words.push_back(std::move(piece));
  return words;
}

// "DDDD-DDDDDD-DDD-D": 17 characters, 14 digits, the others "-".
bool IsTaxNumber(const std::string& value) {
  if (value.size() != 17) return false;
  size_t digits = 0;
  for (char c : value) {
    if (StringUtils::IsDigitChar(c)) ++digits;
    else if (c != '-') return false;
  }
  // With 17 characters in total, 14 digits leave exactly three hyphens, as in "1234-567890-123-4".
  return digits == 14;
}

}  // namespace

int CSLV::check(const std::string& payload) { return payload.find(";SLV") != kNone ? 0 : 1; }

// The table order is not the payload order: given names are piece 1 and the surname piece 2.
int CSLV::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {
                           {ft_Surname, 0, 2, 0, 0},
                           {ft_Given_Names, 0, 1, 0, 0},
                           {ft_Document_Number, 0, 0, 9, 0},
                           {ft_Date_of_Birth, 0, 3, 10, 0},
                           {ft_Date_of_Issue, 0, 4, 10, 0},
                           {ft_Personal_Number, 0, 5, 8, 0},
                       },
                       ";", fields, 5);
  return 0;
}

int CSLV_ID1::check(const std::string& payload) {
  // The first "&&" must be at index 7, right behind the seven characters that parse takes as
  // document number.
  if (payload.find("&&") != 7) return 1;
  const std::vector<std::string> pieces = splitByChar(payload, '&');
  // parse reads up to piece 8, which takes at least nine pieces.
  return pieces.size() >= 9 && AllDigits(pieces[0]) ? 0 : 1;
}

// A doubled "&" leaves an empty piece between two values, which is why the values sit at even
// numbers.
int CSLV_ID1::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {
                           {ft_Document_Number, 0, 0, 7, 0},
                           {ft_Given_Names, 0, 6, 0, 0},
                           {ft_Surname, 0, 8, 0, 0},
                       },
                       "&", fields);
  return 0;
}

int CSLV_ID2::check(const std::string& payload) { return payload.find("||") == 8 ? 0 : 1; }

int CSLV_ID2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const int result = ParseDelimitedFields(payload,
                                          {
                                              {ft_Document_Number, 0, 0, 8, 0},
                                              {ft_Surname, 0, 2, 0, 0},
                                              {ft_Given_Names, 0, 4, 0, 0},
                                              {ft_Address_State, 0, 10, 0, 0},
                                              {ft_Address_City, 0, 12, 0, 0},
                                              {ft_Sex, 0, 16, 1, 0},
                                              {ft_Date_of_Birth, 0, 18, 10, 0},
                                              {ft_Date_of_Expiry, 0, 20, 10, 0},
                                              {ft_Address_Zipcode, 0, 22, 0, 0},
                                              {ft_TaxNumber, 0, 24, 0, 0},
                                          },
                                          "|", fields, 20);
  // The helper's result matters here, unlike in the two Salvadoran classes above: a failure is
  // passed on as -1 before any value is reworked.
  if (result != 0) return -1;
  if (TDocVisualExtendedField* city = fields.FindField(ft_Address_City)) {
    // A copy is needed, since SetValue below rewrites the field this text comes from.
    const std::string value = city->Buf_Text != nullptr ? city->Buf_Text : "";
    const size_t comma = value.find(',');
    if (comma != kNone) {
      // "AB, CD" is split into the city "AB" and a ft_Cty field "CD". The city is rewritten before
      // AddTextField changes the list, so the pointer is not used afterwards.
      city->SetValue(value.substr(0, comma), 0, ft_Address_City);
      const std::string country = TrimCharacter(value.substr(comma + 1), ' ');
      if (!country.empty()) fields.AddTextField(country, 0, ft_Cty, "");
    }
  }
  const int32_t tax = fields.IndexOfField(ft_TaxNumber);
  if (tax >= 0) {
    const TDocVisualExtendedField* field = fields.GetField(tax);
    // A tax number of the wrong shape is removed altogether rather than kept as doubtful text. The
    // index is looked up because RemoveField works by index.
    if (field->Buf_Text == nullptr || !IsTaxNumber(field->Buf_Text)) fields.RemoveField(tax);
  }
  return 0;
}

int CSSD_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // An empty payload counts as success with no fields here, while CLBY_Visa, CLBY_Visa2024 and
  // CLCA_ID1 answer -1.
  if (payload.empty()) return 0;
  ParseDelimitedFields(payload,
                       {
                           {ft_Surname, 0, 1, 0, 0},
                           {ft_Given_Names, 0, 2, 0, 0},
                           {ft_Date_of_Birth, 0, 4, 0, 0},
                           {ft_Date_of_Issue, 0, 5, 0, 0},
                           {ft_Personal_Number, 0, 7, 0, 0},
                           {ft_Identity_Card_Number, 0, 8, 0, 0},
                       },
                       ";", fields);
  return 0;
}

int CSWE_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // Both rows start at 0 on purpose: "8001011234" gives the birth date "800101" and the whole ten
  // characters as number.
  ParseFixedFields(payload, {{ft_Date_of_Birth, 0, 0, 6, 0}, {ft_Document_Number, 0, 0, 10, 0}}, fields);
  return 0;
}

// Gives each word a role by walking through the list, and only then extracts. For "AB X CD P 123 V
// W 30", with P, V and W in Arabic script, the names are words 0 and 2, the place is 3, the
// passport number 4, the visa type 5 and 6, and the stay 7.
int CLBY_Visa::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::vector<std::string> words = Words(payload);
  std::vector<DelimitedField> rows;
  size_t i = 0;
  for (; i < words.size(); ++i) {
    if (IsArabicWord(words[i]) || AllDigits(words[i])) break;
    // A lone "X" is left out of the name, but it still counts as a word, so later rows keep their
    // numbers.
    if (words[i] != "X") rows.push_back({ft_Surname_And_Given_Names, 0, i, 0, 0});
  }
  if (i < words.size() && IsArabicWord(words[i])) rows.push_back({ft_Place_of_Issue, kArabicLibya, i, 0, 0});
  rows.push_back({ft_Passport_Number, 0, i + 1, 0, 0});
  // The visa type begins two words after the place and may span several words; j ends on the first
  // one that is not Arabic, which is the duration.
  size_t j = i + 2;
  for (; j < words.size() && IsArabicWord(words[j]); ++j) rows.push_back({ft_Visa_Type, kArabicLibya, j, 0, 0});
  rows.push_back({ft_Duration_of_Stay, 0, j, 0, 0});
  ParseDelimitedFields(payload, rows, " ", fields);
  return 0;
}

int CLBY_Visa2024::check(const std::string& payload) {
  // The payload has to open with "Name :" because "SurName :" contains the same text; this way the
  // first occurrence is the given names label.
  if (payload.rfind("Name :", 0) != 0) return 1;
  for (const char* label : {"SurName :", "Nationality :", "Passport No. :", "Sn. :"})
    if (payload.find(label) == kNone) return 1;
  return 0;
}

int CLBY_Visa2024::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {
                         {"Name :", "\n", ft_Given_Names, 0, 0},
                         {"SurName :", "\n", ft_Surname, 0, 0},
                         {"Nationality :", "\n", ft_Nationality, 0, 0},
                         {"Passport No. :", "\n", ft_Passport_Number, 0, 0},
                         {"Sn. :", "\n", ft_Serial_Number, 0, 0},
                     },
                     fields, false, false);
  for (const int32_t type : {ft_Surname, ft_Given_Names, ft_Nationality}) {
    TDocVisualExtendedField* field = fields.FindField(static_cast<uint32_t>(type));
    if (field == nullptr || field->Buf_Text == nullptr) continue;
    const std::string value = field->Buf_Text;
    // A value is split at its first slash: "AB/CD" leaves "AB" in the existing field and adds "CD"
    // as a second field of the same type under the Arabic language id. Without a slash it stays
    // untouched.
    const size_t slash = value.find('/');
    if (slash == kNone) continue;
    const std::string latin = value.substr(0, slash);
    const std::string arabic = value.substr(slash + 1);
    // An empty Latin part does not overwrite the field, which then keeps its full text. The field
    // is rewritten before AddTextField changes the list it belongs to.
    if (!latin.empty()) MakeTextField(*field, latin, static_cast<uint32_t>(type));
    if (!arabic.empty()) fields.AddTextField(arabic, kArabicLibya, static_cast<uint32_t>(type), "");
  }
  return 0;
}

int CLCA_ID1::check(const std::string& payload) {
  // 95 is where the last row of parse ends, 87 plus 8. Testing the size first also makes the
  // access to payload[0] and the cut at 4 valid.
  if (payload.size() < 95 || payload[0] != '\x01' || payload.find("LCA") != 1) return 1;
  return AllDigits(payload.substr(4, 9)) ? 0 : 1;
}

// Positions start at 1 because index 0 holds the control character that check requires. Positions
// 13 to 26 are not read.
int CLCA_ID1::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseFixedFields(payload,
                   {
                       {ft_Issuing_State_Code, 0, 1, 3, 0},
                       {ft_Document_Number, 0, 4, 9, 0},
                       {ft_Date_of_Expiry, 0, 27, 8, 0},
                       {ft_Surname, 0, 35, 20, 0},
                       {ft_Given_Names, 0, 55, 20, 0},
                       {ft_Nationality_Code, 0, 75, 3, 0},
                       {ft_Date_of_Birth, 0, 78, 8, 0},
                       {ft_Sex, 0, 86, 1, 0},
                       {ft_Date_of_Issue, 0, 87, 8, 0},
                   },
                   fields);
  return 0;
}

int CLKA_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {
                           {ft_Document_Number, 0, 1, 0, 0},
                           {ft_Date_of_Birth, 0, 2, 0, 0},
                           {ft_Sex, 0, 3, 0, 0},
                           {ft_Date_of_Issue, 0, 4, 0, 0},
                           {ft_Booklet_Number, 0, 5, 0, 0},
                           {ft_Surname_And_Given_Names, 0, 6, 0, 0},
                           {ft_Address, 0, 7, 0, 0},
                           {ft_Place_of_Birth, 0, 8, 0, 0},
                       },
                       "\n", fields);
  return 0;
}

}  // namespace codeconvertor
