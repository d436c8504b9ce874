// Content validity of a format field's text.
#include <cstring>

#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/name_parts.h"
#include "quorzel/formats/vocabulary.h"

namespace quorzel {

namespace {

// These bits have the same values as the rule and acceptability flags of the record test, which
// ORs the findings in unchanged. Changing one side means changing the other.
constexpr uint32_t kBreaksRules = 4;
constexpr uint32_t kNotAcceptable = 8;

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1 to 12, as it indexes the table directly.
int32_t DaysInMonth(int32_t y, int32_t m) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The month range is tested before DaysInMonth is called, which keeps the table index valid for
// any input.
bool IsCalendarDate(int32_t y, int32_t m, int32_t d) {
  return m >= 1 && m <= 12 && d >= 1 && y >= 1 && d <= DaysInMonth(y, m);
}

// The two characters at the first place of `pattern` in the mask; -1 when
// the mask has no such place.
int32_t DatePart(const std::string& text, const std::string& mask, const char* pattern, bool fillers_as_one,
                 bool* was_fillers) {
  *was_fillers = false;
  const size_t at = mask.find(pattern);
  if (at == std::string::npos) return -1;
  const std::string pair = text.substr(at, 2);
  // Fillers and "00" both set the flag, but fillers may count as 1 on request while "00" stays 0.
  // The caller uses the flag to tell an unknown day or month from unreadable text.
  if (pair == "<<") {
    *was_fillers = true;
    return fillers_as_one ? 1 : 0;
  }
  *was_fillers = pair == "00";
  // Text that is no number gives 0, and a negative number is raised to 0, because -1 is reserved
  // for a place the mask does not have.
  return StrToIntDef(pair, 0) < 0 ? 0 : StrToIntDef(pair, 0);
}

// The two findings are independent: a two-character code that the list lacks gets 4 and 8, so 12.
uint32_t CountryFindings(const std::string& text, const std::vector<std::string>& countries) {
  uint32_t r = 0;
  if (text.size() != 3) r |= kNotAcceptable;
  if (IndexOfName(countries, text) < 0) r |= kBreaksRules;
  return r;
}

}  // namespace

uint32_t DocClassCodeIsICAO(const std::string& docCode, const std::string& MaskField, int32_t MRZTypeID,
                            const std::vector<std::string>* CodesOfDocuments) {
  // A code in the supplied list is accepted before any rule below is looked at, whatever its
  // length or letters.
  if (CodesOfDocuments && IndexOfName(*CodesOfDocuments, docCode) >= 0) return 0;
  uint32_t r = 0;
  if (docCode.size() < 1 || docCode.size() > 2 || docCode.size() != MaskField.size()) r |= kBreaksRules;
  if (!docCode.empty() && docCode[0] == '<') r |= kBreaksRules;
  const char c0 = docCode.empty() ? '\0' : docCode[0];
  // The null character stands for a missing second letter, so a lone "I" passes the test against
  // 'V' for type 0.
  const char c1 = docCode.size() > 1 ? docCode[1] : '\0';
  if (MRZTypeID == 0) {
    const bool allowed = ((c0 == 'A' || c0 == 'C' || c0 == 'I') && c1 != 'V') || docCode == "VB" || docCode == "M";
    if (!allowed) r |= kBreaksRules;
  } else {
    if (c0 == '<' || IsDigitChar(c0) || (c0 == 'P' && IsDigitChar(c1))) r |= kBreaksRules;
    if (MRZTypeID == 1)
      for (const char* bad : {"AP", "AV", "CP", "CV", "IP", "IV", "AC"})
        if (docCode == bad) r |= kBreaksRules;
  }
  return r;
}

// Returns 0 or a combination of bits 4 and 8. Some date failures return at once, so the
// type-specific checks at the end are not reached for them.
uint32_t TField_Options::GetFieldContentValidity(const std::string& resOCR, const std::string& MaskString,
                                                 const std::string& /*ValidAlphabet*/,
                                                 const std::vector<std::string>& NamesOfCountries,
                                                 const std::vector<std::string>* CodesOfDocuments,
                                                 int32_t MRZTypeID, bool MRZTypeIsICAO) const {
  uint32_t result = 0;
  if (Unestimated == 1 || TypeField == ft_Visa_Valid_From) return 0;
  // A birth date made wholly of fillers is taken as unknown and passes before the alphabet and
  // calendar checks.
  if (TypeField == ft_Date_of_Birth && resOCR == "<<<<<<") return 0;
  if (!GetValidSelfAlphabet(resOCR)) result = kBreaksRules;
  const size_t n = resOCR.size();

  if (IsDateFieldType(TypeField)) {
    // DatePart finds places in the mask and reads the text at the same offsets, so unequal lengths
    // would misplace the parts or run past the text.
    if (n != MaskString.size()) return kBreaksRules;
    const bool birth = TypeField == ft_Date_of_Birth || TypeField == ft_Century_Date_of_Birth;
    bool day_zero_pair = false, month_zero_pair = false, fillers = false;
    int32_t day = DatePart(resOCR, MaskString, "DD", isNextCentury, &day_zero_pair);
    if (day < 0) day = 1;
    int32_t month = DatePart(resOCR, MaskString, "MM", isNextCentury, &month_zero_pair);
    if (month < 0) month = 1;
    // A birth date may leave day or month unknown: with mask YYMMDD, "850000" is checked as 1
    // January. Other dates keep the 0 and fail just below, and so does a birth date with letters
    // in those places.
    if (birth) {
      if (day == 0 && day_zero_pair) day = 1;
      if (month == 0 && month_zero_pair) month = 1;
    }
    int32_t year = DatePart(resOCR, MaskString, "YY", birth, &fillers);
    if (year < 0) year = 1;
    if (day == 0 || month == 0) return kBreaksRules;
    const CivilDate today = Today();
    const int32_t kind = DateFieldKind(TypeField);
    int32_t full_year;
    // Two-digit years are split around the current one. If today is June 2024, 10 becomes 2010 and
    // 85 becomes 1985; 24 becomes 2024 for months up to May and 1924 from June on.
    if (kind == 3 || kind == 4) {
      const int32_t y = today.year % 2000;
      if (year < y) full_year = 2000 + year;
      else if (year > y) full_year = 1900 + year;
      else full_year = month < today.month ? 2000 + year : 1900 + year;
      if (!IsCalendarDate(full_year, month, day)) return result | kNotAcceptable;
    } else {
      full_year = (isNextCentury && year == 0) ? 2100 : 2000 + year;
      // Only a real month is shifted: a month above 12 stays no calendar date
      // (bit 8) instead of being carried into the next year by the shift.
      if (kind == 2 && ShiftExpiryDate != 0 && month >= 1 && month <= 12) {
        // Months are counted as one running number. November 2024 plus 3 gives 24302, whose
        // remainder 2 is February and (24302 - 1) / 12 is 2025. Subtracting 1 keeps December in
        // its own year: 24300 gives month 12 of 2024.
        const int32_t t = full_year * 12 + month + ShiftExpiryDate;
        month = t % 12 == 0 ? 12 : t % 12;
        full_year = (t - 1) / 12;
        // The shift can land in a shorter month, so the day is cut to its last day: 30 November
        // plus 3 months becomes 28 February 2025.
        if (day > DaysInMonth(full_year, month)) day = DaysInMonth(full_year, month);
      }
      if (!IsCalendarDate(full_year, month, day)) return result | kNotAcceptable;
      // Packing as year, month, day makes integer order equal to date order. Today's date itself
      // still passes, since only a smaller number is rejected.
      const int64_t date = int64_t{full_year} * 10000 + month * 100 + day;
      const int64_t now = int64_t{today.year} * 10000 + today.month * 100 + today.day;
      if (date < now) return result | kNotAcceptable;
    }
  }

  switch (TypeField) {
    case ft_Sex:
      if (n != 1) return result | kNotAcceptable;
      if (resOCR != "<" && !GetValidSelfAlphabet(resOCR)) result = kBreaksRules;
      break;
    case ft_Document_Class_Code:
      if (MRZTypeIsICAO) result |= DocClassCodeIsICAO(resOCR, MaskField, MRZTypeID, CodesOfDocuments);
      break;
    case ft_Issuing_State_Code:
      if (MRZTypeIsICAO) result |= CountryFindings(resOCR, NamesOfCountries);
      break;
    // The nationality is checked for every format, while the issuing state above is checked only
    // when MRZTypeIsICAO is set.
    case ft_Nationality_Code:
      result |= CountryFindings(resOCR, NamesOfCountries);
      break;
    case ft_Surname_And_Given_Names: {
      const NameParts parts = SplitNameParts(resOCR);
      // Either name part alone is enough; the finding is made when both are empty.
      if (parts.raw_surname_length <= 0 && parts.given_length <= 0) result |= kNotAcceptable;
      break;
    }
    default:
      break;
  }
  return result;
}

// A mask starting with D or d demands a digit, so even a filler fails there. An empty mask or an
// empty symbol passes.
bool TField_Options::get_validity_checksumsymbol_by_lexmask(const std::string& aSymbol) const {
  if (!LexMaskField.empty() && (LexMaskField[0] == 'D' || LexMaskField[0] == 'd') && !aSymbol.empty() &&
      !IsDigitChar(aSymbol[0]))
    return false;
  return true;
}

}  // namespace quorzel
