// Context checks of a format against recognised MRZ lines: field masks and
// alphabets symbol by symbol, the check-digit characters and check digits,
// the plausibility of the dates and the delimiter of the name field. Each
// adds to the format's check counters.
#include <algorithm>
#include <string>
#include <utility>

#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_lookups.h"

namespace quorzel {

namespace {

// Line and begin are zero-based, ready for SymbolAt; calls that number lines from 1 need line + 1.
struct Place {
  int32_t line = 0;
  int32_t begin = 0;
  int32_t length = 0;
};

// False means the format gives the field no position, which most checks treat as a field to skip,
// not as an error.
bool PlaceOf(const TField_Options& f, Place& p) { return f.GetFieldPos(&p.line, &p.begin, &p.length); }

// The line is tested before its symbols are counted, so the count is asked only for a line that
// exists. A field at begin 5 with length 9 needs 14 symbols; a line of 13 puts it outside.
bool Outside(const TDocVisualExtendedField* record, const Place& p) {
  return p.line < 0 || p.line >= record->StringsCount || p.begin < 0 ||
         p.begin + p.length > LineSymbolCount(record, p.line);
}

// Reads each symbol without a bounds test, so the place must already lie within the line.
std::string PlaceText(const TDocVisualExtendedField* record, const Place& p) {
  std::string text;
  for (int32_t i = 0; i < p.length; ++i) text += FirstChar(*SymbolAt(record, p.line, p.begin + i));
  return text;
}

// Soft-check percentage: 1 for nothing tested or nothing passed, else the
// passed share.
int32_t SoftPercent(int32_t tested, int32_t passed) {
  if (tested == 0 || passed == 0) return 1;
  if (passed == tested) return 100;
  // The division rounds down: 2 of 3 gives 66.
  return passed * 100 / tested;
}

bool IsLeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool IsCalendarDate(int32_t year, int32_t month, int32_t day) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be proved to be 1 to 12 before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  const int32_t last = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day <= last;
}

// The two-digit value at the first place of `key` in the mask: 1 when the
// mask lacks it or the text holds "<<" there, -1 for anything but digits.
int32_t DatePart(const std::string& text, const std::string& mask, const char* key) {
  // The mask offset is used directly in the text, so both must be aligned. With mask "YYMMDD" and
  // text "850312", "MM" is found at 2 and gives 3. The 1 for an omitted part keeps it a possible
  // day or month.
  const size_t at = mask.find(key);
  if (at == std::string::npos) return 1;
  const std::string two = text.substr(at, 2);
  if (two == "<<") return 1;
  if (two.size() != 2 || !IsDigitChar(two[0]) || !IsDigitChar(two[1])) return -1;
  return (two[0] - '0') * 10 + (two[1] - '0');
}

}  // namespace

// Strict test that leaves the record unchanged: one symbol that misses its mask or alphabet fails
// the whole field. With no field tested the answer is true and the percentage 1; with all fields
// failed the percentage is 0. The counters are added to, not reset, so repeated calls accumulate.
// An exception leaves both outputs unwritten.
bool TMRZ_Options::ContextIsConfirmMASKs(const TDocVisualExtendedField* pFieldRes, int32_t* pPercent,
                                         int32_t* pCountErrorFields) {
  try {
    if (!pFieldRes) return false;
    int32_t tested = 0, passed = 0, errors = 0;
    for (const auto& nf : ListFields) {
      const TField_Options& f = *nf.field;
      // Check digits have their own tests in CodesKSIsCorrect and CodesKSIsValid.
      if (f.CheckDigit || f.FixedData || f.TypeField == ft_Sex) continue;
      Place p;
      if (!PlaceOf(f, p)) continue;
      ++tested;
      bool ok = !Outside(pFieldRes, p);
      // The offset i within the field goes along with the symbol, since the mask is judged place
      // by place.
      for (int32_t i = 0; ok && i < p.length; ++i)
        ok = f.SymbolConfirmsToMaskAndAlphabet(SymbolAt(pFieldRes, p.line, p.begin + i), i);
      ok ? ++passed : ++errors;
    }
    if (pPercent) *pPercent = tested > 0 ? passed * 100 / tested : 1;
    if (pCountErrorFields) *pCountErrorFields = errors;
    CheckNotCounter += errors;
    CheckCounter += passed;
    return errors == 0;
  } catch (...) {
    return false;
  }
}

// Looser than the mask test, and it may change the record: a first candidate that the field's soft
// alphabet refuses can be exchanged for a close later one.
bool TMRZ_Options::ContextIsCorrectSoft(TDocVisualExtendedField* pFieldRes, int32_t* pPercent) {
  try {
    CurrCheckIsExist = false;
    if (!pFieldRes) return false;
    int32_t tested = 0, passed = 0;
    for (const auto& nf : ListFields) {
      const TField_Options& f = *nf.field;
      const int32_t t = f.TypeField;
      // Dates are left to DateContextIsCorrect, which judges their value and not just their
      // characters.
      if (f.CheckDigit || f.FixedData || IsDateFieldType(t) || t == ft_Document_Class_Code ||
          t == ft_Issuing_State_Code || t == ft_Identifier || t == ft_Sex)
        continue;
      Place p;
      if (!PlaceOf(f, p)) continue;
      // Lets a caller tell a true answer that rests on tested fields from one given because there
      // was nothing to test.
      CurrCheckIsExist = true;
      ++tested;
      if (Outside(pFieldRes, p)) {
        ++CheckNotCounter;
        continue;
      }
      bool field_ok = true;
      // Stops at the first symbol with no acceptable candidate; exchanges already made in the
      // field stay in the record.
      for (int32_t i = 0; field_ok && i < p.length; ++i) {
        TSymbolResult& s = *SymbolAt(pFieldRes, p.line, p.begin + i);
        if (f.GetValidSelfAlphabetSoft(std::string(1, FirstChar(s)))) continue;
        bool accepted = false;
        for (int k = 1; k < 4 && !accepted; ++k) {
          // Candidates may trail the first by at most 2: 95 against 93 is still tried, 95 against
          // 92 ends the search. The difference is unsigned, so a later candidate with a higher
          // probability than the first wraps to a huge gap and ends it too.
          const uint32_t gap = s.ListOfCandidates[0].SymbolProbability - s.ListOfCandidates[k].SymbolProbability;
          if (gap > 2) break;
          const char c = static_cast<char>(s.ListOfCandidates[k].SymbolCode & 0xFF);
          if (f.GetValidSelfAlphabetSoft(std::string(1, c))) {
            // The accepted character must come first because the other checks read only the first
            // candidate.
            std::swap(s.ListOfCandidates[0], s.ListOfCandidates[k]);
            accepted = true;
          }
        }
        field_ok = accepted;
      }
      if (field_ok) {
        ++passed;
        ++CheckCounter;
      } else {
        ++CheckNotCounter;
      }
    }
    if (pPercent) *pPercent = SoftPercent(tested, passed);
    return tested == 0 || passed == tested;
  } catch (...) {
    return false;
  }
}

// Asks only whether each check character is allowed by its field's alphabet, not whether the digit
// is right; CodesKSIsValid does the arithmetic. A failure weighs 3 in CheckNotCounter against 1
// for a success in CheckCounter.
bool TMRZ_Options::CodesKSIsCorrect(const TDocVisualExtendedField* pFieldRes) {
  try {
    CurrCheckIsExist = false;
    if (!pFieldRes) return false;
    bool verdict = true;
    for (const auto& nf : ListFields) {
      const TField_Options& f = *nf.field;
      if (!f.CheckDigit) continue;
      CurrCheckIsExist = true;
      std::string tested;
      Place p;
      // Without a position the text stays empty and the alphabet test decides on the empty string.
      if (PlaceOf(f, p)) {
        if (p.line < 0 || p.line >= pFieldRes->StringsCount || p.begin < 0 ||
            p.begin >= LineSymbolCount(pFieldRes, p.line)) {
          CheckNotCounter += 3;
          verdict = false;
          continue;
        }
        tested = std::string(1, FirstChar(*SymbolAt(pFieldRes, p.line, p.begin)));
      }
      // Only this copy changes; the record keeps its O.
      if (tested == "O") tested = "0";
      if (f.GetValidSelfAlphabet(tested)) {
        ++CheckCounter;
      } else {
        CheckNotCounter += 3;
        verdict = false;
      }
    }
    return verdict;
  } catch (...) {
    return false;
  }
}

bool TMRZ_Options::DateContextIsCorrect(const TDocVisualExtendedField* pFieldRes) {
  try {
    CurrCheckIsExist = false;
    if (!pFieldRes) return false;
    bool verdict = true;
    auto fail = [&] {
      ++CheckNotCounter;
      verdict = false;
    };
    for (const auto& nf : ListFields) {
      const TField_Options& f = *nf.field;
      Place p;
      if (!IsDateFieldType(f.TypeField) || !PlaceOf(f, p)) continue;
      CurrCheckIsExist = true;
      if (Outside(pFieldRes, p)) {
        fail();
        continue;
      }
      std::string mask;
      // Text and mask are cut from their lines by the same call, which keeps their offsets in step
      // for DatePart.
      std::string text = f.GetStringFieldAndMaskByString(p.line + 1, LineText(pFieldRes, p.line), LineMask(p.line), mask);
      if (text.empty() || text.size() != mask.size()) {
        fail();
        continue;
      }
      // Must precede DatePart, which answers -1 for a letter.
      std::replace(text.begin(), text.end(), 'O', '0');
      int32_t day = DatePart(text, mask, "DD");
      int32_t month = DatePart(text, mask, "MM");
      const int32_t year = DatePart(text, mask, "YY");
      // A birth date may have 00 for an unknown day or month, so "850000" is tested as 1 January.
      // An expiry date gets no such allowance and fails with 00.
      if (f.TypeField == ft_Date_of_Birth) {
        if (day == 0) day = 1;
        if (month == 0) month = 1;
      }
      // The century matters only for 29 February: among two-digit years just 00 differs between
      // 1900 and 2000, and 2000 makes it a leap year. An omitted year counts as 2001, which is not
      // one.
      if (day < 0 || month < 0 || year < 0 || !IsCalendarDate(2000 + year, month, day)) {
        fail();
        continue;
      }
      ++CheckCounter;
    }
    return verdict;
  } catch (...) {
    return false;
  }
}

// Recomputes the check digits from the whole result. Separate field records supply the digit and
// its data where they exist, and the MRZ lines supply the digit otherwise. Without an MRZ lines
// record the answer is false and no counter moves.
bool TMRZ_Options::CodesKSIsValid(const TDocVisualExtendedInfo* pResultOCR) {
  try {
    CurrCheckIsExist = false;
    if (!pResultOCR || !pResultOCR->pArrayFields) return false;
    const TDocVisualExtendedField* lines = nullptr;
    for (uint32_t i = 0; i < pResultOCR->nFields && !lines; ++i)
      if (pResultOCR->pArrayFields[i].wFieldType == ft_MRZ_Strings) lines = &pResultOCR->pArrayFields[i];
    if (!lines) return false;
    auto first_of = [&](auto pred) -> const TDocVisualExtendedField* {
      for (uint32_t i = 0; i < pResultOCR->nFields; ++i)
        if (pred(static_cast<int32_t>(pResultOCR->pArrayFields[i].wFieldType))) return &pResultOCR->pArrayFields[i];
      return nullptr;
    };
    bool verdict = true;
    for (const auto& nf : ListFields) {
      const TField_Options& f = *nf.field;
      if (!f.CheckDigit || f.Unestimated == 1) continue;
      CurrCheckIsExist = true;
      std::string K;
      if (const auto* own = first_of([&](int32_t t) { return CheckDigitTypeToChecksumType(t) == f.TypeField; }))
        K = MRZRecordToString(own);
      Place p;
      // The symbol in the MRZ line is used only when no separate record gave a non-empty check
      // digit.
      if (K.empty() && PlaceOf(f, p)) {
        if (p.line < 0 || p.line >= lines->StringsCount || p.begin < 0 || p.begin >= LineSymbolCount(lines, p.line)) {
          ++CheckNotCounter;
          verdict = false;
          continue;
        }
        K = std::string(1, FirstChar(*SymbolAt(lines, p.line, p.begin)));
      }
      if (K == "O") K = "0";
      // Built anew for each field because the retry below rewrites them.
      std::string L1 = LineText(lines, 0), L2 = LineText(lines, 1), L3 = LineText(lines, 2);
      std::string T;
      const int32_t data_type = ChecksumTypeToFieldType(f.TypeField);
      if (const auto* data = first_of([&](int32_t t) { return t == data_type; })) {
        T = MRZRecordToString(data);
        // A record may hold spaces where the MRZ has fillers, and the sum is taken over MRZ
        // characters.
        std::replace(T.begin(), T.end(), ' ', '<');
      }
      std::string symbol;
      bool ok = moGetAnalyzeCheckSumValue(f.TypeField, L1, L2, L3, T, K, symbol);
      if (!ok) {
        // The second try reads every O as a zero, in these copies only. The letter O counts 24 and
        // the digit 0 counts nothing, so one such misreading shifts the sum by 8, 2 or 4 modulo 10
        // under the weights 7, 3 and 1.
        for (std::string* s : {&L1, &L2, &L3, &T}) std::replace(s->begin(), s->end(), 'O', '0');
        ok = moGetAnalyzeCheckSumValue(f.TypeField, L1, L2, L3, T, K, symbol);
      }
      if (ok) {
        ++CheckCounter;
      } else {
        ++CheckNotCounter;
        verdict = false;
      }
    }
    return verdict;
  } catch (...) {
    return false;
  }
}

// A format without a placed name field passes with CurrCheckIsExist still false.
bool TMRZ_Options::CodesFIODilimiterIsCorrect(const TDocVisualExtendedField* pFieldRes) {
  try {
    CurrCheckIsExist = false;
    if (!pFieldRes) return false;
    const TField_Options* f = Get_MainField_OptionsByFieldType(ft_Surname_And_Given_Names);
    Place p;
    if (!f || !PlaceOf(*f, p)) return true;
    CurrCheckIsExist = true;
    if (p.line < 0 || p.line >= pFieldRes->StringsCount) {
      ++CheckNotCounter;
      return false;
    }
    // A line shorter than the format expects is still tested on what it has: begin 5 and length 39
    // in a line of 40 leave 35. A begin past the end makes the length negative, which the next
    // test catches.
    if (p.begin + p.length > LineSymbolCount(pFieldRes, p.line)) p.length = LineSymbolCount(pFieldRes, p.line) - p.begin;
    if (p.length <= 0 || p.begin < 0) {
      ++CheckNotCounter;
      return false;
    }
    const std::string text = PlaceText(pFieldRes, p);
    // Only the first "<<" counts, and at least two characters must follow it, the first not a
    // filler. "ERIKSSON<<ANNA" passes with at = 8; "ERIKSSON<<<<" fails because index 10 is '<',
    // and "AB<<C" because only one character follows.
    const size_t at = text.find("<<");
    // 1-based p + 2 is the 0-based index at + 2 of the character after "<<".
    if (at != std::string::npos && at + 3 < text.size() && text[at + 2] != '<') {
      ++CheckCounter;
      return true;
    }
    ++CheckNotCounter;
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace quorzel
