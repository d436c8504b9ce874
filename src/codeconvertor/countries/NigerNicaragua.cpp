// Niger and Nicaraguan payloads.
#include "codeconvertor/countries/NigerNicaragua.h"

#include <cctype>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/CountryHelpers.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "common/text/UtfConvert.h"

namespace codeconvertor {

using namespace fieldtype;

namespace {

constexpr int32_t kSpanishNicaragua = 19466;
constexpr size_t kNone = std::string::npos;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first `count` characters (all when fewer) are digits or in `chars`;
// false for an empty text.
bool IsDigitsOrChars(const std::string& text, size_t count, const std::string& chars) {
  // An empty text is refused outright, so an empty word or piece is not taken for a date by the
  // callers.
  if (text.empty()) return false;
  // A text shorter than the count passes when its few characters fit: "5" is accepted for a count
  // of 10. A caller that needs the full length has to test the size itself.
  const size_t end = std::min(count, text.size());
  for (size_t i = 0; i < end; ++i)
    if (!IsDigit(text[i]) && chars.find(text[i]) == kNone) return false;
  return true;
}

size_t CountDigits(const std::string& text) {
  size_t n = 0;
  for (char c : text)
    if (IsDigit(c)) ++n;
  return n;
}

// Turns 16-bit text whose high bytes are zero into one byte per character. CNIC_CONS::check also
// uses the loss in length to recognise such text.
std::string WithoutNul(const std::string& payload) {
  std::string t;
  for (char c : payload)
    if (c != '\0') t += c;
  return t;
}

void AddIfValue(TDocVisualExtendedInfo& fields, const std::string& value, int32_t type, int32_t lcid = 0,
                const char* mask = "") {
  if (!value.empty()) fields.AddTextField(value, static_cast<uint16_t>(lcid), static_cast<uint32_t>(type), mask);
}

}  // namespace

// The index runs one ahead of the character it reads, so the unsigned counter can stop at 0
// without wrapping. An empty text gives -1.
int64_t FindLastDigit(const std::string& text) {
  for (size_t i = text.size(); i > 0; --i)
    if (IsDigit(text[i - 1])) return static_cast<int64_t>(i - 1);
  return -1;
}

// Expects name words, birth date, place words, issue date, number, duplicate mark, address, then
// notes. The rows are built after the last check, so a return of -1 leaves the fields untouched.
int CNER_DL::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  // A single-byte degree sign after "N" becomes its UTF-8 form. Text already in UTF-8 stays as it
  // is, because there 0xC2 follows the "N".
  const std::string text = replaceSubstrings(payload, "N\xB0", "N\xC2\xB0");
  const std::vector<std::string> words = splitByChar(text, ' ');
  const size_t count = words.size();
  // A word of digits and hyphens counts as a date whatever its length, so a bare number among the
  // name words would be taken as the birth date.
  const auto isDate = [&](size_t k) { return IsDigitsOrChars(words[k], words[k].size(), "-"); };
  size_t d1 = 0;
  while (d1 < count && !isDate(d1)) ++d1;
  if (d1 >= count) return -1;
  size_t d2 = d1 + 1;
  while (d2 < count && !isDate(d2)) ++d2;
  if (d2 >= count) return -1;
  size_t digits = 0;
  // The two words after the issue date are the document number and the duplicate mark, so the
  // address starts at the third.
  size_t e = d2 + 3;
  for (size_t k = d2 + 3; k < count; ++k) {
    const std::string& word = words[k];
    const size_t f = CountDigits(word);
    // Once digits have begun, each further word must contain some until eight are counted; a plain
    // word in between ends the parse.
    if (f == 0 && digits > 0) return -1;
    if (f > 0) {
      size_t first = 0;
      while (!IsDigit(word[first])) ++first;
      const size_t last = static_cast<size_t>(FindLastDigit(word));
      // Between the first and last digit of a word only digits, hyphens and blanks may stand.
      // "Tel:20-73" passes, since the letters lie outside that span, while "20a73" fails.
      for (size_t c = first; c <= last; ++c)
        if (!StringUtils::IsDigitChar(word[c]) && word[c] != '-' && word[c] != ' ') return -1;
    }
    digits += f;
    e = k;
    // The sum must hit eight exactly: words with 2, 2 and 4 digits end the address at the third. A
    // jump from 7 to 9 runs on until a check fails.
    if (digits == 8) break;
  }
  // Reaching the last word means that eight digits were not met, or that nothing follows them.
  // Both are refused.
  if (e == count - 1) return -1;
  std::vector<DelimitedField> rows;
  for (size_t k = 0; k < d1; ++k) rows.push_back({ft_Surname_And_Given_Names, 0, k, 0, 0});
  rows.push_back({ft_Date_of_Birth, 0, d1, 0, 0});
  for (size_t k = d1 + 1; k < d2; ++k) rows.push_back({ft_Place_of_Birth, 0, k, 0, 0});
  rows.push_back({ft_Date_of_Issue, 0, d2, 0, 0});
  rows.push_back({ft_Document_Number, 0, d2 + 1, 0, 0});
  rows.push_back({ft_Number_of_Duplicates, 0, d2 + 2, 0, 0});
  for (size_t k = d2 + 3; k <= e; ++k) rows.push_back({ft_Address, 0, k, 0, 0});
  // The last word of the text goes into no row. Writing the bound as k + 2 avoids an unsigned
  // subtraction.
  for (size_t k = e + 1; k + 2 <= count; ++k) rows.push_back({ft_Special_Notes, 0, k, 0, 0});
  // The row indexes were counted on the blank-separated words of text, so the same text and
  // separator must be passed here.
  ParseDelimitedFields(text, rows, " ", fields);
  if (TDocVisualExtendedField* duplicates = fields.FindField(ft_Number_of_Duplicates)) {
    if (duplicates->Buf_Text != nullptr) {
      std::string upper = duplicates->Buf_Text;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The prefix is compared in upper case, so "Dup=2" becomes "2". A value without the prefix
      // keeps its original spelling.
      if (upper.rfind("DUP=", 0) == 0) duplicates->SetValue(upper.substr(4), 0, ft_Number_of_Duplicates);
    }
  }
  return 0;
}

int CNIC::check(const std::string& payload) {
  // The length 4 is given explicitly because the header starts with a NUL, at which a plain C
  // string would end.
  return payload.size() > 3 && payload.compare(0, 4, std::string("\x00\x01\x00\x00", 4)) == 0 ? 0 : 1;
}

int CNIC::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  // From offset 6 the fields touch each other: 6 + 9 = 15, 15 + 14 = 29, and so on up to 156.
  // Changing one length moves every later offset.
  ParseFixedFields(payload,
                   {
                       {ft_Document_Number, 0, 6, 9, 0},
                       {ft_Personal_Number, 0, 15, 14, 0},
                       {ft_Date_of_Expiry, 0, 29, 8, 0},
                       {ft_Surname, kSpanishNicaragua, 37, 40, 0},
                       {ft_Given_Names, kSpanishNicaragua, 77, 42, 0},
                       {ft_Nationality, 0, 119, 20, 0},
                       {ft_Date_of_Birth, 0, 139, 8, 0},
                       {ft_Sex, 0, 147, 1, 0},
                       {ft_Date_of_Issue, 0, 148, 8, 0},
                   },
                   fields);
  return 0;
}

int CNIC2::check(const std::string& payload) {
  const bool male = payload.find("MNIC") != kNone;
  const bool female = payload.find("FNIC") != kNone;
  // Exactly one of the two marks must occur; a payload with both is refused like one with neither.
  return male != female ? 0 : 1;
}

int CNIC2::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(
      payload, {{ft_Document_Number, 0, 0, 8, 0}, {ft_Sex, 0, 9, 1, 0}, {ft_Personal_Number, 0, 21, 11, 0}}, fields);
  return 0;
}

int CNIC_P3::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  ParseFixedFields(payload, {{ft_Document_Number, 0, 29, 9, 0}, {ft_Personal_Number, 0, 41, 12, 0}}, fields);
  return 0;
}

int CNIC_CONS::check(const std::string& payload) {
  const std::string t = WithoutNul(payload);
  if (StringUtils::DecodeAndValidateForLcid(t, kSpanishNicaragua).empty()) return 1;
  // Half of the bytes must be NUL: "A\0N\0" has 4 bytes and leaves 2.
  if (payload.size() != 2 * t.size() || t.size() <= 1) return 1;
  // The text opens with a name, so a digit in the first or third place rules it out.
  if (IsDigit(t[0]) || (t.size() > 2 && IsDigit(t[2]))) return 1;
  return 0;
}

// Finds the variable parts by their first digit: the name ends where the document number starts,
// and the place of birth ends where the birth date starts. Offsets count bytes of the UTF-8 text,
// not characters.
int CNIC_CONS::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  const std::u16string wide = StringUtils::DecodeAndValidateForLcid(WithoutNul(payload), kSpanishNicaragua);
  if (wide.empty()) return -1;
  const std::string u = UncheckedWStrToUtf8(wide);
  size_t i = 0;
  while (i < u.size() && !IsDigit(u[i])) ++i;
  // A text that starts with a digit, or is empty, has no name to anchor the other positions; it
  // adds nothing and still returns 0.
  if (i == 0) return 0;
  // With the first digit at 10, the number takes 10 to 31 and the place starts at 32. Seven bytes
  // without a digit put the date at 39 and the address at 59.
  size_t e = 0;
  while (i + 22 + e < u.size() && !IsDigit(u[i + 22 + e])) ++e;
  // No letters before the birth date leave no place of birth.
  std::vector<FixedField> rows = {{ft_Surname_And_Given_Names, kSpanishNicaragua, 0, i, 0},
                                  {ft_Document_Number, 0, i, 22, 0}};
  AddSpan(rows, ft_Place_of_Birth, i + 22, i + 22 + e, kSpanishNicaragua);
  rows.push_back({ft_Date_of_Birth, 0, i + 22 + e, 11, 0});
  rows.push_back({ft_Address, kSpanishNicaragua, i + 22 + e + 20, 0, 0});
  ParseFixedFields(u, rows, fields);
  return 0;
}

namespace {

// The number written by the first three characters, as far as they are
// digits.
size_t LengthPrefix(const std::string& payload) {
  size_t value = 0;
  // Three digits at most keep the value below 1000, and a text without a leading digit gives 0.
  for (size_t i = 0; i < 3 && i < payload.size() && IsDigit(payload[i]); ++i) value = value * 10 + (payload[i] - '0');
  return value;
}

}  // namespace

int CNIC_ID4::check(const std::string& payload) {
  if (payload.size() < 4 || !IsDigitsOrChars(payload, 3, "")) return 1;
  const size_t g = payload.find('=');
  // The search for the closing "=" skips the character right after the first one, as parse does,
  // so both agree on where the name ends.
  if (g == kNone || payload.find('=', g + 2) == kNone) return 1;
  if (LengthPrefix(payload) == payload.size() - 3) return 0;
  // The second accepted form carries no length of its own: 554 bytes that open with 13 digits.
  return payload.size() == 554 && IsDigitsOrChars(payload, 13, "") ? 0 : 1;
}

int CNIC_ID4::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  std::string x = payload;
  // The prefix is cut off only when it states the length of the rest. Otherwise the leading digits
  // belong to the record and stay.
  if (payload.size() >= 3 && LengthPrefix(payload) == payload.size() - 3) x = payload.substr(3);
  std::string number = x.substr(0, 3);
  // The number joins characters 0 to 2 with 9 to 13, so "1234567890ABCDE" gives "1230ABCD". The
  // size test keeps substr from throwing on a short text.
  if (x.size() > 8) number += x.substr(9, 5);
  // The number is added before the name is looked for, so a later return of -1 can leave it in the
  // fields.
  AddIfValue(fields, number, ft_Document_Number);
  const size_t g = x.find('=');
  if (g == kNone || g + 2 >= x.size()) return -1;
  const size_t h = x.find('=', g + 2);
  if (h == kNone) return -1;
  std::string name;
  for (char c : x.substr(g + 2, h - g - 2))
    if (!IsDigit(c)) name += c;
  // The double filler must be replaced first. "PEREZ<LOPEZ<<ANA<MARIA" becomes "PEREZ LOPEZ&ANA
  // MARIA"; in the other order the border between surname and given names would be lost.
  name = replaceSubstrings(name, "<<", "&");
  name = replaceSubstrings(name, "<", " ");
  const std::vector<std::string> parts = splitByChar(name, '&');
  if (parts.size() < 2) return -1;
  AddIfValue(fields, parts[0], ft_Surname);
  AddIfValue(fields, parts[1], ft_Given_Names);
  return 0;
}

int CNIC_ID_2018::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  const std::vector<std::string> pieces = splitByChar(payload, '<');
  if (pieces.size() < 9) return -1;
  AddIfValue(fields, pieces[1], ft_Personal_Number, 0, "{_@LEX(MAKE_FT5|3|DDMMYY)@}DDDDDDDDDDDDDC");
  // The first date-like piece from index 2 on is the birth date, and the other positions are
  // counted from it. This lets the name take a varying number of pieces.
  size_t n = 2;
  while (n < pieces.size() && !IsDigitsOrChars(pieces[n], 10, "/")) ++n;
  if (n >= pieces.size()) return -1;
  std::string name;
  // The piece right before the date is the place of birth, so the name stops one earlier. With the
  // date at 6, pieces 2 to 4 form the name and 5 is the place.
  for (size_t k = 2; k + 2 <= n; ++k)
    if (!pieces[k].empty()) name += pieces[k] + " ";
  AddIfValue(fields, NormalizeFieldValue(name, 0), ft_Surname_And_Given_Names);
  const struct {
    size_t index;
    int32_t type;
    bool date;
  } rows[] = {{n - 1, ft_Place_of_Birth, false},
              {n, ft_Date_of_Birth, true},
              {n + 1, ft_Sex, false},
              {n + 2, ft_Date_of_Issue, true},
              {n + 3, ft_Date_of_Expiry, true}};
  for (const auto& row : rows) {
    // Nine pieces do not guarantee that those after the birth date exist, so a missing or empty
    // one is passed over.
    if (row.index >= pieces.size() || pieces[row.index].empty()) continue;
    // Dates are cut to ten characters, which drops whatever follows them in the same piece.
    const std::string value = row.date ? pieces[row.index].substr(0, 10) : pieces[row.index];
    AddIfValue(fields, value, row.type, row.type == ft_Sex ? kSpanishNicaragua : 0);
  }
  return 0;
}

int CNIC_RP::check(const std::string& payload) {
  if (payload.size() != 632) return 1;
  // These are the offsets at which parse reads the expiry, birth and issue dates, so both lists
  // must change together. The size test above keeps substr within the payload.
  for (size_t at : {485u, 595u, 604u})
    if (!IsDigitsOrChars(payload.substr(at, 8), 8, "")) return 1;
  return 0;
}

int CNIC_RP::parse(const std::string& payload, TDocVisualExtendedInfo& fields) {
  if (payload.empty()) return -1;
  ParseFixedFields(payload,
                   {
                       {ft_Document_Number, 0, 462, 10, 0},
                       {ft_RegCert_RegNumber, 0, 471, 14, 0},
                       {ft_Date_of_Expiry, 0, 485, 8, 0},
                       {ft_Surname, 0, 493, 40, 0},
                       {ft_Given_Names, 0, 533, 40, 0},
                       {ft_Place_of_Birth, 0, 575, 19, 0},
                       {ft_Date_of_Birth, 0, 595, 8, 0},
                       {ft_Sex, 0, 603, 1, kUpperCase},
                       {ft_Date_of_Issue, 0, 604, 8, 0},
                   },
                   fields);
  return 0;
}

}  // namespace codeconvertor
