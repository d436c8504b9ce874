// Check-digit analysis of one field and the correction of the composite
// (final) check digit of a format.
#include <algorithm>

#include "quorzel/formats/correction_support.h"
#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/vocabulary.h"

namespace quorzel {

namespace {

// With duplicates the first in list order wins. The list keeps ownership, so the pointer is good
// while the field stays in it.
TField_Options* FirstOfType(const FieldList& list, int32_t type) {
  for (const auto& nf : list)
    if (nf.field->TypeField == type) return nf.field.get();
  return nullptr;
}

// Line, begin and length of a field cut to the symbols its line has; false
// when the position fails, the line is missing or nothing is left.
enum class CutResult { Ok, NoPosition, NoLine, Empty };
// The line is compared with the record before its symbols are counted. On a line of 30 symbols,
// begin 28 with length 5 leaves 2, and begin 30 leaves 0, which is Empty. NoLine is kept apart
// because one caller gives up entirely on it.
CutResult CutPosition(const TField_Options& f, const TDocVisualExtendedField* record, int32_t& line, int32_t& begin,
                      int32_t& length) {
  if (!f.GetFieldPos(&line, &begin, &length)) return CutResult::NoPosition;
  if (line >= record->StringsCount) return CutResult::NoLine;
  length = std::min(length, LineSymbolCount(record, line) - begin);
  return length <= 0 ? CutResult::Empty : CutResult::Ok;
}

}  // namespace

// Computes the check character of the first field of the given type and compares it with checkSum.
// A non-empty resOCR is used as the text; otherwise the text is gathered from the three lines.
// chSymbol carries out the last character computed, also when the result is false, and callers
// compare it themselves against further readings.
bool TMRZ_Options::moGetAnalyzeCheckSumValue(int32_t check_fType, const std::string& S1, const std::string& S2,
                                             const std::string& S3, const std::string& resOCR,
                                             const std::string& checkSum, std::string& chSymbol) {
  TField_Options* f = FirstOfType(ListFields, check_fType);
  if (!f) return false;
  std::string content = resOCR;
  if (content.empty() && !f->GetFieldContentByStringsRes(content, S1, S2, S3)) {
    content.clear();
    // A field without text counts as having check character 0.
    chSymbol = "0";
  } else {
    chSymbol = f->Get_CheckSum(content);
  }
  if (chSymbol == checkSum) return true;
  if (MRZ_Name == "ID1_Card_PRT" && check_fType == ft_Document_Number_Checksum) {
    // For this format a filler or space in tenth place is taken out before computing, so
    // "ABCDEFGHI<12" is computed as "ABCDEFGHI12".
    if (content.size() > 9 && (content[9] == '<' || content[9] == ' ')) content.erase(9, 1);
    chSymbol = f->Get_CheckSum(content);
  }
  if (MRZ_Name == "ID1_Card_BRA" && check_fType == ft_FinalChecksum) {
    TField_Options* number = FirstOfType(ListFields, ft_Document_Number);
    int32_t line = 0, begin = 0, length = 0;
    if (!number || !number->GetFieldPos(&line, &begin, &length) || line < 0 || line > 2) return false;
    std::string lines[3] = {S1, S2, S3};
    const auto at = static_cast<size_t>(begin + length);  // just after the number
    // The number is lengthened by one filler on a copy of the lines, which moves everything behind
    // it one column to the right.
    if (at <= lines[line].size()) lines[line].insert(at, "<");
    TFieldPart saved[kMaxPartsPerLine];
    std::copy(std::begin(f->PartsInStr[0]), std::end(f->PartsInStr[0]), saved);
    // The parts of the final check digit have to follow the inserted filler: the first grows by
    // one to include it and the second starts one later. This alters the format itself for the
    // duration of the computation, hence the saved copy that is put back before returning.
    if (f->CountPartsInStr[0] >= 1) f->PartsInStr[0][0].length += 1;
    if (f->CountPartsInStr[0] >= 2) f->PartsInStr[0][1].begin += 1;
    chSymbol = f->GetCheckSumValue(lines[0], lines[1], lines[2]);
    std::copy(std::begin(saved), std::end(saved), f->PartsInStr[0]);
    return chSymbol == checkSum;
  }
  // On lines starting with V and carrying CHN in the third to fifth characters, a second attempt
  // computes the check over the first 24 characters of the content alone.
  if (check_fType == ft_FinalChecksum && S1.size() > 5 && S1[0] == 'V' && S1.compare(2, 3, "CHN") == 0 &&
      checkSum != "<" && content.size() > 24) {
    chSymbol = f->Get_CheckSum(content.substr(0, 24));
    return chSymbol == checkSum;
  }
  return false;
}

// Works in stages, each tried when the earlier ones did not settle the digit: compare as read,
// read O as 0 in the number fields, then change a single symbol of one field. It relies on
// CheckSumIsValid having been set on the other fields beforehand. Returns 0 when it has run,
// corrected or not, -1 when the final field, the record or its symbol is absent, and -2 on an
// exception.
int32_t TMRZ_Options::moFieldFinalCheckSumCorrection(TDocVisualExtendedField* PtrStringsResult) {
  TField_Options* final_field = FirstOfType(ListFields, ft_FinalChecksum);
  if (!final_field || !PtrStringsResult) return -1;
  TSymbolResult* final_symbol =
      SymbolAt(PtrStringsResult, final_field->CheckDigitStr - 1, final_field->CheckDigitPos - 1);
  if (!final_symbol) return -1;  // the record lacks the final check symbol
  try {
    AcceptedChecks accepted = AcceptedCheckCharacters(*final_symbol);
    if (accepted.chars.size() == 1) {
      final_field->FieldContentIsValid = true;
      // A filler as the sole reading leaves nothing to compare, so the field is accepted without a
      // computation.
      if (accepted.chars[0] == '<') return 0;
    }
    // From here on a filler is compared as 0, because the computed character for such a field is a
    // digit.
    std::replace(accepted.chars.begin(), accepted.chars.end(), '<', '0');
    const std::string first_accepted(1, accepted.chars[0]);

    int32_t failing = 0, remembered = -1;
    for (size_t i = 0; i < ListFields.size(); ++i) {
      const TField_Options& f = *ListFields[i].field;
      // What is counted are data fields that have a check digit of their own and did not pass it.
      if (f.CheckDigit || f.IndxCheckDigitField == -1 || f.TypeField == ft_FinalChecksum || f.CheckSumIsValid)
        continue;
      ++failing;
      remembered = static_cast<int32_t>(i);
    }
    // With several failing fields a single changed symbol cannot be attributed to one of them, so
    // the one-field search is ruled out.
    if (failing > 1) remembered = -1;

    std::string S[3] = {LineText(PtrStringsResult, 0), LineText(PtrStringsResult, 1), LineText(PtrStringsResult, 2)};
    std::string F;
    // The return value is not needed: it reflects the first accepted reading alone, while F can be
    // matched against all of them.
    moGetAnalyzeCheckSumValue(ft_FinalChecksum, S[0], S[1], S[2], std::string(), first_accepted, F);

    // Each field agrees with its own digit here, so the final digit is either confirmed by one of
    // its accepted readings or the least certain field becomes the suspect.
    if (failing == 0) {
      const int32_t matched = F.size() == 1 ? MatchAccepted(accepted, F[0]) : -1;
      if (matched >= 0) {
        final_field->FieldContentIsValid = final_field->CheckSumIsValid = true;
        CheckExchange(*final_symbol, accepted, matched);
        return 0;
      }
      // 101 lies above any percentage, so the first measurable field replaces it. A field is rated
      // by its weakest symbol, and on equal values the earlier field stays. Dates are not
      // considered.
      int32_t weakest = 101;
      for (size_t i = 0; i < ListFields.size(); ++i) {
        const TField_Options& f = *ListFields[i].field;
        if (f.CheckDigit || f.IndxCheckDigitField == -1 || IsDateFieldType(f.TypeField)) continue;
        int32_t line = 0, begin = 0, length = 0;
        const CutResult cut = CutPosition(f, PtrStringsResult, line, begin, length);
        if (cut == CutResult::NoPosition || cut == CutResult::Empty) continue;
        if (cut == CutResult::NoLine) return 0;
        int32_t low = 101;
        for (int32_t k = 0; k < length; ++k) low = std::min(low, FirstProb(*SymbolAt(PtrStringsResult, line, begin + k)));
        if (low < weakest) {
          weakest = low;
          remembered = static_cast<int32_t>(i);
        }
      }
    }

    if (F != first_accepted) {
      static constexpr int32_t kNumberTypes[] = {ft_Document_Number, ft_Personal_Number, ft_Optional_Data};
      for (const auto& nf : ListFields) {
        if (std::find(std::begin(kNumberTypes), std::end(kNumberTypes), nf.field->TypeField) == std::end(kNumberTypes))
          continue;
        int32_t line = 0, begin = 0, length = 0;
        if (CutPosition(*nf.field, PtrStringsResult, line, begin, length) != CutResult::Ok) continue;
        // Only the text copies are changed at this point; the record is touched after the digit
        // has been confirmed. If it is not confirmed, the copies keep their zeros and the later
        // search computes the final digit from them.
        for (int32_t k = begin; k < begin + length; ++k)
          if (S[line][static_cast<size_t>(k)] == 'O') S[line][static_cast<size_t>(k)] = '0';
      }
      std::string again;
      if (moGetAnalyzeCheckSumValue(ft_FinalChecksum, S[0], S[1], S[2], std::string(), first_accepted, again)) {
        final_field->FieldContentIsValid = final_field->CheckSumIsValid = true;
        for (const auto& nf : ListFields) {
          if (std::find(std::begin(kNumberTypes), std::end(kNumberTypes), nf.field->TypeField) ==
              std::end(kNumberTypes))
            continue;
          int32_t line = 0, begin = 0, length = 0;
          if (CutPosition(*nf.field, PtrStringsResult, line, begin, length) != CutResult::Ok) continue;
          for (int32_t k = begin; k < begin + length; ++k) {
            TSymbolResult& s = *SymbolAt(PtrStringsResult, line, k);
            if (FirstChar(s) != 'O') continue;
            bool swapped = false;
            for (uint32_t c = 1; c < std::min<uint32_t>(s.CandidatesCount, 4); ++c)
              if (s.ListOfCandidates[c].SymbolCode == '0') {
                // If 0 was among the candidates it trades places with O, so both readings survive
                // with their probabilities. Without such a candidate the code is overwritten and
                // O's probability stays.
                std::swap(s.ListOfCandidates[0], s.ListOfCandidates[c]);
                swapped = true;
                break;
              }
            if (!swapped) s.ListOfCandidates[0].SymbolCode = '0';
          }
        }
        return 0;
      }
    }

    // One-field search.
    if (remembered < 0 || failing > 1) return 0;
    const TField_Options& field = *ListFields[static_cast<size_t>(remembered)].field;
    int32_t line = 0, begin = 0, length = 0;
    if (CutPosition(field, PtrStringsResult, line, begin, length) != CutResult::Ok) return 0;
    std::string mask = field.MaskField;
    // Positions the mask does not cover are treated as open, and the search below changes open
    // positions only.
    if (static_cast<int32_t>(mask.size()) < length) mask.append(static_cast<size_t>(length) - mask.size(), 's');
    std::string T;
    for (int32_t k = 0; k < length; ++k) T += FirstChar(*SymbolAt(PtrStringsResult, line, begin + k));
    if (field.IndxCheckDigitField < 0 || field.IndxCheckDigitField >= static_cast<int32_t>(ListFields.size())) return 0;
    TField_Options& check = *ListFields[static_cast<size_t>(field.IndxCheckDigitField)].field;
    if (check.CheckDigitStr > PtrStringsResult->StringsCount) return 0;
    const TSymbolResult* check_symbol = SymbolAt(PtrStringsResult, check.CheckDigitStr - 1, check.CheckDigitPos - 1);
    if (!check_symbol) return 0;
    char K = FirstChar(*check_symbol);
    // A filler or empty check symbol is compared as 0, in line with the final digit above.
    if (K == '<' || K == '\0') K = '0';
    // Each round marks one more position, so the loop ends after at most length rounds, when no
    // position is left to pick.
    std::vector<bool> tried(static_cast<size_t>(length), false);
    while (true) {
      // Starting again from the text as read keeps the difference to one position per round.
      std::string U = T;
      int32_t pick = -1, lowest = 100;
      for (int32_t k = 0; k < length; ++k) {
        const TSymbolResult& s = *SymbolAt(PtrStringsResult, line, begin + k);
        if (tried[static_cast<size_t>(k)] || mask[static_cast<size_t>(k)] != 's' || FirstChar(s) == '?') continue;
        // The strict comparison with 100 means that a symbol read with probability 100 is never
        // picked. Among equals the leftmost is taken.
        if (FirstProb(s) < lowest) {
          lowest = FirstProb(s);
          pick = k;
        }
      }
      if (pick < 0) return 0;
      tried[static_cast<size_t>(pick)] = true;
      // The position is already marked as tried, so a symbol at 85 or below is passed over for
      // good and the next weakest follows.
      if (lowest <= 85) continue;
      const TSymbolResult& s = *SymbolAt(PtrStringsResult, line, begin + pick);
      const auto first = static_cast<int64_t>(s.ListOfCandidates[0].SymbolProbability);
      std::string collected;
      for (uint32_t c = 1; c < std::min<uint32_t>(s.CandidatesCount, 4); ++c) {
        const char ch = static_cast<char>(s.ListOfCandidates[c].SymbolCode & 0xFF);
        const auto p = static_cast<int64_t>(s.ListOfCandidates[c].SymbolProbability);
        // A digit is no alternative where the symbol's mask is C, nor a capital where it is D.
        if (IsDigitChar(ch) && s.CodeSymbolMask == 'C') continue;
        if (IsCapital(ch) && s.CodeSymbolMask == 'D') continue;
        // An alternative needs at least 88 and must be less than 3 below the first: with 92 in
        // front, 90 is kept and 89 dropped. Signed 64-bit values keep the subtraction from
        // wrapping.
        if (p < 88 || !(p > first - 3)) continue;
        collected += ch;
      }
      std::string L[3] = {S[0], S[1], S[2]};
      for (char ch : collected) {
        if (ch == U[static_cast<size_t>(pick)]) continue;
        U[static_cast<size_t>(pick)] = ch;
        // The replacement must satisfy the field's own check digit before the final digit is
        // computed, so both digits have to agree for a correction to be made.
        if (IcaoCheckChar(U) != K) continue;
        L[line][static_cast<size_t>(begin + pick)] = ch;
        std::string digit;
        moGetAnalyzeCheckSumValue(ft_FinalChecksum, L[0], L[1], L[2], std::string(), first_accepted, digit);
        const int32_t matched = digit.size() == 1 ? MatchAccepted(accepted, digit[0]) : -1;
        if (matched < 0) continue;
        final_field->FieldContentIsValid = final_field->CheckSumIsValid = true;
        CheckExchange(*final_symbol, accepted, matched);
        // The record is changed only after both checks, and only where the accepted text differs
        // from what was read.
        for (int32_t k = 0; k < length; ++k)
          if (U[static_cast<size_t>(k)] != T[static_cast<size_t>(k)])
            InsertCharacter(*SymbolAt(PtrStringsResult, line, begin + k), U[static_cast<size_t>(k)]);
        check.FieldContentIsValid = check.CheckSumIsValid = true;
        return 0;
      }
    }
  } catch (...) {
    // Nothing is rolled back: flags and symbols changed before the exception keep their new
    // values.
    return -2;
  }
}

}  // namespace quorzel
