// Taiwanese, Tanzanian, Emirati, Ugandan and Uzbek payloads.
#include "codeconvertor/countries/TaiwanToUzbekistan.h"

#include <algorithm>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

// Recognises and reads visa, card and licence payloads, one class per layout. A check returns 0 on
// a match and 1 otherwise; parse writes typed fields into the caller's result, returning 0 or,
// where it refuses the input, -1. Most parsers run in two steps: a shared helper fills fields from
// a table, then the code looks some of them up again to split a value, clean it or set a mask.
// That second step depends on the first having run, and it copes with fields that are absent.
constexpr size_t kNone = std::string::npos;
// Windows language identifiers. Both fit in 16 bits, which matters because AddIfValue narrows them
// to that width and FirstWithText puts them in the upper half of its key.
constexpr int32_t kChinese = 2052;
constexpr int32_t kArabicUae = 14337;

// An empty value adds nothing, so callers can pass the result of a split without testing it.
void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type, int32_t lcid = 0,
                const std::string& mask = "") {
  if (!value.empty()) fields.AddTextField(value, static_cast<uint16_t>(lcid), static_cast<uint32_t>(type), mask);
}

// The search key holds the language in its upper 16 bits and the type in the lower ones: type 5
// with language 2052 gives 0x08040005. A field that is absent, has no buffer or has empty text
// comes back as nullptr, so callers may read Buf_Text after a single test.
TDocVisualExtendedField* FirstWithText(TDocVisualExtendedInfo& fields, int32_t type, int32_t lcid = 0) {
  TDocVisualExtendedField* f =
      fields.FindField((static_cast<uint32_t>(lcid) << 16) | static_cast<uint32_t>(type));
  return f != nullptr && f->Buf_Text != nullptr && f->Buf_Text[0] != '\0' ? f : nullptr;
}

bool HasHighByte(const std::string& text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and the
  // comparison would never hold.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool HasAsciiLetter(const std::string& text) {
  // The ranges are spelled out, so the answer does not depend on the locale and bytes from 0x80 up
  // are not letters.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

int CTWN_eVisa::check(const std::string& payload) {
  // The name label must open the payload; the other labels may follow in any order. The passport
  // expiry label is required here although parse does not store its value.
  if (payload.rfind("Name :", 0) != 0) return 1;
  for (const char* label : {"Date of Birth :", "Sex :", "Passport No. :", "Passport Expiry Date :", "Nationality :",
                            "Date & Time of Authorization :", "Authorization No. :", "Authorization Expiry Date :",
                            "Entry Type :"})
    if (payload.find(label) == kNone) return 1;
  return 0;
}

int CTWN_eVisa::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseLabeledFields(payload,
                     {{"Name :", "\n", ft_Surname_And_Given_Names, 0, 0},
                      {"Date of Birth :", "\n", ft_Date_of_Birth, 0, 0},
                      {"Sex :", "\n", ft_Sex, 0, 0},
                      {"Passport No. :", "\n", ft_Passport_Number, 0, 0},
                      {"Nationality :", "\n", ft_Nationality, 0, 0},
                      {"Date & Time of Authorization :", "\n", ft_Date_of_Issue, 0, kFirstTen},
                      {"Authorization No. :", "\n", ft_AuthorizationNumber, 0, 0},
                      {"Authorization Expiry Date :", "\n", ft_Date_of_Expiry, 0, 0},
                      {"Entry Type :", "\n", ft_Number_of_Entries, 0, 0}},
                     fields, false, false);
  // "<Chinese word>/F": the Chinese word becomes a field of its own.
  TDocVisualExtendedField* sex = fields.FindField(static_cast<uint32_t>(ft_Sex));
  if (sex != nullptr && sex->Buf_Text != nullptr) {
    // Works on a copy, since SetValue below changes the field that the text comes from. "X/F"
    // leaves "F" in this field and adds "X" as a second sex field under the Chinese language.
    // Without a slash nothing changes. With "X/" the field keeps its text, because the part after
    // the slash is empty, and "X" is still added.
    const std::string value = sex->Buf_Text;
    const size_t slash = value.find('/');
    if (slash != kNone) {
      const std::string chinese = value.substr(0, slash);
      const std::string latin = value.substr(slash + 1);
      if (!latin.empty()) {
        sex->SetValue(latin, 0, ft_Sex);
        setFieldTypeAndName(*sex, ft_Sex, "");
      }
      AddIfValue(fields, chinese, ft_Sex, kChinese, "{Sex_CHN}");
    }
  }
  return 0;
}

int CTWN_eVisa5::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // Piece 8 is not read, so the expiry date comes from piece 9.
  ParseDelimitedFields(payload,
                       {{ft_Visa_Number, 0, 0, 0, 0},
                        {ft_Surname_And_Given_Names, 0, 1, 0, 0},
                        {ft_Passport_Number, 0, 2, 0, 0},
                        {ft_Nationality, 0, 3, 0, 0},
                        {ft_Date_of_Birth, 0, 4, 0, 0},
                        {ft_Visa_Type, 0, 5, 0, 0},
                        {ft_Sex, 0, 6, 0, 0},
                        {ft_Date_of_Issue, 0, 7, 0, 0},
                        {ft_Date_of_Expiry, 0, 9, 0, 0},
                        {ft_Duration_of_Stay, 0, 10, 0, 0},
                        {ft_Number_of_Entries, 0, 11, 0, 0},
                        {ft_Reference_Number, 0, 12, 0, 0}},
                       ";", fields);
  // The full name stays as it is; its parts are added beside it. "LIN / MEI" gives the surname
  // "LIN" and the given names "MEI". Only the first slash divides, so a later one remains in the
  // given names.
  TDocVisualExtendedField* name = FirstWithText(fields, ft_Surname_And_Given_Names);
  if (name != nullptr) {
    const std::string value = name->Buf_Text;
    const size_t slash = value.find('/');
    if (slash != kNone) {
      const std::string surname = TrimCharacter(value.substr(0, slash), ' ');
      const std::string given = TrimCharacter(value.substr(slash + 1), ' ');
      AddIfValue(fields, surname, ft_Surname);
      AddIfValue(fields, given, ft_Given_Names);
    }
  }
  return 0;
}

int CTZA_VC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::vector<std::string> pieces = splitByChar(payload, ';');
  // The number of name pieces varies, so the sex piece is the anchor from which all other
  // positions are counted. The match must be exact. "KE" is sought through the whole list before
  // "ME", so it wins even when "ME" stands earlier. Without either the layout cannot be placed and
  // the payload is refused.
  auto sexAt = std::find(pieces.begin(), pieces.end(), "KE");
  if (sexAt == pieces.end()) sexAt = std::find(pieces.begin(), pieces.end(), "ME");
  if (sexAt == pieces.end()) return -1;
  const uint64_t s = static_cast<uint64_t>(sexAt - pieces.begin());
  std::vector<DelimitedField> rows;
  // Each piece before the sex is a name piece. With "A;B;KE" s is 2, so pieces 0 and 1 are names,
  // the birth date is piece 3 and the address takes pieces 4 to 6.
  for (uint64_t i = 0; i < s; ++i) rows.push_back({ft_Surname_And_Given_Names, 0, i, 0, 0});
  const std::vector<DelimitedField> around = {{ft_Sex, 0, s, 0, 0},
                                              {ft_Date_of_Birth, 0, s + 1, 0, 0},
                                              {ft_Address_Location, 0, s + 2, 0, 0},
                                              {ft_Address_Municipality, 0, s + 3, 0, 0},
                                              {ft_Address_Area, 0, s + 4, 0, 0}};
  rows.insert(rows.end(), around.begin(), around.end());
  // A colon in the fifth piece after the sex marks the layout with an issue time, which pushes the
  // document number one place on. With s = 2 the number is piece 8 if piece 7 has a colon,
  // otherwise piece 7 itself. The size test must come first, as the list may end earlier.
  const bool issued = s + 5 < pieces.size() && pieces[s + 5].find(':') != kNone;
  if (issued) {
    rows.push_back({ft_Date_of_Issue, 0, s + 5, 10, 0});
    rows.push_back({ft_Document_Number, 0, s + 6, 0, 0});
  } else {
    rows.push_back({ft_Document_Number, 0, s + 5, 0, 0});
  }
  ParseDelimitedFields(payload, rows, ";", fields);
  // This mask belongs only to the layout without an issue time. The lookup may find nothing, hence
  // the null test.
  if (!issued) {
    TDocVisualExtendedField* birth = fields.FindField(static_cast<uint32_t>(ft_Date_of_Birth));
    if (birth != nullptr) birth->SetFieldMask("{DAY}/{MONTH_DD}/{YEAR}");
  }
  TDocVisualExtendedField* issue = FirstWithText(fields, ft_Date_of_Issue);
  if (issue != nullptr) {
    const std::string value = TrimCharacter(issue->Buf_Text, ' ');
    // A letter in the date means that the month is written as a name, as in "05-Mar-21", so the
    // mask changes to a month name and a two-digit year. An all-digit date keeps its text and
    // mask.
    if (HasAsciiLetter(value)) {
      issue->SetValue(value, 0, ft_Date_of_Issue);
      issue->SetFieldMask("{DAY}-{MONTH_CCC_Ccc}-{YEAR_DD}");
    }
  }
  return 0;
}

int CUAE::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // From 14 characters up, both rows start at offset 0: the first 14 form the personal number and
  // the first 6 of these also the booklet number. A shorter payload yields a booklet number only.
  if (payload.size() >= 14) {
    ParseFixedFields(payload, {{ft_Personal_Number, 0, 0, 14, 0}, {ft_Booklet_Number, 0, 0, 6, 0}}, fields);
    return 0;
  }
  ParseFixedFields(payload, {{ft_Booklet_Number, 0, 0, 0, 0}}, fields);
  TDocVisualExtendedField* booklet = FirstWithText(fields, ft_Booklet_Number);
  if (booklet != nullptr) {
    const std::string value = booklet->Buf_Text;
    // The mask is built from the value itself, and only when it is all digits. all_of is true for
    // empty text, but FirstWithText has already ruled that out.
    if (std::all_of(value.begin(), value.end(), [](char c) { return StringUtils::IsDigitChar(c); }))
      booklet->SetFieldMask(MakeCharClassPattern(value).c_str());
  }
  return 0;
}

int CUAE_ID4::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // The two Arabic rows carry their language together with the recoding flag, so the two belong
  // together when a row is changed.
  ParseDelimitedFields(payload,
                       {{ft_Personal_Number, 0, 5, 0, 0},
                        {ft_Document_Number, 0, 6, 0, 0},
                        {ft_Date_of_Birth, 0, 7, 0, 0},
                        {ft_Company_Name, kArabicUae, 21, 0, kRecodeFromLcid},
                        {ft_Surname_And_Given_Names, kArabicUae, 22, 0, kRecodeFromLcid}},
                       "\n", fields, 23);
  return 0;
}

int CUGA_ID2::check(const std::string& payload) {
  if (payload.size() != 700) return 1;
  const std::vector<std::string> pieces = splitByChar(payload, ';');
  // The piece count is tested before pieces 0 and 1 are used below.
  if (pieces.size() != 11 || payload.find("[FNG]") == kNone) return 1;
  // Decodes the two name pieces with the same flag as parse; a byte from 0x80 up in either result
  // rejects the payload.
  return HasHighByte(NormalizeFieldValue(pieces[0], kBase64)) || HasHighByte(NormalizeFieldValue(pieces[1], kBase64))
             ? 1
             : 0;
}

int CUGA_ID2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseDelimitedFields(payload,
                       {{ft_Surname, 0, 0, 0, kBase64},
                        {ft_Given_Names, 0, 1, 0, kBase64},
                        {ft_Date_of_Birth, 0, 3, 0, 0},
                        {ft_Date_of_Issue, 0, 4, 0, 0},
                        {ft_Date_of_Expiry, 0, 5, 0, 0},
                        {ft_Optional_Data, 0, 6, 0, 0},
                        {ft_Document_Number, 0, 7, 0, 0}},
                       ";", fields, 7);
  return 0;
}

int CUGA_DL::check(const std::string& payload) {
  // The position is signed, with a negative value for no hit. It must be tested before the cast,
  // which would turn -1 into a huge number.
  const int64_t marker = FindWildcardPattern(payload, "\xA0");
  const size_t d7 = payload.find('\xD7');
  if (marker < 0 || d7 == kNone || static_cast<size_t>(marker) >= d7) return 1;
  // The highest position parse reads is 14, so 19 separators leave room for all of its rows.
  return std::count(payload.begin(), payload.end(), '\xF7') >= 19 ? 0 : 1;
}

int CUGA_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  std::string text = payload;
  // NUL bytes go first, because field text is a C string and would end at one inside a value.
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  if (text.empty()) return -1;
  const size_t d7 = text.find('\xD7');
  if (d7 == kNone) return -1;
  // Reading starts after the first 0xD7; later ones are deleted so that they cannot end up inside
  // a value.
  text = replaceSubstrings(text.substr(d7 + 1), "\xD7", "");
  ParseDelimitedFields(text,
                       {{ft_Surname, 0, 0, 0, 0},
                        {ft_Given_Names, 0, 1, 0, 0},
                        {ft_Issuing_State_Code, 0, 5, 0, 0},
                        {ft_Place_of_Issue, 0, 6, 0, 0},
                        {ft_Document_Number, 0, 7, 8, 0},
                        {ft_DL_Class, 0, 8, 0, 0},
                        {ft_Personal_Number, 0, 14, 0, 0}},
                       "\xF7", fields);
  TDocVisualExtendedField* classes = FirstWithText(fields, ft_DL_Class);
  if (classes != nullptr) {
    // The class list is cleaned in steps. The loop repeats until no ";;" is left, since one pass
    // over a long run can leave new pairs behind.
    std::string value = classes->Buf_Text;
    while (value.find(";;") != kNone) value = replaceSubstrings(value, ";;", ";");
    sanitizeControlChars(value, 0);
    value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
    // Only pieces with a letter are kept: "B;12;CM" becomes "B, CM". When none has a letter, the
    // field keeps its first text.
    std::string joined;
    for (const std::string& piece : splitByChar(value, ';'))
      if (HasAsciiLetter(piece)) joined += (joined.empty() ? "" : ", ") + piece;
    if (!joined.empty()) classes->SetValue(joined, 0, ft_DL_Class);
  }
  return 0;
}

int CUZB_ID::check(const std::string& payload) {
  // Only the start is tested; the length is left to parse.
  for (const char* start : {"IUUZB", "IOUZB", "IXUZB"})
    if (payload.rfind(start, 0) == 0) return 0;
  return 1;
}

int CUZB_ID::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  std::string mrz = payload;
  // Joins the lines of the zone before the length test, so the 88 characters are counted without
  // line feeds. A carriage return is not removed and does count.
  mrz.erase(std::remove(mrz.begin(), mrz.end(), '\n'), mrz.end());
  if (mrz.size() < 88) return -1;
  AppendMrzFields(mrz, fields);
  // This lookup must follow AppendMrzFields, which adds the fields of the zone to the result.
  TDocVisualExtendedField* personal = FirstWithText(fields, ft_Personal_Number);
  if (personal != nullptr) personal->SetFieldMask("{_@LEX(MAKE_FT5|1|DDMMYY)@}DDDDDDDDDDDDDD");
  return 0;
}

}  // namespace codeconvertor
