/*
 * Cuts an MRZ string into lines by its total length, takes the first read-only format of that
 * layout and walks the format's fields in list order, recording diagnosis codes for fields that
 * break the rules. The codes gather in one file-level array whose address the caller receives, so
 * they must be read before the next call overwrites them. Field order matters: the document class
 * field sets a flag that the issuing state and document number cases read later. Negative results
 * are errors, so the array has meaning only for a result above zero.
 */
#include "quorzel/formats/conformity.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "quorzel/formats/check_digits.h"
#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/module_callbacks.h"

namespace quorzel {

namespace {

// Old codes are not cleared between calls; only the first g_count entries belong to the latest
// one.
int32_t g_diagnoses[kMaxDiagnoses];
int32_t g_count = 0;

// Codes beyond the array's capacity are not recorded.
void Add(uint32_t code) {
  if (g_count < kMaxDiagnoses) g_diagnoses[g_count++] = static_cast<int32_t>(code);
}

// A filler as check character counts as 0, so '<' agrees with a text whose sum is 0, while a
// letter fails whatever the text.
bool DigitsEqual(char check, const std::string& text) {
  const char c = check == '<' ? '0' : check;
  return IsDigitChar(c) && c == static_cast<char>('0' + CheckSumICAO9303(text));
}

// With layout 0, "VB" is named in full because the first test admits no code starting with V,
// while "IV" fails on its second letter. "AC" passes layout 0 but not layout 1.
bool DocClassConforms(const std::string& code, int32_t layout) {
  const char c0 = code.empty() ? '\0' : code[0];
  const char c1 = code.size() > 1 ? code[1] : '\0';
  switch (layout) {
    case 0:
      return ((c0 == 'A' || c0 == 'C' || c0 == 'I') && c1 != 'V') || code == "VB";
    case 1:
      for (const char* bad : {"AP", "AV", "CP", "CV", "IP", "IV", "AC"})
        if (code == bad) return false;
      return c0 == 'V' || c0 == 'A' || c0 == 'C' || c0 == 'I';
    default:
      if (c0 == 'P' && IsDigitChar(c1)) return false;
      return c0 == 'P' || c0 == 'V';
  }
}

}  // namespace

int32_t ConformityTesting(const char* data, int32_t** p) {
  g_count = 0;
  if (!MRZDescriptionsLoaded()) return -5007;
  if (!data || !p) return -5001;
  *p = g_diagnoses;
  const std::string text(data);
  int32_t layout = -1, chars = 0;
  // The length must match exactly: 3 x 30, 2 x 36 or 2 x 44 characters without separators. Two
  // lines of 44 joined by a line break make 89 and end in -5003.
  if (text.size() == 90) layout = 0, chars = 30;
  else if (text.size() == 72) layout = 1, chars = 36;
  else if (text.size() == 88) layout = 2, chars = 44;
  else return -5003;
  // The third line stays empty for the two-line layouts, though the field calls below still take
  // it.
  std::string S[3];
  for (size_t l = 0; l * static_cast<size_t>(chars) < text.size(); ++l)
    S[l] = text.substr(l * static_cast<size_t>(chars), static_cast<size_t>(chars));

  TMRZ_Options* format = nullptr;
  for (auto& nf : ListMRZDescriptions)
    if (nf.format->ReadOnly && nf.format->MRZ_TypeID == layout) {
      format = nf.format.get();
      break;
    }
  if (!format) return -5007;
  CurrentMRZFormat = format;

  // Long document number of an ID-1 card (positions 1-based).
  int32_t E = 0;
  bool long_number = false;
  if (layout == 0 && S[0].size() >= 15 && S[0][14] == '<') {
    // E doubles as the position of the check digit: with the next '<' at index 20, E is 20 and the
    // digit is S[0][19]. A '<' already at index 15 gives E = 15, which is no continuation.
    const size_t next = S[0].find('<', 15);
    E = next == std::string::npos ? 29 : static_cast<int32_t>(next);  // 1-based place before that "<"
    long_number = E >= 16;
  }

  bool code_is_id = false, bel_after_id = false;
  for (const auto& nf : format->ListFields) {
    const TField_Options& f = *nf.field;
    std::string content, mask;
    int32_t num = 0, pos = 0, len = 0;
    const bool ok = f.GetStringFieldContentAndMask50(content, mask, num, pos, len, S[0], S[1], S[2],
                                                     format->MaskStr1, format->MaskStr2, format->MaskStr3);
    int32_t line = 0, begin = 0, length = 0;
    const bool has_pos = f.GetFieldPos(&line, &begin, &length) && length > 0;
    if (!ok || (f.TypeField != ft_FinalChecksum && !has_pos)) continue;
    const std::string check_line = f.CheckDigitStr >= 1 && f.CheckDigitStr <= 3 ? S[f.CheckDigitStr - 1] : std::string();
    const bool check_in_line = f.CheckDigitPos >= 1 && f.CheckDigitPos <= check_line.size();
    const char check_char = check_in_line ? check_line[f.CheckDigitPos - 1u] : '\0';
    switch (f.TypeField) {
      case ft_Document_Class_Code:
        code_is_id = content == "ID";
        // With this option on, a listed code is accepted before the layout rules are looked at.
        if (UseThisDocumentCodes && IndexOfName(ListCodesOfDocuments, content) >= 0) break;
        if (content.size() != f.MaskField.size() || !DocClassConforms(content, layout)) Add(kDiagDocumentClass);
        break;
      case ft_Issuing_State_Code:
        if (content.size() != 3 || !IsKnownCountry(content)) Add(kDiagIssuingState);
        // True only when the class field came earlier in the list and held "ID"; the document
        // number case relies on it.
        bel_after_id = code_is_id && content == "BEL";
        break;
      case ft_Nationality_Code:
        if (content.size() != 3 || !IsKnownCountry(content)) Add(kDiagNationality);
        break;
      case ft_Sex:
        if (content != "<" && content != "F" && content != "M") Add(kDiagSex);
        break;
      case ft_Surname_And_Given_Names:
        if (TrimRightChar(content, '<').find_first_not_of('<') == std::string::npos) Add(kDiagNameEmpty);
        break;
      case ft_Date_of_Birth:
      case ft_Date_of_Expiry: {
        if (f.TypeField == ft_Date_of_Expiry && (format->MRZ_Name == "ID3_PASS_RUS_NAT" || format->MRZ_Name == "ID3_RUS_PB"))
          break;
        const uint32_t r = f.GetFieldContentValidity(content, mask, "<0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                                     ListNamesOfCountries, nullptr, layout, true);
        const bool birth = f.TypeField == ft_Date_of_Birth;
        // The value 4 and the remaining bits are reported apart: r = 4 gives the first code alone,
        // r = 5 gives both.
        if (r & 4) Add(birth ? kDiagBirthFirst : kDiagExpiryFirst);
        if (r != 0 && r != 4) Add(birth ? kDiagBirthSecond : kDiagExpirySecond);
        break;
      }
      case ft_Date_of_Birth_Checksum:
      case ft_Date_of_Expiry_Checksum:
      case ft_Personal_Number_Checksum:
      case ft_Optional_Data_Checksum: {
        if (!check_in_line) break;
        if (!DigitsEqual(check_char, content)) {
          Add(f.TypeField == ft_Date_of_Birth_Checksum    ? kDiagBirthCheck
              : f.TypeField == ft_Date_of_Expiry_Checksum ? kDiagExpiryCheck
                                                          : kDiagOptionalCheck);
        }
        break;
      }
      case ft_Document_Number_Checksum: {
        char c = check_char;
        std::string checked = content;
        if (long_number) {
          c = S[0].size() >= static_cast<size_t>(E) ? S[0][static_cast<size_t>(E - 1)] : '\0';
          // Both forms stop before the check digit. With E = 20 the first takes indexes 5 to 18,
          // the second 5 to 13 and 15 to 18, leaving out the '<' at 14. That filler adds nothing
          // to the sum but shifts the 7-3-1 weights of what follows, so the results can differ.
          if (f.DontDeleteSpaces) checked = S[0].substr(5, static_cast<size_t>(E - 1 - 5));
          else checked = S[0].substr(5, 9) + S[0].substr(15, static_cast<size_t>(std::max(0, E - 1 - 15)));
        } else if (!check_in_line) {
          break;
        }
        if (DigitsEqual(c, checked)) break;
        if (code_is_id && bel_after_id && long_number) {
          const size_t n = f.DontDeleteSpaces ? static_cast<size_t>(length) : 16;
          if (!DigitsEqual(c, S[0].substr(5, n))) Add(kDiagDocumentNumberCheck);
        } else if (format->MRZ_Name == "ID1_Card_PRT") {
          // Without a long number and with the check digit at position 15, stop is 14 and only the
          // nine characters from index 5 are summed.
          const size_t stop = long_number ? static_cast<size_t>(E - 1) : static_cast<size_t>(f.CheckDigitPos - 1);
          const std::string retry = S[0].substr(5, 9) + (stop > 15 ? S[0].substr(15, stop - 15) : std::string());
          if (!DigitsEqual(c, retry)) Add(kDiagDocumentNumberCheck);
        } else {
          Add(kDiagDocumentNumberCheck);
        }
        break;
      }
      case ft_FinalChecksum: {
        // A missing check digit is tested as 0 here, unlike in the date and optional data checks,
        // which skip it.
        const char c = (check_char == '\0' || check_char == '<') ? '0' : check_char;
        std::string computed;
        if (!IsDigitChar(c) ||
            !format->moGetAnalyzeCheckSumValue(ft_FinalChecksum, S[0], S[1], S[2], content, std::string(1, c), computed))
          Add(kDiagFinalCheck);
        break;
      }
      default:
        break;
    }
  }
  return g_count;
}

int32_t ConformityTestingExport(const char* data, int32_t** p) {
  int32_t result;
  try {
    result = ConformityTesting(data, p);
  } catch (...) {
    // Codes recorded before the exception lose their count, so the result must be tested before
    // the array is read.
    result = -5006;
  }
  if (result != 0)
    if (NotifyFunctionType notify = NotifyFunction()) notify(0, result);
  return result;
}

}  // namespace quorzel
