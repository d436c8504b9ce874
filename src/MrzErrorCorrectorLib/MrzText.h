// Recognised MRZ lines read through one format: the fields with their texts,
// candidates and own copies of the field descriptions.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "MrzErrorCorrectorLib/MrzFormatDescription.h"
#include "MrzErrorCorrectorLib/SymbolCandidates.h"

namespace mrz_error_corrector {

struct MrzTextField {
  std::string text;
  CandidateString candidates;
  MrzFieldDescription description;
  bool generated = false;
  // Where the field correction step left the unread mark '?', the character
  // the corrector had chosen there ('\0' elsewhere); empty when it left none.
  std::string unreadChoices;

  const MrzFieldKey& key() const { return description.key; }
  // True when every character is a digit (an empty text too).
  bool isAllDigits() const;
  // The field correction step: the corrector rewrites the text from the
  // candidates; characters it changes that have no look-alike and are not a
  // likely alternative (a candidate of at least unreadBelow per cent) become
  // '?'.
  static constexpr int32_t kSureCorrection = 30;
  void applyCorrector(int32_t unreadBelow = kSureCorrection);
  // The corrector's check of the text; true without a corrector.
  bool check() const;
};

class MrzText {
 public:
  MrzText() = default;
  // Parses the lines by the format when the line count and the first line's
  // length match; otherwise the unsupported value with the lines kept.
  // std::out_of_range for locations outside the lines.
  MrzText(const std::vector<CandidateString>& lines, const MrzFormatDescription& format);

  // The lines as composeText lays them out, holding at every position that
  // reads '?' the character the field's corrector had chosen there, and '\0'
  // at every other position.
  std::string composeUnreadChoices() const;

  bool isSupported() const { return formatName != kUnsupportedFormat; }
  bool hasField(const MrzFieldKey& key) const;
  // The first field with the key; std::invalid_argument "Field does not
  // exists" when there is none.
  MrzTextField& field(const MrzFieldKey& key);
  const MrzTextField& field(const MrzFieldKey& key) const;
  bool isRussianNationalPassport() const;
  bool dropsFillersInDocumentNumber(const MrzFieldKey& key) const;

  // Scoring. With weakCodes, a document code the corrector chose from any
  // candidate of the read counts as read, however weak that candidate.
  int32_t score(bool weakCodes = false) const;
  // True when the parse has check digits and every one of them verifies once
  // the fields are corrected.
  bool checkDigitsVerify() const;
  std::set<std::string> allDocumentCodes() const;
  bool distinguishingFieldsValid() const;

  // Correction pass, rebuild of the lines and derived fields.
  void correctAll();
  // Without an indexed format: only the fields whose own check digit
  // verifies after their correction are corrected.
  void correctWhereCheckDigitsDecide();
  std::string composeText() const;
  void refreshFieldTexts();
  void generateDerivedFields();

  std::vector<CandidateString> lines;
  std::string formatName = kUnsupportedFormat;
  MrzSize formatSize = MrzSize_None;
  bool isStandard = false;
  bool mrzStringIcaoRfid = false;
  bool nameFirst = false;
  int64_t linesCount = 0;
  int64_t lineLength = 0;
  DocumentCodes documentCodes;
  std::vector<MrzTextField> fields;
  std::vector<MrzFieldKey> checkedKeys;

 private:
  void parseLines(const MrzFormatDescription& format);
  void applyLongDocumentNumberRule(const MrzFormatDescription& format);
  CandidateString readCandidates(const std::vector<MrzFieldLocation>& locations) const;
};

// The best of the formats for the lines, or the unsupported value.
MrzText chooseBestFormat(const std::vector<CandidateString>& lines,
                         const std::vector<const MrzFormatDescription*>& formats);
// The same choice for lines no format was chosen for, where a format may win
// with a weakly read document code (score with weakCodes) but only when its
// check digits verify.
MrzText chooseVerifiedFormatOfWeakCode(const std::vector<CandidateString>& lines,
                                       const std::vector<const MrzFormatDescription*>& formats);

}  // namespace mrz_error_corrector
