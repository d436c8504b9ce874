// The test of a recognised MRZ against a format, field by field, into the
// print-quality record.
#include <algorithm>

#include "quorzel/formats/check_digits.h"
#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_lookups.h"

namespace quorzel {

namespace {

// Bits of TEST_RESULT, so one field can carry several. The last two equal the findings of
// GetFieldContentValidity and can be merged without conversion.
constexpr int32_t kFlagNotFound = 1;
constexpr int32_t kFlagCheck = 2;
constexpr int32_t kFlagRules = 4;
constexpr int32_t kFlagNotAcceptable = 8;

bool IsRussianNational(const std::string& name) { return name == "ID3_PASS_RUS_NAT" || name == "ID3_RUS_PB"; }

// Record text may hold spaces where the lines hold fillers; the checks expect the filler form.
std::string SpacesToFillers(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '<');
  return text;
}

// Stricter than a plain conversion: a single non-digit, as in "1<", gives the fallback. Callers
// choose fallbacks that steer the comparison of check digits.
int32_t ParseOr(const std::string& text, int32_t fallback) {
  if (text.empty()) return fallback;
  for (char c : text)
    if (!IsDigitChar(c)) return fallback;
  return StrToIntDef(text, fallback);
}

}  // namespace

// Reads the recognised symbols from TestResult and writes its findings back into the same
// structure. Fields are appended behind the current FieldCount of each line, so the counts must
// start at 0. Returns -1 without a result or fields, -2 without lines and 0 after a test;
// exceptions are passed on.
int32_t TMRZ_Options::TestMRZRecords60(const std::vector<std::string>& NamesOfCountries,
                                       const std::vector<std::string>& CodesOfDocuments,
                                       const std::string& ValidAlphabet, const TDocVisualExtendedInfo* MRZ_OCR,
                                       TDocMRZTestQuality* TestResult) {
  if (!TestResult) return -1;
  TDocMRZTestQuality& q = *TestResult;
  // The filling verdict starts as OK and can only turn to an error later, whereas the check-digit
  // verdict is worked out anew at the end.
  q.CHECK_SUMS = q.TEXTUAL_FILLING = ch_Check_OK;
  for (auto& line : q.Strings) line.STRING_FILLING = line.CHECK_SUMS = ch_Check_OK;
  auto not_tested = [&]() { q.CHECK_SUMS = q.TEXTUAL_FILLING = ch_Check_WasNotDone; };
  if (ListFields.empty()) {
    not_tested();
    return -1;
  }
  if (q.StrCount < 1) {
    not_tested();
    return -2;
  }
  try {
    std::string S[3];
    for (int32_t i = 0; i < std::min(q.StrCount, 3); ++i) {
      const TMRZQualityString& line = q.Strings[i];
      // The count comes from the record, so it is held to the size of the symbol array.
      const int32_t n = std::clamp(line.SymbolsCount, 0, TMRZQualityString::kMaxSymbols);
      for (int32_t k = 0; k < n; ++k) S[i] += line.SymbolsEstimations[k].CharSymbol;
    }

    // Handles one field from text to appended result. Main and generated fields share the path but
    // differ in how the check digit is computed and how its failure is retried.
    auto test_field = [&](const TField_Options& f, bool generated) {
      int32_t flags = 0;
      std::string content, mask;
      int32_t line = 0, pos = 0, len = 0;
      const bool found = f.GetStringFieldContentAndMask50(content, mask, line, pos, len, S[0], S[1], S[2], MaskStr1,
                                                          MaskStr2, MaskStr3);
      std::string check;
      if (f.CheckDigit) {
        const std::string& l = S[std::clamp(f.CheckDigitStr - 1, 0, 2)];
        // A digit whose place lies outside the line is reported as not acceptable and treated as a
        // filler, which skips the comparison further down.
        if (l.size() < f.CheckDigitPos || f.CheckDigitPos == 0) {
          flags |= kFlagNotAcceptable;
          check = "<";
        } else {
          check = l.substr(f.CheckDigitPos - 1u, 1);
        }
        // The position found above belongs to the text being checked, so it is replaced by that of
        // the digit.
        pos = f.CheckDigitPos - 1;
      }
      const int32_t type = f.TypeField;
      // For this type the number fields and their digits take their text from the recognised
      // result records when these exist, instead of from the lines.
      if (MRZ_TypeID == 0 && (type == ft_Document_Number || type == ft_Personal_Number || type == ft_Optional_Data ||
                              type == ft_Document_Number_Checksum)) {
        bool go_on = true;
        if (f.CheckDigit) {
          const TField_Options* own = Get_Field_OptionsByFieldType(ChecksumTypeToFieldType(type));
          int32_t a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
          go_on = own != nullptr;
          if (own) {
            own->GetFieldPos(&a[0], &a[1], &a[2]);
            f.GetFieldPosForCheckSum(&b[0], &b[1], &b[2]);
            // The records are used for a check digit only if it covers the same range as the data
            // field. A digit over a different range must keep the text gathered from its own
            // parts.
            go_on = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
          }
        }
        if (go_on) {
          const TDocVisualExtendedField* rec = GetFieldOCRResultFromMainResult(MRZ_OCR, ChecksumTypeToCheckDigitType(type));
          if (rec) {
            content = SpacesToFillers(MRZRecordToString(rec));
            pos = static_cast<int32_t>(rec->Reserved2);
            len = rec->StringsCount > 0 && rec->StringsResult ? static_cast<int32_t>(rec->StringsResult[0].SymbolsCount) : 0;
          }
          if (f.CheckDigit) {
            check = content;
            const TDocVisualExtendedField* data = GetFieldOCRResultFromMainResult(MRZ_OCR, ChecksumTypeToFieldType(type));
            if (data) content = SpacesToFillers(MRZRecordToString(data));
          }
        }
      }
      if (line < 0 || line > 2) return;
      TMRZQualityString& qline = q.Strings[line];
      if (qline.FieldCount < 0 || qline.FieldCount >= TMRZQualityString::kMaxFields) return;  // surplus dropped
      // The slot is claimed here, after the limits have been tested; from this point on the field
      // appears in the result.
      TMRZQualityField& rec = qline.Fields[qline.FieldCount++];
      rec = TMRZQualityField{};
      rec.FieldType = type;
      // This assignment discards flags set so far; later findings are added to it.
      if (!found) flags = kFlagNotFound;
      if (f.CheckDigit) {
        rec.FieldPos = static_cast<uint16_t>(pos);
        rec.FieldLength = 1;
        int32_t computed = 0;
        if (std::string("<0123456789").find(check) == std::string::npos) flags |= kFlagRules;
        if (!generated) {
          // Only a main check digit is held to its lexical mask.
          if (!f.get_validity_checksumsymbol_by_lexmask(check)) flags |= kFlagRules;
          std::string symbol;
          moGetAnalyzeCheckSumValue(type, S[0], S[1], S[2], content, check, symbol);
          // 10 can never equal a single digit, so an unusable computed symbol shows up as a
          // mismatch.
          computed = ParseOr(symbol, 10);
        } else {
          computed = ParseOr(f.Get_CheckSum(content), 0);
        }
        // A generated check digit reports the value of its own algorithm,
        // also when the retry below settles the comparison; a main field
        // reports the last value computed.
        const int32_t own = computed;
        // A filler in the digit's place is not compared, though the computed value is still
        // recorded.
        if (check != "<") {
          // An unreadable digit becomes computed + 1 to force a difference: with 7 computed, "B"
          // counts as 8.
          const int32_t given = ParseOr(check, computed + 1);
          if (given != computed) {
            const bool retry = generated ? (MRZ_Name == "ID1_Card_BEL" && content.size() > 9) : content.size() > 9;
            if (!retry) {
              flags |= kFlagCheck;
            } else {
              std::string text = content;
              // For this format a filler is put in after the ninth character before the retry; the
              // others repeat the plain computation on the unchanged content.
              if (MRZ_Name == "ID1_Card_BEL") text.insert(9, "<");
              computed = CheckSumICAO9303(text);
              if (given != computed) flags |= kFlagCheck;
            }
          }
        }
        rec.ValidCheckSum = static_cast<uint16_t>(generated ? own : computed);
      } else {
        rec.FieldPos = static_cast<uint16_t>(pos);
        rec.FieldLength = static_cast<uint16_t>(len);
        const bool rus = IsRussianNational(MRZ_Name);
        // These two formats get no content check on the expiry date.
        if (!(rus && type == ft_Date_of_Expiry)) {
          if (rus && type == ft_Date_of_Birth) {
            // Zeros for month and day are turned into fillers, so "850000" is judged as "85<<<<".
            if (content.size() >= 4 && content.compare(2, 2, "00") == 0) content.replace(2, 2, "<<");
            if (content.size() >= 6 && content.compare(4, 2, "00") == 0) content.replace(4, 2, "<<");
          }
          uint32_t code = 0;
          // Main fields of a format that is not read-only have their document class and issuing
          // state judged by the format's own checks. Everything else goes through the general
          // content check, where ReadOnly also decides whether the ICAO rules for these codes
          // apply.
          if (generated || ReadOnly || (type != ft_Document_Class_Code && type != ft_Issuing_State_Code)) {
            code = f.GetFieldContentValidity(content, mask, ValidAlphabet, NamesOfCountries, &CodesOfDocuments,
                                             MRZ_TypeID, ReadOnly);
          } else if (type == ft_Document_Class_Code) {
            if (!CodeDocIsCorrectForSpecFormat(MRZ_OCR)) code = kFlagRules;
          } else {
            int32_t index = -1;
            if (!CodeCountryIsCorrectForSpecFormat(GetFieldOCRResultFromMainResult(MRZ_OCR, ft_Issuing_State_Code), &index))
              code = kFlagRules;
          }
          // In these two formats this exact content is accepted as an expiry date, so whatever the
          // content check found is dropped.
          if (!generated && type == ft_Date_of_Expiry && content == "010101" &&
              (MRZ_Name == "ID1_Card_ExpiryDate_loyal_MOZ" || MRZ_Name == "ID1_Card_ExpiryDate_loyal_MOZ_Personal"))
            code = 0;
          flags |= static_cast<int32_t>(code);
        }
        if (f.CheckSum_Algorithm == 1) {
          std::string text = content;
          // Here the check character is the last one of the field itself. One closing filler is
          // removed first: "X1234567L<" is split into "X1234567" and 'L'.
          if (!text.empty() && text.back() == '<') text.pop_back();
          if (text.empty()) {
            flags |= kFlagNotFound;  // nothing to check
          } else {
            const char given = text.back();
            const std::string computed = CheckSumLetterPrefixMod11(text.substr(0, text.size() - 1));
            if (computed != std::string(1, given)) flags |= kFlagCheck;
            // A computed letter cannot be stored as a number and is recorded as 0.
            rec.ValidCheckSum = static_cast<uint16_t>(ParseOr(computed, 0));
          }
        }
      }
      // A generated field is silenced by any non-zero setting, a main field by 1 alone. The
      // setting is stored with the result, so a silenced 0 can be told from a passed test.
      const bool silent = generated ? f.Unestimated != 0 : f.Unestimated == 1;
      rec.TEST_RESULT = silent ? 0 : flags;
      rec.reserved = static_cast<uint16_t>(f.Unestimated & 0xFFFF);
    };

    for (const auto& nf : ListFields) test_field(*nf.field, false);
    for (const auto& nf : ListGeneratedFields) test_field(*nf.field, true);

    // Carries a failed check digit over to the data field on the same line. Any finding on the
    // digit counts, not just a mismatch, so a digit that merely breaks a rule also makes the
    // line's check verdict an error. This must run before the summary below.
    for (auto& qline : q.Strings) {
      const int32_t n = std::clamp(qline.FieldCount, 0, TMRZQualityString::kMaxFields);
      for (int32_t i = 0; i < n; ++i) {
        const TMRZQualityField& r = qline.Fields[i];
        if (r.TEST_RESULT == 0 || !IsChecksumFieldType(r.FieldType) || r.FieldType == ft_FinalChecksum) continue;
        const int32_t data = ChecksumTypeToFieldType(r.FieldType);
        for (int32_t j = 0; j < n; ++j)
          if (qline.Fields[j].FieldType == data) {
            qline.Fields[j].TEST_RESULT |= kFlagCheck;
            break;
          }
      }
    }

    // The overall verdict stays at not done unless some line has a check digit.
    q.CHECK_SUMS = ch_Check_WasNotDone;
    for (auto& qline : q.Strings) {
      qline.CHECK_SUMS = ch_Check_WasNotDone;
      const int32_t n = std::clamp(qline.FieldCount, 0, TMRZQualityString::kMaxFields);
      bool has_check = false, failed = false, filling = false;
      for (int32_t i = 0; i < n; ++i) {
        const TMRZQualityField& r = qline.Fields[i];
        if (IsChecksumFieldType(r.FieldType) || r.FieldType == ft_FinalChecksum) has_check = true;
        if (r.TEST_RESULT & kFlagCheck) failed = true;
        if (r.TEST_RESULT & (kFlagRules | kFlagNotAcceptable | kFlagNotFound)) filling = true;
      }
      if (has_check) {
        if (failed) {
          qline.CHECK_SUMS = ch_Check_Error;
          q.CHECK_SUMS = ch_Check_Error;
        } else {
          qline.CHECK_SUMS = ch_Check_OK;
          // OK replaces only the not-done state, so an error from an earlier line is kept.
          if (q.CHECK_SUMS == ch_Check_WasNotDone) q.CHECK_SUMS = ch_Check_OK;
        }
      }
      if (filling) {
        qline.STRING_FILLING = ch_Check_Error;
        q.TEXTUAL_FILLING = ch_Check_Error;
      }
    }
    return 0;
  } catch (...) {
    // Half-finished verdicts must not be mistaken for results, so they are reset before the
    // exception goes on to the caller.
    not_tested();
    throw;
  }
}

}  // namespace quorzel
